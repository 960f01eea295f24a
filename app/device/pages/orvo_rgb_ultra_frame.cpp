/*
 * Lays a dimming layer, a turning colour circle and a stop button over a page while the
 * controller's show runs in the ultra output. A controller change runs the frame's render, which
 * hands the show's values to the layer and the circle and then places them over the link's target.
 * The circle keeps those values and, on each step of its motion, wraps them in a new immutable
 * painter. All painters of one circle share a cache, so a step rebuilds the tick lines but not the
 * geometry or the highlight. Whether the circle turns is decided by its sync, which runs again
 * whenever the mode, the settings, the routes or the circle's visibility change.
 */
#include "app/device/pages/orvo_rgb_ultra_frame.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QConicalGradient>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>
#include <array>
#include <cmath>
#include <numbers>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kTickSegments = 96;
constexpr int kSweepColours = 12;

// Milliseconds for one full loop of the motion value from 0 to 1. The breathing opacity is
// computed from that same value, so 10000 here also makes one breath last ten seconds.
int motionPeriodFor(OrvoGlowMode mode) {
  if (mode == OrvoGlowMode::breathing) return 10000;
  if (mode == OrvoGlowMode::prayer) return 36000;
  return 24000;
}

// The black layer over everything else, at the controller's dim.
class UltraDimLayer : public QWidget {
 public:
  explicit UltraDimLayer(QWidget* parent) : QWidget(parent) {
    // Presses go through to the page, which stays usable under the dimming.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("devu-dim-layer"));
  }
  double dim() const { return dim_; }
  void setDim(double dim) {
    if (dim == dim_) return;
    dim_ = dim;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The dim is used as the alpha of black: at 0.6 the page keeps 40% of its brightness.
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(dim_)));
  }

 private:
  double dim_ = 0.6;
};

}  // namespace

void OrvoRgbUltraLink::setTarget(QWidget* target) {
  // Marking the same box again emits nothing, so a page may call this repeatedly without making
  // the frame rebuild its event filters.
  if (target_ == target) return;
  target_ = target;
  Q_EMIT targetChanged();
}

// Geometry, gradients and tick segments of the last size and motion value.
struct OrvoUltraPainter::Cache {
  QSizeF size{-1, -1};
  QPointF center;
  double radius = 0;
  QRectF bounds;
  QBrush highlight;
  double ringWidth = 1;
  double tickWidth = 0.7;
  QSizeF tickSize{-1, -1};
  // NaN differs from every number, itself included, so the first paint always builds the ticks.
  double tickMotion = std::nan("");
  QList<QLineF> major;
  QList<QLineF> minor;
  QImage layer;  // the opacity layer's pixels, reused
};

// The six paints of one painter.
struct OrvoUltraPainter::Paints {
  QConicalGradient sweepGradient;
  QBrush sweep;
  QPen ring;
  QPen majorTick;
  QPen minorTick;
  double layerOpacity = 1;
};

// Everything that depends only on the values is prepared here; widths and gradient geometry wait
// for paint, which knows the size. Without a cache the painter makes its own.
OrvoUltraPainter::OrvoUltraPainter(Values values, std::shared_ptr<Cache> cache)
    : values_(std::move(values)), cache_(std::move(cache)), paints_(std::make_unique<Paints>()) {
  if (!cache_) cache_ = makeCache();
  std::array<QColor, kSweepColours> colours;
  const double saturation =
      values_.mode == OrvoGlowMode::calm || values_.mode == OrvoGlowMode::prayer ? 0.55 : 0.88;
  for (int i = 0; i < kSweepColours; ++i) {
    // A given colour fills all twelve places, which makes the sweep one flat colour, and the OR
    // forces it opaque. Otherwise the hues are 30 degrees apart: i = 3 gives 90 degrees, passed as
    // 0.25.
    colours[size_t(i)] = values_.ultraRgb ? QColor::fromRgb(QRgb(0xFF000000u | quint32(*values_.ultraRgb)))
                                          : QColor::fromHsvF(float(i * 30) / 360.0f, float(saturation), 1.0f);
  }
  // Qt's conical gradient runs anticlockwise on the screen; the colours run clockwise, so colour i
  // sits at 1 − i/12, and the 13th (the first again) at 0.
  for (int i = 0; i <= kSweepColours; ++i) {
    // With i = 3 the stop is 0.75. The modulo brings i = 12 back to colour 0, so the sweep closes
    // without a seam.
    paints_->sweepGradient.setColorAt(1.0 - double(i) / kSweepColours, colours[size_t(i % kSweepColours)]);
  }
  paints_->ring = QPen(QColor::fromRgba(0xFFFFF4DF));
  paints_->majorTick = QPen(QColor::fromRgbF(1, 1, 1, 0.8f));
  paints_->minorTick = QPen(QColor::fromRgbF(1, 1, 1, 0.4f));
  // Flat caps keep each tick at its exact length; Qt's default square cap would add half the pen's
  // width at both ends.
  paints_->majorTick.setCapStyle(Qt::FlatCap);
  paints_->minorTick.setCapStyle(Qt::FlatCap);
  paints_->layerOpacity = opacity();
}

