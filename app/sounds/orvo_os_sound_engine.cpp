/*
 * Turns sound events into files played one at a time. emit() and scheduleForResult() feed
 * schedule(), which checks settings, call state and cooldown; enqueue() settles duplicates and
 * overflow; runPump() takes cues from the front and hands each to playCue(), which picks a file,
 * works out the gain and awaits the playback callback. An optional completion object carries a
 * cue's outcome back to previews and the essential test. The state has no locks, so calls belong
 * on one thread. An await can outlast the engine, so coroutines check a QPointer before touching
 * members again.
 */
#include "app/sounds/orvo_os_sound_engine.h"

#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <random>

#include <qcoro/qcorosignal.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/sounds/orvo_os_sound_serial.h"
#include "app/sounds/orvo_sound_errors.h"

// A one-shot boolean result; the second completion is ignored.
class OrvoOsSoundCueCompletion : public QObject {
  Q_OBJECT
 public:
  void complete(bool result) {
    if (done_) return;
    // The flag and the result are set before the signal, so a waiter resumed by it reads the final
    // value.
    done_ = true;
    result_ = result;
    Q_EMIT completed();
  }
  // A cue can be answered before anyone waits, for instance when schedule() refuses it. The flag
  // is tested first because the signal would then be gone and the wait would not end.
  QCoro::Task<bool> wait() {
    if (!done_) co_await qCoro(this, &OrvoOsSoundCueCompletion::completed);
    co_return std::as_const(result_);
  }

 Q_SIGNALS:
  void completed();

 private:
  bool done_ = false;
  bool result_ = false;
};

namespace {

const QString kDisposed = QStringLiteral("OS sound engine is disposed");

std::shared_ptr<OrvoOsSoundSerialGate> finishedGate() {
  auto gate = std::make_shared<OrvoOsSoundSerialGate>();
  gate->finish();
  return gate;
}

}  // namespace

// An empty resolveAsset or playback is not refused here: calling it throws later, and the cue then
// ends with "asset_unavailable" or "playback_failed".
OrvoOsSoundEngine::OrvoOsSoundEngine(Inputs inputs, QObject* parent)
    : QObject(parent),
      settings_(inputs.settings),
      library_(std::move(inputs.library)),
      isCallBusy_(std::move(inputs.isCallBusy)),
      persistSettings_(std::move(inputs.persistSettings)),
      playback_(std::move(inputs.playback)),
      resolveAsset_(std::move(inputs.resolveAsset)),
      playbackBackendReady_(std::move(inputs.playbackBackendReady)),
      verifiedFilteredSink_(std::move(inputs.verifiedFilteredSink)),
      clock_(inputs.clock ? inputs.clock : &OrvoClock::system()),
      random_(std::move(inputs.random)),
      idle_(finishedGate()) {
  validateSettings(settings_);
  if (!library_) throw OrvoArgumentError(QStringLiteral("library"), QStringLiteral("Must not be null"));
  qint64 byteSum = 0;
  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
      const OrvoOsSoundAssetList list = library_->assetsFor(theme, event);
      assetCount_ += int(list->size());
      for (const OrvoOsSoundAsset& asset : *list) byteSum += asset.bytes;
    }
  }
  // The stated size must cover the assets counted above: with a sum of 1000 bytes, 999 is refused
  // and 1000 accepted.
  if (inputs.packagedBytes < byteSum || inputs.packagedBytes > OrvoOsSoundLibrary::kMaximumBytes) {
    throw OrvoArgumentError(QStringLiteral("packagedBytes"),
                            QStringLiteral("Must include every asset byte and stay within the package ceiling"));
  }
  packagedBytes_ = inputs.packagedBytes;
  if (!random_) {
    // Shared so that copies of the function draw from one generator state instead of each
    // repeating the same numbers.
    auto generator = std::make_shared<std::mt19937>(QRandomGenerator::global()->generate());
    random_ = [generator](int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(*generator)); };
  }
  // An unsafe code makes recordFailure() throw, and the constructor with it.
  if (!inputs.initialFailureCode.isEmpty()) diagnostics_.recordFailure(inputs.initialFailureCode, now());
}

