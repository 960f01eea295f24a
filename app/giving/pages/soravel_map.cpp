/*
 * Draws a world map of listed countries, zooms and pans it, and turns a tap into a country. Data
 * passed to configure() is captured with the current zoom in a SoravelWorldPainter, which is
 * compared with the previous one to decide whether a repaint is due. Wheel and pointer input goes
 * through setView(), which bounds the view; a change of zoom then reaches the painter through
 * zoomChanged(). Taps are converted back to unzoomed map coordinates and resolved by
 * soravelCountryAt(), which uses the same projection as the drawing.
 */
#include "app/giving/pages/soravel_map.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>
#include <cmath>

#include "app/toolkit/orvo_input_router.h"

namespace {

const QColor kBackgroundTop = QColor::fromRgba(0xFF16274A);
const QColor kBackgroundBottom = QColor::fromRgba(0xFF080F25);
const QColor kGraticule = QColor::fromRgba(0x155ED7CF);
const QColor kOutline = QColor::fromRgba(0xFF6794A0);
const QColor kSelectedFill = QColor::fromRgba(0xFFF1CA80);
const QColor kListedFill = QColor::fromRgba(0xFF375B8A);
const QColor kUnlistedFill = QColor::fromRgba(0xFF263448);
const QColor kMarkerRing = QColor::fromRgba(0xFF101C32);
const QColor kSelectedMarker = QColor::fromRgba(0xFFFFDB93);
const QColor kOtherMarker = QColor::fromRgba(0xFF94D7D0);

// In degrees, because paint() strokes after the projection is applied: on a map 720 wide at zoom 1
// a line is half a pixel thick, and it thickens as the map zooms in.
constexpr double kLineDegrees = 0.25;
// The tap radius of a marker. It equals the ring paint() draws as kMarkerInnerPixels + 1, so the
// two have to change together for taps to match what is seen.
constexpr double kMarkerOuterPixels = 4;
constexpr double kMarkerInnerPixels = 3;
constexpr double kCornerRadius = 20;
// Further than this from where it went down, a pointer drags instead of tapping.
constexpr double kTapSlop = 10;
// One wheel notch (120 eighths of a degree) zooms by this factor.
constexpr double kWheelNotchZoom = 1.2;

// Must agree with projection(), or taps miss the drawn markers. On a 720 by 360 map, longitude 0
// and latitude 45 give (360, 90).
QPointF project(double longitude, double latitude, QSizeF size) {
  return {(longitude + 180) / 360 * size.width(), (90 - latitude) / 180 * size.height()};
}

// Degrees to map coordinates: x grows east from -180, y grows south from 90.
QTransform projection(QSizeF size) {
  // Qt applies the last call to a point first: latitude is flipped, the origin moves to the top
  // left corner, then degrees become map units. For (0, 45) on a 720 by 360 map: (0, -45), (180,
  // 45), (360, 90).
  QTransform transform;
  transform.scale(size.width() / 360, size.height() / 180);
  transform.translate(180, 90);
  transform.scale(1, -1);
  return transform;
}

QSet<QString> codesOf(const QList<SoravelCountry>& countries) {
  QSet<QString> codes;
  for (const SoravelCountry& country : countries) codes.insert(country.code);
  return codes;
}

QSet<QString> codesOf(const QList<SoravelShape>& shapes) {
  QSet<QString> codes;
  for (const SoravelShape& shape : shapes) codes.insert(shape.code);
  return codes;
}

// The static empty list gives a missing list something to refer to. Otherwise the reference points
// into the list itself, so the caller must keep that list alive while using it.
const QList<SoravelCountry>& orEmpty(const SoravelCountries& list) {
  static const QList<SoravelCountry> none;
  return list ? *list : none;
}

const QList<SoravelShape>& orEmpty(const SoravelShapes& list) {
  static const QList<SoravelShape> none;
  return list ? *list : none;
}

}  // namespace

