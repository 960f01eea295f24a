#include "app/theme/tamberlo_material.h"

#include <QtCore/QChildEvent>
#include <QtCore/QHash>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPaintEngine>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QGraphicsEffect>
#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/common/orvo_worker_pool.h"
#include "app/theme/tamberlo_look_preparation.h"
#include "app/toolkit/orvo_blur.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Painters. Each draws on (0, 0, w, h) of the painter.

void AmbientLightPainter(QPainter& p, double w, double h, const QColor& primary, const QColor& accent, bool night) {
  if (w <= 0 || h <= 0) return;
  const double shorter = std::min(w, h);
  // The glows change over hundreds of pixels: painted at a quarter of the size and scaled up
  // smoothly they give the same picture for a sixteenth of the work.
  constexpr double kGlowScale = 4;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  QImage glow(std::max(2, int(std::ceil(w * dpr / kGlowScale))), std::max(2, int(std::ceil(h * dpr / kGlowScale))),
              QImage::Format_ARGB32_Premultiplied);
  glow.fill(Qt::transparent);
  {
    QPainter g(&glow);
    g.scale(glow.width() / w, glow.height() / h);
    auto radial = [&](double ax, double ay, double radius, const QColor& c) {
      QRadialGradient gradient(QPointF((ax + 1) / 2 * w, (ay + 1) / 2 * h), radius * shorter);
      gradient.setColorAt(0, c);
      gradient.setColorAt(1, orvoWithOpacity(c, 0));
      g.fillRect(QRectF(0, 0, w, h), gradient);
    };
    radial(-0.8, -0.7, 1.15, orvoWithOpacity(accent, night ? 0.12 : 0.16));
    radial(0.7, -0.15, 0.85, orvoWithOpacity(primary, night ? 0.24 : 0.13));
    radial(-0.6, -0.95, 0.95, orvoWithOpacity(QColor(255, 255, 255), night ? 0.055 : 0.42));
  }
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(0, 0, w, h), glow);
  p.restore();
  QPainterPath curve(QPointF(-0.15 * w, 0.64 * h));
  curve.cubicTo(QPointF(0.22 * w, -0.12 * h), QPointF(0.65 * w, 1.2 * h), QPointF(1.12 * w, 0.17 * h));
  QPen pen(orvoWithOpacity(primary, night ? 0.11 : 0.055), 0.17 * shorter);
  pen.setCapStyle(Qt::FlatCap);
  p.strokePath(curve, pen);
}

// The textures are threads and grains far thinner than a pixel. Stroking a thousand hairlines
// through the raster engine is the slowest part of a paint, so they are blended here straight into
// the layer's pixels with the coverage each device pixel gets; the picture is the same.

// x · a / 255 on each byte of a premultiplied pixel.
inline quint32 byteMul(quint32 x, quint32 a) {
  quint32 t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return x | t;
}

// Source-over of `premultiplied` at `coverage` (0..1) onto one pixel.
inline void blend(quint32& pixel, quint32 premultiplied, double coverage) {
  const int c = int(std::min(coverage, 1.0) * 255 + 0.5);
  if (c <= 0) return;
  const quint32 source = byteMul(premultiplied, quint32(c));
  pixel = source + byteMul(pixel, 255 - qAlpha(source));
}

// Length of [a0, a1] inside [b0, b1].
inline double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// A thread across the whole layer, `width` thick (logical pixels). Horizontal: its centre runs from
// y = `start` at the left edge to `start + rise` at the right edge; vertical: x runs the same way
// from the top edge to the bottom edge.
struct Thread {
  double start, rise, width;
  quint32 premultiplied;
};

// Up to three pixels a thread crosses on one line: the first index and the colour blended into
// each, already scaled by its coverage.
struct Crossing {
  int first = 0, count = 0;
  quint32 source[3] = {0, 0, 0};
};

Crossing crossingAt(const Thread& t, double along, double dpr, int length) {
  Crossing c;
  const double centre = (t.start + t.rise * along) * dpr, half = t.width * dpr / 2;
  const int first = std::max(0, int(std::floor(centre - half)));
  const int last = std::min({length - 1, int(std::floor(centre + half)), first + 2});
  c.first = first;
  for (int j = first; j <= last; ++j) {
    const int coverage = int(std::min(overlap(centre - half, centre + half, j, j + 1), 1.0) * 255 + 0.5);
    c.source[c.count++] = byteMul(t.premultiplied, quint32(std::max(coverage, 0)));
  }
  return c;
}

inline void blendSource(quint32& pixel, quint32 source) {
  if (source) pixel = source + byteMul(pixel, 255 - qAlpha(source));
}

#if defined(__SSE2__)

// One source for four neighbouring pixels (a clear one leaves them as they are: x · 255 / 255 is x
// in byteMul's rounding) and what it keeps of each pixel below, on the 16-bit lanes of its channels.
struct FourSources {
  __m128i source, keep;
};

FourSources fourSources(quint32 s) {
  return {_mm_set1_epi32(int(s)), _mm_set1_epi16(short(255 - qAlpha(s)))};
}

// blendSource on four pixels at once: byteMul's multiply and rounding on 16-bit lanes, then the
// source added as a whole pixel, so the pixels are the same.
inline void blendFour(quint32* pixels, const FourSources& four) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  auto scaled = [&](__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
  };
  const __m128i kept = _mm_packus_epi16(scaled(_mm_unpacklo_epi8(p, zero), four.keep),
                                        scaled(_mm_unpackhi_epi8(p, zero), four.keep));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_add_epi32(four.source, kept));
}

// blendSource on four pixels, each with a source of its own (a clear one leaves its pixel).
inline void blendEach(quint32* pixels, const quint32* sources) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(0x80);
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sources));
  const __m128i keep = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
  const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(keep, keep), _mm_packs_epi32(keep, keep));
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  auto scaled = [&](__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
  };
  const __m128i kept = _mm_packus_epi16(scaled(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi32(pairs, pairs)),
                                        scaled(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi32(pairs, pairs)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_add_epi32(s, kept));
}

// The vertical threads' crossings of one run of rows as planes over the row: plane d holds, for
// each pixel, the source of the (d+1)-th thread to reach it, so blending the planes in turn blends
// each pixel's sources in the threads' order. False when a pixel has more than kPlanes of them.
constexpr int kPlanes = 3;
struct RowPlanes {
  std::vector<quint32> plane[kPlanes];
  std::vector<quint8> depth;
  std::vector<int> groups[kPlanes];  // four-pixel groups with a source in the plane, in order
  int used = 0;

  explicit RowPlanes(int w) : depth(std::size_t(w)) {
    for (auto& p : plane) p.assign(std::size_t(w) + 3, 0);
  }
  bool fill(const std::vector<Crossing>& crossings) {
    for (int d = 0; d < used; ++d) {
      for (int g : groups[d]) std::fill_n(plane[d].begin() + 4 * g, 4, 0u);
      groups[d].clear();
    }
    std::fill(depth.begin(), depth.end(), 0);
    used = 0;
    for (const Crossing& c : crossings) {
      for (int k = 0; k < c.count; ++k) {
        const int x = c.first + k;
        const int d = depth[std::size_t(x)]++;
        if (d >= kPlanes) return false;
        plane[d][std::size_t(x)] = c.source[k];
        if (groups[d].empty() || groups[d].back() != x / 4) {
          if (groups[d].empty() || groups[d].back() < x / 4) groups[d].push_back(x / 4);
          else if (std::find(groups[d].begin(), groups[d].end(), x / 4) == groups[d].end()) {
            groups[d].insert(std::lower_bound(groups[d].begin(), groups[d].end(), x / 4), x / 4);
          }
        }
        used = std::max(used, d + 1);
      }
    }
    return true;
  }
};

