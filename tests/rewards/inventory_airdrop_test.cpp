/*
 * Drives the gift page from the choice of an item to the backend's ledger, and checks the saved
 * form of an unfinished gift. A gift is written to the preferences, under a key made of sender and
 * conversation, before it is sent. It stays there until the backend clearly delivers or refuses
 * it, so a retry can reuse its idempotency key. The tests lose a reply, refuse the recipient,
 * break the store or switch the account, then compare page text, calls sent and stored value.
 * Pages hold a raw pointer to the store, so restart() has to follow their closing.
 */
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/rewards/orvo_inventory_airdrop_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using Json = nlohmann::ordered_json;

namespace {

// Decoding is as strict as encoding: a stored gift is either exactly what encode() could have
// produced or it is refused with one fixed text. Nothing is repaired, since a gift read wrongly
// could be sent with another amount or under another key.
TEST(PendingGift, ReadsOnlyWhatItWouldWrite) {
  const QString good = QStringLiteral(R"({"productId":"ash","name":"Ash","quantity":2,"recipientUid":"bea","key":"gift_0123456789"})");
  const OrvoPendingGift gift = OrvoPendingGift::decode(good);
  EXPECT_EQ(gift.encode(), good) << "the stored form keeps its five keys in order";
  struct Case {
    const char* name;
    const char* text;
  };
  // Each of the objects differs from the good text in one field, so a refusal points at that
  // field. 2.0 is refused although it equals 2, because the quantity has to be stored as an
  // integer. The key "gift_01" has 7 characters and is too short, while the 15 of
  // "gift_0123456789" are enough.
  const Case unreadable[] = {
      {"quantity 0", R"({"productId":"ash","name":"Ash","quantity":0,"recipientUid":"bea","key":"gift_0123456789"})"},
      {"quantity as a double", R"({"productId":"ash","name":"Ash","quantity":2.0,"recipientUid":"bea","key":"gift_0123456789"})"},
      {"no key", R"({"productId":"ash","name":"Ash","quantity":2,"recipientUid":"bea"})"},
      {"dotted key", R"({"productId":"ash","name":"Ash","quantity":2,"recipientUid":"bea","key":"gift.0123456789"})"},
      {"short key", R"({"productId":"ash","name":"Ash","quantity":2,"recipientUid":"bea","key":"gift_01"})"},
      {"empty product", R"({"productId":"","name":"Ash","quantity":2,"recipientUid":"bea","key":"gift_0123456789"})"},
      {"number as name", R"({"productId":"ash","name":5,"quantity":2,"recipientUid":"bea","key":"gift_0123456789"})"},
      {"a list", R"([1,2])"},
      {"not JSON", "gift"},
  };
  for (const Case& c : unreadable) {
    SCOPED_TRACE(c.name);
    try {
      OrvoPendingGift::decode(QString::fromUtf8(c.text));
      // Reached only when decode() returned a gift instead of throwing.
      ADD_FAILURE() << "read";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid pending gift"));
    }
  }
  const QString longest = QStringLiteral("k").repeated(128);
  // The key text occurs once in the good form, so the replacement changes nothing else. A key of
  // 128 characters is still read, and it need not start with "gift_".
  EXPECT_EQ(OrvoPendingGift::decode(QString(good).replace(QStringLiteral("gift_0123456789"), longest)).key, longest);

  // The pattern is anchored, so the whole key must be "gift_" and 32 lower-case hex digits, 37
  // characters in all. That is within the lengths decode() accepts.
  const QRegularExpression newKey(QRegularExpression::anchoredPattern(QStringLiteral("gift_[0-9a-f]{32}")));
  const QString first = OrvoPendingGift::newKey();
  EXPECT_TRUE(newKey.match(first).hasMatch()) << first.toStdString();
  EXPECT_NE(first, OrvoPendingGift::newKey());
  // Both ids are percent-encoded before they are joined by a dot: the space becomes %20 and the
  // slash %2F. A dot inside an id is left as it is.
  EXPECT_EQ(orvoPendingGiftPreference(QStringLiteral("u 1"), QStringLiteral("c/1.x")),
            QStringLiteral("orvo.airdrop.pending.u%201.c%2F1.x"));
}

// The gift page for Ada's conversation with Bea, over the fake backend's Rings ledger and a
// preference store in a folder of its own (a "restart" reads the same file with a new store).
class AirdropPage : public ::testing::Test {
 public:
  void SetUp() override {
    // Points into the backend, which owns the ledger; the tests use it to set faults and to read
    // what was moved.
    rings = &backend.serveRings();
    for (const char* name : {"ada", "bea"}) {
      backend.addAccount(QString::fromLatin1(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain), password);
    }
    adaUid = backend.accountByEmail(QStringLiteral("ada@") + QLatin1String(FakeFirebaseBackend::kDomain))->uid;
    beaUid = backend.accountByEmail(QStringLiteral("bea@") + QLatin1String(FakeFirebaseBackend::kDomain))->uid;
    // Three of ash and one of oil: enough to raise the ash amount twice and to leave some after a
    // gift.
    rings->inventories[adaUid] = {{QStringLiteral("ash"), QStringLiteral("Ash"), 3, 100},
                                  {QStringLiteral("oil"), QStringLiteral("Oil"), 1, 40}};
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
    restart();
    navigator = new OrvoNavigator;
    window.reset(navigator);
    window->resize(700, 1000);
    window->show();
    // A route below the pages under test, so that popping one of them leaves the navigator with
    // something to show.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("chat")));
  }
  void TearDown() override {
    // The pages go first, while the store and the account controller they point to are still
    // alive.
    window.reset();
    QCoreApplication::processEvents();
  }
  // Signing in under another name switches the account on the same controller, which is how a test
  // makes an open page's isCurrent turn false.
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), password))); }
  // A new preference store over the same file, as after a restart.
  void restart() {
    // Replaces the store that earlier pages were given by raw pointer, so no page may still be
    // using it. Loading from the file shows what really reached the disk, not what the old store
    // held in memory.
    preferences = std::make_unique<OrvoPreferences>(folder.filePath(QStringLiteral("preferences.json")));
    preferences->load();
  }
  QString preferenceKey(const QString& chat = QStringLiteral("c1")) const { return orvoPendingGiftPreference(adaUid, chat); }

  // Pushes a page and returns it once its first load is over, so callers can click at once. The
  // navigator has the page from then on, and a finished gift may destroy it; callers that wait
  // across a send need a QPointer. Each call adds one future to results, in the order of opening.
  OrvoInventoryAirdropPage* open(const QString& chat = QStringLiteral("c1")) {
    OrvoInventoryAirdropPageInputs inputs;
    OrvoAuthController* controller = auth.get();
    const QString owner = adaUid;
    inputs.storeService = std::make_shared<OrvoStoreService>(controller, owner, &clock);
    inputs.senderUid = owner;
    inputs.conversationId = chat;
    inputs.otherMemberId = beaUid;
    inputs.conversationTitle = QStringLiteral("Bea");
    // Holds the owner's uid by value, so the page stays tied to the account it was opened for even
    // after the controller has moved to another one.
    inputs.isCurrent = [controller, owner] {
      return controller->uid() == owner && controller->status() == OrvoAuthStatus::signedIn;
    };
    inputs.authController = controller;
    auto* page = new OrvoInventoryAirdropPage(inputs, preferences.get());
    auto* route = new OrvoRoute(page, QStringLiteral("/inventory-airdrop"));
    results << route->result();
    navigator->push(route);
    EXPECT_TRUE(orvo::test::waitUntil([page] { return !page->isLoading(); }));
    return page;
  }
  template <typename T = QWidget>
  static T* find(QWidget* within, const QString& name) {
    for (T* found : within->findChildren<T*>(name)) {
      // A name can belong to hidden widgets as well, so those are passed over. Visibility is
      // judged relative to the given widget, which does not depend on the page itself being on
      // top.
      if (!found->isHidden() && found->isVisibleTo(within)) return found;
    }
    return nullptr;
  }
  static QString text(QWidget* page, const QString& name) {
    auto* found = find<OrvoText>(page, name);
    // The marker keeps a missing label apart from one whose text is empty.
    return found ? found->text() : QStringLiteral("<none>");
  }
  static void click(QWidget* page, const QString& name) {
    auto* button = find<QWidget>(page, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    // Emitting a row's signal directly would work on a disabled row too, so the enabled state has
    // to be checked here. A failed assertion leaves only this helper; the test goes on.
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    if (auto* row = qobject_cast<OrvoListRow*>(button)) {
      Q_EMIT row->clicked();
    } else {
      // The cast is unchecked: a name given to click() must belong to an OrvoListRow or an
      // OrvoButton.
      static_cast<OrvoButton*>(button)->click();
    }
  }
  // Chooses an item and an amount, confirms and answers the dialog.
  void give(OrvoInventoryAirdropPage* page, const QString& id, int more = 0) {
    click(page, QStringLiteral("airdrop-item-") + id);
    for (int i = 0; i < more; ++i) click(page, QStringLiteral("airdrop-quantity-add"));
    click(page, QStringLiteral("airdrop-confirm"));
    ASSERT_TRUE(orvo::test::waitUntil([this] { return navigator->currentRoute()->name() == u"airdrop-confirm"; }));
    auto* send = navigator->currentRoute()->widget()->findChild<OrvoButton*>(QStringLiteral("airdrop-send-confirmed"));
    ASSERT_NE(send, nullptr);
    // Counted before the click, so that calls made by earlier gifts do not end the wait below.
    const qsizetype sent = backend.callsOf(QStringLiteral("airdropOrvoInventoryItem")).size();
    const QPointer<OrvoInventoryAirdropPage> alive(page);
    send->click();
    // The answer reaches the page on a later turn; then a gift goes out or the page says why not.
    ASSERT_TRUE(orvo::test::waitUntil([this, alive, sent] {
      // A page that is gone counts as answered, since a delivered gift closes it. A message
      // already on the page would end the wait at once, so give() expects a page that shows none.
      return !alive || alive->message() || backend.callsOf(QStringLiteral("airdropOrvoInventoryItem")).size() > sent;
    }));
  }
  // True once the page neither sends nor loads, or no longer exists; false when the wait runs out.
  bool idle(OrvoInventoryAirdropPage* page) {
    const QPointer<OrvoInventoryAirdropPage> alive(page);
    return orvo::test::waitUntil([alive] { return !alive || (!alive->isSending() && !alive->isLoading()); });
  }
  // The idempotency keys in the order the calls were sent, repeats included. A call without one
  // would add an empty string, so the size is also the number of gift calls.
  QStringList giftKeys() const {
    QStringList keys;
    for (const auto& call : backend.callsOf(QStringLiteral("airdropOrvoInventoryItem"))) {
      keys << QString::fromStdString(call.data.value("idempotencyKey", std::string()));
    }
    return keys;
  }

  // Declared before the backend, which is built from it. Members are destroyed in reverse, so the
  // clock outlives the backend and the controller that use it.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  FakeFirebaseBackend::Rings* rings = nullptr;
  std::unique_ptr<OrvoAuthController> auth;
  QTemporaryDir folder;
  std::unique_ptr<OrvoPreferences> preferences;
  std::unique_ptr<QWidget> window;
  // The same object as window, which owns it; not valid after TearDown has reset the window.
  OrvoNavigator* navigator = nullptr;
  // One future per opened page; first() and last() are the earliest and the latest page.
  QList<QFuture<QVariant>> results;
  QString adaUid, beaUid;
  const QString password = QStringLiteral("secret1");
};

