/*
 * Draws three layers with QPainter: a round arena built from a DoruzurSnapshot, a round aiming
 * pad, and the wall behind. Each painter reads const state in paint, while shouldRepaint compares
 * that state with an earlier painter's, so a value newly read in paint also has to enter the
 * comparison. Costly pieces go through function-local static caches: drawStill keeps whole
 * unmoving layers, preparedImage keeps scaled pictures, and soft glows are drawn through
 * gameBlurSprite. The arena works in units where the shorter canvas side is kArenaSpan, with the
 * origin at the centre. The caches and the test flag are unlocked globals, so painting has to stay
 * on one thread.
 */
#include "app/games/pages/doruzur_painters.h"

#include <QtCore/QHash>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "app/games/pages/game_blur_sprites.h"
#include "app/toolkit/orvo_fonts.h"

namespace {
namespace doruzurpaint {

constexpr double kPi = std::numbers::pi;
// Arena units along the shorter canvas side: a 680 x 900 canvas draws at scale 680 / 340 = 2. Ring
// radii, droplet positions and the flame radius are all in these units, measured from the centre.
constexpr double kArenaSpan = 340;
constexpr QSizeF kSheetReference(2079, 756);
// Boxes given as top-left and bottom-right corners in kSheetReference coordinates. Their sizes
// differ (480 x 540 for the first, 541 x 540 for the last) and the last two overlap between x 1538
// and 1547, so they can't be replaced by an even split of the sheet.
const QRectF kSheetFrames[4] = {QRectF(QPointF(10, 84), QPointF(490, 624)), QRectF(QPointF(522, 104), QPointF(1022, 624)),
                                QRectF(QPointF(1032, 102), QPointF(1547, 632)),
                                QRectF(QPointF(1538, 108), QPointF(2079, 648))};

QColor argb(QRgb value) { return QColor::fromRgba(value); }

// Scales the alpha the colour already has instead of replacing it: 0x80 alpha at opacity 0.5 ends
// near 0x40. The clamp keeps the result valid for opacities outside 0 to 1.
QColor faded(QRgb value, double opacity) {
  QColor c = argb(value);
  c.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

// Blends each channel in a straight line, alpha included: f = 0 gives `from`, f = 1 gives `to`. f
// is not clamped, so callers keep it within 0 to 1.
QColor mix(QRgb from, QRgb to, double f) {
  const QColor a = argb(from), b = argb(to);
  auto lerp = [f](float x, float y) { return float(x + (y - x) * f); };
  return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                          lerp(a.alphaF(), b.alphaF()));
}

// QPen itself defaults to a square cap, which would lengthen a line by half its width at both
// ends; the flat default here makes lines end exactly at their coordinates.
QPen stroke(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap) {
  QPen pen(color, width);
  pen.setCapStyle(cap);
  return pen;
}

QRectF around(const QPointF& c, double r) { return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r); }

// Leaves the painter with no pen and no brush, so a caller that outlines something afterwards has
// to set its pen again.
void fillDisc(QPainter& painter, const QPointF& c, double r, const QBrush& brush) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawEllipse(around(c, r));
  painter.setBrush(Qt::NoBrush);
}

// Clears the brush first, otherwise a brush left by earlier drawing would fill the circle. The pen
// stays set on return.
void strokeCircle(QPainter& painter, const QPointF& c, double r, const QPen& pen) {
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(around(c, r));
}

double degrees(double radians) { return radians * 180 / kPi; }

// A modulus from 0 up to the divisor, also for negative values.
double wrapped(double value, double divisor) {
  // std::fmod keeps the sign of the value: -69 over 353 gives -69, which the next line lifts to
  // 284.
  const double m = std::fmod(value, divisor);
  return m < 0 ? m + divisor : m;
}

// The stops of the flame's radial gradient, at 0, 0.5 and 1; `outer` also tints the glow around
// the flame and is part of that glow's cache key.
struct TierColours {
  QRgb inner, middle, outer;
};

TierColours tierColours(DoruzurFlameTier tier) {
  switch (tier) {
    case DoruzurFlameTier::orange: return {0xFFFFF176, 0xFFFF7A21, 0xFFE62E00};
    case DoruzurFlameTier::red: return {0xFFFFD18A, 0xFFFF334F, 0xFF8F0019};
    case DoruzurFlameTier::blue: return {0xFFFFFFFF, 0xFF38D9FF, 0xFF193EFF};
    case DoruzurFlameTier::violet: return {0xFFFFFFFF, 0xFFCF63FF, 0xFF5D00B8};
    case DoruzurFlameTier::whiteHot: return {0xFFFFFFFF, 0xFFA8F4FF, 0xFFFFD9FF};
  }
  // Reached for a value outside the listed tiers, which then burns in the orange colours.
  return {0xFFFFF176, 0xFFFF7A21, 0xFFE62E00};
}

// A blurred ring of radius `r`, drawn once per size and scale.
void blurredRing(QPainter& painter, const QString& name, const QPointF& c, double r, double width, QRgb color,
                 double sigma) {
  // The colour is written as eight hex digits, so rings that differ just in tint or alpha get
  // separate sprites.
  const QString key = QStringLiteral("doruzur-ring/%1/%2/%3/%4").arg(name).arg(r).arg(width).arg(color, 8, 16);
  // The stroke straddles the circle, so half its width lies outside r and has to be counted in the
  // sprite's shape.
  const QRectF shape = around({}, r + width / 2);
  gameDrawBlurSprite(painter, gameBlurSprite(key, shape, sigma, gameDeviceScale(painter), [&](QPainter& p) {
                       strokeCircle(p, {}, r, stroke(argb(color), width));
                     }),
                     c);
}