OrvoOsSoundEngine::~OrvoOsSoundEngine() {
  // Without an answer, whoever awaits a queued cue's result would wait on.
  for (const PendingCue& cue : queue_) complete(cue, false);
}

qint64 OrvoOsSoundEngine::now() const { return clock_->nowMicros(); }
qint64 OrvoOsSoundEngine::monotonicNow() const { return clock_->monotonicMicros(); }

void OrvoOsSoundEngine::complete(const PendingCue& cue, bool result) {
  // Cues from emit() carry no completion, so their outcome is reported to nobody.
  if (cue.completion) cue.completion->complete(result);
}

void OrvoOsSoundEngine::validateSettings(const OrvoOsSoundSettingsState& settings) {
  if (settings.volume < 0 || settings.volume > 100) {
    throw OrvoArgumentError(QStringLiteral("volume"), QStringLiteral("Must be 0 through 100"));
  }
}

// An empty or throwing callback gives the fallback, so a failing probe cannot make snapshot()
// fail.
bool OrvoOsSoundEngine::readHealthFlag(const std::function<bool()>& flag, bool fallback) const {
  if (!flag) return fallback;
  try {
    return flag();
  } catch (...) {
    return fallback;
  }
}

void OrvoOsSoundEngine::emit(OrvoOsSoundEvent event) {
  if (disposed_) return;
  schedule(event, ScheduleOptions());
}

bool OrvoOsSoundEngine::categoryEnabled(OrvoOsSoundCategory category) const {
  switch (category) {
    case OrvoOsSoundCategory::navigation:
    case OrvoOsSoundCategory::interaction:
    case OrvoOsSoundCategory::outcome:
    case OrvoOsSoundCategory::capture:
      return settings_.interactionSoundsEnabled;
    case OrvoOsSoundCategory::communication:
    case OrvoOsSoundCategory::notification:
    case OrvoOsSoundCategory::attention:
      return settings_.notificationSoundsEnabled;
    default:
      return settings_.systemSoundsEnabled;
  }
}

// Asked when a cue is scheduled and again just before it plays. It is not const because a failing
// call-state callback is recorded.
bool OrvoOsSoundEngine::allowed(OrvoOsSoundEvent event) {
  if (!settings_.effectsEnabled || settings_.volume == 0) return false;
  const OrvoOsSoundPolicy policy = event.policy();
  if (!categoryEnabled(policy.category)) return false;
  if (settings_.quietMode && !policy.allowedInQuietMode) return false;
  bool busy = true;
  try {
    // Having no callback means no call, but one that throws counts as a busy call, so only events
    // allowed during a call get through.
    busy = isCallBusy_ ? isCallBusy_() : false;
  } catch (...) {
    busy = true;
    diagnostics_.recordFailure(QStringLiteral("call_state_unavailable"), now(), event);
  }
  if (busy && !policy.allowedDuringCall) return false;
  return true;
}

void OrvoOsSoundEngine::schedule(OrvoOsSoundEvent event, ScheduleOptions options) {
  PendingCue cue{event, std::move(options.explicitAsset), options.themeOverride, options.essentialGeneration,
                 std::move(options.completion)};
  if (disposed_ || !allowed(event)) {
    complete(cue, false);
    return;
  }
  const qint64 at = monotonicNow();
  if (!options.bypassCooldown) {
    auto last = lastAccepted_.constFind(event.index());
    // The policy's count is taken as milliseconds and turned into microseconds: a count of 250
    // gives 250000, so a repeat after 249999 is dropped and one after 250000 goes on. Monotonic
    // time keeps clock changes out of this.
    const qint64 cooldown = qint64(event.policy().cooldown.count()) * 1000;
    // Dropped silently: only callers that bypass the cooldown pass a completion.
    if (last != lastAccepted_.constEnd() && at - last.value() < cooldown) return;
  }
  // Kept apart because the cue is moved into enqueue() and a refused one is gone when that
  // returns.
  std::shared_ptr<OrvoOsSoundCueCompletion> completion = cue.completion;
  if (enqueue(std::move(cue))) {
    // Counts cues that entered the queue, including those later evicted or not played.
    ++acceptedCueCount_;
    // Refused events start no cooldown. Cues that bypass the test still set the time and can hold
    // back a later emit().
    lastAccepted_.insert(event.index(), at);
    startPump();
  } else if (completion) {
    completion->complete(false);
  }
}