TEST_F(AirdropPage, ADeliveredGiftClosesThePageWithTrueAndForgetsThePendingGift) {
  OrvoInventoryAirdropPage* page = open();
  EXPECT_EQ(text(page, QStringLiteral("airdrop-recipient")), QStringLiteral("Gift inventory to Bea"));
  click(page, QStringLiteral("airdrop-item-ash"));
  // At the starting amount of 1 there is nothing to take away.
  EXPECT_FALSE(find(page, QStringLiteral("airdrop-quantity-remove"))->isEnabled());
  click(page, QStringLiteral("airdrop-quantity-add"));
  click(page, QStringLiteral("airdrop-quantity-add"));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-quantity")), QStringLiteral("3"));
  EXPECT_FALSE(find(page, QStringLiteral("airdrop-quantity-add"))->isEnabled()) << "stops at the owned quantity";
  click(page, QStringLiteral("airdrop-item-oil"));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-quantity")), QStringLiteral("1")) << "another item starts at 1";
  // Chooses ash again, which puts the amount back to 1, and adds one: the ledger must show 2, not
  // the 3 selected earlier.
  give(page, QStringLiteral("ash"), 1);
  ASSERT_TRUE(orvo::test::waitUntil([this] { return results.first().isFinished(); }));
  EXPECT_EQ(results.first().result(), QVariant(true));
  ASSERT_EQ(rings->gifts.size(), 1);
  // Comparing the dumped text checks the order of the fields along with their values, and that no
  // other field was sent.
  EXPECT_EQ(rings->gifts.first().dump(),
            Json({{"chatId", "c1"}, {"recipientUid", beaUid.toStdString()}, {"productId", "ash"}, {"quantity", 2},
                  {"idempotencyKey", giftKeys().first().toStdString()}})
                .dump());
  // Read back from the file, so the removal must have been written and not only made in memory.
  restart();
  EXPECT_FALSE(preferences->contains(preferenceKey()));
}

