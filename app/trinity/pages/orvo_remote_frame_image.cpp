/*
 * Takes encoded frames, has them decoded through a future and ties each callback to a paint. A
 * frame goes from setFrame() to replace(), through a future watcher to decoded(), then
 * paintEvent() draws it and complete() closes the job and starts the waiting one. decoding_ stays
 * set over that whole path, not just the decode, so a frame that arrives between decode and paint
 * also waits. Later steps compare their job with activeJob_ and do nothing for a job that has been
 * replaced.
 */
#include "app/trinity/pages/orvo_remote_frame_image.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <QtGui/QPainter>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_worker_pool.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_painted_text.h"

QString OrvoRemoteFrameImage::decodeFailureText() {
  return QStringLiteral("Could not display this page. Reload to try again.");
}

OrvoRemoteFrameImage::Decoder OrvoRemoteFrameImage::workerDecoder() {
  return [](const QByteArray& bytes) {
    return QtConcurrent::run(orvoWorkerPool(), [bytes] { return QImage::fromData(bytes); });
  };
}

OrvoRemoteFrameImage::OrvoRemoteFrameImage(QWidget* parent, Decoder decoder)
    : QWidget(parent), decoder_(std::move(decoder)) {
  orvoExposePaintedTexts(this);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

OrvoRemoteFrameImage::~OrvoRemoteFrameImage() {
  // Pending decodes end with their watchers (children); their pictures are never shown.
  queued_.reset();
  awaitingPaint_.reset();
}

bool OrvoRemoteFrameImage::sameFrame(const FrameJob& job, const QByteArray& bytes,
                                     const TrinityBrowserFrameIdentityRef& identity) {
  // Compares the buffer's address and size, not its contents: equal bytes in another buffer count
  // as a new frame. The test costs the same for large images.
  return job.bytes.constData() == bytes.constData() && job.bytes.size() == bytes.size() && job.identity == identity;
}

void OrvoRemoteFrameImage::setFrame(const QByteArray& bytes, int width, int height,
                                    TrinityBrowserFrameIdentityRef identity, std::function<void()> onPresented) {
  const QSize box(std::max(0, width), std::max(0, height));
  // The box is applied before the duplicate check, so a new size with an unchanged frame still
  // takes effect.
  if (box != box_) {
    box_ = box;
    updateGeometry();
    update();
  }
  // hasInput_ keeps a first, empty frame from matching the default members. A repeat also drops
  // its new callback, and it does not retry a failed decode.
  if (hasInput_ && lastBytes_.constData() == bytes.constData() && lastBytes_.size() == bytes.size() &&
      lastIdentity_ == identity) {
    return;
  }
  hasInput_ = true;
  lastBytes_ = bytes;
  lastIdentity_ = identity;
  auto job = std::make_shared<FrameJob>(FrameJob{bytes, std::move(identity), std::move(onPresented)});
  // activeJob_ is tested first because decoding_ is already true before the first frame.
  if (!activeJob_) {
    queued_.reset();
    replace(std::move(job));
    return;
  }
  if (decoding_) {
    // Only the newest frame waits; those before it are dropped undecoded.
    if (sameFrame(*activeJob_, job->bytes, job->identity)) {
      // With A in progress and B waiting, A arriving again drops B, as A is once more the newest.
      queued_.reset();
    } else {
      queued_ = std::move(job);
    }
    return;
  }
  if (!sameFrame(*activeJob_, job->bytes, job->identity)) {
    queued_.reset();
    replace(std::move(job));
  }
}

void OrvoRemoteFrameImage::replace(Job job) {
  if (failed_) {
    // A fresh picture after a failure: the error text goes, nothing old comes back.
    picture_ = QImage();
    pictureBytes_ = QByteArray();
    failed_ = false;
  }
  activeJob_ = std::move(job);
  decoding_ = true;
  completionScheduled_ = false;
  awaitingPaint_.reset();
  const Job active = activeJob_;
  if (!picture_.isNull() && pictureBytes_.constData() == active->bytes.constData() &&
      pictureBytes_.size() == active->bytes.size()) {
    // The same image under a new identity: nothing to decode, the next paint presents it.
    decoded(active, picture_, true);
    return;
  }
  QFuture<QImage> future = decoder_ ? decoder_(active->bytes) : QFuture<QImage>();
  auto* watcher = new QFutureWatcher<QImage>(this);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, active] {
    watcher->deleteLater();
    const QFuture<QImage> done = watcher->future();
    // result() would rethrow a decoder's exception, or have nothing to return, so these tests turn
    // both cases into a null image.
    const bool hasImage = done.isValid() && !done.isCanceled() && done.resultCount() > 0;
    const QImage image = hasImage ? done.result() : QImage();
    decoded(active, image, !image.isNull());
  });
  watcher->setFuture(future);
}

