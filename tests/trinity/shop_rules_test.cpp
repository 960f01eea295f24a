// The shop's rules: plan records, the privacy guard, the hand-off policy on the test retailer's
// host and the daily keywords.
#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/trinity/orvo_trinity_shop_keywords.h"
#include "app/trinity/trinity_shop_plan.h"
#include "app/trinity/trinity_shop_privacy_guard.h"
#include "app/trinity/walmart_handoff_policy.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/trinity_test_retailer.h"

namespace {

// "name: sentence" of the error a call raises ("" when it passes).
template <typename F>
QString refusal(F&& call) {
  // The argument error is caught ahead of the general one so that its argument name reaches the
  // text. An expected text that starts with ": " therefore means an argument error with an empty
  // name, and one without a prefix came from another OrvoError. An exception of any other type
  // leaves this helper and fails the test.
  try {
    call();
  } catch (const OrvoArgumentError& error) {
    return error.argumentName() + QStringLiteral(": ") + error.message();
  } catch (const OrvoError& error) {
    return error.message();
  }
  // A null QString compares equal to the "" that the tables use for an accepted value.
  return QString();
}

// Description and quantity are valid here, so a refusal can come from the id alone.
TrinityShopItem item(const QString& id) { return TrinityShopItem(QStringLiteral("Oat milk"), id, 1); }

// The ids run from "item-0" to "item-(count - 1)" without a repeat, so a list from here can break
// the count rule but not the uniqueness rule.
QList<TrinityShopItem> items(int count) {
  QList<TrinityShopItem> list;
  for (int i = 0; i < count; ++i) list << item(QStringLiteral("item-%1").arg(i));
  return list;
}

TEST(ShopPlan, ItemsCheckTheirIdThenDescriptionThenQuantity) {
  struct Row {
    QString description, id;
    qint64 quantity;
    QString refusal;
  };
  // These texts carry the argument name that refusal() puts in front, so a row also checks which
  // argument was blamed.
  const QString badId = QStringLiteral("item id: Invalid identifier.");
  const QString badText = QStringLiteral("item description: Invalid or oversized text.");
  const QString badQuantity = QStringLiteral("quantity: Must be 1 through 999.");
  // Limits are tested from both sides: ids of 128 and 129 characters, descriptions of 160 and 161,
  // quantities of 999 and 1000. The last two rows hold several faults at once and fix the order of
  // the checks: an empty description with id "-" and quantity 0 is blamed on the id, and with a
  // good id on the description.
  const Row rows[] = {
      {"Oat milk", QString(128, 'a'), 1, ""},
      {"Oat milk", QString(129, 'a'), 1, badId},
      {"Oat milk", "-item", 1, badId},
      {"Oat milk", "", 1, badId},
      {"Oat milk", "item\n", 1, badId},
      {"Oat milk", QStringLiteral("caf\u00e9"), 1, badId},
      {"Oat milk", "7a.b_c:d-E", 1, ""},
      {QString(160, 'x'), "a", 1, ""},
      {QString(161, 'x'), "a", 1, badText},
      {QString(159, 'x') + "  ", "a", 1, badText},  // counted before trimming
      {"   ", "a", 1, badText},
      {QStringLiteral("oat") + QChar(0) + "milk", "a", 1, badText},
      {"Oat milk", "a", 0, badQuantity},
      {"Oat milk", "a", 1000, badQuantity},
      {"Oat milk", "a", 999, ""},
      {"", "-", 0, badId},  // the first fault wins
      {"", "a", 0, badText},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusal([&] { TrinityShopItem(row.description, row.id, row.quantity); }), row.refusal)
        << row.id.left(20).toStdString() << " " << row.description.left(20).toStdString() << " " << row.quantity;
  }
  // The mutation id follows the same rule as an item id, where a leading "-" is refused as well,
  // but is reported under its own name. The item passed along is valid, so it cannot be the cause.
  EXPECT_EQ(refusal([] { TrinityShopOperation("-1", TrinityShopOperationType::addItem, item("a")); }),
            "mutation id: Invalid identifier.");
}

