// How well a text or an icon reads on what is painted behind it, measured on a grab of the widget:
// the ground is the colour most pixels of the area have, the ink the pixel that stands farthest
// from it. Anti-aliased edges only ever lie between the two, so the ratio is that of the glyphs'
// cores against their ground.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <cmath>

namespace orvo::test {

inline double srgbLuminance(QRgb pixel) {
  const auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

inline double contrastRatio(QRgb a, QRgb b) {
  const double la = srgbLuminance(a), lb = srgbLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct InkReading {
  QRgb ground = 0;
  QRgb ink = 0;
  double ratio = 1;
};

// `area` in the image's pixels; an empty area reads the whole image.
inline InkReading readInk(const QImage& grabbed, QRect area = {}) {
  const QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
  area = area.isEmpty() ? image.rect() : area & image.rect();
  InkReading reading;
  if (area.isEmpty()) return reading;
  QHash<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  }
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      reading.ground = it.key();
    }
  }
  reading.ink = reading.ground;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    const double ratio = contrastRatio(it.key(), reading.ground);
    if (ratio > reading.ratio) {
      reading.ratio = ratio;
      reading.ink = it.key();
    }
  }
  return reading;
}

// The ink of `part` as it shows inside `window` (a grab of the window, so what lies behind the
// part is painted too), read over `within` (in the part's coordinates; the whole part when empty).
// Keep rounded corners, borders and seams out of it: they are not the text's ground.
inline InkReading readInkOf(QWidget* window, const QWidget* part, QRect within = {}) {
  const QImage image = window->grab().toImage();
  const double ratio = image.devicePixelRatio();
  if (within.isEmpty()) within = part->rect();
  const QRect area(part->mapTo(window, within.topLeft()), within.size());
  const QRect pixels(int(area.x() * ratio), int(area.y() * ratio), int(area.width() * ratio), int(area.height() * ratio));
  return readInk(image, pixels);
}

// The square of `side` at the middle of `part`, in its coordinates (an icon's place).
inline QRect middleSquare(const QWidget* part, int side) {
  return QRect(part->width() / 2 - side / 2, part->height() / 2 - side / 2, side, side);
}

// `part`'s own rectangle without `inset` on each side.
inline QRect insetRect(const QWidget* part, int inset) { return part->rect().adjusted(inset, inset, -inset, -inset); }

inline QString describe(const InkReading& reading) {
  return QStringLiteral("ink %1 on %2, %3:1")
      .arg(QColor(reading.ink).name(), QColor(reading.ground).name())
      .arg(reading.ratio, 0, 'f', 2);
}

}  // namespace orvo::test