void OrvoRemoteFrameImage::decoded(const Job& job, const QImage& image, bool success) {
  if (!decoding_ || completionScheduled_ || job != activeJob_) return;
  if (success) {
    // Shown first; the completion follows the paint that drew it.
    picture_ = image;
    pictureBytes_ = job->bytes;
    awaitingPaint_ = job;
    // A hidden widget gets no paint, so the job stays active until it is shown, and newer frames
    // go on replacing the waiting one.
    update();
    return;
  }
  completionScheduled_ = true;
  QTimer::singleShot(0, this, [this, job] { complete(job, false); });
}

void OrvoRemoteFrameImage::complete(const Job& job, bool success) {
  if (job != activeJob_) return;
  decoding_ = false;
  completionScheduled_ = false;
  failed_ = !success;
  if (!success) {
    // The failure text stands alone: the picture before it is no longer what the page shows.
    picture_ = QImage();
    pictureBytes_ = QByteArray();
    update();
  }
  if (success && job->onPresented) {
    // An exception must not escape into the event loop, nor keep the waiting frame from starting.
    try {
      job->onPresented();
    } catch (...) {
      orvoLog("Trinity",
              QStringLiteral("frame presented callback failed: %1").arg(orvoFailureTypeName(std::current_exception())));
    }
  }
  // The callback may have called setFrame(), which then starts a new job at once; the job and
  // decoding_ tests keep the queue from replacing it.
  if (queued_ && job == activeJob_ && !decoding_) replace(std::exchange(queued_, nullptr));
}

QSize OrvoRemoteFrameImage::sizeHint() const { return box_; }

QRectF OrvoRemoteFrameImage::boxRect() const {
  const QSizeF area = box_.isEmpty() ? QSizeF(size()) : QSizeF(box_);
  return QRectF((width() - area.width()) / 2.0, (height() - area.height()) / 2.0, area.width(), area.height());
}

// The smaller ratio wins: a 1600x900 picture in an 800x600 box gets scale 0.5, becomes 800x450 and
// starts 75 below the box's top.
QRectF OrvoRemoteFrameImage::pictureRect() const {
  const QRectF box = boxRect();
  if (picture_.isNull() || box.isEmpty()) return {};
  const double scale = std::min(box.width() / picture_.width(), box.height() / picture_.height());
  const QSizeF fitted(picture_.width() * scale, picture_.height() * scale);
  return QRectF(box.left() + (box.width() - fitted.width()) / 2.0, box.top() + (box.height() - fitted.height()) / 2.0,
                fitted.width(), fitted.height());
}

void OrvoRemoteFrameImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (failed_) {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    orvoDrawText(painter, this, boxRect(), orvoThemed(*theme, theme->textTheme.bodyMedium), decodeFailureText(),
                 Qt::AlignCenter | Qt::TextWordWrap, theme->colorScheme.onSurface);
    return;
  }
  if (!picture_.isNull()) {
    // Page pixels stay crisp: no smoothing when scaled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(pictureRect(), picture_);
  }
  // Taking the job out and setting the flag schedule one completion however often the widget
  // repaints. The timer runs the callback after painting is over.
  if (awaitingPaint_ && awaitingPaint_ == activeJob_ && !completionScheduled_) {
    const Job drawn = std::exchange(awaitingPaint_, nullptr);
    completionScheduled_ = true;
    QTimer::singleShot(0, this, [this, drawn] { complete(drawn, true); });
  }
}