TEST(ShopPlan, CountsItemsBeforeComparingIds) {
  // One hundred items is the largest plan that is accepted.
  EXPECT_EQ(TrinityShopPlan(items(100), TrinityShopPlanState::ready).items().size(), 100);
  QList<TrinityShopItem> tooMany = items(100);
  tooMany << item("item-0");  // 101 items with a duplicate: the count is what is refused
  EXPECT_EQ(refusal([&] { TrinityShopPlan(tooMany, TrinityShopPlanState::ready); }),
            "items: At most 100 items are allowed.");
  // The two equal ids are not neighbours, so comparing each id with the one before it would not
  // find them. A draft is held to the rule too, not just a ready plan.
  EXPECT_EQ(refusal([] { TrinityShopPlan({item("a"), item("b"), item("a")}, TrinityShopPlanState::draft); }),
            ": Shop item identifiers must be unique.");
  EXPECT_TRUE(TrinityShopPlan::empty().items().isEmpty());
  EXPECT_EQ(TrinityShopPlan::empty().state(), TrinityShopPlanState::draft);
}

TEST(ShopPlan, JsonFormsKeepTheirKeyOrder) {
  const TrinityShopPlan plan({TrinityShopItem("Oat milk", "item-1", 2)}, TrinityShopPlanState::ready);
  // Comparing the encoded text rather than parsed values makes the order of the keys part of the
  // test. It also shows that unset notes are written as null instead of being left out, so a new
  // or moved field has to be entered here.
  EXPECT_EQ(orvoJsonEncode(plan.toJson()),
            R"({"version":1,"merchant":"walmart","state":"ready","items":[{"id":"item-1","description":"Oat milk",)"
            R"("quantity":2,"substitutionNote":null,"complete":false}],"budgetNote":null})");
  const TrinityShopOperation addition("mutation-1", TrinityShopOperationType::addItem, plan.items().front());
  // An addItem operation carries the whole item and leaves itemId null, although the item has an
  // id of its own.
  EXPECT_EQ(orvoJsonEncode(addition.toJson()),
            R"({"mutationId":"mutation-1","type":"addItem","itemId":null,"item":{"id":"item-1","description":"Oat milk",)"
            R"("quantity":2,"substitutionNote":null,"complete":false},"budgetNote":null})");
  EXPECT_EQ(TrinityShopPrivacyResult::passing().toString(),
            R"(TrinityShopPrivacyResult({"allowed":true,"category":"none","explanation":""}))");
  EXPECT_EQ(orvoJsonEncode(TrinityShopHandoff("cart").toJson()), R"({"kind":"cart","query":null})");
}

TEST(ShopPrivacyGuard, RefusesSecretsByCategoryInOrder) {
  using C = TrinityShopPrivacyCategory;
  struct Row {
    QString input;
    C category;
  };
  // Two rows match two categories and so fix the order: "2fa with cvv" is verification before
  // payment, and a card number followed by "password" is payment before credential. A card number
  // needs at least 13 digits, with at most one space or hyphen between neighbours. In "4111 1111
  // 1111  1" the double space leaves a run of 12, which passes.
  const Row rows[] = {
      {"a warm winter coat for the family", C::none},
      {"my OTP is 4412", C::verification},
      {"the verification   code", C::verification},
      {"one-time code", C::verification},
      {"onetime password", C::verification},
      {"one time\tcode", C::verification},
      {"2fa with cvv", C::verification},
      {"credit  Card", C::payment},
      {"creditcard", C::payment},
      {"the CVC on the back", C::payment},
      {"card 4111 1111 1111 1", C::payment},     // 13 digits with single spaces
      {"4111-1111-1111-1", C::payment},
      {"4111111111111111 and my password", C::payment},
      {"411111111111", C::none},                 // 12 digits
      {"4111 1111 1111  1", C::none},            // a double separator breaks the run
      {"x4111111111111", C::none},               // a word character before the run
      {"PIN", C::credential},
      {"my passcode", C::credential},
      {"a pinterest board", C::none},
      {"spinning wheel", C::none},
      {"passwords", C::none},                    // whole words only
      {"pin_code", C::none},                     // "_" is a word character
      {QStringLiteral("pa\u017Fsword"), C::none},  // no letter outside ASCII stands for one inside it
      {QStringLiteral("\u212Avv"), C::none},
      {QStringLiteral("\u00e9pin\u00e9"), C::credential},  // é is not an ASCII word character
      {QStringLiteral("x") + QChar(0xD800) + " password", C::credential},  // a lone surrogate hides nothing
      {QStringLiteral("otp\u3000code"), C::verification},
  };
  for (const Row& row : rows) {
    const TrinityShopPrivacyResult result = TrinityShopPrivacyGuard::check(row.input);
    // Category, allowed and explanation must agree: an input without a finding is allowed and has
    // an empty explanation, and any finding has both a refusal and a text.
    EXPECT_EQ(result.category, row.category) << row.input.toStdString();
    EXPECT_EQ(result.allowed, row.category == C::none) << row.input.toStdString();
    EXPECT_EQ(result.explanation.isEmpty(), row.category == C::none);
  }
  EXPECT_EQ(TrinityShopPrivacyGuard::check("pin").explanation,
            "For your security, enter passwords, verification codes, and payment details only on the store's official page.");
  // 3,996 letters and the four characters of " pin" make exactly 4,000. With the word at the very
  // end, a check that stopped short of the limit would miss it.
  EXPECT_EQ(TrinityShopPrivacyGuard::check(QString(3996, 'a') + " pin").category, C::credential);  // 4,000 is checked
  // Oversized input is an argument error and not a category, so a caller has to expect an
  // exception as well as a result.
  EXPECT_EQ(refusal([] { TrinityShopPrivacyGuard::check(QString(4001, 'a')); }),
            "input: Shop input is limited to 4000 characters.");
}

