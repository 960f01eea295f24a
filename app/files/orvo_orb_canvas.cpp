/*
 * Draws folders as spheres circling a centre and turns pointer input into opening, moving,
 * resizing, combining and view changes. setConfig builds items_ from the grouping; relayout sizes
 * the canvas and fits the view; buildFrame lists in built_ the orbs near the viewport, which
 * painting and hit tests read. Positions are stored unrotated, as offsets from the centre, and
 * rotation, pan and zoom are applied on top. onPointer feeds a gesture per orb through startScale
 * and updateScale, with unsaved positions in live_, and end saves the layout or starts a drop.
 * Turning runs on a timer that syncMotion starts and stops.
 */
#include "app/files/orvo_orb_canvas.h"

#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/orvo_file_page.h"
#include "app/files/orvo_zider_center.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/toolkit/orvo_painted_text.h"

// Entries that are not directories count as loose files. Names are compared in lower case, and the
// stable sort keeps names differing just in case in the order they were listed. The folder order
// matters beyond looks: it sets the default orbits.
OrvoOrbDirectoryGrouping groupOrvoOrbDirectory(const QList<OrvoDirectoryEntry>& entries) {
  OrvoOrbDirectoryGrouping grouping;
  for (const OrvoDirectoryEntry& entry : entries) (entry.isDirectory() ? grouping.folders : grouping.looseFiles) << entry;
  const auto byName = [](const OrvoDirectoryEntry& a, const OrvoDirectoryEntry& b) {
    return orvoFileName(a.path).toLower() < orvoFileName(b.path).toLower();
  };
  std::stable_sort(grouping.folders.begin(), grouping.folders.end(), byName);
  std::stable_sort(grouping.looseFiles.begin(), grouping.looseFiles.end(), byName);
  return grouping;
}

