/*
 * Turns meter levels into snapshots of a coloured glow and signals when the drawing should follow.
 * A level passes through onLevel, which smooths it against the level last shown, and make, which
 * forces it to 0 unless the glow is enabled, eligible and not suppressed. initialize reads the
 * switch and connects the levels; until then the snapshot stays disabled. setSuppressed and
 * refreshEligibility await the meter before they reset the snapshot to level 0. After dispose no
 * change is signalled.
 */
#include "app/sounds/orvo_sound_glow_controller.h"

#include <algorithm>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/sounds/orvo_sound_glow_meter.h"

namespace {

QColor lerp(const QColor& a, const QColor& b, double t) {
  const auto channel = [t](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                channel(a.alpha(), b.alpha()));
}

// The meter is stopped in the background; nobody waits for it, and a failure is only logged.
QCoro::Task<void> stopDetached(std::function<QCoro::Task<void>()> stop) {
  if (!stop) co_return;
  try {
    co_await stop();
  } catch (...) {
    orvoLog("sound-glow", QStringLiteral("Meter stop failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

}  // namespace

QColor OrvoSoundGlowPalette::at(double level) {
  static const QColor red(0xFFD3202F), amber(0xFFFFC400), blue(0xFF2457FF), violet(0xFF8B35D1);
  // std::clamp passes a NaN through, so it is replaced before the clamp.
  const double v = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
  if (v <= 0.25) return lerp(red, amber, v / 0.25);
  // Each band is rescaled to 0..1: level 0.375 gives (0.375 - 0.25) / 0.25 = 0.5, halfway from
  // amber to blue.
  if (v <= 0.5) return lerp(amber, blue, (v - 0.25) / 0.25);
  return lerp(blue, violet, (v - 0.5) / 0.5);
}

OrvoSoundGlowController::OrvoSoundGlowController(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)) {}

OrvoSoundGlowController::~OrvoSoundGlowController() {
  for (const auto& connection : subscription_) disconnect(connection);
}

QCoro::Task<void> OrvoSoundGlowController::initialize() {
  QPointer<OrvoSoundGlowController> self(this);
  const bool enabled = co_await inputs_.loadEnabled();
  // The controller may have been deleted or disposed of during the await; self is tested first
  // because disposed_ is itself a member.
  if (!self || disposed_) co_return;
  snapshot_ = make(enabled, 0);
  // A second initialize must not connect again, or every level would be smoothed twice.
  if (!subscribed_ && inputs_.levels) {
    subscribed_ = true;
    subscription_ << connect(inputs_.levels, &OrvoSoundGlowLevels::level, this, &OrvoSoundGlowController::onLevel);
    subscription_ << connect(inputs_.levels, &OrvoSoundGlowLevels::failed, this, [this] { onLevel(0); });
  }
  if (enabled) {
    co_await refreshWhenEligible();
    if (!self) co_return;
  }
  publish();
}

QCoro::Task<void> OrvoSoundGlowController::setSuppressed(bool suppressed) {
  if (disposed_ || suppressed == suppressed_) co_return;
  QPointer<OrvoSoundGlowController> self(this);
  // Set before the await, so levels arriving while the meter stops already show as 0.
  suppressed_ = suppressed;
  if (suppressed) {
    co_await inputs_.stopMeter();
  } else if (snapshot_.enabled) {
    co_await refreshWhenEligible();
  }
  if (!self || disposed_) co_return;
  const OrvoSoundGlowSnapshot next = make(snapshot_.enabled, 0);
  const bool differs = !next.looksLike(snapshot_);
  snapshot_ = next;
  if (differs) publish();
}

QCoro::Task<void> OrvoSoundGlowController::refreshEligibility() {
  if (disposed_ || !snapshot_.enabled) co_return;
  QPointer<OrvoSoundGlowController> self(this);
  // Sampled before the stop; refreshWhenEligible asks again afterwards, so a yes that has since
  // become no starts no refresh.
  const bool eligible = inputs_.isEligible && inputs_.isEligible();
  co_await inputs_.stopMeter();
  if (!self || disposed_) co_return;
  if (eligible) {
    co_await refreshWhenEligible();
    if (!self || disposed_) co_return;
  }
  snapshot_ = make(true, 0);
  publish();
}

void OrvoSoundGlowController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  for (const auto& connection : subscription_) disconnect(connection);
  subscription_.clear();
  // The coroutine keeps its own copy of the function, so the stop can outlast this controller.
  stopDetached(inputs_.stopMeter);
}

QCoro::Task<bool> OrvoSoundGlowController::refreshWhenEligible() {
  if (!inputs_.isEligible || !inputs_.isEligible()) co_return false;
  try {
    co_await inputs_.refreshSink();
  } catch (...) {
    // The meter's chain goes on; the glow shows what the meter publishes next.
    orvoLog("sound-glow", QStringLiteral("Meter refresh failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  co_return true;
}

void OrvoSoundGlowController::onLevel(double level) {
  if (disposed_) return;
  const double x = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
  const double p = snapshot_.level;
  double next = 0;
  // Rises fast and falls slowly: from 0, a level of 1 gives 0.65, and a following 0 gives 0.65 -
  // 0.65 * 0.22 = 0.507. Silence below 0.02 snaps to 0, as the decay alone would only creep
  // towards it.
  if (!(x == 0 && p < kSnapBelow)) next = p + (x - p) * (x > p ? kRising : kFalling);
  const OrvoSoundGlowSnapshot candidate = make(snapshot_.enabled, next);
  // Both snapshots carry the same switch, so nothing is lost by dropping a lookalike, and steady
  // silence emits no signal.
  if (candidate.looksLike(snapshot_)) return;
  snapshot_ = candidate;
  publish();
}

OrvoSoundGlowSnapshot OrvoSoundGlowController::make(bool enabled, double level) const {
  // An eligible, enabled glow that is not suppressed shows the smoothed level; any other shows 0.
  const bool eligible = enabled && inputs_.isEligible && inputs_.isEligible();
  const double shown = eligible && !suppressed_ ? std::clamp(level, 0.0, 1.0) : 0.0;
  return {.enabled = enabled, .active = shown > 0, .level = shown, .color = OrvoSoundGlowPalette::at(shown)};
}

void OrvoSoundGlowController::publish() {
  if (!disposed_) Q_EMIT changed();
}

void OrvoSoundGlowControllerHolder::setController(OrvoSoundGlowController* controller) {
  if (controller_ == controller) return;
  controller_ = controller;
  Q_EMIT changed();
}