// A snowflake: a small white disc with the soft edge of a blur of `sigma`, as a radial gradient.
void snowflake(QPainter& painter, const QPointF& c, double r, double opacity, double sigma) {
  const double outer = r + 2 * sigma;
  QRadialGradient soft(c, outer);
  auto white = [opacity](double share) { return QColor::fromRgbF(1, 1, 1, float(opacity * share)); };
  soft.setColorAt(0, white(1));
  // With r = 1.2 and sigma = 0.7 the outer radius is 2.6 and the inner stops fall near 0.19, 0.46
  // and 0.73. When sigma exceeds r, the max holds this stop at the centre, since a gradient
  // position below 0 is invalid.
  soft.setColorAt(std::max(0.0, r - sigma) / outer, white(0.84));
  soft.setColorAt(r / outer, white(0.5));
  soft.setColorAt((r + sigma) / outer, white(0.16));
  soft.setColorAt(1, white(0));
  fillDisc(painter, c, outer, soft);
}

// An image scaled once to `pixels` (multiplied by `multiply` unless it is white) and kept, so
// frames draw it near its device size instead of filtering the whole source every time.
const QImage& preparedImage(const QImage& source, const QRectF& part, QSize pixels, QRgb multiply) {
  static QHash<QString, QImage> cache;
  static qint64 bytes = 0;
  // At least one pixel, so a tiny target still yields a valid image, and at most 2048 a side. A
  // larger target is stretched from the capped copy when drawn.
  pixels = pixels.expandedTo(QSize(1, 1)).boundedTo(QSize(2048, 2048));
  // QImage::cacheKey identifies the pixel contents, so a replaced or edited source gets a new
  // entry. Everything else that shapes the result (the part, the pixel size, the tint) has to be
  // in the key as well.
  const QString key = QStringLiteral("%1/%2,%3,%4,%5/%6x%7/%8")
                          .arg(source.cacheKey())
                          .arg(part.x())
                          .arg(part.y())
                          .arg(part.width())
                          .arg(part.height())
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(multiply, 8, 16);
  if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
  QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
  // The cache is emptied as a whole once it holds 64 images or the new one would take it past 32
  // MiB. The largest possible image, 2048 x 2048 at 4 bytes, is 16 MiB and therefore fits after a
  // clear.
  if (cache.size() >= 64 || bytes + out.sizeInBytes() > (32ll << 20)) {
    cache.clear();  // poses and vaults of sizes the window has left
    bytes = 0;
  }
  bytes += out.sizeInBytes();
  out.fill(Qt::transparent);
  {
    // The inner scope ends this painter before the pixel loop below writes to the image directly.
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), source, part);
  }
  // White would multiply by 255 / 255 and change nothing, so the loop is skipped.
  if (multiply != 0xFFFFFFFF) {
    const int mr = qRed(multiply), mg = qGreen(multiply), mb = qBlue(multiply);
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) {
        const QRgb px = line[x];
        // Works on premultiplied pixels: the factors are at most 1, so no channel can rise above
        // its alpha and the pixel stays valid. With the tint 0xFFBFEFFF a red of 200 becomes 200 *
        // 191 / 255 = 149. The tint's own alpha is ignored.
        line[x] = qRgba(qRed(px) * mr / 255, qGreen(px) * mg / 255, qBlue(px) * mb / 255, qAlpha(px));
      }
    }
  }
  // The reference points into the hash and holds until a later call inserts or clears, so use it
  // at once, as drawPrepared does, and don't store it.
  return *cache.insert(key, out);
}

// Draws `part` of `source` into `target` (painter units) with high filtering.
void drawPrepared(QPainter& painter, const QImage& source, const QRectF& part, const QRectF& target,
                  QRgb multiply = 0xFFFFFFFF) {
  const double scale = gameDeviceScale(painter);
  // Rounds up, so the kept copy has no fewer pixels than the target covers: 57 x 64 units at scale
  // 1.5 ask for 86 x 96.
  const QSize pixels(int(std::ceil(target.width() * scale)), int(std::ceil(target.height() * scale)));
  // The caller's hint is remembered and put back, because the helper forces smooth filtering for
  // the small remaining rescale.
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, preparedImage(source, part, pixels, multiply));
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// Switches off three shortcuts together: the kept layers in drawStill, the banded fills, and the
// skipping of droplets outside the canvas.
bool paintPlainly = false;  // tests compare with every part drawn straight

