// The twenty artwork palettes of the paint programs: a painting's paletteName is matched against
// a palette's title when it is opened.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <array>

struct PaintingPalette {
  QString title;        // shown in the palette list; written as the painting's paletteName
  QString artist;       // the credit shown before the period
  QString period;
  std::array<QRgb, 20> colors;  // opaque, in swatch order
  QString description;  // may be empty (then not shown)

  // The fixed table, in its order.
  static const std::array<PaintingPalette, 20>& all();
  // The index of the palette with this title, or -1.
  static int indexOfTitle(const QString& title);
};
