// The paint model both painting surfaces share: one stroke segment with its JSON form, and the
// immutable painting snapshot a store keeps and a renderer draws.
//
// A freehand line is a run of segments, each starting where the previous one ended; a tap is a
// segment from a point to that point + (0.01, 0.01).
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <nlohmann/json_fwd.hpp>

enum class PaintTool { brush, eraser };

// Stored by name: "ink", "pencil", "crayon", "marker".
enum class PaintStrokeFinish { ink, pencil, crayon, marker };

QString paintStrokeFinishName(PaintStrokeFinish finish);

struct PaintStroke {
  QPointF start;  // logical canvas units, origin top left, y downwards
  QPointF end;
  QColor color;   // its own alpha is not drawn: opacity is
  double size = 1;
  double opacity = 1;  // 0..1
  bool isEraser = false;  // paints the canvas colour instead of color
  bool glossy = false;
  PaintStrokeFinish finish = PaintStrokeFinish::ink;

  // {"sx","sy","ex","ey","color","size","opacity","isEraser","glossy","finish"} in that order,
  // the colour as a 32-bit ARGB integer.
  nlohmann::ordered_json toJson() const;
  // Reads that form. The six numbers must be numbers and "color" an integer (its low 32 bits are
  // the ARGB value); otherwise OrvoFormatError naming the field. The flags are true only for the
  // boolean true; an unknown or missing finish is ink. Ranges are the store's to check.
  static PaintStroke fromJson(const nlohmann::ordered_json& object);

  bool operator==(const PaintStroke& other) const = default;
};

// One painting; a value: the strokes are the owner's list as it was when the document was made.
struct OrvoPaintDocument {
  QString title;
  QString paletteName;
  QList<PaintStroke> strokes;  // in drawing order
  QColor canvasColor;          // the background, and what erasers paint
  QSizeF canvasSize;           // logical units
  double pixelRatio = 1;       // device pixels per logical unit for PNG rendering
  bool glossyBrush = false;    // glossy overlay on every non-eraser stroke
  bool canvasFrame = false;    // a gold frame line around the canvas

  bool operator==(const OrvoPaintDocument& other) const = default;
};
