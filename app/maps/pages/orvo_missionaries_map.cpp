/*
 * Draws an interactive map of square tiles with a route and markers above them. Positions are
 * world pixels, the projected coordinates of the current zoom; relayout() turns the fields, the
 * zoom offset and the pan into the world position of the map's top left corner, and tiles and
 * markers are placed against it. Changes of fields, size, zoom or pan end in relayout(), while a
 * running drag only moves the child layer and joins the pan when the last finger lifts. The route
 * is projected in relayout() and thinned when painted, so painting relies on a layout done before.
 */
#include "app/maps/pages/orvo_missionaries_map.h"

#include <QtCore/QSet>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/maps/pages/orvo_map_tiles.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

namespace {

// The latitude at which the Mercator world ends as a square, with y at 0. Nearer the pole the
// logarithm in project() grows without bound.
constexpr double kMapEdgeLatitude = 85.0511;
// The layer reaches this far past every edge, so a drag shows tiles of the spare ring.
constexpr int kLayerMargin = 2 * MissionariesMap::kTileSize;
// Room kept between a cell's text and the ends of its shown part.
constexpr int kTextInset = 6;
constexpr double kMapTapSlop = 8;
constexpr qint64 kDoubleTapMicros = 300000;
constexpr double kDoubleTapSlop = 40;
const QColor kMapBackground(0x0B, 0x12, 0x20);
// How far the drawn route may stray from the projected one: a quarter pixel is below what a 6-pixel
// smoothed line shows.
constexpr double kRouteTolerance = 0.25;

// The route with every point dropped that lies within `tolerance` of the line its kept neighbours
// draw (Douglas–Peucker, without recursion).
QPolygonF simplifiedRoute(const QList<QPointF>& points, double tolerance) {
  const qsizetype n = points.size();
  if (n <= 2) return QPolygonF(points);
  QList<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  QList<std::pair<qsizetype, qsizetype>> spans{{0, n - 1}};
  const double limit = tolerance * tolerance;
  while (!spans.isEmpty()) {
    // The spans may be taken in any order: points are marked by index, and the result is read from
    // the marks in route order at the end.
    const auto [first, last] = spans.takeLast();
    const QPointF a = points[first];
    const QPointF d = points[last] - a;
    const double length = d.x() * d.x() + d.y() * d.y();
    double farthest = -1;
    qsizetype at = -1;
    for (qsizetype i = first + 1; i < last; ++i) {
      const QPointF v = points[i] - a;
      double distance;
      if (length > 0) {
        // Distance to the segment, not the infinite line, so a route that doubles back is kept.
        const double t = std::clamp((v.x() * d.x() + v.y() * d.y()) / length, 0.0, 1.0);
        const QPointF off = v - d * t;
        distance = off.x() * off.x() + off.y() * off.y();
      } else {
        distance = v.x() * v.x() + v.y() * v.y();
      }
      if (distance > farthest) {
        farthest = distance;
        at = i;
      }
    }
    // Both sides are squared: a tolerance of 0.25 gives a limit of 0.0625, so a point 0.3 pixels
    // off (0.09) is kept and splits the span, while a farthest point 0.2 off (0.04) drops together
    // with all others between the ends.
    if (at >= 0 && farthest > limit) {
      keep[at] = true;
      spans.append({first, at});
      spans.append({at, last});
    }
  }
  QPolygonF kept;
  for (qsizetype i = 0; i < n; ++i) {
    if (keep[i]) kept.append(points[i]);
  }
  return kept;
}
const QColor kUserBlue(0x1E, 0x88, 0xE5);
const QColor kDestinationRed(0xE5, 0x39, 0x35);

// Rounds down on both sides of zero: half a tile left of the world's edge is column -1, where a
// plain cast would give 0 a second time.
int floorDiv(double value) { return int(std::floor(value / MissionariesMap::kTileSize)); }

}  // namespace

// Tiles.

MissionariesMapTile::MissionariesMapTile(int zoom, int column, int row, QWidget* parent)
    : QWidget(parent), zoom_(zoom), column_(column), row_(row) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_OpaquePaintEvent);
  load_ = OrvoMapTileLoads::obtain(zoom, column, row);
  if (load_->isFinished()) {
    settle();
  } else {
    setAccessibleName(text());
    // The tile is the context of the connection, so Qt drops it with the tile; relayout() may
    // delete a tile whose load is still running.
    connect(load_.get(), &OrvoMapTileLoad::finished, this, [this] {
      settle();
      update();
      Q_EMIT changed();
    });
  }
}

