/*
 * Plays one WAV file at a time in a child player process and turns failures into message text.
 * play() hands over to runPlay, which starts the process, waits briefly for an early exit and then
 * leaves the rest to watchExit; stop() goes through runStop, and close() is a stop followed by
 * silence. The exit watch and the stop both report to completed(), which clears the process and
 * path for whichever comes first. play() and stop() raise generation_, so a start that finishes
 * late can tell it was overtaken. The static coroutines hold a QPointer and must test it after
 * every wait, because the object may have gone.
 */
#include "app/media/orvo_voice_playback.h"

#include <signal.h>

#include <QtCore/QPointer>

#include "app/common/orvo_clock.h"
#include "app/media/orvo_media_child.h"

namespace {

const char kNotPlayable[] = "This recording could not be played.";
const char kPlaybackUnavailable[] = "Audio playback is unavailable. Tap Play to try again.";
const char kPlaybackFailed[] = "This recording could not be played. Tap Play to try again.";
const char kStillActive[] = "Playback may still be active. Tap Stop again.";

// Terminate, the grace, kill, the grace again: answers whether the player has gone. Holds the
// process itself, so it runs to its end after the player object has gone.
QCoro::Task<bool> endPlaybackProcess(std::shared_ptr<OrvoVoicePlaybackProcess> process, OrvoClock* clock, qint64 grace) {
  // One exit future serves both waits, so an exit is noticed in either. With the default grace of
  // 3,000,000 microseconds, false comes after about 6 s at the latest.
  const QFuture<int> exit = process->exitCode();
  process->kill(SIGTERM);
  bool ended = co_await orvo::media_detail::finishedWithin(exit, *clock, grace);
  if (!ended) {
    process->kill(SIGKILL);
    ended = co_await orvo::media_detail::finishedWithin(exit, *clock, grace);
  }
  co_return ended;
}

// The leading slash also keeps the player from reading the path as an option. A zero character
// would cut the argument short. The length counts UTF-16 units: 4,096 pass, 4,097 do not.
bool playablePath(const QString& path) {
  return path.startsWith(QLatin1Char('/')) && path.size() <= OrvoVoicePlayback::kMaximumPathLength &&
         path.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) && !path.contains(QChar(0));
}

}  // namespace

OrvoVoicePlayback::OrvoVoicePlayback(QObject* parent) : OrvoVoicePlayback(Options(), parent) {}

OrvoVoicePlayback::OrvoVoicePlayback(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), clock_(options_.clock ? options_.clock : &OrvoClock::system()) {
  // Filled in once here, so runPlay can call the starter without testing it.
  if (!options_.processStarter) options_.processStarter = &orvoStartChildProcess;
}

// Nothing waits for this ending, so the clock must outlive the object by up to two graces.
OrvoVoicePlayback::~OrvoVoicePlayback() {
  // A player still running is ended in the usual order without this object.
  if (process_) endPlaybackProcess(process_, clock_, options_.stopGraceMicros);
}

void OrvoVoicePlayback::notify() {
  if (!closed_) Q_EMIT changed();
}

QCoro::Task<void> OrvoVoicePlayback::play(QString path) {
  if (closed_ || starting_ || stopping_ || process_) co_return;
  if (!playablePath(path)) {
    message_ = QString::fromLatin1(kNotPlayable);
    notify();
    co_return;
  }
  const int generation = ++generation_;
  // Set before the first wait, so a second play() arriving during the start is ignored.
  starting_ = true;
  message_.reset();
  notify();
  auto running = runPlay(QPointer(this), std::move(path), generation);
  co_await running;
}