TEST_F(AirdropPage, AnUnconfirmedGiftSurvivesARestartAndIsSentAgainUnderItsKey) {
  // One call goes without a usable answer; the retry after it is answered normally. The page
  // cannot tell whether the units moved, so it has to keep the gift.
  rings->lose[QStringLiteral("airdropOrvoInventoryItem")] = 1;
  OrvoInventoryAirdropPage* page = open();
  give(page, QStringLiteral("ash"));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-status")),
            QStringLiteral("Delivery was not confirmed. Check / retry this same gift to recover its receipt."));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-pending")), QStringLiteral("Pending gift: Ash × 1"));
  // Closes the page before restart() replaces the store it points to.
  navigator->pop();
  QCoreApplication::processEvents();

  restart();
  page = open();
  EXPECT_EQ(text(page, QStringLiteral("airdrop-pending")), QStringLiteral("Pending gift: Ash × 1"));
  EXPECT_EQ(find<OrvoButton>(page, QStringLiteral("airdrop-confirm"))->text(), QStringLiteral("Check / retry gift"));
  // A retry needs no item, amount or dialog, so the button is clicked directly instead of through
  // give().
  click(page, QStringLiteral("airdrop-confirm"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return results.last().isFinished(); }));
  EXPECT_EQ(results.last().result(), QVariant(true));
  ASSERT_EQ(giftKeys().size(), 2);
  // The same key is what lets the backend see the second call as the same gift. Two calls lead to
  // one ledger entry, and ash goes from 3 to 2.
  EXPECT_EQ(giftKeys()[0], giftKeys()[1]);
  EXPECT_EQ(rings->gifts.size(), 1) << "the units moved once";
  EXPECT_EQ(rings->inventories[adaUid].first().quantity, 2);
}

