/*
 * Turns input, three timers and account changes into two kinds of work: saves and restores of the
 * usage file, and one backend call at a time. An observation passes through queueObservation(),
 * send() and awaitReply() to finishSend(), which starts whatever is still waiting. File work is
 * linked through restored_ and writes_, with new tasks waiting for the earlier ones. The owner and
 * generation_ tell whether a reply still belongs to the present account.
 */
#include "app/rewards/orvo_daily_activity_reporter.h"

#include <QtCore/QPointer>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/rewards/orvo_daily_reward_progress.h"
#include "app/rewards/orvo_usage_timeline.h"

namespace {

constexpr const char kReporterModule[] = "OrvoDailyActivity";
constexpr qint64 kDisplayTickMicros = 1'000'000;
constexpr qint64 kHeartbeatMicros = 10'000'000;
// Applies to unforced saves. The display tick asks for one each second during active use, so about
// one request in ten gets through.
constexpr qint64 kPersistSpacingMicros = 10'000'000;

// Saves `timeline` once the previous write and the owner's restore are done; a failed write is
// left for the next persist.
QCoro::Task<void> chainedUsageSave(OrvoCompletion<void> previous, OrvoCompletion<void> restored,
                                   std::shared_ptr<OrvoUsageTimeline> timeline, QString path) {
  QCoro::Task<void> afterPrevious = previous.wait();
  co_await std::move(afterPrevious);
  QCoro::Task<void> afterRestore = restored.wait();
  co_await std::move(afterRestore);
  try {
    QCoro::Task<void> saving = timeline->save(path);
    co_await std::move(saving);
  } catch (...) {
    // The failure ends here, so the next save, which waits for this one, still gets its turn.
    orvoLog(kReporterModule, QStringLiteral("usage save failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

// Restores `timeline` once the writes before it are done, then tells the reporter's listeners
// when it is still the reporter's timeline.
QCoro::Task<void> chainedUsageRestore(OrvoCompletion<void> writes, std::shared_ptr<OrvoUsageTimeline> timeline,
                                      QString path, std::function<void()> restoredCallback) {
  QCoro::Task<void> afterWrites = writes.wait();
  co_await std::move(afterWrites);
  try {
    QCoro::Task<void> restoring = timeline->restore(path);
    co_await std::move(restoring);
  } catch (...) {
    orvoLog(kReporterModule, QStringLiteral("usage restore failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Runs after a failed restore too.
  restoredCallback();
}

}  // namespace

OrvoDailyActivityReporter::OrvoDailyActivityReporter(OrvoDailyActivityReporterInputs inputs, OrvoClock* clock,
                                                     QObject* parent)
    : OrvoDailyActivityReporterPort(parent),
      inputs_(std::move(inputs)),
      clock_(clock ? *clock : OrvoClock::system()),
      timeline_(std::make_shared<OrvoUsageTimeline>(clock_)),
      displayTimer_(new OrvoClockTimer(clock_, this)),
      heartbeatTimer_(new OrvoClockTimer(clock_, this)),
      idleTimer_(new OrvoClockTimer(clock_, this)) {
  idleTimer_->setSingleShot(true);
  // Exceptions never leave a timer's slot.
  const auto guarded = [this](void (OrvoDailyActivityReporter::*step)(), const char* what) {
    return [this, step, what] {
      try {
        (this->*step)();
      } catch (...) {
        orvoLog(kReporterModule, QStringLiteral("%1 failed: %2").arg(QLatin1String(what), orvoFailureTypeName(std::current_exception())));
      }
    };
  };
  connect(displayTimer_, &OrvoClockTimer::timeout, this, guarded(&OrvoDailyActivityReporter::displayTick, "display tick"));
  connect(heartbeatTimer_, &OrvoClockTimer::timeout, this, guarded(&OrvoDailyActivityReporter::heartbeat, "heartbeat"));
  connect(idleTimer_, &OrvoClockTimer::timeout, this,
          guarded(&OrvoDailyActivityReporter::activeWindowEnded, "end of the active window"));
  displayTimer_->start(kDisplayTickMicros);
  heartbeatTimer_->start(kHeartbeatMicros);
}

OrvoDailyActivityReporter::~OrvoDailyActivityReporter() { dispose(); }

const OrvoUsageTimelineReader& OrvoDailyActivityReporter::timeline() const { return *timeline_; }

QCoro::Task<void> OrvoDailyActivityReporter::settled() const {
  // Both completions are copied before the first wait, so work asked for later is not waited for
  // and no member is read after a suspension.
  const OrvoCompletion<void> restored = restored_;
  const OrvoCompletion<void> writes = writes_;
  QCoro::Task<void> afterRestore = restored.wait();
  co_await std::move(afterRestore);
  QCoro::Task<void> afterWrites = writes.wait();
  co_await std::move(afterWrites);
}

bool OrvoDailyActivityReporter::signedIn() const { return inputs_.signedIn && inputs_.signedIn(); }

std::optional<QString> OrvoDailyActivityReporter::currentOwner() const {
  if (!signedIn()) return std::nullopt;
  const std::optional<QString> uid = inputs_.uid ? inputs_.uid() : std::nullopt;
  if (uid && !uid->isEmpty()) return uid;
  return QString::fromLatin1(kSignedInOwner);
}

void OrvoDailyActivityReporter::notify() {
  if (!disposed_) Q_EMIT changed();
}

void OrvoDailyActivityReporter::observePointer(bool continuous, bool nativeSurface) {
  if (disposed_ || !signedIn()) return;
  // While the app is not resumed, input counts only when it comes from a native surface in the
  // inactive state.
  if (!(enabled_ || (nativeSurface && inactive_))) return;
  if (!owner_) owner_ = currentOwner();
  timeline_->click();
  notify();
  persistUsage();
  // New input withdraws an inactive report that still waits for the running request.
  stopPending_ = false;
  const bool wasActive = active_;
  active_ = true;
  idleTimer_->start(OrvoUsageTimeline::kActiveWindowMicros);
  // With a 15 s window, a press at 0 s reports, moves at 1 s and 2 s do not, and the window ends
  // at 17 s; a move at 20 s reports again. wasActive has to be read before active_ is set, or that
  // last move would be missed.
  if (!continuous || !wasActive) queueObservation(true);
}

void OrvoDailyActivityReporter::activeWindowEnded() {
  if (disposed_ || !(enabled_ || inactive_) || !signedIn()) return;
  queueObservation(true);
  active_ = false;
  timeline_->tick();
  persistUsage(true);
  notify();
  // While a request runs, nextActive_ may hold the active report queued above, and queueing an
  // inactive one would overwrite it. The flag makes finishSend() send the inactive report after
  // that one instead.
  if (sending_) {
    stopPending_ = true;
  } else {
    queueObservation(false);
  }
}

void OrvoDailyActivityReporter::displayTick() {
  if (disposed_) return;
  // The state before the tick counts too, so the tick on which the timeline turns inactive still
  // asks for a save.
  const bool wasActive = timeline_->isActive();
  timeline_->tick();
  if (enabled_ && signedIn()) notify();
  if (wasActive || active_) persistUsage();
}

void OrvoDailyActivityReporter::heartbeat() {
  if (disposed_ || !(enabled_ || inactive_) || !signedIn()) return;
  if (active_) {
    queueObservation(true);
  } else if (lastQueuedActive_) {
    queueObservation(false);
  }
}

void OrvoDailyActivityReporter::setEnabled(bool resumed, bool inactive) {
  if (disposed_ || (resumed == enabled_ && inactive == inactive_)) return;
  if (!resumed) {
    idleTimer_->stop();
    timeline_->stop();
    persistUsage(true);
    active_ = false;
    // Inactive reports need neither enabled_ nor inactive_, so this one still goes out when the
    // app leaves the foreground.
    if (lastQueuedActive_ && signedIn()) queueObservation(false);
  }
  enabled_ = resumed;
  inactive_ = inactive;
}

void OrvoDailyActivityReporter::observeAuthentication() {
  if (disposed_) return;
  const std::optional<QString> owner = currentOwner();
  if (owner == owner_) return;
  timeline_->stop();
  // Has to come before owner_ and timeline_ are replaced, because persistUsage() reads both.
  persistUsage(true);  // the old owner's own file

  owner_ = owner;
  // Tells two sessions of the same account apart: when A signs in as generation 1, B follows as 2
  // and A returns as 3, a late reply from the first session matches the owner but not the
  // generation.
  ++generation_;
  // A new object instead of a cleared one, since a save still in the chain shares the old
  // timeline.
  timeline_ = std::make_shared<OrvoUsageTimeline>(clock_);
  lastPersistedAt_.reset();
  value_.reset();
  if (owner_) {
    if (const std::optional<QString> file = inputs_.usageFile ? inputs_.usageFile(*owner_) : std::nullopt) {
      QPointer<OrvoDailyActivityReporter> self(this);
      const std::weak_ptr<OrvoUsageTimeline> restoring = timeline_;
      auto restoredCallback = [self, restoring] {
        if (self && !self->disposed_ && self->timeline_ == restoring.lock()) self->notify();
      };
      // The restore waits for the old owner's save queued above, and later saves wait for this
      // restore. Links point only to earlier work, so the chain cannot wait on itself.
      restored_ = orvoShareTask(chainedUsageRestore(writes_, timeline_, *file, std::move(restoredCallback)));
    }
  }
  idleTimer_->stop();
  active_ = false;
  stopPending_ = false;
  lastQueuedActive_ = false;
  // A waiting report of the old account is dropped. sending_ stays as it is, because a running
  // request still ends in finishSend().
  nextActive_.reset();
  progressNotice_.reset();
  notify();
  if (enabled_ && signedIn()) queueObservation(false);
}

void OrvoDailyActivityReporter::dispose() {
  if (disposed_) return;
  timeline_->stop();
  // The save task holds the timeline and the path itself and does not need the reporter, so it may
  // finish after the destructor.
  persistUsage(true);
  disposed_ = true;
  displayTimer_->stop();
  heartbeatTimer_->stop();
  idleTimer_->stop();
  nextActive_.reset();
}

void OrvoDailyActivityReporter::persistUsage(bool force) {
  if (!owner_) return;
  const qint64 now = clock_.monotonicMicros();
  if (!force && lastPersistedAt_ && now - *lastPersistedAt_ < kPersistSpacingMicros) return;
  const std::optional<QString> file = inputs_.usageFile ? inputs_.usageFile(*owner_) : std::nullopt;
  if (!file) return;
  lastPersistedAt_ = now;
  // The task shares the timeline, so what it writes is the state when its turn comes, not a copy
  // taken now.
  writes_ = orvoShareTask(chainedUsageSave(writes_, restored_, timeline_, *file));
}

void OrvoDailyActivityReporter::queueObservation(bool active) {
  if (disposed_ || !signedIn()) return;
  if (active && !(enabled_ || inactive_)) return;
  lastQueuedActive_ = active;
  if (sending_) {
    // A later report replaces the waiting one: active and then inactive during one request leaves
    // just the inactive report.
    nextActive_ = active;
  } else {
    send(active);
  }
}

void OrvoDailyActivityReporter::send(bool active) {
  sending_ = true;
  if (!inputs_.cloudCall) {
    finishSend();
    return;
  }
  nlohmann::ordered_json data = {{"active", active}, {"clicked", active}};
  std::optional<QCoro::Task<nlohmann::ordered_json>> call;
  try {
    // Catches a call that fails before it returns a task; a failure while waiting for the reply is
    // caught in awaitReply().
    call.emplace(inputs_.cloudCall(QString::fromLatin1(kFunction), std::move(data)));
  } catch (...) {
    orvoLog(kReporterModule, QStringLiteral("observation not sent: ") + orvoFailureTypeName(std::current_exception()));
    finishSend();
    return;
  }
  awaitReply(std::move(*call), owner_, generation_);
}

QCoro::Task<void> OrvoDailyActivityReporter::awaitReply(QCoro::Task<nlohmann::ordered_json> call,
                                                        std::optional<QString> owner, int generation) {
  QPointer<OrvoDailyActivityReporter> self(this);
  std::optional<nlohmann::ordered_json> reply;
  try {
    nlohmann::ordered_json result = co_await std::move(call);
    reply.emplace(std::move(result));
  } catch (...) {
    orvoLog(kReporterModule, QStringLiteral("observation failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // The reporter may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  try {
    if (!disposed_ && generation == generation_ && owner == owner_) {
      if (reply) {
        progressNotice_.reset();
        try {
          value_ = orvoDailyRewardProgressFromResponse(*reply);
        } catch (const OrvoFormatError&) {
          // An invalid reply leaves the last progress in place.
        }
      } else {
        progressNotice_ = QString::fromLatin1(kNotice);
      }
      notify();
    }
    // Also runs for a reply that was dropped as late. Without it sending_ would stay set and later
    // reports would pile up in nextActive_ unsent.
    finishSend();
  } catch (...) {
    orvoLog(kReporterModule, QStringLiteral("reply handling failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

void OrvoDailyActivityReporter::finishSend() {
  sending_ = false;
  const std::optional<bool> queued = nextActive_;
  nextActive_.reset();
  // A queued report goes first, and the pending stop then follows on the next call.
  if (stopPending_ && !queued && !disposed_ && signedIn()) {
    stopPending_ = false;
    send(false);
    return;
  }
  // A queued inactive report passes even when the app is neither resumed nor inactive; an active
  // one is dropped then.
  if (queued && !disposed_ && signedIn() && (enabled_ || inactive_ || !*queued)) send(*queued);
}