#endif

// Horizontal threads are blended along their rows, vertical ones row by row, so the layer is
// walked in memory order. A thread's slope is a fraction of a pixel over the whole layer, so its
// crossing is worked out once per run of kRun pixels along it (it moves less than 0.02 pixel
// within a run).
void blendThreads(QImage& layer, const std::vector<Thread>& horizontal, const std::vector<Thread>& vertical) {
  constexpr int kRun = 32;
  const double dpr = layer.devicePixelRatio();
  const int w = layer.width(), h = layer.height();
  uchar* bits = layer.bits();
  const qsizetype stride = layer.bytesPerLine();
  for (const Thread& t : horizontal) {
    for (int x0 = 0; x0 < w; x0 += kRun) {
      const int x1 = std::min(w, x0 + kRun);
      const Crossing c = crossingAt(t, (x0 + x1) / 2.0 / w, dpr, h);
      for (int k = 0; k < c.count; ++k) {
        auto* row = reinterpret_cast<quint32*>(bits + (c.first + k) * stride);
        int x = x0;
#if defined(__SSE2__)
        const FourSources four = fourSources(c.source[k]);
        for (; x + 4 <= x1; x += 4) blendFour(row + x, four);
#endif
        for (; x < x1; ++x) blendSource(row[x], c.source[k]);
      }
    }
  }
  // A vertical thread crosses a row in one or two pixels, often those the thread beside it
  // crossed: these stay one pixel at a time, as wider loads over the last stores stall.
  std::vector<Crossing> crossings(vertical.size());
#if defined(__SSE2__)
  // Or, where the pixels are many, the run's crossings as planes blended four pixels at a time.
  std::optional<RowPlanes> planes;
  if (w >= 64 && !vertical.empty()) planes.emplace(w);
#endif
  for (int y0 = 0; y0 < h; y0 += kRun) {
    const int y1 = std::min(h, y0 + kRun);
    for (std::size_t i = 0; i < vertical.size(); ++i) crossings[i] = crossingAt(vertical[i], (y0 + y1) / 2.0 / h, dpr, w);
#if defined(__SSE2__)
    if (planes && planes->fill(crossings)) {
      for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        for (int d = 0; d < planes->used; ++d) {
          const quint32* sources = planes->plane[d].data();
          for (int g : planes->groups[d]) {
            const int x = 4 * g;
            if (x + 4 <= w) {
              blendEach(row + x, sources + x);
            } else {
              for (int i = x; i < w; ++i) blendSource(row[i], sources[i]);
            }
          }
        }
      }
      continue;
    }
#endif
    for (int y = y0; y < y1; ++y) {
      auto* row = reinterpret_cast<quint32*>(bits + y * stride);
      for (const Crossing& c : crossings) {
        for (int k = 0; k < c.count; ++k) blendSource(row[c.first + k], c.source[k]);
      }
    }
  }
}

quint32 premultipliedOf(const QColor& color) { return qPremultiply(color.rgba()); }

}  // namespace

void orvoTamberloLinenWeave(QImage& layer, double w, double h, const QColor& thread, bool night) {
  if (w <= 0 || h <= 0 || layer.isNull()) return;
  std::vector<Thread> weft, warp;
  for (int i = 0; 2.2 * i < h; ++i) {
    const double y = 2.2 * i + (i % 3) * 0.18;
    weft.push_back({y, 0.45, 0.4, premultipliedOf(orvoWithOpacity(thread, (night ? 0.024 : 0.028) + (i % 5) * 0.002))});
  }
  const quint32 warpColor = premultipliedOf(orvoWithOpacity(thread, night ? 0.020 : 0.024));
  const quint32 highlight = premultipliedOf(orvoWithOpacity(QColor(255, 255, 255), night ? 0.022 : 0.13));
  for (int i = 0; 2.8 * i < w; ++i) {
    const double x = 2.8 * i + (i % 4) * 0.13;
    warp.push_back({x, 0.35, 0.4, warpColor});
    if (i % 3 == 0) warp.push_back({x + 0.65, 0.35, 0.35, highlight});
  }
  blendThreads(layer, weft, warp);
}

void orvoTamberloGlassGrain(QImage& layer, double w, double h, const QColor& grain, bool night) {
  if (w <= 0 || h <= 0 || layer.isNull()) return;
  const double dpr = layer.devicePixelRatio();
  const quint32 fill = premultipliedOf(orvoWithOpacity(grain, night ? 0.035 : 0.026));
  uchar* bits = layer.bits();
  const qsizetype stride = layer.bytesPerLine();
  for (int r = 0; 6 * r < h; ++r) {
    for (int c = 0; 7 * c < w; ++c) {
      const double x0 = (7 * c + ((13 * r + 7 * c) % 5)) * dpr, y0 = (6 * r + ((3 * r + 11 * c) % 4)) * dpr;
      const double x1 = x0 + 0.6 * dpr, y1 = y0 + 0.6 * dpr;
      for (int y = int(y0); y <= std::min(layer.height() - 1, int(y1)); ++y) {
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        for (int x = int(x0); x <= std::min(layer.width() - 1, int(x1)); ++x) {
          blend(row[x], fill, overlap(x0, x1, x, x + 1) * overlap(y0, y1, y, y + 1));
        }
      }
    }
  }
}

namespace {

void SurfaceEdgePainter(QPainter& p, double w, double h, const QColor& edge, const QColor& highlight,
                        const OrvoCornerRadii& radii) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(orvoWithOpacity(edge, 0.65), 0.7));
  p.drawPath(radii.path(QRectF(0.5, 0.5, w - 1.0, h - 1.0)));
  p.setPen(QPen(highlight, 0.8));
  p.drawLine(QPointF(radii.topLeft, 1), QPointF(w - radii.topRight, 1));
}

// A clear layer. Its memory comes zeroed (transparent in premultiplied ARGB) from calloc, which
// for a large layer maps fresh pages instead of writing them: a page that nothing paints, such as
// the middle of a card's edge layer, is never touched at all.
QImage newLayer(const QSize& size, qreal dpr) {
  const int w = std::max(1, int(std::ceil(size.width() * dpr))), h = std::max(1, int(std::ceil(size.height() * dpr)));
  void* bits = std::calloc(std::size_t(w) * std::size_t(h), 4);
  if (!bits) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
  }
  QImage image(static_cast<uchar*>(bits), w, h, qsizetype(w) * 4, QImage::Format_ARGB32_Premultiplied, std::free, bits);
  image.setDevicePixelRatio(dpr);
  return image;
}

QColor edgeHighlight(const OrvoTamberloPalette& P, bool night) {
  return night ? orvoLerpColor(P.border, QColor(255, 255, 255), 0.12) : orvoWithOpacity(QColor(255, 255, 255), 0.88);
}

