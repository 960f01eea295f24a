/*
 * Plays one audio source at a time by running ffplay as a child process, after ffprobe has
 * measured its length. A source is selected first, then play() starts a process at position_, and
 * its error output drives the position and state signals. Pause, stop, seek and a new selection
 * each raise generation_ and end the running process; work that resumes after a wait compares its
 * own number with generation_ and gives up when it is stale. Since a process can still be
 * starting, running or ending, pendingLaunch_, process_ and retirement_ track those stages.
 */
#include "app/media/zul_audio_player.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker_pool.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_work.h"
#include "app/files/system/orvo_plain_name_link.h"
#include "app/media/orvo_media_child.h"
#include "app/media/orvo_media_progress.h"

using orvo::media_detail::Completion;
using orvo::media_detail::finishedWithin;
using orvo::media_detail::MediaChild;

namespace {

constexpr qint64 kSecondMicros = 1000000;
// Longer than the 15 seconds of -rw_timeout given to the tools, so a stalled network read can end
// in the tool itself before the watchdog or the probe's wait steps in.
constexpr qint64 kStartWatchdogMicros = 20 * kSecondMicros;
constexpr qint64 kProcessWaitMicros = 3 * kSecondMicros;
constexpr qint64 kProbeWaitMicros = 25 * kSecondMicros;
constexpr qint64 kProgressMicros = 100000;  // "more than 0.1 s"
constexpr qsizetype kProbeOutputCap = 64 * 1024;

const char kDurationUnavailable[] = "Audio duration unavailable.";
const char kSelectionChanged[] = "Audio selection changed.";
const char kDidNotStart[] = "Audio did not start.";
const char kPlaybackEnded[] = "Audio playback ended.";

// Local files go as plain paths and other sources as fully percent-encoded addresses, so spaces
// and non-ASCII characters reach the tool in escaped form.
QString sourceArgument(const QUrl& source) {
  return source.isLocalFile() ? source.toLocalFile() : source.toString(QUrl::FullyEncoded);
}

// The source as the tool is given it. A local name that is not UTF-8 has bytes Qt cannot pass to
// a program: it goes as a link with a plain name (the tool reads the file's content, never its
// name), which the tool's run keeps. Every other source goes as it is.
struct ToolSource {
  QString argument;
  std::shared_ptr<OrvoPlainNameLink> link;
};

// The bytes of a local source's name that Qt cannot pass on, or nothing when it can.
std::optional<QByteArray> unpassableName(const QString& argument, const QUrl& source) {
  if (!source.isLocalFile()) return std::nullopt;
  QByteArray native = orvoNativePath(argument);
  // Compares the path's real bytes with those Qt would produce when it starts a program. If they
  // agree, the name can be passed directly and no link is needed.
  if (native == QFile::encodeName(argument)) return std::nullopt;
  return native;
}

// The work function shares ownership of the link, so the link object stays alive while its file
// work runs. The returned ToolSource then carries it on to the process.
QCoro::Task<ToolSource> linkedSource(QByteArray native) {
  auto link = std::make_shared<OrvoPlainNameLink>(QStringLiteral("orvo-media"), "media");
  std::function<std::optional<QString>()> make = [link, native] { return link->make(native); };
  const std::optional<QString> named = co_await orvoFileWork(std::move(make));
  if (!named) throw OrvoFormatError(QStringLiteral("Audio file is unavailable."));
  co_return ToolSource{*named, link};
}

// Keeps a run's link until the process has ended (or is dropped unended).
void keepUntilExit(MediaChild* child, std::shared_ptr<OrvoPlainNameLink> link) {
  if (!link) return;
  // The connection lasts as long as the child, which may outlive its process. The extra shared
  // pointer lets the handler release the link at exit; if the child is dropped earlier, the
  // connection goes with it and releases the link too.
  auto held = std::make_shared<std::shared_ptr<OrvoPlainNameLink>>(std::move(link));
  QObject::connect(child, &MediaChild::finished, child, [held]() { held->reset(); });
}

// A decimal number as the tool prints it ("12.500000"); also "5", ".5", "1e3". No names, no hex.
std::optional<double> decimalNumber(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Asks ffprobe for the bare duration and returns it in milliseconds. A wrong exit code, too much
// output, broken UTF-8 or an unusable number all raise the same format error; a tool that does not
// answer in time raises a timeout error.
QCoro::Task<qint64> probeDuration(QUrl source, OrvoMediaToolContext context) {
  // Before the killer below, so a link goes only after the probe process.
  ToolSource tool{sourceArgument(source), {}};
  if (const std::optional<QByteArray> native = unpassableName(tool.argument, source)) {
    tool = co_await linkedSource(*native);
  }
  QStringList arguments{QStringLiteral("-v"),
                              QStringLiteral("error"),
                              QStringLiteral("-rw_timeout"),
                              QStringLiteral("15000000"),
                              QStringLiteral("-show_entries"),
                              QStringLiteral("format=duration"),
                              QStringLiteral("-of"),
                              QStringLiteral("default=noprint_wrappers=1:nokey=1"),
                              tool.argument};
  const std::shared_ptr<MediaChild> child =
      MediaChild::adopt(co_await startOrvoMediaTool(QStringLiteral("ffprobe"), std::move(arguments), context.executable));
  // No probe process outlives the probe, whatever happens below.
  struct Killer {
    std::shared_ptr<MediaChild> child;
    ~Killer() {
      // Disconnected first, so the kill does not run the output handler any more.
      child->disconnect();
      child->kill();
    }
  } killer{child};
  struct Output {
    QByteArray bytes;
    bool tooLarge = false;
  };
  auto output = std::make_shared<Output>();
  QObject::connect(child.get(), &MediaChild::standardOutput, child.get(),
                   [output, raw = child.get()](const QByteArray& chunk) {
                     if (output->tooLarge) return;
                     // Checked before appending, so the buffer does not grow past 64 KiB. The kill
                     // also ends the wait below, where tooLarge turns the result into an error.
                     if (output->bytes.size() + chunk.size() > kProbeOutputCap) {
                       output->tooLarge = true;
                       raw->kill();
                       return;
                     }
                     output->bytes += chunk;
                   });
  const QFuture<int> exited = child->exited();
  const bool answered = co_await finishedWithin(exited, context.clockOrSystem(), kProbeWaitMicros);
  if (!answered) throw OrvoMediaTimeoutError(QStringLiteral("The media tool did not answer in time."));
  if (output->tooLarge || exited.result() != 0) throw OrvoFormatError(QString::fromLatin1(kDurationUnavailable));
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  const QString text = decoder(output->bytes);
  if (decoder.hasError()) throw OrvoFormatError(QString::fromLatin1(kDurationUnavailable));
  const std::optional<double> seconds = decimalNumber(orvoTrim(text));
  // The length must be positive and its milliseconds must fit a 64-bit count.
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds * 1000 >= 9.0e18) {
    throw OrvoFormatError(QString::fromLatin1(kDurationUnavailable));
  }
  // "12.500000" becomes 12500. The limit above keeps the product below the largest 64-bit value,
  // about 9.22e18.
  co_return std::max<qint64>(std::llround(*seconds * 1000), 0);
}

// Follows symbolic links and accepts regular files only, so a directory or a pipe is refused.
// stat() can block, which is why selectSource() runs this on the worker pool.
bool namesFile(const QString& path) {
  struct stat info {};
  return ::stat(orvoNativePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

QString toString(ZulAudioProcessingState state) {
  switch (state) {
    case ZulAudioProcessingState::ready:
      return QStringLiteral("ZulAudioProcessingState.ready");
    case ZulAudioProcessingState::completed:
      return QStringLiteral("ZulAudioProcessingState.completed");
    case ZulAudioProcessingState::failed:
      break;
  }
  return QStringLiteral("ZulAudioProcessingState.failed");
}

// The progress of one started process.
struct ZulAudioPlayer::Reader {
  Reader(int g, qint64 start) : generation(g), offset(start) {}
  int generation;
  qint64 offset;
  QStringDecoder decoder{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom};
  orvo::media_detail::ProgressLines lines;
  std::optional<qint64> base;
  bool progressed = false;
  qint64 lastSecond = -1;
  bool ended = false;
};

ZulAudioPlayer::ZulAudioPlayer(Options options, QObject* parent)
    : QObject(parent),
      probe_(options.probe ? std::move(options.probe) : defaultProbe(options.context)),
      launch_(options.launch ? std::move(options.launch) : defaultLaunch(options.context)),
      clock_(options.context.clockOrSystem()) {}

// A destructor cannot wait, so the processes are killed at once without the polite request that
// runRetirement() makes first.
ZulAudioPlayer::~ZulAudioPlayer() {
  disposed_ = true;
  cancelStartTimer();
  if (process_) process_->kill();
  if (retiring_) retiring_->kill();
}

ZulAudioPlayer::Probe ZulAudioPlayer::defaultProbe(OrvoMediaToolContext context) {
  return [context](QUrl source) { return probeDuration(std::move(source), context); };
}

ZulAudioPlayer::Launch ZulAudioPlayer::defaultLaunch(OrvoMediaToolContext context) {
  return [context](QStringList arguments) { return startOrvoMediaTool(QStringLiteral("ffplay"), std::move(arguments), context.executable); };
}

// Only an absolute https address with a host is accepted; strict parsing rejects malformed text
// without trying to repair it.
QCoro::Task<qint64> ZulAudioPlayer::setUrl(QString address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    throw OrvoFormatError(QStringLiteral("Audio requires HTTPS."));
  }
  co_return co_await selectSource(url);
}

QCoro::Task<qint64> ZulAudioPlayer::setFilePath(QString path) {
  // A zero character would cut the path short in the system calls, which would then look at a
  // different file.
  if (!QDir::isAbsolutePath(path) || path.contains(QChar(u'\0'))) {
    throw OrvoFormatError(QStringLiteral("Audio requires a local absolute file."));
  }
  co_return co_await selectSource(QUrl::fromLocalFile(path));
}

// Clears the old source before the first wait, so a play() during the selection finds nothing to
// start. source_ is set again only after the probe succeeds; if any step fails, the player is left
// without a source.
QCoro::Task<qint64> ZulAudioPlayer::selectSource(QUrl source) {
  QPointer<ZulAudioPlayer> self(this);
  const int g = ++generation_;
  source_.reset();
  duration_ = 0;
  position_ = 0;
  co_await endProcesses();
  // The pointer is tested first because the other two conditions read members of a player that may
  // be gone. The test is repeated after each wait, since another call may have taken over
  // meanwhile.
  const auto current = [&]() { return self && !disposed_ && g == generation_; };
  if (!current()) throw OrvoStateError(QString::fromLatin1(kSelectionChanged));
  if (source.isLocalFile()) {
    const QString path = source.toLocalFile();
    const QFuture<bool> check = QtConcurrent::run(orvoWorkerPool(), namesFile, path);
    const bool isFile = co_await check;
    if (!self) throw OrvoStateError(QString::fromLatin1(kSelectionChanged));
    if (!isFile) throw OrvoFormatError(QStringLiteral("Audio file is unavailable."));
    if (!current()) throw OrvoStateError(QString::fromLatin1(kSelectionChanged));
  }
  // A copy in this frame: the function object stays alive while its coroutine runs.
  const Probe probe = probe_;
  const qint64 length = co_await probe(source);
  if (!current()) throw OrvoStateError(QString::fromLatin1(kSelectionChanged));
  source_ = source;
  duration_ = length;
  co_return length;
}

// Calls made while a start is under way share its result and do not launch a second process. If
// the start raises generation_ from 4 to 5, another play() joins it; a pause() makes it 6, and the
// next play() begins a start of its own. The wait ends when the process is launched; ready() waits
// for sound to progress.
QCoro::Task<void> ZulAudioPlayer::play() {
  QFuture<void> result;
  if (pendingPlay_ && pendingPlayGeneration_ == generation_) {
    result = *pendingPlay_;
  } else {
    auto completion = std::make_shared<Completion<void>>();
    const quint64 id = ++nextPlayId_;
    pendingPlay_ = completion->future();
    pendingPlayId_ = id;
    pendingPlayGeneration_ = -1;
    runStart(completion, id);
    // The start raised the generation before its first wait; later calls in it share this one.
    if (pendingPlay_ && pendingPlayId_ == id) pendingPlayGeneration_ = generation_;
    result = completion->future();
  }
  co_await result;
}

QCoro::Task<void> ZulAudioPlayer::runStart(std::shared_ptr<Completion<void>> result, quint64 id) {
  QPointer<ZulAudioPlayer> self(this);
  std::exception_ptr failure;
  try {
    co_await startPlayback();
  } catch (...) {
    failure = std::current_exception();
  }
  // The id keeps an older start from clearing the entry of a newer one. It is cleared before the
  // result is delivered, so a caller that plays again at once gets a fresh start.
  if (self && pendingPlay_ && pendingPlayId_ == id) pendingPlay_.reset();
  if (failure) {
    result->fail(failure);
  } else {
    result->complete();
  }
}

// Returns quietly without a source or when this generation is already playing, but throws while an
// earlier process is still starting, running or ending, so two processes are not heard together.
QCoro::Task<void> ZulAudioPlayer::startPlayback() {
  QPointer<ZulAudioPlayer> self(this);
  if (disposed_ || !source_) co_return;
  if (playing_ && runningGeneration_ == generation_) co_return;
  if (process_ || pendingLaunch_ || retirement_) {
    throw OrvoStateError(QStringLiteral("The previous audio process has not stopped."));
  }
  // Playing again after the end begins from the start.
  if (position_ >= duration_) position_ = 0;
  const int g = ++generation_;
  const qint64 offset = position_;
  // Each start has its own signal. It completes on real progress in readProgress() and fails when
  // the launch or the process ends before that.
  auto signal = std::make_shared<Completion<void>>();
  startSignal_ = signal;
  ToolSource tool{sourceArgument(*source_), {}};
  const std::optional<QByteArray> native = unpassableName(tool.argument, *source_);
  // -autoexit makes ffplay leave at the end of the audio, which processExited() reads as
  // completion; -stats makes it print the running time that readProgress() follows. -ss sets the
  // starting position.
  QStringList arguments{QStringLiteral("-nodisp"),   QStringLiteral("-autoexit"),
                        QStringLiteral("-loglevel"), QStringLiteral("warning"),
                        QStringLiteral("-stats"),    QStringLiteral("-rw_timeout"),
                        QStringLiteral("15000000"),  QStringLiteral("-ss"),
                        orvoMediaOffsetText(offset)};
  auto launching = std::make_shared<Completion<Child>>();
  // Published before the first wait, so endProcesses() can wait for a process that does not exist
  // yet and then end it.
  pendingLaunch_ = launching->future();
  const Launch launch = launch_;
  std::unique_ptr<QProcess> process;
  try {
    if (native) {
      tool = co_await linkedSource(*native);
      if (!self) throw OrvoStateError(QString::fromLatin1(kDidNotStart));
    }
    arguments << tool.argument;
    process = co_await launch(arguments);
    if (!process) throw OrvoStateError(QString::fromLatin1(kDidNotStart));
  } catch (...) {
    signal->fail(OrvoStateError(QString::fromLatin1(kDidNotStart)));
    // An empty child releases an endProcesses() that is waiting for this launch; it then has
    // nothing to retire.
    launching->complete(Child());
    if (self) {
      if (g == generation_) sendState(ZulAudioProcessingState::failed);
      pendingLaunch_.reset();
    }
    throw;
  }
  const Child child = MediaChild::adopt(std::move(process));
  keepUntilExit(child.get(), std::move(tool.link));
  launching->complete(child);
  if (!self) co_return;  // the player is gone: dropping the child kills it
  pendingLaunch_.reset();
  process_ = child;
  runningGeneration_ = g;
  playing_ = true;
  // Connected before processExited(), so process_ is already clear when the completed state goes
  // out and a new play() is not refused. The pointer comparison keeps a late exit from clearing a
  // newer process.
  connect(child.get(), &MediaChild::finished, this, [this, raw = child.get()]() {
    if (process_.get() != raw) return;
    process_.reset();
    playing_ = false;
  });
  // A pause or new selection came during the launch, so the fresh process is ended before any
  // progress is read from it.
  if (disposed_ || g != generation_) {
    co_await retire(child);
    co_return;
  }
  reader_ = std::make_unique<Reader>(g, offset);
  connect(child.get(), &MediaChild::standardError, this, [this, g](const QByteArray& chunk) { readProgress(g, chunk); });
  connect(child.get(), &MediaChild::finished, this, [this, g](int code) { processExited(g, code); });
  std::weak_ptr<MediaChild> weak = child;
  // Kills a process that shows no progress within 20 seconds; its exit then reports the failure
  // through processExited(). The weak pointer keeps the timer from holding the child alive.
  startTimer_ = clock_.schedule(kStartWatchdogMicros, [this, g, weak]() {
    startTimer_.reset();
    if (!reader_ || reader_->generation != g || reader_->progressed || g != generation_) return;
    if (Child running = weak.lock()) running->kill();
  });
}

// Turns the tool's printed times into a position. With offset 30000, a first time of 30020000 and
// a later one of 31250000 microseconds, 1230000 have elapsed and the position is 31230 ms.
// Measuring from the first printed time leaves out any difference between it and the requested
// offset.
void ZulAudioPlayer::readProgress(int g, const QByteArray& chunk) {
  if (disposed_ || g != generation_ || !reader_ || reader_->generation != g || reader_->ended) return;
  Reader& reader = *reader_;
  const QString text = reader.decoder(chunk);
  for (const qint64 time : reader.lines.add(text)) {
    if (!reader.base) reader.base = time;
    const qint64 elapsed = std::max<qint64>(0, time - *reader.base);
    if (elapsed > kProgressMicros) {
      if (!reader.progressed) {
        reader.progressed = true;
        cancelStartTimer();
      }
      // The start counts as successful only once the time has really moved on, not when the
      // process appears.
      if (startSignal_ && !startSignal_->isDone()) {
        startSignal_->complete();
        sendState(ZulAudioProcessingState::ready);
      }
    }
    const qint64 position = std::clamp<qint64>(reader.offset + (elapsed + 500) / 1000, 0, duration_);
    position_ = position;
    // Several lines may arrive within a second, but the signal goes out only when the whole second
    // changes; position_ itself follows each line.
    if (position / 1000 != reader.lastSecond) {
      reader.lastSecond = position / 1000;
      sendPosition(position);
    }
  }
}

// Exits of an older generation stop at the early return, so a process ended by pause() or seek()
// is not reported as failed or completed. For the current one, completion needs both exit code 0
// and progress seen.
void ZulAudioPlayer::processExited(int g, int code) {
  const bool progressed = reader_ && reader_->generation == g && reader_->progressed;
  if (reader_ && reader_->generation == g) reader_->ended = true;
  if (disposed_ || g != generation_) return;
  cancelStartTimer();
  failStartSignal(kDidNotStart);
  if (code != 0 || !progressed) {
    sendState(ZulAudioProcessingState::failed);
    return;
  }
  // The last printed time may fall short of the length, so the position is set to the end.
  position_ = duration_;
  sendPosition(duration_);
  sendState(ZulAudioProcessingState::completed);
}

// Ends whatever is starting or running and returns once it is gone. Callers raise generation_
// first, which makes the coming exit stale. It throws if a launch stays open for 3 seconds or an
// exit cannot be confirmed.
QCoro::Task<void> ZulAudioPlayer::endProcesses() {
  QPointer<ZulAudioPlayer> self(this);
  cancelStartTimer();
  failStartSignal(kPlaybackEnded);
  if (pendingLaunch_) {
    const QFuture<Child> launch = *pendingLaunch_;
    const bool answered = co_await finishedWithin(launch, clock_, kProcessWaitMicros);
    if (!self) co_return;
    if (!answered) {
      sendState(ZulAudioProcessingState::failed);
      throw OrvoStateError(QStringLiteral("Audio process creation is still unresolved."));
    }
    if (const Child launched = launch.result()) {
      co_await retire(launched);
      if (!self) co_return;
    }
  }
  if (process_) {
    co_await retire(process_);
    if (!self) co_return;
  }
  if (!process_ && !pendingLaunch_) playing_ = false;
}

// Callers that want the same child ended share one retirement, so it is asked to terminate once
// and they all get the same outcome.
QCoro::Task<void> ZulAudioPlayer::retire(Child child) {
  QFuture<void> done;
  if (retiring_ == child && retirement_) {
    done = *retirement_;
  } else {
    auto result = std::make_shared<Completion<void>>();
    retiring_ = child;
    retirement_ = result->future();
    runRetirement(child, result);
    done = result->future();
  }
  co_await done;
}

// Asks politely, waits up to 3 seconds, then kills and waits up to 3 more. If even that is not
// confirmed, process_ stays set and startPlayback() refuses to start beside it.
QCoro::Task<void> ZulAudioPlayer::runRetirement(Child child, std::shared_ptr<Completion<void>> result) {
  QPointer<ZulAudioPlayer> self(this);
  OrvoClock& clock = clock_;
  child->terminate();
  bool exited = co_await finishedWithin(child->exited(), clock, kProcessWaitMicros);
  if (!exited) {
    child->kill();
    exited = co_await finishedWithin(child->exited(), clock, kProcessWaitMicros);
  }
  if (!self) {
    result->complete();
    co_return;
  }
  if (retiring_ == child) {
    retiring_.reset();
    retirement_.reset();
  }
  if (!exited) {
    sendState(ZulAudioProcessingState::failed);
    result->fail(OrvoStateError(QStringLiteral("Audio process termination could not be confirmed.")));
    co_return;
  }
  if (process_ == child) {
    process_.reset();
    playing_ = false;
  }
  result->complete();
}

// Keeps position_, so the next play() starts a new process from there.
QCoro::Task<void> ZulAudioPlayer::pause() {
  ++generation_;
  co_await endProcesses();
}

QCoro::Task<void> ZulAudioPlayer::stop() {
  QPointer<ZulAudioPlayer> self(this);
  const int g = ++generation_;
  co_await endProcesses();
  // Reset only if no other call took over during the wait, which may have set a position of its
  // own.
  if (self && g == generation_) position_ = 0;
}

// ffplay is not steered while it runs: the process is ended and a new one starts at the target.
// The target is held between 0 and the length, so -500 becomes 0.
QCoro::Task<void> ZulAudioPlayer::seek(qint64 positionMs) {
  QPointer<ZulAudioPlayer> self(this);
  const qint64 target = std::clamp<qint64>(positionMs, 0, duration_);
  if (target == position_) co_return;
  // Read before endProcesses(), which clears playing_.
  const bool wasPlaying = playing_;
  const int g = ++generation_;
  co_await endProcesses();
  if (!self || disposed_ || g != generation_) co_return;
  position_ = target;
  sendPosition(target);
  if (wasPlaying) co_await play();
}

// Setting disposed_ first silences the signals, including those already queued, and then the
// process is ended in the usual way.
QCoro::Task<void> ZulAudioPlayer::dispose() {
  disposed_ = true;
  co_await pause();
}

// Waits for the signal of the latest start. It fails if that start is paused or its process exits
// before progress.
QCoro::Task<void> ZulAudioPlayer::ready() {
  if (!startSignal_) throw OrvoStateError(QStringLiteral("Audio has not started."));
  const QFuture<void> started = startSignal_->future();
  co_await started;
}

void ZulAudioPlayer::cancelStartTimer() {
  if (!startTimer_) return;
  clock_.cancel(*startTimer_);
  startTimer_.reset();
}

// Does nothing once the start has succeeded or failed, since a signal can be settled only once.
void ZulAudioPlayer::failStartSignal(const char* message) {
  if (startSignal_ && !startSignal_->isDone()) startSignal_->fail(OrvoStateError(QString::fromLatin1(message)));
}

// Queued, so listeners run from the event loop and can call back into the player without entering
// a method halfway through. disposed_ is checked on delivery, which also drops signals queued
// before dispose().
void ZulAudioPlayer::sendState(ZulAudioProcessingState state) {
  QMetaObject::invokeMethod(
      this,
      [this, state]() {
        if (!disposed_) Q_EMIT playerStateStream(ZulAudioState{state});
      },
      Qt::QueuedConnection);
}

void ZulAudioPlayer::sendPosition(qint64 positionMs) {
  QMetaObject::invokeMethod(
      this,
      [this, positionMs]() {
        if (!disposed_) Q_EMIT positionStream(positionMs);
      },
      Qt::QueuedConnection);
}
