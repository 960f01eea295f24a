#include "app/paint/pages/orvo_paint_canvas_layer.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QThread>
#include <QtGui/QPainter>
#include <algorithm>
#include <bit>

#include "app/paint/orvo_freehand_canvas_painter.h"

namespace {

// The painting's clip and mapping inside the view.
void enterPainting(QPainter& painter, const QSizeF& size, const OrvoPaintCanvasLayer::View& view) {
  painter.setClipRect(QRectF(QPointF(0, 0), size));
  painter.translate(view.origin);
  painter.scale(view.scale, view.scale);
  painter.setClipRect(QRectF(QPointF(0, 0), view.canvasSize), Qt::IntersectClip);
}

// A running fingerprint of the list's first segments, so a kept image is used only while the
// segments it shows are still the list's first ones.
quint64 mixStroke(quint64 hash, const PaintStroke& stroke) {
  const auto bits = [](double value) { return std::bit_cast<quint64>(value); };
  const quint64 flags = quint64(stroke.isEraser) | quint64(stroke.glossy) << 1 | quint64(stroke.finish) << 2 |
                        quint64(stroke.color.spec()) << 8;
  for (const quint64 value : {bits(stroke.start.x()), bits(stroke.start.y()), bits(stroke.end.x()),
                              bits(stroke.end.y()), quint64(stroke.color.rgba64()), bits(stroke.size),
                              bits(stroke.opacity), flags}) {
    hash = (hash ^ value) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 31;
  }
  return hash;
}

constexpr quint64 kEmptyHash = 0x243F6A8885A308D3ULL;
constexpr int kMostKept = 3;
// Each band draws into a whole image of its own while the rebuild lasts.
constexpr int kMostBands = 4;

}  // namespace

// One rebuild: a copy of everything it draws, the image it draws into, and the images kept on
// the way. Each band draws its own rows of those images, so the bands share no pixels.
struct OrvoPaintCanvasLayer::Rebuild {
  struct Band {
    int top = 0;
    int height = 0;
  };
  quint64 generation = 0;
  QSize size;
  qreal pixelRatio = 1;
  View view;
  QList<PaintStroke> strokes;
  QImage image;
  QList<qsizetype> stages;  // segment counts at which the image is kept
  QList<QImage> stageImages;
  QList<quint64> stageHashes;
  quint64 hash = kEmptyHash;  // of every segment drawn
  QList<Band> bands;
  uchar* imageBits = nullptr;
  QList<uchar*> stageBits;
  std::atomic_bool cancelled = false;

  void prepare(const QSize& layerSize, qreal ratio, int bandCount) {
    size = layerSize;
    pixelRatio = ratio;
    const QSize pixels = (QSizeF(size) * pixelRatio).toSize().expandedTo(QSize(1, 1));
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    const qsizetype count = strokes.size();
    for (qsizetype at = (count - 1) / kKeptEvery * kKeptEvery; at > 0 && stages.size() < kMostKept;
         at -= kKeptEvery) {
      stages.prepend(at);
    }
    for (qsizetype i = 0; i < stages.size(); ++i) stageImages.append(QImage(pixels, image.format()));
    // Detached here, on one thread: the bands write through these pointers only.
    imageBits = image.bits();
    for (QImage& kept : stageImages) stageBits.append(kept.bits());
    const int rows = pixels.height();
    const int n = std::clamp(bandCount, 1, std::max(1, rows / 32));
    for (int i = 0; i < n; ++i) {
      const int top = rows * i / n;
      bands.append({top, rows * (i + 1) / n - top});
    }
  }