OrvoUltraPainter::~OrvoUltraPainter() = default;

std::shared_ptr<OrvoUltraPainter::Cache> OrvoUltraPainter::makeCache() { return std::make_shared<Cache>(); }

double OrvoUltraPainter::opacity() const {
  // Rises from 0.55 at motion 0 to 1.0 at 0.5 and falls back to 0.55 at 1, so the loop's restart
  // causes no jump.
  if (values_.mode == OrvoGlowMode::breathing) return 0.55 + 0.225 * (1.0 - std::cos(kTwoPi * values_.motion));
  if (orvoGlowModeListens(values_.mode)) {
    // A NaN or infinite level counts as silence, because clamp would let NaN through into the
    // opacity. A level of 0.5 gives 0.775.
    const double level = std::isfinite(values_.level) ? std::clamp(values_.level, 0.0, 1.0) : 0.0;
    return 0.55 + 0.45 * level;
  }
  return 1.0;
}

bool OrvoUltraPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  // A painter of another class gives null here and counts as changed.
  const auto* before = dynamic_cast<const OrvoUltraPainter*>(&previous);
  return !before || before->values_ != values_;
}

void OrvoUltraPainter::paint(QPainter& painter, const QSizeF& size) const {
  Cache& c = *cache_;
  // This part depends on the size alone, so it survives the motion steps. The initial size of -1
  // by -1 makes the first paint fill it.
  if (size != c.size) {
    c.size = size;
    c.center = QPointF(size.width() / 2.0, size.height() / 2.0);
    // Half the shorter side, so the circle fits and stays centred in a box that is not square.
    c.radius = std::min(size.width(), size.height()) / 2.0;
    c.bounds = QRectF(c.center.x() - c.radius, c.center.y() - c.radius, 2 * c.radius, 2 * c.radius);
    QRadialGradient highlight(c.center, c.radius);
    highlight.setColorAt(0.0, QColor::fromRgbF(1, 1, 1, 0.7f));
    highlight.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0.08f));
    highlight.setColorAt(1.0, QColor::fromRgbF(1, 1, 1, 0.0f));
    c.highlight = QBrush(highlight);
    // Both widths have a floor so small circles keep visible lines: at a radius of 56 the ring
    // would be 0.84 and becomes 1, and the ticks would be 0.336 and become 0.7.
    c.ringWidth = std::max(0.015 * c.radius, 1.0);
    c.tickWidth = std::max(0.006 * c.radius, 0.7);
  }
  const double v = values_.motion;
  if (size != c.tickSize || v != c.tickMotion) {
    c.tickSize = size;
    c.tickMotion = v;
    c.major.clear();
    c.minor.clear();
    for (int i = 0; i < kTickSegments; ++i) {
      // Steps of π/48 make 96 ticks in a full turn, and the motion shifts them all by up to one
      // more turn. At motion 1 they lie where they lay at 0, so the loop shows no break.
      const double a = i * std::numbers::pi / 48.0 - kTwoPi * v;
      // Every eighth tick is major, 12 of the 96. Major ticks reach from 0.86 to 0.93 of the
      // radius, the others only to 0.90.
      const bool major = i % 8 == 0;
      const QPointF direction(std::cos(a), std::sin(a));
      const QLineF segment(c.center + direction * (0.86 * c.radius),
                           c.center + direction * ((major ? 0.93 : 0.90) * c.radius));
      (major ? c.major : c.minor).append(segment);
    }
  }

  Paints& p = *paints_;
  p.ring.setWidthF(c.ringWidth);
  p.majorTick.setWidthF(c.tickWidth);
  p.minorTick.setWidthF(c.tickWidth);
  p.sweepGradient.setCenter(c.center);
  p.sweepGradient.setAngle(-360.0 * v);
  // A brush takes a copy of the gradient, so it has to be made after the centre and angle are set.
  p.sweep = QBrush(p.sweepGradient);

  // Painted from back to front: sweep, highlight, ring, ticks. The same steps serve the direct
  // path and the opacity layer.
  const auto draw = [&](QPainter& on) {
    on.setPen(Qt::NoPen);
    on.setBrush(p.sweep);
    on.drawEllipse(c.center, c.radius, c.radius);
    on.setBrush(c.highlight);
    on.drawEllipse(c.center, 0.94 * c.radius, 0.94 * c.radius);
    on.setBrush(Qt::NoBrush);
    on.setPen(p.ring);
    on.drawEllipse(c.center, 0.97 * c.radius, 0.97 * c.radius);
    on.setPen(p.majorTick);
    on.drawLines(c.major);
    on.setPen(p.minorTick);
    on.drawLines(c.minor);
  };
  // At full opacity the layer would change nothing, so its image and the extra copy are skipped.
  if (p.layerOpacity >= 1.0) {
    draw(painter);
    return;
  }
  // One layer shown at the opacity, so the highlight and ring do not show the sweep through them.
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The image is counted in device pixels: a side of 112 at a ratio of 2 needs 224. The minimum of
  // 1 by 1 avoids a null image, which cannot be painted on.
  const QSize pixels = (size * ratio).toSize().expandedTo(QSize(1, 1));
  if (c.layer.size() != pixels) c.layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  // A newly allocated image starts at ratio 1, so this follows the allocation. It lets the drawing
  // code use the same logical coordinates on the image as on the widget.
  c.layer.setDevicePixelRatio(ratio);
  // The image is reused, and without clearing it the last frame's translucent edges would build
  // up.
  c.layer.fill(Qt::transparent);
  {
    QPainter layer(&c.layer);
    layer.setRenderHint(QPainter::Antialiasing);
    draw(layer);
  }
  painter.save();
  // Multiplied, so an opacity already set on the painter still counts.
  painter.setOpacity(painter.opacity() * p.layerOpacity);
  painter.drawImage(QRectF(QPointF(0, 0), size), c.layer);
  painter.restore();
}

