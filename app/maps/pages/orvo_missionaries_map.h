// The one interactive map: 256-pixel Web Mercator tiles around a centre and a destination it
// fits on screen, a user marker, a destination marker and a route line. Dragging moves one layer
// by the running offset (no tile is rebuilt) and settles the pan when the pointers lift; pinching
// zooms by whole steps; a double tap recentres. Pointers are taken at the window.
//
// The owner describes the map anew with setFields() on each redraw; pan and zoom offset stay for
// as long as the map lives.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QPolygonF>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/maps/orvo_maps_store.h"

class OrvoButton;
class OrvoMapTileLoad;
class OrvoPointerListener;
struct OrvoPointerEvent;

struct MissionariesMapFields {
  double centerLatitude = 0;
  double centerLongitude = 0;
  // The destination counts only when both are present.
  std::optional<double> destinationLatitude;
  std::optional<double> destinationLongitude;
  // Without both the user marker stands at the centre.
  std::optional<double> userLatitude;
  std::optional<double> userLongitude;
  QString userLabel = QStringLiteral("Your GPS location");
  QList<OrvoMapCoordinate> route;  // drawn with at least 2 points
  bool showUser = true;
  bool fill = true;  // false: full width, 260 high, rounded corners
  double controlsTop = 8;
};

// One cell of the map: the image of its tile, or "Loading map…" / "Map unavailable".
class MissionariesMapTile : public QWidget {
  Q_OBJECT
 public:
  enum class State { loading, failed, shown };
  MissionariesMapTile(int zoom, int column, int row, QWidget* parent = nullptr);
  int zoom() const { return zoom_; }
  int column() const { return column_; }
  int row() const { return row_; }
  State state() const { return state_; }
  // What the cell says, empty while it shows its image.
  QString text() const;
  const QImage& image() const;
  // Where the text is drawn: the part of the cell inside the map, in the cell's coordinates.
  QRect textRect() const;

 Q_SIGNALS:
  void changed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void settle();
  int zoom_, column_, row_;
  std::shared_ptr<OrvoMapTileLoad> load_;
  State state_ = State::loading;
};

class MissionariesMap : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTileSize = 256;
  static constexpr int kMinZoomOffset = -18;
  static constexpr int kMaxZoomOffset = 4;

  explicit MissionariesMap(MissionariesMapFields fields, QWidget* parent = nullptr);
  ~MissionariesMap() override;

  // The owner's redraw: pan and zoom offset stay.
  void setFields(MissionariesMapFields fields);
  const MissionariesMapFields& fields() const { return fields_; }

  // World pixels at a zoom, the latitude clamped to the map's edge.
  static QPointF project(int zoom, double latitude, double longitude);
  // The highest zoom from 16 down at which centre and destination lie less than width - 72 apart
  // across and 160 apart down; 16 without a destination, 0 at the lowest.
  static int fitZoom(double width, double height, double centerLatitude, double centerLongitude,
                     std::optional<double> destinationLatitude, std::optional<double> destinationLongitude);

  int zoom() const { return zoom_; }
  int zoomOffset() const { return zoomOffset_; }
  QPointF pan() const { return pan_; }
  QPointF dragOffset() const { return drag_; }
  // "Zoom <z>, pan <x>,<y>".
  QString spokenValue() const;
  // World pixel at the map's top-left corner, before the running drag.
  QPointF origin() const { return origin_; }

  // The tiles on screen by key ("map-tile-<z>-<i>-<j>"), and how many were ever made.
  const QHash<QString, MissionariesMapTile*>& tiles() const { return tiles_; }
  int tileBuilds() const { return tileBuilds_; }
  // The layer that follows the finger (tiles, markers and route).
  QWidget* layer() const { return layer_; }
  // The route in world pixels at the current zoom, and how many times it was projected.
  const QList<QPointF>& projectedRoute() const { return projectedRoute_; }
  int routeProjections() const { return routeProjections_; }
  // The projected route as it is drawn, kept per zoom: the points within a quarter pixel of the
  // line through their neighbours dropped.
  const QPolygonF& drawnRoute();

  OrvoButton* zoomInButton() const { return zoomIn_; }
  OrvoButton* zoomOutButton() const { return zoomOut_; }
  OrvoButton* recenterButton() const { return recenter_; }
  QWidget* attributionBar() const { return attribution_; }
  // Opens "Map credits" (what a tap on the attribution bar does).
  void showCredits();

  void zoomBy(int steps);
  void recenter();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void viewChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Markers;
  class Attribution;
  void relayout();
  void placeChrome();
  void pointer(const OrvoPointerEvent& event);
  void moveLayer();
  const QList<QPointF>& routeProjection(int zoom);
  bool sameRoute() const;

  MissionariesMapFields fields_;
  QPointF pan_;
  int zoomOffset_ = 0;
  double lastPinchScale_ = 1.0;
  QPointF drag_;
  QList<OrvoMapCoordinate> cachedRoute_;
  int cachedZoom_ = -1;
  QList<QPointF> projectedRoute_;
  int routeProjections_ = 0;
  QHash<int, QPolygonF> drawnRoutes_;  // of the route in cachedRoute_

  int zoom_ = 16;
  QPointF origin_;
  QPointF userPoint_, destinationPoint_;
  bool hasDestination_ = false;

  QWidget* layer_;
  Markers* markers_;
  QWidget* controls_;
  OrvoButton* zoomIn_;
  OrvoButton* zoomOut_;
  OrvoButton* recenter_;
  QWidget* attribution_;
  QHash<QString, MissionariesMapTile*> tiles_;
  int tileBuilds_ = 0;

  OrvoPointerListener* listener_;
  QHash<int, QPointF> points_;  // local positions of the pointers down on the map itself
  double startSpan_ = 0;
  bool moved_ = false;
  bool pinched_ = false;
  qint64 lastTapMicros_ = 0;
  QPointF lastTapAt_;
};
