/*
 * Runs the rear camera as child processes and turns their output into frames, photos and videos. A
 * start goes through replace(), which ends the current pipeline, routes the sensor, launches the
 * new pipeline and passes it to watch(); from there bytes flow through the decoder into lastFrame
 * and the frame signal. The shared State outlives the session object while a coroutine still needs
 * it. A photo needs an earlier frame, and a video has to be ended through stopRecording() or
 * dispose() for its MP4 to be completed.
 */
#include "app/device/orvo_camera_session.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_text.h"

namespace {

const QString kSessionClosed = QStringLiteral("The camera session is closed.");
const QString kNoMediaStorage = QStringLiteral("Media storage is unavailable.");
const QString kAlreadyStarting = QStringLiteral("The camera is already starting.");
const QString kNotReady = QStringLiteral("The camera is not ready yet.");
const QString kNotConfigured = QStringLiteral("The rear camera could not be configured.");
const QString kCameraStopped = QStringLiteral("Camera stopped unexpectedly.");
const QString kNotFinalized = QStringLiteral("Video could not be finalized.");
const QString kCannotStart = QStringLiteral("The camera program could not be started.");
// Counted in characters; error output is converted one character per byte, so it is also the
// number of bytes kept.
constexpr qsizetype kErrorTail = 4096;
constexpr qint64 kRoutingTimeoutMs = 10'000;
const QByteArray kStartMarker("\xFF\xD8", 2);
const QByteArray kEndMarker("\xFF\xD9", 2);

// A QProcess whose streams are held until listened.
class ProcessCameraChild final : public OrvoCameraChild {
 public:
  ProcessCameraChild() {
    process_.setProcessEnvironment(orvoCleanProcessEnvironment());
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { drain(); });
    connect(&process_, &QProcess::readyReadStandardError, this, [this] { drain(); });
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      drain();
      // From here kill() sends nothing, since the process number may soon belong to another
      // process.
      ended_ = true;
      // Output not yet listened to stays buffered in the process and is handed over first by
      // listen(); waiters on the exit resume only on a later turn of the event loop.
      exit_.complete(status == QProcess::CrashExit ? 128 + code : code);
    });
  }
  // The handlers are disconnected first, so that waitForFinished() cannot run them on an object
  // being destroyed. A process that still runs gets SIGKILL and up to one second to go.
  ~ProcessCameraChild() override {
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(1000);
    }
    // Releases whoever still waits for the exit, with the code of a killed process: 128 + 9 = 137.
    exit_.complete(128 + SIGKILL);
  }
  QProcess& process() { return process_; }
  // Call it once the start has succeeded. The number is kept because QProcess reports 0 after the
  // process has ended.
  void started() { pid_ = process_.processId(); }

  // The test for a positive number matters: ::kill() with 0 would signal this application's whole
  // process group.
  void kill(int signal) override {
    if (!ended_ && pid_ > 0) ::kill(pid_t(pid_), signal);
  }
  OrvoCompletion<int> exitCode() const override { return exit_; }
  void listen() override {
    if (listening_) return;
    listening_ = true;
    drain();
  }

 private:
  // Until listen() is called the bytes stay in the QProcess buffers, so output that comes before
  // the receivers are connected is not lost.
  void drain() {
    if (!listening_) return;
    const QByteArray out = process_.readAllStandardOutput();
    if (!out.isEmpty()) Q_EMIT standardOutput(out);
    const QByteArray err = process_.readAllStandardError();
    if (!err.isEmpty()) Q_EMIT standardError(err);
  }

  QProcess process_;
  qint64 pid_ = 0;
  bool listening_ = false;
  bool ended_ = false;
  OrvoCompletion<int> exit_;
};

bool isUsableHome(const QString& home) { return !home.isEmpty() && QDir::isAbsolutePath(home); }

