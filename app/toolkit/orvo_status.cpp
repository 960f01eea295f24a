/*
 * Draws progress bars, progress rings and badges by hand, reading colours from the theme at each
 * paint. An indeterminate indicator is driven by a timer that advances a phase between 0 and 1,
 * which the paint turns into a segment's position. Value, visibility and platform setting changes
 * all go through updateAnimation(), which starts or stops that timer. A badge recomputes its size
 * and position in place() whenever its content, target or the target's geometry changes.
 */
#include "app/toolkit/orvo_status.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <cmath>

#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"

namespace {
constexpr int kFrameMs = 16;
// A double, so that kFrameMs / kCycleMs is not integer division, which would give 0 and freeze the
// phase.
constexpr double kCycleMs = 1800;
}  // namespace

OrvoProgressIndicator::OrvoProgressIndicator(OrvoProgressShape shape, QWidget* parent)
    : OrvoControl(parent), shape_(shape), timer_(new QTimer(this)) {
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(shape == OrvoProgressShape::linear ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  timer_->setInterval(kFrameMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Scope conditions that isAnimating() reads have no signal connected here, so each tick asks
    // again and stops the timer once they forbid motion.
    if (!isAnimating()) {
      updateAnimation();
      return;
    }
    // Each tick adds 16 / 1800, about 0.009, so a cycle takes some 112 ticks; late ticks slow the
    // motion instead of making it jump.
    phase_ = std::fmod(phase_ + kFrameMs / kCycleMs, 1.0);
    update();
  });
  connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::settingsChanged, this,
          &OrvoProgressIndicator::updateAnimation);
}

void OrvoProgressIndicator::setValue(std::optional<double> value) {
  if (value) {
    // NaN compares false with both bounds, so clamp would let it through to the paint arithmetic.
    if (std::isnan(*value)) value = 0.0;
    value = std::clamp(*value, 0.0, 1.0);
  }
  value_ = value;
  updateAnimation();
  update();
}

bool OrvoProgressIndicator::isAnimating() const {
  if (value_ || !isVisible()) return false;
  if (OrvoPlatformSettings::instance().disableAnimations() || OrvoMediaScope::disableAnimationsOf(this)) return false;
  return orvoAnimationsEnabledAt(this);
}

void OrvoProgressIndicator::updateAnimation() {
  const bool run = isAnimating();
  if (run && !timer_->isActive()) timer_->start();
  if (!run && timer_->isActive()) {
    timer_->stop();
    // One last repaint replaces the frame the animation stopped on with the still segment. phase_
    // is kept, so a restart resumes from there.
    update();
  }
}

void OrvoProgressIndicator::showEvent(QShowEvent* event) {
  OrvoControl::showEvent(event);
  updateAnimation();
}

void OrvoProgressIndicator::hideEvent(QHideEvent* event) {
  OrvoControl::hideEvent(event);
  updateAnimation();
}

QString OrvoProgressIndicator::accessibleValue() const {
  return value_ ? QStringLiteral("%1%").arg(int(std::lround(*value_ * 100))) : QString();
}

QSize OrvoProgressIndicator::sizeHint() const {
  return shape_ == OrvoProgressShape::linear ? QSize(200, 4) : QSize(40, 40);
}

