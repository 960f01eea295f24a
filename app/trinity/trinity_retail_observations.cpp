/*
 * Turns a browser host's JSON reports about an item page or a cart into typed snapshots, or throws
 * OrvoFormatError. A parse method checks the outer envelope and passes the inner object to a
 * fromSnapshot; a cart sends each entry's offer through the product check, so offers in a cart
 * meet the same rules as an item page. Fixed values such as the merchant and seller are checked
 * but not stored, and toJson writes them again from constants and the retailer configuration in
 * force. TrinityCartResult::verifies relies on that form to compare a cart's offer with the
 * product that was asked for.
 */
#include "app/trinity/trinity_retail_observations.h"

#include <QtCore/QChar>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/trinity/trinity_browser_protocol.h"
#include "app/trinity/trinity_retailer_config.h"

namespace {

constexpr qsizetype kMaxCheckedCodePoints = 512;
constexpr qsizetype kMaxCartTokenLength = 128;
// Applies to operation ids only; a cart id or revision may be a single character.
constexpr qsizetype kMinOperationIdLength = 16;
// In cents, so the highest accepted price is 1000000.00 dollars.
constexpr qint64 kMaxUnitPriceMinor = 100000000;
constexpr int kMaxQuantity = 99;

// fromSnapshot takes the expected key count from this array, and toJson writes the same eleven
// keys; a key changed in one place must change in the other, or verified offers no longer match
// the wire form.
const char* const kProductKeys[] = {"merchant", "productId", "productUrl", "name", "pack", "unitsPerPack",
                                    "purchaseType", "unitPriceMinor", "currency", "seller", "fulfillmentMethod"};

// Never returns, which is why callers may dereference their optionals right after a failed test
// has led here.
[[noreturn]] void refuseProduct() { throw OrvoFormatError(trinityUnverifiedProductText()); }
[[noreturn]] void refuseCart() { throw OrvoFormatError(trinityUnverifiedCartText()); }

bool isOtherCategory(char32_t codePoint) {
  switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    // Depends on the Unicode tables of the Qt in use: a character newer than those tables counts
    // as unassigned and is refused.
    case QChar::Other_NotAssigned:
      return true;
    default:
      return false;
  }
}

// Exactly these keys, each once (a decoded object holds every key once).
bool hasExactKeys(const OrvoJson& object, std::initializer_list<const char*> keys) {
  // Equal size plus the presence of each listed key rules out extra keys, provided the list itself
  // has no repeats.
  if (!object.is_object() || object.size() != keys.size()) return false;
  for (const char* key : keys) {
    if (!object.contains(key)) return false;
  }
  return true;
}

std::optional<QString> textOf(const OrvoJson& value) {
  // get_ref throws nlohmann's own type error on a non-string, so the type is tested first.
  if (!value.is_string()) return std::nullopt;
  return orvoJsonToQString(value.get_ref<const std::string&>());
}

bool textEquals(const OrvoJson& value, const QString& expected) {
  const std::optional<QString> text = textOf(value);
  return text && *text == expected;
}

// A JSON integer (never 1.0, 1e0 or "1") within the bounds.
std::optional<qint64> integerOf(const OrvoJson& value, qint64 min, qint64 max) {
  // Both bounds are inclusive: with 1 and 99, the numbers 0 and 100 give nothing.
  const std::optional<qint64> number = trinityJsonInteger(value);
  if (!number || *number < min || *number > max) return std::nullopt;
  return number;
}