// A blur radius given as a shadow radius, converted to a standard deviation.
double sigmaForBlurRadius(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

// Recently painted layers by what they were painted for, most recent first, kept within a byte
// budget: equal cards share one picture, and a look switched back to is not painted again.
template <typename Value>
class RecentLayers {
 public:
  RecentLayers(qsizetype budgetBytes, qsizetype maxEntries) : budget_(budgetBytes), maxEntries_(maxEntries) {}
  Value get(const OrvoTamberloLayerKey& key, const std::function<Value()>& make) {
    for (qsizetype i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) {
        if (i > 0) entries_.move(i, 0);
        return entries_.first().second;
      }
    }
    entries_.prepend({key, make()});
    trim();
    return entries_.first().second;
  }
  void clear() { entries_.clear(); }
  qsizetype bytes() const {
    qsizetype total = 0;
    for (const auto& entry : entries_) total += sizeOf(entry.second);
    return total;
  }
  bool contains(const OrvoTamberloLayerKey& key) const {
    for (const auto& entry : entries_) {
      if (entry.first == key) return true;
    }
    return false;
  }
  // Keeps a layer painted ahead of need as the most recent: it is about to be used, while what it
  // pushes out is what no switch needs. Widgets showing a layer hold their own copy of it.
  void keep(const OrvoTamberloLayerKey& key, Value value) {
    if (contains(key)) return;
    entries_.prepend({key, std::move(value)});
    trim();
  }

 private:
  void trim() {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
      bytes += sizeOf(entries_[i].second);
      // The newest entry always stays, whatever its size.
      if (i > 0 && (bytes > budget_ || i >= maxEntries_)) {
        entries_.resize(i);
        break;
      }
    }
  }
  static qsizetype sizeOf(const QImage& image) { return image.sizeInBytes(); }
  template <typename T>
  static qsizetype sizeOf(const T& value) {
    if constexpr (requires { value.bytes(); }) return value.bytes();
    else return value.image.sizeInBytes();
  }
  qsizetype budget_, maxEntries_;
  QList<std::pair<OrvoTamberloLayerKey, Value>> entries_;
};

constexpr qsizetype kMiB = 1024 * 1024;

int paintedHere = 0;  // layers painted on the UI thread, when a paint needed them

// A surface's two shadows at its smallest size that keeps the corners and the blur apart. Away from
// its corners a blurred rounded rectangle does not change along its sides, so the shadows of any
// larger surface of that shape are this picture with its middle row and column repeated out to
// the surface's size: every card of one shape and look shares one blur, whatever its size.
struct ShadowTile {
  QImage image;   // the shadows of a surface of the tile's size, with the margin around it
  QPoint middle;  // the column and row that are repeated (image coordinates)
  // The pieces repeated along a side or over the middle, as textures, by band (0 before the middle,
  // 1 the middle, 2 after it); only those with a 1 in them are kept. The repeated column or row is
  // laid side by side kRepeat times in its piece: the raster engine blends a texture one copy of
  // it at a time, and one pixel per call over a whole card costs more than the card itself.
  QImage pieces[3][3];
  qsizetype bytes() const {
    qsizetype total = image.sizeInBytes();
    for (const auto& row : pieces) {
      for (const QImage& piece : row) total += piece.sizeInBytes();
    }
    return total;
  }
};

// Tiles by the size they were blurred at, shape and look. The budgets hold the layers of a home in
// all four looks.
RecentLayers<ShadowTile>& shadowTiles() {
  static RecentLayers<ShadowTile> recent(16 * kMiB, 64);
  return recent;
}

// A surface's stroked edge, kept as the parts of it that hold the stroke: a card's whole edge
// layer is as large as the card, though all but its border is clear.
struct EdgeParts {
  QList<std::pair<QRect, QImage>> parts;  // logical place in the surface, device pixels
  qsizetype bytes() const {
    qsizetype total = 0;
    for (const auto& part : parts) total += part.second.sizeInBytes();
    return total;
  }
};

// Surfaces' stroked edges by size, pixel ratio, look and corners.
RecentLayers<EdgeParts>& edgeLayers() {
  static RecentLayers<EdgeParts> edges(4 * kMiB, 64);
  return edges;
}

// Frosted areas blurred ahead for a look not shown yet, by area and backdrop layer.
RecentLayers<QImage>& frostLayers() {
  static RecentLayers<QImage> frosts(48 * kMiB, 24);
  return frosts;
}

// The fill each surface was last painted with, so its fill in another look can be told.
QHash<const QObject*, QRgb>& lastFills() {
  static QHash<const QObject*, QRgb> fills;
  return fills;
}

constexpr int kShadowMargin = 64;
// The wide, soft shadow and the tight one under the edge: blur radius and offset.
constexpr double kAmbientBlur = 30, kEdgeBlur = 3;
constexpr QPoint kAmbientOffset(0, 12), kEdgeOffset(0, 1);

// Beyond this distance a blur of `blur` takes no colour from a pixel.
int blurReach(double blur) { return int(std::ceil(3 * sigmaForBlurRadius(blur))) + 2; }

int largestCorner(const OrvoCornerRadii& r) {
  return int(std::ceil(std::max({r.topLeft, r.topRight, r.bottomRight, r.bottomLeft})));
}

// The size a surface's shadows are blurred at: its own, up to the smallest that holds both corners
// and the wide shadow's reach between them.
QSize shadowTileSize(const QSize& size, const OrvoCornerRadii& r) {
  const int side = 2 * (largestCorner(r) + blurReach(kAmbientBlur)) + 1;
  return QSize(std::min(size.width(), side), std::min(size.height(), side));
}

// The shape filled in `color` at `offset` inside the margin, blurred.
QImage blurredShape(const QColor& color, QPoint offset, double blur, const QSize& size, const OrvoCornerRadii& r) {
  QImage shape(size + QSize(2 * kShadowMargin, 2 * kShadowMargin), QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  {
    QPainter p(&shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(r.path(QRectF(QPointF(kShadowMargin, kShadowMargin) + offset, QSizeF(size))), color);
  }
  return orvoBlurred(std::move(shape), sigmaForBlurRadius(blur));
}

constexpr int kRepeat = 64;

// `piece` laid `across` times side by side and `down` times one under the other.
QImage repeatedPiece(const QImage& piece, int across, int down) {
  if (across == 1 && down == 1) return piece;
  QImage out(piece.width() * across, piece.height() * down, piece.format());
  const qsizetype rowBytes = qsizetype(piece.width()) * 4;
  for (int y = 0; y < out.height(); ++y) {
    const uchar* from = piece.constScanLine(y % piece.height());
    uchar* to = out.scanLine(y);
    for (int i = 0; i < across; ++i) std::memcpy(to + i * rowBytes, from, std::size_t(rowBytes));
  }
  return out;
}

// Safe on any thread. The middle lies where the wide shadow stops changing along the sides; the
// tight one, reaching less far, has stopped there too.
ShadowTile paintShadowTile(const OrvoTamberloLook& look, const QSize& tileSize, const OrvoCornerRadii& r) {
  const auto& P = look.palette();
  ShadowTile tile;
  tile.image = QImage(tileSize + QSize(2 * kShadowMargin, 2 * kShadowMargin), QImage::Format_ARGB32_Premultiplied);
  tile.image.fill(Qt::transparent);
  {
    QPainter p(&tile.image);
    p.drawImage(0, 0, blurredShape(orvoWithOpacity(P.ink, look.night ? 0.13 : 0.08), kAmbientOffset, kAmbientBlur, tileSize, r));
    p.drawImage(0, 0, blurredShape(orvoWithOpacity(P.primary, look.night ? 0.10 : 0.04), kEdgeOffset, kEdgeBlur, tileSize, r));
  }
  const int inset = largestCorner(r) + blurReach(kAmbientBlur);
  tile.middle = QPoint(std::min(kShadowMargin + kAmbientOffset.x() + inset, tile.image.width() - 1),
                       std::min(kShadowMargin + kAmbientOffset.y() + inset, tile.image.height() - 1));
  const int xs[] = {0, tile.middle.x(), tile.middle.x() + 1, tile.image.width()};
  const int ys[] = {0, tile.middle.y(), tile.middle.y() + 1, tile.image.height()};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      if (row != 1 && column != 1) continue;
      const QImage piece = tile.image.copy(QRect(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1)));
      tile.pieces[row][column] = repeatedPiece(piece, column == 1 ? kRepeat : 1, row == 1 ? kRepeat : 1);
    }
  }
  return tile;
}

