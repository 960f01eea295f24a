/*
 * Shows a sequence of emoji one at a time in a widget, fading from one to the next on ticks shared
 * by views of the same interval. A view registers with its EmojiClock only while shouldAnimate
 * allows it, and the clock runs a timer only while it has registrations and the application is
 * resumed. Each tick raises the clock's count, from which every listening view derives its frame,
 * so such views step together. Painting goes through orvoDrawEmojiGlyph, whose images and measures
 * are kept in static caches. The clocks and caches are shared without locks, so they belong to the
 * GUI thread.
 */
#include "app/community/pages/orvo_animated_emoji.h"

#include <QtCore/QCache>
#include <QtCore/QTimeLine>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <cmath>
#include <map>

#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

const char kEmojiFamily[] = "Noto Color Emoji";

// Returned by reference so that useClock can replace the pointer; timers read it when they are
// created.
OrvoClock*& emojiTimeSource() {
  static OrvoClock* clock = &OrvoClock::system();
  return clock;
}

// Process-long, as the clocks it holds: a table destroyed at exit would leave them unreachable.
std::map<int, EmojiClock*>& emojiClocks() {
  static auto* clocks = new std::map<int, EmojiClock*>;
  return *clocks;
}

// Stands in for an empty frame list, which also keeps the divisor in frameIndex above zero.
QString emptyFrame() { return QStringLiteral("\U0001F600"); }

}  // namespace

// Clock.

EmojiClock& EmojiClock::forInterval(int intervalMs) {
  auto& clocks = emojiClocks();
  auto it = clocks.find(intervalMs);
  if (it == clocks.end()) it = clocks.emplace(intervalMs, new EmojiClock(intervalMs)).first;
  return *it->second;
}

// Counts and registrations survive the change, so views keep their frame; only the interval under
// way starts again.
void EmojiClock::useClock(OrvoClock& clock) {
  emojiTimeSource() = &clock;
  for (auto& [interval, emojiClock] : emojiClocks()) {
    // A running timer moves to the new clock.
    emojiClock->timer_.reset();
    emojiClock->syncTimer();
  }
}

EmojiClock::EmojiClock(int intervalMs) : intervalMs_(std::max(1, intervalMs)) {}
EmojiClock::~EmojiClock() = default;

bool EmojiClock::isRunning() const { return timer_ && timer_->isActive(); }

int EmojiClock::registrations(const QObject* listener) const { return int(table_.value(listener).size()); }

// A listener may register more than once, and each registration needs its own removeListener. Qt
// drops the connection when the listener dies, but table_ and total_ do not follow, so it must
// unregister first.
void EmojiClock::addListener(QObject* listener, std::function<void()> onTick) {
  table_[listener].append(connect(this, &EmojiClock::ticked, listener, std::move(onTick)));
  if (++total_ == 1) {
    lifecycle_ = connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::lifecycleStateChanged, this,
                         &EmojiClock::syncTimer);
    syncTimer();
  }
}

void EmojiClock::removeListener(QObject* listener) {
  auto it = table_.find(listener);
  // An unknown listener changes nothing, which keeps total_ from falling below the real number of
  // registrations.
  if (it == table_.end() || it->isEmpty()) return;
  disconnect(it->takeLast());
  if (it->isEmpty()) table_.erase(it);
  if (--total_ == 0) {
    disconnect(lifecycle_);
    syncTimer();
  }
}

// Can be called at any time: it compares the wanted state with the present one and acts only on a
// difference. In the background the count stands still, so frames go on from where they stopped.
void EmojiClock::syncTimer() {
  const bool foreground = OrvoPlatformSettings::instance().lifecycleState() == OrvoLifecycleState::resumed;
  const bool run = total_ > 0 && foreground;
  if (run && !isRunning()) {
    timer_ = std::make_unique<OrvoClockTimer>(*emojiTimeSource());
    connect(timer_.get(), &OrvoClockTimer::timeout, this, &EmojiClock::tick);
    // The timer takes microseconds, so 500 ms becomes 500000; widening first keeps a long interval
    // from overflowing int.
    timer_->start(qint64(intervalMs_) * 1000);
  } else if (!run && timer_) {
    timer_.reset();
  }
}

void EmojiClock::tick() {
  // Raised before the signal, because listeners compute their frame from the new count.
  ++count_;
  Q_EMIT ticked();
}

// View.

