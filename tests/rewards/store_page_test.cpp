/*
 * Drives the store page with real mouse and key events against a fake backend, and checks both
 * what the page shows and the exact requests it sends. A test scripts replies per function, opens
 * the page, waits until its loading mark is gone and then acts. Replies held by a gate freeze a
 * load or purchase midway, so the states in between can be seen and answers made to arrive out of
 * order. The search delay runs on a fake clock. The last test reaches the store service and page
 * through the shell registry.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/rewards/orvo_rewards_registration.h"
#include "app/rewards/orvo_store_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::TestGate;
using Json = nlohmann::ordered_json;

namespace {

// The smallest item the tests need; further fields, such as a category, are added to the returned
// object by key.
Json storeItem(const char* id, const char* title, qint64 price) {
  return {{"id", id}, {"title", title}, {"ringPrice", price}};
}

// One argument decides both paging fields, so they cannot disagree: without a cursor hasMore is
// false and nextCursor is null.
Json storeReply(qint64 ringCount, Json items, Json categories = Json::array(), const char* cursor = nullptr) {
  return {{"ringCount", ringCount}, {"items", std::move(items)}, {"categories", std::move(categories)},
          {"hasMore", cursor != nullptr}, {"nextCursor", cursor ? Json(cursor) : Json(nullptr)}};
}

// The store page in a navigator, over the fake backend's store functions. Each function answers
// from its queue of replies (the last one stays), each optionally held by a gate.
class StorePage : public ::testing::Test {
 public:
  // One scripted answer. `used` records that it has been given at least once, which lets queue()
  // tell a finished last reply from one still waiting its turn.
  struct Scripted {
    FunctionReply reply;
    std::shared_ptr<TestGate> gate;
    bool used = false;
  };

  void SetUp() override {
    backend.addAccount(QStringLiteral("ada@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
    for (const char* name : {"listOrvoStore", "purchaseOrvoStoreItem"}) {
      const QString function = QString::fromLatin1(name);
      backend.setFunction(function, [this, function](const FunctionCall&) {
        QList<Scripted>& queue = script[function];
        // A call no test prepared gets an error reply, so it shows up as a failed load or purchase
        // and does not pass for an empty store.
        if (queue.isEmpty()) return FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("unscripted"));
        // With replies A and B queued, the calls get A, B, B and so on. The mark is set on the
        // queued entry before the copy is made, because the last entry stays in the queue.
        queue.first().used = true;
        Scripted next = queue.size() > 1 ? queue.takeFirst() : queue.first();
        if (next.gate) next.reply.heldBy(next.gate);
        return next.reply;
      });
    }
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("ada"), password)));
  }
  void TearDown() override {
    // Held answers go before the clock does.
    for (const auto& gate : gates) gate->release();
    QCoreApplication::processEvents();
    // The page was given plain pointers to the auth controller and the clock, so it is destroyed
    // here while both still exist.
    window.reset();
    QCoreApplication::processEvents();
  }

  // Queues a reply; one that has answered already and stayed only as the last gives way to it.
  void queue(const char* function, Scripted next) {
    QList<Scripted>& queue = script[QString::fromLatin1(function)];
    // Otherwise the next call would receive the old reply once more before reaching the new one. A
    // last reply that has not been given yet stays ahead in the queue.
    if (!queue.isEmpty() && queue.last().used) queue.removeLast();
    queue << next;
  }
  void answer(const char* function, const Json& result, bool held = false) {
    Scripted next{FunctionReply::result(result), nullptr};
    if (held) {
      // The gate is also kept in the fixture, so a test can fetch it with lastGate() and
      // TearDown() can open whatever is still held.
      next.gate = std::make_shared<TestGate>();
      gates << next.gate;
    }
    queue(function, next);
  }
  void fail(const char* function, const char* status, const char* message) {
    queue(function, {FunctionReply::error(QLatin1String(status), QLatin1String(message)), nullptr});
  }
  std::shared_ptr<TestGate> lastGate() const { return gates.last(); }

  // May be called several times in one test: each call replaces the window and with it the old
  // navigator and page, so pointers to their widgets must not be kept across it.
  void open(int width = 1000) {
    navigator = new OrvoNavigator;
    window.reset(navigator);
    window->resize(width, 1400);
    window->show();
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("home")));
    page = new OrvoStorePage(auth.get(), nullptr, &clock);
    navigator->push(new OrvoRoute(page, QStringLiteral("rewards/store")));
    QCoreApplication::processEvents();
  }
  int callCount() const { return backend.callsOf(QStringLiteral("listOrvoStore")).size(); }
  // Needs at least one earlier call of that function, since it reads the last entry of the list.
  Json lastRequest(const char* function = "listOrvoStore") const {
    return backend.callsOf(QString::fromLatin1(function)).last().data;
  }
  // Runs the loop until the page has no load running.
  bool settled() {
    return orvo::test::waitUntil([this] { return !find(QStringLiteral("store-loading")); });
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Replaced parts of the page linger hidden until their deletion: the shown one counts.
    for (T* found : page->findChildren<T*>(name)) {
      // Visibility is asked relative to the page, so a part counts as shown when neither it nor a
      // parent below the page is hidden.
      if (found->isVisibleTo(page)) return found;
    }
    return nullptr;
  }
  QString text(const QString& name) const {
    auto* found = find<OrvoText>(name);
    return found ? found->text() : QStringLiteral("<none>");
  }
  // Sends a mouse click to the window at the widget's centre, so hit testing and disabled buttons
  // behave as they do for a user. That point has to lie inside the window.
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window.get(), widget->rect().center()));
    QCoreApplication::processEvents();
  }
  QStringList tiles() const {
    QStringList ids;
    QWidget* list = find(QStringLiteral("ruvazuri-list"));
    if (!list) return ids;
    for (QWidget* tile : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // The prefix is 11 characters long, so store-item-lamp gives lamp. Hidden tiles are skipped,
      // and the ids come in the order of the list's children.
      if (tile->objectName().startsWith(u"store-item-") && !tile->isHidden()) ids << tile->objectName().mid(11);
    }
    return ids;
  }

  // The backend is constructed with this clock, so the clock must be declared first; it is then
  // also destroyed last.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  QHash<QString, QList<Scripted>> script;
  QList<std::shared_ptr<TestGate>> gates;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoStorePage* page = nullptr;
  const QString password = QStringLiteral("secret1");
};

TEST_F(StorePage, OpeningLoadsTheBalanceAndTheCategories) {
  // The names are trimmed and repeats dropped, so these three entries make two chips. Holding the
  // reply keeps the loading state on screen long enough to check it.
  answer("listOrvoStore", storeReply(120, Json::array(), {"Robes", " Lamps ", "Robes"}), /*held=*/true);
  open();
  EXPECT_EQ(text("store-ring-balance-status"), "Loading…");
  EXPECT_NE(find("store-loading"), nullptr);
  EXPECT_FALSE(find<OrvoButton>("store-refresh")->isEnabled());
  lastGate()->release();
  ASSERT_TRUE(settled());
  // With no category chosen the page asks for the balance and category names only, and it offers
  // no search field yet.
  EXPECT_EQ(lastRequest().dump(), R"({"pageSize":40,"categoriesOnly":true,"includeCategories":true})");
  EXPECT_EQ(text("store-ring-count"), "120");
  EXPECT_NE(find("store-category-Robes"), nullptr);
  EXPECT_NE(find("store-category-Lamps"), nullptr);
  EXPECT_EQ(find("store-category-strip")->findChildren<OrvoChip*>().size(), 2);
  EXPECT_EQ(text("store-empty"), "Choose a category to browse RuvaZuri.");
  EXPECT_EQ(find("ruvazuri-category-search"), nullptr);
  EXPECT_TRUE(find<OrvoButton>("store-refresh")->isEnabled());
}