void MissionariesMapTile::settle() {
  // Runs only once the load has finished, so whatever has not failed counts as shown. The state
  // must be set before text() is asked for the name.
  state_ = load_->hasFailed() ? State::failed : State::shown;
  // A cell that says something instead of its map says it to a screen reader as its name.
  setAccessibleName(text());
}

QString MissionariesMapTile::text() const {
  switch (state_) {
    case State::loading: return QStringLiteral("Loading map…");
    case State::failed: return QString::fromUtf8(kOrvoMapUnavailable);
    case State::shown: return {};
  }
  return {};
}

const QImage& MissionariesMapTile::image() const { return load_->image(); }

void MissionariesMapTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (state_ == State::shown) {
    painter.drawImage(rect(), load_->image());
    return;
  }
  painter.fillRect(rect(), kMapBackground);
  painter.setPen(QColor(0xC8, 0xD6, 0xE8));
  const QRect shown = textRect();
  // A sliver too low for a line says nothing; one too narrow for the words says what fits.
  const int room = shown.width() - 2 * kTextInset;
  if (room <= 0 || shown.height() < fontMetrics().height()) return;
  painter.drawText(shown, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, room));
}

QRect MissionariesMapTile::textRect() const {
  // The cell's say stands in the part of it the map shows, so a cell half past an edge of the map
  // still reads whole.
  const QWidget* map = parentWidget() ? parentWidget()->parentWidget() : nullptr;
  if (!map) return rect();
  // The map's corner is taken into the tile's coordinates: for a cell that begins 100 pixels left
  // of the map the corner is at x 100, so the text area begins there and not at 0.
  return rect() & QRect(mapFrom(map, QPoint(0, 0)), map->size());
}

// The markers and the route, above the tiles and moving with them.
class MissionariesMap::Markers : public QWidget {
 public:
  explicit Markers(MissionariesMap* map, QWidget* parent) : QWidget(parent), map_(map) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // From world pixels to the layer's own: subtracting the origin gives the place on the map, and
    // the margin is added because the layer begins that far outside it.
    const QPointF shift = QPointF(kLayerMargin, kLayerMargin) - map_->origin_;
    const MissionariesMapFields& fields = map_->fields_;
    // userPoint_ falls back to the centre coordinate when either user coordinate is absent, so the
    // dot then stands there.
    if (fields.showUser) {
      const QPointF at = map_->userPoint_ + shift;
      painter.setPen(QPen(Qt::white, 3));
      painter.setBrush(kUserBlue);
      painter.drawEllipse(at, 11, 11);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawEllipse(at, 4, 4);
    }
    const QPolygonF& route = map_->drawnRoute();
    if (route.size() >= 2) {
      QPainterPath path(route.front() + shift);
      for (qsizetype i = 1; i < route.size(); ++i) path.lineTo(route[i] + shift);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(kUserBlue, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.drawPath(path);
    }
    if (map_->hasDestination_) {
      // A pin of 30 x 30 whose point stands on the place.
      const QPointF at = map_->destinationPoint_ + shift;
      QPainterPath pin;
      pin.moveTo(at + QPointF(0, 15));
      pin.cubicTo(at + QPointF(-4, 6), at + QPointF(-10, 0), at + QPointF(-10, -6));
      // Begins at the left end, (-10, -6) from the middle; the negative sweep runs clockwise over
      // the top to (10, -6), where the next curve goes on.
      pin.arcTo(QRectF(at.x() - 10, at.y() - 16, 20, 20), 180, -180);
      pin.cubicTo(at + QPointF(10, 0), at + QPointF(4, 6), at + QPointF(0, 15));
      painter.setPen(QPen(Qt::white, 1.5));
      painter.setBrush(kDestinationRed);
      painter.drawPath(pin);
      painter.setPen(Qt::NoPen);
      painter.setBrush(Qt::white);
      painter.drawEllipse(at + QPointF(0, -6), 3.5, 3.5);
    }
  }

 private:
  MissionariesMap* map_;
};