// Qt's raster engine hands a fill of more than about a hundred antialiased spans to its worker
// threads, and for a gradient shape of a few dozen pixels waking them costs several times the fill.
// Filled in bands of a few device lines through a whole-pixel clip, each part stays on this thread
// and every pixel gets the same coverage as from one fill.
void fillInBands(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
  constexpr int kBandLines = 12;
  const QTransform placed = painter.transform();
  // The box is in device pixels. The control points enclose any curve, and the extra pixel on
  // every side makes room for antialiased edges.
  const QRect box = painter.deviceTransform().mapRect(path.controlPointRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
  // Up to 12 lines there is nothing to split, and beyond 64 bands (768 lines) the path is filled
  // in one go.
  if (paintPlainly || box.height() <= kBandLines || box.height() > 64 * kBandLines) {
    painter.fillPath(path, brush);
    return;
  }
  // Since placed * ratio equals the full device transform, setting the inverse of ratio below
  // leaves an identity: the clip is then given in raw device pixels and its edges fall on pixel
  // borders. A clip edge inside a pixel would show as a seam between bands.
  const QTransform ratio = placed.inverted() * painter.deviceTransform();  // the device's own scale
  // A box 30 lines high is filled three times, at offsets 0, 12 and 24; the last band may run past
  // the box, where the path has nothing to draw.
  for (int top = box.top(); top <= box.bottom(); top += kBandLines) {
    // Saved and restored for each band, because clips intersect: without the restore the second
    // band would meet the first one's clip and come out empty. Intersecting also respects a clip
    // set by the caller.
    painter.save();
    painter.setTransform(ratio.inverted());
    painter.setClipRect(QRectF(box.left(), top, box.width(), kBandLines), Qt::IntersectClip);
    painter.setTransform(placed);
    painter.fillPath(path, brush);
    painter.restore();
  }
}

// Still parts of a layer (the wall, the arena's sky and rings) are drawn once per window size, look
// and pixel ratio into an image and blitted from then on: stroking rings of a few hundred pixels
// and filling the whole area with a gradient cost most of a frame, and they never move.

QHash<QString, QImage>& stillLayers() {
  static QHash<QString, QImage> layers;
  return layers;
}

// Draws `draw` over `size` through the kept image named `key` when the painter places whole device
// pixels at its own ratio; otherwise (a scaled, turned or half-pixel placement) straight onto the painter.
void drawStill(QPainter& painter, const QString& key, const QSizeF& size, const std::function<void(QPainter&)>& draw) {
  // `draw` must depend on nothing beyond `key` and `size`. Anything else it reads would be frozen
  // into the image when it is first made.
  const QTransform device = painter.deviceTransform();
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSizeF pixels = size * ratio;
  // The comparisons are exact on purpose, since a blit matches direct drawing when image pixels
  // land on device pixels. 300 x 200 at ratio 1.5 is 450 x 300 and qualifies; 401 x 300 at 1.25
  // gives 501.25 and is drawn straight.
  const bool whole = !paintPlainly && device.type() <= QTransform::TxScale && device.m11() == ratio &&
                     device.m22() == ratio && device.dx() == std::round(device.dx()) &&
                     device.dy() == std::round(device.dy()) && pixels.width() == std::round(pixels.width()) &&
                     pixels.height() == std::round(pixels.height()) && pixels.width() <= 8192 && pixels.height() <= 8192;
  if (!whole) {
    // `draw` may leave a changed transform, pen or brush behind, as the rings do with their
    // translate and scale. In the cached branch that state goes away with the image's own painter.
    painter.save();
    draw(painter);
    painter.restore();
    return;
  }
  // The ratio is part of the key because 400 pixels can be 400 units at ratio 1 or 200 units at
  // ratio 2, and strokes and dots differ in thickness between the two.
  const QString full = QStringLiteral("%1/%2x%3@%4").arg(key).arg(pixels.width()).arg(pixels.height()).arg(ratio);
  QHash<QString, QImage>& layers = stillLayers();
  auto found = layers.constFind(full);
  if (found == layers.constEnd()) {
    QImage image(pixels.toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, `draw` uses the same units here as on the real painter, and the final
    // drawImage maps one image pixel to one device pixel.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      // Copies the caller's hints, since a new painter starts without its antialiasing choice and
      // the kept layer would then look different from a straight one.
      p.setRenderHints(painter.renderHints());
      draw(p);
    }
    // A window dragged through many sizes keeps only the latest few.
    qint64 bytes = image.sizeInBytes();
    for (const QImage& kept : std::as_const(layers)) bytes += kept.sizeInBytes();
    // Clearing comes before the insert, so the new image stays even when it alone is over 64 MiB,
    // and at most 12 images are held.
    if (layers.size() >= 12 || bytes > (64ll << 20)) layers.clear();
    found = layers.insert(full, image);
  }
  painter.drawImage(QPointF(0, 0), *found);
}

}  // namespace doruzurpaint
}  // namespace

namespace dz = doruzurpaint;

namespace DoruzurDrawing {

bool usableSize(const QSizeF& size) {
  return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 && size.height() > 0;
}

// Compares the guarded values, the same ones the painters draw with, so inputs that look alike on
// screen count as equal. Raw NaNs would differ even from themselves.
bool sameFiniteVisualValue(double a, double b) { return _finiteOr(a) == _finiteOr(b); }

bool sameDroplets(const QList<DoruzurDroplet>& a, const QList<DoruzurDroplet>& b) {
  if (&a == &b) return true;
  if (a.size() != b.size()) return false;
  if (a.constData() == b.constData()) return true;  // one shared, immutable copy
  // Checks the fields that paint reads, in list order; the same droplets in another order count as
  // a change.
  for (qsizetype i = 0; i < a.size(); ++i) {
    const DoruzurDroplet &x = a[i], &y = b[i];
    if (!sameFiniteVisualValue(x.x, y.x) || !sameFiniteVisualValue(x.y, y.y) || !sameFiniteVisualValue(x.vx, y.vx) ||
        !sameFiniteVisualValue(x.vy, y.vy)) {
      return false;
    }
  }
  return true;
}

}  // namespace DoruzurDrawing

using DoruzurDrawing::usableSize;

// Frames outside 0 to 3 are clamped to the nearest pose. The two axes scale separately: on a 4158
// x 1512 sheet the first box becomes (20, 168) with size 960 x 1080.
QRectF doruzurFrameSourceRect(const QSizeF& sheetSize, int frame) {
  if (!usableSize(sheetSize)) return {};
  const QRectF& f = dz::kSheetFrames[std::clamp(frame, 0, 3)];
  const double sx = sheetSize.width() / dz::kSheetReference.width(), sy = sheetSize.height() / dz::kSheetReference.height();
  return QRectF(f.left() * sx, f.top() * sy, f.width() * sx, f.height() * sy);
}

// A 480 x 540 frame drawn 64 high is 64 * 480 / 540, about 56.9 wide.
QSizeF doruzurFrameRenderSize(const QSizeF& frameSize, double height) {
  if (!usableSize(frameSize) || !std::isfinite(height) || height <= 0) return QSizeF(0, 0);
  return QSizeF(height * frameSize.width() / frameSize.height(), height);
}