// Markers are tried before outlines, so a small country without an outline can be picked even
// where its marker lies over a neighbour's shape. The point is in unzoomed map coordinates.
std::optional<SoravelCountry> soravelCountryAt(const QList<SoravelCountry>& countries, QPointF point,
                                               const QList<SoravelShape>& shapes, QSizeF size, double zoom) {
  // The comparisons are negated so that a size or zoom that is not a number is rejected as well as
  // zero and negative ones.
  if (!(size.width() > 0) || !(size.height() > 0) || !std::isfinite(zoom) || !(zoom > 0)) return std::nullopt;
  QHash<QString, qsizetype> byCode;
  // If a code is listed twice, the later entry replaces the earlier and is the one an outline
  // resolves to.
  for (qsizetype i = 0; i < countries.size(); ++i) byCode.insert(countries[i].code, i);
  const QSet<QString> outlined = codesOf(shapes);

  const SoravelCountry* nearest = nullptr;
  double nearestDistance = 0;
  for (const SoravelCountry& country : countries) {
    if (outlined.contains(country.code)) continue;
    const QPointF centre = project(country.longitude, country.latitude, size);
    const double distance = std::hypot(point.x() - centre.x(), point.y() - centre.y());
    // Dividing by the zoom keeps the target four pixels on screen: at zoom 2 it is 2 map units. On
    // equal distances the earlier country stays.
    if (distance < kMarkerOuterPixels / zoom && (!nearest || distance < nearestDistance)) {
      nearest = &country;
      nearestDistance = distance;
    }
  }
  if (nearest) return *nearest;

  // The inverse of project(): on a 720 by 360 map, (360, 90) becomes longitude 0 and latitude 45.
  // Shape paths are in degrees, so they can be tested without being scaled.
  const QPointF degrees(point.x() / size.width() * 360 - 180, 90 - point.y() / size.height() * 180);
  for (const SoravelShape& shape : shapes) {
    const auto listed = byCode.constFind(shape.code);
    if (listed == byCode.constEnd()) continue;
    // The cheap rectangle test spares the exact path test for shapes nowhere near the point.
    if (!shape.path.boundingRect().contains(degrees)) continue;
    if (shape.path.contains(degrees)) return countries[*listed];
  }
  return std::nullopt;
}

// The brush is rebuilt only when the size changes. The returned reference is to the cached member,
// so a later call with another size changes what it refers to.
const QBrush& SoravelMapPaintResources::background(QSizeF size) {
  if (size_ && *size_ == size) return background_;
  QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
  gradient.setColorAt(0, kBackgroundTop);
  gradient.setColorAt(1, kBackgroundBottom);
  background_ = QBrush(gradient);
  size_ = size;
  ++builds_;
  return background_;
}

void SoravelWorldPainter::paint(QPainter& painter, QSizeF size) const {
  if (size.isEmpty()) return;
  // Filled before the projection is set, since the gradient runs in map units and not in degrees.
  painter.fillRect(QRectF(QPointF(0, 0), size), resources->background(size));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setTransform(projection(size), true);

  QPen grid(kGraticule, kLineDegrees);
  // A cosmetic pen would keep its width in pixels; this one is measured in degrees and follows the
  // zoom.
  grid.setCosmetic(false);
  painter.setPen(grid);
  for (int longitude = -180; longitude <= 180; longitude += 30) painter.drawLine(QPointF(longitude, -90), QPointF(longitude, 90));
  for (int latitude = -60; latitude <= 60; latitude += 30) painter.drawLine(QPointF(-180, latitude), QPointF(180, latitude));

  QPen outline(kOutline, kLineDegrees);
  outline.setJoinStyle(Qt::RoundJoin);
  // Zoomed in, most shapes lie off the canvas: those whose outline cannot reach it are skipped
  // before their outlines are stroked (two pixels to spare for the smoothing).
  const QPaintDevice* device = painter.device();
  QRectF shown = painter.combinedTransform().inverted().mapRect(
      QRectF(QPointF(0, 0), QSizeF(device->width(), device->height()) / device->devicePixelRatioF()));
  if (painter.hasClipping()) shown &= painter.clipBoundingRect();
  // The line width plus two screen pixels, in degrees: at width 720 and zoom 2 that is 0.25 + 0.5
  // = 0.75.
  const double spare = kLineDegrees + 2 * 360 / size.width() / scale;
  shown.adjust(-spare, -spare, spare, spare);
  // With a scale of zero or one that is not a number the margin is unusable, so nothing is skipped
  // and every shape is drawn.
  const bool cull = std::isfinite(spare) && shown.isValid();
  const QList<SoravelShape>& outlines = orEmpty(shapes);
  for (const SoravelShape& shape : outlines) {
    if (cull && !shape.path.controlPointRect().intersects(shown)) continue;
    // Selection is tested first, so a selected shape gets the selected colour whether or not its
    // country is listed.
    const QColor& fill = selectedCode && shape.code == *selectedCode ? kSelectedFill
                         : countryCodes && countryCodes->contains(shape.code) ? kListedFill
                                                                               : kUnlistedFill;
    painter.fillPath(shape.path, fill);
    painter.strokePath(shape.path, outline);
  }

  // Markers keep their size on screen: their radii in degrees shrink as the map zooms in.
  const double degreesPerPixel = 360 / size.width() / scale;
  // At width 720 and zoom 2 a pixel is 0.25 degrees, so the ring has a radius of 1 degree and the
  // dot 0.75.
  const double outer = (1 + kMarkerInnerPixels) * degreesPerPixel;
  const double inner = kMarkerInnerPixels * degreesPerPixel;
  painter.setPen(Qt::NoPen);
  for (const SoravelCountry& country : orEmpty(countries)) {
    const bool selected = selectedCode && country.code == *selectedCode;
    // An outlined country is already visible by its shape and gets a marker only while selected.
    if (!selected && shapeCodes && shapeCodes->contains(country.code)) continue;
    const QPointF centre(country.longitude, country.latitude);
    painter.setBrush(kMarkerRing);
    painter.drawEllipse(centre, outer, outer);
    painter.setBrush(selected ? kSelectedMarker : kOtherMarker);
    painter.drawEllipse(centre, inner, inner);
  }
  painter.restore();
}

