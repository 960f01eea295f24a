// Shows the newest frame image a browser session streamed. Frames can arrive faster than they
// decode: one decode runs at a time on a worker, the newest frame that arrived meanwhile waits
// (replacing any older one) and every frame in between is dropped undecoded. The last good picture
// stays on screen while the next decodes, and a frame's onPresented runs only after the paint that
// drew its picture, so input is only applied to a frame the user has seen. Frames never enter the
// image cache: at most the picture shown and one waiting frame are held.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

#include "app/trinity/trinity_browser_frame.h"

class OrvoRemoteFrameImage : public QWidget {
  Q_OBJECT
 public:
  // Decodes bytes off the UI thread; a null image (or no result) is a failed decode.
  using Decoder = std::function<QFuture<QImage>(const QByteArray& bytes)>;

  static QString decodeFailureText();  // "Could not display this page. Reload to try again."
  static Decoder workerDecoder();

  explicit OrvoRemoteFrameImage(QWidget* parent = nullptr, Decoder decoder = workerDecoder());
  ~OrvoRemoteFrameImage() override;

  // A frame from the page: its encoded bytes, the box to draw into (the frame area's size), its
  // identity and what to call once it has been drawn. The same bytes and identity again change nothing.
  void setFrame(const QByteArray& bytes, int width, int height, TrinityBrowserFrameIdentityRef identity,
                std::function<void()> onPresented);

  bool isDecoding() const { return decoding_; }
  bool hasFailed() const { return failed_; }
  bool hasQueuedFrame() const { return queued_ != nullptr; }
  // The picture on screen (null before the first decode and after a failure).
  const QImage& picture() const { return picture_; }
  // Where the picture is drawn: fitted into the box, centred.
  QRectF pictureRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct FrameJob {
    QByteArray bytes;
    TrinityBrowserFrameIdentityRef identity;
    std::function<void()> onPresented;
  };
  using Job = std::shared_ptr<FrameJob>;

  static bool sameFrame(const FrameJob& job, const QByteArray& bytes, const TrinityBrowserFrameIdentityRef& identity);
  void replace(Job job);
  void decoded(const Job& job, const QImage& image, bool success);
  void complete(const Job& job, bool success);
  QRectF boxRect() const;

  Decoder decoder_;
  QSize box_;
  Job activeJob_;
  Job queued_;
  QByteArray pictureBytes_;  // the bytes the picture was decoded from
  QImage picture_;
  Job awaitingPaint_;  // decoded; presented by the next paint
  bool decoding_ = true;
  bool completionScheduled_ = false;
  bool failed_ = false;
  bool hasInput_ = false;
  QByteArray lastBytes_;
  TrinityBrowserFrameIdentityRef lastIdentity_;
};
