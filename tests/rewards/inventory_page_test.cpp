/*
 * Exercises the inventory page of owned items from end to end: amounts are parsed and validated,
 * an offering is sent to a fake backend, and the page's reaction is read back from its widgets.
 * The first test needs no page; the others share a fixture that signs an account in, fills that
 * account's ledger by uid, and shows the page. Tests change the ledger or script a reply, click
 * through the helpers, wait for the page to settle, then compare messages, visible rows, routes
 * and recorded backend calls. Replies can be held behind gates, which lets a test look at the page
 * while a request is still under way.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/rewards/orvo_lite_inventory.h"
#include "app/rewards/orvo_offering_mountain_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_phone_rig.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using orvo::test::TestGate;
using Json = nlohmann::ordered_json;

namespace {

TEST(InventoryAmount, AcceptsOnlyPlainDigitsUpToTheOwnedQuantity) {
  struct Case {
    const char* text;
    qint64 owned;
    // Holds std::nullopt where the text must be refused rather than read as some number.
    std::optional<qint64> amount;
  };
  // Leading zeros are accepted, so "01" reads as 1, while signs, spaces, fractions and the Arabic
  // digit one (U+0661) are refused even though some number parsers take them. The twenty nines
  // exceed qint64 and must come back as a refusal, not as a wrapped or clamped value.
  // 9007199254740991 is 2^53 - 1, the largest value up to which a double holds every integer
  // exactly, and it must pass unrounded. With 0 owned even "1" is refused.
  const Case cases[] = {
      {"01", 5, 1},    {"5", 5, 5},       {"6", 5, std::nullopt},   {"", 5, std::nullopt},
      {"0", 5, std::nullopt}, {"+1", 5, std::nullopt}, {" 1", 5, std::nullopt}, {"1 ", 5, std::nullopt},
      {"1.5", 5, std::nullopt}, {"-1", 5, std::nullopt}, {"\u0661", 5, std::nullopt},
      {"99999999999999999999", 9007199254740991LL, std::nullopt},
      {"9007199254740991", 9007199254740991LL, 9007199254740991LL},
      {"1", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing text in the output, since every case shares the one expectation below.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(orvoOfferingQuantity(QString::fromUtf8(c.text), c.owned), c.amount);
  }
  EXPECT_EQ(orvoOfferingQuantityError(QStringLiteral("6"), 5), QStringLiteral("Enter a whole number from 1 to 5."));
  EXPECT_EQ(orvoOfferingQuantityError(QStringLiteral("2"), 5), std::nullopt);
  // With nothing owned a range from 1 to 0 would make no sense, so a sentence of its own replaces
  // the range.
  EXPECT_EQ(orvoOfferingQuantityError(QStringLiteral("1"), 0), QStringLiteral("No items available to offer."));
}

// The inventory page over the fake backend's Rings ledger, in a navigator above a home page.
class InventoryPage : public ::testing::Test {
 public:
  // The accounts must exist before their uids can be looked up, and the ledgers are keyed by uid,
  // so they are filled after that. The test body then starts with ada signed in and no window
  // open.
  void SetUp() override {
    rings = &backend.serveRings();
    for (const char* name : {"ada", "bea"}) {
      backend.addAccount(QString::fromLatin1(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain), password);
    }
    adaUid = backend.accountByEmail(QStringLiteral("ada@") + QLatin1String(FakeFirebaseBackend::kDomain))->uid;
    beaUid = backend.accountByEmail(QStringLiteral("bea@") + QLatin1String(FakeFirebaseBackend::kDomain))->uid;
    // The numbers are the quantity owned and the value of one item: offering 2 ash at 100 each
    // later shows as +200 PP. Oil leaves its description out.
    rings->inventories[adaUid] = {{QStringLiteral("ash"), QStringLiteral("Ash"), 3, 100, QStringLiteral("Grey ash.")},
                                  {QStringLiteral("oil"), QStringLiteral("Oil"), 1, 40}};
    rings->inventories[beaUid] = {{QStringLiteral("salt"), QStringLiteral("Salt"), 2, 10}};
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
    registry = std::make_shared<OrvoPageRegistry>();
    // Stands in for the real wallpaper: it records the destination asked for and hands back a
    // plain widget, so a test can check both that a wallpaper was requested and which one.
    registry->set<OrvoLivingWallpaperViewInputs>([this](const OrvoLivingWallpaperViewInputs& inputs) -> QWidget* {
      wallpapers << inputs.destination;
      return new QWidget;
    });
  }
  // Gates open first, so that no reply is still held when the window goes, and the events this
  // queues run while the page still exists. Only then is the window destroyed, followed by another
  // round for whatever its destruction queued.
  void TearDown() override {
    for (const auto& gate : gates) {
      if (!gate->isOpen()) gate->release();  // a second release would wake a finished wait
    }
    QCoreApplication::processEvents();
    window.reset();
    QCoreApplication::processEvents();
  }
  // Waits until the sign-in has finished. Called while another account is signed in, it switches
  // accounts. A failed ASSERT here leaves this helper only, not the calling test.
  void signIn(const char* name) {
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), password)));
  }

  // `look`: under the branded presentation, where a wide window puts the list on a card.
  void open(QSize size = {900, 1200}, bool look = false) {
    // The window owns the whole tree, and navigator and page are plain pointers into it. Opening
    // again replaces the former window, so widgets found earlier must not be used after that.
    navigator = new OrvoNavigator;
    if (look) {
      // The navigator sits in the theme and the theme in the presentation, so the window must hold
      // the presentation, the outermost of the three.
      auto* presentation = new OrvoTamberloPresentation({});
      auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false));
      theme->setChild(navigator);
      presentation->setChild(theme);
      window.reset(presentation);
    } else {
      window.reset(navigator);
    }
    window->resize(size);
    window->show();
    // A plain home route lies beneath the inventory, giving the close button of the mountain page
    // somewhere to return to.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("home")));
    OrvoAuthController* controller = auth.get();
    // The service is built with the uid of this moment, whereas the lambda below asks the
    // controller at each call and so reports a later account.
    auto service = std::make_shared<OrvoStoreService>(controller, controller->uid(), &clock);
    page = buildOrvoInventory(service, [controller] { return controller->uid(); }, controller,
                              QStringLiteral("inventory-owner:") + controller->uid().value_or(QString()), registry);
    navigator->push(new OrvoRoute(page, QStringLiteral("rewards/inventory")));
    // Waits for the first load, so a test starts from a finished list or, when signed out, from
    // the sentence shown instead.
    ASSERT_TRUE(settled());
  }
  bool settled() {
    // Settled means neither loading nor offering. Called right after a click, it tells something
    // only if the click itself has already put the page into one of these states; otherwise it
    // returns at once with the old content.
    return orvo::test::waitUntil([this] { return page && !page->isLoading() && !page->offeringId(); });
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Skips hidden widgets of the same name and returns null when none is visible. Visibility is
    // judged relative to the page, so a route covering the page doesn't hide its widgets from this
    // search. Sheets and the mountain page are separate routes and must be searched through their
    // own widgets.
    for (T* found : page->findChildren<T*>(name)) {
      if (found->isVisibleTo(page)) return found;
    }
    return nullptr;
  }
  // Joins the page's data with what it shows: an item counts only while its row is visible, and
  // the order is that of the page's items. Hidden rows therefore give an empty list even if the
  // items are still held.
  QStringList rows() const {
    QStringList ids;
    for (const OrvoInventoryRecord& item : page->items()) {
      if (find(QStringLiteral("inventory-item-") + item.id)) ids << item.id;
    }
    return ids;
  }
  void type(const QString& id, const QString& text) {
    auto* row = find<OrvoExpandableRow>(QStringLiteral("inventory-item-") + id);
    ASSERT_NE(row, nullptr);
    // The row is opened first because the search for the field below sees only visible widgets.
    row->setExpanded(true);
    auto* field = find<OrvoTextField>(QStringLiteral("inventory-offering-quantity-") + id);
    ASSERT_NE(field, nullptr);
    field->setText(text);
  }
  // Offers whatever amount the field holds. Tests that type nothing offer 1, as when an untouched
  // ash row takes the ledger from 3 to 2. The button must be enabled, so an invalid amount fails
  // here rather than being clicked without effect.
  void offer(const QString& id) {
    if (auto* row = find<OrvoExpandableRow>(QStringLiteral("inventory-item-") + id)) row->setExpanded(true);
    auto* button = find<OrvoButton>(QStringLiteral("inventory-offer-") + id);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    button->click();
  }
  // Looks at the top route only and gives null while any other page is there, which makes it
  // usable as a wait condition.
  OrvoOfferingMountainPage* mountain() const {
    OrvoRoute* top = navigator->currentRoute();
    return top ? qobject_cast<OrvoOfferingMountainPage*>(top->widget()) : nullptr;
  }
  QStringList routeNames() const {
    QStringList names;
    for (OrvoRoute* route : navigator->routes()) names << route->name();
    return names;
  }
  // Lists the keys in the order the calls were recorded. A call without a key yields an empty
  // string, so the count still matches the number of calls.
  QStringList offeringKeys() const {
    QStringList keys;
    for (const auto& call : backend.callsOf(QStringLiteral("offerOrvoInventoryItem"))) {
      keys << QString::fromStdString(call.data.value("idempotencyKey", std::string()));
    }
    return keys;
  }

  // Members are destroyed in reverse order, so the window goes before the controller, and the
  // controller before the backend and clock it was built on. Keep this order when adding members.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  FakeFirebaseBackend::Rings* rings = nullptr;
  std::unique_ptr<OrvoAuthController> auth;
  std::shared_ptr<OrvoPageRegistry> registry;
  QStringList wallpapers;
  // Each gate a test makes is also kept here, so TearDown can open it even when the test stopped
  // early at a failed ASSERT.
  QList<std::shared_ptr<TestGate>> gates;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoLiteInventory* page = nullptr;
  QString adaUid, beaUid;
  const QString password = QStringLiteral("secret1");
};

TEST_F(InventoryPage, ListsOwnedItemsAndValidatesTheAmountAsTyped) {
  open();
  EXPECT_EQ(rows(), QStringList({QStringLiteral("ash"), QStringLiteral("oil")}));
  EXPECT_EQ(page->message(), QStringLiteral("Verified inventory loaded."));
  type(QStringLiteral("ash"), QStringLiteral("4"));
  // The pointer is used again after the next typing, so the row must keep its button while the
  // amount changes.
  auto* button = find<OrvoButton>(QStringLiteral("inventory-offer-ash"));
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(find<OrvoTextField>(QStringLiteral("inventory-offering-quantity-ash"))->errorText(),
            QStringLiteral("Enter a whole number from 1 to 3."));
  type(QStringLiteral("ash"), QStringLiteral("3"));
  EXPECT_TRUE(button->isEnabled());

  // A reload for the same account keeps what was typed; the rows wait for it.
  type(QStringLiteral("ash"), QStringLiteral("2"));
  auto gate = std::make_shared<TestGate>();
  gates << gate;
  // The scripted answer lists ash alone, with the same quantity of 3, so the typed 2 remains a
  // valid amount after the reload.
  FunctionReply held = FunctionReply::result({{"items", Json::array({{{"id", "ash"}, {"name", "Ash"}, {"quantity", 3}}})}});
  held.heldBy(gate);
  rings->scripted[QStringLiteral("listOrvoInventory")] = {held};
  find<OrvoButton>(QStringLiteral("inventory-refresh"))->click();
  // Checked without waiting: the click itself must disable the button and hide the rows, while the
  // gate keeps the answer back.
  EXPECT_FALSE(find<OrvoButton>(QStringLiteral("inventory-refresh"))->isEnabled());
  EXPECT_TRUE(rows().isEmpty()) << "rows are hidden while loading";
  gate->release();
  ASSERT_TRUE(settled());
  EXPECT_EQ(find<OrvoTextField>(QStringLiteral("inventory-offering-quantity-ash"))->text(), QStringLiteral("2"));
}

// Follows 2 of 3 ash through the whole path: 2 times 100 gives 200 PP, 200 of 1,000,000 gives a
// progress of 0.0002, and 1 ash is left after the return.
TEST_F(InventoryPage, AConfirmedOfferingOpensTheMountainAndTheBackReloads) {
  open();
  type(QStringLiteral("ash"), QStringLiteral("2"));
  offer(QStringLiteral("ash"));
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("inventory-offer-ash"))->text(), QStringLiteral("CONFIRMING"));
  // The oil row was never opened, so its button may not be visible at all; the first half guards
  // against a null pointer. Either way oil must not be offerable while ash is being confirmed.
  EXPECT_FALSE(find<OrvoButton>(QStringLiteral("inventory-offer-oil")) &&
               find<OrvoButton>(QStringLiteral("inventory-offer-oil"))->isEnabled());
  ASSERT_TRUE(orvo::test::waitUntil([this] { return mountain() != nullptr; }));
  EXPECT_EQ(page->message(), QStringLiteral("Offering confirmed: 2 Ash."));
  EXPECT_EQ(wallpapers, QStringList{QStringLiteral("god")});
  EXPECT_NE(mountain()->wallpaper(), nullptr);
  EXPECT_EQ(mountain()->findChild<OrvoText*>(QStringLiteral("offering-level"))->text(), QStringLiteral("Level 0 of 10,000"));
  EXPECT_EQ(mountain()->findChild<OrvoText*>(QStringLiteral("offering-value"))->text(), QStringLiteral("+200 PP offered"));
  EXPECT_EQ(mountain()->findChild<OrvoText*>(QStringLiteral("offering-altar-rings"))->text(),
            QStringLiteral("200 / 1,000,000 PP"));
  EXPECT_DOUBLE_EQ(mountain()->progressTarget(), 0.0002);

  navigator->pop();  // the system back
  ASSERT_TRUE(settled());
  // The confirmation sentence has given way to that of a load, which shows that going back fetched
  // the list again.
  EXPECT_EQ(page->message(), QStringLiteral("Verified inventory loaded."));
  EXPECT_EQ(page->items().first().quantity, 1);
  EXPECT_EQ(rings->offerings.size(), 1);
}

TEST_F(InventoryPage, CloseToHomeLeavesTheMountainAndTheInventory) {
  open();
  offer(QStringLiteral("oil"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return mountain() != nullptr; }));
  mountain()->findChild<OrvoButton*>(QStringLiteral("offering-close"))->click();
  // Waits for the routes to shrink to home alone, since the button must leave two pages and not
  // just the top one. The page is not touched after this.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return routeNames() == QStringList{QStringLiteral("home")}; }));
}

TEST_F(InventoryPage, AnUnknownOutcomeRepeatsItsKeySoTheItemIsOfferedOnce) {
  open();
  // The backend carries out one offering but its answer gets lost. Ash goes from 3 to 2 at once,
  // and the repeat must leave it at 2 with a single offering recorded, although two calls were
  // made.
  rings->lose[QStringLiteral("offerOrvoInventoryItem")] = 1;
  offer(QStringLiteral("ash"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->message(), QStringLiteral("Firebase did not confirm the offering."));
  EXPECT_EQ(mountain(), nullptr);
  // The lost request did its work; offering the same amount again repeats it instead of a second one.
  EXPECT_EQ(page->items().first().quantity, 2);
  offer(QStringLiteral("ash"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return mountain() != nullptr; }));
  EXPECT_EQ(rings->offerings.size(), 1);
  EXPECT_EQ(rings->inventories[adaUid].first().quantity, 2);
  ASSERT_EQ(offeringKeys().size(), 2);
  EXPECT_EQ(offeringKeys()[0], offeringKeys()[1]);
  EXPECT_EQ(page->message(), QStringLiteral("Offering confirmed: 1 Ash."));
  // Once confirmed, the next offering is a new request.
  navigator->pop();
  ASSERT_TRUE(settled());
  offer(QStringLiteral("ash"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return mountain() != nullptr; }));
  ASSERT_EQ(offeringKeys().size(), 3);
  // Two offerings stand behind three calls now: the first two calls share a key and count once,
  // the third has its own.
  EXPECT_NE(offeringKeys()[2], offeringKeys()[0]);
  EXPECT_EQ(rings->offerings.size(), 2);
}

TEST_F(InventoryPage, ARefusalKeepsTheRowsAndTheNextOfferTakesANewKey) {
  open();
  // Unlike a lost answer, a refusal is a definite outcome, so the message can say that the
  // inventory was not changed, and the same amount offered again is a new request with a new key.
  // The script holds one reply, so the second offer gets the usual answer.
  rings->scripted[QStringLiteral("offerOrvoInventoryItem")] = {
      FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("The altar is closed."))};
  offer(QStringLiteral("oil"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->message(), QStringLiteral("Firebase did not confirm the offering. Your inventory was not changed."));
  EXPECT_EQ(rows().size(), 2);
  offer(QStringLiteral("oil"));
  ASSERT_TRUE(orvo::test::waitUntil([this] { return mountain() != nullptr; }));
  ASSERT_EQ(offeringKeys().size(), 2);
  EXPECT_NE(offeringKeys()[0], offeringKeys()[1]);
}

TEST_F(InventoryPage, AnAccountChangeDuringAnOfferingOpensNothing) {
  open();
  type(QStringLiteral("ash"), QStringLiteral("3"));
  auto gate = std::make_shared<TestGate>();
  gates << gate;
  // The held answer is a successful one, 3 times 100 giving 300, so if the mountain stays shut,
  // that is due to the changed account and not to a failed offering.
  FunctionReply held = FunctionReply::result({{"altarLevel", 1}, {"altarRings", 0}, {"offeringValue", 300}});
  held.heldBy(gate);
  rings->scripted[QStringLiteral("offerOrvoInventoryItem")] = {held};
  offer(QStringLiteral("ash"));
  // The request must have reached the backend under ada before the account changes; otherwise
  // there would be no late answer to ignore.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !backend.callsOf(QStringLiteral("offerOrvoInventoryItem")).isEmpty(); }));
  signIn("bea");
  // The home rebuilds the page over a service of the new account.
  OrvoAuthController* controller = auth.get();
  page->setOperations(orvoInventoryOperations(std::make_shared<OrvoStoreService>(controller, controller->uid(), &clock),
                                              [controller] { return controller->uid(); }),
                      controller);
  ASSERT_TRUE(settled());
  EXPECT_EQ(rows(), QStringList{QStringLiteral("salt")});
  // Counted after bea's list has loaded, so the one further call allowed below is the refresh
  // click. A reload set off by ada's late answer would make it two.
  const int calls = backend.callsOf(QStringLiteral("listOrvoInventory")).size();
  gate->release();
  // The held answer arrives for an account no longer shown: nothing opens, nothing is said. A
  // refresh answered after it shows the page has seen it.
  find<OrvoButton>(QStringLiteral("inventory-refresh"))->click();
  ASSERT_TRUE(orvo::test::waitUntil(
      [this, calls] { return backend.callsOf(QStringLiteral("listOrvoInventory")).size() > calls; }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(mountain(), nullptr);
  EXPECT_EQ(page->message(), QStringLiteral("Verified inventory loaded."));
  EXPECT_EQ(backend.callsOf(QStringLiteral("listOrvoInventory")).size(), calls + 1) << "no reload for the old account";
}

TEST_F(InventoryPage, OneInformationSheetAtATimeAndItClosesWithTheAccount) {
  open();
  find<OrvoButton>(QStringLiteral("inventory-info-ash"))->click();
  ASSERT_TRUE(orvo::test::waitUntil([this] { return routeNames().contains(QStringLiteral("inventory-info")); }));
  // The sheet is a route of its own, so its text is sought from the route's widget and not with
  // find, which searches the page.
  auto* details = navigator->currentRoute()->widget()->findChild<OrvoText*>(QStringLiteral("inventory-info-details"));
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->text(), QStringLiteral("Grey ash."));
  ASSERT_TRUE(orvo::test::waitUntil(
      [this] { return !backend.callsOf(QStringLiteral("getOrvoInventoryItem")).isEmpty(); }));
  find<OrvoButton>(QStringLiteral("inventory-info-oil"))->click();
  // Gives a second sheet, if one were queued, the chance to appear before the routes are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(routeNames().count(QStringLiteral("inventory-info")), 1);
  signIn("bea");
  ASSERT_TRUE(orvo::test::waitUntil([this] { return !routeNames().contains(QStringLiteral("inventory-info")); }));
}

// An item's name, category or description of one long word or a link stays inside a phone-wide
// window, in its row and on its information sheet: the text breaks where the line ends.
TEST_F(InventoryPage, ALongNameOrDescriptionStaysInsideAPhoneWideWindow) {
  using Owned = FakeFirebaseBackend::Rings::Owned;
  struct Case {
    const char* name;
    // A pointer to member lets the table choose which text of the item is replaced, so one loop
    // covers description, name and category.
    QString Owned::*field;
    QString value;
    bool sheet;  // on the information sheet, else in the opened row
  };
  const Case cases[] = {
      {"a description in the row", &Owned::details, orvo::test::longWord(), false},
      {"a link in the row", &Owned::details, orvo::test::longLink(), false},
      {"a description on the sheet", &Owned::details, orvo::test::longLink(), true},
      {"a name on the sheet", &Owned::name, orvo::test::longWord(), true},
      {"a category on the sheet", &Owned::category, orvo::test::longWord(), true},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from ordinary short texts each time, so just the one field under test is long.
    Owned item{QStringLiteral("ash"), QStringLiteral("Ash"), 3, 100, QStringLiteral("Grey ash.")};
    item.*c.field = c.value;
    rings->inventories[adaUid] = {item};
    open({kWidth, 900});
    if (c.sheet) {
      find<OrvoButton>(QStringLiteral("inventory-info-ash"))->click();
      ASSERT_TRUE(orvo::test::waitUntil([this] { return routeNames().contains(QStringLiteral("inventory-info")); }));
    } else {
      auto* row = find<OrvoExpandableRow>(QStringLiteral("inventory-item-ash"));
      ASSERT_NE(row, nullptr);
      row->setExpanded(true);
    }
    // Searches from the window rather than the page, so a sheet lying over the page is covered
    // too.
    EXPECT_EQ(orvo::test::textsOutside(window.get(), c.value.right(30), kWidth), QStringList());
  }
}

TEST_F(InventoryPage, SignedOutShowsTheSentenceAndLoadsNothing) {
  // Replaces ada's controller before any window exists, so no page is left holding the old one.
  // The new one is given no dependencies.
  auth = OrvoAuthController::signedOut();
  open();
  EXPECT_EQ(page->message(), QStringLiteral("Sign in to view your inventory."));
  EXPECT_TRUE(page->items().isEmpty());
  // SetUp signs in but never lists, so any recorded call would come from this page.
  EXPECT_TRUE(backend.callsOf(QStringLiteral("listOrvoInventory")).isEmpty());
}

// On a phone at the largest text size the page's sentences wrap inside the window, signed out and
// with an empty inventory alike.
TEST_F(InventoryPage, AtTheLargestTextSizeItsSentencesKeepInsideAPhone) {
  struct Case {
    const char* name;
    bool signedIn;
  };
  // The signed-in case must come first, because the other one replaces the controller for the rest
  // of the test.
  for (const Case& c : {Case{"an empty inventory", true}, Case{"signed out", false}}) {
    SCOPED_TRACE(c.name);
    if (c.signedIn) rings->inventories[adaUid] = {};
    else auth = OrvoAuthController::signedOut();
    // Lives for one pass of the loop, so it is gone before the next pass replaces the controller.
    orvo::test::PhoneRig phone(1.5, {420, 730});
    OrvoAuthController* controller = auth.get();
    auto service = std::make_shared<OrvoStoreService>(controller, controller->uid(), &clock);
    page = buildOrvoInventory(service, [controller] { return controller->uid(); }, controller,
                              QStringLiteral("inventory-owner:") + controller->uid().value_or(QString()), registry);
    ASSERT_TRUE(phone.show(page));
    ASSERT_TRUE(settled());
    // Both cases are expected to show the same empty-state widget, whatever its sentence says.
    ASSERT_NE(find(QStringLiteral("inventory-empty")), nullptr);
    QStringList outside;
    // Gives the layout time to come to rest. The result of the wait is not checked, because the
    // last list stays in outside and the next line then prints the texts that still stick out.
    orvo::test::waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(&phone.window)).isEmpty(); }, 2000);
    EXPECT_EQ(outside, QStringList());
  }
}

// Signed out, the sentence stands in its framed box inside the card (or the window), clear of its
// edges, at the desktop's width and at a phone's.
TEST_F(InventoryPage, TheSignedOutSentenceStandsInItsBoxInsideTheCard) {
  auth = OrvoAuthController::signedOut();
  for (const QSize size : {QSize(1280, 720), QSize(420, 900)}) {
    open(size, true);
    const QString at = QString::number(size.width()) + u'x' + QString::number(size.height());
    QWidget* message = nullptr;
    // The lambda stores the widget it finds, so message is set once the wait succeeds. Here the
    // widget must really be on screen, as its place and pixels are measured below.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return (message = find(QStringLiteral("inventory-message"))) && message->isVisible(); }))
        << at.toStdString();
    QWidget* instruction = find(QStringLiteral("inventory-instruction"));
    ASSERT_NE(instruction, nullptr);
    // The card of the wide layout, else the window.
    QWidget* ground = window.get();
    // Takes the last visible surface found that contains the message; if there is none, the window
    // remains the ground.
    for (auto* surface : window->findChildren<OrvoTamberloSurface*>()) {
      if (surface->isVisible() && surface->isAncestorOf(message)) ground = surface;
    }
    // At 1280 wide a card is expected, at 420 none; the limit lies at 760.
    EXPECT_EQ(ground != window.get(), size.width() >= 760) << at.toStdString();
    // Leaves a margin of 12 on every side: in a window 420 wide, a text may cover the columns 12
    // to 407.
    const QRect inside = ground->rect().adjusted(12, 12, -12, -12);
    for (QWidget* text : {instruction, message}) {
      // Both texts are mapped into the ground's coordinates, since their positions are relative to
      // their own parents.
      const QRect box(text->mapTo(ground, QPoint(0, 0)), text->size());
      EXPECT_TRUE(inside.contains(box)) << at.toStdString() << " " << text->objectName().toStdString();
    }
    EXPECT_FALSE(QRect(instruction->mapTo(ground, QPoint(0, 0)), instruction->size())
                     .intersects(QRect(message->mapTo(ground, QPoint(0, 0)), message->size())));
    // The box's line shows against what lies around it, on the card as well.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The point on the box's left edge at half its height; the pixel 4 to the left of it lies
    // outside the box. The margin checked above keeps that second point within the image.
    const QPoint edge = message->mapTo(window.get(), QPoint(0, message->height() / 2));
    const QColor line = image.pixelColor(edge), outside = image.pixelColor(edge - QPoint(4, 0));
    // Adds up the differences of the three channels, from 0 for equal colours to 765 for black
    // against white. A line that differs by 10 in each channel reaches the 30 asked for below.
    const int difference = std::abs(line.red() - outside.red()) + std::abs(line.green() - outside.green()) +
                           std::abs(line.blue() - outside.blue());
    EXPECT_GE(difference, 30) << at.toStdString() << ": " << line.name().toStdString() << " beside " << outside.name().toStdString();
    // Clears this window away, so the next size starts without remains of the last.
    window.reset();
    QCoreApplication::processEvents();
  }
}

}  // namespace
