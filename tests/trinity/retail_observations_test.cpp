/*
 * Checks what the parsers for product snapshots, cart snapshots and cart results accept, and the
 * exact sentence they refuse with. Small builders make valid JSON layer by layer: a product goes
 * into an item, items into a cart, and a cart into an observation or an answer. A test usually
 * changes one thing in that value, parses it and compares the outcome, so a refusal can be laid to
 * that one change. The fixture installs the test retailer first, because the address and seller in
 * the built products have to agree with the configured one.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/trinity/trinity_retail_observations.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/trinity_test_retailer.h"

using Json = nlohmann::ordered_json;

namespace {

// The sentence a parse fails with, or "" when it passes.
template <typename F>
QString observationOutcome(F&& parse) {
  // Only OrvoFormatError is turned into a sentence. Another exception, such as a type error from
  // the JSON library, escapes and fails the test, so a parser has to check types itself before it
  // reads a value.
  try {
    parse();
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QString();
}

// Eleven keys, in the order toJson() is expected to write them. The id fills both productId and
// productUrl, so a test that needs another product passes its id here; changing productId alone
// would leave the address of a different item, which is refused.
Json productObject(const std::string& id = "123456") {
  return {{"merchant", "walmart"},
          {"productId", id},
          {"productUrl", "https://www.retailer.test/ip/" + id},
          {"name", "Oat Milk"},
          {"pack", "2 Pack"},
          {"unitsPerPack", 2},
          {"purchaseType", "one_time"},
          {"unitPriceMinor", 599},
          {"currency", "USD"},
          {"seller", "Retailer.test"},
          {"fulfillmentMethod", "pickup"}};
}

Json productObservation(Json product = productObject()) {
  return {{"protocol", "trinity.product.v1"}, {"snapshot", std::move(product)}};
}

Json cartObject(Json items) {
  return {{"merchant", "walmart"}, {"currency", "USD"}, {"cartId", "cart-1"}, {"revision", "r_7"}, {"items", std::move(items)}};
}

// The quantity is Json rather than int so that a row can pass 1.0, which stays a floating-point
// value and has to be refused although it equals 1.
Json cartItem(Json offer, Json quantity) { return {{"offer", std::move(offer)}, {"quantity", std::move(quantity)}}; }

Json cartObservation(Json cart) {
  return {{"protocol", "trinity.cart.v1"}, {"snapshot", std::move(cart)}, {"orderPlaced", false}};
}

// The operation id is Json so that a test can also put a number in its place. An answer shares its
// protocol name with a cart observation and differs by the operationId and status keys.
Json cartAnswer(Json operationId, Json cart) {
  return {{"protocol", "trinity.cart.v1"},
          {"operationId", std::move(operationId)},
          {"status", "quantity_verified"},
          {"snapshot", std::move(cart)},
          {"orderPlaced", false}};
}

// U+1F600 takes four bytes in UTF-8 and two units in a QString, so 512 of them make 2048 bytes or
// 1024 units. A name limit that counted either of those would refuse the 512 row; this text pins
// it to code points.
std::string astral(int codePoints) {
  std::string text;
  for (int i = 0; i < codePoints; ++i) text += "\xF0\x9F\x98\x80";  // U+1F600
  return text;
}

class RetailObservations : public ::testing::Test {
 protected:
  // Runs again before each test of the fixture, so a test that replaces the retailer cannot change
  // the outcome of the next one.
  void SetUp() override { orvo::test::useTestRetailer(); }
};

TEST_F(RetailObservations, ProductObservationsAreAcceptedWholeOrNotAtAll) {
  const QString refused = QStringLiteral("Unverified product summary");
  struct Row {
    const char* what;
    std::function<void(Json&)> change;
    bool accepted;
  };
  // Many rows stand on either side of a limit: prices 1 and 100,000,000 pass, 0 and 100,000,001
  // fail. Numbers have to be JSON integers, so 1.0 and 2.0 are refused although they are whole.
  // The pack text and unitsPerPack must agree: Single goes with 1 and not with 2, and "07 Pack"
  // fails even with 7 because of its leading zero. The address is compared exactly, so a final
  // slash or an upper-case host is enough to refuse it.
  const Row rows[] = {
      {"as observed", [](Json&) {}, true},
      {"a twelfth key", [](Json& p) { p["color"] = "white"; }, false},
      {"a key missing", [](Json& p) { p.erase("seller"); }, false},
      {"price 0", [](Json& p) { p["unitPriceMinor"] = 0; }, false},
      {"price 1", [](Json& p) { p["unitPriceMinor"] = 1; }, true},
      {"price 100,000,000", [](Json& p) { p["unitPriceMinor"] = 100000000; }, true},
      {"price 100,000,001", [](Json& p) { p["unitPriceMinor"] = 100000001; }, false},
      {"price 1.0", [](Json& p) { p["unitPriceMinor"] = 1.0; }, false},
      {"price 5.5", [](Json& p) { p["unitPriceMinor"] = 5.5; }, false},
      {"price \"5\"", [](Json& p) { p["unitPriceMinor"] = "5"; }, false},
      {"Single with 1", [](Json& p) { p["pack"] = "Single"; p["unitsPerPack"] = 1; }, true},
      {"Single with 2", [](Json& p) { p["pack"] = "Single"; p["unitsPerPack"] = 2; }, false},
      {"1 Pack with 1", [](Json& p) { p["pack"] = "1 Pack"; p["unitsPerPack"] = 1; }, true},
      {"99 Pack with 99", [](Json& p) { p["pack"] = "99 Pack"; p["unitsPerPack"] = 99; }, true},
      {"07 Pack with 7", [](Json& p) { p["pack"] = "07 Pack"; p["unitsPerPack"] = 7; }, false},
      {"100 Pack with 100", [](Json& p) { p["pack"] = "100 Pack"; p["unitsPerPack"] = 100; }, false},
      {"2 pack lower case", [](Json& p) { p["pack"] = "2 pack"; }, false},
      {"units 2.0", [](Json& p) { p["unitsPerPack"] = 2.0; }, false},
      {"512 astral code points", [](Json& p) { p["name"] = astral(512); }, true},
      {"513 astral code points", [](Json& p) { p["name"] = astral(513); }, false},
      {"only spaces", [](Json& p) { p["name"] = "   "; }, false},
      {"only no-break spaces and a BOM", [](Json& p) { p["name"] = "\xC2\xA0\xEF\xBB\xBF"; }, false},
      {"a zero-width space", [](Json& p) { p["name"] = "Oat\xE2\x80\x8BMilk"; }, false},
      {"a control character", [](Json& p) { p["name"] = "Oat\x07Milk"; }, false},
      {"a private-use character", [](Json& p) { p["name"] = "Oat\xEE\x80\x80"; }, false},
      {"a name that is a number", [](Json& p) { p["name"] = 5; }, false},
      {"21-digit product id",
       [](Json& p) { p = productObject("123456789012345678901"); }, false},
      {"20-digit product id", [](Json& p) { p = productObject("12345678901234567890"); }, true},
      {"a product id with a letter", [](Json& p) { p = productObject("12a"); }, false},
      {"address over http", [](Json& p) { p["productUrl"] = "http://www.retailer.test/ip/123456"; }, false},
      {"address with a final slash", [](Json& p) { p["productUrl"] = "https://www.retailer.test/ip/123456/"; }, false},
      {"address of another item", [](Json& p) { p["productUrl"] = "https://www.retailer.test/ip/123457"; }, false},
      {"address in upper case", [](Json& p) { p["productUrl"] = "https://WWW.retailer.test/ip/123456"; }, false},
      {"another merchant", [](Json& p) { p["merchant"] = "shop"; }, false},
      {"another seller", [](Json& p) { p["seller"] = "Marketplace seller"; }, false},
      {"another currency", [](Json& p) { p["currency"] = "CAD"; }, false},
      {"a subscription", [](Json& p) { p["purchaseType"] = "subscription"; }, false},
      {"delivery", [](Json& p) { p["fulfillmentMethod"] = "delivery"; }, true},
      {"shipping", [](Json& p) { p["fulfillmentMethod"] = "shipping"; }, true},
      {"a courier", [](Json& p) { p["fulfillmentMethod"] = "courier"; }, false},
  };
  for (const Row& row : rows) {
    // A fresh product for each row keeps one row's change from leaking into the next.
    Json product = productObject();
    row.change(product);
    EXPECT_EQ(observationOutcome([&] { TrinityProductSnapshot::parse(productObservation(product)); }),
              row.accepted ? QString() : refused)
        << row.what;
  }
  // The observation around the product is as strict as the product: orderPlaced belongs to carts,
  // so even the value false is one key too many here.
  Json extra = productObservation();
  extra["orderPlaced"] = false;
  // Another protocol version, a missing snapshot, a list and a null have to end in the same
  // sentence as a bad field. That also shows the parser checks the shape before it looks up keys.
  for (const Json& observation : {extra, Json{{"protocol", "trinity.product.v2"}, {"snapshot", productObject()}},
                                  Json{{"protocol", "trinity.product.v1"}}, Json::array(), Json()}) {
    EXPECT_EQ(observationOutcome([&] { TrinityProductSnapshot::parse(observation); }), refused) << observation.dump();
  }
}

TEST_F(RetailObservations, AProductKeepsItsTextsAsReceivedAndWritesTheWireOrder) {
  Json product = productObject();
  product["name"] = "  Oat Milk ";
  product["unitPriceMinor"] = 100000000;
  // Keys in any order on the way in.
  Json shuffled;
  // ordered_json keeps insertion order, so filling the copy from the last key to the first really
  // hands the parser the keys reversed. A sorted JSON type would undo the shuffle.
  for (auto it = product.rbegin(); it != product.rend(); ++it) shuffled[it.key()] = it.value();
  const TrinityProductSnapshot snapshot = TrinityProductSnapshot::parse(productObservation(shuffled));
  EXPECT_EQ(snapshot.name(), QStringLiteral("  Oat Milk "));
  EXPECT_EQ(snapshot.unitsPerPack(), 2);
  // The price is in hundredths: 100000000 / 100 gives 1000000.00, written without group
  // separators.
  EXPECT_EQ(trinityPriceText(snapshot.unitPriceMinor()), QStringLiteral("1000000.00"));
  // Comparing encoded text rather than JSON values makes the key order count. It also shows that
  // the outer spaces in the name come back untrimmed.
  EXPECT_EQ(orvoJsonEncode(snapshot.toJson()), orvoJsonEncode(product));
  // Below one whole unit the text still needs a leading zero and two decimals, so 5 becomes 0.05
  // and not 0.5.
  EXPECT_EQ(trinityPriceText(5), QStringLiteral("0.05"));
  EXPECT_EQ(trinityPriceText(599), QStringLiteral("5.99"));
  EXPECT_EQ(trinityPriceText(1000), QStringLiteral("10.00"));
}

TEST_F(RetailObservations, WithoutAConfiguredRetailerNothingIsAccepted) {
  TrinityRetailerConfig::replace({QString(), QString()});
  Json product = productObject();
  product["productUrl"] = "https:///ip/123456";
  product["seller"] = "";
  EXPECT_THROW(TrinityProductSnapshot::parse(productObservation(product)), OrvoFormatError);
  // The configuration is shared beyond this test, so it is put back here. EXPECT_THROW does not
  // leave the function on failure, so this line is reached even when the check above fails.
  orvo::test::useTestRetailer();
}

TEST_F(RetailObservations, CartObservationsSayNoOrderWasPlaced) {
  const QString cartRefused = QStringLiteral("Unverified cart summary");
  // The ids run from 1000 to 1050 because a repeated product is refused for its own reason. At
  // under 300 bytes an item, 51 items stay far below the byte cap, so only their number can be
  // what is refused.
  Json many = Json::array();
  for (int i = 0; i < 51; ++i) many.push_back(cartItem(productObject(std::to_string(1000 + i)), 1));
  Json fifty = many;
  // Erasing by index drops the last item, which leaves exactly the largest accepted list.
  fifty.erase(fifty.size() - 1);
  Json badOffer = productObject();
  badOffer["unitPriceMinor"] = 0;
  struct Row {
    const char* what;
    Json observation;
    QString outcome;
  };
  const auto without = [](const char* key) {
    Json observation = cartObservation(cartObject(Json::array()));
    observation.erase(key);
    return observation;
  };
  const auto placed = [](Json value) {
    Json observation = cartObservation(cartObject(Json::array()));
    observation["orderPlaced"] = std::move(value);
    return observation;
  };
  // Assigning through the key replaces a present value and adds an absent one, so the same helper
  // serves for a bad currency and for the extra key "total".
  const auto cartWith = [](const char* key, Json value) {
    Json cart = cartObject(Json::array());
    cart[key] = std::move(value);
    return cartObservation(cart);
  };
  // An empty outcome means the cart is accepted. orderPlaced has to be present and be the JSON
  // value false; absent, null, true and the text "false" are all refused. Product 7 listed twice
  // is refused although the quantities differ, so lines are not merged. A bad offer keeps the
  // product sentence, which shows that the cart parser lets the inner refusal through instead of
  // replacing it with its own.
  const Row rows[] = {
      {"empty", cartObservation(cartObject(Json::array())), {}},
      {"orderPlaced absent", without("orderPlaced"), cartRefused},
      {"orderPlaced null", placed(nullptr), cartRefused},
      {"orderPlaced true", placed(true), cartRefused},
      {"orderPlaced \"false\"", placed("false"), cartRefused},
      {"another protocol", [] { Json o = cartObservation(cartObject(Json::array())); o["protocol"] = "trinity.cart.v2"; return o; }(),
       cartRefused},
      {"fifty items", cartObservation(cartObject(fifty)), {}},
      {"51 items", cartObservation(cartObject(many)), cartRefused},
      {"quantity 0", cartObservation(cartObject(Json::array({cartItem(productObject(), 0)}))), cartRefused},
      {"quantity 100", cartObservation(cartObject(Json::array({cartItem(productObject(), 100)}))), cartRefused},
      {"quantity 99", cartObservation(cartObject(Json::array({cartItem(productObject(), 99)}))), {}},
      {"quantity 1.0", cartObservation(cartObject(Json::array({cartItem(productObject(), 1.0)}))), cartRefused},
      {"one product twice",
       cartObservation(cartObject(Json::array({cartItem(productObject("7"), 1), cartItem(productObject("7"), 2)}))),
       cartRefused},
      {"an item with a third key",
       [] { Json item = cartItem(productObject(), 1); item["note"] = "x"; return cartObservation(cartObject(Json::array({item}))); }(),
       cartRefused},
      {"a bad offer", cartObservation(cartObject(Json::array({cartItem(badOffer, 1)}))),
       QStringLiteral("Unverified product summary")},
      {"a cart id with a dot", cartWith("cartId", "cart.1"), cartRefused},
      {"an empty revision", cartWith("revision", ""), cartRefused},
      {"a revision of 129 characters", cartWith("revision", std::string(129, 'r')), cartRefused},
      {"a revision of 128 characters", cartWith("revision", std::string(128, 'r')), {}},
      {"another currency", cartWith("currency", "EUR"), cartRefused},
      {"items not a list", cartWith("items", Json::object()), cartRefused},
      {"a sixth cart key", cartWith("total", 5), cartRefused},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(observationOutcome([&] { TrinityCartSnapshot::parse(row.observation); }), row.outcome) << row.what;
  }
  const TrinityCartSnapshot cart = TrinityCartSnapshot::parse(
      cartObservation(cartObject(Json::array({cartItem(productObject("9"), 3), cartItem(productObject("8"), 1)}))));
  // ASSERT stops the test here on a wrong count, because the lines below index into the list.
  // Product 9 was sent before 8 and has to stay first, so the items are not sorted.
  ASSERT_EQ(cart.items().size(), 2);
  EXPECT_EQ(cart.items()[0].offer().productId(), QStringLiteral("9"));
  EXPECT_EQ(cart.items()[0].quantity(), 3);
  EXPECT_EQ(cart.items()[1].offer().productId(), QStringLiteral("8"));
}

TEST_F(RetailObservations, ACartOfMoreThan32768BytesAsCompactJsonIsRefused) {
  // Items whose names fill the cart to just under and just over the cap when encoded again.
  const auto cartOfSize = [](qsizetype target) {
    // Starts from fifty items, the most a cart may hold, with names of 300 letters. Each name can
    // still grow by 212, which gives 50 * 212 = 10600 bytes to adjust the size with.
    Json items = Json::array();
    for (int i = 0; i < 50; ++i) {
      Json offer = productObject(std::to_string(100 + i));
      offer["name"] = std::string(300, 'n');
      items.push_back(cartItem(offer, 1));
    }
    Json cart = cartObject(items);
    // Longer names (each at most 512 code points) until the encoded cart has the target size.
    auto deficit = std::size_t(target) - orvoJsonEncode(cart).size();
    for (Json& item : cart["items"]) {
      std::string& name = item["offer"]["name"].get_ref<std::string&>();
      // The letter n is one byte and one code point, so filling a name to 512 never breaks the
      // name limit. Once the deficit is used up, grow is 0 and the remaining names stay at 300.
      const std::size_t grow = std::min<std::size_t>(deficit, 512 - name.size());
      name.append(grow, 'n');
      deficit -= grow;
    }
    return cart;
  };
  const Json atCap = cartOfSize(32768);
  // Proves that the builder hit its target; without this, a change to the product's keys could
  // move both carts to the same side of the cap unnoticed.
  ASSERT_EQ(orvoJsonEncode(atCap).size(), 32768u);
  const Json overCap = cartOfSize(32769);
  ASSERT_EQ(orvoJsonEncode(overCap).size(), 32769u);
  // Spaces between tokens do not count: the cart is measured as it is encoded again.
  const std::string spaced = atCap.dump(2);
  EXPECT_NO_THROW(TrinityCartSnapshot::parse(cartObservation(Json::parse(spaced))));
  // This cart is one byte longer than the accepted one and otherwise built the same way, so the
  // refusal can only come from the size.
  EXPECT_EQ(observationOutcome([&] { TrinityCartSnapshot::parse(cartObservation(overCap)); }),
            QStringLiteral("Unverified cart summary"));
}

TEST_F(RetailObservations, QuantityAnswersNameTheirOperationAndVerifyOnlyTheOfferSent) {
  const QString cartRefused = QStringLiteral("Unverified cart summary");
  const Json cart = cartObject(Json::array({cartItem(productObject("42"), 3), cartItem(productObject("43"), 2)}));
  // Sixteen characters, the shortest accepted id, using upper and lower case, digits, underscore
  // and hyphen. The refused rows below have 15 characters, a dot in sixteenth place, 129
  // characters, or a number instead of text.
  const std::string token16 = "abcDEF_-01234567";
  for (const auto& [operationId, outcome] : std::initializer_list<std::pair<Json, QString>>{
           {token16, QString()},
           {std::string(128, 'o'), QString()},
           {"abcDEF_-0123456", cartRefused},
           {"abcDEF_-0123456.", cartRefused},
           {std::string(129, 'o'), cartRefused},
           {16, cartRefused}}) {
    // operationId is a structured binding, which a lambda cannot portably capture by name, so the
    // capture list makes a reference to it under the same name.
    EXPECT_EQ(observationOutcome(
                  [&, &operationId = operationId] { TrinityCartResult::parse(cartAnswer(operationId, cart)); }),
              outcome)
        << operationId.dump();
  }
  Json otherStatus = cartAnswer(token16, cart);
  otherStatus["status"] = "quantity_pending";
  Json placed = cartAnswer(token16, cart);
  placed["orderPlaced"] = true;
  Json missing = cartAnswer(token16, cart);
  missing.erase("orderPlaced");
  // The status and orderPlaced are checked while parsing, so a result that exists already stands
  // for a verified quantity with no order placed.
  for (const Json& answer : {otherStatus, placed, missing}) {
    EXPECT_EQ(observationOutcome([&] { TrinityCartResult::parse(answer); }), cartRefused) << answer.dump();
  }

  const TrinityCartResult result = TrinityCartResult::parse(cartAnswer(token16, cart));
  const TrinityProductSnapshot offered = TrinityProductSnapshot::parse(productObservation(productObject("42")));
  // Same product id, but 649 instead of 599. verifies() has to compare the offer's contents, since
  // matching by id alone would accept a price the caller never sent.
  Json repriced = productObject("42");
  repriced["unitPriceMinor"] = 649;
  const TrinityProductSnapshot changedPrice = TrinityProductSnapshot::parse(productObservation(repriced));
  Json renamed = productObject("42");
  renamed["name"] = "Oat Milk Barista";
  const TrinityProductSnapshot changedName = TrinityProductSnapshot::parse(productObservation(renamed));
  // True needs the same operation id, an unchanged offer and the exact quantity together. The cart
  // also holds two of product 43, and that other line does not stand in the way.
  EXPECT_TRUE(result.verifies(QString::fromStdString(token16), offered, 3));
  EXPECT_FALSE(result.verifies(QStringLiteral("abcDEF_-01234568"), offered, 3));
  EXPECT_FALSE(result.verifies(QString::fromStdString(token16), offered, 2)) << "asked 2, the cart holds 3";
  EXPECT_FALSE(result.verifies(QString::fromStdString(token16), changedPrice, 3));
  EXPECT_FALSE(result.verifies(QString::fromStdString(token16), changedName, 3));
  EXPECT_EQ(result.snapshot().items().size(), 2);
}

}  // namespace