  void draw(const Band& band) {
    // A band draws into an image of its own with the very mapping and clip one painter over the
    // whole image has (a clip or offset of its own would move the smoothing by a level here and
    // there), skips the segments that cannot reach its rows, and hands on only those rows.
    const bool alone = band.height == image.height();
    const qsizetype stride = image.bytesPerLine();
    QImage own = alone ? QImage(imageBits, image.width(), image.height(), stride, image.format())
                       : QImage(image.size(), image.format());
    if (own.isNull()) {
      cancelled = true;
      return;
    }
    own.setDevicePixelRatio(pixelRatio);
    QPainter painter(&own);
    const QRect rows = alone ? QRect() : QRect(0, band.top, image.width(), band.height);
    const auto handOn = [&](uchar* to) {
      std::copy_n(own.constBits() + band.top * stride, band.height * stride, to + band.top * stride);
    };
    qsizetype done = 0;
    bool background = true;
    const auto drawTo = [&](qsizetype to) {
      // In slices, so a cancelled rebuild stops soon.
      while (done < to || background) {
        if (cancelled.load(std::memory_order_relaxed)) return false;
        const qsizetype next = std::min(to, done + kKeptEvery);
        paintCanvas(painter, size, view, strokes, done, background, next, rows);
        background = false;
        done = next;
      }
      return true;
    };
    for (qsizetype i = 0; i < stages.size(); ++i) {
      if (!drawTo(stages[i])) return;
      handOn(stageBits[i]);
    }
    if (drawTo(strokes.size()) && !alone) handOn(imageBits);
  }

  // The fingerprints of the stages and of the whole list.
  void fingerprint() {
    quint64 running = kEmptyHash;
    qsizetype stage = 0;
    for (qsizetype i = 0; i < strokes.size(); ++i) {
      if (stage < stages.size() && stages[stage] == i) {
        stageHashes.append(running);
        ++stage;
      }
      running = mixStroke(running, strokes.at(i));
    }
    hash = running;
  }
};

OrvoPaintCanvasLayer::OrvoPaintCanvasLayer(std::shared_ptr<const QList<PaintStroke>> strokes, QWidget* parent)
    : QWidget(parent), strokes_(std::move(strokes)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(&watcher_, &QFutureWatcher<void>::finished, this, &OrvoPaintCanvasLayer::rebuildDone);
}

OrvoPaintCanvasLayer::~OrvoPaintCanvasLayer() { dropRebuild(); }

void OrvoPaintCanvasLayer::setView(const View& view) {
  if (view == view_) return;
  view_ = view;
  kept_.clear();
  invalidate();
}

void OrvoPaintCanvasLayer::invalidate() {
  valid_ = false;
  ++generation_;
  update();
}

void OrvoPaintCanvasLayer::strokesAdded() { update(); }

void OrvoPaintCanvasLayer::paintCanvas(QPainter& painter, const QSizeF& size, const View& view,
                                       const QList<PaintStroke>& strokes, qsizetype from, bool background,
                                       qsizetype to, const QRect& deviceRows) {
  if (background) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(QPointF(0, 0), size), view.canvasColor);
    painter.restore();
  }
  if (view.canvasSize.isEmpty() || !(view.scale > 0)) return;
  painter.save();
  const bool band = !deviceRows.isNull();
  enterPainting(painter, size, view);
  // The strokes only: the frame goes over the kept image at each paint.
  const auto shared = std::shared_ptr<const QList<PaintStroke>>(&strokes, [](const QList<PaintStroke>*) {});
  const OrvoFreehandCanvasPainter canvas(shared, view.canvasColor, false, false);
  if (background) canvas.paintBackground(painter, view.canvasSize);
  // A band skips the segments that cannot reach its rows (two pixels to spare for the smoothing).
  const QRectF visible =
      band ? painter.combinedTransform().inverted().mapRect(QRectF(deviceRows).adjusted(-2, -2, 2, 2)) : QRectF();
  canvas.paintStrokes(painter, from, to, visible);
  painter.restore();
}

bool OrvoPaintCanvasLayer::stale(const QSize& pixels, qreal pixelRatio) const {
  return !valid_ || image_.size() != pixels || image_.devicePixelRatio() != pixelRatio || baked_ > strokes_->size();
}

QImage OrvoPaintCanvasLayer::copyOfImage() {
  // Into the buffer of the kept image about to go, when it matches: a fresh one costs a page fault
  // per page on every copy.
  if (kept_.size() >= kMostKept) {
    QImage reused = std::move(kept_.first().image);
    kept_.removeFirst();
    if (reused.size() == image_.size() && reused.format() == image_.format() &&
        reused.bytesPerLine() == image_.bytesPerLine() && reused.isDetached()) {
      std::copy_n(image_.constBits(), image_.sizeInBytes(), reused.bits());
      reused.setDevicePixelRatio(image_.devicePixelRatio());
      return reused;
    }
  }
  return image_.copy();
}