// Moves the finished file to the first free name of folder/base[-n].extension without ever
// replacing a file, however the names change meanwhile.
QString placeWithoutReplacing(const QString& temporary, const QString& folder, const QString& base,
                              const QString& extension) {
  const QByteArray from = QFile::encodeName(temporary);
  // Tries base.jpg, then base-1.jpg, base-2.jpg and so on. The kernel tests the name and moves the
  // file in one step, so a file created between two tries just leads to the next number.
  for (int n = 0;; ++n) {
    const QString target = folder + QLatin1Char('/') + base + (n == 0 ? QString() : QLatin1Char('-') + QString::number(n)) +
                           QLatin1Char('.') + extension;
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) throw OrvoIoError(QStringLiteral("The photo could not be saved."), errno);
    // A file system without the no-replace rename: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) == 0) {
      ::unlink(from.constData());
      return target;
    }
    if (errno == EEXIST) continue;
    throw OrvoIoError(QStringLiteral("The photo could not be saved."), errno);
  }
}

// Creates the file or fails if the name exists, even as a symbolic link. The bytes are synced
// before the caller renames the file, so the final name does not appear ahead of its content. The
// first error is the one reported, and a partly written file is removed.
void writeSynced(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw OrvoIoError(QStringLiteral("The photo could not be saved."), errno);
  qsizetype done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered; the loop goes on from the first byte not yet
    // written.
    const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += wrote;
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(name.constData());
    throw OrvoIoError(QStringLiteral("The photo could not be saved."), failure);
  }
}

}  // namespace

QList<QByteArray> OrvoJpegFrameDecoder::add(const QByteArray& bytes) {
  QList<QByteArray> images;
  buffer_.append(bytes);
  for (;;) {
    // Each pass cuts out one image, so a read that completes two images yields both, and the start
    // of a third stays in the buffer.
    const qsizetype start = buffer_.indexOf(kStartMarker);
    if (start < 0) break;
    if (start > 0) {
      buffer_.remove(0, start);
      scanned_ = 0;
    }
    // The end marker is looked for from where the last read stopped (one byte back, for a marker
    // split between reads).
    const qsizetype end = buffer_.indexOf(kEndMarker, std::max<qsizetype>(2, scanned_ - 1));
    if (end < 0) {
      scanned_ = buffer_.size();
      // Bounds the memory used by a stream that never ends its image. What follows is then dropped
      // up to the next start marker.
      if (buffer_.size() > kLimit) clear();
      return images;
    }
    images.append(buffer_.left(end + 2));
    buffer_.remove(0, end + 2);
    scanned_ = 0;
  }
  // No start marker is left in the buffer here, so nothing but a final FF can still be of use: it
  // may be the first half of a marker whose D8 comes with the next read.
  if (buffer_.size() >= 2) {
    const bool keepLast = buffer_.endsWith(char(0xFF));
    buffer_ = keepLast ? QByteArray(1, char(0xFF)) : QByteArray();
  }
  scanned_ = 0;
  return images;
}

void OrvoJpegFrameDecoder::clear() {
  buffer_.clear();
  scanned_ = 0;
}

OrvoCameraChild::~OrvoCameraChild() = default;

QCoro::Task<std::shared_ptr<OrvoCameraChild>> orvoStartCameraChild(QString program, QStringList arguments) {
  if (program.isEmpty() || !QDir::isAbsolutePath(program)) throw OrvoIoError(kCannotStart, ENOENT);
  // Deleted later: the last reference may go inside one of its own signals.
  std::shared_ptr<ProcessCameraChild> child(new ProcessCameraChild(), [](ProcessCameraChild* c) { c->deleteLater(); });
  // Completed with true by the started signal or with false by a failed start, whichever comes.
  OrvoCompletion<bool> outcome;
  // Lives in the coroutine frame and owns both connections, so they end with this function. They
  // are made before start(), which may report a failure at once.
  QObject context;
  QObject::connect(&child->process(), &QProcess::started, &context, [outcome]() mutable { outcome.complete(true); });
  QObject::connect(&child->process(), &QProcess::errorOccurred, &context, [outcome](QProcess::ProcessError error) mutable {
    // Other errors, such as a crash, concern a process that did start and are reported through its
    // exit.
    if (error == QProcess::FailedToStart) outcome.complete(false);
  });
  child->process().start(program, arguments, QIODevice::ReadOnly);
  auto waiting = outcome.wait();
  if (!co_await waiting) throw OrvoIoError(kCannotStart, ENOENT);
  child->started();
  std::shared_ptr<OrvoCameraChild> started = child;
  co_return started;
}

