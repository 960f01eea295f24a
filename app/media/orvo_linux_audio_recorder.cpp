/*
 * Runs one microphone recording at a time in a child process. start() and stop() each store a
 * completion in the shared State, launch a coroutine (runStart or runStop) that does the work, and
 * then wait on that completion, so the work goes on if the caller or the recorder object goes. A
 * stop first waits out a pending start, then ends the child and hands the effects noted by
 * addSoundEffect() to the mixer. State::process tells whether a recording exists, and a separate
 * watcher clears it when the child ends by itself.
 */
#include "app/media/orvo_linux_audio_recorder.h"

#include <signal.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <cmath>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_media_child.h"
#include "app/media/orvo_media_tool.h"
#include "app/media/orvo_voice_recordings.h"

namespace {

using orvo::media_detail::MediaChild;

const char kActive[] = "A voice recording is already active.";
const char kEffectUnavailable[] = "Podcast sound effect is unavailable";

// Adapts a MediaChild to the recorder's interface. The reference to the child lives in this
// object, so dropping it runs the deleter from adopt(), which kills a child that still runs.
class ChildRecorderProcess : public OrvoRecorderProcess {
 public:
  explicit ChildRecorderProcess(std::unique_ptr<QProcess> process) : child_(MediaChild::adopt(std::move(process))) {}
  QFuture<int> exitCode() const override { return child_->exited(); }
  void kill(int signal) override { child_->sendSignal(signal); }

 private:
  std::shared_ptr<MediaChild> child_;
};

// The result of unlink is ignored: this runs while a start error is being reported, and a failed
// removal must not replace that error.
void removeRecordingQuietly(const QString& path) { ::unlink(QFile::encodeName(path).constData()); }

}  // namespace

OrvoRecorderProcess::~OrvoRecorderProcess() = default;

QCoro::Task<std::unique_ptr<OrvoRecorderProcess>> orvoStartChildProcess(QString program, QStringList arguments) {
  auto starting = startOrvoSystemMediaProcess(std::move(program), std::move(arguments));
  std::unique_ptr<QProcess> process = co_await starting;
  std::unique_ptr<OrvoRecorderProcess> view = std::make_unique<ChildRecorderProcess>(std::move(process));
  co_return view;
}

// Shared by the recorder object and its coroutines. process and outputPath are set and cleared as
// a pair, while starting and stopping hold a value just as long as their operation runs. effects
// and mixed belong to the latest recording and are reset by the next start.
struct OrvoLinuxAudioRecorder::State {
  Options options;
  OrvoClock* clock = nullptr;
  std::shared_ptr<OrvoRecorderProcess> process;
  std::optional<QString> outputPath;
  std::optional<OrvoCompletion<void>> starting;
  std::optional<OrvoCompletion<void>> stopping;
  QList<OrvoPodcastSoundEffect> effects;
  bool mixed = false;
};

