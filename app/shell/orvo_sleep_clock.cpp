/*
 * Draws an analogue sleep clock: a face with one hand that follows the minutes, ringed by twelve
 * orbs of which the current hour's is larger and brighter. A timer drives tick(), which reads the
 * time, refreshes the label and starts a pulse when the minute or hour changed. The pulses and the
 * glow at twelve o'clock feed updateOrbs(), which sets each orb's size, light and place from the
 * face's geometry, so the face must be laid out first. The face prepares the artwork just before
 * painting it, and artwork and orbs keep their blurred images until an input changes.
 */
#include "app/shell/orvo_sleep_clock.h"

#include <QtCore/QLocale>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_blur.h"
#include "app/toolkit/orvo_theme_data.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMinutePulseForwardMs = 180, kMinutePulseReverseMs = 240;
constexpr int kHourPulseForwardMs = 850, kHourPulseReverseMs = 1200;
// Soft glows need little resolution: they are drawn at most this many pixels per sigma and scaled up.
constexpr double kBlurPixelsPerSigma = 3.0;

QColor rgba(QRgb value, double opacity = 1.0) { return orvoWithOpacity(QColor::fromRgba(value), opacity); }

// A shape drawn into `area` (logical) and blurred with `sigma`, at a resolution fit for the blur.
struct BlurredLayer {
  QImage image;
  QRectF area;
};

BlurredLayer blurredLayer(const QRectF& area, double sigma, qreal dpr, const std::function<void(QPainter&)>& draw) {
  double scale = dpr;
  // With sigma 30 and a pixel ratio of 2, 60 pixels per sigma exceed 3, so the scale becomes 3 /
  // 30 = 0.1 and an area 200 wide needs 20 pixels. The floor of 0.05 takes over once sigma passes
  // 60.
  if (sigma * scale > kBlurPixelsPerSigma) scale = std::max(0.05, kBlurPixelsPerSigma / sigma);
  const QSize pixels(std::max(1, int(std::ceil(area.width() * scale))), std::max(1, int(std::ceil(area.height() * scale))));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is read for blurring.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.translate(-area.topLeft());
    draw(p);
  }
  return {orvoBlurred(image, sigma * scale), area};
}

// A blur radius as the toolkit converts it to a standard deviation.
double sigmaOfRadius(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

QPointF onCircle(const QPointF& c, double radius, double angle) {
  return c + QPointF(radius * std::cos(angle), radius * std::sin(angle));
}

}  // namespace

OrvoClockMoment OrvoClockMoment::from(const QDateTime& local) {
  OrvoClockMoment moment;
  moment.time = local;
  const QTime t = local.time();
  moment.hourIndex = t.hour() % 12;
  // Measured clockwise from twelve, with seconds and milliseconds included so the hand moves
  // between full minutes: 15 min 30 s gives 15.5 / 60 of a turn, about 1.62 radians.
  moment.minuteAngle = (t.minute() + t.second() / 60.0 + t.msec() / 60000.0) / 60.0 * 2 * kPi;
  // True for the first ten seconds, 0 to 9, after midnight and after noon.
  moment.chime = t.hour() % 12 == 0 && t.minute() == 0 && t.second() <= 9;
  return moment;
}

double orvoSleepClockGlow(const OrvoClockMoment& moment) {
  if (!moment.chime) return 0;
  // Swells from 0.78 at second 0 to 1.0 at second 5 and is down to about 0.85 at second 9. Only
  // whole seconds count, so it moves in steps.
  return 0.78 + 0.22 * std::sin(kPi * moment.time.time().second() / 10.0);
}

OrvoOrbLight OrvoOrbLight::resolve(bool current, double hourPulse, double minutePulse, double glow) {
  // At rest an orb has 0.045, or 1.0 for the current hour. A full minute pulse lifts these to
  // 0.725 and 1.68 before the cap is applied.
  const double light = 0.68 * minutePulse + 0.84 * hourPulse + 1.05 * glow + (current ? 1.0 : 0.045);
  return {std::min(light, kCap)};
}

// Orbs.

