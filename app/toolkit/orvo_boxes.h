// Boxes that paint behind (or over) one child that fills them: a plain colour, or a decoration.
// A frame that draws its own card can clear them, so the card shows through without the page
// having to know.
#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_theme_data.h"

class QPainter;

// Draws `side` along the inside of the rounded rectangle (nothing for a zero width).
void orvoPaintBorderInside(QPainter& painter, const QRectF& box, const OrvoCornerRadii& radii,
                           const OrvoBorderSide& side);
// Fills the shape with `fill` (skipped when invalid or transparent), then draws its border inside it.
void orvoPaintShape(QPainter& painter, const QRectF& box, const OrvoShape& shape, const QColor& fill);

// Both keep one child over their whole area, as a scope does.
class OrvoColoredBox : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoColoredBox(QColor color, QWidget* child = nullptr, QWidget* parent = nullptr);

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  // While cleared the box paints nothing; its colour is kept for when it is not.
  void setCleared(bool cleared);
  bool isCleared() const { return cleared_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  bool cleared_ = false;
};

enum class OrvoDecorationPosition { background, foreground };

class OrvoDecoratedBox : public OrvoScopeWidget {
  Q_OBJECT
 public:
  OrvoDecoratedBox(OrvoBoxDecoration decoration, QWidget* child = nullptr,
                   OrvoDecorationPosition position = OrvoDecorationPosition::background, QWidget* parent = nullptr);

  void setDecoration(const OrvoBoxDecoration& decoration);
  const OrvoBoxDecoration& decoration() const { return decoration_; }
  OrvoDecorationPosition position() const { return position_; }
  // While cleared the box draws an empty decoration (no fill, no border).
  void setCleared(bool cleared);
  bool isCleared() const { return cleared_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  friend class OrvoDecorationOverlay;
  void paintDecoration(QPainter& painter) const;

  QWidget* overlay_ = nullptr;  // paints a foreground decoration over the child
  OrvoBoxDecoration decoration_;
  OrvoDecorationPosition position_;
  bool cleared_ = false;
};
