// Doruzur's simulation: a fire at the arena's centre, Doruzur spraying water at it from his ring,
// and the reserve travelling once around the inner ring. The screen drives it through three
// switches and reads it through one cached, immutable snapshot. No timers, drawing or input.
// Arena units: 340 span the arena, origin at the fire, y down, angles clockwise from +x.
#pragma once

#include <QtCore/QList>
#include <functional>
#include <memory>

class GameRandom;

// Any value that is infinite or not a number counts as the fallback; everything drawn or added
// passes through it.
double _finiteOr(double value, double fallback = 0);

enum class DoruzurFlameTier { orange, red, blue, violet, whiteHot };
DoruzurFlameTier doruzurFlameTierForLevel(int level);

enum class DoruzurOutcome { playing, won, lost };

struct DoruzurLevelRules {
  static constexpr int kLast = 100;

  int level = 1;
  DoruzurFlameTier tier = DoruzurFlameTier::orange;
  double doruzurOrbitSpeed = 0;
  double reserveOrbitSpeed = 0;
  double startFlameRadius = 0;
  double flameGrowthRate = 0;
  double flamePulseRate = 0;
  double waterCapacity = 100;
  double sprayDrainRate = 0;
  double refillRate = 0;
  double dropletInterval = 0;
  double dropletSpeed = 0;
  double hitShrink = 0;

  // The level clamped to 1..100; every rate is a straight line from level 1 to level 100.
  static DoruzurLevelRules forLevel(int level);
};

struct DoruzurDroplet {
  double x = 0;
  double y = 0;
  double vx = 0;
  double vy = 0;
  friend bool operator==(const DoruzurDroplet&, const DoruzurDroplet&) = default;
};

struct DoruzurCombo {
  int count = 0;
  int milestone = 0;
  double snowSeconds = 0;
  double milestoneFlash = 0;
};

// What the screen and painters read. Built at most once per change of the engine, so the same
// object means the same state; the droplets are a copy that later steps never touch.
struct DoruzurSnapshot {
  double elapsed = 0;
  double doruzurAngle = 0;
  double cashAngle = 0;
  double aimAngle = 0;
  double flameRadius = 0;
  double water = 0;
  double automaticSeconds = 0;
  bool automaticFiring = false;
  bool firing = false;
  bool refilling = false;
  bool running = false;
  DoruzurOutcome outcome = DoruzurOutcome::playing;
  QList<DoruzurDroplet> droplets;
  double spitFlash = 0;
  double sputter = 0;
  double orbitProgress = 0;
  int combo = 0;
  int comboMilestone = 0;
  double comboPulse = 0;
  double frostSeconds = 0;
};

class DoruzurEngine {
 public:
  static constexpr double kTick = 1.0 / 120;
  static constexpr double kLongestFrame = 0.1;
  static constexpr double kDoruzurRing = 145;
  static constexpr double kReserveRing = 84;
  static constexpr double kSmallestFlame = 18;
  static constexpr double kWaterCapacity = 100;
  static constexpr double kLargestAutomatic = 10;

  // `random` draws the misfires; without one the engine keeps its own unseeded source.
  explicit DoruzurEngine(int level, double automaticSeconds = 0, GameRandom* random = nullptr);
  ~DoruzurEngine();
  DoruzurEngine(const DoruzurEngine&) = delete;
  DoruzurEngine& operator=(const DoruzurEngine&) = delete;

  const DoruzurLevelRules& rules() const { return rules_; }

  void begin();
  // Advances by a frame time in fixed ticks; a frame above 0.1 s counts as 0.1 s.
  void step(double seconds);

  void setRefilling(bool on);
  void setAutomaticFiring(bool on);
  void setSpitting(bool on);

  std::shared_ptr<const DoruzurSnapshot> snapshot() const;
  void _invalidateSnapshot() { snapshot_.reset(); }

 private:
  friend struct DoruzurEngineProbe;  // tests seed state and watch ticks through it

  bool playing() const { return running_ && outcome_ == DoruzurOutcome::playing; }
  void _tick();
  void _finish(DoruzurOutcome outcome);

  DoruzurLevelRules rules_;
  std::unique_ptr<GameRandom> ownRandom_;
  GameRandom* random_ = nullptr;
  QList<DoruzurDroplet> droplets_;
  DoruzurCombo combo_;
  double accumulator_ = 0;
  double elapsed_ = 0;
  double doruzurAngle_ = 0;
  double reserveAngle_;
  double reserveTravel_ = 0;
  double aimAngle_;
  double flameRadius_ = kSmallestFlame;
  double water_ = kWaterCapacity;
  double automaticSeconds_ = 0;
  double sprayCooldown_ = 0;
  double sprayFlash_ = 0;
  double dryFlash_ = 0;
  bool spitting_ = false;
  bool automaticFiring_ = false;
  bool refilling_ = false;
  bool running_ = false;
  DoruzurOutcome outcome_ = DoruzurOutcome::playing;
  std::function<void()> onTick_;  // set only by tests
  mutable std::shared_ptr<const DoruzurSnapshot> snapshot_;
};
