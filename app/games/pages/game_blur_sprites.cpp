/*
 * Draws soft glows by rendering a shape into an image, blurring it once and reusing the result.
 * gameBlurSprite looks a sprite up and makes it on a miss, gameDrawBlurSprite stretches it over
 * its bounds, and gameDeviceScale reads from a painter the scale to ask for. The cache and both
 * counters are plain statics without a lock, so calls have to stay on one thread.
 */
#include "app/games/pages/game_blur_sprites.h"

#include <QtCore/QHash>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_blur.h"

namespace {

int blurSpritesMade = 0;
qint64 blurSpriteBytes = 0;

// Wide glows at many window sizes would otherwise pile up.
constexpr qint64 kMostSpriteBytes = 48ll << 20;
constexpr int kMostSprites = 256;

// Sprite pixels per sigma: enough for a smooth blur, few enough to keep wide glows small.
constexpr double kPixelsPerSigma = 6;

}  // namespace

const GameBlurSprite& gameBlurSprite(const QString& key, const QRectF& shape, double sigma, double scale,
                                     const std::function<void(QPainter&)>& draw) {
  // The returned reference points into this hash, so use it before the next call, which may clear
  // or grow the table.
  static QHash<QString, GameBlurSprite> cache;
  // Quarter-pixel buckets keep the kinds few while a window is resized.
  const double bucket = std::clamp(std::round(scale * 4) / 4, 0.25, 8.0);
  // A scale of 1.3 falls in bucket 1.25; with sigma 12 the cap of 6 / 12 lowers that to 0.5 pixels
  // per unit.
  const double pixels = sigma > 0 ? std::min(bucket, kPixelsPerSigma / sigma) : bucket;
  const QString full = QStringLiteral("%1/%2/%3").arg(key).arg(sigma).arg(pixels);
  if (auto found = cache.constFind(full); found != cache.constEnd()) return *found;
  const double margin = 3 * std::max(sigma, 0.0);
  const QRectF bounds = shape.adjusted(-margin, -margin, margin, margin);
  QImage image((bounds.size() * pixels).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // toSize rounds, so the painter scales by the real image size: 10.3 units at 1.25 give 13
    // pixels, not 12.875.
    p.scale(double(image.width()) / bounds.width(), double(image.height()) / bounds.height());
    p.translate(-bounds.topLeft());
    draw(p);
  }
  ++blurSpritesMade;
  if (cache.size() >= kMostSprites || blurSpriteBytes + image.sizeInBytes() > kMostSpriteBytes) {
    cache.clear();  // a window dragged through many sizes
    blurSpriteBytes = 0;
  }
  blurSpriteBytes += image.sizeInBytes();
  return *cache.insert(full, GameBlurSprite{orvoBlurred(image, sigma * pixels), bounds});
}

void gameDrawBlurSprite(QPainter& painter, const GameBlurSprite& sprite, const QPointF& at) {
  const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(sprite.bounds.translated(at), sprite.image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

double gameDeviceScale(const QPainter& painter) {
  const QTransform& t = painter.worldTransform();
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The length of the transformed x unit vector ignores rotation: a quarter turn gives hypot(0, 1)
  // = 1.
  return std::hypot(t.m11(), t.m12()) * ratio;
}

int gameBlurSpritesMade() { return blurSpritesMade; }

qint64 gameBlurSpriteBytes() { return blurSpriteBytes; }