void OrvoPaintCanvasLayer::keep(qsizetype count, quint64 hash, QImage image) {
  kept_.removeIf([count](const Kept& kept) { return kept.count == count; });
  kept_.append({count, hash, std::move(image)});
  while (kept_.size() > kMostKept) kept_.removeFirst();
}

bool OrvoPaintCanvasLayer::resumeFromKept(const QSize& size, qreal pixelRatio) {
  const QSize pixels = (QSizeF(size) * pixelRatio).toSize().expandedTo(QSize(1, 1));
  const auto fits = [&](const Kept& kept) {
    return kept.count <= strokes_->size() && kept.image.size() == pixels && kept.image.devicePixelRatio() == pixelRatio;
  };
  qsizetype longest = 0;
  for (const Kept& kept : kept_) {
    if (fits(kept)) longest = std::max(longest, kept.count);
  }
  if (longest == 0) return false;
  // One pass over the list gives each kept image's fingerprint to check.
  QList<quint64> hashes(longest + 1);
  quint64 running = kEmptyHash;
  for (qsizetype i = 0; i < longest; ++i) {
    hashes[i] = running;
    running = mixStroke(running, strokes_->at(i));
  }
  hashes[longest] = running;
  const Kept* best = nullptr;
  for (const Kept& kept : kept_) {
    if (!fits(kept) || hashes[kept.count] != kept.hash) continue;
    if (!best || kept.count > best->count) best = &kept;
  }
  if (!best) return false;
  image_ = best->image;
  baked_ = best->count;
  bakedHash_ = best->hash;
  valid_ = true;
  paintAdded(size);
  return true;
}

void OrvoPaintCanvasLayer::paintAdded(const QSize& size) {
  const qsizetype count = strokes_->size();
  if (baked_ >= count) return;
  QPainter painter(&image_);
  while (baked_ < count) {
    // Up to the next multiple of kKeptEvery, where the image is kept.
    const qsizetype next = std::min(count, (baked_ / kKeptEvery + 1) * kKeptEvery);
    paintCanvas(painter, size, view_, *strokes_, baked_, false, next);
    for (qsizetype i = baked_; i < next; ++i) bakedHash_ = mixStroke(bakedHash_, strokes_->at(i));
    baked_ = next;
    if (baked_ % kKeptEvery == 0) {
      painter.end();
      keep(baked_, bakedHash_, copyOfImage());
      painter.begin(&image_);
    }
  }
}

std::shared_ptr<OrvoPaintCanvasLayer::Rebuild> OrvoPaintCanvasLayer::makeRebuild(const QSize& size, qreal pixelRatio,
                                                                                 int bands) const {
  auto rebuild = std::make_shared<Rebuild>();
  rebuild->generation = generation_;
  rebuild->view = view_;
  rebuild->strokes = *strokes_;
  rebuild->prepare(size, pixelRatio, bands);
  return rebuild;
}

void OrvoPaintCanvasLayer::takeRebuild(Rebuild& rebuild) {
  image_ = std::move(rebuild.image);
  image_.setDevicePixelRatio(rebuild.pixelRatio);
  baked_ = rebuild.strokes.size();
  bakedHash_ = rebuild.hash;
  valid_ = true;
  ++rebuilds_;
  kept_.clear();
  for (qsizetype i = 0; i < rebuild.stages.size(); ++i) {
    QImage kept = std::move(rebuild.stageImages[i]);
    kept.setDevicePixelRatio(rebuild.pixelRatio);
    keep(rebuild.stages[i], rebuild.stageHashes[i], std::move(kept));
  }
}

void OrvoPaintCanvasLayer::rebuildHere(const QSize& size, qreal pixelRatio) {
  const auto rebuild = makeRebuild(size, pixelRatio, 1);
  rebuild->draw(rebuild->bands.first());
  rebuild->fingerprint();
  takeRebuild(*rebuild);
}