OrvoRgbUltraCircle::OrvoRgbUltraCircle(double size, QWidget* parent)
    : OrvoRepaintLayer(parent), size_(size), cache_(OrvoUltraPainter::makeCache()) {
  setObjectName(QStringLiteral("devu-ultra-circle"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const int side = int(std::lround(size));
  setFixedSize(side, side);
  motion_ = new QVariantAnimation(this);
  motion_->setStartValue(0.0);
  motion_->setEndValue(1.0);
  motion_->setDuration(motionPeriodFor(values_.mode));
  motion_->setLoopCount(-1);
  // Each step stores the new motion and replaces the painter.
  connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    values_.motion = value.toDouble();
    repaintNow();
  });
  breathing_ = new QVariantAnimation(this);
  breathing_->setStartValue(0.0);
  breathing_->setEndValue(1.0);
  breathing_->setDuration(10000);
  breathing_->setLoopCount(-1);
  OrvoPlatformSettings& settings = OrvoPlatformSettings::instance();
  connect(&settings, &OrvoPlatformSettings::settingsChanged, this, &OrvoRgbUltraCircle::sync);
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, &OrvoRgbUltraCircle::sync);
  // Sets a first painter, so there is one to show before setShow is called. The motion is not
  // started here but by the sync that follows the polish and show events.
  repaintNow();
}

// The animations are children, deleted by the base destructor after this class's own fields are
// gone, so they are stopped while those fields still exist.
OrvoRgbUltraCircle::~OrvoRgbUltraCircle() {
  motion_->stop();
  breathing_->stop();
}

void OrvoRgbUltraCircle::setShow(std::optional<double> ultraHue, std::optional<int> ultraRgb, OrvoGlowMode mode,
                                 double level) {
  values_.ultraHue = ultraHue;
  values_.ultraRgb = ultraRgb;
  values_.mode = mode;
  values_.level = level;
  // Comes before the repaint because a mode with another period sets the motion back to 0, and the
  // new painter must carry that value.
  sync();
  repaintNow();
}

double OrvoRgbUltraCircle::motion() const { return values_.motion; }
bool OrvoRgbUltraCircle::motionRunning() const { return motion_->state() == QAbstractAnimation::Running; }
int OrvoRgbUltraCircle::motionPeriodMs() const { return motion_->duration(); }

