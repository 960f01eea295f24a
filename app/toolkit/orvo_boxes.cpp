#include "app/toolkit/orvo_boxes.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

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

void orvoPaintBorderInside(QPainter& painter, const QRectF& box, const OrvoCornerRadii& radii,
                           const OrvoBorderSide& side) {
  if (side.width <= 0) return;
  const double inset = side.width / 2.0;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(side.color, side.width));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(radii.path(box.adjusted(inset, inset, -inset, -inset)));
}

void orvoPaintShape(QPainter& painter, const QRectF& box, const OrvoShape& shape, const QColor& fill) {
  painter.setRenderHint(QPainter::Antialiasing);
  if (fill.isValid() && fill.alpha() > 0) painter.fillPath(shape.radii.path(box), fill);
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