namespace {

using RecorderState = OrvoLinuxAudioRecorder::State;

// Clears the entry only while the state still holds this very child. The watcher and a stop can
// both report the same exit, and a late report must not erase a newer recording.
void forgetProcess(RecorderState& state, const std::shared_ptr<OrvoRecorderProcess>& process) {
  if (state.process != process) return;
  state.process.reset();
  state.outputPath.reset();
}

// Forgets the child when it ends by itself, so the recording reads as stopped.
QCoro::Task<void> watchRecorderExit(std::weak_ptr<RecorderState> weakState, std::weak_ptr<OrvoRecorderProcess> weakProcess,
                                    QFuture<int> exit) {
  try {
    co_await QFuture<void>(exit);  // the code is not needed, and a dropped child has none
  } catch (...) {
  }
  // Both references are weak, so waiting for the exit keeps neither the state nor the child alive.
  const std::shared_ptr<RecorderState> state = weakState.lock();
  const std::shared_ptr<OrvoRecorderProcess> process = weakProcess.lock();
  if (state && process) forgetProcess(*state, process);
}

QCoro::Task<void> startRecording(std::shared_ptr<RecorderState> state, QString path) {
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
    throw OrvoArgumentError(QStringLiteral("path"), QStringLiteral("Voice recording requires an absolute file path."));
  }
  if (state->process) throw OrvoStateError(QString::fromLatin1(kActive));
  ::close(orvo::media_detail::reservePrivateRecording(path));
  // Reset only once the path is reserved, so a refused path leaves mixedSoundEffects() answering
  // for the previous recording.
  state->effects.clear();
  state->mixed = false;
  const QStringList arguments{QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                              QStringLiteral("--channels=1"), QStringLiteral("--file-format=wav"), path};
  std::shared_ptr<OrvoRecorderProcess> process;
  try {
    auto starting = state->options.processStarter(state->options.recorderProgram, arguments);
    process = co_await starting;
  } catch (...) {
    // The reservation already created the file, so a start that fails has to take it away again.
    removeRecordingQuietly(path);
    throw;
  }
  // Stored before the start check, so isRecording() is true and effects can be noted during those
  // 150 ms.
  state->process = process;
  state->outputPath = path;
  const QFuture<int> exit = process->exitCode();
  // True means the exit came first. A child still running after 150000 microseconds counts as
  // recording.
  const bool ended = co_await orvo::media_detail::finishedWithin(exit, *state->clock, OrvoLinuxAudioRecorder::kStartCheckMicros);
  if (ended) {
    forgetProcess(*state, process);
    removeRecordingQuietly(path);
    throw OrvoStateError(QStringLiteral("The microphone recorder exited before recording began."));
  }
  watchRecorderExit(state, process, exit);
}

// Passes the outcome of startRecording to whoever waits on done. starting is cleared before done
// is settled, so a caller resumed by it can act at once without meeting the finished operation.
QCoro::Task<void> runStart(std::shared_ptr<RecorderState> state, QString path, OrvoCompletion<void> done) {
  std::exception_ptr failure;
  try {
    auto starting = startRecording(state, std::move(path));
    co_await starting;
  } catch (...) {
    failure = std::current_exception();
  }
  if (state->starting && state->starting->isSameAs(done)) state->starting.reset();
  if (failure) {
    done.fail(failure);
  } else {
    done.complete();
  }
}

QCoro::Task<void> stopRecording(std::shared_ptr<RecorderState> state) {
  // A failed start reports to its own caller. Here the error is swallowed: process is then empty
  // and the stop ends quietly.
  if (state->starting) {
    try {
      auto starting = state->starting->wait();
      co_await starting;
    } catch (...) {
    }
  }
  const std::shared_ptr<OrvoRecorderProcess> process = state->process;
  if (!process) co_return;
  // Copied before the first wait, because the watcher may clear outputPath as soon as the child
  // exits, while this coroutine is suspended.
  const std::optional<QString> path = state->outputPath;
  const QFuture<int> exit = process->exitCode();
  // The interrupt lets the recorder program complete the WAV header.
  process->kill(SIGINT);
  bool ended = co_await orvo::media_detail::finishedWithin(exit, *state->clock, state->options.stopGraceMicros);
  if (!ended) {
    // The second wait has its own full grace: with the default of 3000000 microseconds, the
    // timeout error comes about 6 s after the interrupt.
    process->kill(SIGKILL);
    ended = co_await orvo::media_detail::finishedWithin(exit, *state->clock, state->options.stopGraceMicros);
  }
  // Thrown before forgetProcess, so the child stays in the state, isRecording() stays true and a
  // later stop() can try again.
  if (!ended) throw OrvoMediaTimeoutError(QStringLiteral("The microphone recorder did not stop."));
  forgetProcess(*state, process);
  if (!path) co_return;
  orvo::media_detail::protectRecordingFile(*path);
  // Taken out of the state before mixing, so soundEffectCount() is 0 meanwhile. If the mixer
  // throws, the effects are gone and mixed stays false.
  const QList<OrvoPodcastSoundEffect> effects = std::move(state->effects);
  state->effects.clear();
  if (effects.isEmpty()) co_return;
  auto mixing = state->options.mixer(*path, effects);
  co_await mixing;
  state->mixed = true;
}

