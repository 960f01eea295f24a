/*
 * Drives three indicator lights through their device files, and turns captured sound into a stream
 * of loudness levels. The lights must be acquired before a colour is set, and release puts the
 * earlier brightness back. For sound, start asks pactl for the playback device unless the
 * microphone is wanted, then runs parec, whose bytes pass through OrvoGlowPcm into the levels
 * object handed to the caller. Each start has its own GlowCapture, and stop, a newer start, a
 * failure and the destructor all end it through stopCapture. State is shared with the running
 * coroutines, so cleanup can finish after the audio object is gone.
 */
#include "app/device/orvo_linux_glow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_process.h"
#include "app/common/orvo_text.h"
#include "app/device/orvo_device_file.h"

namespace {

struct LedColour {
  const char* name;
  int bit;
};
// The bits add up to a colour code: 5 is 4 + 1 and lights red and blue, 7 lights all three, 0
// none.
constexpr LedColour kLedColours[] = {{"red", 4}, {"green", 2}, {"blue", 1}};

const QString kCaptureCancelled = QStringLiteral("Capture cancelled.");
const QString kCaptureUnavailable = QStringLiteral("Audio capture unavailable.");
const QString kCaptureEnded = QStringLiteral("Audio capture ended.");
const QString kMonitorUnavailable = QStringLiteral("Playback monitor unavailable.");
// The lookup's answer is one short name: more than this is not one.
constexpr qsizetype kMaxLookupOutputBytes = 64 * 1024;

QString readLedValue(const QString& path) {
  const OrvoFileRead read = orvoReadFile(path, OrvoLinuxGlowLights::kMaxLedFileBytes);
  switch (read.status) {
    case OrvoFileRead::Status::Ok: return orvoTrim(QString::fromUtf8(read.bytes));
    case OrvoFileRead::Status::Missing: throw OrvoIoError(QStringLiteral("An indicator file is missing."), ENOENT);
    case OrvoFileRead::Status::TooLarge: throw OrvoIoError(QStringLiteral("An indicator file is too large."), EFBIG);
    case OrvoFileRead::Status::Unreadable: break;
  }
  throw OrvoIoError(QStringLiteral("An indicator file cannot be read."), EIO);
}

// A QProcess whose standard error goes nowhere and whose standard output is held until listened.
class QtGlowProcess final : public OrvoGlowProcess {
 public:
  // The finished handler reads once more before it reports the end, so the last bytes reach the
  // listener ahead of outputEnded. An end that comes before listen is only noted, and listen
  // reports it later.
  QtGlowProcess() {
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.setProcessEnvironment(orvoCleanProcessEnvironment());
    connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { readOutput(); });
    connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      readOutput();
      ended_ = true;
      // A crash end is made negative, which keeps a signal's 15 apart from an ordinary exit code
      // of 15.
      exited_.complete(status == QProcess::CrashExit ? -std::abs(code) : code);
      if (listening_) {
        Q_EMIT outputEnded();
      } else {
        endPending_ = true;
      }
    });
    connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
      if (error == QProcess::ReadError && listening_) Q_EMIT outputFailed(QStringLiteral("The capture output failed."));
    });
  }
  ~QtGlowProcess() override {
    // Disconnected first, so the kill below cannot call the handlers of an object that is being
    // destroyed. The wait blocks the thread for up to a second.
    process_.disconnect(this);
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(1000);
    }
    // Someone may still be waiting on exited, and no finished signal will reach this object any
    // more.
    exited_.complete(-SIGKILL);
  }

  QProcess& process() { return process_; }
  void started() { pid_ = process_.processId(); }

  bool hasEnded() const override { return ended_; }
  void sendSignal(int signal) override {
    // After the end the system may give the same pid to another process, and kill with pid 0 would
    // signal the caller's whole process group, so both cases are shut out.
    if (!ended_ && pid_ > 0) ::kill(pid_t(pid_), signal);
  }
  OrvoCompletion<int> exited() const override { return exited_; }
  // Until this call the output stays in QProcess's buffer. Held bytes are sent first and a held
  // end after them, so connect the output signals before calling it; a second call does nothing.
  void listen() override {
    if (listening_) return;
    listening_ = true;
    readOutput();
    if (endPending_) {
      endPending_ = false;
      Q_EMIT outputEnded();
    }
  }

 private:
  void readOutput() {
    if (!listening_) return;
    const QByteArray chunk = process_.readAllStandardOutput();
    if (!chunk.isEmpty()) Q_EMIT output(chunk);
  }

  QProcess process_;
  qint64 pid_ = 0;
  bool listening_ = false;
  bool endPending_ = false;
  bool ended_ = false;
  OrvoCompletion<int> exited_;
};

}  // namespace