const OrvoUltraPainter* OrvoRgbUltraCircle::ultraPainter() const {
  // The cast holds because repaintNow sets no other kind of painter.
  return static_cast<const OrvoUltraPainter*>(painter());
}

// The switches are asked first, then the routes. With no navigator above, the switches alone
// decide.
bool OrvoRgbUltraCircle::animationAllowed() const {
  if (OrvoPlatformSettings::instance().disableAnimations() || OrvoMediaScope::disableAnimationsOf(this)) return false;
  if (!orvoAnimationsEnabledAt(this)) return false;
  // The page's route in each navigator above must be that navigator's current one.
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    for (OrvoRoute* route : navigator->routes()) {
      const QWidget* page = route->widget();
      if (page && (page == this || page->isAncestorOf(this))) {
        // One covered route at any depth stops the motion, even if the page is current in its
        // inner navigator.
        if (!route->isCurrent()) return false;
        break;
      }
    }
  }
  return true;
}

// Old connections go first, because this runs at every show and would otherwise connect the same
// navigator twice, calling sync once for each connection.
void OrvoRgbUltraCircle::watchNavigators() {
  for (const QPointer<QObject>& watched : std::as_const(navigators_)) {
    if (watched) disconnect(watched, nullptr, this, nullptr);
  }
  navigators_.clear();
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    connect(navigator, &OrvoNavigator::routesChanged, this, &OrvoRgbUltraCircle::sync);
    navigators_.append(navigator);
  }
}

// Brings the animation in line with the mode, the hue and the surroundings. Repeating it with
// nothing changed leaves a running motion undisturbed, so it can be connected to any signal that
// might matter.
void OrvoRgbUltraCircle::sync() {
  const int period = motionPeriodFor(values_.mode);
  // Going from breathing to night changes 10000 to 24000 and restarts the turn from 0. Modes with
  // equal periods pass into each other without a jump.
  if (motion_->duration() != period) {
    motion_->stop();
    motion_->setDuration(period);
    motion_->setCurrentTime(0);
    values_.motion = 0;
  }
  // A set hue holds the circle still, except in breathing, whose opacity needs the motion to go
  // on.
  const bool fixed = values_.ultraHue.has_value() && values_.mode != OrvoGlowMode::breathing;
  if (fixed || !animationAllowed()) {
    // Pausing keeps the position for a later resume; Qt refuses to pause an animation that is
    // stopped, so the state is checked.
    if (motion_->state() == QAbstractAnimation::Running) motion_->pause();
  } else if (motion_->state() == QAbstractAnimation::Paused) {
    motion_->resume();
  } else if (motion_->state() == QAbstractAnimation::Stopped) {
    // Read before start, which goes back to time 0 and may overwrite the motion through
    // valueChanged. A motion of 0.25 in a period of 24000 continues at 6000.
    const int at = int(values_.motion * period);
    motion_->start();
    motion_->setCurrentTime(at);
  }
  breathing_->stop();
}

void OrvoRgbUltraCircle::repaintNow() { setPainter(std::make_shared<OrvoUltraPainter>(values_, cache_)); }

bool OrvoRgbUltraCircle::event(QEvent* event) {
  const bool handled = OrvoRepaintLayer::event(event);
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      // A new parent or a new showing can put the circle under other navigators, so they are
      // collected again before sync asks about their routes.
      watchNavigators();
      sync();
      break;
    case QEvent::Hide:
    case QEvent::Polish:
      sync();
      break;
    default:
      break;
  }
  return handled;
}