// The arena.

DoruzurArenaPainter::DoruzurArenaPainter(std::shared_ptr<const DoruzurSnapshot> snapshot,
                                         const DoruzurLevelRules& rules, std::shared_ptr<const QImage> doruzurSprites,
                                         std::shared_ptr<const QImage> cashImage, bool disableAnimations)
    : snapshot_(snapshot ? std::move(snapshot) : std::make_shared<const DoruzurSnapshot>()),
      rules_(rules),
      doruzurSprites_(doruzurSprites && !doruzurSprites->isNull() ? std::move(doruzurSprites) : nullptr),
      cashImage_(cashImage && !cashImage->isNull() ? std::move(cashImage) : nullptr),
      disableAnimations_(disableAnimations) {}

// Any time left counts in full; there is no fade. The result picks colours, droplet shape, snow,
// flame spikes and sprite tint, so within one paint it has to stay the same, which the const
// snapshot ensures.
bool DoruzurArenaPainter::frost() const { return _finiteOr(snapshot_->frostSeconds) > 0; }

// The spit outranks aiming: a flash of 0.7 gives frame 3 and 0.3 gives frame 2, whether or not
// `firing` is set. At 0.08 or below, `firing` chooses between aiming and rest.
int DoruzurArenaPainter::spriteFrame() const {
  const double flash = _finiteOr(snapshot_->spitFlash);
  if (flash > 0.68) return 3;
  if (flash > 0.08) return 2;
  return snapshot_->firing ? 1 : 0;
}

QRectF DoruzurArenaPainter::spriteRect() const {
  if (!doruzurSprites_) return {};
  const int frame = spriteFrame();
  const double height = frame == 3 ? 66 : 64;
  // The width follows the sheet's proportions. At the reference shape the full spit is about 66.1
  // wide and spans x from -32 to 34, while the rest pose spans about -28.4 to 28.4.
  const QSizeF size = doruzurFrameRenderSize(doruzurFrameSourceRect(doruzurSprites_->size(), frame).size(), height);
  // The full spit reaches forward from behind the body; the other poses sit on it.
  const double left = frame == 3 ? -32 : -size.width() / 2;
  return QRectF(QPointF(left, -size.height() / 2), size);
}