// Priority decides who keeps a place, not the order of play: an accepted cue goes to the end. On
// false the caller answers the cue; cues thrown out of the queue are answered here.
bool OrvoOsSoundEngine::enqueue(PendingCue cue) {
  // An event may be playing or waiting only once. This comes before the interrupt step, so a
  // duplicate throws nothing out.
  if (playingEvent_ == cue.event) return false;
  for (const PendingCue& queued : queue_) {
    if (queued.event == cue.event) return false;
  }
  const OrvoOsSoundPolicy policy = cue.event.policy();
  const int rank = int(policy.priority);
  // Clears waiting cues of lower priority only. Equal and higher ones stay and play first, and the
  // cue now playing is not cut short.
  if (policy.interrupts) {
    QList<PendingCue> kept;
    for (PendingCue& queued : queue_) {
      if (int(queued.event.priority()) < rank) {
        complete(queued, false);
      } else {
        kept.append(std::move(queued));
      }
    }
    queue_ = std::move(kept);
  }
  if (queue_.size() >= kMaximumQueued) {
    qsizetype lowest = 0;
    // Finds the oldest cue of the lowest priority, as only a strictly lower one replaces the
    // candidate. With 16 waiting and the lowest rank 1 at positions 3 and 7, a new cue of rank 2
    // evicts position 3, while one of rank 1 is refused.
    for (qsizetype i = 1; i < queue_.size(); ++i) {
      if (int(queue_[i].event.priority()) < int(queue_[lowest].event.priority())) lowest = i;
    }
    if (int(queue_[lowest].event.priority()) >= rank) return false;
    PendingCue evicted = queue_.takeAt(lowest);
    complete(evicted, false);
  }
  queue_.append(std::move(cue));
  return true;
}

void OrvoOsSoundEngine::startPump() {
  if (pumping_ || disposed_) return;
  // The flag and the new gate must be in place before runPump(), which runs at once up to its
  // first suspension and copies the gate.
  pumping_ = true;
  idle_ = std::make_shared<OrvoOsSoundSerialGate>();
  runPump();  // runs on by itself; nobody waits for it
}

QCoro::Task<void> OrvoOsSoundEngine::runPump() {
  QPointer<OrvoOsSoundEngine> self(this);
  std::shared_ptr<OrvoOsSoundSerialGate> idle = idle_;
  while (!disposed_ && !queue_.isEmpty()) {
    PendingCue cue = queue_.takeFirst();
    if (cue.essentialGeneration && *cue.essentialGeneration != essentialGeneration_) {
      complete(cue, false);
      continue;
    }
    // Settings or call state may have changed while the cue waited.
    if (!allowed(cue.event)) {
      complete(cue, false);
      continue;
    }
    playingEvent_ = cue.event;
    bool result = false;
    try {
      result = co_await playCue(cue);
    } catch (...) {
      if (!self) co_return;
      diagnostics_.recordFailure(QStringLiteral("scheduler_failed"), now(), cue.event);
      result = false;
    }
    // The engine was destroyed during playback, so only locals may be used. complete() is static
    // and the cue lives in this coroutine, so its waiter still gets an answer.
    if (!self) {
      complete(cue, false);
      co_return;
    }
    complete(cue, result);
    playingEvent_.reset();
  }
  playingEvent_.reset();
  // Cleared before finish(), so that a cue scheduled by a released waiter can start a new pump.
  pumping_ = false;
  idle->finish();
  if (!disposed_ && !queue_.isEmpty()) startPump();
}

