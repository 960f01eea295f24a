// An asset's research page: the loader that fetches the asset's current record by its key and
// shows a waiting or failure view until it arrives, the detail page of one record (its selection
// form, or prices, chart, statistics, evidence and targets) and the painter of its price line.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/finance/orvo_tavrenta.h"
#include "app/ports/orvo_program_pages.h"

class QPainter;
class QStackedLayout;
class OrvoText;

namespace tavrenta {

// Paints the price history as one open 2.5-pixel line: the lowest price 8 pixels above the
// bottom, the highest 8 below the top, time across the whole width.
class _PricePainter {
 public:
  _PricePainter(TavrentaAsset asset, QColor color) : asset_(std::move(asset)), color_(color) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  // The line's points in the box (empty below two prices).
  QList<QPointF> line(const QSizeF& size) const;
  // A new point list object or another colour asks for a repaint.
  bool shouldRepaint(const _PricePainter& old) const {
    return asset_.pointsIdentity() != old.asset_.pointsIdentity() || color_ != old.color_;
  }

 private:
  TavrentaAsset asset_;
  QColor color_;
};

}  // namespace tavrenta

// The chart box: the painter in the theme's primary colour, resolved at paint time.
class TavrentaPriceChart : public QWidget {
  Q_OBJECT
 public:
  explicit TavrentaPriceChart(TavrentaAsset asset, QWidget* parent = nullptr);
  QColor lineColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TavrentaAsset asset_;
};

class TavrentaDetailPage : public QWidget {
  Q_OBJECT
 public:
  TavrentaDetailPage(TavrentaAsset asset, QString status, OrvoAddressOpener openSource, QWidget* parent = nullptr);
  const TavrentaAsset& asset() const { return asset_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildSelection();
  QWidget* buildFull();
  void addLink(QWidget* column, const char* field, const QString& label);
  void open(const QString& text);

  TavrentaAsset asset_;
  QString status_;
  OrvoAddressOpener openSource_;
};

class TavrentaAssetLoader : public QWidget {
  Q_OBJECT
 public:
  TavrentaAssetLoader(QString key, OrvoAddressOpener openSource, TavrentaFeedSource source = TavrentaFeedSource::fromBuild(),
                      QWidget* parent = nullptr);
  // The detail page once the record arrived, else null.
  TavrentaDetailPage* detail() const { return detail_; }
  bool isWaiting() const { return waiting_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void load();

  QString key_;
  OrvoAddressOpener openSource_;
  TavrentaFeedSource source_;
  QStackedLayout* views_ = nullptr;
  QWidget* waitingView_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* failure_ = nullptr;
  TavrentaDetailPage* detail_ = nullptr;
  quint64 generation_ = 0;
  bool waiting_ = false;
  bool failed_ = false;
};