// "© OpenStreetMap contributors" across the bottom; a tap opens the credits.
class MissionariesMap::Attribution : public QWidget {
 public:
  explicit Attribution(MissionariesMap* map) : QWidget(map), map_(map) {
    setObjectName(QStringLiteral("missionaries-map-attribution"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    text_ = new OrvoText(QStringLiteral("© OpenStreetMap contributors"));
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    OrvoTextStyle style;
    style.size = 11;
    style.color = QColor(0x20, 0x20, 0x20);
    text_->setStyleOverride(style);
    layout->addWidget(text_, 0, Qt::AlignRight | Qt::AlignVCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(255, 255, 255, 200)); }
  // A press that slides off the bar before it is released opens nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint())) map_->showCredits();
  }

 private:
  MissionariesMap* map_;
  OrvoText* text_;
};

// The map.

MissionariesMap::MissionariesMap(MissionariesMapFields fields, QWidget* parent) : QWidget(parent), fields_(std::move(fields)) {
  setObjectName(QStringLiteral("missionaries-map"));
  setAccessibleName(QStringLiteral("Interactive map. Drag to move, pinch or use buttons to zoom."));
  setAttribute(Qt::WA_OpaquePaintEvent);
  layer_ = new QWidget(this);
  layer_->setObjectName(QStringLiteral("missionaries-map-layer"));
  layer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  markers_ = new Markers(this, layer_);

  controls_ = new QWidget(this);
  controls_->setObjectName(QStringLiteral("missionaries-map-controls"));
  auto* column = new QVBoxLayout(controls_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  zoomIn_ = orvoIconButton(QStringLiteral("add"), QStringLiteral("Zoom in"), QStringLiteral("missionaries-map-zoom-in"));
  zoomOut_ = orvoIconButton(QStringLiteral("remove"), QStringLiteral("Zoom out"), QStringLiteral("missionaries-map-zoom-out"));
  recenter_ = orvoIconButton(QStringLiteral("center_focus_strong"), QStringLiteral("Recenter map"),
                             QStringLiteral("missionaries-map-recenter"));
  OrvoButtonStyle round;
  round.backgroundColor = orvoAllStates(QColor(255, 255, 255, 230));
  round.foregroundColor = orvoAllStates(QColor(0x10, 0x25, 0x4B));
  round.iconColor = orvoAllStates(QColor(0x10, 0x25, 0x4B));
  round.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(20), std::nullopt});
  round.minimumSize = QSizeF(40, 40);
  for (OrvoButton* button : {zoomIn_, zoomOut_, recenter_}) {
    button->setStyleOverride(round);
    column->addWidget(button);
  }
  orvoConnectPress(zoomIn_, [this] { zoomBy(1); });
  orvoConnectPress(zoomOut_, [this] { zoomBy(-1); });
  orvoConnectPress(recenter_, [this] { recenter(); });
  attribution_ = new Attribution(this);

  listener_ = new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
  if (!fields_.fill) setFixedHeight(260);
  // Comes last because it places the layer, the markers, the buttons and the bar, which must all
  // exist by then.
  relayout();
}

MissionariesMap::~MissionariesMap() = default;

QSize MissionariesMap::sizeHint() const { return {400, 260}; }

// Web Mercator in a world of 256 * 2^zoom pixels a side, with y growing southward. At zoom 1 the
// side is 512, so latitude 0, longitude 0 gives (256, 256). Longitude is not clamped; relayout()
// wraps the tile columns instead.
QPointF MissionariesMap::project(int zoom, double latitude, double longitude) {
  const double clamped = std::clamp(latitude, -kMapEdgeLatitude, kMapEdgeLatitude);
  const double scale = 256.0 * std::pow(2.0, zoom);
  const double x = (longitude + 180.0) / 360.0 * scale;
  const double sine = std::sin(clamped * std::numbers::pi / 180.0);
  const double y = (0.5 - std::log((1 + sine) / (1 - sine)) / (4 * std::numbers::pi)) * scale;
  return {x, y};
}