TEST_F(StorePage, AFailedFirstLoadOffersARetry) {
  struct Row {
    const char* what;
    std::function<void(StorePage&)> arrange;
    // The rows cover three kinds of failure: a sentence from the backend is shown as it is, while
    // an array in place of an object and an unreachable network each get a sentence of the page's
    // own.
    QString status;
  } rows[] = {
      {"a backend sentence", [](StorePage& t) { t.fail("listOrvoStore", "FAILED_PRECONDITION", "Store closed."); },
       QStringLiteral("Store closed.")},
      {"an unreadable page", [](StorePage& t) { t.answer("listOrvoStore", Json::array()); },
       QStringLiteral("RuvaZuri returned an invalid response.")},
      {"a dead network", [](StorePage& t) { t.backend.networkDown = true; }, QStringLiteral("RuvaZuri could not load.")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The last reply of the previous row would otherwise stay in the queue and answer this one.
    script.clear();
    backend.networkDown = false;
    row.arrange(*this);
    open();
    ASSERT_TRUE(settled());
    EXPECT_EQ(text("store-status"), row.status);
    EXPECT_EQ(text("store-ring-balance-status"), "Unavailable");
    // The cause is removed only after the failure has been checked, so the retry button alone must
    // bring the page to a loaded state.
    backend.networkDown = false;
    script.clear();
    answer("listOrvoStore", storeReply(7, Json::array(), {"Robes"}));
    click(find<OrvoButton>("store-retry"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(text("store-ring-count"), "7");
    EXPECT_EQ(text("store-status"), "<none>");
  }
}

TEST_F(StorePage, CategoriesAndSearchChooseWhatIsLoaded) {
  answer("listOrvoStore", storeReply(50, Json::array(), {"Robes", "Lamps"}));
  open();
  ASSERT_TRUE(settled());
  script.clear();
  answer("listOrvoStore", storeReply(50, Json::array({storeItem("robe", "Robe", 10)})));
  click(find("store-category-Robes"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(lastRequest().dump(), R"({"pageSize":40,"category":"Robes"})");
  EXPECT_EQ(tiles(), QStringList{"robe"});
  // The categories reply's names stay when a page carries none.
  EXPECT_NE(find("store-category-Lamps"), nullptr);
  auto* field = find<OrvoTextField>("ruvazuri-category-search");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->label(), "Search in Robes");

  // Pressing the category that is already chosen must not send a second load.
  const int calls = callCount();
  click(find("store-category-Robes"));
  EXPECT_EQ(callCount(), calls);

  // Three quick letters: one load, 350 ms after the last.
  answer("listOrvoStore", storeReply(50, Json::array()));
  click(field);
  // The letters fall at 0, 100 and 200 ms, and the loop leaves the clock at 300. The load is due
  // 350 ms after the last letter, at 550: 249 more gives 549 and no call, and one more millisecond
  // sends it.
  for (const char letter : {'g', 'o', 'l'}) {
    QTest::keyClick(window->windowHandle(), letter);
    clock.advanceMillis(100);
  }
  EXPECT_EQ(callCount(), calls);
  clock.advanceMillis(249);
  EXPECT_EQ(callCount(), calls);
  clock.advanceMillis(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return callCount() == calls + 1; }));
  ASSERT_TRUE(settled());
  EXPECT_EQ(lastRequest().dump(), R"({"pageSize":40,"category":"Robes","searchQuery":"gol"})");
  EXPECT_EQ(text("store-empty"), "No matching items are available in this category.");

  // Another category clears the search.
  click(find("store-category-Lamps"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(lastRequest().dump(), R"({"pageSize":40,"category":"Lamps"})");
  EXPECT_EQ(text("store-empty"), "No items are available in this category.");
  // Well past the 350 ms delay. The two calls counted below are the search and the load of the
  // Lamps category.
  clock.advanceMillis(1000);
  EXPECT_EQ(callCount(), calls + 2);  // the cleared text started no timer
}

TEST_F(StorePage, OnlyTheNewestLoadChangesThePage) {
  answer("listOrvoStore", storeReply(50, Json::array(), {"Robes"}));
  open();
  ASSERT_TRUE(settled());
  script.clear();
  answer("listOrvoStore", storeReply(50, Json::array({storeItem("old", "Old", 1)})), /*held=*/true);
  // Kept by name so the older load can be released after the newer one has already been shown.
  std::shared_ptr<TestGate> late = lastGate();
  answer("listOrvoStore", storeReply(60, Json::array({storeItem("new", "New", 1)})));
  click(find("store-category-Robes"));
  find<OrvoTextField>("ruvazuri-category-search")->lineEdit()->setText(QStringLiteral("n"));
  // Submitting starts the search at once. The fake clock is not moved here, so the typing delay
  // cannot be what sends it.
  Q_EMIT find<OrvoTextField>("ruvazuri-category-search")->submitted();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return tiles() == QStringList{"new"}; }));
  late->release();
  QTest::qWait(20);  // time for a wrong landing of the late page
  EXPECT_EQ(tiles(), QStringList{"new"});
  // The late reply carries a balance of 50, so the 60 shows that its balance is dropped along with
  // its items.
  EXPECT_EQ(text("store-ring-count"), "60");
}

TEST_F(StorePage, MoreProductsMergesPagesAndStopsAtARepeatedCursor) {
  answer("listOrvoStore", storeReply(50, Json::array(), {"Robes"}));
  open();
  ASSERT_TRUE(settled());
  script.clear();
  // The pages overlap in item b. The merged list keeps b in its place but takes the later title,
  // and the balance follows the later page from 50 to 45.
  answer("listOrvoStore", storeReply(50, {storeItem("a", "A", 1), storeItem("b", "B", 2)}, Json::array(), "c1"));
  answer("listOrvoStore", storeReply(45, {storeItem("b", "B again", 3), storeItem("c", "C", 4)}, Json::array(), "c2"),
         /*held=*/true);
  click(find("store-category-Robes"));
  ASSERT_TRUE(settled());
  auto* more = find<OrvoButton>("ruvazuri-more");
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->text(), "More products");
  click(more);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return more->text() == "Loading products…"; }));
  EXPECT_FALSE(more->isEnabled());
  lastGate()->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return tiles().size() == 3; }));
  EXPECT_EQ(lastRequest().dump(), R"({"pageSize":40,"afterId":"c1","category":"Robes"})");
  EXPECT_EQ(tiles(), QStringList({"a", "b", "c"}));
  EXPECT_EQ(text("store-title-b"), "B again");
  // Saves a picture only when the environment variable is set; the checks do not depend on it.
  if (qEnvironmentVariableIsSet("STORE_SHOT")) window->grab().save(QStringLiteral("/tmp/store-list.png"));
  EXPECT_EQ(text("store-ring-count"), "45");

  // A page that hands back the cursor just used cannot advance.
  script.clear();
  // The page asks for what follows c2 and is handed c2 again, so going on would fetch the same
  // page without end. The reply is refused as a whole, and its item d does not appear.
  answer("listOrvoStore", storeReply(45, Json::array({storeItem("d", "D", 1)}), Json::array(), "c2"));
  click(find("ruvazuri-more"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return text("store-status") != "<none>"; }));
  EXPECT_EQ(text("store-status"), "The store page could not advance. Please refresh.");
  EXPECT_EQ(tiles(), QStringList({"a", "b", "c"}));
  // A cursor seen earlier in this view is refused the same way.
  script.clear();
  // Here the cursor is c1, used one page earlier. Comparing with just the latest cursor would miss
  // this longer loop.
  answer("listOrvoStore", storeReply(45, Json::array({storeItem("d", "D", 1)}), Json::array(), "c1"));
  click(find("ruvazuri-more"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return text("store-status") != "<none>"; }));
  EXPECT_EQ(tiles(), QStringList({"a", "b", "c"}));
}

