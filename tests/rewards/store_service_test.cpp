/*
 * Checks how the store service turns calls into backend requests, and replies or failures into
 * results or error text. The fixture signs an account in over a fake backend. A test scripts one
 * reply per function, runs a service call to completion and compares either the outcome text or
 * the requests the backend logged. Replies are looked up when a request arrives, so they must be
 * scripted before the call, and the request log grows for the whole test. Most tests are tables in
 * which a single string column holds the accepted result or the expected error.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/rewards/orvo_store_service.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using Json = nlohmann::ordered_json;

namespace {

// "TypeName: message" of a failed task, or "ok".
template <typename T>
std::string storeOutcome(QCoro::Task<T>&& task) {
  // The task's value is dropped, so this suits checks of success or failure alone. Only OrvoError
  // becomes text; another exception type would escape and fail the test.
  try {
    orvo::test::waitFor(std::move(task));
    return "ok";
  } catch (const OrvoError& error) {
    return (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
  }
}

// The same sentence is expected whether a call is refused before sending or its reply is withheld
// afterwards, so tests must look at the request log to tell the two apart.
const std::string kAccountChanged = "OrvoStateError: The inventory account changed. Reopen your inventory.";

std::string itemsText(const QList<OrvoStoreItem>& items) {
  std::string text;
  for (const OrvoStoreItem& item : items) {
    if (!text.empty()) text += "|";
    text += (item.productId + u'/' + item.title + u'/' + item.category + u'/' + item.thumbnailUrl + u'/' +
             QString::number(item.ringPrice))
                .toStdString();
  }
  return text;
}

// The store service of a signed-in account over the fake backend's functions, each answering
// what the test scripts in `replies` (one fixed reply per function) and logging what it received.
class StoreService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both accounts exist from the start, so a test can switch accounts with a single
    // signIn("bea").
    for (const char* name : {"ada", "bea"}) {
      backend.addAccount(QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain), password);
    }
    for (const char* name : {"listOrvoStore", "purchaseOrvoStoreItem", "listOrvoInventory", "getOrvoInventoryItem",
                             "offerOrvoInventoryItem", "airdropOrvoInventoryItem"}) {
      const QString function = QString::fromLatin1(name);
      // The reply is looked up on each request, which lets a test change it between calls. A
      // function with no script answers {}, which purchase and loadInventory accept. The name is
      // captured by value because the loop variable is gone when the handler runs.
      backend.setFunction(function, [this, function](const FunctionCall&) {
        return replies.contains(function) ? replies.value(function) : FunctionReply::result(Json::object());
      });
    }
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
  }
  // ASSERT_TRUE needs a function returning void and returns from this helper only; the caller
  // carries on after a failed sign-in, with the failure recorded.
  void signIn(const char* username) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(username), password))); }
  // Builds a new service bound to whoever is signed in at that moment; nullopt means no account is
  // named. A temporary from here can be used directly in a waiting call, since it lives until the
  // full expression ends and the wait is over by then.
  OrvoStoreService service() { return OrvoStoreService(auth.get(), std::nullopt, &keyClock); }
  // Replaces the function's whole reply, including an earlier error or gate.
  void answer(const char* function, const Json& result) {
    replies[QString::fromLatin1(function)] = FunctionReply::result(result);
  }
  // Requests come oldest first and are not cleared between steps, so a count covers the test so
  // far.
  QList<FunctionCall> calls(const char* function) const { return backend.callsOf(QString::fromLatin1(function)); }

  // Order matters here: backend is constructed from clock, and auth, declared after both, is
  // destroyed before the clock and backend it was given.
  OrvoFakeClock clock;
  // Feeds the generated idempotency keys only, apart from the clock used for sign-in. Its fixed
  // start makes the keys predictable: the first one ends in 1700000000000123.
  OrvoFakeClock keyClock{1700000000000123};
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  QHash<QString, FunctionReply> replies;
  const QString password = QStringLiteral("secret1");
};

// The defaults form a valid last page. Parameters are Json rather than C++ types so that a test
// can pass a value of the wrong type. The nextCursor key is written even when null, so a test for
// a missing key has to erase it.
Json storePage(Json items = Json::array(), Json hasMore = false, Json cursor = nullptr, Json ringCount = 120) {
  return {{"ringCount", ringCount}, {"items", items}, {"hasMore", hasMore}, {"nextCursor", cursor}};
}

TEST_F(StoreService, EveryCallIsBoundToTheAccountSignedInWhenItWasBuilt) {
  answer("listOrvoStore", storePage());
  // Bound while ada is signed in; the same object is used again after bea takes over.
  const OrvoStoreService bound = service();
  EXPECT_EQ(bound.expectedUid(), auth->uid());
  EXPECT_EQ(storeOutcome(bound.loadCategories()), "ok");
  ASSERT_EQ(calls("listOrvoStore").size(), 1);
  EXPECT_EQ(calls("listOrvoStore").first().uid, auth->uid());

  // Another account signs in: the old binding refuses before anything is sent.
  signIn("bea");
  EXPECT_EQ(storeOutcome(bound.loadCategories()), kAccountChanged);
  EXPECT_EQ(storeOutcome(bound.airdropInventory("chat", "key", "p1", 1, "uid-9")), kAccountChanged);
  // Still the one request from before the switch, which proves the refusals happened locally.
  EXPECT_EQ(calls("listOrvoStore").size(), 1);
  EXPECT_EQ(calls("airdropOrvoInventoryItem").size(), 0);

  // Bound to bea by name works; bound to nobody (built while signed out) never sends.
  EXPECT_EQ(storeOutcome(OrvoStoreService(auth.get(), auth->uid()).loadInventory()), "ok");
  auto signedOut = OrvoAuthController::signedOut();
  EXPECT_EQ(storeOutcome(OrvoStoreService(signedOut.get()).loadCategories()), kAccountChanged);
  // A null controller counts as nobody signed in and gives the same refusal.
  EXPECT_EQ(storeOutcome(OrvoStoreService(nullptr).loadCategories()), kAccountChanged);
  EXPECT_EQ(calls("listOrvoStore").size(), 1);
}

// Covers the switch that happens while a request is under way: the purchase was sent for ada, but
// bea is signed in when the answer comes, so the caller gets the account error instead of the
// result.
TEST_F(StoreService, AReplyThatArrivesAfterAnAccountSwitchIsWithheld) {
  answer("purchaseOrvoStoreItem", {{"title", "Lamp"}, {"ringCount", 5}});
  auto gate = std::make_shared<orvo::test::TestGate>();
  // Must follow answer(), which would otherwise overwrite the gated reply.
  replies[QStringLiteral("purchaseOrvoStoreItem")].heldBy(gate);
  const OrvoStoreService bound = service();
  std::string outcome;
  QCoro::Task<OrvoStorePurchase> buying = bound.purchase({QStringLiteral("lamp"), QStringLiteral("Lamp")});
  // The lambda is a coroutine, and its captures live in the closure object, not in the coroutine
  // frame. It therefore has to stay a named variable that outlives the run; calling a temporary
  // lambda would leave the references dangling after the first suspension.
  auto running = [&]() -> QCoro::Task<void> {
    try {
      co_await std::move(buying);
      outcome = "ok";
    } catch (const OrvoError& error) {
      outcome = (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
    }
  };
  QCoro::Task<void> run = running();
  // Wait until the backend has the request before switching. If the switch came first, the call
  // would be refused before sending with the same text, and the test would pass without covering
  // the late reply.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return calls("purchaseOrvoStoreItem").size() == 1; }));
  signIn("bea");
  gate->release();
  // Both branches of the coroutine write non-empty text, so a filled outcome also serves as the
  // sign that it has finished.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !outcome.empty(); }));
  EXPECT_EQ(outcome, kAccountChanged);
}

TEST_F(StoreService, RequestsCarryTheirKeysInOrder) {
  answer("listOrvoStore", storePage());
  const OrvoStoreService store = service();
  // The loaders are plain function pointers, which works because the lambdas capture nothing; the
  // service is passed in instead.
  struct Row {
    const char* what;
    QCoro::Task<OrvoStoreSnapshot> (*load)(const OrvoStoreService&);
    Json request;
  } rows[] = {
      {"categories", [](const OrvoStoreService& s) { return s.loadCategories(); },
       {{"pageSize", 40}, {"categoriesOnly", true}, {"includeCategories", true}}},
      {"all of a category",
       [](const OrvoStoreService& s) { return s.loadPage(QStringLiteral(" Robes "), QStringLiteral(" \t ")); },
       {{"pageSize", 40}, {"category", " Robes "}}},
      {"a search after a cursor",
       [](const OrvoStoreService& s) {
         return s.loadPage(QStringLiteral("Robes"), QStringLiteral("  gold  "), QStringLiteral("c_1"));
       },
       {{"pageSize", 40}, {"afterId", "c_1"}, {"category", "Robes"}, {"searchQuery", "gold"}}},
      {"no category", [](const OrvoStoreService& s) { return s.loadPage(std::nullopt, QStringLiteral("x")); },
       {{"pageSize", 40}, {"searchQuery", "x"}}},
  };
  // Comparing dumps checks key order as well as values, since ordered_json keeps insertion order.
  // The rows also show that the category is sent untouched, spaces included, while the search text
  // is trimmed ("  gold  " becomes "gold") and left out when blank.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(storeOutcome(row.load(store)), "ok");
    EXPECT_EQ(calls("listOrvoStore").last().data.dump(), row.request.dump());
  }

  // These three replies are validated by the service, so they need real content. The gift receipt
  // has to repeat the chat, recipient, product and quantity passed below.
  answer("offerOrvoInventoryItem", {{"altarLevel", 1}, {"altarRings", 2}, {"offeringValue", 3}});
  answer("getOrvoInventoryItem", {{"id", "p.1"}});
  answer("airdropOrvoInventoryItem", {{"status", "delivered"}, {"chatId", "chat"}, {"recipientUid", "uid-9"},
                                      {"productId", "p.1"}, {"quantity", 2}, {"inventoryId", "i"}, {"messageId", "m"}});
  // The dots and slashes of this id become underscores in the key (robe_gold_xl), while productId
  // is sent unchanged.
  EXPECT_EQ(storeOutcome(store.purchase({QStringLiteral("robe.gold/xl"), QStringLiteral("Robe")})), "ok");
  EXPECT_EQ(storeOutcome(store.purchase({QStringLiteral("robe.gold/xl"), QStringLiteral("Robe")})), "ok");
  EXPECT_EQ(storeOutcome(store.offerInventory(QStringLiteral("p.1"), 4)), "ok");
  EXPECT_EQ(storeOutcome(store.loadInventory()), "ok");
  EXPECT_EQ(storeOutcome(store.loadInventoryItem(QStringLiteral("p.1"))), "ok");
  EXPECT_EQ(storeOutcome(store.airdropInventory("chat", "gift-key", "p.1", 2, "uid-9")), "ok");
  // Two purchases within one microsecond still carry keys of their own.
  EXPECT_EQ(calls("purchaseOrvoStoreItem").at(0).data.dump(),
            R"({"productId":"robe.gold/xl","idempotencyKey":"orvo_robe_gold_xl_1700000000000123"})");
  EXPECT_EQ(calls("purchaseOrvoStoreItem").at(1).data.dump(),
            R"({"productId":"robe.gold/xl","idempotencyKey":"orvo_robe_gold_xl_1700000000000124"})");
  // Offers use a fixed prefix instead of the product id but draw on the same sequence as
  // purchases: 123 and 124 went to the purchases, so this one gets 125.
  EXPECT_EQ(calls("offerOrvoInventoryItem").last().data.dump(),
            R"({"productId":"p.1","quantity":4,"idempotencyKey":"orvo_altar_1700000000000125"})");
  EXPECT_EQ(calls("listOrvoInventory").last().data.dump(), "{}");
  EXPECT_EQ(calls("getOrvoInventoryItem").last().data.dump(), R"({"productId":"p.1"})");
  // A gift's key comes from the caller and is sent as given, so a caller can repeat a gift under
  // the same key.
  EXPECT_EQ(calls("airdropOrvoInventoryItem").last().data.dump(),
            R"({"chatId":"chat","recipientUid":"uid-9","productId":"p.1","quantity":2,"idempotencyKey":"gift-key"})");
}

// The cursor and hasMore must agree: a further page needs a cursor of 1 to 160 letters, digits,
// underscores or hyphens, and a last page needs null. The balance must be a non-negative number
// and is rounded, so 12.6 gives 13. The largest accepted here is 9007199254740991, which is 2^53 -
// 1.
TEST_F(StoreService, StorePagesAreAcceptedOnlyWhenConfirmed) {
  const std::string notConfirmed = "OrvoFormatError: The store page was not confirmed.";
  const std::string badCursor = "OrvoFormatError: The store page cursor is invalid.";
  // Shows that an absent key is not treated like a null one: null is valid on a last page, absence
  // is refused.
  Json withoutCursor = storePage();
  withoutCursor.erase("nextCursor");
  struct Row {
    const char* what;
    Json reply;
    std::string outcome;  // "ringCount cursor" when accepted
  } rows[] = {
      {"last page", storePage(), "120 -"},
      {"more with a cursor", storePage(Json::array(), true, "Ab_-9"), "120 Ab_-9"},
      {"160-character cursor", storePage(Json::array(), true, std::string(160, 'c')), "120 " + std::string(160, 'c')},
      {"a balance rounded", storePage(Json::array(), false, nullptr, 12.6), "13 -"},
      {"the largest exact balance", storePage(Json::array(), false, nullptr, 9007199254740991LL), "9007199254740991 -"},
      {"not an object", Json::array(), "OrvoFormatError: RuvaZuri returned an invalid response."},
      {"a negative balance", storePage(Json::array(), false, nullptr, -1), notConfirmed},
      {"a balance past 2^53", storePage(Json::array(), false, nullptr, 1e300), notConfirmed},
      {"a balance in text", storePage(Json::array(), false, nullptr, "12"), notConfirmed},
      {"hasMore as text", storePage(Json::array(), "false"), notConfirmed},
      {"items not a list", storePage(Json::object()), notConfirmed},
      {"no nextCursor key", withoutCursor, notConfirmed},
      {"a cursor on the last page", storePage(Json::array(), false, "abc"), badCursor},
      {"more without a cursor", storePage(Json::array(), true), badCursor},
      {"a 161-character cursor", storePage(Json::array(), true, std::string(161, 'c')), badCursor},
      {"a cursor with a dot", storePage(Json::array(), true, "a.b"), badCursor},
      {"an empty cursor", storePage(Json::array(), true, ""), badCursor},
      {"a numeric cursor", storePage(Json::array(), true, 7), badCursor},
  };
  const OrvoStoreService store = service();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answer("listOrvoStore", row.reply);
    // A row may end either way, so both branches compare with the same column. A reply wrongly
    // accepted would print a balance where an error sentence was expected, and fail.
    try {
      const OrvoStoreSnapshot snapshot = orvo::test::waitFor(store.loadCategories());
      EXPECT_EQ(std::to_string(snapshot.ringCount) + " " + snapshot.nextCursor.value_or(QStringLiteral("-")).toStdString(),
                row.outcome);
    } catch (const OrvoError& error) {
      EXPECT_EQ((error.typeName() + QStringLiteral(": ") + error.message()).toStdString(), row.outcome);
    }
  }
}

TEST_F(StoreService, StoreItemsAndCategoriesAreReadLeniently) {
  // Seven entries go in and four come out. Ids and categories are trimmed, the price "25" reads as
  // 25, 9.5 rounds to 10, and "ten" or true gives 0. Numbers serve as text for ids and titles (7,
  // 42). A missing title gets a default, but a blank one drops the item, as does a missing id or
  // an entry that is not an object.
  Json page = storePage(Json::array({
      {{"id", "  robe  "}, {"category", " Robes "}, {"ringPrice", "25"}, {"extra", 1}},
      {{"id", "lamp"}, {"title", "Lamp"}, {"thumbnailUrl", "https://cdn.test/l.png"}, {"ringPrice", 9.5}},
      {{"id", "odd"}, {"title", 42}, {"ringPrice", "ten"}},
      {{"id", "blank"}, {"title", " \t "}},
      {{"title", "No id"}},
      "not an item",
      {{"id", 7}, {"title", "Seven"}, {"ringPrice", true}, {"category", nullptr}},
  }));
  // Names are trimmed before duplicates are removed, so " Robes " and "Robes" count once. Blanks
  // are dropped, and so is the number 3, although a numeric title is kept as text.
  page["categories"] = Json::array({" Robes ", "Robes", "", 3, "Lamps", "  "});
  answer("listOrvoStore", page);
  const OrvoStoreSnapshot snapshot = orvo::test::waitFor(service().loadPage(QStringLiteral("Robes"), {}));
  EXPECT_EQ(itemsText(snapshot.items),
            "robe/RuvaZuri item/Robes//25|lamp/Lamp//https://cdn.test/l.png/10|odd/42///0|7/Seven///0");
  EXPECT_EQ(snapshot.categories, QStringList({QStringLiteral("Robes"), QStringLiteral("Lamps")}));

  // Categories that are not a list give an empty list, not an error, and the page is still
  // accepted.
  page["categories"] = "Robes";
  answer("listOrvoStore", page);
  EXPECT_TRUE(orvo::test::waitFor(service().loadCategories()).categories.isEmpty());
}

TEST_F(StoreService, PurchasesReportTheTitleAndTheNewBalance) {
  // Its title is the fallback when the reply has none, or has an empty or null one.
  const OrvoStoreItem lamp{QStringLiteral("lamp"), QStringLiteral("Lamp")};
  struct Row {
    const char* what;
    Json reply;
    std::string outcome;
  } rows[] = {
      {"full reply", {{"title", " Golden lamp "}, {"ringCount", 75}}, "Golden lamp 75"},
      {"no title, no balance", Json::object(), "Lamp 0"},
      {"an empty title", {{"title", ""}, {"ringCount", "40"}}, "Lamp 40"},
      {"a rounded balance", {{"title", nullptr}, {"ringCount", -2.5}}, "Lamp -3"},
      {"not an object", "done", "OrvoFormatError: RuvaZuri returned an invalid response."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answer("purchaseOrvoStoreItem", row.reply);
    try {
      const OrvoStorePurchase bought = orvo::test::waitFor(service().purchase(lamp));
      EXPECT_EQ(bought.title.toStdString() + " " + std::to_string(bought.ringCount), row.outcome);
    } catch (const OrvoError& error) {
      EXPECT_EQ((error.typeName() + QStringLiteral(": ") + error.message()).toStdString(), row.outcome);
    }
  }
}

TEST_F(StoreService, InventoryKeepsOwnedItemsAndChecksTheOneRead) {
  const OrvoStoreService store = service();
  // An object without an items list means an empty inventory, while a reply that is not an object
  // is an error.
  answer("listOrvoInventory", {{"count", 3}});
  EXPECT_TRUE(orvo::test::waitFor(store.loadInventory()).isEmpty());
  answer("listOrvoInventory", "none");
  EXPECT_EQ(storeOutcome(store.loadInventory()), "OrvoFormatError: RuvaZuri returned an invalid response.");

  // Only entries with an id and a quantity above zero count as owned, so two of these six remain:
  // robe and ring, whose "3" is read as 3.
  answer("listOrvoInventory",
         {{"items", Json::array({{{"id", " robe "}, {"quantity", 2}},
                                 {{"id", "lamp"}, {"quantity", 0}},
                                 {{"id", ""}, {"quantity", 5}},
                                 {{"id", "ring"}, {"name", "Ring"}, {"category", "Gold"}, {"details", "Shiny"},
                                  {"thumbnailUrl", "https://cdn.test/r.png"}, {"quantity", "3"}, {"ringPrice", 40}},
                                 {{"id", "lost"}, {"quantity", -1}},
                                 4})}});
  const QList<OrvoStoreInventoryItem> owned = orvo::test::waitFor(store.loadInventory());
  // ASSERT rather than EXPECT, because the indexing below must not run on a shorter list.
  ASSERT_EQ(owned.size(), 2);
  EXPECT_EQ(owned[0], (OrvoStoreInventoryItem{"robe", "Inventory item", "RuvaZuri", "", "", 2, 0}));
  EXPECT_EQ(owned[1], (OrvoStoreInventoryItem{"ring", "Ring", "Gold", "Shiny", "https://cdn.test/r.png", 3, 40}));

  // One item is read as it stands (no filtering), but only for the id asked for.
  answer("getOrvoInventoryItem", {{"id", " ring "}, {"quantity", 0}});
  // The returned id is trimmed before it is compared, so " ring " matches "ring", and a quantity
  // of 0 is kept here although the list would drop it.
  EXPECT_EQ(orvo::test::waitFor(store.loadInventoryItem(QStringLiteral("ring"))),
            (OrvoStoreInventoryItem{"ring", "Inventory item", "RuvaZuri", "", "", 0, 0}));
  answer("getOrvoInventoryItem", {{"id", "robe"}, {"quantity", 1}});
  EXPECT_EQ(storeOutcome(store.loadInventoryItem(QStringLiteral("ring"))), "OrvoFormatError: Inventory item changed.");
  answer("getOrvoInventoryItem", Json::array());
  EXPECT_EQ(storeOutcome(store.loadInventoryItem(QStringLiteral("ring"))),
            "OrvoFormatError: RuvaZuri returned an invalid response.");
}

TEST_F(StoreService, OfferingFiguresMustBeExact) {
  const std::string refused = "OrvoFormatError: Offering progress was not confirmed.";
  // Takes Json so that a row can choose between an integer, a double and text for the same figure.
  const auto figures = [](Json level, Json rings, Json value) {
    return Json{{"altarLevel", level}, {"altarRings", rings}, {"offeringValue", value}};
  };
  struct Row {
    const char* what;
    Json reply;
    std::string outcome;
  } rows[] = {
      {"ordinary", figures(3, 999999, 12), "3 999999 12"},
      {"whole doubles", figures(2.0, 0.0, 1e3), "2 0 1000"},
      {"the top level with no rings", figures(10000, 0, 9007199254740991LL), "10000 0 9007199254740991"},
      {"the top level with rings", figures(10000, 5, 1), refused},
      {"past the top level", figures(10001, 0, 1), refused},
      {"a million rings", figures(1, 1000000, 1), refused},
      {"a half level", figures(2.5, 0, 1), refused},
      {"a negative figure", figures(1, -1, 1), refused},
      {"a value past 2^53 - 1", figures(1, 1, 9007199254740992ULL), refused},
      {"a figure in text", figures("3", 1, 1), refused},
      {"a missing figure", Json{{"altarLevel", 1}, {"altarRings", 1}}, refused},
      {"not an object", nullptr, "OrvoFormatError: RuvaZuri returned an invalid response."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answer("offerOrvoInventoryItem", row.reply);
    try {
      const OrvoOfferingProgress progress = orvo::test::waitFor(service().offerInventory(QStringLiteral("p"), 1));
      EXPECT_EQ(std::to_string(progress.altarLevel) + " " + std::to_string(progress.altarRings) + " " +
                    std::to_string(progress.offeringValue),
                row.outcome);
    } catch (const OrvoError& error) {
      EXPECT_EQ((error.typeName() + QStringLiteral(": ") + error.message()).toStdString(), row.outcome);
    }
  }
}

TEST_F(StoreService, GiftsAreDoneOnlyWithAMatchingReceipt) {
  const std::string refused = "OrvoFormatError: The inventory gift receipt was not confirmed.";
  // Matches the arguments of the airdropInventory call in the loop below; keep the two in step, or
  // even the "delivered" row fails.
  const Json receipt = {{"status", "delivered"}, {"chatId", "chat-1"}, {"recipientUid", "uid-9"}, {"productId", "ring"},
                        {"quantity", 3},         {"inventoryId", "inv-1"}, {"messageId", "msg-1"}};
  // Works on a copy, so each row differs from the accepted receipt in one field and a refusal can
  // be pinned on that field.
  const auto with = [&receipt](const char* key, Json value) {
    Json changed = receipt;
    changed[key] = std::move(value);
    return changed;
  };
  Json withoutMessage = receipt;
  withoutMessage.erase("messageId");
  struct Row {
    const char* what;
    Json reply;
    std::string outcome;
  } rows[] = {
      {"delivered", receipt, "ok"},
      {"a whole double quantity", with("quantity", 3.0), "ok"},
      {"pending", with("status", "pending"), refused},
      {"another chat", with("chatId", "chat-2"), refused},
      {"another recipient", with("recipientUid", "uid-8"), refused},
      {"another product", with("productId", "robe"), refused},
      {"fewer delivered", with("quantity", 2), refused},
      {"quantity in text", with("quantity", "3"), refused},
      {"an empty message id", with("messageId", ""), refused},
      {"a blank inventory id", with("inventoryId", "  "), refused},
      {"no message id", withoutMessage, refused},
      {"not an object", "delivered", "OrvoFormatError: RuvaZuri returned an invalid response."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answer("airdropOrvoInventoryItem", row.reply);
    EXPECT_EQ(storeOutcome(service().airdropInventory("chat-1", "key-1", "ring", 3, "uid-9")), row.outcome);
  }
  // The rows above have already logged requests, so the check compares with this count instead of
  // zero. Quantities below 1 must be refused without adding to it.
  const qsizetype sent = calls("airdropOrvoInventoryItem").size();
  for (const qint64 quantity : {0LL, -2LL}) {
    EXPECT_EQ(storeOutcome(service().airdropInventory("chat-1", "key-1", "ring", quantity, "uid-9")),
              "OrvoFormatError: Choose a whole gift quantity.");
  }
  EXPECT_EQ(calls("airdropOrvoInventoryItem").size(), sent);
}

TEST_F(StoreService, CallableErrorsBecomeTheStoresSentences) {
  const std::string secure = "OrvoFormatError: RuvaZuri could not complete that securely. Please try again.";
  const std::string busy = "OrvoFormatError: RuvaZuri is temporarily unavailable. Please try again.";
  // Purchases and gifts differ only for FAILED_PRECONDITION and NOT_FOUND, where a gift raises its
  // own error type, so a caller can tell a rejected gift from other refusals.
  struct Row {
    const char* status;
    std::string purchase;
    std::string gift;
  } rows[] = {
      {"FAILED_PRECONDITION", "OrvoStoreRefused: Not enough Rings.", "OrvoInventoryGiftRejected: Not enough Rings."},
      {"NOT_FOUND", "OrvoStoreRefused: Not enough Rings.", "OrvoInventoryGiftRejected: Not enough Rings."},
      {"INVALID_ARGUMENT", "OrvoStoreRefused: Not enough Rings.", "OrvoStoreRefused: Not enough Rings."},
      {"RESOURCE_EXHAUSTED", "OrvoStoreRefused: Not enough Rings.", "OrvoStoreRefused: Not enough Rings."},
      {"UNAUTHENTICATED", "OrvoStoreRefused: Sign in again to use Rewards.",
       "OrvoStoreRefused: Sign in again to use Rewards."},
      {"UNAVAILABLE", busy, busy},
      {"DEADLINE_EXCEEDED", busy, busy},
      {"INTERNAL", secure, secure},
      {"PERMISSION_DENIED", secure, secure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // Each row sends the same sentence, so the outcome shows whether the service kept it or put
    // its own in place. It survives for the first four statuses and is replaced for the rest.
    const FunctionReply error = FunctionReply::error(QString::fromLatin1(row.status), QStringLiteral("Not enough Rings."));
    replies[QStringLiteral("purchaseOrvoStoreItem")] = error;
    replies[QStringLiteral("airdropOrvoInventoryItem")] = error;
    EXPECT_EQ(storeOutcome(service().purchase({QStringLiteral("lamp"), QStringLiteral("Lamp")})), row.purchase);
    EXPECT_EQ(storeOutcome(service().airdropInventory("chat", "key", "lamp", 1, "uid-9")), row.gift);
  }
  // Without a backend sentence the client's fallback is shown.
  replies[QStringLiteral("purchaseOrvoStoreItem")] =
      FunctionReply::raw(400, R"({"error":{"status":"FAILED_PRECONDITION"}})");
  // The raw reply has a status but no message; the error type still follows the status, and the
  // text names the function instead.
  EXPECT_EQ(storeOutcome(service().purchase({QStringLiteral("lamp"), QStringLiteral("Lamp")})),
            "OrvoStoreRefused: Firebase callable purchaseOrvoStoreItem failed.");

  // A dead network is not the backend's answer: its own failure passes through.
  backend.networkDown = true;
  const std::string offline = storeOutcome(service().loadInventory());
  // rfind with position 0 only looks at the start of the text, so this is a "does not start with"
  // check. The exact failure is left open and printed if the check fails.
  EXPECT_EQ(offline.rfind("OrvoFormatError", 0), std::string::npos) << offline;
  // Needed as well, because "ok" would pass the check above.
  EXPECT_NE(offline, "ok");
}

}  // namespace