OrvoRgbUltraFrame::OrvoRgbUltraFrame(OrvoGlowController* controller, QWidget* child, double circleSize, QWidget* parent)
    : QWidget(parent), controller_(controller), child_(child), circleSize_(circleSize) {
  setObjectName(QStringLiteral("devu-ultra-frame"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
  link_ = new OrvoRgbUltraLink(this);
  // The three overlays are children outside the layout. They take no space from the page, and
  // place sets their geometry by hand.
  dim_ = new UltraDimLayer(this);
  dim_->hide();
  circle_ = new OrvoRgbUltraCircle(circleSize_, this);
  circle_->hide();
  stop_ = orvoIconButton(QStringLiteral("close"), QStringLiteral("Stop light show"), QStringLiteral("devu-stop"));
  stop_->setParent(this);
  OrvoButtonStyle style;
  style.backgroundColor = orvoAllStates(QColor::fromRgba(0xFFFFF5DE));
  style.iconColor = orvoAllStates(QColor::fromRgba(0xFF352616));
  style.foregroundColor = orvoAllStates(QColor::fromRgba(0xFF352616));
  style.minimumSize = QSizeF(48, 48);
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(24), std::nullopt});
  stop_->setStyleOverride(style);
  stop_->hide();
  QPointer<OrvoRgbUltraFrame> self(this);
  connect(stop_, &OrvoButton::clicked, this, [self] {
    if (!self || !self->controller_) return;
    // The result is not awaited; the overlays disappear when the controller reports its change and
    // render runs.
    auto stopping = self->controller_->setEnabled(false);
    Q_UNUSED(stopping);
  });
  if (controller_) connect(controller_, &OrvoGlowController::changed, this, &OrvoRgbUltraFrame::render);
  connect(link_, &OrvoRgbUltraLink::targetChanged, this, [this] {
    watchTarget();
    render();
  });
  // Picks up a show that was already running when the frame was built.
  render();
}

OrvoRgbUltraFrame::~OrvoRgbUltraFrame() = default;

OrvoRgbUltraFrame* OrvoRgbUltraFrame::frameOf(const QWidget* widget) {
  // Starts at the parent, so a frame asked about itself finds the frame around it.
  for (QWidget* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget()) {
    if (auto* frame = qobject_cast<OrvoRgbUltraFrame*>(at)) return frame;
  }
  return nullptr;
}

std::optional<OrvoRgbUltraAnchor> OrvoRgbUltraFrame::of(const QWidget* widget) {
  if (OrvoRgbUltraFrame* frame = frameOf(widget)) return frame->anchor();
  return std::nullopt;
}

// Asks for visibility relative to the frame, so the answer does not depend on whether the frame's
// own window is shown.
OrvoRgbUltraCircle* OrvoRgbUltraFrame::circle() const { return circle_->isVisibleTo(this) ? circle_ : nullptr; }

void OrvoRgbUltraFrame::render() {
  const bool active = controller_ && controller_->running() && controller_->output() == OrvoGlowOutput::ultra;
  const bool changed = active != active_;
  active_ = active;
  dim_->setVisible(active);
  stop_->setVisible(active);
  // An ended show leaves the last dim and circle values as they are, since both widgets are
  // hidden.
  if (active) {
    static_cast<UltraDimLayer*>(dim_)->setDim(controller_->surroundingDim());
    circle_->setShow(controller_->ultraHue(), controller_->ultraRgb(), controller_->mode(), controller_->level());
  }
  place();
  // Emitted last, and only when the active state flips, so listeners find the overlays already
  // placed. A mere change of level or dim does not reach them.
  if (changed) Q_EMIT anchorChanged();
}

void OrvoRgbUltraFrame::place() {
  dim_->setGeometry(rect());
  const QSize stop = stop_->sizeHint().expandedTo(QSize(48, 48));
  // Eight pixels from the top and right edges: a frame 400 wide with a 48 wide button puts it at x
  // = 344.
  stop_->setGeometry(width() - 8 - stop.width(), 8, stop.width(), stop.height());
  QWidget* target = link_->target();
  // mapTo needs the frame to be an ancestor of the target, so a box outside the frame counts as
  // not shown.
  const bool targetShown = target && isAncestorOf(target) && target->isVisibleTo(this);
  if (active_ && targetShown) {
    circle_->move(target->mapTo(this, QPoint(0, 0)));
    circle_->show();
  } else {
    circle_->hide();
  }
  // Each raise goes above the one before, which leaves the page below, then the dimming, the
  // circle, and the stop button on top where it can be pressed.
  dim_->raise();
  circle_->raise();
  stop_->raise();
}

// Watches the target and each parent up to the frame, because scrolling or moving a container
// shifts the target on screen without sending the target an event.
void OrvoRgbUltraFrame::watchTarget() {
  for (const QPointer<QWidget>& watched : std::as_const(watched_)) {
    if (watched) watched->removeEventFilter(this);
  }
  watched_.clear();
  for (QWidget* at = link_->target(); at && at != this; at = at->parentWidget()) {
    at->installEventFilter(this);
    watched_.append(at);
  }
}

bool OrvoRgbUltraFrame::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      place();
      break;
    case QEvent::ParentChange:
      // The chain of parents is different now, so the filters move to the new one before the
      // circle is placed.
      watchTarget();
      place();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void OrvoRgbUltraFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}
