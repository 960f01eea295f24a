/*
 * Answers position reads and periodic watches from a single injected hardware reader, and supplies
 * a reader that gets positions from a cell-tower script. A service read checks the grant, joins
 * the hardware read in flight or starts one, validates the fix, then checks the grant again before
 * answering. Watches take the same path, driven by one timer they share. Reads and watches work on
 * a shared state rather than on the service object, so they can finish after it is gone; disposal
 * is a flag in that state that turns later answers into denials. The cell-tower half keeps its own
 * state, with a short-lived stored answer and its own joining of concurrent reads.
 */
#include "app/device/orvo_location_service.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"

namespace {

// Watches carry no id of their own. Their polls are checked against this one, so until it is
// granted each poll ends in the denial, which is emitted like any other result.
const QString kWatchPermission = QStringLiteral("velmor-maps");

OrvoLocationResult failure(OrvoLocationStatus status, const char* message) {
  return {status, QString::fromUtf8(message), std::nullopt};
}

}  // namespace

OrvoLocationResult OrvoLocationResults::ready(OrvoLocationFix fix) {
  return {OrvoLocationStatus::ready, std::nullopt, fix};
}
OrvoLocationResult OrvoLocationResults::permissionDenied() {
  return failure(OrvoLocationStatus::permissionDenied, "Location access is off for this app.");
}
OrvoLocationResult OrvoLocationResults::invalidFix() {
  return failure(OrvoLocationStatus::unavailable, "GPS returned an invalid fix.");
}
OrvoLocationResult OrvoLocationResults::stale() { return failure(OrvoLocationStatus::stale, "GPS fix is stale."); }
OrvoLocationResult OrvoLocationResults::temporarilyUnavailable() {
  return failure(OrvoLocationStatus::unavailable, "GPS is temporarily unavailable.");
}
OrvoLocationResult OrvoLocationResults::cellUnavailable() {
  return failure(OrvoLocationStatus::unavailable, "Cell-tower location is unavailable.");
}

// Everything a read or a watch may still need after the service object is gone.
struct OrvoLocationService::State : std::enable_shared_from_this<OrvoLocationService::State> {
  OrvoLocationHardwareReader reader;
  OrvoClock* clock = nullptr;
  QHash<QString, bool> grants;  // only ever true: nothing revokes a single id
  // Counts the grants of each id. A read compares the count before and after its wait, which is
  // how it notices a new grant in between.
  QHash<QString, quint64> generations;
  std::map<quint64, std::function<void()>> watchers;  // the kicks of the listening watches
  quint64 nextWatcher = 1;
  // Exists only while at least one watch is registered.
  std::unique_ptr<OrvoClockTimer> pollTimer;
  // Set while a hardware read runs; readers that find it wait on it instead of starting another.
  std::optional<OrvoCompletion<OrvoLocationResult>> inFlight;
  bool disposed = false;

  bool granted(const QString& id) const { return !disposed && grants.value(id, false); }

  void tick() {
    const std::shared_ptr<State> keep = shared_from_this();  // a receiver may drop the service
    // A kick may stop a watch (and so change the set): go over a copy.
    const std::map<quint64, std::function<void()>> kicks = watchers;
    // The copy may still hold the kick of a watch that an earlier kick stopped or deleted. That is
    // harmless: the kick checks its QPointer, and poll() returns when the watch is not listening.
    for (const auto& [id, kick] : kicks) {
      if (disposed) return;
      kick();
    }
  }

  // The last watcher takes the timer with it; the next watch to start makes a new one, with a full
  // interval ahead.
  void removeWatcher(quint64 id) {
    watchers.erase(id);
    if (watchers.empty()) pollTimer.reset();
  }
};

