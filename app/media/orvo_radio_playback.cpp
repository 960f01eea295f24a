/*
 * Runs ffplay as a child process and reports when its sound really advances, when it ends and when
 * it has been stopped. The tool either opens an address itself or is fed from a byte source
 * through its standard input by a pump coroutine. Readiness comes from the times it prints on
 * standard error, under a watchdog. The piped playback wraps the plain one, takes readiness and
 * exit from it, and cancels the source when the tool exits or the playback is stopped or dropped.
 * The pump holds the playback weakly while it waits for data.
 */
#include "app/media/orvo_radio_playback.h"

#include <QtCore/QProcess>
#include <csignal>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_media_child.h"
#include "orvo_build_config.h"

using orvo::media_detail::Completion;
using orvo::media_detail::exitCodeOf;
using orvo::media_detail::finishedWithin;
using orvo::media_detail::MediaChild;

OrvoRadioPlayback::~OrvoRadioPlayback() = default;
OrvoRadioByteSource::~OrvoRadioByteSource() = default;

namespace {

constexpr qint64 kRadioStartWatchdogMicros = 20 * 1000000;
constexpr qint64 kStopWaitMicros = 3 * 1000000;
constexpr qint64 kAdvanceMicros = 100000;  // "at least 0.1 s"

const char kRadioDidNotStart[] = "Audio did not start.";

// At this log level ffplay prints its position only because of -stats; without it ready() would
// run into the watchdog and fail. -autoexit ends the process with the track, which is what ended()
// waits for.
QStringList playArguments() {
  return {QStringLiteral("-nodisp"), QStringLiteral("-autoexit"), QStringLiteral("-loglevel"), QStringLiteral("warning"),
          QStringLiteral("-stats")};
}

// Called on the tool's exit, from the destructor and at the end of the pump, so one source can be
// cancelled several times and must accept that.
QCoro::Task<void> cancelQuietly(std::shared_ptr<OrvoRadioByteSource> source) {
  try {
    co_await source->cancel();
  } catch (...) {
  }
}

// One tool process playing one source.
class FfplayRadio : public OrvoRadioPlayback, public std::enable_shared_from_this<FfplayRadio> {
 public:
  // begin() cannot move into the constructor: weak_from_this() is empty until the shared pointer
  // owns the object.
  static std::shared_ptr<FfplayRadio> create(std::unique_ptr<QProcess> process, OrvoClock& clock) {
    std::shared_ptr<FfplayRadio> radio(new FfplayRadio(MediaChild::adopt(std::move(process)), clock));
    radio->begin();
    return radio;
  }
  ~FfplayRadio() override { cancelWatchdog(); }

  QCoro::Task<void> ready() override {
    const QFuture<void> started = ready_.future();
    co_await started;
  }

  // An exit future dropped without a value yields the negated SIGKILL number, -9 on Linux, so a
  // caller that tests for 0 does not take it for a normal end.
  QCoro::Task<int> ended() override {
    const std::optional<int> code = co_await exitCodeOf(child_->exited());
    co_return code.value_or(-SIGKILL);  // dropped unfinished: the child was killed
  }

  QCoro::Task<void> setPaused(bool paused) override {
    co_await MediaChild::write(child_, paused ? QByteArrayLiteral("pause\n") : QByteArrayLiteral("resume\n"));
  }

  QCoro::Task<void> stop() override {
    const std::shared_ptr<FfplayRadio> self = shared_from_this();
    cancelWatchdog();
    child_->terminate();
    const QFuture<int> exited = child_->exited();
    // The tool gets 3 s to leave after terminate(), so one that exits after 1 s is never killed.
    // After kill() the wait has no limit: a stop that completes means the process has exited.
    if (!co_await finishedWithin(exited, clock_, kStopWaitMicros)) {
      child_->kill();
      co_await exited;
    }
  }

  const std::shared_ptr<MediaChild>& child() const { return child_; }

 private:
  FfplayRadio(std::shared_ptr<MediaChild> child, OrvoClock& clock) : child_(std::move(child)), clock_(clock) {}

  void begin() {
    const std::weak_ptr<FfplayRadio> weak = weak_from_this();
    QObject::connect(child_.get(), &MediaChild::standardError, child_.get(), [weak](const QByteArray& chunk) {
      const std::shared_ptr<FfplayRadio> self = weak.lock();
      if (!self || self->ready_.isDone()) return;
      if (self->audioClock_.addBytes(chunk)) {
        self->ready_.complete();
        self->cancelWatchdog();
      }
    });
    // An exit before any progress fails ready() at once instead of leaving the caller to wait out
    // the watchdog.
    QObject::connect(child_.get(), &MediaChild::finished, child_.get(), [weak]() {
      const std::shared_ptr<FfplayRadio> self = weak.lock();
      if (!self) return;
      self->cancelWatchdog();
      self->ready_.fail(OrvoStateError(QString::fromLatin1(kRadioDidNotStart)));
    });
    watchdog_ = clock_.schedule(kRadioStartWatchdogMicros, [weak]() {
      const std::shared_ptr<FfplayRadio> self = weak.lock();
      if (!self) return;
      self->watchdog_.reset();
      if (self->ready_.isDone()) return;
      self->ready_.fail(OrvoStateError(QString::fromLatin1(kRadioDidNotStart)));
      self->child_->terminate();
    });
  }