// Draws the shadows of a surface of `size` from its tile, the tile's top-left corner at `at`: the
// corners as they are, the middle row and column repeated along the sides and over the middle.
void drawShadowTile(QPainter& painter, QPoint at, const ShadowTile& tile, const QSize& size) {
  const QImage& image = tile.image;
  const QSize grown = size + QSize(2 * kShadowMargin, 2 * kShadowMargin) - image.size();
  if (grown.isNull()) {
    painter.drawImage(at, image);
    return;
  }
  const int xs[] = {0, tile.middle.x(), tile.middle.x() + 1, image.width()};
  const int ys[] = {0, tile.middle.y(), tile.middle.y() + 1, image.height()};
  auto placed = [](const int* edges, int band, int growth) { return edges[band] + (band > 1 ? growth : 0); };
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const QRect source(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
      if (source.isEmpty()) continue;
      const QPoint topLeft = at + QPoint(placed(xs, column, grown.width()), placed(ys, row, grown.height()));
      const QSize extent(source.width() + (column == 1 ? grown.width() : 0), source.height() + (row == 1 ? grown.height() : 0));
      if (extent == source.size()) {
        painter.drawImage(topLeft, image, source);
        continue;
      }
      // A repeated piece tiles its texture from its own corner: pixel for pixel the same column or
      // row again.
      QBrush texture(tile.pieces[row][column]);
      texture.setTransform(QTransform::fromTranslate(topLeft.x(), topLeft.y()));
      painter.fillRect(QRect(topLeft, extent), texture);
    }
  }
}

// The two shadows of a surface, painted outside and beneath it; the tile is shared by size, radii
// and colours.
class SurfaceShadowEffect : public QGraphicsEffect {
 public:
  explicit SurfaceShadowEffect(OrvoTamberloSurface* surface) : QGraphicsEffect(surface), surface_(surface) {}
  static constexpr int kMargin = kShadowMargin;
  const OrvoTamberloSurface* surface() const { return surface_; }
  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.adjusted(-kMargin, -kMargin, kMargin, kMargin);
  }

 protected:
  void draw(QPainter* painter) override {
    const OrvoTamberloLook look = orvoTamberloLookAt(surface_);
    const QSize size = surface_->size();
    const auto r = surface_->borderRadius();
    const OrvoTamberloLayerKey key{.size = shadowTileSize(size, r), .look = look, .radii = r};
    if (key != key_) {
      key_ = key;
      tile_ = shadowTiles().get(key, [&] {
        ++paintedHere;
        return paintShadowTile(look, key.size, r);
      });
    }
    drawShadowTile(*painter, QPoint(-kMargin, -kMargin), tile_, size);
    drawSource(painter);
  }

 private:
  OrvoTamberloSurface* surface_;
  std::optional<OrvoTamberloLayerKey> key_;
  ShadowTile tile_;
};

}  // namespace