bool isAsciiDigits(const QString& text, qsizetype maxLength) {
  if (text.isEmpty() || text.size() > maxLength) return false;
  for (const QChar c : text) {
    // Compared by range because QChar::isDigit would also accept the decimal digits of other
    // scripts. Leading zeros pass here.
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

// The units a pack names: 1 for "Single", n for "n Pack" (1..99, no leading zero), else none.
std::optional<int> unitsOfPack(const QString& pack) {
  if (pack == QLatin1String("Single")) return 1;
  if (!pack.endsWith(QLatin1String(" Pack"))) return std::nullopt;
  // Cuts the five characters of " Pack": "12 Pack" has 7, so the first 2 remain, "12".
  const QString number = pack.first(pack.size() - 5);
  // isAsciiDigits refuses the empty text left by a bare " Pack" before front() is called, which
  // needs at least one character. "06 Pack" and "100 Pack" are refused too.
  if (!isAsciiDigits(number, 2) || number.front() == QLatin1Char('0')) return std::nullopt;
  return number.toInt();
}

// A cart token: minimum..128 characters of ASCII letters, digits, "_" and "-".
bool cartToken(const QString& text, qsizetype minimum = 1) {
  if (text.size() < minimum || text.size() > kMaxCartTokenLength) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                         u == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

QString trinityUnverifiedProductText() { return QStringLiteral("Unverified product summary"); }
QString trinityUnverifiedCartText() { return QStringLiteral("Unverified cart summary"); }

bool trinityIsCheckedText(const QString& text) {
  if (orvoIsBlank(text) || orvoCodePointLength(text) > kMaxCheckedCodePoints) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t codePoint = text[i].unicode();
    // A valid surrogate pair is judged as the one character it encodes; taken by halves, every
    // emoji would be refused as a surrogate. An unpaired half keeps its own value and is refused.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (isOtherCategory(codePoint)) return false;
  }
  return true;
}

TrinityProductSnapshot TrinityProductSnapshot::parse(const OrvoJson& observation) {
  // The key check must come first: operator[] on a const JSON object has undefined behaviour for a
  // missing key, and || stops before reaching it.
  if (!hasExactKeys(observation, {"protocol", "snapshot"}) ||
      !textEquals(observation["protocol"], kTrinityProductProtocol)) {
    refuseProduct();
  }
  return fromSnapshot(observation["snapshot"]);
}

TrinityProductSnapshot TrinityProductSnapshot::fromSnapshot(const OrvoJson& product) {
  if (!product.is_object() || product.size() != std::size(kProductKeys)) refuseProduct();
  for (const char* key : kProductKeys) {
    if (!product.contains(key)) refuseProduct();
  }
  // Holds the nine text values once each has passed the text check; the other two keys are the
  // integers read further down.
  QHash<QString, QString> texts;
  for (const char* key : {"merchant", "productId", "productUrl", "name", "pack", "purchaseType", "currency", "seller",
                          "fulfillmentMethod"}) {
    const std::optional<QString> text = textOf(product[key]);
    if (!text || !trinityIsCheckedText(*text)) refuseProduct();
    texts.insert(QString::fromLatin1(key), *text);
  }
  // The pack text fixes the unit count, so "6 Pack" is accepted only with a unitsPerPack of 6.
  const std::optional<int> expectedUnits = unitsOfPack(texts.value(QStringLiteral("pack")));
  if (!expectedUnits) refuseProduct();

  const TrinityRetailerConfig& retailer = TrinityRetailerConfig::current();
  const QString productId = texts.value(QStringLiteral("productId"));
  // The id is 1 to 20 ASCII digits. An empty host is refused here because productUrl() would
  // otherwise build an address without a host, which a product could repeat and so match.
  if (texts.value(QStringLiteral("merchant")) != QLatin1String("walmart") ||
      texts.value(QStringLiteral("currency")) != QLatin1String("USD") ||
      texts.value(QStringLiteral("purchaseType")) != QLatin1String("one_time") || retailer.sellerName.isEmpty() ||
      texts.value(QStringLiteral("seller")) != retailer.sellerName || !isAsciiDigits(productId, 20) ||
      retailer.officialHost.isEmpty()) {
    refuseProduct();
  }

  TrinityProductSnapshot snapshot;
  // Must be set before the next line, since productUrl() builds the address from it. The
  // comparison is exact: a trailing slash or a query part refuses the product.
  snapshot.productId_ = productId;
  if (texts.value(QStringLiteral("productUrl")) != snapshot.productUrl()) refuseProduct();

  const std::optional<qint64> units = integerOf(product["unitsPerPack"], 1, 99);
  const std::optional<qint64> price = integerOf(product["unitPriceMinor"], 1, kMaxUnitPriceMinor);
  const QString fulfillment = texts.value(QStringLiteral("fulfillmentMethod"));
  if (!units || *units != *expectedUnits || !price ||
      (fulfillment != QLatin1String("pickup") && fulfillment != QLatin1String("delivery") &&
       fulfillment != QLatin1String("shipping"))) {
    refuseProduct();
  }
  // Kept as received: the offer sent back must repeat the host's own texts.
  snapshot.name_ = texts.value(QStringLiteral("name"));
  snapshot.pack_ = texts.value(QStringLiteral("pack"));
  snapshot.unitsPerPack_ = int(*units);
  snapshot.unitPriceMinor_ = *price;
  snapshot.fulfillmentMethod_ = fulfillment;
  return snapshot;
}

// Reads the host at each call, so a snapshot made before TrinityRetailerConfig::replace gives the
// new host's address afterwards.
QString TrinityProductSnapshot::productUrl() const {
  return QStringLiteral("https://") + TrinityRetailerConfig::current().officialHost + QStringLiteral("/ip/") +
         productId_;
}

OrvoJson TrinityProductSnapshot::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["merchant"] = "walmart";
  json["productId"] = orvoJsonText(productId_);
  json["productUrl"] = orvoJsonText(productUrl());
  json["name"] = orvoJsonText(name_);
  json["pack"] = orvoJsonText(pack_);
  json["unitsPerPack"] = unitsPerPack_;
  json["purchaseType"] = "one_time";
  json["unitPriceMinor"] = unitPriceMinor_;
  json["currency"] = "USD";
  json["seller"] = orvoJsonText(TrinityRetailerConfig::current().sellerName);
  json["fulfillmentMethod"] = orvoJsonText(fulfillmentMethod_);
  return json;
}

TrinityCartSnapshot TrinityCartSnapshot::parse(const OrvoJson& observation) {
  // is_boolean guards get, which would throw nlohmann's type error instead of the cart sentence. A
  // report that an order was placed is refused.
  if (!hasExactKeys(observation, {"protocol", "snapshot", "orderPlaced"}) ||
      !textEquals(observation["protocol"], kTrinityCartProtocol) || !observation["orderPlaced"].is_boolean() ||
      observation["orderPlaced"].get<bool>()) {
    refuseCart();
  }
  return fromSnapshot(observation["snapshot"]);
}

TrinityCartSnapshot TrinityCartSnapshot::fromSnapshot(const OrvoJson& cart) {
  if (!hasExactKeys(cart, {"merchant", "currency", "cartId", "revision", "items"}) ||
      !textEquals(cart["merchant"], QStringLiteral("walmart")) || !textEquals(cart["currency"], QStringLiteral("USD"))) {
    refuseCart();
  }
  // The cart id and revision are checked for form but not kept in the snapshot.
  const std::optional<QString> cartId = textOf(cart["cartId"]);
  const std::optional<QString> revision = textOf(cart["revision"]);
  const OrvoJson& entries = cart["items"];
  // An empty array passes and gives a cart without items.
  if (!cartId || !cartToken(*cartId) || !revision || !cartToken(*revision) || !entries.is_array() ||
      entries.size() > kMaxItems) {
    refuseCart();
  }
  TrinityCartSnapshot snapshot;
  QSet<QString> productIds;
  for (const OrvoJson& entry : entries) {
    if (!hasExactKeys(entry, {"offer", "quantity"})) refuseCart();
    const std::optional<qint64> quantity = integerOf(entry["quantity"], 1, kMaxQuantity);
    if (!quantity) refuseCart();
    TrinityProductSnapshot offer = TrinityProductSnapshot::fromSnapshot(entry["offer"]);
    // One product id may appear once only, even if the entries differ in pack or price; quantities
    // are not added up.
    if (productIds.contains(offer.productId())) refuseCart();
    productIds.insert(offer.productId());
    snapshot.items_.append(TrinityCartItem(std::move(offer), int(*quantity)));
  }
  // Measures the decoded cart encoded again, not the bytes received, and leaves out the envelope.
  // Exactly 32768 bytes still pass.
  if (qsizetype(orvoJsonEncode(cart).size()) > kMaxEncodedBytes) refuseCart();
  return snapshot;
}

TrinityCartResult TrinityCartResult::parse(const OrvoJson& answer) {
  if (!hasExactKeys(answer, {"protocol", "operationId", "status", "snapshot", "orderPlaced"}) ||
      !textEquals(answer["protocol"], kTrinityCartProtocol) ||
      !textEquals(answer["status"], QStringLiteral("quantity_verified")) || !answer["orderPlaced"].is_boolean() ||
      answer["orderPlaced"].get<bool>()) {
    refuseCart();
  }
  const std::optional<QString> operationId = textOf(answer["operationId"]);
  // 16 to 128 token characters: an id of 15 is refused.
  if (!operationId || !cartToken(*operationId, kMinOperationIdLength)) refuseCart();
  return TrinityCartResult(*operationId, TrinityCartSnapshot::fromSnapshot(answer["snapshot"]));
}

// Both offers go through toJson, so their fixed fields agree and a difference can come only from
// the stored ones. If the product was priced at 499 and the cart now says 529, the answer does not
// verify, even with the right id and quantity.
bool TrinityCartResult::verifies(const QString& operationId, const TrinityProductSnapshot& product,
                                 int quantity) const {
  if (operationId != operationId_) return false;
  const OrvoJson wanted = product.toJson();
  for (const TrinityCartItem& item : snapshot_.items()) {
    // Product ids in a cart are distinct, so at most one entry can match; others are passed over,
    // not treated as a failure.
    if (item.quantity() != quantity) continue;
    const OrvoJson offered = item.offer().toJson();
    bool same = true;
    for (const auto& [key, value] : wanted.items()) {
      const auto found = offered.find(key);
      if (found == offered.end() || *found != value) {
        same = false;
        break;
      }
    }
    if (same) return true;
  }
  return false;
}

// The remainder is padded to two digits: 1205 gives 12 and 5, hence "12.05".
QString trinityPriceText(qint64 cents) {
  return QString::number(cents / 100) + QLatin1Char('.') +
         QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
}
