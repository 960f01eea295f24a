/*
 * Turns irregular frame times into fixed ticks of 1/120 s, and one tick does the moving, spraying,
 * hit testing and the check for a win or loss. The level becomes a set of rates at construction,
 * which the ticks then only read. Callers start play with begin, flip the firing and refill
 * switches between frames, and read the result from a snapshot that is rebuilt on demand once a
 * change has dropped the cached one. Play ends once: a finished engine ignores begin and later
 * steps, so another round needs a new engine.
 */
#include "app/games/doruzur_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/game_random.h"

namespace {

constexpr double kTau = 2 * std::numbers::pi;

// Into [0, 2pi); fmod of a tiny negative value plus 2pi can round up to 2pi itself.
double wrapAngle(double angle) {
  double wrapped = std::fmod(angle, kTau);
  if (wrapped < 0) wrapped += kTau;
  return wrapped >= kTau ? 0 : wrapped;
}

}  // namespace

double _finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Levels past the end share the last id: 250 gives "level-100-complete".
QString doruzurRewardEventId(int level) {
  return QStringLiteral("level-%1-complete").arg(std::clamp(level, 1, DoruzurLevelRules::kLast));
}

double signedAngleDelta(double from, double to) {
  if (!std::isfinite(from) || !std::isfinite(to)) return 0;
  double delta = std::fmod(to, kTau) - std::fmod(from, kTau);
  if (delta > std::numbers::pi) delta -= kTau;
  if (delta < -std::numbers::pi) delta += kTau;
  return delta;
}

double smoothedAimDelta(double previous, double raw) {
  return std::clamp(0.35 * _finiteOr(previous) + 0.65 * _finiteOr(raw), -0.32, 0.32);
}

// The exponential makes the result independent of how time is cut up: a 25 ms frame covers about
// 63% of the remaining turn, and two 12.5 ms frames together cover the same.
double doruzurSmoothedAimDelta(double current, double seconds, double target) {
  if (!std::isfinite(current) || !std::isfinite(seconds) || !std::isfinite(target) || seconds <= 0) return 0;
  return signedAngleDelta(current, target) * (1 - std::exp(-seconds / 0.025));
}

std::optional<double> doruzurCursorTargetAngle(double cursorX, double cursorY, double originX, double originY) {
  for (double value : {cursorX, cursorY, originX, originY}) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  const double dx = cursorX - originX, dy = cursorY - originY;
  // Compares squared distances: an offset of (3, 2) gives 13 and no angle, while exactly 4 units
  // still gives one.
  if (dx * dx + dy * dy < 16) return std::nullopt;
  return std::atan2(dy, dx);
}

void DoruzurCombo::registerHit() {
  ++count;
  if (count == 3 || count == 5 || count == 10 || count == 15 || count == 20 || count == 25) {
    milestone = count;
    milestoneFlash = 1;
  }
  // Only the tenth hit of a streak brings snow; the twentieth does not renew it.
  if (count == 10) snowSeconds = 10;
}

// Snow already falling is left to run out; only the streak and its milestone are lost.
void DoruzurCombo::registerMiss() {
  count = 0;
  milestone = 0;
  milestoneFlash = 0;
}

void DoruzurCombo::step() {
  snowSeconds = std::max(0.0, snowSeconds - DoruzurEngine::kTick);
  milestoneFlash = std::max(0.0, milestoneFlash - 1.4 * DoruzurEngine::kTick);
}

DoruzurFlameTier doruzurFlameTierForLevel(int level) {
  const int clamped = std::clamp(level, 1, DoruzurLevelRules::kLast);
  if (clamped <= 20) return DoruzurFlameTier::orange;
  if (clamped <= 40) return DoruzurFlameTier::red;
  if (clamped <= 60) return DoruzurFlameTier::blue;
  if (clamped <= 80) return DoruzurFlameTier::violet;
  return DoruzurFlameTier::whiteHot;
}

DoruzurLevelRules DoruzurLevelRules::forLevel(int level) {
  DoruzurLevelRules rules;
  rules.level = std::clamp(level, 1, kLast);
  // Runs from 0 at level 1 to 1 at level 100. The reserve slows as x grows, so its single lap, and
  // with it the level, lasts about 16.5 s at level 1 and 44.9 s at level 100.
  const double x = (rules.level - 1) / 99.0;
  rules.tier = doruzurFlameTierForLevel(rules.level);
  rules.doruzurOrbitSpeed = 0.42 + 1.42 * x;
  rules.reserveOrbitSpeed = 0.38 - 0.24 * x;
  rules.startFlameRadius = 25 + 9 * x;
  rules.flameGrowthRate = 2.3 + 5.5 * x;
  rules.flamePulseRate = 1.8 + 6.2 * x;
  rules.sprayDrainRate = 17 + 5 * x;
  rules.refillRate = 30 - 7 * x;
  rules.dropletInterval = 0.13 - 0.035 * x;
  rules.dropletSpeed = 235 + 55 * x;
  rules.hitShrink = 4.8 - 0.8 * x;
  return rules;
}