// Held by shared_ptr in each running coroutine, so a stop that is still waiting can finish after
// the session has been deleted. Code that emits a signal has to test owner first.
struct OrvoLinuxCameraSession::State {
  OrvoCameraSessionOptions options;
  OrvoClock* clock = nullptr;
  QString home;
  OrvoLinuxCameraSession* owner = nullptr;  // null once the session object is gone
  OrvoJpegFrameDecoder decoder;
  std::shared_ptr<OrvoCameraChild> child;
  std::unique_ptr<QObject> subscriptions;  // on the current child's streams
  std::optional<QByteArray> lastFrame;
  QString errorTail;
  std::optional<QString> recordingPath;
  bool starting = false;
  bool closed = false;

  void ensureUsable() const {
    if (closed) throw OrvoStateError(kSessionClosed);
    if (!isUsableHome(home)) throw OrvoStateError(kNoMediaStorage);
  }

  // Adds the last line of the error output to the sentence. With a tail of "first\nsecond" and the
  // prefix "Camera stopped unexpectedly." the result is "Camera stopped unexpectedly. second".
  QString processError(const QString& prefix) const {
    const QString tail = orvoTrim(errorTail);
    if (tail.isEmpty()) return prefix;
    return prefix + QLatin1Char(' ') + tail.section(QLatin1Char('\n'), -1).trimmed();
  }

  // The child's exit within the time, or none.
  static QCoro::Task<std::optional<int>> exitWithin(std::shared_ptr<State> s, std::shared_ptr<OrvoCameraChild> child,
                                                    qint64 micros) {
    auto waiting = orvoWithin(*s->clock, micros, child->exitCode());
    if (!co_await waiting) co_return std::nullopt;
    auto code = child->exitCode().wait();
    co_return co_await code;
  }

  // The signal, then SIGKILL after the first wait; a second time-out fails.
  static QCoro::Task<int> end(std::shared_ptr<State> s, std::shared_ptr<OrvoCameraChild> child, int signal,
                              qint64 firstMicros, qint64 secondMicros) {
    child->kill(signal);
    auto first = exitWithin(s, child, firstMicros);
    if (const std::optional<int> code = co_await first) co_return *code;
    child->kill(SIGKILL);
    auto second = exitWithin(s, child, secondMicros);
    if (const std::optional<int> code = co_await second) co_return *code;
    throw OrvoStateError(QStringLiteral("The camera program could not be stopped."));
  }

  static QCoro::Task<void> stopChild(std::shared_ptr<State> s) {
    // The child is taken out of the state before the wait. The exit watcher then finds that it is
    // no longer the current one and does not report the requested stop as an error.
    std::shared_ptr<OrvoCameraChild> child = std::exchange(s->child, nullptr);
    s->subscriptions.reset();
    if (!child) co_return;
    auto ending = end(s, child, SIGTERM, 3'000'000, 2'000'000);
    co_await ending;
  }

  static QCoro::Task<void> configure(std::shared_ptr<State> s) {
    // The runs depend on each other and go one at a time; the first that fails ends the start,
    // with its own error text as the message if it wrote any.
    for (const QStringList& arguments : routingArguments()) {
      OrvoProcessSpec spec;
      spec.program = s->options.mediaCtl;
      spec.arguments = arguments;
      spec.timeoutMs = kRoutingTimeoutMs;
      spec.outputCap = 64 * 1024;
      if (spec.program.isEmpty() || !QDir::isAbsolutePath(spec.program)) throw OrvoIoError(kCannotStart, ENOENT);
      auto running = orvoRunProcess(std::move(spec));
      const OrvoProcessResult result = co_await running;
      if (result.outcome == OrvoProcessResult::Outcome::FailedToStart) throw OrvoIoError(kCannotStart, ENOENT);
      if (result.succeeded()) continue;
      const QString reason = orvoTrim(QString::fromUtf8(result.standardError));
      throw OrvoStateError(reason.isEmpty() ? kNotConfigured : reason);
    }
  }

  static void consume(const std::shared_ptr<State>& s, const QByteArray& bytes) {
    if (s->closed) return;
    for (const QByteArray& image : s->decoder.add(bytes)) {
      // Stored before the signal, so a receiver that takes a photo from its handler gets this very
      // frame.
      s->lastFrame = image;
      if (s->owner) Q_EMIT s->owner->frame(image);
    }
  }