// The order of drawing is the depth: sky, snow, rings, flame, cash, droplets, aim arrow, the
// figure, and last the frost frame. Coordinates are canvas units up to the rings and arena units
// from the flame to the figure.
void DoruzurArenaPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!usableSize(size)) return;
  // Dereferencing is fine for a painter built with a null snapshot, as the constructor puts a
  // default one in its place.
  const DoruzurSnapshot& view = *snapshot_;
  const bool ice = frost();
  // With animations off, time stands at 0, which freezes the flame's outline and the body's pulse.
  // shouldRepaint ignores `elapsed` in that case to match.
  const double t = disableAnimations_ ? 0 : _finiteOr(view.elapsed);
  const double w = size.width(), h = size.height(), s = std::min(w, h);
  const QPointF centre(w / 2, h / 2);

  dz::drawStill(painter, ice ? QStringLiteral("doruzur-sky/frost") : QStringLiteral("doruzur-sky/night"), size,
                [&](QPainter& p) {
                  // The gradient reaches its last stop at half the shorter side; beyond that
                  // QRadialGradient repeats the final colour, which fills the corners.
                  QRadialGradient night(centre, s / 2);
                  night.setColorAt(0, dz::argb(ice ? 0xBB2A8FBD : 0xAA102746));
                  night.setColorAt(1, dz::argb(ice ? 0xE6041023 : 0xCC02040C));
                  p.fillRect(QRectF(QPointF(0, 0), size), night);
                  p.setPen(Qt::NoPen);
                  for (int i = 0; i < 32; ++i) {
                    // Modular steps scatter the stars without a random source, so they land in the
                    // same places whenever the layer is redrawn. For i = 5, 415 % 347 = 68 and 235
                    // % 313 = 235, giving 68/347 of the width and 235/313 of the height.
                    const QPointF at((83 * i) % 347 / 347.0 * w, (47 * i) % 313 / 313.0 * h);
                    dz::fillDisc(p, at, i % 4 == 0 ? 1.4 : 0.7, QColor::fromRgbF(1, 1, 1, float(0.18 + 0.08 * (i % 3))));
                  }
                });
  painter.setPen(Qt::NoPen);
  // With animations off the snow is left out altogether instead of standing still.
  if (ice && !disableAnimations_) {
    for (int j = 0; j < 52; ++j) {
      // Speeds differ by flake, from 13 to 19. Even flakes drift right and odd ones left, all
      // falling 2.2 times as fast as they drift. For j = 1 at t = 10, m is 140: x is 71 - 140 =
      // -69, wrapped to 284 of 353, and y is 43 + 308 = 351, wrapped to 14 of 337.
      const double m = (13 + j % 7) * t;
      const double x = dz::wrapped(j % 2 == 0 ? 71 * j + m : 71 * j - m, 353) / 353 * w;
      const double y = dz::wrapped(43 * j + 2.2 * m, 337) / 337 * h;
      dz::snowflake(painter, QPointF(x, y), 1.2 + 0.55 * (j % 4), 0.42 + 0.16 * (j % 3), 0.7);
    }
  }

  // Kept apart from the sky layer because the snow goes between them: in one shared image the
  // flakes would lie over the rings or under the sky.
  dz::drawStill(painter, ice ? QStringLiteral("doruzur-rings/frost") : QStringLiteral("doruzur-rings/night"), size,
                [&](QPainter& p) {
                  p.translate(centre);
                  p.scale(s / dz::kArenaSpan, s / dz::kArenaSpan);
                  dz::strokeCircle(p, {}, DoruzurEngine::kDoruzurRing, dz::stroke(dz::argb(ice ? 0xCCCBFAFF : 0x5573E8FF), 1.6));
                  dz::strokeCircle(p, {}, DoruzurEngine::kReserveRing, dz::stroke(dz::argb(ice ? 0xAAC7F8FF : 0x55FFD45E), 1.6));
                });

  painter.save();
  painter.translate(centre);
  painter.scale(s / dz::kArenaSpan, s / dz::kArenaSpan);

  flame(painter, _finiteOr(view.flameRadius), t);

  const double cashAngle = _finiteOr(view.cashAngle);
  painter.save();
  painter.translate(std::cos(cashAngle) * DoruzurEngine::kReserveRing, std::sin(cashAngle) * DoruzurEngine::kReserveRing);
  // The extra quarter turn points the picture's top away from the centre: at an angle of -90
  // degrees, the top of the ring since y grows downwards, the rotation is 0 and it stands upright.
  painter.rotate(dz::degrees(cashAngle + dz::kPi / 2));
  cash(painter);
  painter.restore();

  // Droplets flown past the canvas are not drawn at all; the shard's outline and sheen are the same
  // for every shard, in its own turned frame.
  const QTransform toDevice = painter.deviceTransform();
  const QRectF canvas =
      painter.device() ? QRectF(0, 0, painter.device()->width(), painter.device()->height()) : QRectF();  // device pixels
  // The shard's tip lies 10 units from its position, so 11 units in device pixels plus 2 covers it
  // at any turn. hypot gives the scale even under rotation; at scale 2 the margin is 24 pixels.
  const double reach = 11 * std::hypot(toDevice.m11(), toDevice.m12()) + 2;
  QPainterPath shard;
  QBrush sheen;
  if (ice && !view.droplets.isEmpty()) {
    shard.moveTo(10, 0);
    shard.lineTo(-5, -5);
    shard.lineTo(-2, 0);
    shard.lineTo(-5, 5);
    shard.closeSubpath();
    QLinearGradient gradient(QPointF(-6, 0), QPointF(10, 0));
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(1, dz::argb(0xFF64E8FF));
    sheen = QBrush(gradient);
  }
  for (const DoruzurDroplet& drop : view.droplets) {
    const QPointF at(_finiteOr(drop.x), _finiteOr(drop.y));
    // Without a paint device the canvas is empty and the test is skipped, so the droplets are all
    // drawn.
    if (!dz::paintPlainly && !canvas.isEmpty()) {
      const QPointF on = toDevice.map(at);
      if (!canvas.adjusted(-reach, -reach, reach, reach).contains(on)) continue;
    }
    if (!ice) {
      // The gradient's centre is the droplet's own position, so unlike the shard's brush it is
      // made anew for each one. It is wider than the disc (7 against 6), so the rim stops short of
      // the darkest blue.
      QRadialGradient water(at, 7);
      water.setColorAt(0, Qt::white);
      water.setColorAt(0.5, dz::argb(0xFF25CFFF));
      water.setColorAt(1, dz::argb(0xFF1766FF));
      dz::fillDisc(painter, at, 6, water);
      continue;
    }
    painter.save();
    painter.translate(at);
    // Points the shard along its flight. Zero velocity gives atan2(0, 0) = 0, so a droplet at rest
    // faces +x.
    painter.rotate(dz::degrees(std::atan2(_finiteOr(drop.vy), _finiteOr(drop.vx))));
    dz::fillInBands(painter, shard, sheen);
    painter.restore();
  }

  const double doruzurAngle = _finiteOr(view.doruzurAngle), aimAngle = _finiteOr(view.aimAngle);
  const QPointF p = QPointF(std::cos(doruzurAngle), std::sin(doruzurAngle)) * DoruzurEngine::kDoruzurRing;
  const QPointF d(std::cos(aimAngle), std::sin(aimAngle));
  // The aim direction turned by a quarter, used to spread the arrowhead's base. For an aim of 0
  // the tip is 57 units to the right of p and the base corners are at 47 units, 5 above and 5
  // below.
  const QPointF n(-d.y(), d.x());
  painter.setPen(dz::stroke(dz::argb(ice ? 0xDDE7FEFF : 0x9975EDFF), 2));
  // The line runs 48 units and the head's base sits at 47, an overlap that hides any gap. Its
  // start at p is covered by the figure, drawn later.
  painter.drawLine(p, p + 48 * d);
  const QPointF head[] = {p + 57 * d, p + 47 * d + 5 * n, p + 47 * d - 5 * n};
  painter.setPen(Qt::NoPen);
  painter.setBrush(dz::argb(0xFFFFD75E));
  painter.drawPolygon(head, 3);
  painter.setBrush(Qt::NoBrush);

  painter.save();
  painter.translate(p);
  painter.rotate(dz::degrees(aimAngle));
  doruzur(painter, t, _finiteOr(view.spitFlash));
  painter.restore();

  // Back to canvas units, because the frost frame is sized from s: a shorter side of 400 gives a
  // radius of 195 and an 8-wide stroke reaching 199.
  painter.restore();

  // Whole pixels of radius keep one sprite per window size.
  if (ice) dz::blurredRing(painter, QStringLiteral("frost-frame"), centre, std::max(0.0, std::round(s / 2 - 5)), 8, 0x88D7FBFF, 5);
}

