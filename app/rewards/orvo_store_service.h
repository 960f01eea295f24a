// The one client of the backend's store and inventory cloud functions. Each instance serves one
// account: the signed-in uid is checked before every call and again after its reply, so a reply
// meant for one account never reaches a screen of another. Balances and inventories live on the
// backend only; the service keeps no cache and never repeats a call by itself.
//
// Failures: OrvoFormatError carries the sentence screens show (callable errors are mapped to it by
// code); OrvoStateError says the bound account is not the signed-in one; OrvoInventoryGiftRejected
// is the backend's refusal of a gift. Transport and token failures pass through unchanged.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/ports/orvo_home_ports.h"

class OrvoAuthController;
class OrvoClock;

// The sentence of every owner-check failure.
inline constexpr char kOrvoStoreAccountChanged[] = "The inventory account changed. Reopen your inventory.";

// The backend answered with a refusal: nothing was done, so a retry may take a new key. Every other
// failure of a purchase, an offering or a gift leaves its outcome unknown.
class OrvoStoreRefused : public OrvoFormatError {
 public:
  explicit OrvoStoreRefused(QString message);
  QString typeName() const override;
};

// The backend refused a gift ("failed-precondition", "not-found"); message() is its sentence.
class OrvoInventoryGiftRejected : public OrvoStoreRefused {
 public:
  explicit OrvoInventoryGiftRejected(QString message);
  QString typeName() const override;
};

struct OrvoStoreItem {
  QString productId;  // never empty
  QString title;      // never empty
  QString category;
  QString thumbnailUrl;
  qint64 ringPrice = 0;

  bool operator==(const OrvoStoreItem&) const = default;
};

// One page of the store.
struct OrvoStoreSnapshot {
  qint64 ringCount = 0;  // the balance when the backend answered
  QList<OrvoStoreItem> items;
  QStringList categories;             // trimmed, non-empty, each once
  std::optional<QString> nextCursor;  // present exactly when more items follow
};

struct OrvoStoreInventoryItem {
  QString id;  // the product id of the owned item
  QString name;
  QString category;
  QString details;
  QString thumbnailUrl;
  qint64 quantity = 0;
  qint64 ringPrice = 0;

  bool operator==(const OrvoStoreInventoryItem&) const = default;
};

struct OrvoStorePurchase {
  QString title;
  qint64 ringCount = 0;  // the balance after the purchase
};

struct OrvoOfferingProgress {
  qint64 altarLevel = 0;     // 0..10,000
  qint64 altarRings = 0;     // 0..999,999; 0 at level 10,000
  qint64 offeringValue = 0;  // 0..2^53 - 1
};

class OrvoStoreService : public OrvoStoreServicePort {
 public:
  // Bound to `expectedUid`, or without one to the controller's uid now (none: every call fails
  // the owner check). The clock makes the idempotency keys (null: the system clock).
  explicit OrvoStoreService(OrvoAuthController* controller, std::optional<QString> expectedUid = std::nullopt,
                            OrvoClock* clock = nullptr);
  ~OrvoStoreService() override;

  // The service behind a port the home handed over; null when it is none.
  static std::shared_ptr<OrvoStoreService> from(const std::shared_ptr<OrvoStoreServicePort>& port);

  const std::optional<QString>& expectedUid() const { return expectedUid_; }

  QCoro::Task<OrvoStoreSnapshot> loadCategories() const;
  // The search text is trimmed and sent only when not empty.
  QCoro::Task<OrvoStoreSnapshot> loadPage(std::optional<QString> category, QString search,
                                          std::optional<QString> afterId = std::nullopt) const;
  // A key repeats an earlier request whose outcome stayed unknown; without one a new key is made.
  QCoro::Task<OrvoStorePurchase> purchase(OrvoStoreItem item, std::optional<QString> idempotencyKey = std::nullopt) const;
  QCoro::Task<QList<OrvoStoreInventoryItem>> loadInventory() const;
  QCoro::Task<OrvoStoreInventoryItem> loadInventoryItem(QString productId) const;
  QCoro::Task<OrvoOfferingProgress> offerInventory(QString productId, qint64 quantity,
                                                   std::optional<QString> idempotencyKey = std::nullopt) const;
  // New keys: "orvo_" + product id + "_" + microseconds, and "orvo_altar_" + microseconds, with
  // every character outside A-Z, a-z, 0-9, "_" and "-" made "_".
  QString newPurchaseKey(const QString& productId) const;
  QString newOfferingKey() const;
  // The caller keeps the idempotency key with its pending gift and repeats it until the outcome
  // is known.
  QCoro::Task<void> airdropInventory(QString chatId, QString idempotencyKey, QString productId, qint64 quantity,
                                     QString recipientUid) const;

 private:
  struct Binding;
  // Owner check, the call as the expected account, owner check again; callable errors mapped.
  static QCoro::Task<nlohmann::ordered_json> call(std::shared_ptr<const Binding> binding, QString functionName,
                                                  nlohmann::ordered_json request, bool inventoryGift = false);
  // Each running call holds its own copy, so a call outlives a service dropped meanwhile.
  std::shared_ptr<const Binding> binding_;
  std::optional<QString> expectedUid_;
};