  static void watch(const std::shared_ptr<State>& s, const std::shared_ptr<OrvoCameraChild>& child) {
    // Replacing this object cuts both stream connections of the previous child, so old bytes
    // cannot reach the decoder of a new stream.
    s->subscriptions = std::make_unique<QObject>();
    // The handlers hold the state weakly. A strong reference would form a circle with the child
    // the state owns and keep both alive.
    const std::weak_ptr<State> weak = s;
    QObject::connect(child.get(), &OrvoCameraChild::standardOutput, s->subscriptions.get(), [weak](const QByteArray& bytes) {
      if (auto state = weak.lock()) consume(state, bytes);
    });
    QObject::connect(child.get(), &OrvoCameraChild::standardError, s->subscriptions.get(), [weak](const QByteArray& bytes) {
      auto state = weak.lock();
      if (!state) return;
      state->errorTail += QString::fromLatin1(bytes);
      if (state->errorTail.size() > kErrorTail) state->errorTail = state->errorTail.right(kErrorTail);
    });
    // The values are passed as parameters, not captured: parameters are copied into the coroutine
    // frame, while captures would vanish with this temporary lambda at the first wait.
    [](std::weak_ptr<State> weak, std::weak_ptr<OrvoCameraChild> watched, OrvoCompletion<int> exit) -> QCoro::Task<void> {
      auto waiting = exit.wait();
      const int code = co_await waiting;
      auto s = weak.lock();
      // Says nothing for a child that was stopped on purpose or replaced, as both take it out of
      // the state first.
      if (!s || s->closed || !s->child || s->child != watched.lock()) co_return;
      s->child.reset();
      s->lastFrame.reset();
      // 0 is a normal end and 130 is 128 + 2, an end by SIGINT. The recording path is kept in
      // these cases, so that stopRecording() can still return the finished file.
      if (code == 0 || code == 130) co_return;
      s->recordingPath.reset();
      if (s->owner) Q_EMIT s->owner->error(s->processError(kCameraStopped));
    }(weak, child, child->exitCode());
    // Comes last: it emits the held output at once, and the connections above must exist by then.
    child->listen();
  }

  // The old pipeline has to be gone before the sensor is routed and the new one opens the same
  // video device. The starting flag rejects a second start during these waits and is cleared on
  // each way out.
  static QCoro::Task<void> replace(std::shared_ptr<State> s, QStringList arguments) {
    if (s->starting) throw OrvoStateError(kAlreadyStarting);
    s->starting = true;
    std::shared_ptr<OrvoCameraChild> child;
    try {
      auto stopping = stopChild(s);
      co_await stopping;
      auto routing = configure(s);
      co_await routing;
      // Cleared after the old child has ended, so that its error text and half an image do not mix
      // with the new stream.
      s->errorTail.clear();
      s->decoder.clear();
      auto starting = orvoStartCameraChild(s->options.gstLaunch, arguments);
      child = co_await starting;
    } catch (...) {
      s->starting = false;
      throw;
    }
    // dispose() may have run during the waits above and could not see this child yet, so it is
    // ended here. A failure to end it is swallowed, as the session is already closed.
    if (s->closed) {
      try {
        auto ending = end(s, child, SIGTERM, 2'000'000, 2'000'000);
        co_await ending;
      } catch (...) {
      }
      s->starting = false;
      co_return;
    }
    s->child = child;
    watch(s, child);
    s->starting = false;
  }

