/*
 * Draws a painter object into a transparent pixmap and copies that to the screen until it is
 * stale. Changes only mark the layer dirty and ask for an update; render() does the drawing, when
 * paintEvent() or snapshot() finds the cache stale.
 */
#include "app/toolkit/orvo_repaint_layer.h"

#include <QtGui/QPainter>

OrvoRepaintLayer::OrvoRepaintLayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
}

void OrvoRepaintLayer::setPainter(std::shared_ptr<const OrvoRepaintPainter> painter) {
  // Compared before the old painter is replaced; the null checks come first because
  // shouldRepaint() needs both.
  const bool differs = !painter_ || !painter || painter->shouldRepaint(*painter_);
  painter_ = std::move(painter);
  if (differs) markNeedsPaint();
}

void OrvoRepaintLayer::markNeedsPaint() {
  dirty_ = true;
  update();
}

void OrvoRepaintLayer::render() {
  const qreal ratio = devicePixelRatioF();
  // Rounded to whole device pixels, and at least 1 by 1, since a null pixmap would stay stale
  // forever.
  const QSize pixels = (QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1));
  if (cache_.size() != pixels || cache_.devicePixelRatio() != ratio) {
    cache_ = QPixmap(pixels);
    cache_.setDevicePixelRatio(ratio);
  }
  cache_.fill(Qt::transparent);
  cachedTexts_.clear();
  // Cleared before painting, so a mark made during paint() survives for the next one.
  dirty_ = false;
  if (!painter_) return;
  const auto paint = [this](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter_->paint(painter, QSizeF(size()));
  };
  {
    QPainter painter(&cache_);
    paint(painter);
  }
  if (orvoExposesPaintedTexts(this)) cachedTexts_ = orvoRecordPaintedTexts(QSizeF(size()), this, paint);
  ++paintCount_;
}

void OrvoRepaintLayer::exposePaintedTexts() {
  orvoExposePaintedTexts(this);
  markNeedsPaint();
}

bool OrvoRepaintLayer::stale() const {
  return dirty_ || cache_.isNull() || cache_.devicePixelRatio() != devicePixelRatioF();
}

QImage OrvoRepaintLayer::snapshot() {
  if (stale()) render();
  return cache_.toImage();
}

void OrvoRepaintLayer::paintEvent(QPaintEvent*) {
  if (stale()) render();
  QPainter painter(this);
  painter.drawPixmap(0, 0, cache_);
  orvoNotePaintedTexts(painter, cachedTexts_);
}

void OrvoRepaintLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  markNeedsPaint();
}

