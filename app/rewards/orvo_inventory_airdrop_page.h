// AirDrop: giving a whole number of units of one inventory item to the other member of a
// one-to-one conversation. A gift's outcome may stay unknown (the connection may drop after the
// backend acted), so each request is kept as the conversation's one pending gift before it is
// sent, and sent again under the same idempotency key until its outcome is known. Operations on
// one conversation's pending gift run one at a time across every open gift page, each reading
// the preference store afresh first.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_home_pages.h"
#include "app/rewards/orvo_store_service.h"

class OrvoButton;
class OrvoPreferences;
class OrvoText;
class QVBoxLayout;

struct OrvoPendingGift {
  QString productId;  // not empty
  QString name;
  qint64 quantity = 1;  // at least 1
  QString recipientUid;
  QString key;  // 8 to 128 of A-Z, a-z, 0-9, "_" and "-"

  // The stored form: {"productId","name","quantity","recipientUid","key"}, in that order.
  QString encode() const;
  // Fails with an OrvoFormatError "Invalid pending gift" for any other text.
  static OrvoPendingGift decode(const QString& text);
  // Same key, product, quantity and recipient; the name does not count.
  bool sameRequest(const OrvoPendingGift& other) const;
  // "gift_" and 16 random bytes in lowercase hexadecimal.
  static QString newKey();
};

// "orvo.airdrop.pending." + owner + "." + chat, both URI-component encoded.
QString orvoPendingGiftPreference(const QString& ownerUid, const QString& chatId);

class OrvoInventoryAirdropPage : public QWidget {
  Q_OBJECT
 public:
  // The preference store keeps the pending gifts (null: the process-wide store).
  explicit OrvoInventoryAirdropPage(OrvoInventoryAirdropPageInputs inputs, OrvoPreferences* preferences = nullptr,
                                    QWidget* parent = nullptr);
  ~OrvoInventoryAirdropPage() override;

  std::optional<OrvoPendingGift> pending() const { return pending_; }
  std::optional<QString> message() const { return message_; }
  bool isLoading() const { return loading_; }
  bool isSending() const { return sending_; }
  bool needsReview() const { return needsReview_; }
  bool isClosed() const { return closed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool current() const;
  void accountChanged();
  // Runs `operation` on the pending gift's preference after everything queued on it so far.
  template <typename T>
  QCoro::Task<T> withPending(std::function<QCoro::Task<T>(OrvoPreferences&)> operation);
  QCoro::Task<OrvoPendingGift> claimPending(OrvoPendingGift gift);
  QCoro::Task<bool> clearPending(OrvoPendingGift gift);
  QCoro::Task<void> load();
  QCoro::Task<void> confirm();
  QCoro::Task<void> send();
  void closeWithDelivery();
  void render();
  void restyle();

  OrvoInventoryAirdropPageInputs inputs_;
  std::shared_ptr<OrvoStoreService> store_;
  OrvoPreferences* preferences_;
  QString pendingKey_;
  QList<OrvoStoreInventoryItem> items_;
  std::optional<OrvoStoreInventoryItem> selected_;
  qint64 quantity_ = 1;
  std::optional<OrvoPendingGift> pending_;
  bool loading_ = true;
  bool sending_ = false;
  bool closed_ = false;
  bool needsReview_ = false;
  std::optional<QString> message_;

  QWidget* body_ = nullptr;
};