  static QCoro::Task<std::optional<QString>> stopRecording(std::shared_ptr<State> s) {
    if (!s->recordingPath) co_return std::nullopt;
    // Taken before the first wait, so a second call made meanwhile returns none instead of
    // stopping twice.
    const QString path = *std::exchange(s->recordingPath, std::nullopt);
    std::shared_ptr<OrvoCameraChild> child = std::exchange(s->child, nullptr);
    std::optional<int> code;
    if (child) {
      // With the -e option gst-launch-1.0 answers SIGINT by sending end-of-stream through the
      // pipeline, which lets mp4mux write the index an MP4 needs. Hence the long wait of eight
      // seconds before SIGKILL.
      child->kill(SIGINT);
      auto first = exitWithin(s, child, 8'000'000);
      code = co_await first;
      if (!code) {
        child->kill(SIGKILL);
        auto second = exitWithin(s, child, 2'000'000);
        code = co_await second;
        if (!code) {
          s->subscriptions.reset();
          throw OrvoStateError(QStringLiteral("The camera program could not be stopped."));
        }
      }
    }
    // The streams stay connected until here, so that error text written during the shutdown still
    // reaches processError().
    s->subscriptions.reset();
    // A pipeline that had to be killed exits with 137 and is reported as not finalized. Without a
    // child there is no code: the pipeline had already ended normally, and its path is returned.
    if (code && *code != 0 && *code != 130) throw OrvoStateError(s->processError(kNotFinalized));
    // The secure step has nothing to do in this build.
    co_return path;
  }
};

// Turning the 640x480 picture clockwise makes it 480x640, the size asked for after videoscale. The
// images go to descriptor 1, the standard output the session reads. Each "!" is an argument of its
// own, as no shell is involved.
const QStringList& OrvoLinuxCameraSession::previewArguments() {
  static const QStringList arguments{
      "-q", "v4l2src", "device=/dev/video2", "!", "video/x-raw,format=UYVY,width=640,height=480,framerate=10/1", "!",
      "videoflip", "method=clockwise", "!", "videoscale", "!", "video/x-raw,width=480,height=640,framerate=10/1", "!",
      "jpegenc", "quality=80", "!", "fdsink", "fd=1", "sync=false"};
  return arguments;
}

// The tee feeds two branches with a queue each. The preview queue holds one buffer and drops the
// old one when full, so a slow reader does not hold up the recording. At 10 frames a second,
// key-int-max=20 puts a key frame at least every two seconds.
QStringList OrvoLinuxCameraSession::recordingArguments(const QString& path) {
  return {"-q", "-e", "v4l2src", "device=/dev/video2", "!", "video/x-raw,format=UYVY,width=640,height=480,framerate=10/1",
          "!", "videoflip", "method=clockwise", "!", "videoscale", "!",
          "video/x-raw,width=480,height=640,framerate=10/1", "!", "tee", "name=preview", "preview.", "!", "queue",
          "leaky=downstream", "max-size-buffers=1", "!", "jpegenc", "quality=60", "!", "fdsink", "fd=1", "sync=false",
          "preview.", "!", "queue", "!", "videoconvert", "!", "x264enc", "tune=zerolatency", "speed-preset=ultrafast",
          "bitrate=800", "key-int-max=20", "!", "h264parse", "!", "mp4mux", "faststart=true", "!", "filesink",
          QStringLiteral("location=") + path};
}

// Order matters: the link of the first sensor is switched off with [0] before the second is
// switched on with [1], as both lead to the same input. The format set last has to match the
// 640x480 at 10 frames a second that the pipelines request. The inner quotes belong to the
// media-ctl syntax.
const QList<QStringList>& OrvoLinuxCameraSession::routingArguments() {
  static const QList<QStringList> runs{
      {"-d", "/dev/media1", "-l", "\"gc2145 3-003c\":0 -> \"sun6i-csi\":0 [0]"},
      {"-d", "/dev/media1", "-l", "\"ov5640 3-004c\":0 -> \"sun6i-csi\":0 [1]"},
      {"-d", "/dev/media1", "-V", "\"ov5640 3-004c\":0 [fmt:UYVY8_2X8/640x480@1/10 field:none]"},
  };
  return runs;
}

// Whole seconds only, so two files made within one second get the same stamp; the callers add -1,
// -2 and so on.
QString OrvoLinuxCameraSession::stamp(qint64 micros) {
  return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime).toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

OrvoLinuxCameraSession::OrvoLinuxCameraSession(OrvoCameraSessionOptions options, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  // Found once, so a PATH changed later cannot swap the programs.
  if (options.mediaCtl.isEmpty()) options.mediaCtl = QStandardPaths::findExecutable(QStringLiteral("media-ctl"));
  // If nothing is found the path stays empty, and the first start fails with a message instead of
  // the constructor.
  if (options.gstLaunch.isEmpty()) options.gstLaunch = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
  state_->home = options.home ? *options.home : qEnvironmentVariable("HOME");
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
  state_->options = std::move(options);
  state_->owner = this;
}