QCoro::Task<void> OrvoVoicePlayback::runPlay(QPointer<OrvoVoicePlayback> self, QString path, int generation) {
  const QStringList arguments{QStringLiteral("--client-name=ORVO Voice Recorder"), QStringLiteral("--stream-name=Voice Recording"),
                              QStringLiteral("--property=media.role=music"), path};
  // Copied before the first wait, since self may be null after it while the player still has to be
  // ended.
  OrvoClock* clock = self->clock_;
  const qint64 grace = self->options_.stopGraceMicros;
  try {
    auto starting = self->options_.processStarter(self->options_.playerProgram, arguments);
    std::shared_ptr<OrvoVoicePlaybackProcess> process = co_await starting;
    // If play() took generation 1 and stop() came during the start, generation_ is now 2. That
    // stop() found no process to end, so the new player is ended here.
    if (!self || self->closed_ || generation != self->generation_) {
      // A stop or a close came in meanwhile: this player must not run on.
      auto ending = endPlaybackProcess(process, clock, grace);
      co_await ending;
    } else {
      self->process_ = process;
      self->playingPath_ = path;
      self->notify();
      const QFuture<int> exit = process->exitCode();
      // A player that exits within 150 ms is reported before play() completes; a longer-lived one
      // is left to watchExit.
      const bool ended = co_await orvo::media_detail::finishedWithin(exit, *clock, kStartCheckMicros);
      if (self && ended) {
        // Starts as a failure, so an exit that yields no code is not taken for a normal end.
        int code = 1;
        try {
          code = exit.result();
        } catch (...) {
        }
        self->completed(process, code);
      } else if (self) {
        // Not awaited, so play() completes while the recording is still sounding.
        watchExit(self, process, exit);
      }
    }
  } catch (...) {
    if (self) self->message_ = QString::fromLatin1(kPlaybackUnavailable);
  }
  if (!self) co_return;
  // Reached after success, failure and an overtaken start alike; otherwise play() would stay
  // blocked.
  self->starting_ = false;
  self->notify();
}

QCoro::Task<void> OrvoVoicePlayback::watchExit(QPointer<OrvoVoicePlayback> self,
                                               std::weak_ptr<OrvoVoicePlaybackProcess> weakProcess, QFuture<int> exit) {
  int code = 1;
  try {
    code = (co_await orvo::media_detail::exitCodeOf(exit)).value_or(1);
  } catch (...) {
    code = 1;
  }
  // The watch holds the process weakly and so does not keep it alive; if it has been released
  // elsewhere, there is nothing left to report.
  const std::shared_ptr<OrvoVoicePlaybackProcess> process = weakProcess.lock();
  if (self && process) self->completed(process, code);
}

void OrvoVoicePlayback::completed(const std::shared_ptr<OrvoVoicePlaybackProcess>& process, int exitCode) {
  // A late report for a process already cleared, or replaced by a newer one, must not touch the
  // current state.
  if (!process || process != process_) return;
  process_.reset();
  playingPath_.reset();
  // A player ended by a signal during a stop gives a non-zero code, which is no playback failure.
  if (exitCode != 0 && !stopping_) message_ = QString::fromLatin1(kPlaybackFailed);
  notify();
}

QCoro::Task<void> OrvoVoicePlayback::stop() {
  // Raised even when no process exists yet, since that is what cancels a start still under way.
  ++generation_;
  // The local copy stays usable for waiting after runStop has reset stopping_.
  std::optional<OrvoCompletion<void>> running = stopping_;
  if (!running) {
    if (!process_) co_return;
    OrvoCompletion<void> done;
    // Stored before runStop begins, so overlapping callers join this stop and completed() knows
    // that the exit was asked for.
    stopping_ = done;
    running = done;
    notify();
    runStop(QPointer(this), process_, done);
  }
  auto waiting = running->wait();
  co_await waiting;
}

QCoro::Task<void> OrvoVoicePlayback::runStop(QPointer<OrvoVoicePlayback> self,
                                             std::shared_ptr<OrvoVoicePlaybackProcess> process, OrvoCompletion<void> done) {
  bool ended = false;
  try {
    auto ending = endPlaybackProcess(process, self->clock_, self->options_.stopGraceMicros);
    ended = co_await ending;
  } catch (...) {
    ended = false;
  }
  if (self) {
    if (ended) {
      self->completed(process, 0);
    } else {
      // process_ is kept, so isPlaying() stays true and another stop() can try again.
      self->message_ = QString::fromLatin1(kStillActive);
    }
    if (self->stopping_ && self->stopping_->isSameAs(done)) self->stopping_.reset();
    self->notify();
  }
  // Completed even when the object has gone, and only after the state is updated, so callers
  // waiting in stop() continue and see the result.
  done.complete();
}

QCoro::Task<void> OrvoVoicePlayback::close() {
  if (closed_) co_return;
  // stop() runs up to its first wait before closed_ is set, so the change to stopping is still
  // announced.
  auto stopping = stop();
  // No notification after this point: the owner may be going.
  closed_ = true;
  co_await stopping;
}
