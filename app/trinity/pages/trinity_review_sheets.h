// The two review sheets of the retailer's item and cart observations. Neither places an order:
// the product sheet asks once per observation for a number of packs in the cart, the cart sheet
// shows the observed cart and re-checks a cart change whose outcome is not verified yet. Both
// allow one call at a time and drop a late outcome that no longer belongs to what they show.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class OrvoButton;
class OrvoText;
class QVBoxLayout;
class TrinityCartSnapshot;
class TrinityProductSnapshot;

// The lines both sheets show for an item.
QString trinityPackLine(const TrinityProductSnapshot& product);         // "2 Pack · 2 unit(s) per pack"
QString trinityPriceLine(const TrinityProductSnapshot& product);        // "One-time purchase · $0.05 per pack"
QString trinitySellerLine();                                            // "Sold and shipped by " + seller
QString trinityFulfillmentLine(const TrinityProductSnapshot& product);  // "Selected fulfillment: pickup"

class TrinityProductSheet : public QWidget {
  Q_OBJECT
 public:
  // Completes when the cart change is done; throws when it could not be verified.
  using Prepare = std::function<QCoro::Task<void>(std::shared_ptr<const TrinityProductSnapshot> snapshot, int packs)>;

  static constexpr int kMaxPacks = 99;

  TrinityProductSheet(std::shared_ptr<const TrinityProductSnapshot> snapshot, Prepare onPrepare,
                      QWidget* parent = nullptr);
  // A different snapshot object starts over at 1 pack, not prepared, without a message.
  void setConfiguration(std::shared_ptr<const TrinityProductSnapshot> snapshot, Prepare onPrepare);

  int quantity() const { return quantity_; }
  bool isBusy() const { return busy_; }
  bool isPrepared() const { return prepared_; }
  // A snapshot and an onPrepare, not busy, not prepared yet.
  bool isActive() const;
  const QString& message() const { return message_; }

 private:
  QCoro::Task<void> prepare();
  void step(int delta);
  void refresh();

  std::shared_ptr<const TrinityProductSnapshot> snapshot_;
  Prepare onPrepare_;
  int quantity_ = 1;
  bool busy_ = false;
  bool prepared_ = false;
  QString message_;

  OrvoText* expired_ = nullptr;
  QWidget* details_ = nullptr;
  OrvoText* name_ = nullptr;
  OrvoText* packLine_ = nullptr;
  OrvoText* priceLine_ = nullptr;
  OrvoText* sellerLine_ = nullptr;
  OrvoText* fulfillmentLine_ = nullptr;
  OrvoText* note_ = nullptr;
  OrvoButton* decrease_ = nullptr;
  OrvoText* quantityText_ = nullptr;
  OrvoButton* increase_ = nullptr;
  OrvoButton* prepareButton_ = nullptr;
  OrvoText* messageText_ = nullptr;
};

class TrinityCartSheet : public QWidget {
  Q_OBJECT
 public:
  // Completes when the outcome of the pending change has been verified; throws otherwise.
  using Reconcile = std::function<QCoro::Task<void>()>;

  TrinityCartSheet(std::shared_ptr<const TrinityCartSnapshot> snapshot, bool pending, Reconcile onReconcile,
                   QWidget* parent = nullptr);
  // A different pending value drops the error and any late outcome of an earlier check.
  void setConfiguration(std::shared_ptr<const TrinityCartSnapshot> snapshot, bool pending, Reconcile onReconcile);

  bool isBusy() const { return busy_; }
  bool isPending() const { return pending_; }
  const QString& errorMessage() const { return error_; }

 protected:
  bool event(QEvent* event) override;

 private:
  QCoro::Task<void> reconcile();
  void rebuildItems();
  void refresh();
  void restyle();

  std::shared_ptr<const TrinityCartSnapshot> snapshot_;
  bool pending_ = false;
  Reconcile onReconcile_;
  bool busy_ = false;
  QString error_;
  int generation_ = 0;

  QWidget* pendingBlock_ = nullptr;
  OrvoButton* checkButton_ = nullptr;
  OrvoText* errorText_ = nullptr;
  QVBoxLayout* itemsColumn_ = nullptr;
};