// The closest zoom, from 16 down, at which the destination lies less than the width minus 72
// across and less than 160 pixels down from the centre. Each step out halves the distances: on a
// map 400 wide the limit across is 328, so a gap of 1000 at zoom 16 becomes 500 at 15 and 250 at
// 14, which fits if the height does too.
int MissionariesMap::fitZoom(double width, double, double centerLatitude, double centerLongitude,
                             std::optional<double> destinationLatitude, std::optional<double> destinationLongitude) {
  if (!destinationLatitude || !destinationLongitude) return 16;
  int n = 16;
  while (n >= 0) {
    const QPointF c = project(n, centerLatitude, centerLongitude);
    const QPointF q = project(n, *destinationLatitude, *destinationLongitude);
    // Written so that a distance that is not a number counts as too large.
    if (!(std::abs(q.x() - c.x()) < width - 72)) {
      --n;
      continue;
    }
    if (std::abs(q.y() - c.y()) < 160) break;
    --n;
  }
  // When no zoom fits, as on a map no wider than 72, the loop ends at -1 and the whole world is
  // shown.
  return std::max(n, 0);
}

// The pan and the zoom offset stay as they are, so new fields, such as a moved user position, do
// not undo what the user has dragged or zoomed.
void MissionariesMap::setFields(MissionariesMapFields fields) {
  const bool fillChanged = fields.fill != fields_.fill;
  fields_ = std::move(fields);
  if (fillChanged) {
    if (fields_.fill) {
      setMinimumHeight(0);
      setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
      setFixedHeight(260);
    }
  }
  relayout();
}

QString MissionariesMap::spokenValue() const {
  return QStringLiteral("Zoom ") + QString::number(zoom_) + QStringLiteral(", pan ") +
         QString::number(qRound64(pan_.x())) + u',' + QString::number(qRound64(pan_.y()));
}

bool MissionariesMap::sameRoute() const { return fields_.route == cachedRoute_; }

// Thinned once for each zoom, because the tolerance is in pixels of that zoom, and kept until the
// route changes. routeProjection() must have run first, so that projectedRoute_ belongs to
// cachedZoom_. The reference holds only until the cache next changes.
const QPolygonF& MissionariesMap::drawnRoute() {
  auto found = drawnRoutes_.find(cachedZoom_);
  if (found == drawnRoutes_.end()) {
    found = drawnRoutes_.insert(cachedZoom_, simplifiedRoute(projectedRoute_, kRouteTolerance));
  }
  return *found;
}

const QList<QPointF>& MissionariesMap::routeProjection(int zoom) {
  if (sameRoute() && zoom == cachedZoom_) return projectedRoute_;
  // Must come before cachedRoute_ is replaced, since sameRoute() is true from then on and the old
  // route's lines would stay. A change of zoom alone keeps them for the way back.
  if (!sameRoute()) drawnRoutes_.clear();
  cachedRoute_ = fields_.route;
  cachedZoom_ = zoom;
  projectedRoute_.clear();
  if (cachedRoute_.size() >= 2) {
    ++routeProjections_;
    projectedRoute_.reserve(cachedRoute_.size());
    for (const OrvoMapCoordinate& point : std::as_const(cachedRoute_)) {
      projectedRoute_.append(project(zoom, point.latitude, point.longitude));
    }
  }
  return projectedRoute_;
}

