// Doruzur's engine: the three switches, when the snapshot is rebuilt, the fixed-tick stepping,
// the level table and the account-id guard of the reward client.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/games/doruzur_engine.h"
#include "app/games/doruzur_rewards.h"
#include "tests/games/doruzur_engine_probe.h"

namespace {

using Probe = DoruzurEngineProbe;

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

  r.engine.setRefilling(true);
  const auto view = r.engine.snapshot();
  EXPECT_TRUE(view->droplets.isEmpty());
  EXPECT_FALSE(view->firing);
  EXPECT_TRUE(view->refilling);

  // The well excludes both spit inputs while it is held.
  r.engine.setSpitting(true);
  r.engine.setAutomaticFiring(true);
  EXPECT_EQ(r.engine.snapshot(), view);
  EXPECT_FALSE(r.engine.snapshot()->firing);

  r.engine.setRefilling(false);
  EXPECT_NE(r.engine.snapshot(), view);
  EXPECT_FALSE(r.engine.snapshot()->refilling);
  r.engine.setSpitting(true);
  EXPECT_TRUE(r.engine.snapshot()->firing);
}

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
  EXPECT_EQ(r.engine.snapshot()->droplets.constData(), first->droplets.constData());

  r.engine.step(DoruzurEngine::kTick);
  EXPECT_EQ(ticks, 1);
  EXPECT_NE(r.engine.snapshot(), first);

  // A frame shorter than a tick changes nothing.
  const auto second = r.engine.snapshot();
  r.engine.step(DoruzurEngine::kTick / 2);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(r.engine.snapshot(), second);
}

TEST(DoruzurSnapshotTest, HandedOutDropletsNeverChange) {
  Running r;
  Probe::addDroplets(r.engine, 2);
  const auto view = r.engine.snapshot();
  Probe::addDroplets(r.engine, 1);
  r.engine.setRefilling(true);
  EXPECT_EQ(view->droplets.size(), 2);
  EXPECT_EQ(view->droplets.at(1), (DoruzurDroplet{1, 0, 200, 0}));
}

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
  Probe::finishOnTick(r.engine, 2, DoruzurOutcome::won);
  r.engine.step(0.05);
  EXPECT_EQ(r.engine.snapshot()->outcome, DoruzurOutcome::won);
  EXPECT_EQ(Probe::accumulator(r.engine), 0);
}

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
  for (const Case& c : {Case{QString(128, 'a'), true}, Case{QString(129, 'a'), false},
                        Case{QString(), false}, Case{".abc", false}, Case{"a.b_c-D9", true},
                        Case{"_x", true}, Case{"-x", true}, Case{"abc\n", false},
                        Case{"ab c", false}, Case{"ab/../c", false}, Case{QString::fromUtf8("\xc3\xa9t\xc3\xa9"), false}}) {
    EXPECT_EQ(DoruzurRewards::_safeUid(c.uid), c.safe) << c.uid.toStdString();
  }
}

}  // namespace