bool OrvoPaintCanvasLayer::bake(const QSize& size, qreal pixelRatio) {
  const QSize pixels = (QSizeF(size) * pixelRatio).toSize().expandedTo(QSize(1, 1));
  if (stale(pixels, pixelRatio)) {
    dropRebuild();
    if (resumeFromKept(size, pixelRatio)) return false;
    rebuildHere(size, pixelRatio);
    return true;
  }
  if (!pending_) paintAdded(size);
  return false;
}

void OrvoPaintCanvasLayer::prepare(const QSize& size, qreal pixelRatio) {
  const QSize pixels = (QSizeF(size) * pixelRatio).toSize().expandedTo(QSize(1, 1));
  if (!stale(pixels, pixelRatio)) {
    if (!pending_) paintAdded(size);
    return;
  }
  if (pending_ && pending_->generation == generation_ && pending_->size == size &&
      pending_->pixelRatio == pixelRatio) {
    return;  // the workers are on it; the old image stays until they are done
  }
  dropRebuild();
  if (resumeFromKept(size, pixelRatio)) return;
  if (strokes_->size() <= kDrawnAtOnce) {
    rebuildHere(size, pixelRatio);
    return;
  }
  startRebuild(size, pixelRatio);
}

void OrvoPaintCanvasLayer::startRebuild(const QSize& size, qreal pixelRatio) {
  pending_ = makeRebuild(size, pixelRatio, std::clamp(QThread::idealThreadCount(), 1, kMostBands));
  const std::shared_ptr<Rebuild> rebuild = pending_;
  auto drawBand = [rebuild](const Rebuild::Band& band) {
    rebuild->draw(band);
    // The first band also takes the fingerprints; the list is the rebuild's own copy.
    if (band.top == 0 && !rebuild->cancelled) rebuild->fingerprint();
  };
  watcher_.setFuture(QtConcurrent::map(rebuild->bands, std::move(drawBand)));
}

void OrvoPaintCanvasLayer::dropRebuild() {
  if (!pending_) return;
  pending_->cancelled = true;
  pending_.reset();
  // The workers hold their own copy of what they draw; the cancelled ones stop at their next slice.
  watcher_.setFuture(QFuture<void>());
}

void OrvoPaintCanvasLayer::rebuildDone() {
  if (!pending_ || !watcher_.future().isFinished()) return;
  const std::shared_ptr<Rebuild> rebuild = std::move(pending_);
  if (rebuild->cancelled || rebuild->generation != generation_) return;
  takeRebuild(*rebuild);
  // Segments added while the workers drew go over the new image at the next paint.
  update();
  Q_EMIT rebuilt();
}

void OrvoPaintCanvasLayer::drawFrame(QPainter& painter) const {
  if (!view_.canvasFrame || view_.canvasSize.isEmpty() || !(view_.scale > 0)) return;
  painter.save();
  enterPainting(painter, size(), view_);
  const OrvoFreehandCanvasPainter frame(nullptr, view_.canvasColor, false, true);
  frame.paintFrame(painter, view_.canvasSize);
  painter.restore();
}

QImage OrvoPaintCanvasLayer::snapshot() {
  const qreal ratio = devicePixelRatioF();
  bake(size(), ratio);
  QImage out = image_.copy();
  out.setDevicePixelRatio(ratio);
  QPainter painter(&out);
  drawFrame(painter);
  return out;
}

void OrvoPaintCanvasLayer::paintEvent(QPaintEvent*) {
  prepare(size(), devicePixelRatioF());
  QPainter painter(this);
  // While a rebuild is drawn the old image stays, at whatever size it had; the canvas colour
  // covers what it does not.
  const QRectF shown(QPointF(0, 0), image_.isNull() ? QSizeF() : image_.deviceIndependentSize());
  if (!shown.contains(QRectF(rect()))) {
    painter.fillRect(rect(), view_.canvasColor);
  }
  if (!image_.isNull()) painter.drawImage(QPointF(0, 0), image_);
  drawFrame(painter);
}