OrvoHourOrb::OrvoHourOrb(int index, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sleep-clock-hour-%1").arg(index));
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OrvoHourOrb::setOrb(double diameter, bool current, double light) {
  if (diameter == diameter_ && current == current_ && light == light_) return;
  diameter_ = diameter;
  current_ = current;
  light_ = light;
  update();
}

QColor OrvoHourOrb::fill() const {
  const QColor target = current_ ? rgba(0xFFFFFFFF) : rgba(0xFFFFD99A);
  // Clamped because a light above 1 would run past the target colour.
  return orvoLerpColor(rgba(0xFF2A1E13), target, std::min(light_, 1.0));
}

double OrvoHourOrb::glowExtent() const {
  // The same threshold as in paintEvent(): up to it no glow is drawn, so a resting orb at 0.045
  // needs no room for one.
  if (light_ <= 0.12) return 0;
  // Distance from the disc's edge to where the blur has practically faded, three sigmas beyond the
  // spread. A diameter of 20 with light 1 gives 6.8 + 3 × 40.9, about 129.5. updateOrbs() sizes
  // the widget with it, and paintEvent() relies on it to place the cached image.
  return 0.34 * light_ * diameter_ + 3 * sigmaOfRadius((2.3 * light_ + 1.2) * diameter_);
}

void OrvoHourOrb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF c = QRectF(rect()).center();
  if (light_ > 0.12) {
    const qreal dpr = devicePixelRatioF();
    // Blurring is the costly step, so the image is kept until diameter, light or pixel ratio
    // changes.
    if (glowDiameter_ != diameter_ || glowLight_ != light_ || glowDpr_ != dpr) {
      const double spread = 0.34 * light_ * diameter_;
      const double sigma = sigmaOfRadius((2.3 * light_ + 1.2) * diameter_);
      const double reach = diameter_ / 2 + spread + 3 * sigma;
      const QColor shadow = rgba(0xFFFFB95C, std::min(0.48 * light_, 0.92));
      const double radius = diameter_ / 2 + spread;
      glow_ = blurredLayer(QRectF(-reach, -reach, 2 * reach, 2 * reach), sigma, dpr, [&](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(shadow);
                p.drawEllipse(QPointF(0, 0), radius, radius);
              }).image;
      glowDiameter_ = diameter_;
      glowLight_ = light_;
      glowDpr_ = dpr;
      ++glowBuilds_;
    }
    const double reach = glowExtent() + diameter_ / 2;
    painter.drawImage(QRectF(c.x() - reach, c.y() - reach, 2 * reach, 2 * reach), glow_);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill());
  painter.drawEllipse(c, diameter_ / 2, diameter_ / 2);
}

// Artwork.

void OrvoClockArtwork::prepare(const QSizeF& size, double minuteAngle, double glow, qreal dpr) {
  // Size, angle and glow are tracked apart so that a call redoes only what changed. A new size
  // forces the other two stages, as their lengths derive from the radius.
  const bool sized = !size_ || *size_ != size;
  if (sized) {
    size_ = size;
    centre_ = QPointF(size.width() / 2, size.height() / 2);
    radius_ = std::min(size.width(), size.height()) / 2;
    rimWidth_ = std::max(0.007 * radius_, 1.0);
    rim_ = QLinearGradient(centre_.x() - radius_, centre_.y(), centre_.x() + radius_, centre_.y());
    rim_.setColorAt(0, rgba(0xFF6C4926));
    rim_.setColorAt(0.5, rgba(0xFFFFD69A));
    rim_.setColorAt(1, rgba(0xFF4B301B));
    handGlowWidth_ = 0.032 * radius_;
    handWidth_ = 0.018 * radius_;
    markerWidth_ = 0.009 * radius_;
    ++sizeBuilds_;
  }
  const bool turned = sized || !angle_ || *angle_ != minuteAngle;
  if (turned) {
    angle_ = minuteAngle;
    // minuteAngle counts from twelve but onCircle() from three, hence the quarter turn back: angle
    // 0 becomes -π/2 and points up.
    handEnd_ = onCircle(centre_, 0.72 * radius_, minuteAngle - kPi / 2);
    const double left = std::min(centre_.x(), handEnd_.x()), right = std::max(centre_.x(), handEnd_.x());
    hand_ = QLinearGradient(left, centre_.y(), right, centre_.y());
    hand_.setColorAt(0, rgba(0xFF9B642E));
    hand_.setColorAt(0.5, rgba(0xFFFFEDC3));
    hand_.setColorAt(1, rgba(0xFFC98B48));
    ++angleBuilds_;
  }
  const bool glowed = sized || !glow_ || *glow_ != glow;
  if (glowed) {
    glow_ = glow;
    handGlowColor_ = rgba(0xFFFFC979, 0.38 + 0.35 * glow);
    handGlowSigma_ = radius_ * (0.025 + 0.04 * glow);
    markerColor_ = rgba(0xFFFFD292, 0.72 + 0.28 * glow);
    ++glowBuilds_;
  }
  if (turned || glowed || handGlowDpr_ != dpr) buildHandGlow(dpr);
}