QImage orvoTamberloSurfaceShadows(const OrvoTamberloLook& look, const QSize& size, const OrvoCornerRadii& radii) {
  const OrvoTamberloLayerKey key{.size = shadowTileSize(size, radii), .look = look, .radii = radii};
  const ShadowTile tile = shadowTiles().get(key, [&] { return paintShadowTile(look, key.size, radii); });
  QImage image(size + QSize(2 * kShadowMargin, 2 * kShadowMargin), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  drawShadowTile(painter, QPoint(0, 0), tile, size);
  return image;
}

namespace {

// A surface's shadow: its own effect, or the one a frame of its size around it took over, since a
// frame cuts what its child draws outside it. `holder` gets the widget that draws it.
SurfaceShadowEffect* shadowOf(QWidget* surface, QWidget** holder = nullptr) {
  if (auto* own = dynamic_cast<SurfaceShadowEffect*>(surface->graphicsEffect())) {
    if (holder) *holder = surface;
    return own;
  }
  QWidget* frame = surface->parentWidget();
  auto* held = frame ? dynamic_cast<SurfaceShadowEffect*>(frame->graphicsEffect()) : nullptr;
  if (!held || held->surface() != surface) return nullptr;
  if (holder) *holder = frame;
  return held;
}

// An effect that draws its source straight into the window cannot hold another one: the inner
// effect opens a second painter on the window's device, which fails (and says so at every frame),
// and its shadow is never drawn. A surface inside another surface therefore keeps its shadow off
// while it sits there.
void settleShadow(QWidget* surface) {
  QWidget* holder = surface;
  QGraphicsEffect* own = shadowOf(surface, &holder);
  if (!own) return;
  bool nested = false;
  for (const QWidget* up = holder->parentWidget(); up && !nested; up = up->parentWidget()) {
    const QGraphicsEffect* outer = up->graphicsEffect();
    nested = dynamic_cast<const SurfaceShadowEffect*>(outer) && outer->isEnabled();
  }
  own->setEnabled(!nested);
}

// The surface and every surface inside it, outermost first.
void settleShadows(OrvoTamberloSurface* surface) {
  settleShadow(surface);
  for (OrvoTamberloSurface* inner : surface->findChildren<OrvoTamberloSurface*>()) settleShadow(inner);
}

}  // namespace

QImage orvoTamberloSurfaceEdgeLayer(const OrvoTamberloLook& look, const QSize& size, qreal dpr, const OrvoCornerRadii& radii) {
  QImage layer = newLayer(size, dpr);
  QPainter q(&layer);
  q.setRenderHint(QPainter::Antialiasing);
  SurfaceEdgePainter(q, size.width(), size.height(), look.palette().border, edgeHighlight(look.palette(), look.night), radii);
  return layer;
}

QList<QRect> orvoTamberloSurfaceEdgeParts(const QSize& size, const OrvoCornerRadii& radii) {
  const int w = size.width(), h = size.height();
  // The straight strokes and the highlight lie in the two outermost pixels, and the antialiasing
  // stays within one more; a corner's stroke within its radius and two more.
  static constexpr int kLine = 3;
  const auto corner = [](double radius) { return std::max(kLine, int(std::ceil(radius)) + 2); };
  const int tl = corner(radii.topLeft), tr = corner(radii.topRight);
  const int br = corner(radii.bottomRight), bl = corner(radii.bottomLeft);
  const int top = std::max(tl, tr), bottom = std::max(bl, br);
  if (top + bottom >= h || std::max(tl, bl) + std::max(tr, br) >= w) return {QRect(0, 0, w, h)};
  return {QRect(0, 0, w, kLine),
          QRect(0, kLine, tl, top - kLine),
          QRect(w - tr, kLine, tr, top - kLine),
          QRect(0, top, kLine, h - top - bottom),
          QRect(w - kLine, top, kLine, h - top - bottom),
          QRect(0, h - bottom, bl, bottom - kLine),
          QRect(w - br, h - bottom, br, bottom - kLine),
          QRect(0, h - kLine, w, kLine)};
}

namespace {

// Safe on any thread.
EdgeParts paintEdgeParts(const OrvoTamberloLook& look, const QSize& size, qreal dpr, const OrvoCornerRadii& radii) {
  const QImage whole = orvoTamberloSurfaceEdgeLayer(look, size, dpr, radii);
  EdgeParts edge;
  for (const QRect& part : orvoTamberloSurfaceEdgeParts(size, radii)) {
    if (!part.isEmpty()) edge.parts.append({part, whole.copy(QRect(part.topLeft() * dpr, part.size() * dpr))});
  }
  return edge;
}

}  // namespace

namespace {

// Paints the edge light over the surface's content; never takes input.
class SurfaceEdge : public QWidget {
 public:
  explicit SurfaceEdge(OrvoTamberloSurface* surface) : QWidget(surface), surface_(surface) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloLook look = orvoTamberloLookAt(surface_);
    const QColor edge = look.palette().border, light = edgeHighlight(look.palette(), look.night);
    const OrvoCornerRadii radii = surface_->borderRadius();
    const qreal dpr = devicePixelRatioF();
    QPainter p(this);
    if (dpr != std::round(dpr)) {
      p.setRenderHint(QPainter::Antialiasing);
      SurfaceEdgePainter(p, width(), height(), edge, light, radii);
      return;
    }
    // Stroking the outline of a whole card costs more than the card's own layer: it is drawn once
    // per size and look, and only the parts of it that hold the stroke are blitted.
    const EdgeKey key{size(), dpr, edge.rgba(), light.rgba(), radii};
    if (key != key_) {
      key_ = key;
      // The edge's colours follow from the look: cards of one size and shape share one stroke.
      edge_ = edgeLayers().get({.size = size(), .dpr = dpr, .look = look, .radii = radii},
                               [&] {
                                 ++paintedHere;
                                 return paintEdgeParts(look, size(), dpr, radii);
                               });
    }
    for (const auto& [place, part] : edge_.parts) p.drawImage(place.topLeft(), part);
  }

 private:
  struct EdgeKey {
    QSize size;
    qreal dpr = 0;
    QRgb edge = 0, light = 0;
    OrvoCornerRadii radii;
    bool operator==(const EdgeKey&) const = default;
  };
  OrvoTamberloSurface* surface_;
  EdgeParts edge_;
  std::optional<EdgeKey> key_;
};

// What a widget's look depends on: the presentation above it (its look and which changes it
// allows), the theme shown there, and the text scale.
struct LookKey {
  const QObject* presentation = nullptr;
  OrvoTamberloVisualStyle style = OrvoTamberloVisualStyle::royalLinen;
  bool night = false, canSwitchNight = false, canSwitchStyle = false, templeCube = false;
  const void* theme = nullptr;
  double textScale = 1;
  bool operator==(const LookKey&) const = default;
};

LookKey lookKeyAt(const QWidget* widget) {
  LookKey key;
  if (const OrvoTamberloPresentation* scope = OrvoTamberloPresentation::maybeOf(widget)) {
    key.presentation = scope;
    key.style = scope->visualStyle();
    key.night = scope->night();
    key.canSwitchNight = bool(scope->values().onNightChanged);
    key.canSwitchStyle = bool(scope->values().onVisualStyleChanged);
    key.templeCube = scope->templeCubeEnabled();
  }
  key.theme = OrvoThemeScope::maybeOf(widget).get();
  key.textScale = OrvoMediaScope::textScaleOf(widget);
  return key;
}

// Calls back when the look at its owner changes: on every change of the presentation or of the
// theme above it, when the owner is re-parented, and when it is shown into surroundings whose
// look differs from the one it last resolved. A widget is often built before it joins the tree it
// shows in (or its tree joins a window later), so the scopes are looked up again at each show.
class LookWatcher : public QObject {
 public:
  LookWatcher(QWidget* owner, std::function<void()> onChange)
      : QObject(owner), owner_(owner), onChange_(std::move(onChange)), key_(lookKeyAt(owner)) {
    owner->installEventFilter(this);
    rewire();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != owner_) return false;
    // A new parent may bring other surroundings than those the key holds (an appearance scope):
    // it always restyles; a show restyles when the look there differs.
    if (event->type() == QEvent::ParentChange) {
      rewire();
      fire();
    } else if (event->type() == QEvent::Show) {
      rewire();
      if (lookKeyAt(owner_) != key_) fire();
    }
    return false;
  }

 private:
  void rewire() {
    OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(owner_);
    OrvoThemeScope* theme = OrvoThemeScope::maybeScopeOf(owner_);
    if (presentation == presentation_ && theme == theme_) return;
    for (auto& c : connections_) disconnect(c);
    connections_.clear();
    presentation_ = presentation;
    theme_ = theme;
    if (presentation) connections_ << connect(presentation, &OrvoScopeWidget::changed, this, [this] { fire(); });
    if (theme) {
      connections_ << connect(theme, &OrvoScopeWidget::changed, this, [this] {
        // Between the frames of a theme animation only painted colours move; the look is
        // resolved again once the theme stands.
        if (theme_ && theme_->theme() == theme_->targetTheme()) fire();
      });
    }
  }
  void fire() {
    key_ = lookKeyAt(owner_);
    onChange_();
  }
  QWidget* owner_;
  std::function<void()> onChange_;
  LookKey key_;
  QPointer<OrvoTamberloPresentation> presentation_;
  QPointer<OrvoThemeScope> theme_;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace

const OrvoTamberloPalette& OrvoTamberloPalette::of(OrvoTamberloVisualStyle style, bool night) {
  // Roles in order: background, surface, panel, primary, action, onPrimary, ink, muted, border,
  // accent, softAccent, scriptureSurface, frameBackground, topbar.
  static const OrvoTamberloPalette linenDay = make(
      {0xFFF0EBDD, 0xFFFFFCF3, 0xFFFAF6EA, 0xFF173F99, 0xFF173F99, 0xFFFFFFFF, 0xFF17294B, 0xFF666858, 0xFFD8CBAA,
       0xFF967029, 0xFFECE2C7, 0xFFFFFBEE, 0xFFF9F5E8, 0xFF173F99});
  static const OrvoTamberloPalette linenNight = make(
      {0xFF101A16, 0xFF18231E, 0xFF1F2D26, 0xFF34588C, 0xFFD1B783, 0xFFF3EEDF, 0xFFECECE0, 0xFFB2BCB1, 0xFF3E493B,
       0xFFD1B783, 0xFF344234, 0xFF1C2720, 0xFF161E1A, 0xFF1B2B22});
  static const OrvoTamberloPalette glassDay = make(
      {0xFFEAF2FA, 0xFFFFFFFF, 0xFFF6FAFF, 0xFF1F5898, 0xFF1F5898, 0xFFFFFFFF, 0xFF142C4D, 0xFF576C82, 0xFFCDDEEF,
       0xFF3F78B1, 0xFFDDECFB, 0xFFF8FBFF, 0xFFF8FBFF, 0xFFF8FBFF});
  static const OrvoTamberloPalette glassNight = make(
      {0xFF141E28, 0xFF1C2835, 0xFF202E3C, 0xFF345D8B, 0xFF94BCE6, 0xFFF4F7FC, 0xFFE5EEF8, 0xFFB2C0CF, 0xFF384A5D,
       0xFF94BCE6, 0xFF2D4357, 0xFF1B2833, 0xFF17232E, 0xFF182532});
  if (style == OrvoTamberloVisualStyle::royalLinen) return night ? linenNight : linenDay;
  return night ? glassNight : glassDay;
}

OrvoTamberloPalette OrvoTamberloPalette::make(std::initializer_list<QRgb> roles) {
  OrvoTamberloPalette p;
  QColor* fields[] = {&p.background, &p.surface, &p.panel, &p.primary, &p.action, &p.onPrimary, &p.ink,
                      &p.muted, &p.border, &p.accent, &p.softAccent, &p.scriptureSurface, &p.frameBackground,
                      &p.topbar};
  int i = 0;
  for (QRgb v : roles) *fields[i++] = QColor::fromRgba(v);
  return p;
}

std::optional<OrvoTamberloLook> orvoBrandedLookAt(const QWidget* widget) {
  if (auto* scope = OrvoTamberloPresentation::maybeOf(widget)) {
    return OrvoTamberloLook{scope->visualStyle(), scope->night()};
  }
  if (auto theme = OrvoThemeScope::maybeOf(widget)) {
    if (auto ext = theme->extension<OrvoTamberloThemeData>()) return OrvoTamberloLook{ext->visualStyle, ext->night};
  }
  return std::nullopt;
}

OrvoTamberloLook orvoTamberloLookAt(const QWidget* widget) {
  return orvoBrandedLookAt(widget).value_or(OrvoTamberloLook{});
}

void orvoWatchTamberloLook(QWidget* owner, std::function<void()> onChange) { new LookWatcher(owner, std::move(onChange)); }

// Surface.

OrvoTamberloSurface::OrvoTamberloSurface(QWidget* child, QWidget* parent) : OrvoScopeWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  edge_ = new SurfaceEdge(this);
  setGraphicsEffect(new SurfaceShadowEffect(this));
  if (child) setChild(child);
  orvoWatchTamberloLook(this, [this] {
    update();
    edge_->update();
  });
}

