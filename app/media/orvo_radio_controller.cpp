/*
 * Keeps one media tool on the station's current track by running a sync pass when the radio is
 * turned on and again on timer ticks. A pass waits for earlier stops, loads the station, and
 * starts a playback only when none is held or the sequence differs. The mutable state sits in one
 * shared State that passes and pauses hold themselves, so stops under way carry on after the
 * controller is gone. After its waits a pass compares its generation with the current one, since
 * play, pause or dispose may have run meanwhile. There are no locks, so calls, ticks and resumed
 * coroutines have to share one thread.
 */
#include "app/media/orvo_radio_controller.h"

#include <QtCore/QPointer>
#include <map>
#include <optional>
#include <utility>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_network.h"
#include "app/media/orvo_radio_playback.h"

namespace {

using Playback = std::shared_ptr<OrvoRadioPlayback>;

const QString kPaused = QStringLiteral("Paused");
const QString kConnecting = QStringLiteral("Connecting…");
const QString kReconnecting = QStringLiteral("Reconnecting…");
const QString kPlaying = QStringLiteral("Playing");
const QString kPausedForCall = QStringLiteral("Paused for phone call");

// Takes the playback by value, so the coroutine keeps it alive until its stop has finished, even
// after the state has let go of it.
QCoro::Task<void> runStop(Playback playback) {
  auto stopping = playback->stop();
  co_await stopping;
}

// Waits for both, whatever their outcome.
QCoro::Task<void> joinQuietly(OrvoCompletion<void> first, OrvoCompletion<void> second) {
  try {
    auto waiting = first.wait();
    co_await waiting;
  } catch (...) {
  }
  try {
    auto waiting = second.wait();
    co_await waiting;
  } catch (...) {
  }
}

QCoro::Task<OrvoRadioStation> defaultStation() { return loadOrvoRadioStation(); }

QCoro::Task<Playback> defaultPlayer(OrvoRadioStation station, qint64 offsetMs) {
  return startOrvoRadioPlayer(station.audioUrl, offsetMs);
}

}  // namespace

struct OrvoRadioController::State {
  struct Snapshot {
    QString status;
    bool playing = false;
    bool hasStarted = false;
    bool callBusy = false;
    bool operator==(const Snapshot&) const = default;
  };

  StationLoader loader;
  PlayerStarter starter;
  OrvoClock* clock = nullptr;
  qint64 intervalMicros = kSyncIntervalMicros;
  std::function<void()> notify;

  QString status = kPaused;
  bool playing = false;
  bool disposed = false;
  bool syncing = false;
  bool hasStarted = false;
  bool callBusy = false;
  Snapshot last{kPaused, false, false, false};
  OrvoCompletion<void> stopChain = OrvoCompletion<void>::completed();
  // Weakly keyed: an entry whose playback is gone no longer counts.
  std::map<const OrvoRadioPlayback*, std::pair<std::weak_ptr<OrvoRadioPlayback>, OrvoCompletion<void>>> stops;
  std::optional<OrvoCompletion<Playback>> pendingStart;
  quint64 generation = 0;
  std::optional<OrvoClock::TimerId> timer;
  Playback playback;
  QString sequence;

  bool current(quint64 pass) const { return !disposed && playing && generation == pass; }

  // Publishes the flags along with the text: callers change the flags first and then call this,
  // even with an unchanged status. Only a difference from the last snapshot notifies, so ticks
  // that change nothing stay silent.
  void set(const QString& text) {
    if (disposed) return;
    status = text;
    const Snapshot now{status, playing, hasStarted, callBusy};
    if (now == last) return;
    last = now;
    if (notify) notify();
  }

  OrvoCompletion<void> stopPlayer(const Playback& target) {
    // Expired entries go first, because a new playback may be allocated at the address of a dead
    // one and would otherwise be handed that one's finished stop.
    for (auto it = stops.begin(); it != stops.end();) it = it->second.first.expired() ? stops.erase(it) : std::next(it);
    if (const auto found = stops.find(target.get()); found != stops.end()) return found->second.second;
    const OrvoCompletion<void> stop = orvoShareTask(runStop(target));
    stops[target.get()] = {target, stop};
    const OrvoCompletion<void> before = stopChain;
    // The chain itself never fails, since joinQuietly swallows both outcomes; the caller gets this
    // stop alone and sees its error.
    stopChain = orvoShareTask(joinQuietly(before, stop));
    return stop;
  }

  void cancelTimer() {
    if (timer) clock->cancel(*timer);
    timer.reset();
  }