class WalmartHandoffTest : public ::testing::Test {
 protected:
  // The retailer configuration is shared by the whole process, and
  // EachKindBuildsItsOfficialAddress ends by emptying it. Without a fresh setup for each test, the
  // validation table could run with no host and see its good addresses refused.
  void SetUp() override { orvo::test::useTestRetailer(); }
  // The argument brings its own leading slash; an empty one gives the bare host, which the
  // validation table uses as an address without a path.
  static QString at(const QString& pathAndQuery) { return "https://" + orvo::test::kTestRetailerHost + pathAndQuery; }
};

TEST_F(WalmartHandoffTest, EachKindBuildsItsOfficialAddress) {
  EXPECT_EQ(WalmartHandoffPolicy::buildFromHandoff(TrinityShopHandoff("cart")), at("/cart"));
  EXPECT_EQ(WalmartHandoffPolicy::buildFromHandoff(TrinityShopHandoff("delivery")), at("/orders"));
  EXPECT_EQ(WalmartHandoffPolicy::buildFromHandoff(TrinityShopHandoff("account")), at("/account/login"));
  // Runs of white space shrink to one space and the ends are trimmed, giving "oat milk & honey"
  // before escaping. The "&" has to become "%26", or it would end the q parameter and start
  // another.
  EXPECT_EQ(WalmartHandoffPolicy::build(WalmartHandoffKind::search, "  oat \t milk\n & honey "),
            at("/search?q=oat%20milk%20%26%20honey"));
  // Both of these are thrown by the handoff's own constructor, so such a kind or a search without
  // a query does not get as far as the policy.
  EXPECT_EQ(refusal([] { TrinityShopHandoff("checkout"); }), "kind: Unsupported Shop handoff.");
  EXPECT_EQ(refusal([] { TrinityShopHandoff("search"); }), ": A search handoff requires a query.");
  EXPECT_EQ(refusal([] { WalmartHandoffPolicy::build(WalmartHandoffKind::search, " \t "); }),
            "query: A safe Walmart search query is required.");
  // A query that only ever looks like an address is refused by the address check, never answered.
  EXPECT_EQ(refusal([] { WalmartHandoffPolicy::build(WalmartHandoffKind::search, "see https://evil.test"); }),
            "The Walmart search query is unsafe.");
  // Without a configured host nothing is approved.
  TrinityRetailerConfig::replace({});
  EXPECT_EQ(refusal([] { WalmartHandoffPolicy::build(WalmartHandoffKind::cart); }),
            "The Walmart destination is not approved.");
}