// With owner cleared no further signal is sent. dispose() takes its own reference to the state, so
// the pipeline is still ended after this object is gone.
OrvoLinuxCameraSession::~OrvoLinuxCameraSession() {
  state_->owner = nullptr;
  if (!state_->closed) orvoShareTask(dispose());
}

std::optional<QString> OrvoLinuxCameraSession::recordingPath() const { return state_->recordingPath; }
std::optional<QByteArray> OrvoLinuxCameraSession::lastFrame() const { return state_->lastFrame; }
bool OrvoLinuxCameraSession::closed() const { return state_->closed; }
bool OrvoLinuxCameraSession::running() const { return state_->child != nullptr; }

QCoro::Task<void> OrvoLinuxCameraSession::startPreview() {
  // A local reference, since the session may be deleted while this coroutine waits; members are
  // not touched after that.
  const std::shared_ptr<State> s = state_;
  s->ensureUsable();
  if (s->child || s->recordingPath) co_return;
  auto replacing = State::replace(s, previewArguments());
  co_await replacing;
}

QCoro::Task<QString> OrvoLinuxCameraSession::capturePhoto() {
  const std::shared_ptr<State> s = state_;
  s->ensureUsable();
  if (!s->lastFrame) throw OrvoStateError(kNotReady);
  // There is no wait from here to the end, so two photos of the same second cannot meet on the
  // temporary name: the first has been moved before the second begins.
  const QByteArray bytes = *s->lastFrame;
  const QString folder = s->home + QStringLiteral("/Pictures/Zizerod Snap");
  if (!QDir().mkpath(folder)) throw OrvoIoError(QStringLiteral("The photo folder could not be made."), EIO);
  const QString base = QStringLiteral("trinity-snap-") + stamp(s->clock->nowMicros());
  const QString temporary = folder + QLatin1Char('/') + base + QStringLiteral(".jpg.tmp");
  writeSynced(temporary, bytes);
  // The secure step has nothing to do in this build.
  try {
    QString path = placeWithoutReplacing(temporary, folder, base, QStringLiteral("jpg"));
    co_return path;
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
}

QCoro::Task<QString> OrvoLinuxCameraSession::startRecording() {
  const std::shared_ptr<State> s = state_;
  s->ensureUsable();
  if (s->recordingPath) co_return QString(*s->recordingPath);
  const QString folder = s->home + QStringLiteral("/Videos/Zizerod Video");
  if (!QDir().mkpath(folder)) throw OrvoIoError(QStringLiteral("The video folder could not be made."), EIO);
  const QString base = QStringLiteral("trinity-video-") + stamp(s->clock->nowMicros());
  QString path = folder + QLatin1Char('/') + base + QStringLiteral(".mp4");
  // filesink would overwrite an existing file, so a free name is looked for first.
  for (int n = 1; QFileInfo::exists(path); ++n) {
    path = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".mp4");
  }
  // Set before the first wait: a second call during the start gets the same path, and
  // startPreview() leaves the pipeline alone. A failed start takes it back.
  s->recordingPath = path;
  try {
    auto replacing = State::replace(s, recordingArguments(path));
    co_await replacing;
  } catch (...) {
    s->recordingPath.reset();
    throw;
  }
  co_return path;
}

QCoro::Task<std::optional<QString>> OrvoLinuxCameraSession::stopRecording() {
  auto stopping = State::stopRecording(state_);
  co_return co_await stopping;
}

QCoro::Task<void> OrvoLinuxCameraSession::dispose() {
  const std::shared_ptr<State> s = state_;
  if (s->closed) co_return;
  // Set before any wait, so new starts are refused, late frames are dropped and a start in
  // progress ends its own child.
  s->closed = true;
  // A running recording is ended the gentle way, so that the video is completed even when the
  // session closes.
  if (s->recordingPath) {
    auto stopping = State::stopRecording(s);
    co_await stopping;
  } else {
    auto stopping = State::stopChild(s);
    co_await stopping;
  }
}