bool SoravelWorldPainter::shouldRepaint(const SoravelWorldPainter& previous) const {
  // A zoom that is not a number never equals itself, so it always repaints.
  return countries != previous.countries || shapes != previous.shapes || selectedCode != previous.selectedCode ||
         !(scale == previous.scale) || countryCodes != previous.countryCodes || shapeCodes != previous.shapeCodes;
}

SoravelMap::SoravelMap(QWidget* parent)
    : QWidget(parent),
      countryCodes_(std::make_shared<const QSet<QString>>()),
      shapeCodes_(std::make_shared<const QSet<QString>>()),
      resources_(std::make_shared<SoravelMapPaintResources>()) {
  setObjectName(QStringLiteral("soravel-map"));
  setAccessibleName(QStringLiteral("World map. Tap a country or use country search below."));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAttribute(Qt::WA_OpaquePaintEvent);
  listener_ = new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
  refreshMembership();
  rebuild();
}

SoravelMap::~SoravelMap() = default;

// Zoom, pan and any gesture in progress are left as they are. The code sets must be refreshed
// before rebuild(), which hands them to the new painter.
void SoravelMap::configure(SoravelCountries countries, SoravelShapes shapes, std::optional<QString> selectedCode,
                           OnSelected onSelected) {
  countries_ = std::move(countries);
  shapes_ = std::move(shapes);
  selectedCode_ = std::move(selectedCode);
  onSelected_ = std::move(onSelected);
  refreshMembership();
  rebuild();
}

void SoravelMap::refreshMembership() {
  // A set is replaced only when its contents change, so the repaint test may compare identities.
  QSet<QString> countryCodes = codesOf(orEmpty(countries_));
  if (countryCodes != *countryCodes_) countryCodes_ = std::make_shared<const QSet<QString>>(std::move(countryCodes));
  QSet<QString> shapeCodes = codesOf(orEmpty(shapes_));
  if (shapeCodes != *shapeCodes_) shapeCodes_ = std::make_shared<const QSet<QString>>(std::move(shapeCodes));
}

// The comparison has to come before the move, while painter_ still holds what was last drawn. The
// shared resources are passed on, so the background brush survives the rebuild.
void SoravelMap::rebuild() {
  SoravelWorldPainter next{countries_, shapes_, selectedCode_, scale_, resources_, countryCodes_, shapeCodes_};
  ++rebuilds_;
  const bool repaint = next.shouldRepaint(painter_);
  painter_ = std::move(next);
  if (repaint) update();
}

// Wheel, drag, pinch and resize all change the view here, so the limits hold for each of them. A
// scale that is not finite is dropped, leaving the view unchanged.
void SoravelMap::setView(double scale, QPointF translation) {
  if (!std::isfinite(scale)) return;
  scale = std::clamp(scale, kSoravelMapMinZoom, kSoravelMapMaxZoom);
  // No margin beyond the map: the zoomed map always covers the view.
  const double minX = width() - width() * scale;
  const double minY = height() - height() * scale;
  // The offset runs from the view size minus the zoomed size up to 0: at width 400 and scale 2,
  // from -400 to 0. The inner minimum keeps the lower bound from exceeding the upper one, which
  // std::clamp requires.
  const QPointF kept(std::clamp(translation.x(), std::min(minX, 0.0), 0.0), std::clamp(translation.y(), std::min(minY, 0.0), 0.0));
  const QTransform next(scale, 0, 0, scale, kept.x(), kept.y());
  if (next == view_) return;
  // Must be stored before zoomChanged(), which reads the new scale back from it.
  view_ = next;
  update();
  zoomChanged();
}

void SoravelMap::zoomChanged() {
  const double largest = std::max(std::hypot(view_.m11(), view_.m12()), std::hypot(view_.m21(), view_.m22()));
  if (largest == scale_) return;  // pure panning: the drawing stays
  scale_ = largest;
  rebuild();
}

