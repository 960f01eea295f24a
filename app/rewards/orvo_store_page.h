// The RuvaZuri store: the Ring balance, the category strip, a search within the chosen category,
// the items page by page and buying an item with Rings. The page builds its own store service for
// the account signed in when it is first shown; reopening the page binds it to a new account.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/rewards/orvo_store_service.h"

class OrvoAuthController;
class OrvoButton;
class OrvoClock;
class OrvoNetwork;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;

// The balance card: the ring picture, "YOUR RINGS" and the balance, on a second line when the
// digits would not fit beside the label.
class OrvoStoreRingBalance : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoStoreRingBalance(QWidget* parent = nullptr);
  void setBalance(std::optional<qint64> balance, bool loading);
  bool balanceBelow() const { return below_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void place();
  OrvoText* label_;
  OrvoText* value_;
  QWidget* beside_;
  class OrvoScrollView* belowScroll_;
  QString text_;
  int valueWidth_ = 0;
  bool below_ = false;
};

class OrvoStorePage : public QWidget {
  Q_OBJECT
 public:
  // The clock runs the search pause and makes the purchase keys (null: the system clock); the
  // network loads the item pictures (null: one shared by every store page; a given one must
  // outlive the page's picture loads).
  explicit OrvoStorePage(OrvoAuthController* auth, QWidget* parent = nullptr, OrvoClock* clock = nullptr,
                         OrvoNetwork* network = nullptr);
  ~OrvoStorePage() override;

  static constexpr qint64 kSearchPauseMicros = 350000;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> load(bool keepStatus = false);
  QCoro::Task<void> loadMore();
  QCoro::Task<void> buy(OrvoStoreItem item);
  void chooseCategory(const QString& category);
  void searchEdited();
  void cancelSearchTimer();
  void render();
  QWidget* buildCategories();
  QWidget* buildMain();
  QWidget* buildTile(const OrvoStoreItem& item);
  void loadThumbnail(QPointer<QWidget> box, QString url);
  QColor ink() const;
  QColor muted() const;
  QColor accent() const;
  // The accent for text on the page's surfaces: the palette's action role (the primary is a fill).
  QColor textAccent() const;

  QPointer<OrvoAuthController> auth_;
  OrvoClock& clock_;
  OrvoNetwork* network_;
  std::shared_ptr<OrvoStoreService> service_;
  std::optional<OrvoStoreSnapshot> snapshot_;
  std::optional<QString> status_;
  bool loading_ = true;
  std::optional<QString> buyingProductId_;
  QHash<QString, QString> unknownPurchaseKeys_;  // product id -> the key of a purchase not confirmed
  std::optional<QString> category_;
  bool loadingMore_ = false;
  quint64 generation_ = 0;
  QSet<QString> seenCursors_;
  std::optional<quint64> searchTimer_;

  OrvoButton* refresh_ = nullptr;
  OrvoStoreRingBalance* balance_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  OrvoTextField* search_ = nullptr;
  OrvoText* statusLine_ = nullptr;
  QWidget* strip_ = nullptr;
  QWidget* main_ = nullptr;
  OrvoButton* more_ = nullptr;
};