TEST_F(StorePage, BuyingSendsThePurchaseAndReloads) {
  answer("listOrvoStore", storeReply(5, Json::array(), {"Lamps"}));
  open();
  ASSERT_TRUE(settled());
  script.clear();
  // With 5 Rings the lamp at 10 is out of reach, while the wick at exactly 5 can be bought: a
  // price equal to the balance is enough.
  answer("listOrvoStore", storeReply(5, {storeItem("lamp", "Lamp", 10), storeItem("wick", "Wick", 5)}));
  click(find("store-category-Lamps"));
  ASSERT_TRUE(settled());
  EXPECT_EQ(find<OrvoButton>("store-buy-lamp")->text(), "NEED\nRINGS");
  EXPECT_EQ(find<OrvoButton>("store-buy-wick")->text(), "BUY");
  EXPECT_EQ(text("store-price-lamp"), "10 Rings");

  // Short of Rings, the press still sends the purchase; the backend decides.
  fail("purchaseOrvoStoreItem", "FAILED_PRECONDITION", "You need 5 more Rings.");
  click(find("store-buy-lamp"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return text("store-status") != "<none>"; }));
  EXPECT_EQ(text("store-status"), "You need 5 more Rings.");
  EXPECT_EQ(text("store-ring-count"), "5");
  EXPECT_EQ(lastRequest("purchaseOrvoStoreItem")["productId"], "lamp");

  script.clear();
  // The purchase and the reload after it have separate gates, so the page can be checked while the
  // purchase runs, once it is confirmed, and after the reload.
  answer("purchaseOrvoStoreItem", {{"title", "Wick"}, {"ringCount", 0}}, /*held=*/true);
  std::shared_ptr<TestGate> purchase = lastGate();
  answer("listOrvoStore", storeReply(0, Json::array({storeItem("lamp", "Lamp", 10)})), /*held=*/true);
  std::shared_ptr<TestGate> reload = lastGate();
  const int loads = callCount();
  click(find("store-buy-wick"));
  EXPECT_EQ(text("store-status"), "<none>");
  // One purchase at a time: every buy button waits.
  EXPECT_FALSE(find<OrvoButton>("store-buy-lamp")->isEnabled());
  EXPECT_NE(find("store-buy-wick")->findChild<OrvoZurevLoader*>(), nullptr);
  // This press lands on a disabled button. The count of two purchases below consists of the
  // refused lamp and the wick, so the press sent nothing.
  click(find("store-buy-lamp"));
  purchase->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return callCount() == loads + 1; }));
  EXPECT_EQ(backend.callsOf(QStringLiteral("purchaseOrvoStoreItem")).size(), 2);
  // The reload is still held, so this balance and the sentence come from the purchase's own
  // answer. The sentence must also survive the reload.
  EXPECT_EQ(text("store-ring-count"), "0");
  EXPECT_EQ(text("store-status"), "Wick is now in your Inventory.");
  reload->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return tiles() == QStringList{"lamp"}; }));
  EXPECT_EQ(text("store-status"), "Wick is now in your Inventory.");
  EXPECT_TRUE(find<OrvoButton>("store-buy-lamp")->isEnabled());
}