OrvoLinuxGlowLights::OrvoLinuxGlowLights(QString base) : base_(std::move(base)) {}

// For "red" and "trigger" the path is the base followed by /red:indicator/trigger.
QString OrvoLinuxGlowLights::file(const QString& colour, const char* leaf) const {
  return base_ + QLatin1Char('/') + colour + QStringLiteral(":indicator/") + QLatin1String(leaf);
}

void OrvoLinuxGlowLights::write(const QString& colour, const QString& text) const {
  orvoWriteDeviceFile(file(colour, "brightness"), text.toUtf8(), QStringLiteral("An indicator cannot be written."));
}

QCoro::Task<void> OrvoLinuxGlowLights::acquire() {
  // All three lights are checked and remembered before the first write, so a light that is in use
  // or unreadable makes the call fail with nothing changed.
  if (owned_) co_return;
  // An earlier attempt that failed halfway may have left values here.
  saved_.clear();
  maximum_.clear();
  for (const LedColour& colour : kLedColours) {
    const QString name = QLatin1String(colour.name);
    // The kernel puts brackets around the active trigger, so [none] means that nothing in the
    // system drives this light.
    if (!readLedValue(file(name, "trigger")).contains(QStringLiteral("[none]"))) {
      throw OrvoStateError(QStringLiteral("An indicator is in use by the system."));
    }
    saved_.insert(name, readLedValue(file(name, "brightness")));
    bool ok = false;
    const qlonglong maximum = readLedValue(file(name, "max_brightness")).toLongLong(&ok, 10);
    if (!ok || maximum < 1) throw OrvoStateError(QStringLiteral("Indicator is unavailable."));
    maximum_.insert(name, QString::number(maximum));
  }
  // setColor and release both depend on this flag, so it has to be set before the lights are
  // darkened and before a failure there can be undone.
  owned_ = true;
  std::exception_ptr failure;
  try {
    auto dark = setColor(0);
    co_await dark;
  } catch (...) {
    // A handler cannot contain co_await, so the error is kept and the release runs after the
    // block. An error from that release is dropped, and the caller gets the first one.
    failure = std::current_exception();
  }
  if (!failure) co_return;
  try {
    auto releasing = release();
    co_await releasing;
  } catch (...) {
  }
  std::rethrow_exception(failure);
}

QCoro::Task<void> OrvoLinuxGlowLights::setColor(int code) {
  if (!owned_) throw OrvoStateError(QStringLiteral("Devu does not own the lights."));
  if (code < 0 || code > 7) throw OrvoArgumentError(QStringLiteral("code"), QStringLiteral("Invalid colour code %1.").arg(code));
  // Off before on, so two colours never show mixed for a moment.
  for (const LedColour& colour : kLedColours) {
    // Going from red (4) to green (2) writes 0 to red and blue here, and only then green's maximum
    // in the second loop.
    if ((code & colour.bit) == 0) write(QLatin1String(colour.name), QStringLiteral("0"));
  }
  for (const LedColour& colour : kLedColours) {
    const QString name = QLatin1String(colour.name);
    if ((code & colour.bit) != 0) write(name, maximum_.value(name));
  }
  co_return;
}

QCoro::Task<void> OrvoLinuxGlowLights::release() {
  if (!owned_) co_return;
  bool failed = false;
  for (const LedColour& colour : kLedColours) {
    const QString name = QLatin1String(colour.name);
    try {
      // A light that fails does not keep the others from being restored; the failure is reported
      // after the loop.
      write(name, saved_.value(name));
    } catch (const std::exception&) {
      failed = true;
    }
  }
  // Ownership ends even when a light could not be restored, so a later acquire starts afresh and
  // saves whatever brightness it then finds.
  owned_ = false;
  if (failed) throw OrvoStateError(QStringLiteral("Unable to restore an indicator."));
}

OrvoGlowProcess::~OrvoGlowProcess() = default;