// Expects the painter's origin at the body's centre with +x along the aim. With a sheet the pose
// comes from spriteFrame, so `t` and `flash` matter just for the vector figure.
void DoruzurArenaPainter::doruzur(QPainter& painter, double t, double flash) const {
  const bool ice = frost();
  if (doruzurSprites_) {
    const QRectF source = doruzurFrameSourceRect(doruzurSprites_->size(), spriteFrame());
    // Frost tints by multiplying, which takes out some red and a little green and leaves blue as
    // it is; white means no tint.
    dz::drawPrepared(painter, *doruzurSprites_, source, spriteRect(), ice ? 0xFFBFEFFF : 0xFFFFFFFF);
    if (ice) dz::blurredRing(painter, QStringLiteral("sprite"), {}, 33, 3, 0xBBD9FCFF, 3);
    return;
  }
  // Swings between 0 and 1 while firing and is 0 otherwise. With animations off t is 0, so a
  // firing body holds a steady half mix.
  const double pulse = snapshot_->firing ? 0.5 + 0.5 * std::sin(12 * t) : 0;
  // Centred at (-0.35, -0.4) of the 54-unit box dz::around the body, reaching half its side.
  QRadialGradient body(QPointF(-0.35 * 27, -0.4 * 27), 27);
  body.setColorAt(0, dz::mix(0xFF8CFAFF, 0xFFFF53DB, pulse));
  body.setColorAt(0.5, dz::argb(0xFF167CA8));
  body.setColorAt(1, dz::argb(0xFF082C58));
  dz::fillDisc(painter, {}, 25, body);
  dz::strokeCircle(painter, {}, 25, dz::stroke(dz::argb(0xFFA8F6FF), 2.5));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(QPointF(0, -14), QPointF(11, -5)));
  painter.drawEllipse(QRectF(QPointF(0, 5), QPointF(11, 14)));
  painter.setBrush(dz::argb(0xFF06111D));
  painter.drawEllipse(dz::around(QPointF(7, -9), 2.5));
  painter.drawEllipse(dz::around(QPointF(7, 10), 2.5));
  // The mouth widens backwards from its front edge as the droplet leaves.
  const double mouthWidth = 19 + 8 * flash, mouthCentre = 19 - 4 * flash;
  painter.setBrush(dz::argb(0xFF160B1D));
  painter.drawRoundedRect(QRectF(mouthCentre - mouthWidth / 2, -5.5, mouthWidth, 11), 7, 7);
  painter.setBrush(Qt::NoBrush);
  const QRectF brow(QPointF(-8, -19), QPointF(15, 19));
  QPainterPath arc;
  // QPainterPath takes degrees counted counter-clockwise, so the radian values, which run
  // clockwise with y down, are negated: start near 60 degrees, sweep about -120, centred on the
  // front. Moving there first stops arcTo from adding a line from the origin.
  arc.arcMoveTo(brow, -dz::degrees(-1.05));
  arc.arcTo(brow, -dz::degrees(-1.05), -dz::degrees(2.1));
  painter.strokePath(arc, dz::stroke(dz::argb(0xFF07314D), 4, Qt::RoundCap));
}

void DoruzurArenaPainter::flame(QPainter& painter, double radius, double t) const {
  const dz::TierColours colours = dz::tierColours(rules_.tier);
  const double r = std::max(0.0, radius);

  // Sprites for every 2 units of the glow's radius, drawn at the exact size.
  const double glowRadius = 15 + r;
  // For r = 40 the glow radius is 55, which rounds to the sprite of 56 and is then shrunk by
  // 55/56. A slowly changing flame thus reuses a sprite over several frames.
  const double bucket = std::max(2.0, std::round(glowRadius / 2) * 2);
  const QString key = QStringLiteral("doruzur-flame-glow/%1/%2").arg(colours.outer, 8, 16).arg(bucket);
  painter.save();
  painter.scale(glowRadius / bucket, glowRadius / bucket);
  gameDrawBlurSprite(painter, gameBlurSprite(key, dz::around({}, bucket), 16, gameDeviceScale(painter), [&](QPainter& p) {
                       dz::fillDisc(p, {}, bucket, dz::faded(colours.outer, 0.18));
                     }));
  painter.restore();

  QPainterPath outline;
  for (int k = 0; k <= 28; ++k) {
    const double theta = 2 * dz::kPi * k / 28;
    // Two waves of 7 and 3 whole cycles move in opposite directions. Whole cycles are needed for
    // the end to meet the start. The 28 steps give four points per fast wave, hence the spiky
    // tongues. At t = 0 and k = 1 the distance is r + 4 + 1.87.
    const double distance = r + 4 * std::sin(7 * theta + 7 * t) + 3 * std::sin(3 * theta - 5 * t);
    const QPointF at(std::cos(theta) * distance, std::sin(theta) * distance);
    if (k == 0) {
      outline.moveTo(at);
    } else {
      outline.lineTo(at);
    }
  }
  outline.closeSubpath();
  // The waves add at most 7 to the radius, so 8 + r covers the whole outline and stays above 0
  // when the flame has no radius.
  QRadialGradient fire(QPointF(0, 0), 8 + r);
  fire.setColorAt(0, dz::argb(colours.inner));
  fire.setColorAt(0.5, dz::argb(colours.middle));
  fire.setColorAt(1, dz::argb(colours.outer));
  painter.fillPath(outline, fire);

  if (!frost()) return;
  painter.setPen(dz::stroke(dz::argb(0xCCDAFCFF), 2.2, Qt::RoundCap));
  for (int k = 0; k < 12; ++k) {
    // Spikes stand 30 degrees apart and turn slowly with time. They start 3 units outside r and
    // end at 13, 16 or 19 in rotation, so the lengths repeat every third spike.
    const double a = 2 * dz::kPi * k / 12 + 0.18 * t;
    const QPointF d(std::cos(a), std::sin(a));
    painter.drawLine(d * (3 + r), d * (13 + r + 3 * (k % 3)));
  }
}