void OrvoProgressIndicator::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& pt = t->progress;
  const auto& cs = t->colorScheme;
  const bool disabled = !isEnabled();
  QColor colour = pt.color.value_or(cs.primary);
  QColor track = shape_ == OrvoProgressShape::linear ? pt.linearTrackColor.value_or(cs.surfaceContainerHighest)
                                                     : pt.circularTrackColor.value_or(QColor(0, 0, 0, 0));
  if (disabled) {
    colour = orvoWithOpacity(cs.onSurface, 0.38);
    track = orvoWithOpacity(cs.onSurface, 0.12);
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Without animation an indeterminate indicator holds a still segment.
  const double phase = isAnimating() ? phase_ : 0.25;
  if (shape_ == OrvoProgressShape::linear) {
    const double h = std::min(4, height());
    const QRectF bar(0, (height() - h) / 2, width(), h);
    const OrvoCornerRadii round = OrvoCornerRadii::all(h / 2);
    p.fillPath(round.path(bar), track);
    QRectF part;
    if (value_) {
      part = QRectF(bar.left(), bar.top(), bar.width() * *value_, h);
    } else {
      const double w = bar.width() * 0.35;
      // The segment enters from beyond the left edge and leaves past the right, which hides the
      // wrap from 1 to 0. In a 200 wide bar it is 70 wide: x is -70 at phase 0, 65 at 0.5 and 200
      // at 1.
      const double x = bar.left() - w + (bar.width() + w) * phase;
      part = QRectF(x, bar.top(), w, h).intersected(bar);
    }
    if (part.width() > 0) p.fillPath(round.path(part), colour);
    return;
  }
  const double stroke = 4;
  // The pen is centred on the ring's line, so the ring shrinks by one stroke: a 40 pixel widget
  // gets a 36 pixel ring whose outer edge just fits.
  const double side = std::min(width(), height()) - stroke;
  const QRectF ring((width() - side) / 2, (height() - side) / 2, side, side);
  if (track.alpha() > 0) {
    p.setPen(QPen(track, stroke));
    p.drawEllipse(ring);
  }
  QPen pen(colour, stroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  if (value_) {
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: 90 * 16 is the
    // top, and a negative span runs clockwise. A value of 0.25 spans -1440, a quarter turn.
    p.drawArc(ring, 90 * 16, int(-360 * 16 * *value_));
  } else {
    // The start makes two whole turns a cycle while the span swells from 60 to 260 degrees and
    // back, so both ends of the cycle match and the wrap does not show.
    const int start = int(90 * 16 - phase * 360 * 16 * 2);
    const int span = int(-(60 + 200 * std::sin(phase * M_PI)) * 16);
    p.drawArc(ring, start, span);
  }
}

// Badge.

OrvoBadge::OrvoBadge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

QString OrvoBadge::text() const {
  if (dot_ || count_ <= 0) return {};
  return count_ > 99 ? QStringLiteral("99+") : QString::number(count_);
}

void OrvoBadge::setCount(int count) {
  count_ = count;
  dot_ = false;
  setVisible(count_ > 0);
  setAccessibleName(text());
  place();
}

void OrvoBadge::setDot() {
  dot_ = true;
  count_ = 0;
  show();
  place();
}

void OrvoBadge::attachTo(QWidget* target) {
  // The old target's filter goes first. A null target only detaches: the badge stays where it was.
  if (target_) target_->removeEventFilter(this);
  target_ = target;
  if (target_) target_->installEventFilter(this);
  place();
}

QSize OrvoBadge::sizeHint() const {
  if (dot_) return QSize(8, 8);
  QFont f = font();
  f.setPixelSize(11);
  f.setWeight(QFont::DemiBold);
  // At least as wide as high, so a single digit sits in a circle and longer text in a pill.
  return QSize(std::max(16, int(QFontMetricsF(f).horizontalAdvance(text()) + 8)), 16);
}

void OrvoBadge::place() {
  const QSize s = sizeHint();
  resize(s);
  if (target_ && parentWidget()) {
    // mapTo() needs the badge's parent to be an ancestor of the target.
    const QPoint corner = target_->mapTo(parentWidget(), QPoint(target_->width(), 0));
    // The badge's centre lands 4 pixels inside the corner both ways: for a corner at (50, 10), a
    // 16 pixel badge moves to (38, 6).
    move(corner.x() - s.width() / 2 - 4, corner.y() - s.height() / 2 + 4);
    raise();
  }
  update();
}

bool OrvoBadge::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType()) update();
  return QWidget::event(event);
}

bool OrvoBadge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) place();
  return QWidget::eventFilter(watched, event);
}

void OrvoBadge::paintEvent(QPaintEvent*) {
  const auto t = OrvoThemeScope::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  p.fillPath(OrvoCornerRadii::all(box.height() / 2).path(box), t->colorScheme.error);
  if (dot_) return;
  QFont f = orvoFontFor(this, OrvoTextStyle{.family = t->fontFamily.isEmpty() ? std::nullopt : std::optional(t->fontFamily),
                                            .size = 11, .weight = 600});
  p.setFont(f);
  p.setPen(t->colorScheme.onError);
  p.drawText(box, Qt::AlignCenter, text());
}