QCoro::Task<std::unique_ptr<OrvoGlowProcess>> orvoStartGlowProcess(QString program, QStringList arguments) {
  // QProcess would look a bare name up in PATH, so only an absolute path is let through.
  if (!QDir::isAbsolutePath(program)) {
    throw OrvoIoError(QStringLiteral("The capture program could not be started."), ENOENT);
  }
  auto process = std::make_unique<QtGlowProcess>();
  // Started, or refused (a missing or unrunnable program): whichever Qt reports first.
  OrvoCompletion<bool> outcome;
  // Lives in this coroutine's frame, so both connections end with it and later errors of the
  // process no longer reach outcome.
  QObject context;
  QObject::connect(&process->process(), &QProcess::started, &context, [outcome]() mutable { outcome.complete(true); });
  QObject::connect(&process->process(), &QProcess::errorOccurred, &context, [outcome](QProcess::ProcessError error) mutable {
    if (error == QProcess::FailedToStart) outcome.complete(false);
  });
  // The handlers above are connected first because a refusal can be signalled from within start
  // itself.
  process->process().start(program, arguments, QIODevice::ReadOnly);
  auto waiting = outcome.wait();
  const bool started = co_await waiting;
  if (!started) throw OrvoIoError(QStringLiteral("The capture program could not be started."), ENOENT);
  // Records the pid; before this, sendSignal does nothing.
  process->started();
  std::unique_ptr<OrvoGlowProcess> made = std::move(process);
  co_return made;
}

// Gives one level for each window that fills up, which may be none or several per call. Left-over
// bytes wait in window_ for the next call, so a chunk may end anywhere, even in the middle of a
// sample.
QList<double> OrvoGlowPcm::add(QByteArrayView bytes) {
  QList<double> levels;
  qsizetype offset = 0;
  while (offset < bytes.size()) {
    const qsizetype take = std::min<qsizetype>(kWindowBytes - filled_, bytes.size() - offset);
    std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data()) + offset, take, window_.begin() + filled_);
    filled_ += int(take);
    offset += take;
    if (filled_ < kWindowBytes) break;
    double sum = 0;
    for (int i = 0; i < kWindowBytes; i += 2) {
      // Samples are signed 16-bit with the low byte first: the bytes 0x00 0xC0 make 0xC000, which
      // is -16384 and scales to -0.5.
      const auto sample = static_cast<qint16>(quint16(window_[size_t(i)]) | quint16(quint16(window_[size_t(i) + 1]) << 8));
      const double s = double(sample) / 32768.0;
      sum += s * s;
    }
    const double mean = sum / (kWindowBytes / 2);
    // The root mean square is turned into a level from 0 to 1. Anything up to 0.012 counts as
    // silence, 0.112 gives 0.4, and 0.262 or more gives 1.
    levels.append(std::clamp((std::sqrt(mean) - 0.012) * 4.0, 0.0, 1.0));
    filled_ = 0;
    window_.fill(0);
  }
  return levels;
}

namespace {

// Everything that belongs to one start. The coroutines and the State share it, and stopped never
// goes back to false, so a coroutine that wakes up late can still tell that its capture is over.
struct GlowCapture {
  QList<std::shared_ptr<OrvoGlowProcess>> processes;
  QList<const OrvoGlowProcess*> terminated;  // sent SIGTERM by the stop
  std::shared_ptr<OrvoGlowLevels> levels = std::make_shared<OrvoGlowLevels>();
  // Receiver of the process's signals; resetting it cuts all the connections at once.
  std::unique_ptr<QObject> outputSubscription;
  // Completed by the first chunk, or failed by an end, an output error or a stop, whichever comes
  // first. start waits on it.
  OrvoCompletion<void> firstData;
  bool stopped = false;
  // Set once a stop has begun; later callers wait on the same result.
  std::optional<OrvoCompletion<void>> stopResult;
};

std::shared_ptr<OrvoGlowProcess> shareProcess(std::unique_ptr<OrvoGlowProcess> process) {
  // Deleted later: the last reference may go inside one of the process's own signals.
  return std::shared_ptr<OrvoGlowProcess>(process.release(), [](OrvoGlowProcess* p) { p->deleteLater(); });
}

}  // namespace

struct OrvoLinuxGlowAudio::State {
  Options options;
  OrvoClock* clock = nullptr;
  // Raised by each start and each stop, so a start that had to wait can tell that a newer call
  // replaced it.
  quint64 generation = 0;
  std::shared_ptr<GlowCapture> current;