void DoruzurArenaPainter::cash(QPainter& painter) const {
  if (cashImage_) {
    const QImage& image = *cashImage_;
    const QRgb tint = frost() ? 0xFFD9FCFF : 0xFFFFD65A;
    const QRectF glowBox(-30, -30, 60, 60);
    const QString key = QStringLiteral("doruzur-cash-glow/%1/%2").arg(image.cacheKey()).arg(tint, 8, 16);
    gameDrawBlurSprite(painter, gameBlurSprite(key, glowBox, 9, gameDeviceScale(painter), [&](QPainter& p) {
                         // Painting on this copy detaches it from the shared picture, which stays
                         // unchanged. SourceIn then swaps the colour for the tint while keeping
                         // the picture's alpha, so the glow follows its silhouette.
                         QImage solid = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                         QPainter tinting(&solid);
                         tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
                         tinting.fillRect(solid.rect(), dz::argb(tint));
                         // Ends the painter explicitly, so that the image is finished before it is
                         // drawn from.
                         tinting.end();
                         p.drawImage(glowBox, solid);
                       }));
    const QRectF whole(QPointF(0, 0), QSizeF(image.size()));
    // Drawn back to front: offsets (2.5, -2.5), (0, 0) and (-2.5, 2.5), with the front copy fully
    // opaque. The three targets are equal in size, so they share one prepared image.
    for (int copy = 2; copy >= 0; --copy) {
      painter.setOpacity(copy == 0 ? 1 : 0.7);
      dz::drawPrepared(painter, image, whole, dz::around(QPointF(2.5 * copy - 2.5, 2.5 - 2.5 * copy), 27));
    }
    // Opacity is painter state and would otherwise carry over to the droplets and the figure.
    painter.setOpacity(1);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const QPointF c(2 * i, 5 - 5 * i);
    // Pen and brush are set inside the loop because fillDisc clears both at the end of the
    // previous note.
    painter.setPen(dz::stroke(dz::argb(0xFFFFE66D), 1.5));
    painter.setBrush(dz::argb(0xFF57D77D));
    painter.drawRoundedRect(QRectF(c.x() - 15.5, c.y() - 7.5, 31, 15), 3, 3);
    dz::fillDisc(painter, c, 3, dz::argb(0xFFFFD34D));
  }
}

bool DoruzurArenaPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  // An earlier painter of another type has nothing to compare, so the layer is drawn again.
  const auto* old = dynamic_cast<const DoruzurArenaPainter*>(&previous);
  if (!old) return true;
  const DoruzurSnapshot &a = *old->snapshot_, &b = *snapshot_;
  using DoruzurDrawing::sameFiniteVisualValue;
  // Covers what paint reads. Pictures compare by pointer, the rules by tier alone, and the frost
  // by whether it is on, so its countdown by itself doesn't trigger a repaint.
  const bool same = old->rules_.tier == rules_.tier && old->doruzurSprites_ == doruzurSprites_ &&
                    old->cashImage_ == cashImage_ && old->disableAnimations_ == disableAnimations_ &&
                    sameFiniteVisualValue(a.flameRadius, b.flameRadius) &&
                    sameFiniteVisualValue(a.cashAngle, b.cashAngle) &&
                    sameFiniteVisualValue(a.doruzurAngle, b.doruzurAngle) &&
                    sameFiniteVisualValue(a.aimAngle, b.aimAngle) &&
                    sameFiniteVisualValue(a.spitFlash, b.spitFlash) && a.firing == b.firing &&
                    old->frost() == frost() && (disableAnimations_ || sameFiniteVisualValue(a.elapsed, b.elapsed)) &&
                    DoruzurDrawing::sameDroplets(a.droplets, b.droplets);
  return !same;
}

// The aiming pad.

DoruzurTrackpadPainter::DoruzurTrackpadPainter(double aimAngle, bool refilling, bool frost)
    : aimAngle_(aimAngle), refilling_(refilling), frost_(frost) {}

void DoruzurTrackpadPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!usableSize(size)) return;
  const QPointF c(size.width() / 2, size.height() / 2);
  // The 7-unit margin leaves room for the ring's stroke. labelRect computes the same radius, and
  // the two have to change together. A pad of 14 units or less has no radius left and draws
  // nothing.
  const double r = std::min(size.width(), size.height()) / 2 - 7;
  if (r <= 0) return;
  const double angle = _finiteOr(aimAngle_);

  QRadialGradient face(c, r);
  face.setColorAt(0, dz::argb(frost_ ? 0xFFB9F7FF : 0xFF182D4F));
  face.setColorAt(1, dz::argb(0xFF07101E));
  // Dims the face alone; opacity goes back to 1 before the ring and handle, which show the locked
  // state by their own faint colours.
  painter.setOpacity(refilling_ ? 0.45 : 1);
  dz::fillDisc(painter, c, r, face);
  painter.setOpacity(1);

  // Refilling locks the pad and wins over frost.
  dz::strokeCircle(painter, c, r, dz::stroke(dz::argb(refilling_ ? 0x1FFFFFFF : frost_ ? 0xFFE5FDFF : 0xFF4DE5FF), 3));
  dz::strokeCircle(painter, c, 0.58 * r, dz::stroke(dz::argb(0x1FFFFFFF), 1));

  const QColor locked = QColor::fromRgbF(1, 1, 1, 0.24f);
  // On a 100-unit pad r is 43, so the knob's centre sits about 31 out and its 9-unit disc ends
  // near 40, still inside the ring.
  const QPointF end = c + 0.72 * r * QPointF(std::cos(angle), std::sin(angle));
  painter.setPen(dz::stroke(refilling_ ? locked : dz::argb(frost_ ? 0xFF8DEBFF : 0xFFFFD75E), 5, Qt::RoundCap));
  painter.drawLine(c, end);
  dz::fillDisc(painter, end, 9, refilling_ ? locked : frost_ ? QColor(Qt::white) : dz::argb(0xFFFFEBA2));

  const QRectF label = labelRect(size, angle);
  if (label.isEmpty()) return;
  painter.setFont(labelFont());
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.54f));
  painter.drawText(label, Qt::AlignCenter, QStringLiteral("AIM"));
}

