/*
 * Talks to the store backend for one account and turns its JSON replies into snapshots, inventory
 * items and receipts. A Binding fixes the account at construction, and call compares it with the
 * signed-in uid before sending and again after the reply. The request methods build a JSON object,
 * pass it through call and then read the reply, throwing when the parts they depend on cannot be
 * confirmed. Failures split into OrvoStoreRefused, for answers that turn the request down, and a
 * plain OrvoFormatError, which leaves the outcome open. Spending requests carry an idempotency
 * key, so a repeat should reuse the key of the first attempt.
 */
#include "app/rewards/orvo_store_service.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/rewards/orvo_rings_reading.h"

using Json = nlohmann::ordered_json;

// Held through a shared pointer and handed to call by value, so a request still waiting for its
// reply keeps the binding alive even if the service object is destroyed meanwhile.
struct OrvoStoreService::Binding {
  QPointer<OrvoAuthController> controller;
  std::optional<QString> expectedUid;
  OrvoClock* clock = nullptr;

  // Reads the signed-in uid afresh at every check.
  void checkOwner() const {
    // The QPointer turns null when the controller is destroyed, which then counts as nobody signed
    // in. A missing uid on either side fails too, so two absent uids never pass as a match.
    const std::optional<QString> current = controller ? controller->uid() : std::nullopt;
    if (!expectedUid || !current || *current != *expectedUid) {
      throw OrvoStateError(QString::fromLatin1(kOrvoStoreAccountChanged));
    }
  }
};

namespace {

constexpr int kStorePageSize = 40;

[[noreturn]] void storeFail(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

const Json& storeReplyObject(const Json& reply) {
  if (!reply.is_object()) storeFail("RuvaZuri returned an invalid response.");
  return reply;
}

// A-Z, a-z, 0-9, "_" and "-": what idempotency keys and cursors are made of.
bool storeKeyChar(char16_t u) {
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

// Replaces each disallowed UTF-16 unit with one underscore, so the length stays the same.
// Different ids can end up alike, "a.b" and "a_b" for instance, so a key cannot rely on the id
// alone to be distinct.
QString storeKeySafe(QString key) {
  for (QChar& c : key) {
    if (!storeKeyChar(c.unicode())) c = u'_';
  }
  return key;
}

// Accepts 1 to 160 bytes of key characters. These are all ASCII, which is why the caller can
// convert an accepted cursor with fromLatin1 without changing it.
bool storeCursorValid(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 160) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return storeKeyChar(char16_t(static_cast<unsigned char>(c))); });
}

// Strict about the balance and paging fields, where one bad value rejects the whole reply, but
// tolerant of single items and categories, which are skipped so that one broken entry does not
// empty the store.
OrvoStoreSnapshot storeSnapshotOf(const Json& reply) {
  storeReplyObject(reply);
  const Json* ringCount = orvoRingsField(reply, "ringCount");
  const Json* items = orvoRingsField(reply, "items");
  const Json* hasMore = orvoRingsField(reply, "hasMore");
  const Json* nextCursor = orvoRingsField(reply, "nextCursor");
  const auto notConfirmed = [] { storeFail("The store page was not confirmed."); };
  // The nextCursor field has to be there even on the last page, where its value must be JSON null.
  if (!ringCount || !ringCount->is_number() || !items || !items->is_array() || !hasMore || !hasMore->is_boolean() ||
      !nextCursor) {
    notConfirmed();
  }
  // A figure past 2^53 - 1 cannot be a balance: refused like a negative one.
  const double balance = std::round(ringCount->get<double>());
  // Rounding has already happened, so 12.5 counts as 13 and -0.4 as zero, while -0.5 became -1 and
  // is refused. The finite test must stay ahead of the qint64 cast, because NaN would slip through
  // both comparisons and casting it is undefined.
  if (!std::isfinite(balance) || balance < 0 || balance > double(kOrvoRingsMaxExact)) notConfirmed();

  OrvoStoreSnapshot snapshot;
  snapshot.ringCount = qint64(balance);  // exact: every whole number up to 2^53 - 1 is a double
  // The flag and the cursor must agree: more pages need a valid cursor, and no more pages need a
  // null one. A snapshot therefore has nextCursor set exactly when another page can be asked for.
  if (hasMore->get<bool>()) {
    if (!storeCursorValid(*nextCursor)) storeFail("The store page cursor is invalid.");
    snapshot.nextCursor = QString::fromLatin1(nextCursor->get_ref<const std::string&>());
  } else if (!nextCursor->is_null()) {
    storeFail("The store page cursor is invalid.");
  }
  for (const Json& entry : *items) {
    if (!entry.is_object()) continue;
    OrvoStoreItem item;
    item.productId = orvoRingsText(orvoRingsField(entry, "id"));
    item.title = orvoRingsText(orvoRingsField(entry, "title"), QStringLiteral("RuvaZuri item"));
    item.category = orvoRingsText(orvoRingsField(entry, "category"));
    item.thumbnailUrl = orvoRingsText(orvoRingsField(entry, "thumbnailUrl"));
    item.ringPrice = orvoRingsLenientWhole(orvoRingsField(entry, "ringPrice"));
    if (item.productId.isEmpty() || item.title.isEmpty()) continue;
    snapshot.items << item;
  }
  // The list is optional, since loadPage does not ask for it; without it the snapshot's categories
  // stay empty. Repeated names are dropped and the first occurrence keeps its place.
  if (const Json* categories = orvoRingsField(reply, "categories"); categories && categories->is_array()) {
    for (const Json& entry : *categories) {
      if (!entry.is_string()) continue;
      const QString name = orvoRingsText(&entry);
      if (!name.isEmpty() && !snapshot.categories.contains(name)) snapshot.categories << name;
    }
  }
  return snapshot;
}