namespace {

using State = OrvoLocationService::State;

// The reader is taken by value so that the callable stays in this coroutine's frame for as long as
// the task it returned is running.
QCoro::Task<OrvoLocationResult> readValidated(OrvoLocationHardwareReader reader, OrvoClock* clock) {
  OrvoLocationResult result;
  // The read may outlive the service and the clock it was given: with no clock left to date the
  // fix by, it cannot be called fresh.
  const std::weak_ptr<const void> clockAlive = clock->liveness();
  try {
    QCoro::Task<OrvoLocationResult> reading = reader();
    result = co_await std::move(reading);
  } catch (...) {
    orvoLog("Location", QStringLiteral("hardware read failed: ") + orvoFailureTypeName(std::current_exception()));
    co_return OrvoLocationResults::temporarilyUnavailable();
  }
  // Any other status passes through with the hardware's own message; only a ready answer has a fix
  // to check.
  if (result.status != OrvoLocationStatus::ready) co_return result;
  if (!result.fix || !result.fix->isValid()) co_return OrvoLocationResults::invalidFix();
  if (clockAlive.expired()) co_return OrvoLocationResults::temporarilyUnavailable();
  // A fix dated in the future is as suspect as an old one.
  const qint64 age = clock->nowMicros() - result.fix->timestampMicros;
  // Both bounds are inclusive: a fix dated exactly 30,000,000 microseconds ago or ahead passes,
  // while 30,000,001 either way is stale.
  if (age > OrvoLocationService::kMaxFixAgeMicros || age < -OrvoLocationService::kMaxFixAgeMicros) {
    co_return OrvoLocationResults::stale();
  }
  co_return OrvoLocationResults::ready(*result.fix);
}

// Runs one validated hardware read and lets it go from the state the moment it ends, before any
// waiter resumes: a read that starts after that must not join the finished one.
OrvoCompletion<OrvoLocationResult> startSharedRead(const std::shared_ptr<State>& state) {
  OrvoCompletion<OrvoLocationResult> done;
  // Stored before the reader runs, because the reader may answer at once. The reset below then
  // finds this entry; stored afterwards, a finished read would stay here and every later reader
  // would get its old result.
  state->inFlight = done;
  // The lambda captures nothing and takes all it needs as parameters, which are copied into the
  // coroutine frame and so outlive the lambda itself. The state is held weakly, so this read alone
  // does not keep it alive.
  [](std::weak_ptr<State> weak, OrvoLocationHardwareReader reader, OrvoClock* clock,
     OrvoCompletion<OrvoLocationResult> done) -> QCoro::Task<void> {
    QCoro::Task<OrvoLocationResult> reading = readValidated(std::move(reader), clock);
    const OrvoLocationResult result = co_await std::move(reading);
    if (const std::shared_ptr<State> state = weak.lock(); state && state->inFlight && state->inFlight->isSameAs(done)) {
      state->inFlight.reset();
    }
    done.complete(result);
  }(state, state->reader, state->clock, done);
  return done;  // the state no longer holds it when the reader answered at once
}

// Denied ids return before any hardware is touched. Example: a read starts at generation 1,
// setPermission() for the same id raises it to 2 during the wait, and the read ends in the denial
// even though the id is granted. Other readers that joined the same flight under other ids still
// get the fix.
QCoro::Task<OrvoLocationResult> readOn(std::shared_ptr<State> state, QString permissionId) {
  if (!state->granted(permissionId)) co_return OrvoLocationResults::permissionDenied();
  const quint64 generation = state->generations.value(permissionId, 0);
  const OrvoCompletion<OrvoLocationResult> flight = state->inFlight ? *state->inFlight : startSharedRead(state);
  auto waiting = flight.wait();
  const OrvoLocationResult result = co_await std::move(waiting);
  if (!state->granted(permissionId) || state->generations.value(permissionId, 0) != generation) {
    co_return OrvoLocationResults::permissionDenied();
  }
  co_return result;
}

// A watch that listens, pauses and resumes by joining and leaving the state's watcher set. Pausing
// can be undone, cancelling cannot. It holds the state weakly, so an idle watch does not prolong
// its life.
class OrvoServiceLocationWatch : public OrvoLocationWatch {
 public:
  explicit OrvoServiceLocationWatch(std::weak_ptr<State> state) : state_(std::move(state)) {}
  ~OrvoServiceLocationWatch() override { stop(); }