TEST_F(StorePage, APurchaseWithoutAnAnswerIsRepeatedUnderItsFirstKey) {
  answer("listOrvoStore", storeReply(50, Json::array(), {"Lamps"}));
  open();
  ASSERT_TRUE(settled());
  script.clear();
  answer("listOrvoStore", storeReply(50, {storeItem("lamp", "Lamp", 10), storeItem("wick", "Wick", 5)}));
  click(find("store-category-Lamps"));
  ASSERT_TRUE(settled());
  // Lists the idempotency key of each purchase in the order sent. A repeated key lets the backend
  // recognise a repeated request and not charge twice.
  const auto keys = [this] {
    QStringList sent;
    for (const FunctionCall& call : backend.callsOf(QStringLiteral("purchaseOrvoStoreItem"))) {
      sent << QString::fromStdString(call.data["idempotencyKey"].get<std::string>());
    }
    return sent;
  };
  // Besides the call count, it waits until no load is running and the lamp can be bought again. A
  // press made earlier would meet a disabled button and send nothing.
  const auto buy = [this](const char* id, qsizetype calls) {
    click(find(QStringLiteral("store-buy-") + QLatin1String(id)));
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      return backend.callsOf(QStringLiteral("purchaseOrvoStoreItem")).size() == calls && !find("store-loading") &&
             find<OrvoButton>("store-buy-lamp") && find<OrvoButton>("store-buy-lamp")->isEnabled();
    }));
  };
  struct Step {
    const char* what;
    const char* id;
    std::function<void(StorePage&)> answerWith;
    bool sameKeyAsBefore;
  };
  // A lost reply leaves the outcome unknown, so the retry must reuse its key. A confirmation or a
  // refusal settles the purchase, and the next press takes a fresh one. The four calls therefore
  // send keys in the pattern K1, K1, K2, K3.
  const Step steps[] = {
      {"a lost answer", "lamp", [](StorePage& t) { t.queue("purchaseOrvoStoreItem", {FunctionReply::result({{"ringCount", 40}}).lost(), nullptr}); }, false},
      {"the retry repeats it", "lamp", [](StorePage& t) { t.answer("purchaseOrvoStoreItem", {{"title", "Lamp"}, {"ringCount", 40}}); }, true},
      {"once confirmed, a new key", "lamp", [](StorePage& t) { t.fail("purchaseOrvoStoreItem", "FAILED_PRECONDITION", "Sold out."); }, false},
      {"after a refusal, a new key", "lamp", [](StorePage& t) { t.answer("purchaseOrvoStoreItem", {{"title", "Lamp"}, {"ringCount", 30}}); }, false},
  };
  qsizetype calls = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.answerWith(*this);
    // A fresh list reply for each step, because a confirmed purchase makes the page load the
    // category again.
    answer("listOrvoStore", storeReply(40, {storeItem("lamp", "Lamp", 10), storeItem("wick", "Wick", 5)}));
    buy(step.id, ++calls);
    const QStringList sent = keys();
    ASSERT_EQ(sent.size(), calls);
    // The first purchase has no earlier key to be compared with.
    if (calls > 1) {
      EXPECT_EQ(sent[calls - 1] == sent[calls - 2], step.sameKeyAsBefore);
    }
  }
  // An unanswered purchase of one product does not lend its key to another.
  queue("purchaseOrvoStoreItem", {FunctionReply::result({{"ringCount", 35}}).lost(), nullptr});
  buy("wick", ++calls);
  answer("purchaseOrvoStoreItem", {{"title", "Lamp"}, {"ringCount", 25}});
  buy("lamp", ++calls);
  // The wick's answer was lost and its key is still unsettled, yet the lamp bought next must go
  // out under a key of its own.
  EXPECT_NE(keys()[calls - 1], keys()[calls - 2]);
}

