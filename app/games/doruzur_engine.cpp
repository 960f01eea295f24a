#include "app/games/doruzur_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/games/game_random.h"

double _finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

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

DoruzurEngine::DoruzurEngine(int level, double automaticSeconds, GameRandom* random)
    : rules_(DoruzurLevelRules::forLevel(level)),
      ownRandom_(random ? nullptr : std::make_unique<GameRandom>()),
      random_(random ? random : ownRandom_.get()),
      reserveAngle_(std::numbers::pi),
      aimAngle_(std::numbers::pi),
      flameRadius_(std::max(kSmallestFlame, rules_.startFlameRadius)),
      automaticSeconds_(std::clamp(_finiteOr(automaticSeconds), 0.0, kLargestAutomatic)) {}

DoruzurEngine::~DoruzurEngine() = default;

void DoruzurEngine::begin() {
  if (running_ || outcome_ != DoruzurOutcome::playing) return;
  running_ = true;
  _invalidateSnapshot();
}

void DoruzurEngine::step(double seconds) {
  if (!playing() || !std::isfinite(seconds) || seconds <= 0) return;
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
  if (onTick_) onTick_();
}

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
  if (!on) {
    if (!automaticFiring_) return;
    automaticFiring_ = false;
    _invalidateSnapshot();
    return;
  }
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
  if (!playing() || refilling_ || spitting_) return;
  spitting_ = true;
  _invalidateSnapshot();
}

std::shared_ptr<const DoruzurSnapshot> DoruzurEngine::snapshot() const {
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
  view->orbitProgress = std::clamp(_finiteOr(reserveTravel_ / (2 * std::numbers::pi)), 0.0, 1.0);
  view->combo = combo_.count;
  view->comboMilestone = combo_.milestone;
  view->comboPulse = combo_.milestoneFlash;
  view->frostSeconds = combo_.snowSeconds;
  snapshot_ = std::move(view);
  return snapshot_;
}