// Rejects nothing itself. loadInventory drops entries without an id or a positive quantity, while
// loadInventoryItem insists on the id it asked for.
OrvoStoreInventoryItem storeInventoryItemOf(const Json& entry) {
  OrvoStoreInventoryItem item;
  item.id = orvoRingsText(orvoRingsField(entry, "id"));
  item.name = orvoRingsText(orvoRingsField(entry, "name"), QStringLiteral("Inventory item"));
  item.category = orvoRingsText(orvoRingsField(entry, "category"), QStringLiteral("RuvaZuri"));
  item.details = orvoRingsText(orvoRingsField(entry, "details"));
  item.thumbnailUrl = orvoRingsText(orvoRingsField(entry, "thumbnailUrl"));
  item.quantity = orvoRingsLenientWhole(orvoRingsField(entry, "quantity"));
  item.ringPrice = orvoRingsLenientWhole(orvoRingsField(entry, "ringPrice"));
  return item;
}

bool storeTextIs(const Json& reply, const char* key, const QString& expected) {
  const Json* value = orvoRingsField(reply, key);
  return value && value->is_string() && orvoJsonToQString(value->get_ref<const std::string&>()) == expected;
}

// For ids the backend creates, which the caller cannot know beforehand: only their presence can be
// tested, not their value.
bool storeTextFilled(const Json& reply, const char* key) {
  const Json* value = orvoRingsField(reply, key);
  return value && value->is_string() && !orvoRingsText(value).isEmpty();
}

}  // namespace

// Derives from OrvoFormatError, and the gift rejection derives from this type in turn, so a caller
// that tells them apart must catch the most derived one first.
OrvoStoreRefused::OrvoStoreRefused(QString message) : OrvoFormatError(std::move(message)) {}
QString OrvoStoreRefused::typeName() const { return QStringLiteral("OrvoStoreRefused"); }

OrvoInventoryGiftRejected::OrvoInventoryGiftRejected(QString message) : OrvoStoreRefused(std::move(message)) {}
QString OrvoInventoryGiftRejected::typeName() const { return QStringLiteral("OrvoInventoryGiftRejected"); }

// A given uid wins over the controller's current one. If neither exists the service can still be
// constructed, but its calls throw at the first owner check.
OrvoStoreService::OrvoStoreService(OrvoAuthController* controller, std::optional<QString> expectedUid, OrvoClock* clock) {
  auto binding = std::make_shared<Binding>();
  binding->controller = controller;
  binding->expectedUid = expectedUid ? std::move(expectedUid) : (controller ? controller->uid() : std::nullopt);
  binding->clock = clock ? clock : &OrvoClock::system();
  // Copied from the binding because the parameter may have been moved from two lines above.
  expectedUid_ = binding->expectedUid;
  binding_ = std::move(binding);
}

OrvoStoreService::~OrvoStoreService() = default;

// Gives null when the port is another implementation or is itself null; otherwise the result
// shares ownership with the port.
std::shared_ptr<OrvoStoreService> OrvoStoreService::from(const std::shared_ptr<OrvoStoreServicePort>& port) {
  return std::dynamic_pointer_cast<OrvoStoreService>(port);
}