TEST_F(StorePage, ALargeBalanceMovesBelowTheLabelOnANarrowScreen) {
  answer("listOrvoStore", storeReply(1234567890, Json::array(), {"Robes"}));
  // The single scripted reply stays in the queue and serves both openings. Ten digits fit beside
  // the label at 1000 pixels but move below it at 320.
  for (const int width : {1000, 320}) {
    open(width);
    ASSERT_TRUE(settled());
    EXPECT_EQ(text("store-ring-count"), "1234567890");
    EXPECT_EQ(page->findChild<OrvoStoreRingBalance*>()->balanceBelow(), width == 320) << width;
    if (qEnvironmentVariableIsSet("STORE_SHOT")) window->grab().save(QStringLiteral("/tmp/store-%1.png").arg(width));
  }
}

// An item's title or category the store sends as one long word or a link stays inside a
// phone-wide window: its text breaks where the line ends.
TEST_F(StorePage, ALongTitleOrCategoryStaysInsideAPhoneWideWindow) {
  struct Case {
    const char* name;
    const char* key;
    QString value;
  };
  const Case cases[] = {
      {"a title of one word", "title", orvo::test::longWord()},
      {"a link for a title", "title", orvo::test::longLink()},
      {"a category of one word", "category", orvo::test::longWord()},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.clear();
    answer("listOrvoStore", storeReply(50, Json::array(), {"Robes"}));
    open(kWidth);
    ASSERT_TRUE(settled());
    Json item = storeItem("robe", "Robe", 10);
    // Replaces the plain title or adds a category, depending on the row, so each long text is
    // tried in the place where the tile shows it.
    item[c.key] = c.value.toStdString();
    answer("listOrvoStore", storeReply(50, Json::array({item})));
    click(find("store-category-Robes"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(orvo::test::textsOutside(window.get(), c.value.right(30), kWidth), QStringList());
  }
}

TEST_F(StorePage, TheShellOpensItThroughTheRegistry) {
  OrvoShellRegistry registry;
  orvoRegisterRewards(registry);
  // Registration must have filled in the maker before it is called on the next line.
  ASSERT_TRUE(registry.home.makeStoreService);
  const auto service = OrvoStoreService::from(registry.home.makeStoreService(OrvoStoreServiceInputs{auth.get(), {}}));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->expectedUid(), auth->uid());
  std::unique_ptr<QWidget> made(registry.pages.make(OrvoStorePageInputs{auth.get()}));
  ASSERT_NE(made, nullptr);
  // The registry returns a widget that contains the store page, so the page is looked up among its
  // children.
  EXPECT_NE(made->findChild<OrvoStorePage*>(), nullptr);

  answer("listOrvoStore", storeReply(1, Json::array()));
  open();
  ASSERT_TRUE(settled());
  click(find("store-back"));
  // Leaving may take a few rounds of the event loop, so the test waits until the navigator no
  // longer contains a store page.
  EXPECT_TRUE(orvo::test::waitUntil([&] { return navigator->findChild<OrvoStorePage*>() == nullptr; }));
}

}  // namespace