// A random source passed in is borrowed and must outlive the engine. The aim starts at pi because
// Doruzur starts at angle 0, so the first shot points at the fire.
DoruzurEngine::DoruzurEngine(int level, double automaticSeconds, GameRandom* random)
    : rules_(DoruzurLevelRules::forLevel(level)),
      ownRandom_(random ? nullptr : std::make_unique<GameRandom>()),
      random_(random ? random : ownRandom_.get()),
      reserveAngle_(std::numbers::pi),
      aimAngle_(std::numbers::pi),
      flameRadius_(std::max(kSmallestFlame, rules_.startFlameRadius)),
      automaticSeconds_(std::clamp(_finiteOr(automaticSeconds), 0.0, kLargestAutomatic)) {}

// Defined here because the header only forward-declares GameRandom, and unique_ptr needs the
// complete type to delete it.
DoruzurEngine::~DoruzurEngine() = default;

void DoruzurEngine::begin() {
  if (running_ || outcome_ != DoruzurOutcome::playing) return;
  running_ = true;
  _invalidateSnapshot();
}

void DoruzurEngine::step(double seconds) {
  if (!playing() || !std::isfinite(seconds) || seconds <= 0) return;
  // The cap limits one call to about 12 ticks after a stall; a remainder shorter than a tick
  // carries over to the next frame.
  accumulator_ += std::min(seconds, kLongestFrame);
  // The tolerance lets a frame of exactly k ticks run k ticks despite rounding.
  while (accumulator_ + 1e-10 >= kTick) {
    _tick();
    _invalidateSnapshot();
    accumulator_ = std::max(0.0, accumulator_ - kTick);
    if (outcome_ != DoruzurOutcome::playing) {
      accumulator_ = 0;
      break;
    }
  }
}

void DoruzurEngine::_tick() {
  if (onTick_) {
    onTick_();
    if (outcome_ != DoruzurOutcome::playing) return;
  }
  constexpr double dt = kTick;
  elapsed_ += dt;
  doruzurAngle_ = wrapAngle(doruzurAngle_ + rules_.doruzurOrbitSpeed * dt);
  reserveAngle_ = wrapAngle(reserveAngle_ - rules_.reserveOrbitSpeed * dt);
  // Kept apart from the wrapped angle, which could not show that a full lap is done.
  reserveTravel_ += rules_.reserveOrbitSpeed * dt;
  combo_.step();

  // Snow slows growth and pulse alike. The pulse is a rate that changes sign, so at high levels
  // the fire can briefly shrink unaided: at level 100 it reaches 8.0 against a growth of 7.8.
  const double slowed = combo_.snowSeconds > 0 ? 0.35 : 1;
  flameRadius_ = std::max(kSmallestFlame, flameRadius_ + rules_.flameGrowthRate * slowed * dt +
                                              std::sin(4.2 * elapsed_) * rules_.flamePulseRate * slowed * dt);
  sprayFlash_ = std::max(0.0, sprayFlash_ - 7 * dt);
  dryFlash_ = std::max(0.0, dryFlash_ - 3.5 * dt);

  if (refilling_) {
    water_ = std::min(kWaterCapacity, water_ + rules_.refillRate * dt);
    if (water_ >= kWaterCapacity) refilling_ = false;
  } else if ((spitting_ || automaticFiring_) && water_ > 0) {
    if (automaticFiring_) {
      // The budget runs out first; this tick still sprays.
      automaticSeconds_ = std::max(0.0, automaticSeconds_ - dt);
      if (automaticSeconds_ <= 0) automaticFiring_ = false;
    }
    water_ = std::max(0.0, water_ - rules_.sprayDrainRate * dt);
    if (water_ > 0) {
      // The cooldown runs only while spraying and is checked once a tick, so level 1's 0.13 s
      // interval yields a droplet every 16 ticks.
      sprayCooldown_ -= dt;
      if (sprayCooldown_ <= 0) {
        _spawnDroplet();
        sprayCooldown_ = rules_.dropletInterval;
        sprayFlash_ = 1;
      }
    } else {
      // Running dry switches both kinds of fire off, so refilling alone does not resume the spray.
      spitting_ = false;
      automaticFiring_ = false;
    }
  }

  // Last to first, so removing one leaves the ones still to test in place; a later droplet of the
  // same tick meets the fire a hit has already shrunk.
  for (qsizetype i = droplets_.size() - 1; i >= 0; --i) {
    const DoruzurDroplet& old = droplets_.at(i);
    const DoruzurDroplet moved{old.x + old.vx * dt, old.y + old.vy * dt, old.vx, old.vy};
    // Testing only the new position is enough: a droplet moves at most about 2.4 units a tick,
    // while the hit zone is at least 25 in radius.
    const double distance = std::hypot(moved.x, moved.y);
    if (distance <= flameRadius_ + kHitMargin) {
      // Read before the hit is registered, so the tenth hit that starts the snow does not itself
      // get the bonus.
      const double k = combo_.snowSeconds > 0 ? 1.8 : 1;
      flameRadius_ = std::max(kSmallestFlame, flameRadius_ - k * rules_.hitShrink);
      combo_.registerHit();
      droplets_.removeAt(i);
    } else if (distance > kEscape) {
      combo_.registerMiss();
      droplets_.removeAt(i);
    } else {
      droplets_[i] = moved;
    }
  }

  // A tick that meets both ends lost.
  if (flameRadius_ >= kLoseFlame) {
    _finish(DoruzurOutcome::lost);
  } else if (reserveTravel_ >= kTau) {
    _finish(DoruzurOutcome::won);
  }
}