namespace orvo::files {

namespace {

// Measured in widget units, whatever the zoom; a movement of exactly 18 still counts as a press.
constexpr double kSlop = 18;            // movement before a press becomes a drag
constexpr int kLongPressMs = 500;
// In canvas units. updateScale allows a radius of at most 110, and the label adds 20 above it, so
// an orb resized here is built before its edge comes into view.
constexpr double kViewMargin = 140;     // orbs this far outside the viewport are still built
// The widest effect is the drop target's glow, which reaches 35 past the rim, so it is not cut off
// at the pixmap's edge.
constexpr double kBodyMargin = 40;      // room around an orb's box for its glow and shadow
constexpr double kLabelHeight = 20;
constexpr double kDetailPixels = 6;  // below this many pixels across an orb is a plain disc
constexpr QRgb kMiscellaneousColor = 0xFF447DD7;
constexpr QRgb kTargetInk = 0xFFB7F2FF;
constexpr QRgb kTargetGlow = 0xFF8EE7FF;
constexpr char kSaveFailed[] = "Orb placement could not be saved.";

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(float(alpha));
  return color;
}

// Blends linearly, alpha included: t = 0 gives a and t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t), float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// A soft disc fading out from radius `inner` to `outer`: the toolkit's stand-in for a blurred shadow.
void softDisc(QPainter& painter, QPointF center, double inner, double outer, const QColor& color) {
  if (outer <= 0) return;
  QRadialGradient gradient(center, outer);
  // The colour is solid up to the first stop and fades from there. The clamp is needed because
  // inner can be negative for a small orb. For a target with radius 44, inner is 34 and outer 79,
  // so fading starts at 0.43.
  gradient.setColorAt(std::clamp(inner / outer, 0.0, 1.0), color);
  gradient.setColorAt(1, withAlpha(color, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(center, outer, outer);
}

QFont labelFont() {
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  font.setPixelSize(11);
  font.setWeight(QFont::DemiBold);
  return font;
}

// The mean distance of the fingers from their focal point; two fingers 100 apart give 50. Callers
// use it as a ratio of two spans, and 0 tells them that there is no pinch to measure.
double spanOf(const QHash<int, QPointF>& pointers, QPointF focal) {
  if (pointers.size() < 2) return 0;
  double sum = 0;
  for (const QPointF& p : pointers) sum += std::hypot(p.x() - focal.x(), p.y() - focal.y());
  return sum / double(pointers.size());
}

// Whether the circle of radius d around mid passes through the rectangle.
bool circleCrosses(QPointF mid, double d, const QRectF& rect) {
  // A circle meets the rectangle when its radius lies between the distances to the rectangle's
  // nearest and farthest points, here with 2 units of slack. Seen from (0, 0), a rectangle from
  // (100, 0) to (200, 50) lies between 100 and about 206: radius 150 crosses it, 90 does not.
  const double nx = std::clamp(mid.x(), rect.left(), rect.right()), ny = std::clamp(mid.y(), rect.top(), rect.bottom());
  const double nearest = std::hypot(nx - mid.x(), ny - mid.y());
  const double fx = std::max(std::abs(rect.left() - mid.x()), std::abs(rect.right() - mid.x()));
  const double fy = std::max(std::abs(rect.top() - mid.y()), std::abs(rect.bottom() - mid.y()));
  return nearest <= d + 2 && d - 2 <= std::hypot(fx, fy);
}

// The mean position of the pointers. With none left it is the origin, which avoids dividing by
// zero.
QPointF focalOf(const QHash<int, QPointF>& pointers) {
  QPointF sum;
  for (const QPointF& p : pointers) sum += p;
  return pointers.isEmpty() ? sum : sum / double(pointers.size());
}

}  // namespace

// Derived from the path alone, so a folder keeps its colour between runs. The character codes are
// added up: "ab" gives 97 + 98 = 195, remainder 3, the last colour.
QColor orbColor(const QString& path) {
  static const QRgb colors[] = {0xFF6C2BD9, 0xFF1565C0, 0xFFD39B00, 0xFFC62828};
  quint64 sum = 0;
  for (QChar c : path) sum += c.unicode();
  return QColor::fromRgba(colors[sum % 4]);
}

// Stands for the loose files as a group, giving their orb a key for its layout like a folder's.
// The item carries no directory entry, so tap and longPress treat it apart.
QString miscellaneousOrbPath(const QString& scopePath) {
  return scopePath + QStringLiteral("/.orvo-virtual-miscellaneous");
}

// Makes a new map on each call. setConfig compares maps by pointer, so passing the result on
// counts as new layouts even when the contents are equal.
std::shared_ptr<const OrvoOrbLayoutMap> orbLayoutMap(const std::vector<OrvoOrbLayoutEntry>& layouts) {
  auto map = std::make_shared<OrvoOrbLayoutMap>();
  map->reserve(qsizetype(layouts.size()));
  for (const auto& [key, layout] : layouts) map->insert(key, layout);
  return map;
}

OrbCanvas::OrbCanvas(OrbCanvasConfig config, QWidget* parent) : QWidget(parent) {
  orvoExposePaintedTexts(this);
  setObjectName(QStringLiteral("orbs-orbit-canvas"));
  // Qt does not clear the background for this widget, so paintEvent must cover its whole area; the
  // backdrop does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  zider_ = new ZiderCenter(
      [self = QPointer(this)] {
        if (self && self->config_.onOpenCenter) self->config_.onOpenCenter();
      },
      this);
  listener_ = new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) {
    // Nothing may escape into the window's event dispatch.
    try {
      onPointer(event);
    } catch (const std::exception&) {
      orvoLog("Files", QStringLiteral("An orb gesture failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
  // Sets how often a frame is asked for, not the speed of the turn, which tick takes from the time
  // that really passed.
  turning_.setInterval(16);
  turning_.setTimerType(Qt::PreciseTimer);
  connect(&turning_, &QTimer::timeout, this, &OrbCanvas::tick);
  longPressTimer_.setSingleShot(true);
  longPressTimer_.setInterval(kLongPressMs);
  connect(&longPressTimer_, &QTimer::timeout, this, [this] { longPress(longPressPath_); });
  OrvoPlatformSettings& settings = OrvoPlatformSettings::instance();
  connect(&settings, &OrvoPlatformSettings::lifecycleStateChanged, this, &OrbCanvas::syncMotion);
  connect(&settings, &OrvoPlatformSettings::settingsChanged, this, &OrbCanvas::syncMotion);
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, &OrbCanvas::syncMotion);
  // Comes last because it lays out the canvas, which places zider_ and so needs it to exist.
  setConfig(std::move(config));
}

OrbCanvas::~OrbCanvas() = default;

void OrbCanvas::setConfig(OrbCanvasConfig config) {
  // Compared before a missing map is replaced by an empty one. layoutFor dereferences the stored
  // map without a check, so it must not stay null.
  const bool newLayouts = config.layouts != config_.layouts;
  if (!config.layouts) config.layouts = std::make_shared<OrvoOrbLayoutMap>();
  config_ = std::move(config);
  // New layouts replace the positions held since a drag. Until they arrive, live_ keeps a dropped
  // orb where it was let go.
  if (newLayouts) live_.clear();
  const int folders = int(config_.grouping.folders.size());
  const bool loose = !config_.grouping.looseFiles.isEmpty();
  // The view is fitted afresh when the number of folders changes or the loose files' orb appears
  // or goes. Other updates, such as a new label, keep the user's pan and zoom.
  if (folders != lastFolderCount_ || loose != lastHadLoose_) fitted_ = false;
  lastFolderCount_ = folders;
  lastHadLoose_ = loose;
  // Must come before the check of the active orb, which searches the new items, and before
  // relayout, which renews the indexes in built_.
  rebuildItems();
  if (active_ && indexOf(*active_) < 0) {
    // The orb went away under the finger: the gesture ends with it.
    live_.remove(key(*active_));
    active_.reset();
    dropTarget_.reset();
    overParent_ = false;
  }
  relayout();
  syncMotion();
  QWidget::update();
}

// Makes new items without painted bodies, so a changed label or folder is drawn again. The loose
// files' orb is added last, which gives it the outermost default orbit.
void OrbCanvas::rebuildItems() {
  items_.clear();
  items_.reserve(size_t(config_.grouping.folders.size()) + 1);
  for (const OrvoDirectoryEntry& folder : config_.grouping.folders) {
    Item item;
    item.path = folder.path;
    item.entry = folder;
    item.label = config_.labels.contains(folder.path) ? config_.labels.value(folder.path) : orvoFileName(folder.path);
    item.color = orbColor(folder.path);
    items_.push_back(std::move(item));
  }
  if (!config_.grouping.looseFiles.isEmpty()) {
    Item item;
    item.path = miscellaneousOrbPath(config_.scopePath);
    item.label = QStringLiteral("Miscellaneous");
    item.miscellaneous = true;
    item.color = QColor::fromRgba(kMiscellaneousColor);
    items_.push_back(std::move(item));
  }
}

QStringList OrbCanvas::orbPaths() const {
  QStringList out;
  for (const Item& item : items_) out << item.path;
  return out;
}

int OrbCanvas::indexOf(const QString& path) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].path == path) return int(i);
  }
  return -1;
}

// A position being dragged or awaiting its save wins over the saved one, and that over the
// default. Defaults spiral outwards from the top: with four items, the first is at (0, -132) and
// the second at (244, 0), each with diameter 88. A default depends on the number of items, so
// unsaved orbs shift when a folder is added.
OrvoOrbLayout OrbCanvas::layoutFor(int index) const {
  const QString k = key(items_[size_t(index)].path);
  if (auto found = live_.constFind(k); found != live_.constEnd()) return *found;
  if (auto found = config_.layouts->constFind(k); found != config_.layouts->constEnd()) return *found;
  const int n = std::max(int(items_.size()), 1);
  const double angle = index * 2 * M_PI / n - M_PI / 2;
  const double radius = 132 + 112.0 * index;
  return OrvoOrbLayout{radius * std::cos(angle), radius * std::sin(angle), 88};
}

std::optional<OrvoOrbLayout> OrbCanvas::layoutOf(const QString& path) const {
  const int index = indexOf(path);
  if (index < 0) return std::nullopt;
  return layoutFor(index);
}