  void listen() override { start(); }
  void resume() override { start(); }
  void pause() override { stop(); }
  void cancel() override {
    stop();
    closed_ = true;
  }

 private:
  std::shared_ptr<State> live() const {
    std::shared_ptr<State> state = state_.lock();
    return state && !state->disposed ? state : nullptr;
  }

  // Polls once right away, so the first result need not wait for the first 2 s tick, and only then
  // registers for the ticks. listening_ has to be set before that poll, which would otherwise
  // return without reading.
  void start() {
    if (closed_ || listening_) return;
    if (!live()) return;
    listening_ = true;
    QPointer<OrvoServiceLocationWatch> self(this);
    poll();
    if (!self) return;  // a receiver of an immediate result may delete the watch
    const std::shared_ptr<State> state = live();
    // The receiver of an immediate result may also have stopped the watch or disposed the service;
    // registering now would leave a kick for a watch that no longer listens.
    if (!listening_ || !state) return;
    // Numbers start at 1, which leaves 0 free to mean "not registered".
    kick_ = state->nextWatcher++;
    state->watchers[kick_] = [self] {
      if (self) self->poll();
    };
    // Only the first watch starts the timer. Later ones share it, so their first tick can come
    // sooner than a full interval.
    if (!state->pollTimer) {
      state->pollTimer = std::make_unique<OrvoClockTimer>(*state->clock);
      // A raw pointer is enough because the state owns the timer. A shared one would make a cycle,
      // state to timer to connection to state, that keeps all of them alive.
      State* raw = state.get();
      QObject::connect(state->pollTimer.get(), &OrvoClockTimer::timeout, [raw] { raw->tick(); });
      state->pollTimer->start(OrvoLocationService::kPollIntervalMicros);
    }
  }

  // May be called repeatedly. The count rises even when nothing is registered, so a poll already
  // under way sees that its result is no longer wanted.
  void stop() {
    listening_ = false;
    ++stopCount_;
    if (kick_ == 0) return;
    if (const std::shared_ptr<State> state = state_.lock()) state->removeWatcher(kick_);
    kick_ = 0;
  }

  // One read at a time for each watch: a tick that comes while a read is running is skipped, not
  // queued.
  void poll() {
    const std::shared_ptr<State> state = live();
    if (!state || !listening_ || busy_ || closed_) return;
    busy_ = true;
    runPoll(QPointer<OrvoServiceLocationWatch>(this), state, stopCount_);
  }

  // Static, with the watch behind a QPointer, because the watch may be deleted during the wait. It
  // is therefore checked again after the read and after the signal.
  static QCoro::Task<void> runPoll(QPointer<OrvoServiceLocationWatch> self, std::shared_ptr<State> held,
                                   quint64 stopCount) {
    const std::weak_ptr<State> weak = held;
    std::optional<OrvoLocationResult> result;
    try {
      QCoro::Task<OrvoLocationResult> reading = readOn(std::move(held), kWatchPermission);
      result = co_await std::move(reading);
    } catch (...) {
      // A read that threw emits nothing; the watch stays registered and the next tick tries again.
      orvoLog("Location", QStringLiteral("watch read failed: ") + orvoFailureTypeName(std::current_exception()));
    }
    if (!self) co_return;
    const std::shared_ptr<State> state = weak.lock();
    const bool alive = state && !state->disposed;
    if (result && alive && self->listening_ && self->stopCount_ == stopCount) Q_EMIT self->result(*result);
    if (!self) co_return;  // a receiver may delete the watch
    self->busy_ = false;
    // Covers a pause and resume during one read. The read began at stop count 0, the pause made it
    // 1, and the poll from the resume was refused because busy_ was set. The old result is dropped
    // above, and this poll fetches the one the resume asked for.
    if (self->listening_ && self->stopCount_ != stopCount) self->poll();
  }

