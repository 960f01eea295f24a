/*
 * Checks the sleep clock from its arithmetic up to the widget on screen. The plain tests feed
 * fixed times and sizes to the moment, light, face size and artwork calculations. The fixture
 * tests put a clock in a media scope and drive it with a fake clock that starts two seconds before
 * noon, so a few steps cross the hour. Ticking also depends on the lifecycle state and on
 * visibility, and both are changed while a clock is showing. The platform settings are one shared
 * instance, so they are put back after each fixture test.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <cmath>
#include <numbers>

#include "app/common/orvo_clock.h"
#include "app/shell/orvo_sleep_clock.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/support/orvo_steered_animations.h"

namespace {

// Fake clock time in microseconds, hence the factor 1000 on Qt's milliseconds. The date and time
// are read as local time, so the clock shows these same digits in whatever zone the machine runs.
qint64 localMicros(int hour, int minute, int second) {
  return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second)).toMSecsSinceEpoch() * 1000;
}

OrvoClockMoment momentAt(int hour, int minute, int second) {
  return OrvoClockMoment::from(QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second)));
}

TEST(SleepClockMomentTest, HourIndexChimeAndGlow) {
  struct Row {
    int h, m, s;
    int hourIndex;
    bool chime;
    double glow;
  };
  // The chime covers seconds 0 to 9 of twelve o'clock, by day and by night, and no other hour.
  // Within it the glow is 0.78 + 0.22 * sin(pi * second / 10): 0.78 at second 0, 1.0 at second 5,
  // and 0 again from second 10.
  const Row rows[] = {
      {11, 59, 59, 11, false, 0.0}, {12, 0, 0, 0, true, 0.78},   {12, 0, 5, 0, true, 1.0},
      {12, 0, 9, 0, true, 0.78 + 0.22 * std::sin(std::numbers::pi * 0.9)}, {12, 0, 10, 0, false, 0.0},
      {0, 0, 3, 0, true, 0.78 + 0.22 * std::sin(std::numbers::pi * 0.3)}, {1, 0, 0, 1, false, 0.0},
      {23, 0, 0, 11, false, 0.0},
  };
  for (const Row& row : rows) {
    const OrvoClockMoment moment = momentAt(row.h, row.m, row.s);
    EXPECT_EQ(moment.hourIndex, row.hourIndex) << row.h << ":" << row.m << ":" << row.s;
    EXPECT_EQ(moment.chime, row.chime) << row.h << ":" << row.m << ":" << row.s;
    EXPECT_NEAR(orvoSleepClockGlow(moment), row.glow, 1e-9) << row.h << ":" << row.m << ":" << row.s;
  }
  // Angles are in radians from the top of the face: 15 of 60 minutes is a quarter turn, pi / 2.
  // The next check shows that seconds move the hand too, as 7 min 30 s counts as 7.5 minutes.
  EXPECT_NEAR(momentAt(3, 15, 0).minuteAngle, std::numbers::pi / 2, 1e-12);
  EXPECT_NEAR(momentAt(3, 7, 30).minuteAngle, 7.5 / 60 * 2 * std::numbers::pi, 1e-12);
}

TEST(SleepClockMomentTest, OrbLightIsTheWeightedSumCappedAt1Point7) {
  EXPECT_DOUBLE_EQ(OrvoOrbLight::resolve(false, 0, 0, 0).value, 0.045);
  EXPECT_DOUBLE_EQ(OrvoOrbLight::resolve(true, 0, 0, 0).value, 1.0);
  EXPECT_DOUBLE_EQ(OrvoOrbLight::resolve(false, 0, 1, 0).value, 0.725);
  EXPECT_DOUBLE_EQ(OrvoOrbLight::resolve(false, 0, 0, 0.78).value, 0.045 + 1.05 * 0.78);
  EXPECT_DOUBLE_EQ(OrvoOrbLight::resolve(true, 1, 0, 0).value, 1.7);  // 1.84 capped
}

// The side is the smaller of 0.88 of the width and 0.58 of the height. For 1200 by 400 that is
// min(1056, 232) = 232, and for 400 by 1200 it is min(352, 696) = 352.
TEST(SleepClockMomentTest, FaceSideFollowsTheShorterAllowance) {
  EXPECT_DOUBLE_EQ(OrvoSleepClock::faceSide(QSizeF(1200, 400)), 0.58 * 400);
  EXPECT_DOUBLE_EQ(OrvoSleepClock::faceSide(QSizeF(400, 1200)), 0.88 * 400);
}

TEST(SleepClockArtworkTest, EachGroupRebuildsOnlyOnItsOwnChange) {
  OrvoClockArtwork art;
  art.prepare(QSizeF(400, 400), 1.0, 0.0, 1.0);
  // An identical second call must build nothing, so the counters stay at one.
  art.prepare(QSizeF(400, 400), 1.0, 0.0, 1.0);
  EXPECT_EQ(art.sizeBuilds(), 1);
  EXPECT_EQ(art.angleBuilds(), 1);
  EXPECT_EQ(art.glowBuilds(), 1);
  art.prepare(QSizeF(400, 400), 1.5, 0.0, 1.0);
  EXPECT_EQ(art.sizeBuilds(), 1);
  EXPECT_EQ(art.angleBuilds(), 2);
  EXPECT_EQ(art.glowBuilds(), 1);
  art.prepare(QSizeF(400, 400), 1.5, 0.78, 1.0);
  EXPECT_EQ(art.angleBuilds(), 2);
  EXPECT_EQ(art.glowBuilds(), 2);
  // The radius is half of 400, so the sigma is 200 * (0.025 + 0.0312) = 11.24.
  EXPECT_NEAR(art.handGlowSigma(), 200 * (0.025 + 0.04 * 0.78), 1e-9);
  EXPECT_NEAR(art.markerColor().alphaF(), 0.72 + 0.28 * 0.78, 0.01);
  // A new size rebuilds the angle and glow groups as well, although their own inputs are
  // unchanged. The radius follows the shorter side: 300 / 2 = 150.
  art.prepare(QSizeF(300, 500), 1.5, 0.78, 1.0);
  EXPECT_EQ(art.sizeBuilds(), 2);
  EXPECT_EQ(art.angleBuilds(), 3);
  EXPECT_EQ(art.glowBuilds(), 3);
  EXPECT_DOUBLE_EQ(art.radius(), 150);
  // The hand points at the minute: 0.72 r from the centre.
  art.prepare(QSizeF(300, 500), 0.0, 0.78, 1.0);
  // The centre is (150, 250) and angle 0 points up, so the hand ends at y = 250 - 108 = 142.
  EXPECT_NEAR(art.handEnd().x(), 150, 1e-9);
  EXPECT_NEAR(art.handEnd().y(), 250 - 0.72 * 150, 1e-9);
}

class SleepClockTest : public ::testing::Test {
 protected:
  void SetUp() override { settings.setLifecycleState(OrvoLifecycleState::resumed); }
  void TearDown() override {
    // The scope goes first, so the settings are put back with nothing of this test left on screen.
    scope.reset();
    settings.setLifecycleState(OrvoLifecycleState::resumed);
    settings.setDisableAnimations(false);
  }

  // A clock on screen inside a media scope.
  OrvoSleepClock* show(bool disableAnimations = false) {
    settings.setDisableAnimations(disableAnimations);
    scope = std::make_unique<OrvoMediaScope>(&settings);
    auto* clock = new OrvoSleepClock(&fake, &settings);
    scope->setChild(clock);
    scope->resize(800, 600);
    scope->show();
    return clock;
  }

  OrvoPlatformSettings& settings = OrvoPlatformSettings::instance();
  OrvoFakeClock fake{localMicros(11, 59, 58)};
  std::unique_ptr<OrvoMediaScope> scope;
};

TEST_F(SleepClockTest, NoonStartsBothPulsesMovesTheLitOrbAndChimesForTenSeconds) {
  OrvoSleepClock* clock = show();
  ASSERT_TRUE(clock->isTicking());
  // One second at a time, so that the last second before noon is seen with orb 11 still lit.
  fake.advanceSeconds(1);
  EXPECT_EQ(clock->moment().time.time(), QTime(11, 59, 59));
  EXPECT_TRUE(clock->orb(11)->isCurrent());
  EXPECT_EQ(clock->accessibleName(), "Sleep clock mode. Local time 11:59 AM.");
  fake.advanceSeconds(1);
  EXPECT_EQ(clock->moment().time.time(), QTime(12, 0, 0));
  EXPECT_TRUE(clock->orb(0)->isCurrent());
  EXPECT_FALSE(clock->orb(11)->isCurrent());
  EXPECT_DOUBLE_EQ(clock->glow(), 0.78);
  // Both pulses run (the animation timer may take a moment to start on a busy machine).
  EXPECT_TRUE(QTest::qWaitFor([&] { return clock->minutePulse() > 0.0 && clock->hourPulse() > 0.0; }, 2000));
  EXPECT_EQ(clock->accessibleName(), "Sleep clock mode. Local time 12:00 PM.");
  fake.advanceSeconds(10);
  EXPECT_EQ(clock->moment().time.time(), QTime(12, 0, 10));
  EXPECT_DOUBLE_EQ(clock->glow(), 0.0);
}

TEST_F(SleepClockTest, WithAnimationsDisabledItTicksWithoutPulses) {
  orvo::test::SteeredAnimationDriver animations;
  OrvoSleepClock* clock = show(true);
  fake.advanceSeconds(2);
  EXPECT_EQ(clock->moment().time.time(), QTime(12, 0, 0));
  animations.step(60);
  QCoreApplication::processEvents();
  EXPECT_EQ(clock->minutePulse(), 0.0);
  EXPECT_EQ(clock->hourPulse(), 0.0);
  // Ten seconds past noon the chime is over, so the orbs show their bare base light: 1.0 for the
  // current one and 0.045 for the others.
  fake.advanceSeconds(10);
  EXPECT_DOUBLE_EQ(clock->orb(0)->light(), 1.0);
  EXPECT_DOUBLE_EQ(clock->orb(5)->light(), 0.045);
  EXPECT_EQ(clock->orb(5)->glowExtent(), 0.0);
}

TEST_F(SleepClockTest, APauseStopsTheTimerAndAResumeTicksAtOnce) {
  OrvoSleepClock* clock = show();
  settings.setLifecycleState(OrvoLifecycleState::paused);
  EXPECT_FALSE(clock->isTicking());
  // The paused clock keeps its old moment. On resume it must read the time at once, without a
  // further advance: 11:59:58 plus 125 seconds is 12:02:03.
  fake.advanceSeconds(125);
  EXPECT_EQ(clock->moment().time.time(), QTime(11, 59, 58));
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_TRUE(clock->isTicking());
  EXPECT_EQ(clock->moment().time.time(), QTime(12, 2, 3));
  settings.setLifecycleState(OrvoLifecycleState::inactive);
  EXPECT_FALSE(clock->isTicking());
}

TEST_F(SleepClockTest, AHiddenClockDoesNotTick) {
  OrvoSleepClock* clock = show();
  scope->hide();
  EXPECT_FALSE(clock->isTicking());
  scope->show();
  EXPECT_TRUE(clock->isTicking());
}

TEST_F(SleepClockTest, OrbsSitOnTheRingAndTheCurrentOneIsLarger) {
  OrvoSleepClock* clock = show(true);
  // The real width is used from here on, since widget geometry is in whole pixels. The height
  // limits the face: 0.58 * 600 = 348. An orb is then 0.027 * 348, about 9.4 across, and the
  // current one 1.9 times that.
  const double s = clock->face()->width();
  EXPECT_NEAR(s, 0.58 * 600, 1.0);
  EXPECT_NEAR(clock->orb(11)->diameter(), 0.027 * s * 1.9, 1e-9);
  EXPECT_NEAR(clock->orb(3)->diameter(), 0.027 * s, 1e-9);
  // Index 0 at the top, 3 to the right.
  const QPointF face = QRectF(clock->face()->geometry()).center();
  EXPECT_NEAR(QRectF(clock->orb(0)->geometry()).center().y(), face.y() - 0.415 * s, 1.5);
  EXPECT_NEAR(QRectF(clock->orb(3)->geometry()).center().x(), face.x() + 0.415 * s, 1.5);
  EXPECT_EQ(clock->orb(11)->fill(), QColor(Qt::white));
}

}  // namespace