QString OrbCanvas::labelOf(const QString& path) const {
  const int index = indexOf(path);
  return index < 0 ? QString() : items_[size_t(index)].label;
}

// rotation_ is a fraction of a full turn. At 0.25 the offset (100, 0) becomes (0, 100), which is
// clockwise on screen because y points down.
QPointF OrbCanvas::rotated(const OrvoOrbLayout& layout) const {
  const double theta = 2 * M_PI * rotation_;
  const double c = std::cos(theta), s = std::sin(theta);
  return {layout.dx * c - layout.dy * s, layout.dx * s + layout.dy * c};
}

QPointF OrbCanvas::canvasPoint(const OrvoOrbLayout& layout) const {
  return rotated(layout) + QPointF(canvasSize_.width() / 2, canvasSize_.height() / 2);
}

// Wraps into the range from 0 up to but not including 1, so -0.25 becomes 0.75. Turning changes
// which orbs are near the viewport, hence the new frame.
void OrbCanvas::setRotation(double value) {
  rotation_ = value - std::floor(value);
  buildFrame();
  QWidget::update();
}

// Zoom is limited and pan is not. A canvas point is shown at pan + point * zoom, so callers that
// zoom about a point must work out the pan with an already limited zoom.
void OrbCanvas::setViewport(QPointF pan, double zoom) {
  pan_ = pan;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  placeZider();
  buildFrame();
  QWidget::update();
}

// Sizes the canvas so that each orb stays inside it at any rotation: twice its distance, radius
// and 48 of room. A single default orb needs 2 * (132 + 44 + 48) = 448.
void OrbCanvas::relayout() {
  double extent = 404;
  for (size_t i = 0; i < items_.size(); ++i) {
    const OrvoOrbLayout layout = layoutFor(int(i));
    extent = std::max(extent, 2 * (std::hypot(layout.dx, layout.dy) + layout.diameter / 2 + 48));
  }
  const double w = width(), h = height();
  canvasSize_ = QSizeF(std::max(extent, w), std::max(extent, h));
  // Fitting waits until the widget is visible and has a size, and then happens once until
  // setConfig asks again. It shrinks but does not enlarge. With an extent of 448 in a 400 by 800
  // viewport the scale is 0.893 if the zoom limits allow it, and the pan is (0, 42.9).
  if (!fitted_ && isVisible() && w > 0 && h > 0) {
    const double s = std::min(1.0, std::min(w, h) / extent);
    zoom_ = std::clamp(s, kMinZoom, kMaxZoom);
    pan_ = QPointF((w - canvasSize_.width() * zoom_) / 2, (h - canvasSize_.height() * zoom_) / 2);
    fitted_ = true;
  } else if (fitted_ && canvasSize_ != lastCanvasSize_ && lastCanvasSize_.isValid()) {
    // Keep the centre of the orbits where it was on screen.
    pan_ += QPointF(lastCanvasSize_.width() - canvasSize_.width(), lastCanvasSize_.height() - canvasSize_.height()) *
            (zoom_ / 2);
  }
  lastCanvasSize_ = canvasSize_;
  placeZider();
  buildFrame();
}

// Needs the final pan, zoom and canvas size. The rectangle is rounded outwards to whole pixels,
// since a child widget cannot have a fractional geometry.
void OrbCanvas::placeZider() {
  const QPointF center = toScreen(QPointF(canvasSize_.width() / 2, canvasSize_.height() / 2));
  const QSizeF size = ZiderCenter::kSize * zoom_;
  zider_->setZoom(zoom_);
  zider_->setGeometry(QRectF(center - QPointF(size.width() / 2, size.height() / 2), size).toAlignedRect());
}

// Must run after a change to items, layouts, pan, zoom, rotation or size, or painting and hit
// tests would use old places. The viewport is converted to canvas units and tested against orb
// centres.
void OrbCanvas::buildFrame() {
  built_.clear();
  const QRectF visible(-pan_.x() / zoom_ - kViewMargin, -pan_.y() / zoom_ - kViewMargin, width() / zoom_ + 2 * kViewMargin,
                       height() / zoom_ + 2 * kViewMargin);
  for (size_t i = 0; i < items_.size(); ++i) {
    const OrvoOrbLayout layout = layoutFor(int(i));
    const QPointF at = canvasPoint(layout);
    const bool inside = visible.left() <= at.x() && at.x() < visible.right() && visible.top() <= at.y() &&
                        at.y() < visible.bottom();
    // The orb being dragged is kept even outside the margin, so it does not vanish from the frame
    // during its gesture.
    if (inside || (active_ && *active_ == items_[i].path)) built_.push_back(Built{int(i), at, layout.diameter});
  }
}

QStringList OrbCanvas::builtOrbs() const {
  QStringList out;
  for (const Built& b : built_) out << items_[size_t(b.index)].path;
  return out;
}

bool OrbCanvas::isBuilt(const QString& path) const { return builtOrbs().contains(path); }

// The sphere alone, without its label, in widget coordinates; nothing for an orb that is not in
// the current frame.
std::optional<QRectF> OrbCanvas::sphereRect(const QString& path) const {
  for (const Built& b : built_) {
    if (items_[size_t(b.index)].path != path) continue;
    const QPointF center = toScreen(b.center);
    const double d = b.diameter * zoom_;
    return QRectF(center.x() - d / 2, center.y() - d / 2, d, d);
  }
  return std::nullopt;
}

// Empty when moving to the parent is not possible now, and also when the widget is 40 or less
// wide. updateScale and paintEvent both test for that, so the area that takes a drop is the area
// drawn.
QRectF OrbCanvas::parentTargetRect() const {
  if (!config_.organizing || !config_.onMoveToParent) return {};
  return QRectF(20, 12, std::max(0.0, width() - 40.0), 56);
}

QString OrbCanvas::hintText() const {
  return config_.organizing ? QStringLiteral("Drag together to combine · Pinch a sphere to resize")
                            : QStringLiteral("Tap a sphere to open · Stop to organize");
}