  std::weak_ptr<State> state_;
  bool listening_ = false;
  bool busy_ = false;
  bool closed_ = false;
  quint64 stopCount_ = 0;
  quint64 kick_ = 0;  // this watch's entry in the watcher set, 0 while not in it
};

}  // namespace

OrvoLocationService::OrvoLocationService(OrvoLocationHardwareReader reader, OrvoClock* clock)
    : state_(std::make_shared<State>()) {
  state_->reader = std::move(reader);
  state_->clock = clock ? clock : &OrvoClock::system();
}

OrvoLocationService::~OrvoLocationService() { dispose(); }

// Each call raises the generation, also for an id that is already granted, so reads of that id
// still waiting end in the denial. After disposal the call does nothing.
void OrvoLocationService::setPermission(const QString& permissionId) {
  if (state_->disposed) return;
  state_->grants.insert(permissionId, true);
  state_->generations[permissionId] += 1;
}

QCoro::Task<OrvoLocationResult> OrvoLocationService::read(QString permissionId) {
  return readOn(state_, std::move(permissionId));
}

std::unique_ptr<OrvoLocationWatch> OrvoLocationService::watch() {
  return std::make_unique<OrvoServiceLocationWatch>(state_);
}

// Reads in progress are not cancelled: they run on and find the grant gone when they resume. A
// watch that stops later erases an entry that is no longer there, which does no harm.
void OrvoLocationService::dispose() {
  if (state_->disposed) return;
  state_->disposed = true;
  state_->pollTimer.reset();
  state_->watchers.clear();
  state_->grants.clear();
}

// The cell-tower reader.

struct OrvoCellLocationReader::State {
  OrvoCellProcessRunner runner;
  OrvoClock* clock = nullptr;
  std::function<OrvoEnvironmentMap()> environment;
  // The clock's time when the stored answer was made, not the time of the fix in it.
  std::optional<qint64> answeredAt;
  std::optional<OrvoLocationResult> answer;
  std::optional<OrvoCompletion<OrvoLocationResult>> running;
};