  // SIGTERM (unless the stop sent it already), a second to go, then SIGKILL and a second more.
  static QCoro::Task<void> reap(std::shared_ptr<State> s, std::shared_ptr<OrvoGlowProcess> process, bool terminated) {
    if (!terminated) process->sendSignal(SIGTERM);
    auto first = orvoWithin(*s->clock, kReapWaitMicros, process->exited());
    if (co_await first) co_return;
    process->sendSignal(SIGKILL);
    auto second = orvoWithin(*s->clock, kReapWaitMicros, process->exited());
    if (co_await second) co_return;
    throw OrvoStateError(QStringLiteral("The capture program could not be stopped."));
  }

  static QCoro::Task<void> finishStop(std::shared_ptr<State> s, std::shared_ptr<GlowCapture> capture) {
    std::exception_ptr failure;
    // No output is wanted once a stop has begun, so the signals are cut before the waiting starts.
    capture->outputSubscription.reset();
    QList<OrvoCompletion<void>> reaping;
    for (const std::shared_ptr<OrvoGlowProcess>& process : std::as_const(capture->processes)) {
      // All the reaps are started before the first is awaited, so several processes share the
      // waiting time and do not add it up.
      reaping.append(orvoShareTask(reap(s, process, capture->terminated.contains(process.get()))));
    }
    for (const OrvoCompletion<void>& reaped : std::as_const(reaping)) {
      try {
        auto waiting = reaped.wait();
        co_await waiting;
      } catch (...) {
        // The first error is kept while the remaining processes are still awaited; the levels are
        // closed in either case.
        if (!failure) failure = std::current_exception();
      }
    }
    capture->levels->close();
    if (failure) std::rethrow_exception(failure);
  }

  static QCoro::Task<void> stopCapture(std::shared_ptr<State> s, std::shared_ptr<GlowCapture> capture) {
    if (!capture->stopResult) {
      // Set before firstData is failed below, because start looks at this flag when it wakes up.
      capture->stopped = true;
      for (const std::shared_ptr<OrvoGlowProcess>& process : std::as_const(capture->processes)) {
        if (process->hasEnded()) continue;
        process->sendSignal(SIGTERM);
        // Noted so that reap does not send a second SIGTERM. The pointer is only compared, never
        // followed.
        capture->terminated.append(process.get());
      }
      if (!capture->firstData.isDone()) capture->firstData.fail(std::make_exception_ptr(OrvoStateError(kCaptureCancelled)));
      capture->stopResult = orvoShareTask(finishStop(s, capture));
    }
    auto waiting = capture->stopResult->wait();
    co_await waiting;
  }

  static QCoro::Task<std::shared_ptr<OrvoGlowProcess>> launch(std::shared_ptr<State> s, std::shared_ptr<GlowCapture> capture,
                                                              QString program, QStringList arguments) {
    // Checked before the start and again after it, since a stop can arrive during the wait. Such a
    // stop did not see the new process in the list, so this function must reap it itself.
    if (capture->stopped) throw OrvoStateError(kCaptureCancelled);
    if (program.isEmpty()) throw OrvoIoError(QStringLiteral("The capture program could not be found."), ENOENT);
    auto starting = s->options.startProcess(program, arguments);
    std::shared_ptr<OrvoGlowProcess> process = shareProcess(co_await starting);
    if (capture->stopped) {
      try {
        auto reaping = reap(s, process, false);
        co_await reaping;
      } catch (...) {
      }
      throw OrvoStateError(kCaptureCancelled);
    }
    // From here on stopCapture finds the process and ends it.
    capture->processes.append(process);
    co_return process;
  }