bool OrbCanvas::routeIsCurrent() const {
  // The page's route in each navigator above must be that navigator's current one.
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    // Finds the route that holds this canvas. A page pushed on an outer navigator covers the
    // canvas as well, so one route that is not current is enough for false. A navigator without
    // such a route has no say, and with no navigator the answer is true.
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (page && (page == this || page->isAncestorOf(this))) {
        if (!route->isCurrent()) return false;
        break;
      }
    }
  }
  return true;
}

// Can be called at any time: it starts or stops the timer just when the state has to change.
// Organizing stops the turn, so the orbs hold still while they are arranged.
void OrbCanvas::syncMotion() {
  const bool run = !config_.organizing && !items_.empty() && orvoAnimationsEnabledAt(this) && routeIsCurrent() &&
                   OrvoPlatformSettings::instance().lifecycleState() == OrvoLifecycleState::resumed &&
                   !OrvoMediaScope::disableAnimationsOf(this) && !OrvoPlatformSettings::instance().disableAnimations();
  if (run && !turning_.isActive()) {
    // The clock restarts with the timer; otherwise the whole pause would count as elapsed time and
    // the orbs would jump on the first tick.
    sinceTick_.start();
    turning_.start();
  } else if (!run) {
    turning_.stop();
  }
}

// Adds the elapsed share of one full turn, so a late frame makes a larger step and the speed stays
// the same.
void OrbCanvas::tick() {
  const qint64 elapsed = sinceTick_.restart();
  rotation_ += double(elapsed) / kTurnMs;
  rotation_ -= std::floor(rotation_);
  buildFrame();
  QWidget::update();
}

void OrbCanvas::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    // The navigators above are known once the canvas is placed, so they are connected here. The
    // unique connection keeps repeated shows from adding further calls.
    connect(navigator, &OrvoNavigator::routesChanged, this, &OrbCanvas::syncMotion, Qt::UniqueConnection);
  }
  // An earlier relayout could not fit a hidden canvas, so the first fit can happen here.
  relayout();
  syncMotion();
}

void OrbCanvas::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncMotion();
}

void OrbCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_ = QPixmap();
  relayout();
}

void OrbCanvas::wheelEvent(QWheelEvent* event) {
  // One common notch of 120 units zooms by about 1.2, and a negative delta shrinks by the same
  // factor.
  const double factor = std::pow(1.0015, event->angleDelta().y());
  const QPointF at = event->position();
  const double zoom = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
  // Keeps the canvas point under the pointer in place. With the pointer at 200, pan 100 and a
  // ratio of 1.2, pan becomes 80, and the point 100 away is now 120 away, still at 200. The
  // limited zoom gives the ratio, so the view stands still at a limit.
  setViewport(at - (at - pan_) * (zoom / zoom_), zoom);
  event->accept();
}

// ---- painting

void OrbCanvas::paintBody(Item& item, double diameter, bool target, double resolution) {
  // Painting a body is costly, so it is reused while size, target state and resolution stay the
  // same. Turning and panning change none of these; zooming changes the resolution and so
  // repaints.
  if (!item.body.isNull() && item.bodyDiameter == diameter && item.bodyTarget == target &&
      item.bodyResolution == resolution) {
    return;
  }
  // An orb of 88 needs 168 by 208 units. Label height is reserved below as well as above, which
  // puts the sphere exactly in the middle.
  const QSizeF logical(diameter + 2 * kBodyMargin, diameter + kLabelHeight * 2 + 2 * kBodyMargin);
  const QSize pixels(std::max(1, int(std::ceil(logical.width() * resolution))),
                     std::max(1, int(std::ceil(logical.height() * resolution))));
  QPixmap body(pixels);
  body.fill(Qt::transparent);
  QPainter painter(&body);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.scale(resolution, resolution);
  const double r = diameter / 2;
  const QPointF center(kBodyMargin + r, kBodyMargin + kLabelHeight + r);
  const QColor color = item.color;
  // Drop shadow, then the glow.
  softDisc(painter, center + QPointF(0, 5), r - 5, r + 10, QColor::fromRgba(0x55000000));
  if (target) softDisc(painter, center, r + 5 - 15, r + 5 + 30, withAlpha(QColor::fromRgba(kTargetGlow), 0.7));
  else softDisc(painter, center, r - 7.5, r + 15, withAlpha(color, 0.22));
  // The sphere.
  QRadialGradient sphere(center + QPointF(-0.36 * r, -0.4 * r), 0.95 * diameter);
  sphere.setColorAt(0, mix(color, Qt::white, 0.78));
  sphere.setColorAt(0.38, withAlpha(color, 0.8));
  sphere.setColorAt(1, mix(color, Qt::black, 0.55));
  painter.setPen(Qt::NoPen);
  painter.setBrush(sphere);
  painter.drawEllipse(center, r, r);
  // The outline is drawn half its width further in, so its outer edge falls on the sphere's rim.
  const double border = target ? 3 : 1;
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(target ? QColor::fromRgba(kTargetInk) : QColor(255, 255, 255, int(255 * 0.45)), border));
  painter.drawEllipse(center, r - border / 2, r - border / 2);
  // Glyph and label.
  const double glyph = std::min(0.26 * diameter, 32.0);
  painter.setPen(QColor(255, 255, 255, int(255 * 0.86)));
  const QString icon = target ? QStringLiteral("call_merge")
                              : (item.miscellaneous ? QStringLiteral("description") : QStringLiteral("folder"));
  // The icon is centred in a box twice its size. An orb of 88 gets an icon of 22.88, and from a
  // diameter of about 123 the limit of 32 holds.
  orvoDrawIcon(painter, QRectF(center.x() - glyph, center.y() - glyph, 2 * glyph, 2 * glyph), icon, glyph);
  const QColor ink = target ? paletteColor(this, PaletteRole::action, QColor::fromRgba(kTargetInk))
                            : paletteColor(this, PaletteRole::ink, QColor(255, 255, 255, int(255 * 0.85)));
  painter.setPen(ink);
  const QFont font = labelFont();
  painter.setFont(font);
  const QString label = target ? QStringLiteral("Release to organize") : item.label;
  // The label may stand out 10 units on each side of the sphere, which the body's margin leaves
  // room for; longer names are cut with an ellipsis.
  const QRectF line(kBodyMargin - 10, kBodyMargin, diameter + 20, kLabelHeight);
  painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                   QFontMetricsF(font).elidedText(label, Qt::ElideRight, line.width()));
  painter.end();
  // Set after painting has ended. resolution already contains the screen's pixel ratio, and a
  // painter opened on a pixmap with a ratio of its own would scale a second time.
  body.setDevicePixelRatio(devicePixelRatioF());
  item.body = std::move(body);
  item.bodyDiameter = diameter;
  item.bodyTarget = target;
  item.bodyResolution = resolution;
}

void OrbCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal dpr = devicePixelRatioF();
  // The painter itself is not transformed. This serves to find the visible part of the canvas and
  // to tell whether the stored backdrop still fits.
  const QTransform view = QTransform::fromTranslate(pan_.x(), pan_.y()).scale(zoom_, zoom_);
  const QRectF visible = view.inverted().mapRect(QRectF(rect()));
  const QPointF mid(canvasSize_.width() / 2, canvasSize_.height() / 2);

  // The backdrop (gradient and orbit circles) stands still: painted once per viewport and set of
  // distances, then copied whole on every frame.
  std::vector<double> distances;
  distances.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const OrvoOrbLayout layout = layoutFor(int(i));
    distances.push_back(std::hypot(layout.dx, layout.dy));
  }
  // Turning leaves the distances alone, so the stored picture serves for each of its frames.
  // Dragging an orb nearer or farther changes a distance and so redraws the circles.
  if (backdrop_.size() != size() * dpr || backdropFor_ != view || circleDistances_ != distances) {
    backdrop_ = QPixmap(size() * dpr);
    backdrop_.setDevicePixelRatio(dpr);
    QPainter fill(&backdrop_);
    const QPointF centre(width() / 2.0, height() / 2.0);
    QRadialGradient gradient(centre, 1.1 * std::max(1, std::min(width(), height())));
    gradient.setColorAt(0, paletteColor(this, PaletteRole::panel, QColor::fromRgba(0xFF18263C)));
    gradient.setColorAt(1, paletteColor(this, PaletteRole::background, QColor::fromRgba(0xFF090F1D)));
    fill.fillRect(rect(), gradient);
    fill.setRenderHint(QPainter::Antialiasing);
    fill.setBrush(Qt::NoBrush);
    const double ringWidth = zoom_;
    // Below zoom 1 the line would be thinner than a pixel, so it stays one pixel wide and fades
    // instead: alpha is 20 at zoom 1 and 10 at zoom 0.5.
    const QColor ring(255, 255, 255, int(255 * 0.08 * std::min(1.0, ringWidth)));
    fill.setPen(QPen(ring, ringWidth >= 1 ? ringWidth : 0));
    const QPointF screenMid = toScreen(mid);
    for (double d : distances) {
      if (ring.alpha() > 0 && circleCrosses(mid, d, visible)) fill.drawEllipse(screenMid, d * zoom_, d * zoom_);
    }
    backdropFor_ = view;
    circleDistances_ = std::move(distances);
  }
  painter.drawPixmap(0, 0, backdrop_);
  painter.setRenderHint(QPainter::Antialiasing);

  // The arcs turn with the orbs. They are stroked in screen space: a stroke thinner than a pixel
  // becomes a hairline of the same weight, which the raster engine draws far faster.
  const double arcWidth = 1.6 * zoom_;
  QPen arc(withAlpha(QColor::fromRgb(0xD8BD83), 0.18 * std::min(1.0, arcWidth)), arcWidth >= 1 ? arcWidth : 0);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);

  painter.setBrush(Qt::NoBrush);
  const double theta = 2 * M_PI * rotation_;
  const QPointF screenMid = toScreen(mid);
  std::vector<QLineF> arcLines;
  // A stroke too faint to change a pixel is not drawn at all.
  const bool arcsShow = arc.color().alpha() > 0;
  // Reads circleDistances_ and not distances, which has been moved from when the backdrop was just
  // redrawn.
  for (size_t i = 0; arcsShow && i < circleDistances_.size(); ++i) {
    const double d = circleDistances_[i];
    if (!circleCrosses(mid, d, visible)) continue;
    // Flattened by hand into segments about 6 pixels long: the raster engine's own arcs are
    // flattened far finer than a thin faint stroke needs.
    const double r = d * zoom_;
    // Each circle's arc starts 0.7 radians after the previous one, so the arcs do not line up, and
    // theta carries them round with the orbs.
    const double start = (double(i) + 1) * 0.7 + theta;
    const double sweep = 0.28 * M_PI;
    // A radius of 244 on screen gives an arc about 215 long and so 35 segments. The limits leave a
    // tiny arc one segment and stop a huge one at 64.
    const int segments = std::clamp(int(r * sweep / 6), 1, 64);
    QPointF from(screenMid.x() + r * std::cos(start), screenMid.y() + r * std::sin(start));
    for (int k = 1; k <= segments; ++k) {
      const double a = start + sweep * k / segments;
      const QPointF to(screenMid.x() + r * std::cos(a), screenMid.y() + r * std::sin(a));
      arcLines.emplace_back(from, to);
      from = to;
    }
  }
  // One call for every segment: each call of its own costs more than the strokes themselves.
  if (!arcLines.empty()) painter.drawLines(arcLines.data(), int(arcLines.size()));

  painter.setRenderHint(QPainter::Antialiasing);
  // The orbs, in item order, each body drawn one to one at the screen's resolution. An orb a few
  // pixels across shows only its colour: nothing else of it could be seen.
  painter.setPen(Qt::NoPen);
  // The orb under the finger is drawn last, so it stays above the orb it is dragged onto.
  std::vector<Built> order = built_;
  if (active_) {
    // Works on the copy and keeps the other orbs in their order; built_ itself is left as hitOrb
    // expects it.
    std::stable_partition(order.begin(), order.end(), [&](const Built& b) { return items_[size_t(b.index)].path != *active_; });
  }
  for (const Built& b : order) {
    Item& item = items_[size_t(b.index)];
    const QPointF at = toScreen(b.center);
    const double shown = b.diameter * zoom_;
    if (shown < kDetailPixels) {
      painter.setBrush(item.color);
      painter.drawEllipse(at, shown / 2, shown / 2);
      continue;
    }
    const bool target = dropTarget_ && *dropTarget_ == item.path;
    paintBody(item, b.diameter, target, dpr * zoom_);
    // The sphere's centre lies half a diameter plus the margins inside the body, so the same
    // distance, scaled by the zoom, leads back to the body's corner.
    const QPointF corner = at - QPointF(b.diameter / 2 + kBodyMargin, b.diameter / 2 + kLabelHeight + kBodyMargin) * zoom_;
    // Rounded to whole device pixels so that the body is not resampled and blurred. At a pixel
    // ratio of 2, 10.3 becomes 10.5.
    painter.drawPixmap(QPointF(std::round(corner.x() * dpr) / dpr, std::round(corner.y() * dpr) / dpr), item.body);
  }

  painter.resetTransform();
  // The parent target and the hint, fixed to the viewport.
  if (const QRectF target = parentTargetRect(); !target.isEmpty()) {
    const QColor fill = overParent_ ? paletteColor(this, PaletteRole::softAccent, QColor::fromRgba(0xFF366C86))
                                    : paletteColor(this, PaletteRole::panel, QColor::fromRgba(0xDD1B293F));
    const QColor border = overParent_ ? paletteColor(this, PaletteRole::accent, QColor::fromRgba(0xFF8EE7FF))
                                      : paletteColor(this, PaletteRole::border, QColor(255, 255, 255, int(255 * 0.24)));
    painter.setPen(QPen(border, 1.5));
    painter.setBrush(fill);
    // Moved in by half the pen's width of 1.5, so the outline stays inside the target's rectangle.
    painter.drawRoundedRect(target.adjusted(0.75, 0.75, -0.75, -0.75), 18, 18);
    const QColor ink = paletteColor(this, PaletteRole::ink, Qt::white);
    painter.setPen(ink);
    QFont font(QString::fromLatin1(kOrvoBodyFamily));
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    const QString text = QStringLiteral("Move to parent folder");
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    // The 28 is the icon's 20 and a gap of 8; icon and text are centred together as one block.
    const double left = target.center().x() - (textWidth + 28) / 2;
    orvoDrawIcon(painter, QRectF(left, target.center().y() - 10, 20, 20), QStringLiteral("drive_folder_upload"), 20);
    painter.setFont(font);
    painter.drawText(QRectF(left + 28, target.top(), textWidth + 2, target.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  QFont hint(QString::fromLatin1(kOrvoBodyFamily));
  hint.setPixelSize(11);
  painter.setFont(hint);
  painter.setPen(paletteColor(this, PaletteRole::muted, QColor(255, 255, 255, int(255 * 0.54))));
  painter.drawText(QRectF(16, height() - 14 - 16, std::max(0, width() - 32), 16), Qt::AlignCenter | Qt::TextSingleLine,
                   hintText());
}

// ---- gestures

std::optional<int> OrbCanvas::hitOrb(QPointF at) const {
  // Searches from the last orb drawn, so the upper one of two overlapping orbs is hit. The area is
  // a box and not a circle, and it takes in the label strip above and an equal strip below: 88 by
  // 128 for a default orb at zoom 1. The result is an index into items_.
  for (auto b = built_.rbegin(); b != built_.rend(); ++b) {
    const QPointF center = toScreen(b->center);
    const double d = b->diameter * zoom_;
    const QRectF box(center.x() - d / 2, center.y() - d / 2 - kLabelHeight * zoom_, d, d + 2 * kLabelHeight * zoom_);
    if (box.contains(at)) return b->index;
  }
  return std::nullopt;
}

// A pointer is assigned when it goes down: on an orb it belongs to that orb's gesture until it is
// lifted, even after leaving the sphere, and elsewhere on the canvas it pans and zooms the view.
void OrbCanvas::onPointer(const OrvoPointerEvent& event) {
  const QPointF at = mapFromGlobal(event.globalPosition);
  const int id = event.pointer;
  switch (event.phase) {
    case OrvoPointerEvent::Phase::hover: return;
    case OrvoPointerEvent::Phase::down: {
      // The window hears every pointer: one that lands on a dialog, sheet or control lying over
      // the canvas is not the canvas's.
      const QWidget* under = window()->childAt(window()->mapFromGlobal(event.globalPosition).toPoint());
      if (under != this) return;
      if (const std::optional<int> hit = hitOrb(at)) {
        const QString path = items_[size_t(*hit)].path;
        // The first finger on an orb begins a new round. Both flags then hold until the last
        // finger has left the orbs, so lifting one finger of a pinch does not turn the rest into a
        // drop.
        if (pointersOnOrbs_.isEmpty()) {
          multiTouch_ = false;
          cancelled_ = false;
        }
        pointersOnOrbs_.insert(id);
        // Counts fingers on different orbs too: a second one anywhere on the orbs rules out a
        // drop, so the marked target is cleared.
        if (pointersOnOrbs_.size() > 1) {
          multiTouch_ = true;
          dropTarget_.reset();
          overParent_ = false;
        }
        pointerOwner_.insert(id, path);
        Gesture& gesture = gestures_[path];
        gesture.pointers.insert(id, at);
        // The first finger on this orb clears what an earlier gesture may have left behind. The
        // long press timer is shared, so it follows the orb pressed last.
        if (gesture.pointers.size() == 1) {
          gesture = Gesture{};
          gesture.pointers.insert(id, at);
          gesture.downFocal = gesture.lastFocal = at;
          longPressPath_ = path;
          longPressTimer_.start();
        } else {
          // A second finger rules out a tap and a long press, and resizing begins at once, without
          // waiting for the slop.
          gesture.tapCandidate = false;
          longPressTimer_.stop();
          if (!gesture.longPressed) startScale(path, gesture);
        }
        return;
      }
      panGesture_.pointers.insert(id, at);
      // Focal point and span are measured again with the new finger, so the view does not jump
      // when the middle of the fingers shifts.
      panGesture_.lastFocal = focalOf(panGesture_.pointers);
      panGesture_.lastSpan = spanOf(panGesture_.pointers, panGesture_.lastFocal);
      return;
    }
    case OrvoPointerEvent::Phase::move: {
      if (auto owner = pointerOwner_.constFind(id); owner != pointerOwner_.constEnd()) {
        const QString path = *owner;
        Gesture& gesture = gestures_[path];
        gesture.pointers.insert(id, at);
        // After a long press, movement is ignored until the finger lifts, so the actions that were
        // opened are not joined by a drag.
        if (gesture.longPressed) return;
        if (!gesture.started) {
          const QPointF moved = at - gesture.downFocal;
          if (std::hypot(moved.x(), moved.y()) <= kSlop) return;
          gesture.tapCandidate = false;
          longPressTimer_.stop();
          startScale(path, gesture);
          // The drag starts where the finger went down, so the orb keeps under it.
          gesture.lastFocal = gesture.downFocal;
        }
        updateScale(path, gesture);
        return;
      }
      if (panGesture_.pointers.contains(id)) {
        panGesture_.pointers.insert(id, at);
        const QPointF focal = focalOf(panGesture_.pointers);
        const double span = spanOf(panGesture_.pointers, focal);
        // The view first follows the fingers' middle and is then scaled about it, so the canvas
        // point between the fingers stays there.
        QPointF pan = pan_ + (focal - panGesture_.lastFocal);
        double zoom = zoom_;
        if (panGesture_.pointers.size() > 1 && panGesture_.lastSpan > 0 && span > 0) {
          zoom = std::clamp(zoom_ * span / panGesture_.lastSpan, kMinZoom, kMaxZoom);
          pan = focal - (focal - pan) * (zoom / zoom_);
        }
        panGesture_.lastFocal = focal;
        panGesture_.lastSpan = span;
        setViewport(pan, zoom);
      }
      return;
    }
    case OrvoPointerEvent::Phase::up:
    case OrvoPointerEvent::Phase::cancel: {
      const bool cancel = event.phase == OrvoPointerEvent::Phase::cancel;
      if (auto owner = pointerOwner_.constFind(id); owner != pointerOwner_.constEnd()) {
        // Copied because the entry it comes from is removed on the next line.
        const QString path = *owner;
        pointerOwner_.remove(id);
        // When this is the last finger on the orbs, the active drag ends in here, before the
        // gesture's own record is cleared.
        releaseOrbPointer(id, cancel);
        auto found = gestures_.find(path);
        if (found == gestures_.end()) return;
        Gesture& gesture = *found;
        gesture.pointers.remove(id);
        if (!gesture.pointers.isEmpty()) {
          // The remaining fingers get a new reference for span and diameter. Without it, lifting
          // one finger of a pinch would change the size in a jump.
          if (gesture.started) startScale(path, gesture);
          return;
        }
        // A copy is needed because erasing the entry destroys what gesture refers to.
        const Gesture done = gesture;
        gestures_.erase(found);
        if (longPressPath_ == path) longPressTimer_.stop();
        // A started gesture also calls end. That matters when another orb still has a finger on it
        // and releaseOrbPointer held back; otherwise the drag is already over and end returns at
        // its first check.
        if (!done.started && done.tapCandidate && !done.longPressed && !cancel) tap(path);
        else if (done.started && indexOf(path) >= 0) end(path, layoutFor(indexOf(path)));
        return;
      }
      if (panGesture_.pointers.remove(id)) {
        panGesture_.lastFocal = focalOf(panGesture_.pointers);
        panGesture_.lastSpan = spanOf(panGesture_.pointers, panGesture_.lastFocal);
      }
      return;
    }
  }
}

// Takes the reference values from which updateScale works out movement and size. A single orb is
// active at a time: a gesture on a second one is marked as started but moves nothing.
void OrbCanvas::startScale(const QString& path, Gesture& gesture) {
  gesture.started = true;
  gesture.lastFocal = focalOf(gesture.pointers);
  gesture.initialSpan = spanOf(gesture.pointers, gesture.lastFocal);
  if (active_ && *active_ != path) return;
  const int index = indexOf(path);
  if (index < 0) return;
  active_ = path;
  startDiameter_ = layoutFor(index).diameter;
  if (gesture.pointers.size() >= 2) multiTouch_ = true;
}

void OrbCanvas::updateScale(const QString& path, Gesture& gesture) {
  const QPointF focal = focalOf(gesture.pointers);
  const QPointF movement = focal - gesture.lastFocal;
  // Updated before the early returns, so that movement ignored now is not added in one leap later.
  gesture.lastFocal = focal;
  if (!active_ || *active_ != path) return;
  const int count = int(gesture.pointers.size());
  if (count >= 2) multiTouch_ = true;
  // Outside organizing one finger cannot move an orb, while two can still resize and carry it.
  if (!config_.organizing && count < 2) return;
  const double span = spanOf(gesture.pointers, focal);
  // Relative to the span at the start: from 50 to 75 is 1.5, which takes a diameter of 88 to 132.
  // One finger leaves the size as it was.
  const double scale = count >= 2 && gesture.initialSpan > 0 ? span / gesture.initialSpan : 1.0;
  const int index = indexOf(path);
  if (index < 0) return;
  const Item& item = items_[size_t(index)];
  const OrvoOrbLayout base = layoutFor(index);
  const double theta = 2 * M_PI * rotation_;
  const double c = std::cos(theta), s = std::sin(theta);
  // A dragged orb follows the finger at any zoom: screen distance over the scale.
  const QPointF m = movement / zoom_;
  OrvoOrbLayout next;
  // Movement on screen is turned back by the present rotation, because layouts are stored
  // unrotated. At a quarter turn, 10 to the right is stored as dy - 10, which rotated() shows as
  // 10 to the right again.
  next.dx = std::clamp(base.dx + m.x() * c + m.y() * s, -1e6, 1e6);
  next.dy = std::clamp(base.dy - m.x() * s + m.y() * c, -1e6, 1e6);
  next.diameter = std::clamp(startDiameter_ * scale, 64.0, 220.0);
  std::optional<QString> target;
  bool over = false;
  if (config_.organizing && count == 1 && !multiTouch_) {
    const QRectF parent = parentTargetRect();
    // Judged by the finger and not by the orb's centre. The parent target wins over an orb beneath
    // it, and the loose files' orb cannot be moved there.
    over = !item.miscellaneous && !parent.isEmpty() && parent.contains(focal);
    if (!over && config_.onCombine) {
      const QPointF moved = rotated(next);
      double best = 0;
      for (size_t j = 0; j < items_.size(); ++j) {
        if (int(j) == index || items_[j].miscellaneous) continue;
        const OrvoOrbLayout other = layoutFor(int(j));
        const QPointF p = rotated(other);
        const double distance = std::hypot(p.x() - moved.x(), p.y() - moved.y());
        // A target is hit when the dragged centre comes within its radius plus 16, so within 60
        // for an orb of 88; of several, the nearest wins. The loose files' orb is no target,
        // though it can be dragged onto a folder.
        if (distance < other.diameter / 2 + 16 && (!target || distance < best)) {
          target = items_[j].path;
          best = distance;
        }
      }
    }
  }
  // Stored before relayout, which reads it through layoutFor. The canvas may grow as the orb moves
  // out, and relayout then corrects the pan so that the rest stays in place.
  live_.insert(key(path), next);
  dropTarget_ = target;
  overParent_ = over;
  relayout();
  QWidget::update();
}

// Ends the drag when the last finger leaves the orbs. One cancelled finger marks the whole round
// as cancelled. If the orb has gone meanwhile, its state is cleared and nothing is saved.
void OrbCanvas::releaseOrbPointer(int pointer, bool cancelled) {
  pointersOnOrbs_.remove(pointer);
  if (cancelled) cancelled_ = true;
  if (!pointersOnOrbs_.isEmpty() || !active_) return;
  const QString path = *active_;
  if (const int index = indexOf(path); index >= 0) {
    end(path, layoutFor(index));
    return;
  }
  active_.reset();
  dropTarget_.reset();
  overParent_ = false;
  live_.remove(key(path));
}

void OrbCanvas::end(const QString& path, const OrvoOrbLayout& layout) {
  // Ends a drag once: the first call clears active_, so a second call for the same orb has no
  // effect.
  if (!active_ || *active_ != path) return;
  // The outcome is copied and the drag state cleared before an operation starts, since that
  // operation may bring in a new configuration through setConfig.
  const std::optional<QString> target = dropTarget_;
  const bool over = overParent_;
  const QString k = key(path);
  const std::optional<OrvoOrbLayout> live = live_.contains(k) ? std::optional(live_.value(k)) : std::nullopt;
  const bool dropAllowed = !multiTouch_ && !cancelled_;
  const bool cancelled = cancelled_;
  active_.reset();
  dropTarget_.reset();
  overParent_ = false;
  if (cancelled) {
    // Without its live position the orb goes back to its saved or default place.
    live_.remove(k);
    relayout();
    QWidget::update();
    return;
  }
  // No drop took place, so the new place or size is saved. live_ is kept here, and the orb stays
  // where it was released until new layouts arrive.
  if (!config_.organizing || !dropAllowed || (!over && !target)) {
    relayout();
    QWidget::update();
    if (!config_.onSaveLayout) return;
    const OrvoOrbLayout saved = live.value_or(layout);
    // The callback is copied into the operation, so a later setConfig does not pull it away while
    // the save is running.
    run([save = config_.onSaveLayout, path, saved] { return save(path, saved); }, true);
    return;
  }
  // A drop does not change the layout: the orb returns to its former place while the move or
  // combination is carried out.
  live_.remove(k);
  relayout();
  QWidget::update();
  if (over && config_.onMoveToParent) {
    run([move = config_.onMoveToParent, path] { return move(path); }, false);
  } else if (target && config_.onCombine) {
    run([combine = config_.onCombine, path, into = *target] { return combine(path, into); }, false);
  }
}

void OrbCanvas::tap(const QString& path) {
  // Looked up again because the items may have changed while the finger was down.
  const int index = indexOf(path);
  if (index < 0) return;
  const Item& item = items_[size_t(index)];
  if (item.miscellaneous) {
    if (config_.onOpenMiscellaneous) run(config_.onOpenMiscellaneous, false);
  } else if (config_.onOpenFolder) {
    run([open = config_.onOpenFolder, entry = item.entry] { return open(entry); }, false);
  }
}

// The timer can fire for a gesture that has since moved, gained a finger or ended, so its state is
// checked again.
void OrbCanvas::longPress(const QString& path) {
  auto found = gestures_.find(path);
  if (found == gestures_.end() || found->started || found->pointers.size() != 1 || !found->tapCandidate) return;
  // Set before the checks below, so holding the loose files' orb opens nothing and does not count
  // as a tap on release either.
  found->longPressed = true;
  found->tapCandidate = false;
  const int index = indexOf(path);
  if (index < 0 || items_[size_t(index)].miscellaneous || !config_.onFolderActions) return;
  run([actions = config_.onFolderActions, entry = items_[size_t(index)].entry] { return actions(entry); }, false);
}

// Starts the operation and does not wait for it, so the pointer handler returns while the work
// goes on.
void OrbCanvas::run(std::function<QCoro::Task<void>()> operation, bool isSave) {
  runOperation(QPointer(this), std::move(operation), isSave);
}

// operation is taken by value and so stays in the coroutine's frame; a lambda's captures would
// otherwise be gone after the first wait.
QCoro::Task<void> OrbCanvas::runOperation(QPointer<OrbCanvas> self, std::function<QCoro::Task<void>()> operation,
                                          bool isSave) {
  try {
    // Called inside the try, so a failure before the task exists is logged like a later one.
    QCoro::Task<void> task = operation();
    co_await std::move(task);
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("An orb operation failed: ") + orvoFailureTypeName(std::current_exception()));
    // A failed save is reported to the user, other failures just go to the log. The canvas may
    // have been destroyed during the wait, hence the check of self.
    if (isSave && self) orvoShowSnackBar(self, {QString::fromUtf8(kSaveFailed)});
  }
}

}  // namespace orvo::files
