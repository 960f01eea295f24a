#include "app/toolkit/orvo_blur.h"

#include <QtGui/QImage>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box pass of radius r along rows (horizontal) or columns, on premultiplied ARGB.
void boxPass(QImage& img, int r, bool horizontal) {
  if (r <= 0) return;
  const int w = img.width(), h = img.height();
  const int lines = horizontal ? h : w, length = horizontal ? w : h;
  std::vector<quint32> line(length);
  const int window = 2 * r + 1;
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> quint32& {
      return horizontal ? reinterpret_cast<quint32*>(img.scanLine(l))[i] : reinterpret_cast<quint32*>(img.scanLine(i))[l];
    };
    for (int i = 0; i < length; ++i) line[i] = at(i);
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](quint32 p, int sign) {
      sum[0] += sign * int(p >> 24);
      sum[1] += sign * int((p >> 16) & 0xff);
      sum[2] += sign * int((p >> 8) & 0xff);
      sum[3] += sign * int(p & 0xff);
    };
    auto px = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
    for (int i = -r; i <= r; ++i) add(px(i), 1);
    for (int i = 0; i < length; ++i) {
      at(i) = (quint32(sum[0] / window) << 24) | (quint32(sum[1] / window) << 16) | (quint32(sum[2] / window) << 8) |
              quint32(sum[3] / window);
      add(px(i - r), -1);
      add(px(i + r + 1), 1);
    }
  }
}

}  // namespace

QImage orvoBlurred(const QImage& image, double sigma) {
  QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (sigma <= 0 || out.isNull()) return out;
  // Three box passes whose widths match the Gaussian's variance.
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  const int r = std::max(1, int(std::lround((ideal - 1.0) / 2.0)));
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(out, r, true);
    boxPass(out, r, false);
  }
  return out;
}