  // The default playback device's name, from "pactl get-default-sink".
  static QCoro::Task<QString> defaultSink(std::shared_ptr<State> s, std::shared_ptr<GlowCapture> capture) {
    auto launching = launch(s, capture, s->options.pactl, {QStringLiteral("get-default-sink")});
    std::shared_ptr<OrvoGlowProcess> process = co_await launching;
    struct Output {
      QByteArray bytes;
      bool tooLong = false;
      bool failed = false;
      OrvoCompletion<void> ended;
    };
    auto output = std::make_shared<Output>();
    QObject context;
    QObject::connect(process.get(), &OrvoGlowProcess::output, &context, [output](const QByteArray& chunk) {
      // A chunk that would pass the limit of 65536 bytes is dropped and the whole answer is
      // refused later, so memory stays bounded.
      if (output->bytes.size() + chunk.size() > kMaxLookupOutputBytes) {
        output->tooLong = true;
        return;
      }
      output->bytes += chunk;
    });
    QObject::connect(process.get(), &OrvoGlowProcess::outputFailed, &context, [output](const QString&) {
      output->failed = true;
      output->ended.complete();
    });
    QObject::connect(process.get(), &OrvoGlowProcess::outputEnded, &context, [output] { output->ended.complete(); });
    process->listen();
    const OrvoCompletion<int> exited = process->exited();
    // The exit alone does not show that all output has arrived, so both are awaited. They are
    // passed as parameters and not captured: parameters are copied into the coroutine's frame,
    // while the lambda object is gone at the end of this statement.
    const OrvoCompletion<void> both = orvoShareTask([](OrvoCompletion<int> exit, OrvoCompletion<void> ended) -> QCoro::Task<void> {
      auto exiting = exit.wait();
      co_await exiting;
      auto ending = ended.wait();
      co_await ending;
    }(exited, output->ended));
    auto waiting = orvoWithin(*s->clock, s->options.timeoutMicros, both);
    const bool inTime = co_await waiting;
    // The context lives until the function returns, so without this the reap below could still let
    // output in.
    QObject::disconnect(process.get(), nullptr, &context, nullptr);
    QString name;
    bool accepted = false;
    if (inTime && exited.isDone() && !output->failed && !output->tooLong) {
      auto exitWaiting = exited.wait();
      const int code = co_await exitWaiting;
      // Bytes that are not valid UTF-8, or that break off within a character, set the error flag
      // and are not passed on as a guess. Decoding takes place when the QString is built, so
      // hasError means something only after that line.
      QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = strict.decode(output->bytes);
      name = orvoTrim(text);
      accepted = code == 0 && !strict.hasError() && !name.isEmpty() && name.size() <= kMaxDeviceNameLength &&
                 !capture->stopped;
    }
    try {
      // Also done after a good answer, so the lookup process is gone before the capture begins.
      // Its errors are ignored, because the name is already judged.
      auto reaping = reap(s, process, capture->terminated.contains(process.get()));
      co_await reaping;
    } catch (...) {
    }
    // Reaped already, so a later stop must not handle it again.
    capture->processes.removeAll(process);
    if (!accepted) throw OrvoStateError(kMonitorUnavailable);
    co_return name;
  }

  static void listenTo(const std::shared_ptr<GlowCapture>& capture, OrvoGlowProcess* process) {
    capture->outputSubscription = std::make_unique<QObject>();
    QObject* context = capture->outputSubscription.get();
    auto pcm = std::make_shared<OrvoGlowPcm>();
    // The handlers hang on a process that the capture owns; a strong pointer in them would close a
    // circle and keep the capture alive for good.
    const std::weak_ptr<GlowCapture> weak = capture;
    QObject::connect(process, &OrvoGlowProcess::output, context, [weak, pcm](const QByteArray& chunk) {
      auto capture = weak.lock();
      if (!capture || capture->stopped) return;
      // Any bytes count as a start, even too few for a full window, so start may return before the
      // first level exists.
      if (!capture->firstData.isDone()) capture->firstData.complete();
      const std::shared_ptr<OrvoGlowLevels> levels = capture->levels;
      for (double level : pcm->add(chunk)) {
        // Asked for each level, since a receiver may close the stream between two of them.
        if (!levels->isClosed()) levels->add(level);
      }
    });
    QObject::connect(process, &OrvoGlowProcess::outputFailed, context, [weak](const QString& message) {
      auto capture = weak.lock();
      if (!capture) return;
      // Before the first data this makes start fail; after it, the error reaches the caller
      // through the levels.
      if (!capture->firstData.isDone()) capture->firstData.fail(std::make_exception_ptr(OrvoStateError(message)));
      if (!capture->stopped && !capture->levels->isClosed()) capture->levels->addError(message);
    });
    QObject::connect(process, &OrvoGlowProcess::outputEnded, context, [weak] {
      auto capture = weak.lock();
      if (!capture) return;
      if (!capture->firstData.isDone()) {
        capture->firstData.fail(std::make_exception_ptr(OrvoStateError(kCaptureUnavailable)));
      }
      if (!capture->stopped && !capture->levels->isClosed()) capture->levels->addError(kCaptureEnded);
    });
    // Comes last because listen may at once emit the output or the end that was held back.
    process->listen();
  }
};