void DoruzurEngine::_spawnDroplet() {
  // With s = 0 and a = pi the droplet starts at (125, 0), 20 units inward from the ring.
  const double s = doruzurAngle_, a = aimAngle_;
  droplets_.append({kDoruzurRing * std::cos(s) + kMouth * std::cos(a), kDoruzurRing * std::sin(s) + kMouth * std::sin(a),
                    rules_.dropletSpeed * std::cos(a), rules_.dropletSpeed * std::sin(a)});
}

bool DoruzurEngine::fireOnce() {
  if (!playing() || refilling_) return false;
  if (water_ <= 0) return false;
  // The chance of a sputter rises as water falls: with 4 left, any draw above 0.4 sputters. That
  // costs the streak but no water.
  if (water_ < 10 && random_->nextDouble() > water_ / 10) {
    dryFlash_ = 1;
    combo_.registerMiss();
    _invalidateSnapshot();
    return false;
  }
  // One shot costs the water of one spray interval; it leaves the spray's rhythm alone.
  water_ = std::max(0.0, water_ - rules_.sprayDrainRate * rules_.dropletInterval);
  _spawnDroplet();
  sprayFlash_ = 1;
  dryFlash_ = 0;
  _invalidateSnapshot();
  return true;
}

void DoruzurEngine::rotateAim(double delta) {
  if (!playing() || refilling_) return;
  aimAngle_ = wrapAngle(aimAngle_ + _finiteOr(delta));
  _invalidateSnapshot();
}

// Leaves the snapshot alone; step drops it after the tick.
void DoruzurEngine::_finish(DoruzurOutcome outcome) {
  outcome_ = outcome;
  running_ = false;
  spitting_ = false;
  automaticFiring_ = false;
  refilling_ = false;
}

void DoruzurEngine::setRefilling(bool on) {
  if (!playing()) return;
  refilling_ = on;
  if (on) {
    // Droplets cut off by the well are neither hits nor misses.
    spitting_ = false;
    automaticFiring_ = false;
    droplets_.clear();
  }
  _invalidateSnapshot();
}

void DoruzurEngine::setAutomaticFiring(bool on) {
  // Switching off works even outside play and keeps the unused seconds for later.
  if (!on) {
    if (!automaticFiring_) return;
    automaticFiring_ = false;
    _invalidateSnapshot();
    return;
  }
  // Repeating "on" must stop here, or each call would reset the cooldown and release an extra
  // droplet.
  if (!playing() || refilling_ || automaticFiring_) return;
  automaticFiring_ = automaticSeconds_ > 0;
  if (!automaticFiring_) return;
  spitting_ = false;
  sprayCooldown_ = 0;  // the first droplet leaves on the next tick
  _invalidateSnapshot();
}

void DoruzurEngine::setSpitting(bool on) {
  if (!on) {
    if (!spitting_) return;
    spitting_ = false;
    _invalidateSnapshot();
    return;
  }
  // The cooldown is not reset here, so tapping the switch cannot beat the spray interval.
  if (!playing() || refilling_ || spitting_) return;
  spitting_ = true;
  _invalidateSnapshot();
}

std::shared_ptr<const DoruzurSnapshot> DoruzurEngine::snapshot() const {
  // Every change to the state must drop the cache, or readers get the old view. Snapshots already
  // handed out stay valid, as dropping it only releases the engine's own reference.
  if (snapshot_) return snapshot_;
  auto view = std::make_shared<DoruzurSnapshot>();
  view->elapsed = elapsed_;
  view->doruzurAngle = doruzurAngle_;
  view->cashAngle = reserveAngle_;
  view->aimAngle = aimAngle_;
  view->flameRadius = flameRadius_;
  view->water = water_;
  view->automaticSeconds = automaticSeconds_;
  view->automaticFiring = automaticFiring_;
  view->firing = spitting_ || automaticFiring_;
  view->refilling = refilling_;
  view->running = running_;
  view->outcome = outcome_;
  // Implicitly shared: the engine's next edit detaches its own list, never this copy.
  view->droplets = droplets_;
  view->spitFlash = sprayFlash_;
  view->sputter = dryFlash_;
  // The last tick can carry the travel slightly past a full lap, hence the clamp.
  view->orbitProgress = std::clamp(_finiteOr(reserveTravel_ / (2 * std::numbers::pi)), 0.0, 1.0);
  view->combo = combo_.count;
  view->comboMilestone = combo_.milestone;
  view->comboPulse = combo_.milestoneFlash;
  view->frostSeconds = combo_.snowSeconds;
  snapshot_ = std::move(view);
  return snapshot_;
}