  void cancelWatchdog() {
    if (!watchdog_) return;
    clock_.cancel(*watchdog_);
    watchdog_.reset();
  }

  std::shared_ptr<MediaChild> child_;
  OrvoClock& clock_;
  Completion<void> ready_;
  std::optional<OrvoClock::TimerId> watchdog_;
  OrvoRadioAudioClock audioClock_;
};

// A byte stream pumped into the standard input of one tool process.
class PipedRadioPlayback : public OrvoRadioPlayback, public std::enable_shared_from_this<PipedRadioPlayback> {
 public:
  static std::shared_ptr<PipedRadioPlayback> create(std::shared_ptr<FfplayRadio> radio,
                                                    std::shared_ptr<OrvoRadioByteSource> source) {
    std::shared_ptr<PipedRadioPlayback> playback(new PipedRadioPlayback(std::move(radio), std::move(source)));
    pump(playback);
    // The handler keeps the source and not the playback, so the connection does not prolong the
    // playback's life. Cancelling on exit ends a next() still waiting for bytes that no tool will
    // play.
    std::shared_ptr<OrvoRadioByteSource> released = playback->source_;
    QObject::connect(playback->radio_->child().get(), &MediaChild::finished, playback->radio_->child().get(),
                     [released]() { cancelQuietly(released); });
    return playback;
  }
  // The source is released too, so a pump still waiting on it ends.
  ~PipedRadioPlayback() override { cancelQuietly(source_); }

  QCoro::Task<void> ready() override { return radio_->ready(); }
  QCoro::Task<int> ended() override { return radio_->ended(); }
  QCoro::Task<void> setPaused(bool paused) override { return radio_->setPaused(paused); }

  QCoro::Task<void> stop() override {
    const std::shared_ptr<PipedRadioPlayback> self = shared_from_this();
    if (!stop_) {
      auto result = std::make_shared<Completion<void>>();
      stop_ = result->future();
      runStop(result);
    }
    const QFuture<void> stopping = *stop_;
    co_await stopping;
  }

 private:
  PipedRadioPlayback(std::shared_ptr<FfplayRadio> radio, std::shared_ptr<OrvoRadioByteSource> source)
      : radio_(std::move(radio)), source_(std::move(source)) {}

  QCoro::Task<void> runStop(std::shared_ptr<Completion<void>> result) {
    const std::shared_ptr<PipedRadioPlayback> self = shared_from_this();
    // Set before anything is cancelled, so the pump leaves its loop at the next check and begins
    // no further write.
    stopped_ = true;
    std::exception_ptr failure;
    try {
      // Both tasks begin to run when called, so a slow cancel does not hold back the tool's
      // termination.
      QCoro::Task<void> cancelled = source_->cancel();
      QCoro::Task<void> ended = radio_->stop();
      co_await std::move(cancelled);
      co_await std::move(ended);
    } catch (...) {
      failure = std::current_exception();
    }
    radio_->child()->closeInput();
    if (failure) {
      stop_.reset();  // a later stop tries again
      result->fail(failure);
    } else {
      result->complete();
    }
  }

  // Holds the playback only between waits, so dropping it ends the pump.
  static QCoro::Task<void> pump(std::weak_ptr<PipedRadioPlayback> weak) {
    std::shared_ptr<OrvoRadioByteSource> source;
    std::shared_ptr<MediaChild> child;
    if (const auto self = weak.lock()) {
      source = self->source_;
      child = self->radio_->child();
    } else {
      co_return;
    }
    bool failed = false;
    try {
      for (;;) {
        // Checked on both sides of next(), because a stop or the last release may come during the
        // wait; the chunk just read is then discarded. No value means the stream is over, while an
        // empty chunk is passed on and the loop continues.
        if (const auto self = weak.lock(); !self || self->stopped_) break;
        const std::optional<QByteArray> chunk = co_await source->next();
        if (const auto self = weak.lock(); !self || self->stopped_ || !chunk) break;
        co_await MediaChild::write(child, *chunk);
      }
      child->closeInput();
    } catch (...) {
      // Noted here and handled below, since a catch block may not contain co_await. Without the
      // stop, a failed source would leave the tool waiting for input.
      failed = true;
    }
    if (failed) {
      if (const auto self = weak.lock()) {
        try {
          co_await self->stop();
        } catch (...) {
        }
      }
    }
    co_await cancelQuietly(source);
  }

  std::shared_ptr<FfplayRadio> radio_;
  std::shared_ptr<OrvoRadioByteSource> source_;
  bool stopped_ = false;
  std::optional<QFuture<void>> stop_;
};

}  // namespace

