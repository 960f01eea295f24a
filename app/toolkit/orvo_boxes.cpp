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
// is painted as its four corner squares and the plain rectangles between them: the rasteriser
// covers every pixel there wholly or not at all, so these are the pixels of painting the path
// whole, for a fraction of the cost on a dialog-sized box. `corner` is the squares' side; false
// when the box is too small or not on whole pixels.
template <typename Corners, typename Plain>
bool paintByCorners(QPainter& painter, const QRectF& box, int corner, const Corners& corners, const Plain& plain) {
  const QTransform device = painter.deviceTransform();
  const auto whole = [](double v) { return v == std::floor(v); };
  if (device.type() > QTransform::TxTranslate || !whole(device.dx()) || !whole(device.dy()) || painter.hasClipping() ||
      !whole(box.x()) || !whole(box.y()) || !whole(box.width()) || !whole(box.height()) ||
      box.width() < 2 * corner + 1 || box.height() < 2 * corner + 1) {
    return false;
  }
  const QRect r = box.toRect();
  corners(r);
  plain(r);
  return true;
}

QList<QRect> cornerSquares(const QRect& r, int corner) {
  return {QRect(r.left(), r.top(), corner, corner), QRect(r.right() + 1 - corner, r.top(), corner, corner),
          QRect(r.left(), r.bottom() + 1 - corner, corner, corner),
          QRect(r.right() + 1 - corner, r.bottom() + 1 - corner, corner, corner)};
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
      paintByCorners(painter, box, cornerSquare(radii, side.width),
                     [&](const QRect& r) {
                       // The stroke's outline is the whole path's; clipped to each square.
                       for (const QRect& square : cornerSquares(r, cornerSquare(radii, side.width))) {
                         painter.save();
                         painter.setClipRect(square);
                         painter.drawPath(path);
                         painter.restore();
                       }
                     },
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

namespace {

// The part of `radii.path(r)` inside each corner square of side `corner`: the same arcs, drawn by
// the same calls, closed along the square's inner sides (whole pixels, so no pixel inside the
// square is covered differently than by the whole path).
QList<QPainterPath> cornerPieces(const QRect& r, const OrvoCornerRadii& radii, int corner) {
  const QRectF box(r);
  const double limit = std::min(box.width(), box.height()) / 2.0;
  const double tl = std::clamp(radii.topLeft, 0.0, limit), tr = std::clamp(radii.topRight, 0.0, limit);
  const double br = std::clamp(radii.bottomRight, 0.0, limit), bl = std::clamp(radii.bottomLeft, 0.0, limit);
  const double left = box.left(), top = box.top(), right = box.right(), bottom = box.bottom();
  QList<QPainterPath> pieces(4);
  QPainterPath& topLeft = pieces[0];
  topLeft.moveTo(left, top + corner);
  topLeft.lineTo(left, top + tl);
  if (tl > 0) topLeft.arcTo(left, top, 2 * tl, 2 * tl, 180, -90);
  topLeft.lineTo(left + corner, top);
  topLeft.lineTo(left + corner, top + corner);
  topLeft.closeSubpath();
  QPainterPath& topRight = pieces[1];
  topRight.moveTo(right - corner, top);
  topRight.lineTo(right - tr, top);
  if (tr > 0) topRight.arcTo(right - 2 * tr, top, 2 * tr, 2 * tr, 90, -90);
  topRight.lineTo(right, top + corner);
  topRight.lineTo(right - corner, top + corner);
  topRight.closeSubpath();
  QPainterPath& bottomRight = pieces[2];
  bottomRight.moveTo(right, bottom - corner);
  bottomRight.lineTo(right, bottom - br);
  if (br > 0) bottomRight.arcTo(right - 2 * br, bottom - 2 * br, 2 * br, 2 * br, 0, -90);
  bottomRight.lineTo(right - corner, bottom);
  bottomRight.lineTo(right - corner, bottom - corner);
  bottomRight.closeSubpath();
  QPainterPath& bottomLeft = pieces[3];
  bottomLeft.moveTo(left + corner, bottom);
  bottomLeft.lineTo(left + bl, bottom);
  if (bl > 0) bottomLeft.arcTo(left, bottom - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  bottomLeft.lineTo(left, bottom - corner);
  bottomLeft.lineTo(left + corner, bottom - corner);
  bottomLeft.closeSubpath();
  return pieces;
}

}  // namespace

void orvoPaintShape(QPainter& painter, const QRectF& box, const OrvoShape& shape, const QColor& fill) {
  painter.setRenderHint(QPainter::Antialiasing);
  if (fill.isValid() && fill.alpha() > 0) {
    const int corner = cornerSquare(shape.radii, 0);
    // Each corner is filled as its own piece: rasterising the whole path under a clip costs about
    // as much as filling it whole.
    const bool painted = paintByCorners(
        painter, box, corner,
        [&](const QRect& r) {
          for (const QPainterPath& piece : cornerPieces(r, shape.radii, corner)) painter.fillPath(piece, fill);
        },
        [&](const QRect& r) {
          painter.fillRect(QRect(r.left() + corner, r.top(), r.width() - 2 * corner, corner), fill);
          painter.fillRect(QRect(r.left(), r.top() + corner, r.width(), r.height() - 2 * corner), fill);
          painter.fillRect(QRect(r.left() + corner, r.bottom() + 1 - corner, r.width() - 2 * corner, corner), fill);
        });
    if (!painted) painter.fillPath(shape.radii.path(box), fill);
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
