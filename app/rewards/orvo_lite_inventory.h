// The Inventory: the items the signed-in account owns, the full information of one, and offering a
// whole number of units of an item to God at the altar. A confirmed offering opens the offering
// mountain page. Every step after a wait applies only while the page still shows the account it
// started for (_owns); an account change closes the sheet and the mountain page it opened.
//
// An offering whose outcome stays unknown (no reply, an unreadable one) keeps its idempotency
// key: offering the same amount of the same item again repeats that request instead of making a
// second offering. A refusal, or a confirmed offering, lets the key go.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/rewards/orvo_store_service.h"

class OrvoAuthController;
class OrvoButton;
class OrvoPageRegistry;
class OrvoRoute;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;

struct OrvoInventoryRecord {
  QString id;
  QString name;
  QString category;
  QString details;
  qint64 quantity = 0;
  QString thumbnailUrl;
  qint64 ringPrice = 0;
  bool operator==(const OrvoInventoryRecord&) const = default;
};

struct OrvoLiteInventoryOperations {
  std::function<QCoro::Task<QList<OrvoInventoryRecord>>()> loadItems;
  std::function<QCoro::Task<OrvoInventoryRecord>(OrvoInventoryRecord record)> loadItem;
  // Offers `quantity` units under the idempotency key.
  std::function<QCoro::Task<OrvoOfferingProgress>(OrvoInventoryRecord record, qint64 quantity, QString key)> offer;
  std::function<QString()> newOfferingKey;
  std::function<std::optional<QString>()> currentUid;
};

// The amount typed for an offering: ASCII digits only, 1 .. owned and below 2^53; else none.
std::optional<qint64> orvoOfferingQuantity(const QString& text, qint64 owned);
// None for a valid amount; else "Enter a whole number from 1 to <owned>." or "No items available to offer.".
std::optional<QString> orvoOfferingQuantityError(const QString& text, qint64 owned);

class OrvoLiteInventory : public QWidget {
  Q_OBJECT
 public:
  OrvoLiteInventory(OrvoLiteInventoryOperations operations, OrvoAuthController* auth,
                    std::shared_ptr<const OrvoPageRegistry> pages = nullptr, QWidget* parent = nullptr);
  ~OrvoLiteInventory() override;

  // A rebuild by the home: follows a new controller, then the owner; the same owner with a new
  // loadItems loads again.
  void setOperations(OrvoLiteInventoryOperations operations, OrvoAuthController* auth);

  const QList<OrvoInventoryRecord>& items() const { return items_; }
  std::optional<QString> message() const { return message_; }
  bool isLoading() const { return loading_; }
  std::optional<QString> offeringId() const { return offeringId_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Row;
  bool owns(int ownerGeneration, const std::optional<QString>& owner) const;
  void follow(OrvoAuthController* auth);
  void handleOwnerChanged();
  void closeAccountRoutes();
  QCoro::Task<void> load();
  QCoro::Task<void> offer(OrvoInventoryRecord record);
  QCoro::Task<void> showItemInformation(OrvoInventoryRecord record);
  static QCoro::Task<void> loadFullRecord(QPointer<OrvoLiteInventory> self, int ownerGeneration,
                                          std::optional<QString> owner, OrvoLiteInventoryOperations operations,
                                          OrvoInventoryRecord record, QPointer<QWidget> sheet);
  QString quantityText(const QString& id) const;
  void render();
  void refreshRows();
  void restyle();
  QWidget* buildRow(const OrvoInventoryRecord& record);

  OrvoLiteInventoryOperations operations_;
  QPointer<OrvoAuthController> auth_;
  QMetaObject::Connection authConnection_;
  std::shared_ptr<const OrvoPageRegistry> pages_;
  std::optional<QString> owner_;
  int ownerGeneration_ = 0;
  int loadGeneration_ = 0;
  QList<OrvoInventoryRecord> items_;
  QHash<QString, QString> quantityTexts_;
  std::optional<QString> message_;
  bool loading_ = false;
  std::optional<QString> offeringId_;
  bool infoOpen_ = false;
  QPointer<OrvoRoute> infoRoute_;
  QPointer<OrvoRoute> offeringRoute_;
  // "<product id>/<amount>" -> the key of an offering whose outcome stayed unknown.
  QHash<QString, QString> unknownOfferings_;
  QSet<QString> expanded_;

  OrvoButton* refresh_;
  QVBoxLayout* column_;
  OrvoText* instruction_;
  OrvoText* messageBox_;
  QWidget* list_ = nullptr;
  QList<std::shared_ptr<Row>> rows_;
};

// The page's operations over a store service, its records carrying the service's values.
OrvoLiteInventoryOperations orvoInventoryOperations(std::shared_ptr<OrvoStoreService> service,
                                                    std::function<std::optional<QString>()> currentUid);

// The page for the account signed in now, over its store service (`pageKey` names the page:
// "inventory-owner:" + uid, or + "signed-out").
OrvoLiteInventory* buildOrvoInventory(std::shared_ptr<OrvoStoreService> service,
                                      std::function<std::optional<QString>()> currentUid, OrvoAuthController* auth,
                                      const QString& pageKey, std::shared_ptr<const OrvoPageRegistry> pages = nullptr);