void OrvoClockArtwork::buildHandGlow(qreal dpr) {
  handGlowDpr_ = dpr;
  const double reach = handGlowWidth_ / 2 + 3 * handGlowSigma_;
  // normalized() matters when the hand points left or up: the rectangle would otherwise have a
  // negative side and the adjustment would shrink it.
  const QRectF area = QRectF(centre_, handEnd_).normalized().adjusted(-reach, -reach, reach, reach);
  BlurredLayer layer = blurredLayer(area, handGlowSigma_, dpr, [&](QPainter& p) {
    p.setPen(QPen(handGlowColor_, handGlowWidth_, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre_, handEnd_);
  });
  handGlow_ = std::move(layer.image);
  handGlowOrigin_ = area.topLeft();
}

void OrvoClockArtwork::paint(QPainter& painter) const {
  if (!size_) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF c = centre_;
  const double r = radius_;
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba(0xFF050403));
  painter.drawEllipse(c, 0.985 * r, 0.985 * r);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QBrush(rim_), rimWidth_));
  painter.drawEllipse(c, 0.965 * r, 0.965 * r);
  painter.setPen(QPen(rgba(0xFF7D5935, 0.45), 1.0));
  painter.drawEllipse(c, 0.94 * r, 0.94 * r);
  if (!handGlow_.isNull()) {
    // Has to repeat the area computed in buildHandGlow(), or the image would be shifted or
    // stretched against the hand.
    const QRectF area = QRectF(centre_, handEnd_).normalized().adjusted(
        -(handGlowWidth_ / 2 + 3 * handGlowSigma_), -(handGlowWidth_ / 2 + 3 * handGlowSigma_),
        handGlowWidth_ / 2 + 3 * handGlowSigma_, handGlowWidth_ / 2 + 3 * handGlowSigma_);
    painter.drawImage(area, handGlow_);
  }
  painter.setPen(QPen(QBrush(hand_), handWidth_, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(c, handEnd_);
  painter.setPen(QPen(markerColor_, markerWidth_, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(c.x() - 0.16 * r, c.y() - 0.55 * r), QPointF(c.x() + 0.16 * r, c.y() - 0.55 * r));
  painter.setPen(Qt::NoPen);
  painter.setBrush(rgba(0xFFD39B58));
  painter.drawEllipse(c, 0.034 * r, 0.034 * r);
  painter.setBrush(rgba(0xFF19130E));
  painter.drawEllipse(c, 0.018 * r, 0.018 * r);
}

// The clock.

class OrvoSleepClock::Face : public QWidget {
 public:
  explicit Face(OrvoSleepClock* clock) : QWidget(clock), clock_(clock) {
    setObjectName(QStringLiteral("sleep-clock-face"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    clock_->artwork_.prepare(QSizeF(size()), clock_->moment_.minuteAngle, clock_->glow(), devicePixelRatioF());
    QPainter painter(this);
    clock_->artwork_.paint(painter);
  }

 private:
  OrvoSleepClock* clock_;
};

OrvoSleepClock::OrvoSleepClock(OrvoClock* clock, OrvoPlatformSettings* settings, QWidget* parent)
    : QWidget(parent),
      clock_(clock ? *clock : OrvoClock::system()),
      settings_(settings ? settings : &OrvoPlatformSettings::instance()),
      minutePulse_(new QVariantAnimation(this)),
      hourPulse_(new QVariantAnimation(this)),
      face_(new Face(this)) {
  setObjectName(QStringLiteral("sleep-clock"));
  resumed_ = settings_->lifecycleState() == OrvoLifecycleState::resumed;
  connect(settings_, &OrvoPlatformSettings::lifecycleStateChanged, this, [this](OrvoLifecycleState state) {
    resumed_ = state == OrvoLifecycleState::resumed;
    configureTimer();
  });
  // Gives tick() a real time to compare with, so the first tick does not pulse against an empty
  // moment.
  moment_ = OrvoClockMoment::from(QDateTime::fromMSecsSinceEpoch(clock_.nowMillis()));
  // Each pulse rises to 1 and falls back to 0 in one run.
  const auto shape = [](QVariantAnimation* pulse, int forwardMs, int reverseMs) {
    pulse->setDuration(forwardMs + reverseMs);
    pulse->setStartValue(0.0);
    // The peak sits where the rise ends: 180 / 420, about 0.43 of the minute pulse, and 850 /
    // 2050, about 0.41 of the hour pulse.
    pulse->setKeyValueAt(double(forwardMs) / (forwardMs + reverseMs), 1.0);
    pulse->setEndValue(0.0);
  };
  shape(minutePulse_, kMinutePulseForwardMs, kMinutePulseReverseMs);
  shape(hourPulse_, kHourPulseForwardMs, kHourPulseReverseMs);
  // The face and the orbs follow both pulses.
  for (auto* pulse : {minutePulse_, hourPulse_}) {
    connect(pulse, &QVariantAnimation::valueChanged, this, [this] {
      updateOrbs();
      face_->update();
    });
    // By now the pulse is no longer running and reads 0, so this last pass returns the orbs to
    // their resting size and light.
    connect(pulse, &QAbstractAnimation::finished, this, [this] { updateOrbs(); });
  }
  timer_ = new OrvoClockTimer(clock_, this);
  connect(timer_, &OrvoClockTimer::timeout, this, &OrvoSleepClock::tick);
  for (int i = 0; i < 12; ++i) orbs_[std::size_t(i)] = new OrvoHourOrb(i, this);
  updateLabel();
}

OrvoSleepClock::~OrvoSleepClock() = default;

QWidget* OrvoSleepClock::face() const { return face_; }

double OrvoSleepClock::minutePulse() const {
  // A stopped animation can still hold its last value, so it counts as 0 unless it is running.
  return minutePulse_->state() == QAbstractAnimation::Running ? minutePulse_->currentValue().toDouble() : 0.0;
}

double OrvoSleepClock::hourPulse() const {
  return hourPulse_->state() == QAbstractAnimation::Running ? hourPulse_->currentValue().toDouble() : 0.0;
}

bool OrvoSleepClock::isTicking() const { return timer_->isActive(); }

// An area of 800 × 600 gives min(704, 348) = 348; a tall one of 400 × 900 gives min(352, 522) =
// 352.
double OrvoSleepClock::faceSide(const QSizeF& area) { return std::min(0.88 * area.width(), 0.58 * area.height()); }

void OrvoSleepClock::configureTimer() {
  if (resumed_ && orvoAnimationsEnabledAt(this)) {
    // A running timer is left alone, so repeated show or lifecycle events do not disturb its
    // rhythm.
    if (timer_->isActive()) return;
    // Catches up at once with the time that passed while the timer was stopped.
    tick();
    timer_->start(1'000'000);
  } else {
    timer_->stop();
  }
}

void OrvoSleepClock::tick() {
  const OrvoClockMoment next = OrvoClockMoment::from(QDateTime::fromMSecsSinceEpoch(clock_.nowMillis()));
  const QTime before = moment_.time.time(), after = next.time.time();
  // Compares the fields, not the elapsed time, so going from 10:59 to 11:00 starts both pulses.
  const bool minuteChanged = before.minute() != after.minute();
  const bool hourChanged = before.hour() != after.hour();
  moment_ = next;
  updateLabel();
  face_->update();
  if (!OrvoMediaScope::disableAnimationsOf(this)) {
    if (minuteChanged) {
      // start() does nothing on a running animation, so stop() is needed to make the pulse begin
      // again from 0.
      minutePulse_->stop();
      minutePulse_->start();
    }
    if (hourChanged) {
      hourPulse_->stop();
      hourPulse_->start();
    }
  }
  updateOrbs();
}

void OrvoSleepClock::updateLabel() {
  const QString time = QLocale(QLocale::English, QLocale::UnitedStates).toString(moment_.time.time(), QStringLiteral("h:mm AP"));
  setAccessibleName(QStringLiteral("Sleep clock mode. Local time ") + time + QStringLiteral("."));
}

void OrvoSleepClock::layoutFace() {
  const double s = faceSide(QSizeF(size()));
  // toRect() rounds, so updateOrbs() reads the width back from the face instead of using `s`, and
  // has to run after this line.
  face_->setGeometry(QRectF((width() - s) / 2, (height() - s) / 2, s, s).toRect());
  updateOrbs();
}

void OrvoSleepClock::updateOrbs() {
  const double s = face_->width();
  const QPointF origin = face_->pos();
  const double hour = hourPulse(), minute = minutePulse(), g = glow();
  for (int i = 0; i < 12; ++i) {
    const bool current = i == moment_.hourIndex;
    // On a face 400 wide an ordinary orb is 10.8 across, the current one 20.5, and 23.2 at the
    // peak of the hour pulse.
    const double scale = current ? 1.9 + 0.25 * hour : 1.0;
    const double d = 0.027 * s * scale;
    const double light = OrvoOrbLight::resolve(current, hour, minute, g).value;
    OrvoHourOrb* orb = orbs_[std::size_t(i)];
    // Must precede glowExtent(), which works from the diameter and light stored here.
    orb->setOrb(d, current, light);
    const double theta = i / 12.0 * 2 * kPi - kPi / 2;
    // The orbs are children of the clock, not of the face, so the face's position is added.
    const QPointF centre = origin + QPointF(s / 2 + 0.415 * s * std::cos(theta), s / 2 + 0.415 * s * std::sin(theta));
    const double reach = d / 2 + orb->glowExtent() + 1;
    // Rounds outwards so the edge of the glow is not cut off.
    orb->setGeometry(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach).toAlignedRect());
  }
}

void OrvoSleepClock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

void OrvoSleepClock::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutFace();
}

void OrvoSleepClock::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  configureTimer();
}

void OrvoSleepClock::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  configureTimer();
}