void MissionariesMap::relayout() {
  const double width = this->width();
  const double height = this->height();
  const std::optional<double>& destLat = fields_.destinationLatitude;
  const std::optional<double>& destLon = fields_.destinationLongitude;
  hasDestination_ = destLat && destLon;
  // The offset counts from the fitted zoom, not from 0: a fit of 16 with an offset of 3 would give
  // 19 and is held at 18.
  zoom_ = std::clamp(fitZoom(width, height, fields_.centerLatitude, fields_.centerLongitude, destLat, destLon) + zoomOffset_, 0, 18);
  const QPointF c = project(zoom_, fields_.centerLatitude, fields_.centerLongitude);
  destinationPoint_ = hasDestination_ ? project(zoom_, *destLat, *destLon) : c;
  userPoint_ = fields_.userLatitude && fields_.userLongitude ? project(zoom_, *fields_.userLatitude, *fields_.userLongitude) : c;
  const QPointF viewCentre = hasDestination_ ? (c + destinationPoint_) / 2 : c;
  // The pan is subtracted, so the map follows the finger: with the view centre at x 1000, a width
  // of 400 and a pan of 50, the origin is 750 and the centre shows at 250 instead of 200.
  origin_ = viewCentre - QPointF(width / 2, height / 2) - pan_;
  routeProjection(zoom_);

  // The visible tiles and one spare ring; a tile that stays keeps its widget and its image. None
  // before the map has been given its size: tiles of the default size would be loads for nothing.
  QSet<QString> wanted;
  if (width > 0 && height > 0 && testAttribute(Qt::WA_Resized)) {
    const int rows = 1 << zoom_;
    for (int i = floorDiv(origin_.x()) - 1; i <= floorDiv(origin_.x() + width) + 1; ++i) {
      for (int j = floorDiv(origin_.y()) - 1; j <= floorDiv(origin_.y() + height) + 1; ++j) {
        if (j < 0 || j >= rows) continue;
        // The key holds the unwrapped column, so when a small world repeats across the map, each
        // copy of a tile has its own widget.
        const QString key = QStringLiteral("map-tile-") + QString::number(zoom_) + u'-' + QString::number(i) + u'-' +
                            QString::number(j);
        wanted.insert(key);
        MissionariesMapTile* tile = tiles_.value(key);
        if (!tile) {
          // The remainder keeps the sign in C++, hence the second round: with 4 columns, -1 gives
          // -1, then 3, the last column of the world.
          const int column = ((i % rows) + rows) % rows;
          tile = new MissionariesMapTile(zoom_, column, j, layer_);
          tile->setObjectName(key);
          tiles_.insert(key, tile);
          ++tileBuilds_;
        }
        tile->setGeometry(int(std::lround(i * kTileSize - origin_.x())) + kLayerMargin,
                          int(std::lround(j * kTileSize - origin_.y())) + kLayerMargin, kTileSize, kTileSize);
        // Qt keeps a child hidden that is added to a parent already on screen until it is shown.
        tile->show();
      }
    }
  }
  // The zoom is part of the key, so a change of zoom removes every old tile here. Without a size
  // nothing is wanted and all tiles go.
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    if (wanted.contains(it.key())) {
      ++it;
    } else {
      delete it.value();
      it = tiles_.erase(it);
    }
  }
  markers_->setGeometry(0, 0, int(width) + 2 * kLayerMargin, int(height) + 2 * kLayerMargin);
  // Tiles made above were stacked over the markers, so these must be raised again after each
  // layout.
  markers_->raise();
  markers_->update();
  moveLayer();
  placeChrome();
  setAccessibleDescription(spokenValue());
  Q_EMIT viewChanged();
}

// Nothing is projected or loaded here, which keeps a drag cheap; the tiles and markers travel as
// children of the layer, and relayout() fetches the new tiles when the drag ends.
void MissionariesMap::moveLayer() {
  layer_->setGeometry(int(std::lround(drag_.x())) - kLayerMargin, int(std::lround(drag_.y())) - kLayerMargin,
                      width() + 2 * kLayerMargin, height() + 2 * kLayerMargin);
  // A cell's text follows the shown part of the cell, which the move changed.
  for (MissionariesMapTile* tile : std::as_const(tiles_)) {
    if (tile->state() != MissionariesMapTile::State::shown) tile->update();
  }
}

void MissionariesMap::placeChrome() {
  const QSize controls = controls_->sizeHint();
  controls_->setGeometry(width() - 8 - controls.width(), int(fields_.controlsTop), controls.width(), controls.height());
  controls_->raise();
  const int barHeight = attribution_->sizeHint().height();
  attribution_->setGeometry(0, height() - barHeight, width(), barHeight);
  attribution_->raise();
  if (!fields_.fill) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), 16, 16);
    // The mask follows the size, so it is made anew with each layout; Qt also gives no mouse
    // events to the parts it cuts off.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
  } else {
    clearMask();
  }
}

void MissionariesMap::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), kMapBackground); }

void MissionariesMap::resizeEvent(QResizeEvent*) { relayout(); }

// The bar and the buttons lie over the map, outside any layout: when a text size or a look changes
// their size, they ask their parent, and only this places them again.
bool MissionariesMap::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) placeChrome();
  return QWidget::event(event);
}

void MissionariesMap::zoomBy(int steps) {
  const int next = std::clamp(zoomOffset_ + steps, kMinZoomOffset, kMaxZoomOffset);
  // At either end of the range there is nothing to lay out again, unless the route has changed
  // since it was last projected.
  if (next == zoomOffset_ && sameRoute()) return;
  zoomOffset_ = next;
  relayout();
}

void MissionariesMap::recenter() {
  if (pan_.isNull() && zoomOffset_ == 0 && sameRoute()) return;
  pan_ = QPointF();
  zoomOffset_ = 0;
  relayout();
}