TEST_F(AirdropPage, ASecondPageOfTheConversationReportsTheFirstGift) {
  rings->lose[QStringLiteral("airdropOrvoInventoryItem")] = 1;
  // Opened before any gift is saved, so it loads with nothing pending and still offers the items.
  // It lies below the page that sends, and is reached again by the pop.
  OrvoInventoryAirdropPage* second = open();
  OrvoInventoryAirdropPage* first = open();
  give(first, QStringLiteral("ash"));
  ASSERT_TRUE(idle(first));
  ASSERT_TRUE(first->pending());
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->currentRoute()->widget() == second; }));
  // The page learns of the ash gift only when it tries to save its own. It must then show the
  // stored gift and leave it in place: overwriting it would lose the key needed to recover the
  // ash.
  give(second, QStringLiteral("oil"));
  ASSERT_TRUE(idle(second));
  EXPECT_EQ(text(second, QStringLiteral("airdrop-status")),
            QStringLiteral("Another gift is already pending. Check / retry that gift before choosing another."));
  EXPECT_EQ(text(second, QStringLiteral("airdrop-pending")), QStringLiteral("Pending gift: Ash × 1"));
  EXPECT_EQ(giftKeys().size(), 1) << "the oil was never sent";

  // Another conversation is not held up by it.
  OrvoInventoryAirdropPage* other = open(QStringLiteral("c2"));
  // The preference key contains the conversation, so c2 finds no saved gift.
  EXPECT_FALSE(other->pending());
  EXPECT_TRUE(find(other, QStringLiteral("airdrop-item-oil"))->isEnabled());
}

