/*
 * Runs a light show on three LEDs, following either a fixed timetable or smoothed audio levels.
 * Requests, ticks and failures append operations to one serial chain in a shared State, while
 * incoming levels update the State directly. A request or failure raises the generation, and work
 * begun under an older number checks it after waiting and gives up. A start first runs stopShow,
 * then takes the lights, starts the show time and any capture, renders once and arms the tick,
 * from which all later renders come. close() drains the chain before its own last stopShow.
 */
#include "app/device/orvo_glow_controller.h"

#include <QtCore/QPointer>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_serial_queue.h"

namespace {

const QString kGlowStartFailed = QStringLiteral("Devu could not start. Check light access and audio availability.");
const QString kGlowLightFailed = QStringLiteral("The light connection failed. Devu has stopped.");
const QString kGlowCaptureBroke = QStringLiteral("Audio capture stopped. Try turning the show on again.");
const QString kGlowCaptureEnded = QStringLiteral("Audio capture ended. The lights are off.");
const QString kGlowCaptureStopFailed = QStringLiteral("Audio capture could not be stopped.");
const QString kGlowRestoreFailed = QStringLiteral("The light state could not be restored.");
// All operations are queued under this one key, which is what keeps them in a single line;
// settled() asks about the same key.
const QString kGlowChainKey = QStringLiteral("devu");

struct NightStep {
  qint64 durationMs;
  int code;
  // Darkens the LEDs from 5.0 s up to, but not including, 6.5 s into the step, so it has an effect
  // only on steps longer than 5 s.
  bool darkPause;
};

constexpr std::array<NightStep, 18> kNightSteps{{
    {24000, 1, false}, {12000, 3, false}, {12000, 2, true},  {12000, 3, false}, {10000, 6, false}, {4000, 7, false},
    {6000, 6, false},  {8000, 2, false},  {8000, 3, false},  {6000, 1, false},  {8000, 5, true},   {6000, 4, false},
    {4000, 5, false},  {12000, 1, false}, {10000, 3, false}, {10000, 2, true},  {8000, 3, false},  {20000, 1, false},
}};
// Must equal the sum of the step durations. With a larger value the last step would be stretched,
// with a smaller one the end of the table would never show.
constexpr qint64 kNightCycleMs = 180000;

// Runs a task on its own to its end; its failure is only logged.
QCoro::Task<void> glowDetached(QCoro::Task<void> task, const char* what) {
  try {
    co_await task;
  } catch (...) {
    orvoLog("Devu", QString::fromLatin1(what) + QStringLiteral(" failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

}  // namespace

QString orvoGlowModeName(OrvoGlowMode mode) {
  switch (mode) {
    case OrvoGlowMode::night: return QStringLiteral("night");
    case OrvoGlowMode::calm: return QStringLiteral("calm");
    case OrvoGlowMode::prayer: return QStringLiteral("prayer");
    case OrvoGlowMode::breathing: return QStringLiteral("breathing");
    case OrvoGlowMode::sound: return QStringLiteral("sound");
    case OrvoGlowMode::voice: return QStringLiteral("voice");
  }
  // The switch has no default label, so a compiler that warns about unhandled enumerators points
  // out a new mode; this line is reached only by a value outside the enum.
  return QStringLiteral("night");
}

const QList<OrvoGlowMode>& orvoGlowModes() {
  static const QList<OrvoGlowMode> modes{OrvoGlowMode::night,     OrvoGlowMode::calm,  OrvoGlowMode::prayer,
                                         OrvoGlowMode::breathing, OrvoGlowMode::sound, OrvoGlowMode::voice};
  return modes;
}

bool orvoGlowModeListens(OrvoGlowMode mode) { return mode == OrvoGlowMode::sound || mode == OrvoGlowMode::voice; }

int OrvoGlowShow::night(qint64 elapsedMicros) {
  qint64 t = (elapsedMicros / 1000) % kNightCycleMs;
  // The C++ remainder keeps the sign of the dividend, so -1000 ms would stay -1000; adding the
  // cycle makes it 179000.
  if (t < 0) t += kNightCycleMs;
  // Walks the table, taking each passed step off t, so t ends as the time within the current step.
  // At 41 s, 41000 less 24000 and 12000 leaves 5000 in the third step, whose dark pause then gives
  // 0.
  for (const NightStep& step : kNightSteps) {
    if (step.durationMs > t) {
      if (step.darkPause && t >= 5000 && t < 6500) return 0;
      return step.code;
    }
    t -= step.durationMs;
  }
  return kNightSteps.back().code;
}

int OrvoGlowShow::responsive(qint64 elapsedMicros, double level) {
  // NaN must be caught here: it fails every comparison below and would otherwise end as 7, the
  // brightest code.
  if (!std::isfinite(level) || level < 0.04) return 0;
  // Integer division counts whole 8 s blocks: at 9 s the block is 1, so a level of 0.1 gives 2,
  // while at 17 s the block is 2 and it gives 1.
  const bool odd = ((elapsedMicros / 1000000) / 8) % 2 != 0;
  if (level < 0.25) return odd ? 2 : 1;
  if (level < 0.55) return odd ? 5 : 3;
  if (level < 0.85) return odd ? 4 : 6;
  return 7;
}

OrvoGlowLights::~OrvoGlowLights() = default;
OrvoGlowAudio::~OrvoGlowAudio() = default;

void OrvoGlowLevels::deliver(const Kept& event) {
  if (!listening_) {
    kept_.append(event);
  } else if (event.level) {
    Q_EMIT level(*event.level);
  } else if (event.end) {
    Q_EMIT ended();
  } else {
    Q_EMIT error(event.error);
  }
}

void OrvoGlowLevels::add(double value) {
  if (!closed_) deliver({value, QString(), false});
}

void OrvoGlowLevels::addError(const QString& message) {
  if (!closed_) deliver({std::nullopt, message, false});
}

void OrvoGlowLevels::close() {
  if (closed_) return;
  // Set before delivery, so a slot of ended() that calls add() or close() again is ignored and the
  // end stays the last event.
  closed_ = true;
  deliver({std::nullopt, QString(), true});
}

void OrvoGlowLevels::listen() {
  if (listening_) return;
  // Must be set before the replay, or deliver() would put the kept events back into the list
  // instead of emitting them.
  listening_ = true;
  const QPointer<OrvoGlowLevels> self(this);
  const QList<Kept> kept = std::exchange(kept_, {});
  for (const Kept& event : kept) {
    // A slot may have deleted this object during the previous emit. The events live in a local
    // list, so the loop itself can still stop cleanly.
    if (!self) return;
    deliver(event);
  }
}

// Shared with every operation in flight, so a controller deleted during a stop still finishes it.
struct OrvoGlowController::State : std::enable_shared_from_this<State> {
  std::shared_ptr<OrvoGlowAudio> audio;
  std::shared_ptr<OrvoGlowLights> lights;
  OrvoClock* clock = nullptr;
  // Expires with the clock. It is checked before a running show's clock is read, cancelled or
  // scheduled on, because the raw pointer cannot tell.
  std::weak_ptr<const void> clockAlive;
  std::function<void()> notifier;

  OrvoGlowMode mode = OrvoGlowMode::night;
  bool running = false;
  bool busy = false;
  OrvoGlowOutput output = OrvoGlowOutput::ultra;
  std::optional<int> ultraRgb;
  std::optional<double> ultraHue;
  double surroundingDim = 0.6;
  std::optional<QString> error;
  int colorCode = 0;
  double level = 0;

  quint64 generation = 0;
  bool closed = false;
  OrvoSerialQueue chain;
  std::optional<OrvoClock::TimerId> tick;
  // True from the moment a tick queues its render until that render has ended; ticks in between
  // only schedule the next one.
  bool tickInProgress = false;
  std::unique_ptr<QObject> subscription;  // the context of the level connections
  std::shared_ptr<OrvoGlowLevels> levels;
  bool watching = false;
  qint64 watchStart = 0;
  qint64 watchStopped = 0;
  // One minimum interval before zero, so the first colour passes the rate limit at show time 0: 0
  // - (-1000) >= 1000.
  qint64 lastChangeMs = -1000;
  qint64 lastLevelMicros = 0;

  void notify() const {
    if (notifier) notifier();
  }
  bool current(quint64 g) const { return !closed && generation == g; }
  // Sets the error only when none is set: the first failure of a stop wins.
  void record(const QString& sentence) {
    if (!error) error = sentence;
  }

  qint64 showMicros() const {
    if (!watching) return watchStopped;
    // With the clock gone the show time reads 0 rather than touching a dead object.
    const qint64 now = clockAlive.expired() ? watchStart : clock->monotonicMicros();
    return now - watchStart;
  }
  void startWatch() {
    watching = true;
    watchStart = clock->monotonicMicros();
    watchStopped = 0;
  }
  void stopWatch() {
    if (!watching) return;
    watchStopped = showMicros();
    watching = false;
  }

  void cancelTick() {
    if (!tick) return;
    if (!clockAlive.expired()) clock->cancel(*tick);
    tick.reset();
  }

  // Appends an operation to the serial chain; its failure is swallowed so the chain continues.
  static QCoro::Task<void> chained(std::shared_ptr<State> s, std::function<QCoro::Task<void>()> operation) {
    // The State is a by-value parameter, so the coroutine frame keeps it alive until the operation
    // has ended, even if the controller is deleted meanwhile.
    auto link = s->chain.run<void>(kGlowChainKey, std::move(operation));
    try {
      co_await link;
    } catch (...) {
      orvoLog("Devu", QStringLiteral("a queued step failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  }

  // Called outside the chain, so the capture is told to stop at once and not after queued work.
  // The chained stopShow stops it again, so stop() has to accept a second call.
  void startAudioStopIgnoringFailure() {
    auto stopping = audio->stop();
    glowDetached(std::move(stopping), "stopping the capture");
  }

  // Also runs before every start, when nothing may be held. A failing capture stop does not keep
  // the lights from being released, and both failures go through record(), so an error set earlier
  // stays.
  static QCoro::Task<void> stopShow(std::shared_ptr<State> s) {
    s->running = false;
    s->cancelTick();
    s->stopWatch();
    // Dropping the connections cannot fail here; the level channel is the audio's to close.
    s->subscription.reset();
    s->levels.reset();
    bool stopFailed = false;
    try {
      auto stopping = s->audio->stop();
      co_await stopping;
    } catch (...) {
      stopFailed = true;
    }
    if (stopFailed) s->record(kGlowCaptureStopFailed);
    bool releaseFailed = false;
    try {
      auto releasing = s->lights->release();
      co_await releasing;
    } catch (...) {
      releaseFailed = true;
    }
    if (releaseFailed) s->record(kGlowRestoreFailed);
    s->colorCode = 0;
    s->level = 0;
  }

  static void fail(const std::shared_ptr<State>& s, quint64 g, const QString& sentence) {
    if (!s->current(g)) return;
    // Makes g stale at once, so a second failure of the same run, such as an end right after an
    // error, is ignored and no further tick renders.
    ++s->generation;
    auto link = chained(s, [s, sentence]() -> QCoro::Task<void> {
      s->error = sentence;
      auto stopping = stopShow(s);
      co_await stopping;
      s->busy = false;
      if (!s->closed) s->notify();
    });
    // Not awaited, because render() calls this from within the chain: waiting there for an
    // operation queued behind it would never end.
    glowDetached(std::move(link), "ending the show");
  }

  void smooth(quint64 g, double value) {
    if (!current(g)) return;
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    // Rises faster than it falls. From 0, two values of 1.0 give 0.4 and then 0.64; from 1.0, a
    // value of 0 gives 0.82.
    const double k = v > level ? 0.4 : 0.18;
    level = level + (v - level) * k;
    lastLevelMicros = showMicros();
  }

  static void subscribe(const std::shared_ptr<State>& s, std::shared_ptr<OrvoGlowLevels> levels, quint64 g) {
    s->subscription = std::make_unique<QObject>();
    s->levels = levels;
    // Weak, because the State owns the channel and the channel's connections own these lambdas; a
    // strong pointer would form a cycle.
    const std::weak_ptr<State> weak = s;
    QObject* context = s->subscription.get();
    QObject::connect(levels.get(), &OrvoGlowLevels::level, context, [weak, g](double value) {
      if (auto s = weak.lock()) s->smooth(g, value);
    });
    QObject::connect(levels.get(), &OrvoGlowLevels::error, context, [weak, g](const QString&) {
      if (auto s = weak.lock()) fail(s, g, kGlowCaptureBroke);
    });
    QObject::connect(levels.get(), &OrvoGlowLevels::ended, context, [weak, g] {
      if (auto s = weak.lock()) fail(s, g, kGlowCaptureEnded);
    });
    // Last, since it emits the kept events at once and they would be lost without the connections.
    // A kept end can thus call fail() before this returns.
    levels->listen();
  }

  static QCoro::Task<void> render(std::shared_ptr<State> s, quint64 g) {
    if (!s->running || !s->current(g)) co_return;
    const qint64 e = s->showMicros();
    const bool listens = orvoGlowModeListens(s->mode);
    // When no level has come for over a second, each render fades the last one. From 0.5 it takes
    // six renders to fall below 0.04, at about 0.038, where the LEDs go dark.
    if (listens && e - s->lastLevelMicros > 1000000) s->level *= 0.65;
    // Calm and breathing keep this code for the whole show.
    int wanted = 1;
    if (listens) {
      wanted = OrvoGlowShow::responsive(e, s->level);
    } else if (s->mode == OrvoGlowMode::night || s->mode == OrvoGlowMode::prayer) {
      wanted = OrvoGlowShow::night(e);
    }
    // A colour refused by the rate limit is not remembered; the next tick works it out afresh.
    // After a change at 3200 ms the next is possible from 4200 ms.
    if (wanted != s->colorCode && e / 1000 - s->lastChangeMs >= kMinChangeMillis) {
      bool written = true;
      try {
        auto setting = s->lights->setColor(wanted);
        co_await setting;
      } catch (...) {
        written = false;
      }
      if (!written) {
        fail(s, g, kGlowLightFailed);
        co_return;
      }
      s->colorCode = wanted;
      // Read again after the write, so a slow write does not shorten the gap to the next change.
      s->lastChangeMs = s->showMicros() / 1000;
      if (s->current(g)) s->notify();
      co_return;
    }
    // The smoothed level moves without a new LED code and smooth() does not notify, so listeners
    // in the ultra output are told on each such render.
    if (s->running && s->output == OrvoGlowOutput::ultra && listens) s->notify();
  }

  void armTick(quint64 g) {
    cancelTick();
    if (clockAlive.expired()) return;
    const std::weak_ptr<State> weak = weak_from_this();
    tick = clock->schedule(kTickMicros, [weak, g] {
      auto s = weak.lock();
      if (!s) return;
      // This timer has fired, so its id is dropped before armTick() would try to cancel it.
      s->tick.reset();
      if (!s->current(g)) return;
      // Armed before rendering, so a slow light write does not stop the ticking.
      s->armTick(g);
      if (s->tickInProgress) return;
      s->tickInProgress = true;
      auto link = chained(s, [s, g]() -> QCoro::Task<void> {
        auto rendering = render(s, g);
        co_await rendering;
      });
      // Everything is passed as parameters, which the coroutine frame keeps; captures would die
      // with this temporary lambda at the first suspension.
      [](std::shared_ptr<State> s, QCoro::Task<void> link) -> QCoro::Task<void> {
        co_await link;
        s->tickInProgress = false;
      }(s, std::move(link));
    });
  }

  static QCoro::Task<void> startOrStop(std::shared_ptr<State> s, quint64 g, bool enabled, OrvoGlowMode target) {
    auto stopping = stopShow(s);
    co_await stopping;
    // A newer request or a close has taken over, so mode and error are left to it.
    if (!s->current(g)) co_return;
    s->mode = target;
    s->error.reset();
    if (!enabled) co_return;
    bool failed = false;
    bool abandoned = false;
    try {
      auto acquiring = s->lights->acquire();
      co_await acquiring;
      // Superseded while waiting: the lights are already taken, so the stopShow at the end must
      // give them back.
      if (!s->current(g)) {
        abandoned = true;
      } else {
        s->startWatch();
        s->lastChangeMs = -1000;
        s->lastLevelMicros = 0;
        if (orvoGlowModeListens(s->mode)) {
          auto starting = s->audio->start(s->mode == OrvoGlowMode::voice);
          std::shared_ptr<OrvoGlowLevels> levels = co_await starting;
          if (!s->current(g)) {
            abandoned = true;
          } else {
            if (!levels) throw OrvoStateError(QStringLiteral("Audio capture unavailable."));
            subscribe(s, std::move(levels), g);
          }
        }
        if (!abandoned) {
          s->running = true;
          auto rendering = render(s, g);
          co_await rendering;
          // If the first render failed, fail() has already made g stale and queued the stop, so no
          // tick is armed and no cleanup is needed here.
          if (s->current(g)) s->armTick(g);
        }
      }
    } catch (...) {
      orvoLog("Devu", QStringLiteral("the show could not start: ") + orvoFailureTypeName(std::current_exception()));
      failed = true;
    }
    if (failed) s->error = kGlowStartFailed;
    // Done after the handler because C++ does not allow co_await inside a catch block. The start
    // error is set first, so a failure of this stop cannot replace it.
    if (failed || abandoned) {
      auto ending = stopShow(s);
      co_await ending;
    }
  }
};

OrvoGlowController::OrvoGlowController(std::shared_ptr<OrvoGlowAudio> audio, std::shared_ptr<OrvoGlowLights> lights,
                                       OrvoClock* clock, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>()) {
  state_->audio = std::move(audio);
  state_->lights = std::move(lights);
  state_->clock = clock ? clock : &OrvoClock::system();
  state_->clockAlive = state_->clock->liveness();
  // Holds a bare pointer to the controller, which is why dispose() clears it before the State can
  // outlive this object.
  state_->notifier = [this] { Q_EMIT changed(); };
}

OrvoGlowController::~OrvoGlowController() { dispose(); }

OrvoGlowMode OrvoGlowController::mode() const { return state_->mode; }
bool OrvoGlowController::running() const { return state_->running; }
bool OrvoGlowController::busy() const { return state_->busy; }
OrvoGlowOutput OrvoGlowController::output() const { return state_->output; }
std::optional<int> OrvoGlowController::ultraRgb() const { return state_->ultraRgb; }
std::optional<double> OrvoGlowController::ultraHue() const { return state_->ultraHue; }
double OrvoGlowController::surroundingDim() const { return state_->surroundingDim; }
std::optional<QString> OrvoGlowController::error() const { return state_->error; }
int OrvoGlowController::colorCode() const { return state_->colorCode; }
double OrvoGlowController::level() const { return state_->level; }
bool OrvoGlowController::isClosed() const { return state_->closed; }
bool OrvoGlowController::settled() const { return !state_->chain.isBusy(kGlowChainKey) && !state_->tickInProgress; }

QCoro::Task<void> OrvoGlowController::setEnabled(bool enabled, std::optional<OrvoGlowMode> mode) {
  // The local copy is all that is used after a suspension, so the controller may be deleted while
  // this waits.
  const std::shared_ptr<State> s = state_;
  if (s->closed) co_return;
  const quint64 g = ++s->generation;
  if (!enabled) {
    s->running = false;
    s->cancelTick();
    s->startAudioStopIgnoringFailure();
  }
  const OrvoGlowMode target = mode.value_or(s->mode);
  s->busy = true;
  s->notify();
  auto link = State::chained(s, [s, g, enabled, target]() -> QCoro::Task<void> {
    auto step = State::startOrStop(s, g, enabled, target);
    co_await step;
  });
  co_await link;
  // Only the latest request clears busy. If a second arrives while the first waits, the first
  // finds its number stale and leaves the flag alone.
  if (s->current(g)) {
    s->busy = false;
    s->notify();
  }
}

void OrvoGlowController::setOutput(OrvoGlowOutput output) {
  State& s = *state_;
  if (s.closed || s.busy || s.output == output) return;
  s.output = output;
  s.notify();
}

void OrvoGlowController::setUltraRgb(std::optional<int> rgb) {
  State& s = *state_;
  if (s.closed) return;
  if (rgb && (*rgb < 0 || *rgb > 0xFFFFFF)) return;
  s.ultraRgb = rgb;
  s.ultraHue = rgb ? std::optional<double>(0.0) : std::nullopt;
  s.notify();
}

void OrvoGlowController::setSurroundingDim(double dim) {
  State& s = *state_;
  if (s.closed || !std::isfinite(dim) || dim < 0.0 || dim > 1.0) return;
  s.surroundingDim = dim;
  s.notify();
}

QCoro::Task<void> OrvoGlowController::close() {
  const std::shared_ptr<State> s = state_;
  if (s->closed) co_return;
  // Set before any waiting, so setEnabled() and fail() queue nothing more and the operations
  // already queued find themselves stale.
  s->closed = true;
  ++s->generation;
  s->startAudioStopIgnoringFailure();
  s->cancelTick();
  // An empty operation at the end of the chain: once it completes, all earlier ones have ended,
  // and the stopShow below can run outside the chain without overlapping them.
  auto draining = State::chained(s, []() -> QCoro::Task<void> { co_return; });
  co_await draining;
  auto stopping = State::stopShow(s);
  co_await stopping;
}

void OrvoGlowController::dispose() {
  // Cleared even when close() was called before, since that call may still be running when the
  // controller goes away.
  state_->notifier = nullptr;
  if (state_->closed) return;
  auto closing = close();
  glowDetached(std::move(closing), "closing Devu");
}
