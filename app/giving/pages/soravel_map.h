// The World Giving map: the country outlines and the directory's countries in an equirectangular
// projection, with our own pan and zoom between 1x and 6x (drag, pinch from touch at the window,
// and the mouse wheel), and a tap that becomes a country through soravelCountryAt. The page owns
// the selection; the map only draws it. UI thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointF>
#include <QtCore/QSet>
#include <QtCore/QSizeF>
#include <QtGui/QBrush>
#include <QtGui/QTransform>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/giving/soravel_directory.h"

class OrvoPointerListener;
struct OrvoPointerEvent;
class QPainter;

using SoravelCountries = std::shared_ptr<const QList<SoravelCountry>>;
using SoravelShapes = std::shared_ptr<const QList<SoravelShape>>;
using SoravelCodes = std::shared_ptr<const QSet<QString>>;

inline constexpr double kSoravelMapMinZoom = 1;
inline constexpr double kSoravelMapMaxZoom = 6;

// The country at `point` (map coordinates before zoom and pan, for a map of `size` shown at
// `zoom`): the nearest outline-less marker closer than 4 screen pixels (the earlier on a tie),
// else the first listed outline holding the point; none on the sea, on unlisted land, in a hole
// and for an empty size or a zoom that is not a positive number.
std::optional<SoravelCountry> soravelCountryAt(const QList<SoravelCountry>& countries, QPointF point,
                                               const QList<SoravelShape>& shapes, QSizeF size, double zoom);

// Made once per map: the background gradient, cached for the size it was made for.
class SoravelMapPaintResources {
 public:
  const QBrush& background(QSizeF size);
  int backgroundBuilds() const { return builds_; }

 private:
  std::optional<QSizeF> size_;
  QBrush background_;
  int builds_ = 0;
};

// One immutable drawing of the world; the map makes a fresh one when its data or its zoom changes.
struct SoravelWorldPainter {
  SoravelCountries countries;
  SoravelShapes shapes;
  std::optional<QString> selectedCode;
  double scale = 1;
  std::shared_ptr<SoravelMapPaintResources> resources;
  SoravelCodes countryCodes;
  SoravelCodes shapeCodes;

  // Paints the map of `size` in its own coordinates (before zoom and pan).
  void paint(QPainter& painter, QSizeF size) const;
  // Lists and code sets compare by identity, the selection by value, the zoom exactly.
  bool shouldRepaint(const SoravelWorldPainter& previous) const;
};

class SoravelMap : public QWidget {
  Q_OBJECT
 public:
  using OnSelected = std::function<void(const SoravelCountry&)>;
  explicit SoravelMap(QWidget* parent = nullptr);
  ~SoravelMap() override;

  // The page's data; zoom and pan stay. The same lists, code and zoom repaint nothing.
  void configure(SoravelCountries countries, SoravelShapes shapes, std::optional<QString> selectedCode, OnSelected onSelected);

  double zoom() const { return scale_; }
  // Map coordinates to the widget's: zoom, then pan.
  QTransform viewTransform() const { return view_; }
  const SoravelWorldPainter& worldPainter() const { return painter_; }
  // How many drawings were made since the map was built.
  int rebuilds() const { return rebuilds_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width / 2; }
  QSize sizeHint() const override { return {720, 360}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void refreshMembership();
  void rebuild();
  // Sets zoom and pan, kept within 1..6 and without margins beyond the map.
  void setView(double scale, QPointF translation);
  void zoomChanged();
  void pointer(const OrvoPointerEvent& event);
  void restartGesture();
  void tap(QPointF local);

  SoravelCountries countries_;
  SoravelShapes shapes_;
  std::optional<QString> selectedCode_;
  OnSelected onSelected_;
  SoravelCodes countryCodes_;
  SoravelCodes shapeCodes_;
  std::shared_ptr<SoravelMapPaintResources> resources_;
  SoravelWorldPainter painter_;
  int rebuilds_ = 0;

  QTransform view_;
  double scale_ = 1;

  OrvoPointerListener* listener_ = nullptr;
  QHash<int, QPointF> points_;  // widget positions of the pointers down
  QPointF downAt_;
  bool moved_ = false;
  // The gesture's start: the pointers' centre and spread, the zoom and the map point under the centre.
  QPointF startFocal_;
  double startSpan_ = 0;
  double startScale_ = 1;
  QPointF startContent_;
};
