// The rear camera without a camera library: media-ctl routes the sensor, a gst-launch-1.0 pipeline
// writes a stream of JPEG images to its standard output, and the decoder cuts that stream into
// frames. A photo is the newest frame saved to a file; a video is a second pipeline that records
// H.264 into an MP4 file while it keeps feeding preview frames.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class OrvoClock;

// Cuts complete JPEG images (start-of-image to end-of-image marker) out of a byte stream.
class OrvoJpegFrameDecoder {
 public:
  static constexpr qsizetype kLimit = 2 * 1024 * 1024;
  // The images this read completed, in order. Bytes before a start marker are dropped; a buffer
  // past the limit without an end marker is emptied; a last FF without a start marker is kept, since
  // the next read may complete the marker.
  QList<QByteArray> add(const QByteArray& bytes);
  void clear();
  qsizetype buffered() const { return buffer_.size(); }

 private:
  QByteArray buffer_;
  qsizetype scanned_ = 0;  // no end marker starts before this index of a buffer that begins an image
};

// A running pipeline as the session needs it.
class OrvoCameraChild : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoCameraChild() override;
  // Sends the signal while the child runs.
  virtual void kill(int signal) = 0;
  // The exit code once it has ended (128 + the signal's number for one ended by a signal).
  virtual OrvoCompletion<int> exitCode() const = 0;
  // Starts handing over both streams, what came before first.
  virtual void listen() = 0;

 Q_SIGNALS:
  void standardOutput(const QByteArray& bytes);
  void standardError(const QByteArray& bytes);
};

// Starts program (an absolute path) without a shell, with the cleaned environment; OrvoIoError when
// it cannot be started.
QCoro::Task<std::shared_ptr<OrvoCameraChild>> orvoStartCameraChild(QString program, QStringList arguments);

struct OrvoCameraSessionOptions {
  // Absolute paths; empty: looked up on PATH once, when the session is made.
  QString mediaCtl;
  QString gstLaunch;
  // The media folders' root; unset: HOME ("" when missing).
  std::optional<QString> home;
  OrvoClock* clock = nullptr;  // waits and photo names; null: the system's
};

class OrvoLinuxCameraSession : public QObject {
  Q_OBJECT
 public:
  static const QStringList& previewArguments();
  static QStringList recordingArguments(const QString& path);
  static const QList<QStringList>& routingArguments();
  // Local "yyyyMMdd-HHmmss".
  static QString stamp(qint64 micros);

  explicit OrvoLinuxCameraSession(OrvoCameraSessionOptions options = {}, QObject* parent = nullptr);
  ~OrvoLinuxCameraSession() override;

  // Starts the preview unless a pipeline runs or a recording is held.
  QCoro::Task<void> startPreview();
  // The saved photo's path; the preview keeps running.
  QCoro::Task<QString> capturePhoto();
  // The path being recorded; the same path while a recording runs.
  QCoro::Task<QString> startRecording();
  // The finished video's path, or none without a recording. The preview is not restarted.
  QCoro::Task<std::optional<QString>> stopRecording();
  // Ends everything; idempotent.
  QCoro::Task<void> dispose();

  std::optional<QString> recordingPath() const;
  std::optional<QByteArray> lastFrame() const;
  bool closed() const;
  bool running() const;  // a pipeline is current

 Q_SIGNALS:
  void frame(const QByteArray& jpeg);
  void error(const QString& sentence);

 public:
  struct State;

 private:
  std::shared_ptr<State> state_;
};