// Shared by paint and labelRect, so the measured box fits the text drawn in it. The size is in
// pixels, so it doesn't vary with the screen's point scaling.
QFont DoruzurTrackpadPainter::labelFont() {
  QFont font(QString::fromLatin1(kOrvoBodyFamily));
  font.setPixelSize(10);
  font.setWeight(QFont::Black);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  return font;
}

QRectF DoruzurTrackpadPainter::labelRect(const QSizeF& size, double aimAngle) {
  if (!usableSize(size)) return {};
  const QPointF c(size.width() / 2, size.height() / 2);
  const double r = std::min(size.width(), size.height()) / 2 - 7;
  if (r <= 0) return {};
  const QFontMetricsF metrics(labelFont());
  const QSizeF box(metrics.horizontalAdvance(QStringLiteral("AIM")) + 2, metrics.height());
  // The handle runs from the centre to its knob, so a centred label sits under it at every aim.
  // The label takes the half of the pad the handle is not in: below when the aim points up,
  // above when it points down, and far enough from the centre to clear the knob's reach.
  const double knob = 9, line = 2.5, margin = 2;
  // The second term matters for sideways aims, when the knob is level with the centre. The values
  // 9 and 2.5 mirror the knob radius and half the 5-wide handle in paint and must follow them. For
  // r = 43 and a 14-high label the offset is 25.8, against a minimum of 18.
  const double offset = std::max(0.6 * r, box.height() / 2 + knob + margin);
  // With y growing downwards a positive sine is a downward aim and sends the label up. A level
  // aim, where the sine is 0, puts it below.
  const double side = std::sin(_finiteOr(aimAngle)) > 0 ? -1 : 1;
  const QRectF placed(c.x() - box.width() / 2, c.y() + side * offset - box.height() / 2, box.width(), box.height());
  // It must stay inside the ring and off the handle's round end at the centre.
  const double farY = std::abs(placed.center().y() - c.y()) + box.height() / 2;
  // Tests the box corner farthest from the centre against the ring. With r = 20 and a 14-high
  // label the offset is 18, so the far edge is at 25, past the ring, and the label is dropped.
  if (std::hypot(box.width() / 2, farY) > r || offset - box.height() / 2 < line + margin) return {};
  return placed;
}

bool DoruzurTrackpadPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  const auto* old = dynamic_cast<const DoruzurTrackpadPainter*>(&previous);
  return !old || !DoruzurDrawing::sameFiniteVisualValue(old->aimAngle_, aimAngle_) || old->refilling_ != refilling_ ||
         old->frost_ != frost_;
}

// The vault wall.

DoruzurVaultPainter::DoruzurVaultPainter(bool frost) : frost_(frost) {}

void DoruzurVaultPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!usableSize(size)) return;  // an endless area would never finish its grid
  // The look is the one field the wall depends on besides its size, so two key names are enough;
  // drawStill adds size and ratio.
  dz::drawStill(painter, frost_ ? QStringLiteral("doruzur-vault/frost") : QStringLiteral("doruzur-vault/night"), size,
                [&](QPainter& p) { paintWall(p, size); });
}

void DoruzurVaultPainter::paintWall(QPainter& painter, const QSizeF& size) const {
  const double w = size.width(), h = size.height(), s = std::min(w, h);
  QLinearGradient wall(QPointF(0, 0), QPointF(w, h));
  wall.setColorAt(0, dz::argb(frost_ ? 0xFF12344A : 0xFF15263A));
  wall.setColorAt(0.5, dz::argb(frost_ ? 0xFF071522 : 0xFF050A16));
  wall.setColorAt(1, dz::argb(frost_ ? 0xFF163C52 : 0xFF213249));
  painter.fillRect(QRectF(QPointF(0, 0), size), wall);

  painter.setPen(dz::stroke(dz::argb(0x203ECBE8), 1));
  // Lines start from the top left corner and are not centred: a width of 400 gets them at 0, 160
  // and 320.
  for (double x = 0; x <= w; x += 160) painter.drawLine(QPointF(x, 0), QPointF(x, h));
  for (double y = 0; y <= h; y += 160) painter.drawLine(QPointF(0, y), QPointF(w, y));

  const QPointF c(w / 2, h / 2);
  const double vault = 0.47 * s;
  // Even the smallest ring is wider than the shorter side: for s = 400 the radii are about 203,
  // 218 and 227 against a half side of 200. The edges cut them, and the arcs show in the corners
  // and along the longer side.
  for (double ring : {1.08, 1.16, 1.21}) dz::strokeCircle(painter, c, vault * ring, dz::stroke(dz::argb(0x144DE5FF), 2));
  painter.setPen(Qt::NoPen);
  for (int k = 0; k < 16; ++k) {
    // Sixteen dots at steps of 22.5 degrees, on a circle between the first two rings (1.14 against
    // 1.08 and 1.16).
    const double a = k * dz::kPi / 8;
    dz::fillDisc(painter, c + 1.14 * vault * QPointF(std::cos(a), std::sin(a)), 4, dz::argb(0x3359CDE5));
  }
}

void doruzurPaintPlainlyForTests(bool plainly) {
  dz::paintPlainly = plainly;
  // Makes the next cached paint start from a fresh image. Prepared pictures are left in place, as
  // the flag doesn't affect them.
  dz::stillLayers().clear();
}

bool DoruzurVaultPainter::shouldRepaint(const OrvoRepaintPainter& previous) const {
  const auto* old = dynamic_cast<const DoruzurVaultPainter*>(&previous);
  return !old || old->frost_ != frost_;
}
