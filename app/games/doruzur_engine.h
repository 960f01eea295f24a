// Doruzur's simulation: a fire at the arena's centre, Doruzur spraying water at it from his ring,
// and the reserve travelling once around the inner ring. The screen drives it through three
// switches and reads it through one cached, immutable snapshot. No timers, drawing or input.
// Arena units: 340 span the arena, origin at the fire, y down, angles clockwise from +x.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

class GameRandom;

// Any value that is infinite or not a number counts as the fallback; everything drawn or added
// passes through it.
double _finiteOr(double value, double fallback = 0);

enum class DoruzurFlameTier { orange, red, blue, violet, whiteHot };
DoruzurFlameTier doruzurFlameTierForLevel(int level);

enum class DoruzurOutcome { playing, won, lost };

// "level-" + the level clamped to 1..100 + "-complete": the reward claim's event id.
QString doruzurRewardEventId(int level);

// The aiming controls' angle arithmetic. None of them throws; non-finite input is handled as
// each says.
// The shortest signed turn from one angle to another, in [-pi, pi]; 0 for non-finite input.
double signedAngleDelta(double from, double to);
// The dial's turn: 0.35 of the previous turn and 0.65 of the new one, at most 0.32 rad either way.
double smoothedAimDelta(double previous, double raw);
// The turn towards `target` that one frame of `seconds` makes, approaching it with a 25 ms time
// constant whatever the frame rate; 0 for non-finite input or a frame of no length.
double doruzurSmoothedAimDelta(double current, double seconds, double target);
// The direction from the origin to the cursor; none within 4 units or for non-finite input.
std::optional<double> doruzurCursorTargetAngle(double cursorX, double cursorY, double originX, double originY);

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

// A streak of hits. Ten in a row bring ten seconds of snow, in which the fire grows at 0.35 of its
// speed and every hit removes 1.8 times as much.
struct DoruzurCombo {
  int count = 0;
  int milestone = 0;
  double snowSeconds = 0;
  double milestoneFlash = 0;

  void registerHit();
  void registerMiss();
  // One tick: the snow and the milestone's flash wear off.
  void step();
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
  static constexpr double kMouth = 20;
  static constexpr double kHitMargin = 7;
  static constexpr double kEscape = 225;
  static constexpr double kLoseFlame = 72;

  // `random` draws the misfires; without one the engine keeps its own unseeded source.
  explicit DoruzurEngine(int level, double automaticSeconds = 0, GameRandom* random = nullptr);
  ~DoruzurEngine();
  DoruzurEngine(const DoruzurEngine&) = delete;
  DoruzurEngine& operator=(const DoruzurEngine&) = delete;

  const DoruzurLevelRules& rules() const { return rules_; }

  void begin();
  // Advances by a frame time in fixed ticks; a frame above 0.1 s counts as 0.1 s.
  void step(double seconds);

  // One shot; true when a droplet left Doruzur's mouth. Below 10 water a shot may sputter.
  bool fireOnce();
  // Turns the aim by delta radians during play, unless Doruzur is at the well.
  void rotateAim(double delta);

  void setRefilling(bool on);
  void setAutomaticFiring(bool on);
  void setSpitting(bool on);

  std::shared_ptr<const DoruzurSnapshot> snapshot() const;
  void _invalidateSnapshot() { snapshot_.reset(); }

 private:
  friend struct DoruzurEngineProbe;  // tests seed state and watch ticks through it

  bool playing() const { return running_ && outcome_ == DoruzurOutcome::playing; }
  void _tick();
  void _spawnDroplet();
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