void SoravelMap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The corners outside the rounded map show the page behind it.
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  // Set before the view transform, so the rounded corners stay fixed to the widget instead of
  // zooming and panning with the map.
  painter.setClipPath(clip);
  painter.setTransform(view_);
  painter_.paint(painter, QSizeF(size()));
}

void SoravelMap::resizeEvent(QResizeEvent*) {
  // Keeps the view within the new bounds.
  setView(scale_, QPointF(view_.dx(), view_.dy()));
}

void SoravelMap::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  const double wanted = std::clamp(scale_ * std::pow(kWheelNotchZoom, steps), kSoravelMapMinZoom, kSoravelMapMaxZoom);
  if (steps == 0 || wanted == scale_) {
    event->ignore();  // at a limit the wheel scrolls the page
    return;
  }
  const QPointF at = event->position();
  // The map point under the cursor, kept in place by the new offset. From scale 1 with no offset,
  // one notch at (100, 50) gives scale 1.2 and offset (-20, -10), which setView() may still limit.
  const QPointF content = (at - QPointF(view_.dx(), view_.dy())) / scale_;
  setView(wanted, at - content * wanted);
  event->accept();
}

// Takes the current pointers and view as the new baseline for moves. It runs whenever a pointer
// lands or one of several lifts; without it the changed centre and span would make the map jump.
void SoravelMap::restartGesture() {
  QPointF sum;
  for (const QPointF& at : std::as_const(points_)) sum += at;
  startFocal_ = points_.isEmpty() ? QPointF() : sum / double(points_.size());
  double spread = 0;
  for (const QPointF& at : std::as_const(points_)) spread += std::hypot(at.x() - startFocal_.x(), at.y() - startFocal_.y());
  // The mean distance of the pointers from their centre. Two at x 100 and 300 give 100; spread to
  // 50 and 350 they give 150, so the pinch zooms by 1.5.
  startSpan_ = points_.isEmpty() ? 0 : spread / double(points_.size());
  startScale_ = scale_;
  startContent_ = (startFocal_ - QPointF(view_.dx(), view_.dy())) / scale_;
}

// A gesture lasts from the first pointer down until the last one is gone. Once moved_ is set it
// stays set for that whole time, so a drag that returns to its start, or a pinch reduced to one
// finger, does not end as a tap.
void SoravelMap::pointer(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  if (event.phase == Phase::hover) return;
  const QPointF local = mapFromGlobal(event.globalPosition);
  if (event.phase == Phase::down) {
    if (points_.isEmpty()) {
      moved_ = false;
      downAt_ = local;
    }
    points_.insert(event.pointer, local);
    if (points_.size() > 1) moved_ = true;  // a pinch is no tap
    restartGesture();
    return;
  }
  // Moves and releases of a pointer that did not go down here are ignored.
  if (!points_.contains(event.pointer)) return;
  if (event.phase == Phase::move) {
    points_[event.pointer] = local;
    if (std::hypot(local.x() - downAt_.x(), local.y() - downAt_.y()) > kTapSlop) moved_ = true;
    if (!moved_) return;
    QPointF sum;
    for (const QPointF& at : std::as_const(points_)) sum += at;
    const QPointF focal = sum / double(points_.size());
    double scale = startScale_;
    // One pointer only pans. The span check also avoids a division by zero when the pointers
    // started at the same spot.
    if (points_.size() > 1 && startSpan_ > 0) {
      double spread = 0;
      for (const QPointF& at : std::as_const(points_)) spread += std::hypot(at.x() - focal.x(), at.y() - focal.y());
      scale = startScale_ * (spread / double(points_.size())) / startSpan_;
    }
    scale = std::clamp(scale, kSoravelMapMinZoom, kSoravelMapMaxZoom);
    // The map point that was under the pointers' centre stays under it.
    setView(scale, focal - startContent_ * scale);
    return;
  }
  points_.remove(event.pointer);
  if (!points_.isEmpty()) {
    restartGesture();
    return;
  }
  // Only a real release selects; a gesture ended by any other phase just clears its pointer.
  if (event.phase == Phase::up && !moved_) tap(local);
}

// Undoes pan and zoom before the lookup, which expects unzoomed coordinates. With scale 2 and
// offset (-100, 0), a tap at (300, 80) looks up (200, 40).
void SoravelMap::tap(QPointF local) {
  const QPointF content = (local - QPointF(view_.dx(), view_.dy())) / scale_;
  const std::optional<SoravelCountry> found =
      soravelCountryAt(orEmpty(countries_), content, orEmpty(shapes_), QSizeF(size()), scale_);
  if (found && onSelected_) {
    const OnSelected callback = onSelected_;  // the page may configure the map again from it
    callback(*found);
  }
}