namespace {

using CellState = OrvoCellLocationReader::State;

// Integers and fractions both count as numbers; a missing key, null or a numeric string gives
// none.
std::optional<double> jsonNumber(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<QString> jsonText(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

// The fix of a complete, valid and fresh answer; none for anything else.
std::optional<OrvoLocationFix> cellFix(const OrvoProcessResult& run, qint64 now) {
  if (run.outcome != OrvoProcessResult::Outcome::Exited) return std::nullopt;
  OrvoJson answer;
  try {
    answer = orvoJsonParseObject(run.standardOutput, QStringLiteral("Cell-tower location is unavailable."));
  } catch (const OrvoError&) {
    return std::nullopt;
  }
  if (run.exitCode != 0) return std::nullopt;
  // A missing or non-text field is an empty optional, which equals no string, so it is refused
  // like a wrong value.
  if (jsonText(answer, "status") != QStringLiteral("ready") || jsonText(answer, "source") != QStringLiteral("cellTower")) {
    return std::nullopt;
  }
  const std::optional<double> latitude = jsonNumber(answer, "latitude");
  const std::optional<double> longitude = jsonNumber(answer, "longitude");
  const std::optional<double> accuracy = jsonNumber(answer, "accuracyMeters");
  const std::optional<QString> stamp = jsonText(answer, "timestamp");
  if (!latitude || !longitude || !accuracy || !stamp) return std::nullopt;
  const std::optional<qint64> taken = orvoParseIso8601(*stamp);
  if (!taken) return std::nullopt;
  const OrvoLocationFix fix{*latitude, *longitude, *accuracy, *taken, OrvoLocationSource::cellTower};
  // Zero accuracy is refused here whatever isValid() says, and the negated comparison also refuses
  // NaN.
  if (!fix.isValid() || !(fix.accuracyMeters > 0)) return std::nullopt;
  // Applies in both directions: a stamp 31 s ahead of the clock is refused just like one 31 s old.
  if (std::llabs(now - *taken) > OrvoLocationService::kMaxFixAgeMicros) return std::nullopt;
  return fix;
}

QCoro::Task<OrvoLocationResult> readFresh(std::shared_ptr<CellState> state) {
  const OrvoEnvironmentMap environment = state->environment ? state->environment() : OrvoPlatform::environment();
  const QString home = environment.value(QStringLiteral("HOME"));
  // Only an absolute HOME names a script: a relative one would run whatever lies under the
  // working folder.
  if (home.isEmpty() || !orvoIsAbsoluteHomePath(home)) co_return OrvoLocationResults::cellUnavailable();
  OrvoProcessSpec spec;
  spec.program = QStringLiteral("/usr/bin/python3");
  spec.arguments = {home + QStringLiteral("/.local/libexec/orvo-cell-location.py")};
  spec.timeoutMs = OrvoCellLocationReader::kTimeoutMs;
  spec.killGraceMs = 1000;
  spec.outputCap = OrvoCellLocationReader::kOutputCap;
  std::optional<OrvoLocationFix> fix;
  try {
    QCoro::Task<OrvoProcessResult> running = state->runner(std::move(spec));
    const OrvoProcessResult run = co_await std::move(running);
    // The clock is read after the script has ended, so the script's running time counts towards
    // the age of the fix.
    fix = cellFix(run, state->clock->nowMicros());
  } catch (...) {
    orvoLog("Location", QStringLiteral("cell-tower read failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  const OrvoLocationResult answer = fix ? OrvoLocationResults::ready(*fix) : OrvoLocationResults::cellUnavailable();
  // Failures are stored too, so a failing script is not started again by every reader. Storing
  // happens before read() clears its running entry, so a reader always finds one or the other.
  state->answer = answer;
  state->answeredAt = state->clock->nowMicros();
  co_return answer;
}

}  // namespace

OrvoCellLocationReader::OrvoCellLocationReader(OrvoCellProcessRunner runner, OrvoClock* clock,
                                               std::function<OrvoEnvironmentMap()> environment)
    : state_(std::make_shared<State>()) {
  state_->runner = runner ? std::move(runner) : OrvoCellProcessRunner([](OrvoProcessSpec spec) {
    return orvoRunProcess(std::move(spec));
  });
  state_->clock = clock ? clock : &OrvoClock::system();
  state_->environment = std::move(environment);
}

OrvoCellLocationReader::~OrvoCellLocationReader() = default;

// Works on its own copy of the state pointer, so the reader object may be destroyed while a caller
// waits.
QCoro::Task<OrvoLocationResult> OrvoCellLocationReader::read() {
  const std::shared_ptr<State> state = state_;
  if (state->answer && state->answeredAt) {
    const qint64 age = state->clock->nowMicros() - *state->answeredAt;
    // An answer 19,999,999 microseconds old is still served; at 20,000,000 the script runs again.
    // A negative age means the clock was set back, and the answer is then not used.
    if (age >= 0 && age < kAnswerLifetimeMicros) {
      OrvoLocationResult held = *state->answer;
      co_return held;
    }
  }
  OrvoCompletion<OrvoLocationResult> running;
  if (state->running) {
    running = *state->running;
  } else {
    // Set before the run starts, since the run may finish at once and clear it. The local copy is
    // what this caller waits on either way.
    state->running = running;
    [](std::shared_ptr<State> state, OrvoCompletion<OrvoLocationResult> done) -> QCoro::Task<void> {
      QCoro::Task<OrvoLocationResult> reading = readFresh(state);
      const OrvoLocationResult answer = co_await std::move(reading);
      // Cleared before the waiters resume, so that one of them reading again does not join the
      // finished run.
      if (state->running && state->running->isSameAs(done)) state->running.reset();
      done.complete(answer);
    }(state, running);
  }
  auto waiting = running.wait();
  const OrvoLocationResult answer = co_await std::move(waiting);
  co_return answer;
}