void OrvoTamberloSurface::setBorderRadius(const OrvoCornerRadii& radii) {
  radii_ = radii;
  update();
  edge_->update();
}

void OrvoTamberloSurface::setPadding(const OrvoInsets& padding) {
  padding_ = padding;
  layoutChild();
  updateGeometry();
}

void OrvoTamberloSurface::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void OrvoTamberloSurface::setFrost(bool frost) {
  frost_ = frost;
  update();
}

QSize OrvoTamberloSurface::sizeHint() const {
  const QSize inner = child() ? child()->sizeHint() : QSize(0, 0);
  return inner + QSize(int(std::ceil(padding_.left + padding_.right)), int(std::ceil(padding_.top + padding_.bottom)));
}

QSize OrvoTamberloSurface::minimumSizeHint() const {
  const QSize inner = child() ? child()->minimumSizeHint() : QSize(0, 0);
  if (!inner.isValid()) return inner;
  return inner + QSize(int(std::ceil(padding_.left + padding_.right)), int(std::ceil(padding_.top + padding_.bottom)));
}

bool OrvoTamberloSurface::hasHeightForWidth() const { return child() && child()->hasHeightForWidth(); }

int OrvoTamberloSurface::heightForWidth(int width) const {
  if (!hasHeightForWidth()) return -1;
  const int inner = child()->heightForWidth(std::max(0, width - int(std::ceil(padding_.left + padding_.right))));
  return inner < 0 ? -1 : inner + int(std::ceil(padding_.top + padding_.bottom));
}

void OrvoTamberloSurface::followChildHeightForWidth() {
  const bool follows = hasHeightForWidth();
  QSizePolicy policy = sizePolicy();
  if (policy.hasHeightForWidth() == follows) return;
  policy.setHeightForWidth(follows);
  setSizePolicy(policy);
}

bool OrvoTamberloSurface::event(QEvent* event) {
  // The child's hint changed (rows shown or hidden): the card grows or shrinks with it.
  if (event->type() == QEvent::LayoutRequest) {
    followChildHeightForWidth();
    updateGeometry();
    layoutChild();
  }
  // Before the first paint, and whenever the surface moves into or out of another one.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) settleShadows(this);
  return OrvoScopeWidget::event(event);
}

void OrvoTamberloSurface::resizeEvent(QResizeEvent* event) {
  OrvoScopeWidget::resizeEvent(event);
  layoutChild();
}

void OrvoTamberloSurface::childEvent(QChildEvent* event) {
  OrvoScopeWidget::childEvent(event);
  if (event->added() && edge_) edge_->raise();
  if (event->added() || event->removed()) followChildHeightForWidth();
}

void OrvoTamberloSurface::layoutChild() {
  if (child()) {
    child()->setGeometry(QRectF(rect()).adjusted(padding_.left, padding_.top, -padding_.right, -padding_.bottom).toRect());
  }
  edge_->setGeometry(rect());
  edge_->raise();
}

namespace {

// The backdrop behind `area` (logical pixels of the backdrop), blurred; safe on any thread.
QImage frostBehind(const QImage& behind, const QRect& area) {
  // Blur a little more than the area so its edges take colour from outside it.
  const qreal dpr = behind.devicePixelRatio();
  const int pad = 36;
  const QRect source = QRect((area.topLeft() - QPoint(pad, pad)) * dpr, (area.size() + QSize(2 * pad, 2 * pad)) * dpr);
  QImage blurred = orvoBlurred(behind.copy(source), 12 * dpr).copy(QRect(QPoint(pad, pad) * dpr, area.size() * dpr));
  blurred.setDevicePixelRatio(dpr);
  return blurred;
}

}  // namespace

void OrvoTamberloSurface::paintFrost(QPainter& painter, const OrvoTamberloLook& look) {
  if (look.style != OrvoTamberloVisualStyle::cloudWhite || !frost_) return;
  auto* backdrop = orvoFindAncestor<OrvoTamberloBackdrop>(parentWidget());
  if (!backdrop) return;
  const QImage& behind = backdrop->layer();
  const QRect area(mapTo(backdrop, QPoint(0, 0)), size());
  const OrvoTamberloLayerKey key{
      .size = area.size(), .origin = area.topLeft(), .generation = backdrop->layerGeneration()};
  for (qsizetype i = 0; i < blurred_.size(); ++i) {
    if (blurred_[i].first == key) {
      painter.drawImage(QPointF(0, 0), blurred_[i].second);
      return;
    }
  }
  QImage blurred;
  if (frostLayers().contains(key)) {
    blurred = frostLayers().get(key, [] { return QImage(); });
  } else {
    blurred = frostBehind(behind, area);
    ++blurCount_;
    ++paintedHere;
  }
  // The last two backdrops stay: switching the look back costs no blur.
  blurred_.prepend({key, blurred});
  if (blurred_.size() > 2) blurred_.removeLast();
  painter.drawImage(QPointF(0, 0), blurred);
}