  // Each tick arms the next one before it syncs, so the rhythm does not depend on how long a pass
  // takes. With 5 s ticks and a first pass of 12 s, the ticks at 5 and 10 s find the syncing flag
  // set and return, and the one at 15 s syncs.
  static void armTimer(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->timer = state->clock->schedule(state->intervalMicros, [weak] {
      const std::shared_ptr<State> self = weak.lock();
      if (!self || !self->timer) return;
      armTimer(self);
      OrvoRadioController::sync(self);
    });
  }
};

OrvoRadioController::OrvoRadioController(QObject* parent)
    : OrvoRadioController(&defaultStation, &defaultPlayer, OrvoClock::system(), kSyncIntervalMicros, parent) {}

OrvoRadioController::OrvoRadioController(OrvoRadioStationSettings station, QObject* parent)
    : OrvoRadioController([station] { return loadOrvoRadioStation(station); }, &defaultPlayer, OrvoClock::system(),
                          kSyncIntervalMicros, parent) {}

OrvoRadioController::OrvoRadioController(StationLoader loader, PlayerStarter starter, OrvoClock& clock,
                                         qint64 intervalMicros, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->loader = std::move(loader);
  state_->starter = std::move(starter);
  state_->clock = &clock;
  state_->intervalMicros = intervalMicros;
  QPointer<OrvoRadioController> self(this);
  state_->notify = [self] {
    if (self) Q_EMIT self->changed();
  };
}

OrvoRadioController::~OrvoRadioController() { dispose(); }

const QString& OrvoRadioController::status() const { return state_->status; }
bool OrvoRadioController::playing() const { return state_->playing; }
bool OrvoRadioController::hasStarted() const { return state_->hasStarted; }
bool OrvoRadioController::callBusy() const { return state_->callBusy; }
bool OrvoRadioController::disposed() const { return state_->disposed; }

QCoro::Task<void> OrvoRadioController::play() {
  const std::shared_ptr<State> s = state_;
  if (s->disposed || s->playing) co_return;
  if (s->callBusy) {
    s->set(kPausedForCall);
    co_return;
  }
  s->hasStarted = true;
  s->playing = true;
  // Retires a pass left over from before a pause, which the playing flag alone could not tell
  // apart now that it is true again.
  ++s->generation;
  s->set(kConnecting);
  s->cancelTimer();
  State::armTimer(s);
  auto pass = sync(s);
  co_await pass;
}

QCoro::Task<void> OrvoRadioController::pause() { return pauseState(state_); }

// Serves both pause() and a busy call. The playback leaves the state before the first wait, and
// the settling work joins the stop chain, so a play that follows quickly starts no tool until it
// is done.
QCoro::Task<void> OrvoRadioController::pauseState(std::shared_ptr<State> s) {
  s->playing = false;
  ++s->generation;
  s->cancelTimer();
  const Playback taken = std::exchange(s->playback, nullptr);
  s->set(kPaused);
  const std::optional<OrvoCompletion<Playback>> pending = s->pendingStart;
  if (taken) s->stopPlayer(taken);
  // The late playback of a start still running is stopped as soon as it arrives.
  const auto settle = [](std::shared_ptr<State> state, OrvoCompletion<void> before,
                         std::optional<OrvoCompletion<Playback>> starting) -> QCoro::Task<void> {
    try {
      auto waiting = before.wait();
      co_await waiting;
    } catch (...) {
    }
    if (!starting) co_return;
    Playback late;
    try {
      auto arriving = starting->wait();
      late = co_await arriving;
    } catch (...) {
      co_return;  // a start that failed left nothing to stop
    }
    if (!late) co_return;
    try {
      // Waits for this one stop and not for the chain, which may by now contain this very
      // coroutine and would then never finish. The pass that started the playback may ask for the
      // same stop; the registry gives both the same completion.
      auto stopping = state->stopPlayer(late).wait();
      co_await stopping;
    } catch (...) {
    }
  };
  const OrvoCompletion<void> before = s->stopChain;
  auto settling = settle(s, before, pending);
  s->stopChain = orvoShareTask(std::move(settling));
  auto waiting = s->stopChain.wait();
  co_await waiting;
}

QCoro::Task<void> OrvoRadioController::setCallBusy(bool busy) {
  const std::shared_ptr<State> s = state_;
  if (s->disposed) co_return;
  s->callBusy = busy;
  if (!busy) {
    s->set(s->status == kPausedForCall ? kPaused : s->status);
    co_return;
  }
  s->hasStarted = true;
  s->set(s->status);
  auto pausing = pauseState(s);
  co_await pausing;
  // The call may have ended during the wait; without this check the status would keep the call
  // text with no call left to clear it.
  if (s->callBusy) s->set(kPausedForCall);
}

