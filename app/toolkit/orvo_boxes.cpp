#include "app/toolkit/orvo_boxes.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>

class OrvoDecorationOverlay : public QWidget {
 public:
  explicit OrvoDecorationOverlay(OrvoDecoratedBox* box) : QWidget(box), box_(box) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    box_->paintDecoration(painter);
  }

 private:
  OrvoDecoratedBox* box_;
};

namespace {

// A large rounded box on whole pixels (the painter mapping whole pixels, with no clip of its own)
// is painted as its four corner squares, each through the whole path clipped to it, and the plain
// rectangles between them: the rasteriser covers every pixel there wholly or not at all, so these
// are the pixels of painting the path whole, for a fraction of the cost on a dialog-sized box.
// `corner` is the squares' side; false when the box is too small or not on whole pixels.
template <typename ThroughPath, typename Plain>
bool paintByCorners(QPainter& painter, const QRectF& box, int corner, const ThroughPath& throughPath,
                    const Plain& plain) {
  const QTransform device = painter.deviceTransform();
  const auto whole = [](double v) { return v == std::floor(v); };
  if (device.type() > QTransform::TxTranslate || !whole(device.dx()) || !whole(device.dy()) || painter.hasClipping() ||
      !whole(box.x()) || !whole(box.y()) || !whole(box.width()) || !whole(box.height()) ||
      box.width() < 2 * corner + 1 || box.height() < 2 * corner + 1) {
    return false;
  }
  const QRect r = box.toRect();
  for (const QRect& square : {QRect(r.left(), r.top(), corner, corner), QRect(r.right() + 1 - corner, r.top(), corner, corner),
                              QRect(r.left(), r.bottom() + 1 - corner, corner, corner),
                              QRect(r.right() + 1 - corner, r.bottom() + 1 - corner, corner, corner)}) {
    painter.save();
    painter.setClipRect(square);
    throughPath();
    painter.restore();
  }
  plain(r);
  return true;
}

int cornerSquare(const OrvoCornerRadii& radii, double beyond) {
  const double largest = std::max({radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft, 0.0});
  return int(std::ceil(largest + beyond)) + 1;
}

}  // namespace

void orvoPaintBorderInside(QPainter& painter, const QRectF& box, const OrvoCornerRadii& radii,
                           const OrvoBorderSide& side) {
  if (side.width <= 0) return;
  const double inset = side.width / 2.0;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(side.color, side.width));
  painter.setBrush(Qt::NoBrush);
  const QPainterPath path = radii.path(box.adjusted(inset, inset, -inset, -inset));
  // A whole-pixel line width keeps the straight runs on whole pixels.
  const int width = int(side.width);
  if (width == side.width &&
      paintByCorners(painter, box, cornerSquare(radii, side.width), [&] { painter.drawPath(path); },
                     [&](const QRect& r) {
                       const int corner = cornerSquare(radii, side.width);
                       const int across = r.width() - 2 * corner, down = r.height() - 2 * corner;
                       painter.fillRect(QRect(r.left() + corner, r.top(), across, width), side.color);
                       painter.fillRect(QRect(r.left() + corner, r.bottom() + 1 - width, across, width), side.color);
                       painter.fillRect(QRect(r.left(), r.top() + corner, width, down), side.color);
                       painter.fillRect(QRect(r.right() + 1 - width, r.top() + corner, width, down), side.color);
                     })) {
    return;
  }
  painter.drawPath(path);
}

void orvoPaintShape(QPainter& painter, const QRectF& box, const OrvoShape& shape, const QColor& fill) {
  painter.setRenderHint(QPainter::Antialiasing);
  if (fill.isValid() && fill.alpha() > 0) {
    const QPainterPath path = shape.radii.path(box);
    const int corner = cornerSquare(shape.radii, 0);
    const bool painted = paintByCorners(painter, box, corner, [&] { painter.fillPath(path, fill); }, [&](const QRect& r) {
      painter.fillRect(QRect(r.left() + corner, r.top(), r.width() - 2 * corner, corner), fill);
      painter.fillRect(QRect(r.left(), r.top() + corner, r.width(), r.height() - 2 * corner), fill);
      painter.fillRect(QRect(r.left() + corner, r.bottom() + 1 - corner, r.width() - 2 * corner, corner), fill);
    });
    if (!painted) painter.fillPath(path, fill);
  }
  if (shape.side) orvoPaintBorderInside(painter, box, shape.radii, *shape.side);
}

OrvoColoredBox::OrvoColoredBox(QColor color, QWidget* child, QWidget* parent)
    : OrvoScopeWidget(parent), color_(color) {
  setChild(child);
}

void OrvoColoredBox::setColor(const QColor& color) {
  color_ = color;
  update();
}

void OrvoColoredBox::setCleared(bool cleared) {
  cleared_ = cleared;
  update();
}

void OrvoColoredBox::paintEvent(QPaintEvent*) {
  if (cleared_ || color_.alpha() == 0) return;
  QPainter(this).fillRect(rect(), color_);
}

OrvoDecoratedBox::OrvoDecoratedBox(OrvoBoxDecoration decoration, QWidget* child, OrvoDecorationPosition position,
                                   QWidget* parent)
    : OrvoScopeWidget(parent), decoration_(std::move(decoration)), position_(position) {
  if (position_ == OrvoDecorationPosition::foreground) overlay_ = new OrvoDecorationOverlay(this);
  setChild(child);
}

void OrvoDecoratedBox::setDecoration(const OrvoBoxDecoration& decoration) {
  decoration_ = decoration;
  update();
  if (overlay_) overlay_->update();
}

void OrvoDecoratedBox::setCleared(bool cleared) {
  cleared_ = cleared;
  update();
  if (overlay_) overlay_->update();
}

void OrvoDecoratedBox::paintDecoration(QPainter& painter) const {
  if (cleared_) return;
  orvoPaintShape(painter, QRectF(rect()), OrvoShape{decoration_.radii, decoration_.side}, decoration_.color);
}

void OrvoDecoratedBox::paintEvent(QPaintEvent*) {
  if (position_ != OrvoDecorationPosition::background) return;
  QPainter painter(this);
  paintDecoration(painter);
}

void OrvoDecoratedBox::resizeEvent(QResizeEvent* event) {
  OrvoScopeWidget::resizeEvent(event);
  if (overlay_) overlay_->setGeometry(rect());
}

void OrvoDecoratedBox::childEvent(QChildEvent* event) {
  OrvoScopeWidget::childEvent(event);
  // The foreground stays over the child.
  if (event->added() && overlay_) overlay_->raise();
}
