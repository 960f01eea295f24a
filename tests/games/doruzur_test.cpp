// Doruzur's engine: the three switches, when the snapshot is rebuilt, the fixed-tick stepping,
// the level table and the account-id guard of the reward client.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/games/doruzur_engine.h"
#include "app/games/doruzur_rewards.h"
#include "app/games/game_random.h"
#include "tests/games/doruzur_engine_probe.h"

namespace {

using Probe = DoruzurEngineProbe;

// Drives DoruzurEngine through its switches, single shots and step(), and reads the result from
// snapshots. A snapshot is a shared object that stays the same until the engine changes, so
// comparing two of them with EXPECT_EQ asks whether anything was rebuilt, not whether the values
// agree. begin() has to run before switches or time have an effect, which is why Running calls it
// at once. The probe supplies states such as a nearly empty well. The remaining tests cover pure
// functions: levels, angles, event ids and account ids.
struct Running {
  explicit Running(double automaticSeconds = 0) : engine(1, automaticSeconds) { engine.begin(); }
  DoruzurEngine engine;
};

TEST(DoruzurSwitchesTest, RefillingRemovesDropletsAndStopsFiring) {
  Running r(5);
  Probe::addDroplets(r.engine, 3);
  r.engine.setSpitting(true);
  ASSERT_EQ(r.engine.snapshot()->droplets.size(), 3);
  ASSERT_TRUE(r.engine.snapshot()->firing);

  // Going to the well clears the droplets in flight and switches the spray off in one step, so one
  // snapshot shows all three changes.
  r.engine.setRefilling(true);
  const auto view = r.engine.snapshot();
  EXPECT_TRUE(view->droplets.isEmpty());
  EXPECT_FALSE(view->firing);
  EXPECT_TRUE(view->refilling);

  // The well excludes both spit inputs while it is held.
  r.engine.setSpitting(true);
  r.engine.setAutomaticFiring(true);
  // The same object comes back, so the refused switches did not even invalidate the snapshot.
  EXPECT_EQ(r.engine.snapshot(), view);
  EXPECT_FALSE(r.engine.snapshot()->firing);

  r.engine.setRefilling(false);
  EXPECT_NE(r.engine.snapshot(), view);
  EXPECT_FALSE(r.engine.snapshot()->refilling);
  // Letting go of the well does not bring the earlier spray back; it has to be switched on again.
  r.engine.setSpitting(true);
  EXPECT_TRUE(r.engine.snapshot()->firing);
}

// With no seconds in the budget the switch is refused and the snapshot stays the same object.
TEST(DoruzurSwitchesTest, AutomaticFiringNeedsSecondsAndTakesOverFromSpitting) {
  {
    Running r(0);
    const auto before = r.engine.snapshot();
    r.engine.setAutomaticFiring(true);
    EXPECT_EQ(r.engine.snapshot(), before);
    EXPECT_FALSE(before->automaticFiring);
  }
  Running r(3);
  r.engine.setSpitting(true);
  // A cooldown still running, to show that automatic firing sets it to 0 and so may release a
  // droplet in the very next tick. Plain spitting leaves it alone, as the next test checks.
  Probe::setSprayCooldown(r.engine, 0.1);
  r.engine.setAutomaticFiring(true);
  const auto view = r.engine.snapshot();
  EXPECT_TRUE(view->automaticFiring);
  EXPECT_TRUE(view->firing);
  EXPECT_EQ(Probe::sprayCooldown(r.engine), 0);
  // Spitting was switched off: ending automatic firing leaves nothing firing.
  r.engine.setAutomaticFiring(false);
  EXPECT_FALSE(r.engine.snapshot()->firing);
}

TEST(DoruzurSwitchesTest, SwitchingOffWhatIsOffKeepsTheSnapshot) {
  Running r(3);
  const auto view = r.engine.snapshot();
  r.engine.setSpitting(false);
  r.engine.setAutomaticFiring(false);
  EXPECT_EQ(r.engine.snapshot(), view);
  // Refilling off always counts as a change during play.
  r.engine.setRefilling(false);
  EXPECT_NE(r.engine.snapshot(), view);
  // Spitting on while already on is no change either.
  r.engine.setSpitting(true);
  const auto spitting = r.engine.snapshot();
  r.engine.setSpitting(true);
  EXPECT_EQ(r.engine.snapshot(), spitting);
  // Spitting on keeps the spray rhythm.
  Probe::setSprayCooldown(r.engine, 0.07);
  r.engine.setSpitting(false);
  r.engine.setSpitting(true);
  EXPECT_DOUBLE_EQ(Probe::sprayCooldown(r.engine), 0.07);
}

// The switches need a level that has begun and has no outcome yet. After an outcome even begin()
// does nothing, so another round takes a new engine.
TEST(DoruzurSwitchesTest, SwitchesActOnlyDuringAPlayingLevel) {
  DoruzurEngine notBegun(1, 5);
  notBegun.setSpitting(true);
  notBegun.setAutomaticFiring(true);
  notBegun.setRefilling(true);
  const auto idle = notBegun.snapshot();
  EXPECT_FALSE(idle->firing);
  EXPECT_FALSE(idle->refilling);
  EXPECT_FALSE(idle->running);

  for (const auto outcome : {DoruzurOutcome::won, DoruzurOutcome::lost}) {
    Running r(5);
    r.engine.setSpitting(true);
    r.engine.setAutomaticFiring(true);
    Probe::finish(r.engine, outcome);
    // Dropped by hand so that the next read is sure to be built from the finished state. The view
    // it gives must then survive every call below.
    r.engine._invalidateSnapshot();
    const auto view = r.engine.snapshot();
    EXPECT_FALSE(view->firing);
    EXPECT_FALSE(view->running);
    EXPECT_EQ(view->outcome, outcome);
    r.engine.setSpitting(true);
    r.engine.setAutomaticFiring(true);
    r.engine.setRefilling(true);
    r.engine.begin();
    r.engine.step(0.05);
    EXPECT_EQ(r.engine.snapshot(), view);
  }
}

TEST(DoruzurSnapshotTest, ReadsShareOneObjectUntilAChange) {
  Running r;
  int ticks = 0;
  Probe::countTicks(r.engine, ticks);
  const auto first = r.engine.snapshot();
  EXPECT_EQ(r.engine.snapshot(), first);
  // The droplet list shares its storage too, so repeated reads copy no droplets.
  EXPECT_EQ(r.engine.snapshot()->droplets.constData(), first->droplets.constData());

  r.engine.step(DoruzurEngine::kTick);
  EXPECT_EQ(ticks, 1);
  EXPECT_NE(r.engine.snapshot(), first);

  // A frame shorter than a tick changes nothing.
  const auto second = r.engine.snapshot();
  // The half tick is stored for later, but time kept back is not part of the snapshot and does not
  // invalidate it.
  r.engine.step(DoruzurEngine::kTick / 2);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(r.engine.snapshot(), second);
}

// A screen may hold on to an old snapshot while the engine goes on. Adding a droplet and then
// clearing them all must leave the two it was given.
TEST(DoruzurSnapshotTest, HandedOutDropletsNeverChange) {
  Running r;
  Probe::addDroplets(r.engine, 2);
  const auto view = r.engine.snapshot();
  Probe::addDroplets(r.engine, 1);
  r.engine.setRefilling(true);
  EXPECT_EQ(view->droplets.size(), 2);
  EXPECT_EQ(view->droplets.at(1), (DoruzurDroplet{1, 0, 200, 0}));
}

// The automatic seconds are held between 0 and 10: 42 becomes 10 and -3 becomes 0. Infinity is not
// cut to 10 but counts as no number and gives 0.
TEST(DoruzurSnapshotTest, StartStateAndOrbitProgress) {
  DoruzurEngine engine(1, std::numeric_limits<double>::infinity());
  auto view = engine.snapshot();
  EXPECT_EQ(view->automaticSeconds, 0);
  EXPECT_DOUBLE_EQ(view->cashAngle, std::numbers::pi);
  EXPECT_DOUBLE_EQ(view->aimAngle, std::numbers::pi);
  EXPECT_DOUBLE_EQ(view->flameRadius, 25);
  EXPECT_EQ(view->water, 100);
  EXPECT_EQ(view->outcome, DoruzurOutcome::playing);
  EXPECT_EQ(DoruzurEngine(1, 42).snapshot()->automaticSeconds, 10);
  EXPECT_EQ(DoruzurEngine(1, -3).snapshot()->automaticSeconds, 0);

  struct Case {
    double travel;
    double progress;
  };
  // Progress is the travel divided by a full turn and held between 0 and 1. So pi gives 0.5, 7 /
  // 6.283 = 1.11 gives 1, and -1 and NaN give 0.
  for (const Case c : {Case{std::numbers::pi, 0.5}, Case{7, 1}, Case{-1, 0},
                       Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    Probe::setTravel(engine, c.travel);
    EXPECT_DOUBLE_EQ(engine.snapshot()->orbitProgress, c.progress) << c.travel;
  }
}

TEST(DoruzurStepTest, RunsFixedTicksAndStopsAtTheOutcome) {
  struct Case {
    double seconds;
    int ticks;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A tick lasts 1/120 s and one call simulates at most 0.1 s, which is 12 ticks. A frame of 5 s
  // is cut to that, while infinity, NaN and negative times run nothing at all.
  for (const Case c : {Case{3.0 / 120, 3}, Case{0.1, 12}, Case{5, 12}, Case{0, 0}, Case{-1, 0},
                       Case{nan, 0}, Case{inf, 0}}) {
    Running r;
    int ticks = 0;
    Probe::countTicks(r.engine, ticks);
    r.engine.step(c.seconds);
    EXPECT_EQ(ticks, c.ticks) << c.seconds;
  }
  {
    // Leftover time carries into the next frame.
    Running r;
    int ticks = 0;
    Probe::countTicks(r.engine, ticks);
    // One tick runs and half a tick is kept; the next half completes the second tick.
    r.engine.step(1.5 / 120);
    r.engine.step(0.5 / 120);
    EXPECT_EQ(ticks, 2);
  }
  {
    DoruzurEngine notBegun(1);
    int ticks = 0;
    Probe::countTicks(notBegun, ticks);
    notBegun.step(0.05);
    EXPECT_EQ(ticks, 0);
  }
  Running r;
  // The call holds 6 ticks and the level ends at the second. The time left over is thrown away, so
  // the accumulator reads 0.
  Probe::finishOnTick(r.engine, 2, DoruzurOutcome::won);
  r.engine.step(0.05);
  EXPECT_EQ(r.engine.snapshot()->outcome, DoruzurOutcome::won);
  EXPECT_EQ(Probe::accumulator(r.engine), 0);
}

// Levels are held between 1 and 100 before the table is read. Level 20 is the last orange one and
// 21 is red; 80 is still violet and 81 white hot.
TEST(DoruzurLevelRulesTest, LevelsClampAndTiersFollowTheLevel) {
  struct Case {
    int level;
    int clamped;
    DoruzurFlameTier tier;
  };
  for (const Case c : {Case{-5, 1, DoruzurFlameTier::orange}, Case{20, 20, DoruzurFlameTier::orange},
                       Case{21, 21, DoruzurFlameTier::red}, Case{41, 41, DoruzurFlameTier::blue},
                       Case{80, 80, DoruzurFlameTier::violet},
                       Case{81, 81, DoruzurFlameTier::whiteHot},
                       Case{500, 100, DoruzurFlameTier::whiteHot}}) {
    const auto rules = DoruzurLevelRules::forLevel(c.level);
    EXPECT_EQ(rules.level, c.clamped) << c.level;
    EXPECT_EQ(rules.tier, c.tier) << c.level;
  }
  const auto first = DoruzurLevelRules::forLevel(1);
  const auto last = DoruzurLevelRules::forLevel(100);
  EXPECT_DOUBLE_EQ(first.reserveOrbitSpeed, 0.38);
  EXPECT_DOUBLE_EQ(last.reserveOrbitSpeed, 0.14);
  EXPECT_DOUBLE_EQ(last.startFlameRadius, 34);
  EXPECT_DOUBLE_EQ(last.dropletInterval, 0.095);
  EXPECT_DOUBLE_EQ(last.hitShrink, 4.0);
}

TEST(DoruzurGuardsTest, FiniteOrAndAccountIds) {
  EXPECT_EQ(_finiteOr(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(_finiteOr(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(_finiteOr(2.5), 2.5);

  struct Case {
    QString uid;
    bool safe;
  };
  // An id has 1 to 128 characters, ASCII letters, digits, dot, underscore or hyphen, and no dot in
  // front. It becomes one segment of a document path, where a slash would point elsewhere. The id
  // ending in a line break is listed because a pattern ending in $ can accept it.
  for (const Case& c : {Case{QString(128, 'a'), true}, Case{QString(129, 'a'), false},
                        Case{QString(), false}, Case{".abc", false}, Case{"a.b_c-D9", true},
                        Case{"_x", true}, Case{"-x", true}, Case{"abc\n", false},
                        Case{"ab c", false}, Case{"ab/../c", false}, Case{QString::fromUtf8("\xc3\xa9t\xc3\xa9"), false}}) {
    EXPECT_EQ(DoruzurRewards::_safeUid(c.uid), c.safe) << c.uid.toStdString();
  }
}

}  // namespace

namespace {

constexpr double kPi = std::numbers::pi;

// Does not wrap, so 720 + 30 stays 750 degrees and the test can hand over more than a full turn.
double degrees(double d) { return d * kPi / 180; }

// Draws a fixed value for every misfire check.
class FixedRandom : public GameRandom {
 public:
  explicit FixedRandom(double value) : value_(value) {}
  double nextDouble() override { return value_; }

 private:
  double value_;
};

// Building an id clamps the level, whereas accepting one is strict: -40 yields level-1-complete,
// but level-0-complete and the zero-padded 07 are refused. Each id the first part builds must pass
// the second.
TEST(DoruzurEventIdTest, LevelsClampIntoTheAcceptedIds) {
  const std::pair<int, const char*> cases[] = {
      {0, "level-1-complete"}, {1, "level-1-complete"}, {7, "level-7-complete"},
      {100, "level-100-complete"}, {101, "level-100-complete"}, {-40, "level-1-complete"}};
  for (const auto& [level, id] : cases) {
    EXPECT_EQ(doruzurRewardEventId(level), QString::fromLatin1(id)) << level;
    EXPECT_TRUE(DoruzurRewards::_event(doruzurRewardEventId(level))) << level;
  }
  for (const char* refused : {"level-0-complete", "level-101-complete", "level-07-complete", "level-7-complete\n",
                              "level--1-complete", "Level-7-complete"}) {
    EXPECT_FALSE(DoruzurRewards::_event(QString::fromLatin1(refused))) << refused;
  }
}

TEST(DoruzurAngleTest, TurnsSmoothingAndCursorTargets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Turn {
    double from, to, expected;
  };
  // The delta is the shorter way round: from 350 to 10 degrees is +20, not -340, and 750 counts as
  // 30, so going to -30 is -60. Exactly half a turn comes out as +pi. A value that is not finite
  // gives no turn.
  for (const Turn t : {Turn{degrees(350), degrees(10), degrees(20)}, Turn{degrees(10), degrees(350), degrees(-20)},
                       Turn{degrees(720 + 30), degrees(-30), degrees(-60)}, Turn{0, kPi, kPi},
                       Turn{nan, 1, 0}, Turn{1, inf, 0}}) {
    EXPECT_NEAR(signedAngleDelta(t.from, t.to), t.expected, 1e-12) << t.from << " " << t.to;
  }

  // The earlier delta weighs 0.35 and the new one 0.65, here 0.035 + 0.13 = 0.165. The result is
  // limited to 0.32 either way, and a NaN counts as 0, which leaves 0.65 * 0.2 = 0.13.
  EXPECT_DOUBLE_EQ(smoothedAimDelta(0.1, 0.2), 0.35 * 0.1 + 0.65 * 0.2);
  EXPECT_DOUBLE_EQ(smoothedAimDelta(1, 1), 0.32);
  EXPECT_DOUBLE_EQ(smoothedAimDelta(-1, -1), -0.32);
  EXPECT_DOUBLE_EQ(smoothedAimDelta(nan, 0.2), 0.13);

  // One time constant covers 1 - 1/e of the way, whatever the frame.
  EXPECT_NEAR(doruzurSmoothedAimDelta(0, 0.025, 1), 1 - std::exp(-1.0), 1e-12);
  EXPECT_NEAR(doruzurSmoothedAimDelta(degrees(350), 10, degrees(10)), degrees(20), 1e-9);
  for (const double seconds : {0.0, -1.0, nan}) EXPECT_EQ(doruzurSmoothedAimDelta(0, seconds, 1), 0);
  EXPECT_EQ(doruzurSmoothedAimDelta(nan, 0.1, 1), 0);

  // Close to the centre a tiny movement would swing the angle widely, so 3 units give no target
  // and 4 do.
  EXPECT_FALSE(doruzurCursorTargetAngle(3, 0, 0, 0)) << "3 units from the origin";
  EXPECT_FALSE(doruzurCursorTargetAngle(nan, 0, 0, 0));
  ASSERT_TRUE(doruzurCursorTargetAngle(4, 0, 0, 0));
  // The cursor comes first and the centre second: (10, 20) lies 10 along positive y from (10, 10),
  // which is a quarter turn.
  EXPECT_DOUBLE_EQ(*doruzurCursorTargetAngle(10, 20, 10, 10), kPi / 2);
}

TEST(DoruzurTickTest, TheFirstShotFliesFromDoruzurAtTheFire) {
  Running r;
  ASSERT_TRUE(r.engine.fireOnce());
  const auto view = r.engine.snapshot();
  ASSERT_EQ(view->droplets.size(), 1);
  const DoruzurDroplet shot = view->droplets.first();
  // Doruzur starts at angle 0, 125 units from the fire, and aims at pi, so the shot flies along
  // negative x at 235 units a second.
  EXPECT_NEAR(shot.x, 125, 1e-9);
  EXPECT_NEAR(shot.y, 0, 1e-9);
  EXPECT_NEAR(shot.vx, -235, 1e-9);
  EXPECT_NEAR(shot.vy, 0, 1e-9);
  // A single shot costs what the spray uses in one interval, 17 * 0.13 = 2.21, leaving 97.79.
  EXPECT_NEAR(view->water, 100 - 17 * 0.13, 1e-9);
  EXPECT_EQ(view->spitFlash, 1);
  EXPECT_EQ(Probe::sprayCooldown(r.engine), 0) << "a single shot leaves the spray's rhythm alone";

  // Not begun, refilling or ended: no shot.
  DoruzurEngine notBegun(1);
  EXPECT_FALSE(notBegun.fireOnce());
  r.engine.setRefilling(true);
  EXPECT_FALSE(r.engine.fireOnce());
}

TEST(DoruzurTickTest, TimeMovesTheRingsAndTheFire) {
  Running r;
  r.engine.step(0.3);  // simulated as 0.1 s
  const auto view = r.engine.snapshot();
  EXPECT_NEAR(view->elapsed, 0.1, 1e-12);
  // In 0.1 s Doruzur advances at 0.42 radians a second while the reserve runs the other way at
  // 0.38, the level 1 speed. Progress follows the reserve's travel alone.
  EXPECT_NEAR(view->doruzurAngle, 0.042, 1e-12);
  EXPECT_NEAR(view->cashAngle, kPi - 0.038, 1e-12);
  EXPECT_NEAR(view->orbitProgress, 0.038 / (2 * kPi), 1e-12);
  EXPECT_GT(view->flameRadius, 25);
  // Two half ticks make one.
  Running halves;
  halves.engine.step(1.0 / 240);
  halves.engine.step(1.0 / 240);
  EXPECT_NEAR(halves.engine.snapshot()->elapsed, 1.0 / 120, 1e-12);
}

TEST(DoruzurTickTest, SprayingDrainsTheWellAndRefillingFillsIt) {
  Running r;
  r.engine.setSpitting(true);
  r.engine.step(1.0 / 120);
  EXPECT_EQ(r.engine.snapshot()->droplets.size(), 1) << "a held spray releases its first droplet in the first tick";
  EXPECT_NEAR(Probe::sprayCooldown(r.engine), 0.13, 1e-12);
  // From a full well the spray stops by itself after about 5.9 s.
  double seconds = 1.0 / 120;
  // The limit of 10 s ends the loop if the spray never stops. Time goes in steps of 0.05 s, so the
  // end can only be placed to within about one step, hence the 0.06 below.
  while (r.engine.snapshot()->firing && seconds < 10) {
    r.engine.step(0.05);
    seconds += 0.05;
  }
  EXPECT_NEAR(seconds, 100.0 / 17, 0.06);
  EXPECT_EQ(r.engine.snapshot()->water, 0);
  const qsizetype droplets = r.engine.snapshot()->droplets.size();
  r.engine.setSpitting(true);
  r.engine.step(0.05);
  EXPECT_EQ(r.engine.snapshot()->water, 0) << "a dry spray does nothing";
  // Not an exact count, because droplets already in flight may leave during these ticks; a dry
  // spray must just add none.
  EXPECT_LE(r.engine.snapshot()->droplets.size(), droplets);

  r.engine.setRefilling(true);
  r.engine.step(0.1);
  EXPECT_NEAR(r.engine.snapshot()->water, 30 * 0.1, 1e-9);
  // At 30 a second a tick adds 0.25, which would give 100.15. The water is cut to 100 and the well
  // switches itself off in the same tick.
  Probe::setWater(r.engine, 99.9);
  r.engine.step(1.0 / 120);
  EXPECT_EQ(r.engine.snapshot()->water, 100);
  EXPECT_FALSE(r.engine.snapshot()->refilling) << "a full well lets go by itself";
}

TEST(DoruzurTickTest, TheAutomaticBudgetRunsOutBeforeTheWater) {
  // A budget of exactly one tick, so it is spent by the first one.
  Running r(1.0 / 120);
  r.engine.setAutomaticFiring(true);
  r.engine.step(1.0 / 120);
  const auto view = r.engine.snapshot();
  EXPECT_EQ(view->automaticSeconds, 0);
  EXPECT_FALSE(view->automaticFiring);
  EXPECT_EQ(view->droplets.size(), 1) << "the tick that spends the budget still sprays";
  EXPECT_LT(view->water, 100);

  // The tick that empties the well releases no droplet.
  Running dry;
  // A tick of spraying takes 17 / 120 = 0.14, more than the 0.1 left, so the water stops at 0 and
  // the spray ends.
  Probe::setWater(dry.engine, 0.1);
  dry.engine.setSpitting(true);
  dry.engine.step(1.0 / 120);
  EXPECT_EQ(dry.engine.snapshot()->water, 0);
  EXPECT_TRUE(dry.engine.snapshot()->droplets.isEmpty());
  EXPECT_FALSE(dry.engine.snapshot()->firing);
}

TEST(DoruzurTickTest, LowWaterShotsSputter) {
  struct Case {
    double water;
    double draw;
    bool fired;
  };
  // Below 10 water a shot succeeds when the draw is under water / 10: at 4 a draw of 0.39 fires
  // and 0.41 sputters, and at 9.9 a draw of 0.995 is still too high. From 10 on the draw does not
  // matter.
  for (const Case c : {Case{4, 0.41, false}, Case{4, 0.39, true}, Case{5, 0.49, true}, Case{9.9, 0.995, false},
                       Case{10, 0.999, true}}) {
    FixedRandom random(c.draw);
    DoruzurEngine engine(1, 0, &random);
    engine.begin();
    Probe::setWater(engine, c.water);
    Probe::combo(engine).count = 4;
    EXPECT_EQ(engine.fireOnce(), c.fired) << c.water << " " << c.draw;
    const auto view = engine.snapshot();
    EXPECT_EQ(view->sputter, c.fired ? 0 : 1);
    EXPECT_EQ(view->combo, c.fired ? 4 : 0) << "a sputter breaks the streak";
    EXPECT_EQ(view->droplets.size(), c.fired ? 1 : 0);
  }
  // At 0 water a shot is refused with no other effect.
  Running r;
  Probe::setWater(r.engine, 0);
  Probe::combo(r.engine).count = 2;
  r.engine._invalidateSnapshot();
  const auto before = r.engine.snapshot();
  EXPECT_FALSE(r.engine.fireOnce());
  EXPECT_EQ(r.engine.snapshot(), before);
}

TEST(DoruzurTickTest, HitsShrinkTheFireAndMeetTheShrunkRadiusInOrder) {
  // Two still droplets inside the hit margin of a fire of 30; the last one is tested first, and
  // its hit shrinks the fire so far that the first one is no longer a hit.
  Running r;
  Probe::setFlame(r.engine, 30);
  // Both lie within reach of a fire of 30. The hit at 36.9 takes off 4.8, and at a radius near
  // 25.2 the droplet at 36.5 is out of reach, so one hit is counted and that droplet remains.
  Probe::addDroplet(r.engine, {36.5, 0, 0, 0});
  Probe::addDroplet(r.engine, {0, 36.9, 0, 0});
  r.engine.step(1.0 / 120);
  auto view = r.engine.snapshot();
  ASSERT_EQ(view->droplets.size(), 1);
  EXPECT_EQ(view->droplets.first().x, 36.5);
  EXPECT_EQ(view->combo, 1);
  EXPECT_NEAR(view->flameRadius, 25.2, 0.05);

  // An escaped droplet is a miss that ends the streak.
  Probe::addDroplet(r.engine, {224.9, 0, 235, 0});
  r.engine.step(1.0 / 120);
  EXPECT_EQ(r.engine.snapshot()->combo, 0);
  EXPECT_EQ(r.engine.snapshot()->droplets.size(), 1);

  // The fire never shrinks below 18.
  Probe::setFlame(r.engine, 19);
  Probe::addDroplet(r.engine, {0, 0, 0, 0});
  r.engine.step(1.0 / 120);
  EXPECT_EQ(r.engine.snapshot()->flameRadius, 18);
}

TEST(DoruzurTickTest, ATenHitStreakBringsSnow) {
  DoruzurCombo combo;
  // The milestone keeps the last one reached, so after nine hits it still reads 5. Snow starts
  // with the tenth hit, not before.
  for (int hit = 1; hit <= 9; ++hit) combo.registerHit();
  EXPECT_EQ(combo.milestone, 5);
  EXPECT_EQ(combo.snowSeconds, 0);
  combo.registerHit();
  EXPECT_EQ(combo.milestone, 10);
  EXPECT_EQ(combo.milestoneFlash, 1);
  EXPECT_EQ(combo.snowSeconds, 10);
  // One step is one tick: the snow loses 1/120 s, and the flash fades at 1.4 a second.
  combo.step();
  EXPECT_NEAR(combo.snowSeconds, 10 - 1.0 / 120, 1e-12);
  EXPECT_NEAR(combo.milestoneFlash, 1 - 1.4 / 120, 1e-12);
  combo.registerMiss();
  EXPECT_EQ(combo.count, 0);
  EXPECT_EQ(combo.milestone, 0);
  EXPECT_EQ(combo.milestoneFlash, 0);
  EXPECT_GT(combo.snowSeconds, 9.9) << "a miss keeps the snow running";
  for (int hit = 1; hit <= 10; ++hit) combo.registerHit();
  EXPECT_EQ(combo.snowSeconds, 10) << "a new streak's tenth hit brings it again";
  // Takes a little off the 10 s first; otherwise a renewal at the twentieth hit could not be told
  // from no renewal.
  combo.step();
  for (int hit = 11; hit <= 20; ++hit) combo.registerHit();
  EXPECT_EQ(combo.milestone, 20);
  EXPECT_LT(combo.snowSeconds, 10) << "the twentieth hit does not renew it";

  // In snow a hit removes 1.8 times as much.
  Running r;
  Probe::combo(r.engine).snowSeconds = 5;
  Probe::setFlame(r.engine, 40);
  Probe::addDroplet(r.engine, {0, 0, 0, 0});
  r.engine.step(1.0 / 120);
  const double growth = (2.3 + std::sin(4.2 / 120) * 1.8) * 0.35 / 120;
  // The hit takes 1.8 * 4.8 = 8.64 from the fire and the tick adds about 0.007, so it ends near
  // 31.37.
  EXPECT_NEAR(r.engine.snapshot()->flameRadius, 40 + growth - 1.8 * 4.8, 1e-9);
}

TEST(DoruzurTickTest, OutcomesAndATieIsLost) {
  struct Case {
    double flame;
    double travel;
    DoruzurOutcome outcome;
  };
  // In the first case the fire passes 72 in the same tick in which the orbit is complete, and
  // losing comes first. In the third the reserve still lacks 0.001 and moves 0.38 / 120 = 0.003 in
  // the tick, which completes the orbit.
  for (const Case c : {Case{71.99, 2 * kPi, DoruzurOutcome::lost}, Case{72, 0, DoruzurOutcome::lost},
                       Case{40, 2 * kPi - 0.001, DoruzurOutcome::won}, Case{40, 1, DoruzurOutcome::playing}}) {
    Running r(5);
    r.engine.setAutomaticFiring(true);
    Probe::setFlame(r.engine, c.flame);
    Probe::setTravel(r.engine, c.travel);
    // About 141 units out and standing still, so it neither hits the fire nor escapes and must
    // still be there after the end.
    Probe::addDroplet(r.engine, {100, 100, 0, 0});
    r.engine.step(1.0 / 120);
    const auto view = r.engine.snapshot();
    EXPECT_EQ(view->outcome, c.outcome) << c.flame << " " << c.travel;
    if (c.outcome == DoruzurOutcome::playing) continue;
    EXPECT_FALSE(view->running);
    EXPECT_FALSE(view->firing);
    EXPECT_FALSE(view->droplets.isEmpty()) << "droplets in flight stay where they are";
    r.engine.rotateAim(1);
    EXPECT_EQ(r.engine.snapshot(), view);
  }
}

TEST(DoruzurTickTest, AimingTurnsAndWraps) {
  Running r;
  // The aim starts at pi, so this turn reaches 2 pi + 0.5 and wraps to 0.5. The next one would
  // give -0.5 and wraps to 2 pi - 0.5, so the angle stays within one positive turn.
  r.engine.rotateAim(kPi + 0.5);
  EXPECT_NEAR(r.engine.snapshot()->aimAngle, 0.5, 1e-12);
  r.engine.rotateAim(-1);
  EXPECT_NEAR(r.engine.snapshot()->aimAngle, 2 * kPi - 0.5, 1e-12);
  // A turn that is not a number is ignored; added to the angle, it would make the aim NaN for
  // good.
  r.engine.rotateAim(std::numeric_limits<double>::quiet_NaN());
  EXPECT_NEAR(r.engine.snapshot()->aimAngle, 2 * kPi - 0.5, 1e-12);
  r.engine.setRefilling(true);
  r.engine.rotateAim(1);
  EXPECT_NEAR(r.engine.snapshot()->aimAngle, 2 * kPi - 0.5, 1e-12) << "the aim is locked at the well";
}

}  // namespace