TEST_F(AirdropPage, AnUnreadableOrForeignSavedGiftNeedsReview) {
  // Well formed, but addressed to cal, while this conversation is with Bea. It is held back just
  // like the two that cannot be decoded.
  const QString foreign = QStringLiteral(R"({"productId":"ash","name":"Ash","quantity":1,"recipientUid":"cal","key":"gift_0123456789"})");
  const QString rows[] = {
      QStringLiteral(R"({"productId":"ash","name":"Ash","quantity":0,"recipientUid":"%1","key":"gift_0123456789"})").arg(beaUid),
      QStringLiteral(R"({"productId":"ash","name":"Ash","quantity":1,"recipientUid":"%1","key":"gift.0123456789"})").arg(beaUid),
      foreign,
  };
  for (const QString& stored : rows) {
    SCOPED_TRACE(stored.toStdString());
    ASSERT_TRUE(orvo::test::waitFor(preferences->setString(preferenceKey(), stored)));
    OrvoInventoryAirdropPage* page = open();
    EXPECT_TRUE(page->needsReview());
    EXPECT_EQ(text(page, QStringLiteral("airdrop-status")),
              QStringLiteral("The saved gift needs review before another can be sent."));
    EXPECT_FALSE(find(page, QStringLiteral("airdrop-confirm"))->isEnabled());
    // The retry button may be absent in this state; if it is shown, it must not be usable.
    if (QWidget* retry = find(page, QStringLiteral("airdrop-retry"))) {
      EXPECT_FALSE(retry->isEnabled());
    }
    navigator->pop();
    QCoreApplication::processEvents();
    // The next row overwrites the value, so the check has to come before the loop goes on.
    EXPECT_EQ(preferences->getString(preferenceKey()), stored) << "the page never removes it";
  }
  EXPECT_TRUE(giftKeys().isEmpty());
}

TEST_F(AirdropPage, ARefusedGiftIsDroppedAndTheInventoryReloads) {
  rings->refusedRecipients.insert(beaUid, QStringLiteral("Bea cannot receive gifts."));
  OrvoInventoryAirdropPage* page = open();
  give(page, QStringLiteral("ash"));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-status")), QStringLiteral("Gift was not sent. Bea cannot receive gifts."));
  // A refusal is a clear answer, unlike a lost reply: nothing was sent, so the key has no further
  // use and the gift is dropped from the page and the store.
  EXPECT_FALSE(page->pending());
  EXPECT_NE(find(page, QStringLiteral("airdrop-item-ash")), nullptr);
  // One call when the page opened and one after the refusal.
  EXPECT_EQ(backend.callsOf(QStringLiteral("listOrvoInventory")).size(), 2);
  EXPECT_FALSE(preferences->contains(preferenceKey()));
}

TEST_F(AirdropPage, AGiftThatCannotBeKeptIsNeverSent) {
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("The disk is full."));
    // Never reached, but it makes the lambda a coroutine: the exception is then carried by the
    // task and appears where the write is awaited, not where the writer is called.
    co_return;
  });
  OrvoInventoryAirdropPage* page = open();
  give(page, QStringLiteral("ash"));
  ASSERT_TRUE(idle(page));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-status")),
            QStringLiteral("The gift request could not be saved. Nothing was sent."));
  // Saving comes before sending. Without a stored key, a lost reply could not be followed by a
  // retry of the same gift.
  EXPECT_TRUE(giftKeys().isEmpty());
  EXPECT_FALSE(page->pending());
  // Asks the live store without a restart, because a value left in memory would look like a
  // pending gift to the next page.
  EXPECT_FALSE(preferences->contains(preferenceKey())) << "the refused value does not linger in memory";
}

TEST_F(AirdropPage, AnAccountChangeLeavesOnlyTheAccountChangedText) {
  OrvoInventoryAirdropPage* page = open();
  // The open page was made for Ada, so its isCurrent is now false. It closes itself in the sense
  // of isClosed() but stays on the navigator to show the text.
  signIn("bea");
  ASSERT_TRUE(orvo::test::waitUntil([page] { return page->isClosed(); }));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-account-changed")),
            QStringLiteral("The account changed. Reopen AirDrop from your current account."));
  EXPECT_EQ(text(page, QStringLiteral("airdrop-title")), QStringLiteral("AirDrop"));
  // No control is left that could send a gift from the new account.
  EXPECT_EQ(find(page, QStringLiteral("airdrop-confirm")), nullptr);
}

}  // namespace