// Draws from a bag kept per theme and event: each index comes up once before the bag is refilled.
// rotationCount must be at least 1, or the modulo below would divide by zero.
int OrvoOsSoundEngine::nextVariation(OrvoOsSoundTheme theme, OrvoOsSoundEvent event, int rotationCount) {
  const QString key = OrvoOsSoundThemes::wireName(theme) + QLatin1Char('/') + event.wireName();
  QList<int>& bag = variationBags_[key];
  if (bag.isEmpty()) {
    for (int i = 0; i < rotationCount; ++i) bag.append(i);
  }
  const int length = int(bag.size());
  // Brings whatever the random function returns into range: with length 3, -1 becomes 2 and 4
  // becomes 1.
  int i = ((random_(length) % length) + length) % length;
  auto last = lastVariation_.constFind(key);
  // Prevents a repeat across a refill: with a fresh bag 0, 1, 2, last value 2 and slot 2 drawn,
  // the slot wraps to 0 and variation 0 is chosen. A bag of one has no alternative.
  if (length >= 2 && last != lastVariation_.constEnd() && bag[i] == last.value()) i = (i + 1) % length;
  const int chosen = bag.takeAt(i);
  lastVariation_.insert(key, chosen);
  return chosen;
}

QCoro::Task<bool> OrvoOsSoundEngine::playCue(PendingCue cue) {
  QPointer<OrvoOsSoundEngine> self(this);
  // Read when the cue plays, so a theme change made while it waited applies unless an override is
  // given.
  const OrvoOsSoundTheme theme = cue.themeOverride.value_or(settings_.theme);
  OrvoOsSoundAssetList candidates;
  if (cue.explicitAsset) {
    candidates = std::make_shared<const QList<OrvoOsSoundAsset>>(QList<OrvoOsSoundAsset>{*cue.explicitAsset});
  } else {
    candidates = library_->playbackAssetsFor(theme, cue.event);
  }
  const int n = int(candidates->size());
  if (n == 0) {
    diagnostics_.recordFailure(QStringLiteral("asset_unavailable"), now(), cue.event);
    co_return false;
  }
  // In a version-2 package an event's own base variations stay out of the rotation.
  int held = 0;
  const int v = cue.event.variationCount();
  // The lists are compared as pointers, so this holds only when the playback list is the event's
  // own list object. v < n leaves at least one entry to rotate.
  if (!cue.explicitAsset && candidates == library_->assetsFor(theme, cue.event) && library_->version() == 2 && v < n) {
    held = v;
  }
  const int rotation = n - held;
  const int start = nextVariation(theme, cue.event, rotation);
  // Held entries go last, as a fallback if no other resolves. With n = 5, held = 2 and start = 1
  // the order is 3, 4, 2, 0, 1.
  QList<int> order;
  for (int i = 0; i < rotation; ++i) order.append(held + ((start + i) % rotation));
  for (int i = 0; i < held; ++i) order.append(i);

  QString path;
  const OrvoOsSoundAsset* chosen = nullptr;
  // A path that fails to resolve throws, and the next candidate is tried; a failure is recorded
  // only when none is left.
  for (int index : order) {
    try {
      path = resolveAsset_(candidates->at(index).path);
      chosen = &candidates->at(index);
      break;
    } catch (...) {
    }
  }
  if (!chosen) {
    diagnostics_.recordFailure(QStringLiteral("asset_unavailable"), now(), cue.event);
    co_return false;
  }
  const OrvoOsSoundPolicy policy = cue.event.policy();
  const double emphasis =
      settings_.accessibilityEmphasis && policy.accessibilityRole != OrvoOsSoundAccessibilityRole::decorative ? 3.0
                                                                                                             : 0.0;
  // Decibels become a factor through 10^(dB/20). At volume 50, with -6 dB for the asset, no policy
  // offset and 3 dB emphasis, the sum is -3 dB, a factor of about 0.708 and a gain of about 0.354.
  // The clamp stops boosts at full scale.
  const double gain = std::clamp(
      settings_.volume / 100.0 * std::pow(10.0, (chosen->gainDb + policy.gainOffsetDb + emphasis) / 20.0), 0.0, 1.0);
  // Counts as not played, without a recorded failure.
  if (gain == 0.0) co_return false;

  const qint64 startedAt = now();
  try {
    co_await playback_(path, gain);
  } catch (...) {
    if (!self) co_return false;
    diagnostics_.recordFailure(QStringLiteral("playback_failed"), now(), cue.event);
    co_return false;
  }
  if (!self) co_return false;
  diagnostics_.recordSuccess(cue.event, now());
  const OrvoOsSoundPlaybackReceipt receipt{path, gain, startedAt};
  // Iterates over a copy, so an observer may add or remove observers while being called. One that
  // throws does not keep the others from their receipt.
  const QList<OrvoOsSoundPlaybackObserver> observers = observers_;
  for (const OrvoOsSoundPlaybackObserver& observer : observers) {
    try {
      (*observer)(receipt);
    } catch (...) {
    }
  }
  co_return true;
}

