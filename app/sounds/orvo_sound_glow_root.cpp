/*
 * Draws a glow that follows a controller's snapshots over a child widget. The root listens to the
 * holder and keeps at most one overlay, for the holder's current controller, above the child and
 * as large as the root. The overlay copies the snapshot on each change, hides itself when it is
 * inactive, and otherwise blurs a ring into an image that paintEvent() only draws before adding
 * the sharp lines. Opacity, pen widths and blur radius grow with the level, clamped to 0..1.
 */
#include "app/sounds/orvo_sound_glow_root.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>

#include "app/toolkit/orvo_blur.h"

namespace {

const QColor kAmber(0xFFFFC400);

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}

// The inset comes off every side: a 200 x 100 widget with inset 5 gives a 190 x 90 rectangle
// starting at (5, 5).
QPainterPath rounded(const QSizeF& size, double inset, double radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(inset, inset, -inset, -inset), radius, radius);
  return path;
}

}  // namespace

OrvoSoundGlowOverlay::OrvoSoundGlowOverlay(OrvoSoundGlowController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("orvo-sound-glow"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  if (controller_) connect(controller_, &OrvoSoundGlowController::changed, this, &OrvoSoundGlowOverlay::follow);
  follow();
}

void OrvoSoundGlowOverlay::follow() {
  const OrvoSoundGlowSnapshot next = controller_ ? controller_->snapshot() : OrvoSoundGlowSnapshot{};
  // Compared before shown_ is overwritten. A change that leaves level and colour alone needs no
  // new blur unless the size differs.
  const bool repaint = next.level != shown_.level || next.color != shown_.color;
  shown_ = next;
  setVisible(shown_.active);
  if (!shown_.active) {
    // A null image has no size, so the next active snapshot renders again even at the same level
    // and colour.
    ring_ = QImage();
    return;
  }
  if (repaint || ring_.size() != size()) {
    renderRing();
    update();
  }
}

void OrvoSoundGlowOverlay::resizeEvent(QResizeEvent*) {
  if (shown_.active) renderRing();
}

void OrvoSoundGlowOverlay::renderRing() {
  // The blur is worked out once per level and size, never while painting.
  if (width() <= 0 || height() <= 0) {
    ring_ = QImage();
    return;
  }
  const double v = std::clamp(shown_.level, 0.0, 1.0);
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, withOpacity(shown_.color, 0.35 + 0.45 * v));
    gradient.setColorAt(0.5, withOpacity(kAmber, 0.12 + 0.2 * v));
    gradient.setColorAt(1, withOpacity(shown_.color, 0.35 + 0.45 * v));
    // The stroke goes from 2 px at level 0 to 7 px at level 1; at 0.5 it is 4.5 px, blurred with
    // 10.5.
    p.setPen(QPen(QBrush(gradient), 2 + 5 * v));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rounded(size(), 5, 18));
  }
  ring_ = orvoBlurred(image, 5 + 11 * v);
}

void OrvoSoundGlowOverlay::paintEvent(QPaintEvent*) {
  if (!shown_.active) return;
  const double v = std::clamp(shown_.level, 0.0, 1.0);
  const double w = width();
  const double h = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!ring_.isNull()) p.drawImage(0, 0, ring_);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(withOpacity(Qt::white, 0.08 + 0.14 * v), 1 + v));
  p.drawPath(rounded(size(), 9, 15));
  p.setPen(QPen(withOpacity(shown_.color, 0.18 + 0.32 * v), 1.5 + 2.5 * v));
  p.drawLine(QPointF(18, 5), QPointF(w - 18, 5));
  p.drawLine(QPointF(18, h - 5), QPointF(w - 18, h - 5));
  // The left accent grows downwards and the right one upwards, each from 24 px long to 46 px at
  // full level.
  p.drawLine(QPointF(5, 24), QPointF(5, 48 + 22 * v));
  p.drawLine(QPointF(w - 5, h - 24), QPointF(w - 5, h - 48 - 22 * v));
}

OrvoSoundGlowRoot::OrvoSoundGlowRoot(OrvoSoundGlowControllerHolder* holder, QWidget* child, QWidget* parent)
    : QWidget(parent), holder_(holder), child_(child) {
  if (child_) child_->setParent(this);
  if (holder_) connect(holder_, &OrvoSoundGlowControllerHolder::changed, this, &OrvoSoundGlowRoot::rebuild);
  rebuild();
}

void OrvoSoundGlowRoot::rebuild() {
  OrvoSoundGlowController* controller = holder_ ? holder_->controller() : nullptr;
  // A change that leaves the same controller in place keeps its layer.
  if (overlay_ && overlay_->controller() == controller) return;
  delete overlay_;
  if (!controller) return;
  overlay_ = new OrvoSoundGlowOverlay(controller, this);
  // A controller deleted without a word from the holder takes its layer with it.
  connect(controller, &QObject::destroyed, overlay_, [this] { delete overlay_; });
  overlay_->setGeometry(rect());
  overlay_->raise();
}

QSize OrvoSoundGlowRoot::sizeHint() const { return child_ ? child_->sizeHint() : QWidget::sizeHint(); }

void OrvoSoundGlowRoot::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
  if (overlay_) overlay_->setGeometry(rect());
}