// Once true, the answer stays true. The decoder is kept between calls so that a character split
// over two chunks is still joined. Bytes that are not UTF-8 drop the decoder and the buffered
// line, but the base time stays, so progress still counts from the first time seen.
bool OrvoRadioAudioClock::addBytes(QByteArrayView bytes) {
  if (advanced_) return true;
  if (!decoder_) decoder_.emplace(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  const QString text = (*decoder_)(bytes);
  if (decoder_->hasError()) {
    decoder_.reset();
    lines_.clear();
    return advanced_;
  }
  add(text);
  return advanced_;
}

void OrvoRadioAudioClock::add(QStringView text) {
  // Progress counts from the first time printed and not from zero, because a start at an offset
  // begins far into the track. With a base of 12000000, a time of 12060000 is not enough and
  // 12100000, exactly 100000 later, is.
  for (const qint64 time : lines_.add(text)) {
    if (!base_) base_ = time;
    if (time - *base_ >= kAdvanceMicros) advanced_ = true;
  }
}

QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> startOrvoRadioPlayer(QUrl audioUrl, qint64 offsetMs,
                                                                     OrvoMediaToolContext context) {
  QStringList arguments = playArguments();
  arguments << QStringLiteral("-ss") << orvoMediaOffsetText(offsetMs)
            << audioUrl.toString(QUrl::FullyEncoded);
  std::unique_ptr<QProcess> process = co_await startOrvoMediaTool(QStringLiteral("ffplay"), std::move(arguments), context.executable);
  co_return FfplayRadio::create(std::move(process), context.clockOrSystem());
}

QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> startOrvoRadioStream(std::shared_ptr<OrvoRadioByteSource> source,
                                                                     OrvoMediaToolContext context,
                                                                     OrvoRadioStreamStarter startProcess) {
  if (!startProcess) {
    startProcess = [context]() {
      QStringList arguments = playArguments();
      arguments << QStringLiteral("-i") << QStringLiteral("pipe:0");
      return startOrvoMediaTool(QStringLiteral("ffplay"), std::move(arguments), context.executable);
    };
  }
  std::unique_ptr<QProcess> process;
  std::exception_ptr failure;
  try {
    process = co_await startProcess();
    if (!process) throw OrvoStateError(QString::fromLatin1(kRadioDidNotStart));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // No playback has taken the source yet, so it must be cancelled here or nobody would do it.
    co_await cancelQuietly(source);
    std::rethrow_exception(failure);
  }
  co_return PipedRadioPlayback::create(FfplayRadio::create(std::move(process), context.clockOrSystem()),
                                       std::move(source));
}

// An empty result means there is no usable https storage address; the function below then refuses
// every URL unless it was given a host.
QString orvoSharedRecordingDownloadHost() {
  const QUrl storage(QString::fromUtf8(orvo::build::kStorageBaseUrl), QUrl::StrictMode);
  if (!storage.isValid() || storage.scheme() != QLatin1String("https")) return {};
  return storage.host();
}

QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> startOrvoSharedRecordingUrl(QUrl address, OrvoMediaToolContext context,
                                                                            std::optional<QString> downloadHost) {
  // The host must match exactly, so a subdomain is refused. QUrl reports hosts in lower case, so a
  // given downloadHost has to be lower case too. Port -1 means the URL names none, and a bare
  // trailing # already counts as a fragment.
  const QString host = downloadHost ? *downloadHost : orvoSharedRecordingDownloadHost();
  const bool valid = !host.isEmpty() && address.isValid() && address.scheme() == QLatin1String("https") &&
                     address.host() == host && address.userInfo().isEmpty() && !address.hasFragment() &&
                     (address.port() == -1 || address.port() == 443);
  if (!valid) throw OrvoArgumentError(QStringLiteral("uri"), QStringLiteral("Invalid shared recording URL."));
  QStringList arguments = playArguments();
  arguments << QStringLiteral("-i") << address.toString(QUrl::FullyEncoded);
  std::unique_ptr<QProcess> process = co_await startOrvoMediaTool(QStringLiteral("ffplay"), std::move(arguments), context.executable);
  co_return FfplayRadio::create(std::move(process), context.clockOrSystem());
}

// Goes by the name alone and ignores case: "clip.MP4" is accepted and "clip.mp4.txt" is not.
// Without a dot lastIndexOf() gives -1, so the whole text is compared and a bare "mp4" is
// accepted; a trailing dot leaves an empty extension that matches nothing.
bool orvoCanRenderVideo(QStringView pathOrName) {
  const qsizetype dot = pathOrName.lastIndexOf(QLatin1Char('.'));
  const QString extension = pathOrName.mid(dot + 1).toString().toLower();
  static const QStringList kVideo{QStringLiteral("mp4"), QStringLiteral("webm"), QStringLiteral("mkv"),
                                  QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("avi"),
                                  QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("3gp"),
                                  QStringLiteral("wmv")};
  return kVideo.contains(extension);
}