TEST_F(WalmartHandoffTest, ValidateRefusesInItsOrder) {
  const QString notApproved = "The Walmart destination is not approved.";
  const QString encoded = "Encoded Walmart paths are not approved.";
  const QString badPath = "The Walmart path is not approved.";
  const QString noQuery = "This Walmart destination takes no query.";
  const QString invalid = "The Walmart search query is invalid.";
  const QString unsafe = "The Walmart search query is unsafe.";
  const QString host = orvo::test::kTestRetailerHost;
  struct Row {
    QString address, refusal;
  };
  // The path is compared in its exact, undecoded form: "/%63art" would decode to "/cart" and is
  // still refused, as are "/Cart" and "/cart/". Presence counts for some empty parts but not for
  // others: a bare "?" on the cart and an empty user before "@" are refused, while a bare "#"
  // passes.
  const Row rows[] = {
      {at("/cart"), ""},
      {"https://" + host + ":443/cart", ""},
      {at("/cart#"), ""},
      {"http://" + host + "/cart", notApproved},
      {"https://shop.evil.test/cart", notApproved},
      {"https://a." + host + "/cart", notApproved},
      {"https://" + host + ":8443/cart", notApproved},
      {"https://user@" + host + "/cart", notApproved},
      {"https://@" + host + "/cart", notApproved},
      {at("/cart#top"), notApproved},
      {at("/%63art"), encoded},
      {at("/Cart"), badPath},
      {at("/cart/"), badPath},
      {at(""), badPath},
      {at("/cart?"), noQuery},
      {at("/orders?id=1"), noQuery},
      {at("/search?q=oat"), ""},
      {at("/search?q=oat%20milk"), ""},  // an escape after "?" is decoded, then checked
      {at("/search?q=oat&q=milk"), invalid},
      {at("/search?q="), invalid},
      {at("/search?query=oat"), invalid},
      {at("/search"), invalid},
      {at("/search?q=%FF"), invalid},
      {at("/search?q=") + QString(257, 'a'), unsafe},
      {at("/search?q=") + QString(256, 'a'), ""},
      {at("/search?q=oat%09milk"), unsafe},
      {at("/search?q=https%3A%2F%2Fevil.test"), unsafe},
      {at("/search?q=a%2F%2Fb"), unsafe},
      {at("/search?q=JavaScript:x"), unsafe},
      {at("/search?q=xhttps:x"), ""},  // no word boundary before the scheme
  };
  for (const Row& row : rows) {
    // The inner comparison runs only if validate() returns, and then demands the address back
    // unchanged, with ":443" or a trailing "#" still in place. If it throws, refusal() picks up
    // the message instead. The label is cut to 80 characters because two rows hold very long
    // queries.
    EXPECT_EQ(refusal([&] { EXPECT_EQ(WalmartHandoffPolicy::validate(row.address), row.address); }), row.refusal)
        << row.address.left(80).toStdString();
  }
}

TEST(ShopKeywords, CatalogueOfAThousandDistinctEntries) {
  // Held by reference, since a copy would have an address of its own and the last comparison in
  // this test would fail.
  const QStringList& catalog = OrvoTrinityShopKeywordCatalog::all();
  // An assertion that stops the test, because the checks below read entries from both ends of the
  // list.
  ASSERT_EQ(catalog.size(), 1000);
  EXPECT_EQ(QSet<QString>(catalog.begin(), catalog.end()).size(), 1000);
  EXPECT_EQ(catalog.mid(0, 7), QStringList({"luxury", "style", "summer", "fall", "swim", "luxurious swim",
                                            "luxurious home"}));
  EXPECT_EQ(catalog.last(), "expressive everyday");
  EXPECT_EQ(&catalog, &OrvoTrinityShopKeywordCatalog::all()) << "built once";
}