OrvoLinuxGlowAudio::OrvoLinuxGlowAudio() : OrvoLinuxGlowAudio(Options{}) {}

OrvoLinuxGlowAudio::OrvoLinuxGlowAudio(Options options) : state_(std::make_shared<State>()) {
  if (!options.startProcess) options.startProcess = &orvoStartGlowProcess;
  // Found once, so a PATH changed later cannot swap the programs.
  if (options.pactl.isEmpty()) options.pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
  // A program that is not found leaves the path empty, and the error appears only when launch is
  // called.
  if (options.parec.isEmpty()) options.parec = QStandardPaths::findExecutable(QStringLiteral("parec"));
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
  state_->options = std::move(options);
}

OrvoLinuxGlowAudio::~OrvoLinuxGlowAudio() {
  // Whatever still runs is stopped; the state lives on until it is reaped.
  if (state_->current) {
    auto stopping = State::stopCapture(state_, std::exchange(state_->current, nullptr));
    // A destructor cannot wait, so the stop is handed over and its result is not looked at.
    orvoShareTask(std::move(stopping));
  }
}

QCoro::Task<std::shared_ptr<OrvoGlowLevels>> OrvoLinuxGlowAudio::start(bool voice) {
  const std::shared_ptr<State> s = state_;
  const quint64 g = ++s->generation;
  if (std::shared_ptr<GlowCapture> previous = std::exchange(s->current, nullptr)) {
    try {
      auto stopping = State::stopCapture(s, previous);
      co_await stopping;
    } catch (...) {
      orvoLog("Devu", QStringLiteral("the previous capture did not stop cleanly: ") +
                          orvoFailureTypeName(std::current_exception()));
    }
  }
  // A start or stop that came during the wait has changed the number, and this call gives way to
  // it.
  if (s->generation != g) throw OrvoStateError(kCaptureCancelled);
  auto capture = std::make_shared<GlowCapture>();
  // Registered before anything is launched, so a stop can find and end a capture that is still
  // starting.
  s->current = capture;
  std::exception_ptr failure;
  try {
    QString device = QStringLiteral("@DEFAULT_SOURCE@");
    if (!voice) {
      auto naming = State::defaultSink(s, capture);
      const QString sinkName = co_await naming;
      // PulseAudio offers what a sink plays as a source with this ending: sink "speaker" is
      // recorded from "speaker.monitor".
      device = sinkName + QStringLiteral(".monitor");
    }
    // The format has to match what OrvoGlowPcm decodes: signed 16-bit, low byte first, one
    // channel, no file header. At 8000 samples that is 16000 bytes a second.
    auto launching = State::launch(s, capture, s->options.parec,
                                   {QStringLiteral("--device=") + device, QStringLiteral("--format=s16le"),
                                    QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"), QStringLiteral("--raw")});
    std::shared_ptr<OrvoGlowProcess> process = co_await launching;
    State::listenTo(capture, process.get());
    auto waiting = orvoWithin(*s->clock, s->options.timeoutMicros, capture->firstData);
    const bool inTime = co_await waiting;
    // A stop meanwhile is the reason, whatever the program did as it went.
    if (capture->stopped) throw OrvoStateError(kCaptureCancelled);
    if (!inTime) throw OrvoStateError(QStringLiteral("Audio capture did not start in time."));
    auto first = capture->firstData.wait();
    co_await first;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return std::shared_ptr<OrvoGlowLevels>(capture->levels);
  try {
    // If a stop is already under way, this waits for that one and does not begin another.
    auto stopping = State::stopCapture(s, capture);
    co_await stopping;
  } catch (...) {
  }
  // A newer start may have put its own capture here during the wait, and that one must stay.
  if (s->current == capture) s->current.reset();
  std::rethrow_exception(failure);
}

QCoro::Task<void> OrvoLinuxGlowAudio::stop() {
  const std::shared_ptr<State> s = state_;
  // Raised even without a current capture, because a start may still be waiting for its
  // predecessor to end and must then give up.
  ++s->generation;
  std::shared_ptr<GlowCapture> capture = std::exchange(s->current, nullptr);
  if (!capture) co_return;
  auto stopping = State::stopCapture(s, capture);
  co_await stopping;
}