QCoro::Task<Json> OrvoStoreService::call(std::shared_ptr<const Binding> binding, QString functionName, Json request,
                                         bool inventoryGift) {
  // Also a precondition for the lines below: once it passes, the controller and expectedUid are
  // known to be set and can be dereferenced.
  binding->checkOwner();
  Json result;
  try {
    QCoro::Task<Json> calling =
        binding->controller->callAuthenticatedForUid(*binding->expectedUid, std::move(functionName), std::move(request));
    result = co_await std::move(calling);
  } catch (const FirebaseCallableRestException& error) {
    const QString code = error.code().toLower();
    const bool refusal = code == u"failed-precondition" || code == u"not-found";
    // Must come before the general refusal test, which matches the same two codes and would hide
    // the gift type. Other codes on a gift request take the ordinary branches.
    if (inventoryGift && refusal) throw OrvoInventoryGiftRejected(error.message());
    if (code == u"unauthenticated") throw OrvoStoreRefused(QStringLiteral("Sign in again to use Rewards."));
    if (refusal || code == u"invalid-argument" || code == u"resource-exhausted") throw OrvoStoreRefused(error.message());
    if (code == u"unavailable" || code == u"deadline-exceeded") {
      throw OrvoFormatError(QStringLiteral("RuvaZuri is temporarily unavailable. Please try again."));
    }
    // Codes not handled above get a fixed sentence instead of the backend's message. The type is
    // deliberately not OrvoStoreRefused, as nothing here shows that the request had no effect.
    throw OrvoFormatError(QStringLiteral("RuvaZuri could not complete that securely. Please try again."));
  }
  // The backend has done its work by now; the caller only learns that the account changed.
  binding->checkOwner();
  co_return result;
}

// The reply goes through the same parser as a store page, so it must also carry a balance, an
// items array and consistent paging fields.
QCoro::Task<OrvoStoreSnapshot> OrvoStoreService::loadCategories() const {
  Json request = Json::object();
  request["pageSize"] = kStorePageSize;
  request["categoriesOnly"] = true;
  request["includeCategories"] = true;
  QCoro::Task<Json> calling = call(binding_, QStringLiteral("listOrvoStore"), std::move(request));
  const Json reply = co_await std::move(calling);
  co_return storeSnapshotOf(reply);
}

QCoro::Task<OrvoStoreSnapshot> OrvoStoreService::loadPage(std::optional<QString> category, QString search,
                                                          std::optional<QString> afterId) const {
  Json request = Json::object();
  request["pageSize"] = kStorePageSize;
  if (afterId) request["afterId"] = orvoJsonText(*afterId);
  if (category) request["category"] = orvoJsonText(*category);
  const QString query = orvoTrim(search);
  // A search of nothing but spaces is left out of the request, so it lists the same items as no
  // search.
  if (!query.isEmpty()) request["searchQuery"] = orvoJsonText(query);
  QCoro::Task<Json> calling = call(binding_, QStringLiteral("listOrvoStore"), std::move(request));
  const Json reply = co_await std::move(calling);
  co_return storeSnapshotOf(reply);
}

// With id "cape.red" and stamp 1700 the key is "orvo_cape_red_1700". The stamp is taken anew at
// each call, so whoever wants to repeat a purchase must keep the key, not ask for another.
QString OrvoStoreService::newPurchaseKey(const QString& productId) const {
  return storeKeySafe(QStringLiteral("orvo_") + productId + u'_' + QString::number(binding_->clock->uniqueStampMicros()));
}

// Carries no product id, so telling two offerings apart rests wholly on the clock's stamp.
QString OrvoStoreService::newOfferingKey() const {
  return storeKeySafe(QStringLiteral("orvo_altar_") + QString::number(binding_->clock->uniqueStampMicros()));
}

// Sends only the product id and the key; the price shown in the item is not part of the request. A
// key generated here is not returned, so a caller that may need to retry should pass its own from
// newPurchaseKey.
QCoro::Task<OrvoStorePurchase> OrvoStoreService::purchase(OrvoStoreItem item, std::optional<QString> idempotencyKey) const {
  const std::shared_ptr<const Binding> binding = binding_;
  const QString key = idempotencyKey ? *idempotencyKey : newPurchaseKey(item.productId);
  Json request = Json::object();
  request["productId"] = orvoJsonText(item.productId);
  request["idempotencyKey"] = orvoJsonText(key);
  QCoro::Task<Json> calling = call(binding, QStringLiteral("purchaseOrvoStoreItem"), std::move(request));
  const Json reply = co_await std::move(calling);
  storeReplyObject(reply);
  OrvoStorePurchase purchase;
  // An empty title would leave the confirmation without a name: the item's own stands in.
  purchase.title = orvoRingsText(orvoRingsField(reply, "title"));
  if (purchase.title.isEmpty()) purchase.title = item.title;
  purchase.ringCount = orvoRingsLenientWhole(orvoRingsField(reply, "ringCount"));
  co_return purchase;
}