namespace {

RecentLayers<QImage>& surfaceLayers() {
  static RecentLayers<QImage> surfaces(128 * kMiB, 192);
  return surfaces;
}

// A surface's fill, edge light and texture; transparent outside its shape.
QImage paintSurfaceLayer(const OrvoTamberloLook& look, const QColor& F, const QSize& size, qreal dpr,
                         const OrvoCornerRadii& radii) {
  const auto& P = look.palette();
  const bool glass = look.style == OrvoTamberloVisualStyle::cloudWhite;
  QImage layer = newLayer(size, dpr);
  const double w = size.width(), h = size.height();
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(radii.path(QRectF(0, 0, w, h)));
    QLinearGradient gradient(QPointF(0, 0), QPointF(w, h));
    if (glass) {
      gradient.setColorAt(0, orvoWithOpacity(F, look.night ? 0.70 : 0.66));
      gradient.setColorAt(0.5, orvoWithOpacity(F, look.night ? 0.48 : 0.42));
      gradient.setColorAt(1, orvoWithOpacity(F, look.night ? 0.61 : 0.54));
    } else {
      gradient.setColorAt(0, orvoWithOpacity(F, 0.97));
      gradient.setColorAt(1, orvoLerpColor(F, P.softAccent, 0.14));
    }
    p.fillRect(QRectF(0, 0, w, h), gradient);
    p.setPen(QPen(edgeHighlight(P, look.night), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(radii.path(QRectF(0.4, 0.4, w - 0.8, h - 0.8)));
  }
  // The texture is blended unclipped; the paint clips the layer to the shape.
  if (glass) orvoTamberloGlassGrain(layer, w, h, P.ink, look.night);
  else orvoTamberloLinenWeave(layer, w, h, P.ink, look.night);
  return layer;
}

}  // namespace

void OrvoTamberloSurface::paintEvent(QPaintEvent*) {
  const OrvoTamberloLook look = orvoTamberloLookAt(this);
  const QColor F = color_.value_or(look.palette().surface);
  const qreal dpr = devicePixelRatioF();
  if (color_) {
    if (!lastFills().contains(this)) connect(this, &QObject::destroyed, [this] { lastFills().remove(this); });
    lastFills().insert(this, F.rgba());
  } else {
    lastFills().remove(this);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = radii_.path(QRectF(rect()));
  painter.setClipPath(shape);
  paintFrost(painter, look);
  const OrvoTamberloLayerKey key{.size = size(), .dpr = dpr, .look = look, .fill = F.rgba(), .radii = radii_};
  if (key != layerKey_) {
    layerKey_ = key;
    layer_ = surfaceLayers().get(key, [&] {
      ++paintedHere;
      return paintSurfaceLayer(look, F, size(), dpr, radii_);
    });
  }
  painter.drawImage(QPointF(0, 0), layer_);
}

// Backdrop.

OrvoTamberloBackdrop::OrvoTamberloBackdrop(QWidget* child, QWidget* parent) : OrvoScopeWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (child) setChild(child);
  orvoWatchTamberloLook(this, [this] { update(); });
}

namespace {

struct BackdropLayer {
  QImage image;
  quint64 generation = 0;
};

quint64 nextBackdropGeneration() {
  static quint64 generations = 0;
  return ++generations;
}

RecentLayers<BackdropLayer>& backdropLayers() {
  static RecentLayers<BackdropLayer> backdrops(72 * kMiB, 8);
  return backdrops;
}

// Safe on any thread; the generation is set by whoever keeps the layer.
QImage paintBackdropImage(const OrvoTamberloLook& look, const QSize& size, qreal dpr) {
  const auto& P = look.palette();
  BackdropLayer layer{newLayer(size, dpr), 0};
  const double w = size.width(), h = size.height();
  {
    QPainter p(&layer.image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(QPointF(0, 0), QPointF(w, h));
    gradient.setColorAt(0, orvoLerpColor(P.background, P.surface, 0.26));
    gradient.setColorAt(0.5, P.background);
    gradient.setColorAt(1, orvoLerpColor(P.background, P.accent, look.night ? 0.14 : 0.10));
    p.fillRect(QRectF(0, 0, w, h), gradient);
    AmbientLightPainter(p, w, h, P.primary, P.accent, look.night);
  }
  if (look.style == OrvoTamberloVisualStyle::royalLinen) orvoTamberloLinenWeave(layer.image, w, h, P.ink, look.night);
  return layer.image;
}

BackdropLayer paintBackdropLayer(const OrvoTamberloLook& look, const QSize& size, qreal dpr) {
  return BackdropLayer{paintBackdropImage(look, size, dpr), nextBackdropGeneration()};
}

}  // namespace

const QImage& OrvoTamberloBackdrop::layer() {
  const OrvoTamberloLook look = orvoTamberloLookAt(this);
  const qreal dpr = devicePixelRatioF();
  const OrvoTamberloLayerKey key{.size = size(), .dpr = dpr, .look = look};
  if (key == layerKey_) return layer_;
  layerKey_ = key;
  // Every page's backdrop of one size and look is one picture, painted once.
  const BackdropLayer shared = backdropLayers().get(key, [&] {
    ++paintedHere;
    return paintBackdropLayer(look, size(), dpr);
  });
  layer_ = shared.image;
  generation_ = shared.generation;
  return layer_;
}

namespace {

// A backdrop's layer starts with a gradient of opaque colours over the whole area, and all that is
// painted over it stays opaque: every pixel is, unless the area ends inside a device pixel, which
// the antialiased fill covers only in part.
bool backdropOpaque(const QSize& size, qreal dpr) {
  const double w = size.width() * dpr, h = size.height() * dpr;
  return !size.isEmpty() && w == std::ceil(w) && h == std::ceil(h);
}

}  // namespace

void OrvoTamberloBackdrop::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QImage& image = layer();
  const qreal dpr = image.devicePixelRatio();
  const QRect r = event->rect();
  const QRectF source(r.topLeft() * dpr, r.size() * dpr);
  // The layer covers the whole backdrop and is opaque: drawn over anything it gives its own pixels,
  // so it is copied where the target's format allows instead of blended pixel by pixel, which was
  // most of the backdrop's paint.
  const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
  if (device && device->devType() == QInternal::Image && painter.opacity() == 1.0 &&
      painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
      painter.combinedTransform().type() <= QTransform::TxTranslate && backdropOpaque(size(), dpr)) {
    const QImage::Format target = static_cast<const QImage*>(device)->format();
    if (target == QImage::Format_RGB32) {
      // The same bytes read without their (all full) alpha: an opaque source blits.
      QImage opaque(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_RGB32);
      opaque.setDevicePixelRatio(dpr);
      painter.drawImage(r, opaque, source);
      return;
    }
    if (target == QImage::Format_ARGB32_Premultiplied) {
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(r, image, source);
      return;
    }
  }
  painter.drawImage(r, image, source);
}

// Looks painted ahead.

namespace {

// The fill a surface will have in `look`: a surface painted in a role of its palette (its surface,
// panel or scripture colour, say) takes that role of the other palette when its page restyles; a
// fill of its own stays.
QColor fillIn(const OrvoTamberloSurface* surface, const OrvoTamberloLook& look) {
  const auto found = lastFills().constFind(surface);
  if (found == lastFills().constEnd()) return look.palette().surface;
  const OrvoTamberloPalette& now = orvoTamberloLookAt(surface).palette();
  const OrvoTamberloPalette& then = look.palette();
  const std::pair<QColor, QColor> roles[] = {
      {now.surface, then.surface}, {now.panel, then.panel}, {now.scriptureSurface, then.scriptureSurface},
      {now.background, then.background}, {now.frameBackground, then.frameBackground}, {now.topbar, then.topbar},
      {now.softAccent, then.softAccent}, {now.primary, then.primary}};
  for (const auto& [from, to] : roles) {
    if (from.rgba() == found.value()) return to;
  }
  return QColor::fromRgba(found.value());
}

const OrvoTamberloLook kAllLooks[] = {{OrvoTamberloVisualStyle::royalLinen, false},
                                      {OrvoTamberloVisualStyle::royalLinen, true},
                                      {OrvoTamberloVisualStyle::cloudWhite, false},
                                      {OrvoTamberloVisualStyle::cloudWhite, true}};

// One backdrop of another look, with the frosted areas that will be blurred from it.
struct BackdropWork {
  OrvoTamberloLayerKey key;
  QImage image;
  struct Frost {
    QRect area;
    QImage image;
  };
  std::vector<Frost> frosts;
};

struct LayerWork {
  OrvoTamberloLayerKey key;
  QColor fill;
  QImage image;
};

struct TileWork {
  OrvoTamberloLayerKey key;
  ShadowTile tile;
};

struct EdgeWork {
  OrvoTamberloLayerKey key;
  EdgeParts edge;
};

struct LookWork {
  std::vector<BackdropWork> backdrops;
  std::vector<LayerWork> surfaces;
  std::vector<TileWork> shadows;
  std::vector<EdgeWork> edges;
  bool empty() const { return backdrops.empty() && surfaces.empty() && shadows.empty() && edges.empty(); }
};

bool preparing = false;

}  // namespace

bool orvoTamberloLooksBeingPrepared() { return preparing; }
int orvoTamberloLayersPaintedHereForTests() { return paintedHere; }

void orvoTamberloForgetEdgesForTests() { edgeLayers().clear(); }

qint64 orvoTamberloCachedLayerBytes() {
  return backdropLayers().bytes() + surfaceLayers().bytes() + shadowTiles().bytes() + edgeLayers().bytes() +
         frostLayers().bytes();
}

void orvoTamberloPrepareOtherLooks(QWidget* window) {
  if (!window || preparing) return;
  LookWork work;
  const auto backdrops = window->findChildren<OrvoTamberloBackdrop*>();
  const auto surfaces = window->findChildren<OrvoTamberloSurface*>();
  for (const OrvoTamberloLook& look : kAllLooks) {
    for (OrvoTamberloBackdrop* backdrop : backdrops) {
      if (!backdrop->isVisibleTo(window) || backdrop->size().isEmpty()) continue;
      const OrvoTamberloLayerKey key{.size = backdrop->size(), .dpr = backdrop->devicePixelRatioF(), .look = look};
      if (key.look == orvoTamberloLookAt(backdrop) || backdropLayers().contains(key)) continue;
      if (std::any_of(work.backdrops.begin(), work.backdrops.end(), [&](const BackdropWork& w) { return w.key == key; })) continue;
      BackdropWork item{key, {}, {}};
      if (look.style == OrvoTamberloVisualStyle::cloudWhite) {
        for (OrvoTamberloSurface* surface : surfaces) {
          if (!surface->frost() || !surface->isVisibleTo(window) || surface->size().isEmpty()) continue;
          if (orvoFindAncestor<OrvoTamberloBackdrop>(surface->parentWidget()) != backdrop) continue;
          item.frosts.push_back({QRect(surface->mapTo(backdrop, QPoint(0, 0)), surface->size()), {}});
        }
      }
      work.backdrops.push_back(std::move(item));
    }
    for (OrvoTamberloSurface* surface : surfaces) {
      if (!surface->isVisibleTo(window) || surface->size().isEmpty() || look == orvoTamberloLookAt(surface)) continue;
      const QColor fill = fillIn(surface, look);
      const OrvoTamberloLayerKey key{.size = surface->size(), .dpr = surface->devicePixelRatioF(), .look = look,
                                     .fill = fill.rgba(), .radii = surface->borderRadius()};
      if (!surfaceLayers().contains(key) &&
          std::none_of(work.surfaces.begin(), work.surfaces.end(), [&](const LayerWork& w) { return w.key == key; })) {
        work.surfaces.push_back({key, fill, {}});
      }
      // A surface at a fractional pixel ratio strokes its edge as it paints.
      const qreal dpr = surface->devicePixelRatioF();
      const OrvoTamberloLayerKey edge{.size = surface->size(), .dpr = dpr, .look = look, .radii = surface->borderRadius()};
      if (dpr == std::round(dpr) && !edgeLayers().contains(edge) &&
          std::none_of(work.edges.begin(), work.edges.end(), [&](const EdgeWork& w) { return w.key == edge; })) {
        work.edges.push_back({edge, {}});
      }
      const QGraphicsEffect* effect = shadowOf(surface);
      if (!effect || !effect->isEnabled()) continue;
      const OrvoTamberloLayerKey shadow{
          .size = shadowTileSize(surface->size(), surface->borderRadius()), .look = look, .radii = surface->borderRadius()};
      if (!shadowTiles().contains(shadow) &&
          std::none_of(work.shadows.begin(), work.shadows.end(), [&](const TileWork& w) { return w.key == shadow; })) {
        work.shadows.push_back({shadow, {}});
      }
    }
  }
  if (work.empty()) return;
  preparing = true;
  // Painted on a worker; kept on this thread, where the caches live. A look switched to before the
  // work is done paints what it needs itself, as without this.
  auto shared = std::make_shared<LookWork>(std::move(work));
  orvoWorkerPool()->start([shared] {
    for (BackdropWork& backdrop : shared->backdrops) {
      backdrop.image = paintBackdropImage(backdrop.key.look, backdrop.key.size, backdrop.key.dpr);
      for (auto& frost : backdrop.frosts) frost.image = frostBehind(backdrop.image, frost.area);
    }
    for (LayerWork& surface : shared->surfaces) {
      surface.image = paintSurfaceLayer(surface.key.look, surface.fill, surface.key.size, surface.key.dpr, surface.key.radii);
    }
    for (EdgeWork& edge : shared->edges) edge.edge = paintEdgeParts(edge.key.look, edge.key.size, edge.key.dpr, edge.key.radii);
    for (TileWork& shadow : shared->shadows) {
      shadow.tile = paintShadowTile(shadow.key.look, shadow.key.size, shadow.key.radii);
    }
    QMetaObject::invokeMethod(qApp, [shared] {
      preparing = false;
      for (BackdropWork& backdrop : shared->backdrops) {
        if (backdropLayers().contains(backdrop.key)) continue;
        const quint64 generation = nextBackdropGeneration();
        backdropLayers().keep(backdrop.key, BackdropLayer{backdrop.image, generation});
        for (const auto& frost : backdrop.frosts) {
          const OrvoTamberloLayerKey key{.size = frost.area.size(), .origin = frost.area.topLeft(), .generation = generation};
          frostLayers().keep(key, frost.image);
        }
      }
      for (LayerWork& surface : shared->surfaces) surfaceLayers().keep(surface.key, surface.image);
      for (TileWork& shadow : shared->shadows) shadowTiles().keep(shadow.key, shadow.tile);
      for (EdgeWork& edge : shared->edges) edgeLayers().keep(edge.key, edge.edge);
    }, Qt::QueuedConnection);
  });
}

OrvoButtonStyle orvoTamberloBarActionStyle(const QWidget* widget, bool wide) {
  OrvoButtonStyle style;
  if (!wide) return style;
  // The palette's filled pair: by night the action colour is a light one, on which the light
  // onPrimary ink does not read; primary is the fill onPrimary is made for, and by day the two are one.
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(widget).palette();
  style.backgroundColor = orvoEnabledStates(palette.primary);
  style.foregroundColor = orvoEnabledStates(palette.onPrimary);
  style.iconColor = orvoEnabledStates(palette.onPrimary);
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), std::nullopt});
  return style;
}

OrvoButtonStyle orvoTamberloTabletButtonStyle(const OrvoTamberloPalette& palette) {
  const QColor surface = palette.surface, panel = palette.panel, action = palette.action, muted = palette.muted;
  const OrvoBorderSide side{palette.border, 1.0};
  OrvoButtonStyle style;
  style.backgroundColor = [surface, panel](OrvoStates states) { return states.testFlag(OrvoState::disabled) ? panel : surface; };
  style.foregroundColor = [action, muted](OrvoStates states) { return states.testFlag(OrvoState::disabled) ? muted : action; };
  style.iconColor = style.foregroundColor;
  style.overlayColor = orvoAllStates(palette.softAccent);
  style.side = orvoAllStates(std::optional<OrvoBorderSide>(side));
  style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), side});
  return style;
}