OrvoOsSoundDiagnosticsSnapshot OrvoOsSoundEngine::snapshot() const {
  // Read for its side effects only: the filtered sink is reported as unverified.
  (void)readHealthFlag(verifiedFilteredSink_);
  return diagnostics_.snapshot(OrvoOsSoundDiagnostics::EngineValues{
      settings_.theme,
      settings_,
      library_->version(),
      int(OrvoOsSoundThemes::all().size()),
      OrvoOsSoundEvent::kCount,
      assetCount_,
      packagedBytes_,
      readHealthFlag(playbackBackendReady_),
      readHealthFlag(isCallBusy_, true),
      int(queue_.size()),
      essentialRunning_,
      essentialResult_,
      disposed_,
  });
}

QCoro::Task<void> OrvoOsSoundEngine::applySettings(OrvoOsSoundSettingsState settings) {
  QPointer<OrvoOsSoundEngine> self(this);
  if (disposed_) throw OrvoStateError(kDisposed);
  validateSettings(settings);
  if (persistSettings_) co_await persistSettings_(settings);
  // Checked again because the engine can be disposed or destroyed during storing. The caller then
  // gets an error although the settings were stored.
  if (!self || disposed_) throw OrvoStateError(kDisposed);
  settings_ = settings;
}

QCoro::Task<bool> OrvoOsSoundEngine::scheduleForResult(OrvoOsSoundEvent event,
                                                       std::optional<OrvoOsSoundTheme> themeOverride,
                                                       std::optional<int> essentialGeneration,
                                                       std::optional<OrvoOsSoundAsset> explicitAsset) {
  auto completion = std::make_shared<OrvoOsSoundCueCompletion>();
  ScheduleOptions options;
  options.bypassCooldown = true;
  options.completion = completion;
  options.themeOverride = themeOverride;
  options.essentialGeneration = essentialGeneration;
  options.explicitAsset = std::move(explicitAsset);
  schedule(event, std::move(options));
  const bool result = co_await completion->wait();
  co_return result;
}

QCoro::Task<void> OrvoOsSoundEngine::previewTheme(OrvoOsSoundTheme theme) {
  if (disposed_) throw OrvoStateError(kDisposed);
  // Skips only the cooldown. Settings, a busy call or a "speaker_test" already waiting can still
  // refuse the cue, which ends in the error below.
  const bool played = co_await scheduleForResult(OrvoOsSoundEvents::byWireName("speaker_test"), theme, std::nullopt);
  if (!played) throw OrvoStateError(QStringLiteral("OS sound preview could not play"));
}

QCoro::Task<bool> OrvoOsSoundEngine::previewAsset(OrvoOsSoundTheme theme, OrvoOsSoundEvent event,
                                                  int variationIndex) {
  // The index counts in the event's own list, so variations held out of the rotation can be
  // previewed too. On a disposed engine a valid index gives false, not an error.
  const OrvoOsSoundAssetList list = library_->assetsFor(theme, event);
  if (variationIndex < 0 || variationIndex >= list->size()) throw OrvoIndexError(variationIndex, list->size());
  const bool result = co_await scheduleForResult(event, theme, std::nullopt, list->at(variationIndex));
  co_return result;
}