TEST(ShopKeywords, DaysSliceOnePermutationPerFiftyDayBlock) {
  EXPECT_EQ(refusal([] { OrvoTrinityShopDailyKeywords::forDate(QDate(2025, 12, 31), "abc"); }),
            "date: Zizerod Shop keyword dates begin in 2026.");
  // An identity has 1 to 256 characters: the empty one and one of 257 are refused, and the 256
  // below still gets its 20 keywords.
  EXPECT_EQ(refusal([] { OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 1, 1), ""); }),
            "identity: Invalid Zizerod Shop keyword identity.");
  EXPECT_EQ(refusal([] { OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 1, 1), QString(257, 'u')); }),
            "identity: Invalid Zizerod Shop keyword identity.");
  EXPECT_EQ(OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 1, 1), QString(256, 'u')).keywords.size(), 20);

  // 2026-01-01 to 2026-02-19 are the 50 slots of block 0: every entry once.
  QStringList block;
  // 31 days of January and 19 of February make 50 days, and 50 times 20 keywords is the 1,000 of
  // the catalogue. The total and the distinct count are checked together: the first shows that no
  // keywords are lacking, the second that none comes twice.
  for (QDate day(2026, 1, 1); day <= QDate(2026, 2, 19); day = day.addDays(1)) {
    block << OrvoTrinityShopDailyKeywords::forDate(day, "abc").keywords;
  }
  EXPECT_EQ(block.size(), 1000);
  EXPECT_EQ(QSet<QString>(block.begin(), block.end()).size(), 1000);
  // 2026-02-20 is slot 0 of block 1, a new permutation.
  QStringList next;
  // Nine days of February, 31 of March and 10 of April are again 50, so this range covers block 1
  // exactly. A range shifted by a day would mix two permutations and could repeat entries.
  for (QDate day(2026, 2, 20); day <= QDate(2026, 4, 10); day = day.addDays(1)) {
    next << OrvoTrinityShopDailyKeywords::forDate(day, "abc").keywords;
  }
  EXPECT_EQ(QSet<QString>(next.begin(), next.end()).size(), 1000);
  EXPECT_NE(next.mid(0, 20), block.mid(0, 20));
  // Another identity gets other keywords on the same day, even when it differs in one letter.
  EXPECT_NE(OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 1, 1), "abd").keywords, block.mid(0, 20));
}

TEST(ShopKeywords, PinnedForOneIdentityAndDay) {
  // The seed text "shop-keywords-v1", U+0000, "abc", U+0000, "1" of 2026-02-20.
  EXPECT_EQ(OrvoTrinityShopDailyKeywords::seedFor("abc", 1), 815929541697255305ULL);
  // The order counts as much as the words. A change to the seed text, the random draws or the
  // shuffle would give people other keywords on the same day, and these fixed values make that
  // visible.
  const QStringList pinned{"artisan spring",      "heirloom work",     "intentional family", "intentional fitness",
                           "thoughtful spring",   "thoughtful organization", "creative family", "polished outdoor",
                           "refined celebration", "resilient family",  "luxurious travel",   "artisan fitness",
                           "understated worship", "vibrant care",      "restorative work",   "peaceful travel",
                           "warm hospitality",    "vibrant organization", "dignified kitchen", "balanced travel"};
  EXPECT_EQ(OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 2, 20), "abc").keywords, pinned);
  // 2026-03-14 is 22 days after 2026-02-20, so it is slot 22 of block 1. This pins a slot other
  // than the first, for a second identity.
  EXPECT_EQ(OrvoTrinityShopDailyKeywords::forDate(QDate(2026, 3, 14), "uid-pinned").keywords.mid(13, 3),
            QStringList({"tailored gifting", "modern outdoor", "style"}));
}

TEST(ShopKeywords, DrawsAreUniformOverTheBound) {
  // A bound just over half the range: plain modulo would give the low half twice the draws.
  OrvoShopKeywordRandom random(7);
  // The bound is 3 times 2^62, three quarters of the 64-bit range. Under plain modulo the top
  // quarter would wrap onto the values below 2^62, which would then come up in 2 of 4 draws
  // instead of 1 of 3. The tolerance of 0.05 is well clear of that gap.
  const std::uint64_t bound = (std::uint64_t(1) << 63) + (std::uint64_t(1) << 62);
  int low = 0;
  for (int i = 0; i < 4000; ++i) low += random.below(bound) < (std::uint64_t(1) << 62) ? 1 : 0;
  // A third of the bound is below 2^62; modulo bias would push it to a half.
  EXPECT_NEAR(low / 4000.0, 1.0 / 3, 0.05);
}

}  // namespace