void MissionariesMap::showCredits() {
  const QString credits = QStringLiteral("© OpenStreetMap contributors\n") + orvoMapTileConfig().attributionUrl;
  auto* text = new OrvoText(credits);
  text->setObjectName(QStringLiteral("missionaries-map-credits"));
  text->setTextFormat(Qt::PlainText);
  text->setSelectable(true);
  auto* box = new OrvoDialogBox(QStringLiteral("Map credits"), text, {});
  OrvoModalOptions options;
  options.name = QStringLiteral("map-credits");
  orvoShowDialog(this, box, options);
}

void MissionariesMap::pointer(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  if (event.phase == Phase::hover) return;
  const QPointF local = mapFromGlobal(event.globalPosition);
  if (event.phase == Phase::down) {
    // The buttons and the credits bar take their own presses.
    QWidget* under = childAt(local.toPoint());
    for (QWidget* chrome : {controls_, static_cast<QWidget*>(attribution_)}) {
      // The pointer is not entered in points_, so its later moves and its release are dropped as
      // well.
      if (under && (under == chrome || chrome->isAncestorOf(under))) return;
    }
    if (points_.isEmpty()) {
      // A new gesture.
      lastPinchScale_ = 1.0;
      drag_ = QPointF();
      moved_ = false;
      pinched_ = false;
    }
    points_.insert(event.pointer, local);
    if (points_.size() == 2) {
      const QList<QPointF> at = points_.values();
      startSpan_ = std::hypot(at[0].x() - at[1].x(), at[0].y() - at[1].y());
      lastPinchScale_ = 1.0;
      pinched_ = true;
    }
    return;
  }
  if (!points_.contains(event.pointer)) return;
  if (event.phase == Phase::move) {
    const QPointF before = points_.value(event.pointer);
    points_[event.pointer] = local;
    if (points_.size() == 1) {
      // After a pinch the finger that stays down does not drag; pinched_ holds until a new gesture
      // begins.
      if (pinched_) return;
      const QPointF delta = local - before;
      // Small moves are summed without being shown. Moves of 5 and then 4 pixels make 9, more than
      // the slop of 8, and the layer then shifts by all 9, so the map catches up with the finger.
      if (!moved_ && std::hypot(drag_.x() + delta.x(), drag_.y() + delta.y()) <= kMapTapSlop) {
        drag_ += delta;
        return;
      }
      moved_ = true;
      drag_ += delta;
      moveLayer();
      return;
    }
    // Two fingers set down on the same point have no span to divide by, so such a pinch does not
    // zoom.
    if (points_.size() == 2 && startSpan_ > 0) {
      const QList<QPointF> at = points_.values();
      const double scale = std::hypot(at[0].x() - at[1].x(), at[0].y() - at[1].y()) / startSpan_;
      // One step for each doubling, rounded, so the first comes at a stretch of about 1.41.
      // Fingers going from 100 to 150 pixels apart give log2(1.5), about 0.58, and so one step in;
      // the next is measured from 1.5. Without that new base every further move would zoom again.
      const int steps = int(std::round(std::log2(scale / lastPinchScale_)));
      if (steps != 0) {
        lastPinchScale_ = scale;
        zoomBy(steps);
      }
    }
    return;
  }
  points_.remove(event.pointer);
  if (!points_.isEmpty()) return;
  // A tap that trembled within the slop must not shift the map.
  if (!moved_) drag_ = QPointF();
  if (!drag_.isNull()) {
    // The drag becomes pan and is cleared before the layout: the origin moves by the same amount
    // as the layer goes back, so the picture does not jump. Left in place, it would count twice.
    pan_ += drag_;
    drag_ = QPointF();
    relayout();
    return;
  }
  // A drag that came back to its start has no offset left but is still no tap, which moved_
  // remembers; a press that ends other than by a release is none either.
  if (event.phase != Phase::up || moved_ || pinched_) return;
  if (lastTapMicros_ != 0 && event.micros - lastTapMicros_ <= kDoubleTapMicros &&
      std::hypot(local.x() - lastTapAt_.x(), local.y() - lastTapAt_.y()) <= kDoubleTapSlop) {
    // Zero means that no tap is waiting, so a third quick tap begins a new pair instead of
    // recentring again.
    lastTapMicros_ = 0;
    recenter();
    return;
  }
  lastTapMicros_ = event.micros;
  lastTapAt_ = local;
}