QCoro::Task<void> OrvoOsSoundEngine::runEssentialTest() {
  QPointer<OrvoOsSoundEngine> self(this);
  if (disposed_) throw OrvoStateError(kDisposed);
  if (essentialRunning_) throw OrvoStateError(QStringLiteral("Essential sound test is already running"));
  // Marks this run's cues. stopEssentialTest() and runDispose() raise the counter, which makes
  // them stale.
  const int generation = ++essentialGeneration_;
  essentialRunning_ = true;
  essentialResult_.reset();
  for (const char* step : {"essential_test_started", "speaker_test", "channel_check", "essential_test_completed"}) {
    // Each step is awaited before the next is scheduled, so the steps sound in order and at most
    // one is pending.
    const bool played = co_await scheduleForResult(OrvoOsSoundEvents::byWireName(step), std::nullopt, generation);
    if (!self || disposed_) co_return;
    // The test was stopped or replaced meanwhile; returning here leaves the newer result and
    // running flag alone.
    if (essentialGeneration_ != generation) co_return;
    if (!played) {
      essentialResult_ = QStringLiteral("failed");
      essentialRunning_ = false;
      throw OrvoStateError(QStringLiteral("Essential sound test could not play"));
    }
  }
  essentialResult_ = QStringLiteral("completed");
  essentialRunning_ = false;
}

QCoro::Task<void> OrvoOsSoundEngine::waitUntilIdle() {
  if (!pumping_) co_return;
  // The local copy keeps the gate alive during the wait, even if idle_ is replaced or the engine
  // destroyed.
  std::shared_ptr<OrvoOsSoundSerialGate> idle = idle_;
  co_await idle->wait();
}

QCoro::Task<void> OrvoOsSoundEngine::whenIdle() { return waitUntilIdle(); }

QCoro::Task<void> OrvoOsSoundEngine::stopEssentialTest() {
  if (disposed_) co_return;
  if (essentialRunning_) {
    // Raised before cues are answered, so the waiting test ends quietly instead of reporting
    // "failed" over "stopped".
    ++essentialGeneration_;
    essentialRunning_ = false;
    essentialResult_ = QStringLiteral("stopped");
    QList<PendingCue> kept;
    for (PendingCue& queued : queue_) {
      if (queued.essentialGeneration) {
        complete(queued, false);
      } else {
        kept.append(std::move(queued));
      }
    }
    queue_ = std::move(kept);
  }
  // A step already playing is not cut off. This waits for the whole pump, other queued cues
  // included.
  co_await waitUntilIdle();
}

void OrvoOsSoundEngine::addPlaybackObserver(const OrvoOsSoundPlaybackObserver& observer) {
  if (disposed_) throw OrvoStateError(kDisposed);
  if (!observer || observers_.contains(observer)) return;
  observers_.append(observer);
}

void OrvoOsSoundEngine::removePlaybackObserver(const OrvoOsSoundPlaybackObserver& observer) {
  observers_.removeAll(observer);
}

QCoro::Task<void> OrvoOsSoundEngine::dispose() {
  // The first call starts the disposal; later calls wait on the same gate.
  if (!disposal_) {
    disposal_ = std::make_shared<OrvoOsSoundSerialGate>();
    runDispose();
  }
  std::shared_ptr<OrvoOsSoundSerialGate> disposal = disposal_;
  co_await disposal->wait();
}

QCoro::Task<void> OrvoOsSoundEngine::runDispose() {
  std::shared_ptr<OrvoOsSoundSerialGate> disposal = disposal_;
  // Set first, so that nothing can be scheduled and no pump started while the rest is torn down.
  disposed_ = true;
  observers_.clear();
  ++essentialGeneration_;
  essentialRunning_ = false;
  // The queue is emptied before any cue is answered, so a resumed waiter finds it already clear.
  const QList<PendingCue> dropped = std::exchange(queue_, {});
  for (const PendingCue& cue : dropped) complete(cue, false);
  // Lets the current playback end. Afterwards only the local gate is used, not the engine's
  // members.
  co_await waitUntilIdle();
  disposal->finish();
}

#include "orvo_os_sound_engine.moc"
