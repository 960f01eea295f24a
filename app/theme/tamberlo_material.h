// The material of the branded look: the four palettes, the theme extension that carries the look,
// the card surface and the page backdrop.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <optional>

#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_theme_data.h"
#include "app/theme/tamberlo_presentation.h"

class OrvoTamberloPalette {
 public:
  QColor background, surface, panel, primary, action, onPrimary, ink, muted, border, accent, softAccent,
      scriptureSurface, frameBackground, topbar;

  // One of the four palettes; nothing else makes palettes.
  static const OrvoTamberloPalette& of(OrvoTamberloVisualStyle style, bool night);

 private:
  OrvoTamberloPalette() = default;
  static OrvoTamberloPalette make(std::initializer_list<QRgb> roles);
};

// The look inside a theme, for code below a theme without a presentation scope.
class OrvoTamberloThemeData : public OrvoThemeExtension {
 public:
  static constexpr const char kKey[] = "OrvoTamberloThemeData";
  OrvoTamberloThemeData(OrvoTamberloVisualStyle style, bool night) : visualStyle(style), night(night) {}
  QString key() const override { return kKey; }
  const OrvoTamberloPalette& palette() const { return OrvoTamberloPalette::of(visualStyle, night); }
  const OrvoTamberloVisualStyle visualStyle;
  const bool night;
};

struct OrvoTamberloLook {
  OrvoTamberloVisualStyle style = OrvoTamberloVisualStyle::royalLinen;
  bool night = false;
  const OrvoTamberloPalette& palette() const { return OrvoTamberloPalette::of(style, night); }
  bool operator==(const OrvoTamberloLook&) const = default;
};
// The branded look at a widget: the presentation scope's, else the theme extension's, else none.
std::optional<OrvoTamberloLook> orvoBrandedLookAt(const QWidget* widget);
// The look in force at a widget: the branded look, else linen by day.
OrvoTamberloLook orvoTamberloLookAt(const QWidget* widget);
// An app-bar action at a widget: on the wide layout the palette's filled colours (onPrimary on
// primary, the action colour by day) with 14-pixel corners; otherwise no override, so the bar's
// own style holds.
OrvoButtonStyle orvoTamberloBarActionStyle(const QWidget* widget, bool wide);
// A button on a tablet layout's surface: the surface fill (the panel colour when disabled), the
// action colour for text and icon (muted when disabled), the soft accent as overlay, and a
// 1-pixel edge in the border colour with 14-pixel corners.
OrvoButtonStyle orvoTamberloTabletButtonStyle(const OrvoTamberloPalette& palette);

// Calls `onChange` whenever the presentation scope or theme scope above `owner` changes; follows
// `owner` when it moves to another parent.
void orvoWatchTamberloLook(QWidget* owner, std::function<void()> onChange);

class OrvoTamberloBackdrop;

// The textures, blended into a premultiplied layer of `w` × `h` logical pixels at the layer's
// device pixel ratio: linen's weft and warp threads, and glass's fine grain.
void orvoTamberloLinenWeave(QImage& layer, double w, double h, const QColor& thread, bool night);
void orvoTamberloGlassGrain(QImage& layer, double w, double h, const QColor& grain, bool night);

// A surface's edge stroke and top highlight in `look` (device pixels, clear elsewhere), and the
// parts of a surface of `size` that hold them: apart from each other, and clear outside them.
QImage orvoTamberloSurfaceEdgeLayer(const OrvoTamberloLook& look, const QSize& size, qreal dpr, const OrvoCornerRadii& radii);
QList<QRect> orvoTamberloSurfaceEdgeParts(const QSize& size, const OrvoCornerRadii& radii);

// The two shadows of a surface of `size` and shape `radii` in `look`, drawn as the surface draws
// them, on a transparent picture with a margin of 64 around the surface.
QImage orvoTamberloSurfaceShadows(const OrvoTamberloLook& look, const QSize& size, const OrvoCornerRadii& radii);

// What a cached layer was painted for; a paint with an equal key reuses the layer. Each layer
// sets the fields it depends on.
struct OrvoTamberloLayerKey {
  QSize size;
  qreal dpr = 0;
  OrvoTamberloLook look;
  QRgb fill = 0;
  OrvoCornerRadii radii;
  QPoint origin;           // where a frosted area lies on its backdrop
  quint64 generation = 0;  // the backdrop layer a frosted area was blurred from
  bool operator==(const OrvoTamberloLayerKey&) const = default;
};

// The branded card surface: shadows, (frosted) fill, border, texture and edge light around a child.
class OrvoTamberloSurface : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoTamberloSurface(QWidget* child = nullptr, QWidget* parent = nullptr);

  void setBorderRadius(const OrvoCornerRadii& radii);
  OrvoCornerRadii borderRadius() const { return radii_; }
  void setPadding(const OrvoInsets& padding);
  void setColor(std::optional<QColor> color);
  // In cloudWhite, blur what lies behind; in both styles the surface keeps its own cached layers.
  void setFrost(bool frost);
  bool frost() const { return frost_; }

  // How many times the frosted background was blurred (a repaint with nothing changed behind reuses it).
  int blurCount() const { return blurCount_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // A card holding wrapped text is as tall as the text at the width the card is given.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void layoutChild();
  // Layouts read whether a widget without a layout of its own has a height for its width from its
  // size policy.
  void followChildHeightForWidth();
  void paintFrost(QPainter& painter, const OrvoTamberloLook& look);

  OrvoCornerRadii radii_ = OrvoCornerRadii::all(24);
  OrvoInsets padding_;
  std::optional<QColor> color_;
  bool frost_ = false;
  QWidget* edge_ = nullptr;
  QImage layer_;
  std::optional<OrvoTamberloLayerKey> layerKey_;
  QList<std::pair<OrvoTamberloLayerKey, QImage>> blurred_;  // most recent first
  int blurCount_ = 0;
};

// The page backdrop: gradient, ambient light and (in royalLinen) the linen weave behind one child.
class OrvoTamberloBackdrop : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoTamberloBackdrop(QWidget* child = nullptr, QWidget* parent = nullptr);

  // The painted layer (device pixels) and a number that changes whenever it is painted anew.
  const QImage& layer();
  quint64 layerGeneration() const { return generation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage layer_;
  std::optional<OrvoTamberloLayerKey> layerKey_;
  quint64 generation_ = 0;
};