void OrvoRadioController::dispose() {
  const std::shared_ptr<State> s = state_;
  if (s->disposed) return;
  // Set first, so that set() ignores whatever coroutines still running report. The stop below is
  // started but not waited for.
  s->disposed = true;
  s->playing = false;
  ++s->generation;
  s->cancelTimer();
  if (const Playback taken = std::exchange(s->playback, nullptr)) s->stopPlayer(taken);
  s->notify = nullptr;
}

QCoro::Task<void> OrvoRadioController::sync(std::shared_ptr<State> s) {
  if (s->disposed || !s->playing || s->syncing) co_return;
  s->syncing = true;
  const quint64 pass = s->generation;
  // Every way out clears the pending start and the flag.
  const auto leave = [s] {
    s->pendingStart.reset();
    s->syncing = false;
  };
  bool obtained = false;
  std::exception_ptr failure;
  try {
    // A previous tool must be gone before a new one starts.
    {
      auto waiting = s->stopChain.wait();
      co_await waiting;
    }
    if (!s->current(pass)) {
      leave();
      co_return;
    }
    // Shared because the load is needed twice: raced against the time limit, then read for its
    // value.
    const OrvoCompletion<OrvoRadioStation> loading = orvoShareTask(s->loader());
    auto within = orvoWithin(*s->clock, kLoadLimitMicros, loading);
    if (!co_await within) {
      throw OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("Station unavailable."));
    }
    auto loaded = loading.wait();
    const OrvoRadioStation station = co_await loaded;
    if (!s->current(pass)) {
      leave();
      co_return;
    }
    // A tool that has ended leaves no playback here, so the same sequence is then started again at
    // the present offset.
    if (s->playback && s->sequence == station.sequence) {
      leave();
      co_return;
    }
    const qint64 offsetMs = station.offsetAt(s->clock->nowMicros());
    // For a track of 180000 ms, an offset of 179999 still starts and 180000 does not. An older
    // track is left playing meanwhile.
    if (offsetMs >= station.durationMs) {
      // The track has run out even after the hand-off; the next tick asks again.
      if (!s->playback) s->set(kConnecting);
      leave();
      co_return;
    }
    if (const Playback old = std::exchange(s->playback, nullptr)) {
      auto stopping = s->stopPlayer(old).wait();
      co_await stopping;
    }
    if (!s->current(pass)) {
      leave();
      co_return;
    }
    s->set(kConnecting);
    const OrvoCompletion<Playback> starting = orvoShareTask(s->starter(station, offsetMs));
    s->pendingStart = starting;
    auto arriving = starting.wait();
    const Playback started = co_await arriving;
    if (s->pendingStart && s->pendingStart->isSameAs(starting)) s->pendingStart.reset();
    // From here on a failure belongs to the new playback, which the code after the handler must
    // stop; before this point a held playback is an older track.
    obtained = true;
    if (!s->current(pass)) {
      if (started) {
        auto stopping = s->stopPlayer(started).wait();
        co_await stopping;
      }
      leave();
      co_return;
    }
    if (!started) throw OrvoStateError(QStringLiteral("Audio did not start."));
    s->playback = started;
    s->sequence = station.sequence;
    // Clears an ended playback so that a later tick starts afresh; exit code 0 shows connecting,
    // any other code or a failed wait shows reconnecting. The comparison ignores a tool already
    // replaced or taken by a pause. The lambda captures nothing, because captures would die with
    // the lambda object while the coroutine still runs.
    const auto watchEnd = [](std::shared_ptr<State> state, Playback playback, quint64 generation) -> QCoro::Task<void> {
      int code = -1;
      try {
        auto ending = playback->ended();
        code = co_await ending;
      } catch (...) {
      }
      if (!state->current(generation) || state->playback != playback) co_return;
      state->playback.reset();
      state->set(code == 0 ? kConnecting : kReconnecting);
    };
    auto watching = watchEnd(s, started, pass);
    Q_UNUSED(watching);  // runs on by itself until the process exits
    auto readying = started->ready();
    co_await readying;
    if (s->current(pass) && s->playback == started) s->set(kPlaying);
    leave();
    co_return;
  } catch (...) {
    // Carried out of the handler, since C++ allows no co_await inside a catch block.
    failure = std::current_exception();
  }
  orvoLog("Radio", QStringLiteral("A sync pass failed: ") + orvoFailureTypeName(failure));
  if (!s->current(pass) || (!obtained && s->playback)) {
    // Retired, or an older track keeps playing.
    leave();
    co_return;
  }
  if (const Playback old = std::exchange(s->playback, nullptr)) {
    try {
      auto stopping = s->stopPlayer(old).wait();
      co_await stopping;
    } catch (...) {
    }
  }
  if (s->current(pass)) s->set(kReconnecting);
  leave();
}