OrvoAnimatedEmoji::OrvoAnimatedEmoji(OrvoAnimatedEmojiSettings settings, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), fade_(new QTimeLine(120, this)) {
  applyBackground();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(settings_.semanticLabel);
  // About 30 frames a second: a short switch needs no more, and twenty views in view stay cheap.
  fade_->setUpdateInterval(33);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fade_, &QTimeLine::valueChanged, this, [this] { update(); });
  connect(fade_, &QTimeLine::finished, this, [this] {
    fadingFrom_ = -1;
    update();
  });
  connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::settingsChanged, this, &OrvoAnimatedEmoji::sync);
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this](QWidget* subtree) {
    if (subtree && (subtree == this || subtree->isAncestorOf(this))) sync();
  });
  reset();
}

OrvoAnimatedEmoji::~OrvoAnimatedEmoji() {
  if (listening_) clock_->removeListener(this);
}

void OrvoAnimatedEmoji::setSettings(OrvoAnimatedEmojiSettings settings) {
  // Only a new interval or frame list starts the sequence over; a change of size, label or
  // background keeps the current frame.
  const bool restart = settings.intervalMs != settings_.intervalMs || settings.frames != settings_.frames;
  const bool resized = settings.size != settings_.size;
  settings_ = std::move(settings);
  setAccessibleName(settings_.semanticLabel);
  applyBackground();
  if (restart) reset();
  if (resized) updateGeometry();
  update();
}

void OrvoAnimatedEmoji::applyBackground() {
  // With this attribute Qt does not erase the widget before painting, so it is set only for a
  // fully opaque colour, which paintEvent then fills in.
  setAttribute(Qt::WA_OpaquePaintEvent, settings_.background.isValid() && settings_.background.alpha() == 255);
}

void OrvoAnimatedEmoji::reset() {
  // Must precede the change of clock_: a removal sent to the new clock would find nothing and
  // leave the old one with a stale registration.
  if (listening_) {
    clock_->removeListener(this);
    listening_ = false;
  }
  clock_ = &EmojiClock::forInterval(settings_.intervalMs);
  origin_ = clock_->count();
  fade_->stop();
  fadingFrom_ = -1;
  lastIndex_ = 0;
  sync();
}

QStringList OrvoAnimatedEmoji::shownFrames() const {
  return settings_.frames.isEmpty() ? QStringList{emptyFrame()} : settings_.frames;
}

int OrvoAnimatedEmoji::frameIndex() const {
  if (!listening_) return 0;
  const qint64 n = shownFrames().size();
  // With 3 frames, an origin of 10 and a count of 14, the index is 4 % 3 = 1. Adding n before the
  // second remainder keeps a negative difference in range.
  return int(((clock_->count() - origin_) % n + n) % n);
}

bool OrvoAnimatedEmoji::shouldAnimate() const {
  if (settings_.frames.size() < 2) return false;
  if (OrvoPlatformSettings::instance().disableAnimations() || OrvoMediaScope::disableAnimationsOf(this)) return false;
  return orvoAnimationsEnabledAt(this);
}

void OrvoAnimatedEmoji::sync() {
  const bool animate = shouldAnimate();
  // Lets any signal call sync repeatedly while registrations stay paired, one add for one remove.
  if (animate == listening_) return;
  listening_ = animate;
  if (animate) {
    clock_->addListener(this, [this] { ticked(); });
  } else {
    clock_->removeListener(this);
    fade_->stop();
    // Stopping a QTimeLine does not emit finished, so the fade's start frame is cleared here.
    fadingFrom_ = -1;
  }
  // Read after listening_ has changed: a stopped view rests on frame 0, while a restarted one
  // joins at the clock's current position, since origin_ is kept.
  lastIndex_ = frameIndex();
  update();
}

void OrvoAnimatedEmoji::ticked() {
  const int index = frameIndex();
  // A frame's identity is its index: a repeated emoji still switches.
  fadingFrom_ = lastIndex_;
  lastIndex_ = index;
  fade_->stop();
  // QTimeLine accepts only positive durations; a switch time of zero or less skips the fade below.
  fade_->setDuration(std::max(1, settings_.switchMs));
  if (settings_.switchMs > 0) {
    fade_->start();
  } else {
    fadingFrom_ = -1;
  }
  update();
}

QSize OrvoAnimatedEmoji::sizeHint() const {
  // Leaves room around the glyph: a size of 25 gives 37.5, rounded up to 38.
  const int side = int(std::ceil(settings_.size * 1.5));
  return {side, side};
}

