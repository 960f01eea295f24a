#include "app/paint/pages/orvo_paint_canvas_layer.h"

#include <QtGui/QPainter>

#include "app/paint/orvo_freehand_canvas_painter.h"

namespace {

// The painting's clip and mapping inside the view.
void enterPainting(QPainter& painter, const QSizeF& size, const OrvoPaintCanvasLayer::View& view) {
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.translate(view.origin);
  painter.scale(view.scale, view.scale);
  painter.setClipRect(QRectF(QPointF(0, 0), view.canvasSize), Qt::IntersectClip);
}

}  // namespace

OrvoPaintCanvasLayer::OrvoPaintCanvasLayer(std::shared_ptr<const QList<PaintStroke>> strokes, QWidget* parent)
    : QWidget(parent), strokes_(std::move(strokes)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void OrvoPaintCanvasLayer::setView(const View& view) {
  if (view == view_) return;
  view_ = view;
  invalidate();
}

void OrvoPaintCanvasLayer::invalidate() {
  valid_ = false;
  update();
}

void OrvoPaintCanvasLayer::strokesAdded() { update(); }

void OrvoPaintCanvasLayer::paintCanvas(QPainter& painter, const QSizeF& size, const View& view,
                                       const QList<PaintStroke>& strokes, qsizetype from, bool background) {
  if (background) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(0, 0), size), view.canvasColor);
    painter.restore();
  }
  if (view.canvasSize.isEmpty() || !(view.scale > 0)) return;
  painter.save();
  enterPainting(painter, size, view);
  // The strokes only: the frame goes over the kept image at each paint.
  const auto shared = std::shared_ptr<const QList<PaintStroke>>(&strokes, [](const QList<PaintStroke>*) {});
  const OrvoFreehandCanvasPainter canvas(shared, view.canvasColor, false, false);
  if (background) canvas.paintBackground(painter, view.canvasSize);
  canvas.paintStrokes(painter, from);
  painter.restore();
}

bool OrvoPaintCanvasLayer::bake(const QSize& size, qreal pixelRatio) {
  const QSize pixels = (QSizeF(size) * pixelRatio).toSize();
  const bool rebuild = !valid_ || image_.size() != pixels || image_.devicePixelRatio() != pixelRatio ||
                       baked_ > strokes_->size();
  if (rebuild) {
    image_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image_);
    paintCanvas(painter, size, view_, *strokes_);
    baked_ = strokes_->size();
    valid_ = true;
    ++rebuilds_;
    return true;
  }
  if (baked_ < strokes_->size()) {
    QPainter painter(&image_);
    paintCanvas(painter, size, view_, *strokes_, baked_, false);
    baked_ = strokes_->size();
  }
  return false;
}

void OrvoPaintCanvasLayer::drawFrame(QPainter& painter) const {
  if (!view_.canvasFrame || view_.canvasSize.isEmpty() || !(view_.scale > 0)) return;
  painter.save();
  enterPainting(painter, size(), view_);
  const OrvoFreehandCanvasPainter frame(nullptr, view_.canvasColor, false, true);
  frame.paintFrame(painter, view_.canvasSize);
  painter.restore();
}

QImage OrvoPaintCanvasLayer::snapshot() {
  const qreal ratio = devicePixelRatioF();
  bake(size(), ratio);
  QImage out = image_.copy();
  out.setDevicePixelRatio(ratio);
  QPainter painter(&out);
  drawFrame(painter);
  return out;
}

void OrvoPaintCanvasLayer::paintEvent(QPaintEvent*) {
  bake(size(), devicePixelRatioF());
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), image_);
  drawFrame(painter);
}