QCoro::Task<QList<OrvoStoreInventoryItem>> OrvoStoreService::loadInventory() const {
  QCoro::Task<Json> calling = call(binding_, QStringLiteral("listOrvoInventory"), Json::object());
  const Json reply = co_await std::move(calling);
  storeReplyObject(reply);
  QList<OrvoStoreInventoryItem> items;
  const Json* entries = orvoRingsField(reply, "items");
  // Unlike a store page, a reply without an items array reads as an empty inventory, not as an
  // error.
  if (!entries || !entries->is_array()) co_return items;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    OrvoStoreInventoryItem item = storeInventoryItemOf(entry);
    if (!item.id.isEmpty() && item.quantity > 0) items << std::move(item);
  }
  co_return items;
}

QCoro::Task<OrvoStoreInventoryItem> OrvoStoreService::loadInventoryItem(QString productId) const {
  Json request = Json::object();
  request["productId"] = orvoJsonText(productId);
  QCoro::Task<Json> calling = call(binding_, QStringLiteral("getOrvoInventoryItem"), std::move(request));
  const Json reply = co_await std::move(calling);
  storeReplyObject(reply);
  OrvoStoreInventoryItem item = storeInventoryItemOf(reply);
  // Guards against showing one item's details under another's id.
  if (item.id != productId) storeFail("Inventory item changed.");
  co_return item;
}

QCoro::Task<OrvoOfferingProgress> OrvoStoreService::offerInventory(QString productId, qint64 quantity,
                                                                   std::optional<QString> idempotencyKey) const {
  const std::shared_ptr<const Binding> binding = binding_;
  const QString key = idempotencyKey ? *idempotencyKey : newOfferingKey();
  Json request = Json::object();
  request["productId"] = orvoJsonText(productId);
  request["quantity"] = quantity;
  request["idempotencyKey"] = orvoJsonText(key);
  QCoro::Task<Json> calling = call(binding, QStringLiteral("offerOrvoInventoryItem"), std::move(request));
  const Json reply = co_await std::move(calling);
  storeReplyObject(reply);
  const std::optional<qint64> level = orvoRingsStrictWhole(orvoRingsField(reply, "altarLevel"));
  const std::optional<qint64> rings = orvoRingsStrictWhole(orvoRingsField(reply, "altarRings"));
  const std::optional<qint64> value = orvoRingsStrictWhole(orvoRingsField(reply, "offeringValue"));
  // Level 9999 with 999999 rings passes and so does level 10000 with 0, but level 10000 with 1 is
  // refused, as the top level holds no remainder. Failing here comes after the backend has
  // answered, so it does not mean that nothing was offered.
  if (!level || !rings || !value || *level > 10000 || *rings >= 1000000 || (*level == 10000 && *rings != 0)) {
    storeFail("Offering progress was not confirmed.");
  }
  co_return OrvoOfferingProgress{*level, *rings, *value};
}

// The key has no default here, so the caller always holds it and can repeat the same gift under
// it.
QCoro::Task<void> OrvoStoreService::airdropInventory(QString chatId, QString idempotencyKey, QString productId,
                                                     qint64 quantity, QString recipientUid) const {
  if (quantity < 1) storeFail("Choose a whole gift quantity.");
  Json request = Json::object();
  request["chatId"] = orvoJsonText(chatId);
  request["recipientUid"] = orvoJsonText(recipientUid);
  request["productId"] = orvoJsonText(productId);
  request["quantity"] = quantity;
  request["idempotencyKey"] = orvoJsonText(idempotencyKey);
  QCoro::Task<Json> calling =
      call(binding_, QStringLiteral("airdropOrvoInventoryItem"), std::move(request), /*inventoryGift=*/true);
  const Json reply = co_await std::move(calling);
  storeReplyObject(reply);
  const std::optional<qint64> delivered = orvoRingsStrictWhole(orvoRingsField(reply, "quantity"));
  // The receipt must echo the chat, recipient, product and quantity that were sent. An unreadable
  // quantity is an empty optional, which compares unequal to any number and so fails as well.
  if (!storeTextIs(reply, "status", QStringLiteral("delivered")) || !storeTextIs(reply, "chatId", chatId) ||
      !storeTextIs(reply, "recipientUid", recipientUid) || !storeTextIs(reply, "productId", productId) ||
      delivered != quantity || !storeTextFilled(reply, "inventoryId") || !storeTextFilled(reply, "messageId")) {
    storeFail("The inventory gift receipt was not confirmed.");
  }
}