void OrvoAnimatedEmoji::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QStringList frames = shownFrames();
  const QRectF box = rect();
  if (testAttribute(Qt::WA_OpaquePaintEvent)) painter.fillRect(rect(), settings_.background);
  const int index = frameIndex();
  if (fadingFrom_ < 0 || fade_->state() != QTimeLine::Running) {
    orvoDrawEmojiGlyph(painter, box, frames.value(index), settings_.size);
    return;
  }
  const double t = fade_->currentValue();
  painter.setOpacity(1.0 - t);
  orvoDrawEmojiGlyph(painter, box, frames.value(fadingFrom_), settings_.size);
  painter.setOpacity(t);
  if (settings_.scale) {
    // The incoming glyph grows from 0.6 to full size about the box centre; at t = 0.5 both glyphs
    // are half opaque and this one is at 0.8. The outgoing glyph is already drawn, so the
    // transform does not touch it.
    const double s = 0.6 + 0.4 * t;
    painter.translate(box.center());
    painter.scale(s, s);
    painter.translate(-box.center());
  }
  orvoDrawEmojiGlyph(painter, box, frames.value(index), settings_.size);
}

void OrvoAnimatedEmoji::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sync();
}

void OrvoAnimatedEmoji::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  sync();
}

// Glyphs.

void orvoDrawEmojiGlyph(QPainter& painter, const QRectF& box, const QString& frame, double size) {
  // The limit is in bytes, matching the cost given at insertion.
  static QCache<QString, QImage> cache(24 * 1024 * 1024);
  if (frame.isEmpty() || size <= 0 || box.isEmpty()) return;
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QFont font(QString::fromLatin1(kEmojiFamily));
  font.setPixelSize(std::max(1, int(std::lround(size))));
  // Measuring a colour glyph decodes its bitmap, so the measures are kept as well.
  static QHash<QString, QSizeF> measures;
  // The separator keeps a frame ending in digits from running into the size.
  const QString measureKey = frame + QLatin1Char('\x1f') + QString::number(size);
  auto measured = measures.constFind(measureKey);
  if (measured == measures.constEnd()) {
    if (measures.size() > 2048) measures.clear();
    const QFontMetricsF metrics(font);
    // The lower bound of 1 keeps the division by the advance below defined for a glyph without
    // width.
    measured = measures.insert(measureKey, QSizeF(std::max(1.0, metrics.horizontalAdvance(frame)),
                                                  std::max(size, metrics.ascent() + metrics.descent())));
  }
  const double advance = measured->width();
  const double inkHeight = measured->height();
  // Line height 1.0: the text box is the advance by the font size; only shrinking fits it. The
  // image is made at the fitted size, so a long frame from another client stays within the box.
  const double fit = std::min({1.0, box.width() / advance, box.height() / size});
  // In a 36 by 36 box, size 24 and advance 60 give a fit of min(1, 0.6, 1.5) = 0.6, so the glyph
  // is shown 36 wide.
  const QSizeF shown(advance * fit, inkHeight * fit);
  // Pixel ratio and fit both change the rendered pixels, so each combination has its own image.
  const QString key = measureKey + QLatin1Char('@') + QString::number(dpr) + QLatin1Char('/') + QString::number(fit);
  // Declared outside the branch because glyph may point to it until the final draw.
  QImage uncached;
  const QImage* glyph = cache.object(key);
  if (!glyph) {
    QImage image(QSize(std::max(1, int(std::ceil(shown.width() * dpr))), std::max(1, int(std::ceil(shown.height() * dpr)))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so the painter below works in logical units on an image sized in
    // device pixels.
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the image is moved.
      QPainter p(&image);
      p.setRenderHint(QPainter::TextAntialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.scale(fit, fit);
      p.setFont(font);
      p.setPen(Qt::black);
      p.drawText(QRectF(0, 0, advance, inkHeight), Qt::AlignCenter, frame);
    }
    uncached = std::move(image);
    const qsizetype cost = qsizetype(uncached.width()) * uncached.height() * 4;
    // A glyph larger than the whole cache is drawn once without being kept.
    if (cache.insert(key, new QImage(uncached), cost)) glyph = cache.object(key);
    if (!glyph) glyph = &uncached;
  }
  const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
                      shown.height());
  // The source rectangle is in image pixels, the target in logical units, so the size is not
  // divided by the pixel ratio.
  painter.drawImage(target, *glyph, QRectF(QPointF(0, 0), QSizeF(glyph->size())));
}