// The counterpart of runStart: stopping is cleared before done is settled, so a caller resumed by
// it can start a new recording right away.
QCoro::Task<void> runStop(std::shared_ptr<RecorderState> state, OrvoCompletion<void> done) {
  std::exception_ptr failure;
  try {
    auto stopping = stopRecording(state);
    co_await stopping;
  } catch (...) {
    failure = std::current_exception();
  }
  if (state->stopping && state->stopping->isSameAs(done)) state->stopping.reset();
  if (failure) {
    done.fail(failure);
  } else {
    done.complete();
  }
}

// Both ends of the gain range are allowed: 0 and 1 pass, while 1.5, NaN or an offset of -1 is
// refused.
bool acceptableEffect(const QString& path, qint64 offsetMicros, double gain) {
  return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0)) && std::isfinite(gain) && gain >= 0 &&
         gain <= 1 && offsetMicros >= 0;
}

}  // namespace

OrvoLinuxAudioRecorder::OrvoLinuxAudioRecorder() : OrvoLinuxAudioRecorder(Options()) {}

// Fills in the empty options first, since the coroutines call processStarter and mixer without
// checking them. The clock is a plain pointer that is not owned, so it must outlive the operations
// waiting on it.
OrvoLinuxAudioRecorder::OrvoLinuxAudioRecorder(Options options) : state_(std::make_shared<State>()) {
  if (!options.processStarter) options.processStarter = &orvoStartChildProcess;
  if (!options.mixer) options.mixer = &mixOrvoPodcastSoundEffects;
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
  state_->options = std::move(options);
}

OrvoLinuxAudioRecorder::~OrvoLinuxAudioRecorder() = default;

QCoro::Task<void> OrvoLinuxAudioRecorder::start(QString path) {
  const std::shared_ptr<State> state = state_;
  // stopping has to be checked as well, because process is already empty while the effects are
  // being mixed.
  if (state->starting || state->stopping || state->process) throw OrvoStateError(QString::fromLatin1(kActive));
  // Kept before the run begins, so a run that ends at once still forgets its own operation.
  OrvoCompletion<void> done;
  state->starting = done;
  runStart(state, std::move(path), done);
  auto waiting = done.wait();
  co_await waiting;
}

QCoro::Task<void> OrvoLinuxAudioRecorder::stop() {
  const std::shared_ptr<State> state = state_;
  // A copy, because runStop resets state->stopping before it settles the completion, and this
  // caller still has to wait on it.
  std::optional<OrvoCompletion<void>> running = state->stopping;
  if (!running) {
    if (!state->process && !state->starting) co_return;
    OrvoCompletion<void> done;
    state->stopping = done;
    running = done;
    runStop(state, done);
  }
  auto waiting = running->wait();
  co_await waiting;
}

void OrvoLinuxAudioRecorder::addSoundEffect(QString path, qint64 offsetMicros, double gain) {
  if (!state_->process || !acceptableEffect(path, offsetMicros, gain) ||
      state_->effects.size() >= orvo::podcast::kMaximumEffects) {
    throw OrvoStateError(QString::fromLatin1(kEffectUnavailable));
  }
  // Tested after the refusals, so a silent effect still fails without a recording. It takes none
  // of the places in the list.
  if (gain == 0) return;
  state_->effects.append({std::move(path), gain, offsetMicros});
}

bool OrvoLinuxAudioRecorder::isRecording() const { return bool(state_->process); }

bool OrvoLinuxAudioRecorder::mixedSoundEffects() const { return state_->mixed; }

int OrvoLinuxAudioRecorder::soundEffectCount() const { return int(state_->effects.size()); }
