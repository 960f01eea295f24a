/*
 * Tests the light show from its colour tables up to the controller that plays it, with a fake
 * clock and with lights and audio that log their calls. The table tests map show time and sound
 * level straight to a colour code. The controller tests send requests with setEnabled(), wait
 * until the controller is settled and not busy, and then move time in ticks of 250 ms. What counts
 * is the order and time of the logged calls, and that lights and audio are given back after a stop
 * or a failure.
 */
#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <QtTest/QSignalSpy>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_glow_controller.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::waitUntil;
using Mode = OrvoGlowMode;

const QString kStartFailed = QStringLiteral("Devu could not start. Check light access and audio availability.");

// Lights that log every call with the show clock's time and fail where the test says.
struct LoggedLights : OrvoGlowLights {
  OrvoFakeClock& clock;
  // Clock value when the lights were built. The tests turn the show on before they move the clock,
  // so ms() equals the show time.
  qint64 origin;
  QStringList log;
  bool held = false;
  bool failAcquire = false, failSet = false, failRelease = false;
  // When set, acquire() waits here until the test completes it, which holds a start halfway. It
  // stays set afterwards, and later calls pass through the completed gate.
  std::optional<OrvoCompletion<void>> acquireGate;

  explicit LoggedLights(OrvoFakeClock& clock) : clock(clock), origin(clock.monotonicMicros()) {}
  qint64 ms() const { return (clock.monotonicMicros() - origin) / 1000; }

  QCoro::Task<void> acquire() override {
    // Logged before the wait, so a test can watch for this entry to know that a start has reached
    // the gate.
    log << QStringLiteral("acquire");
    if (acquireGate) {
      auto waiting = acquireGate->wait();
      co_await waiting;
    }
    if (failAcquire) throw OrvoStateError(QStringLiteral("An indicator is in use by the system."));
    held = true;
  }
  QCoro::Task<void> setColor(int code) override {
    log << QStringLiteral("set %1@%2").arg(code).arg(ms());
    if (failSet) throw OrvoStateError(QStringLiteral("write failed"));
    co_return;
  }
  QCoro::Task<void> release() override {
    log << QStringLiteral("release");
    // The lights count as given back even when the release then fails. A release without a
    // successful acquire before it does nothing and cannot fail.
    const bool was = std::exchange(held, false);
    if (was && failRelease) throw OrvoStateError(QStringLiteral("Unable to restore an indicator."));
    co_return;
  }
  QStringList writes() const { return log.filter(QStringLiteral("set ")); }
};

// A capture whose levels the test adds; a stop ends the level channel, as the real one does.
struct LoggedAudio : OrvoGlowAudio {
  QStringList log;
  std::shared_ptr<OrvoGlowLevels> levels;
  bool failStart = false, failStop = false;

  QCoro::Task<std::shared_ptr<OrvoGlowLevels>> start(bool voice) override {
    log << (voice ? QStringLiteral("start voice") : QStringLiteral("start sound"));
    if (failStart) throw OrvoStateError(QStringLiteral("Capture cancelled."));
    // Each start opens a new channel, which the test and the controller share. After a failed
    // start there is none, so a test may use levels only once the capture has begun.
    levels = std::make_shared<OrvoGlowLevels>();
    co_return std::shared_ptr<OrvoGlowLevels>(levels);
  }
  QCoro::Task<void> stop() override {
    log << QStringLiteral("stop");
    // The member is emptied before the channel closes, so a second stop finds nothing to close.
    // The controller calls stop() even before a first start, which must be harmless. A requested
    // failure is thrown only after the channel has ended.
    if (auto ending = std::exchange(levels, nullptr)) ending->close();
    if (failStop) throw OrvoStateError(QStringLiteral("stop failed"));
    co_return;
  }
};

class GlowControllerTest : public ::testing::Test {
 public:
  OrvoFakeClock clock;
  std::shared_ptr<LoggedLights> lights = std::make_shared<LoggedLights>(clock);
  std::shared_ptr<LoggedAudio> audio = std::make_shared<LoggedAudio>();
  // Declared last, so the controller is built after the clock, lights and audio it uses and
  // destroyed before them.
  OrvoGlowController devu{audio, lights, &clock};

  // Both conditions are needed: settled() covers rendering, as runFor() uses it after each tick,
  // and busy() covers a start or stop in progress.
  void settle() { ASSERT_TRUE(waitUntil([&] { return devu.settled() && !devu.busy(); })); }
  void turnOn(Mode mode) {
    auto starting = devu.setEnabled(true, mode);
    settle();
  }
  // Moves show time on by ticks, letting each tick's render finish.
  void runFor(qint64 ms) {
    // Time moves in whole ticks, so a length that is no multiple of 250 is rounded up.
    for (qint64 done = 0; done < ms; done += 250) {
      clock.advanceMillis(250);
      ASSERT_TRUE(waitUntil([&] { return devu.settled(); }));
    }
  }
};

// The cases sit on both sides of the step edges. Code 1 lasts to 23999 ms and 3 begins at 24000;
// the first pause is dark from 41000 to 42499. The show repeats after 180000 ms, so 221500 falls
// at 41500 of the second round, inside the same pause.
TEST(GlowShowTest, NightShowFollowsItsEighteenStepsAndDarkPauses) {
  const struct {
    qint64 ms;
    int code;
  } cases[] = {
      {0, 1},      {23999, 1},  {24000, 3},  {36000, 2},  {40999, 2},  {41000, 0},  {41500, 0},
      {42499, 0},  {42500, 2},  {48000, 3},  {60000, 6},  {70000, 7},  {74000, 6},  {106000, 5},
      {107000, 0}, {108499, 0}, {108500, 5}, {114000, 4}, {147000, 0}, {148500, 2}, {152500, 3},
      {179999, 1}, {180000, 1}, {221500, 0}, {222500, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(OrvoGlowShow::night(c.ms * 1000), c.code) << c.ms << " ms";
}

// The levels form bands that begin at 0.04, 0.25, 0.55 and 0.85, each including its lower edge.
// Below the first, and for NaN or infinity, the code is 0. The lower three bands have two colours
// that swap every 8 s: level 0.04 gives 1 at 0 s, 2 at 8 s and 1 again at 16 s. The top band gives
// 7 in both phases.
TEST(GlowShowTest, ResponsiveBandsAlternateEveryEightSeconds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    qint64 seconds;
    double level;
    int code;
  } cases[] = {
      {0, 0.0399, 0}, {0, nan, 0},   {0, inf, 0},    {0, 0.04, 1},  {8, 0.04, 2},  {16, 0.24, 1}, {0, 0.25, 3},
      {9, 0.54, 5},   {0, 0.55, 6},  {15, 0.84, 4},  {0, 0.85, 7},  {8, 1.0, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrvoGlowShow::responsive(c.seconds * 1000000, c.level), c.code) << c.seconds << " s, " << c.level;
  }
}

TEST_F(GlowControllerTest, NightShowWritesAtMostOnceASecondAndGoesDarkInItsPauses) {
  turnOn(Mode::night);
  EXPECT_TRUE(devu.running());
  EXPECT_EQ(lights->writes(), (QStringList{QStringLiteral("set 1@0")}));
  runFor(41500);
  EXPECT_EQ(devu.colorCode(), 0);
  runFor(1000);
  EXPECT_EQ(devu.colorCode(), 2);
  // Brings the total to 221500 ms, which is in the first pause of the second round.
  runFor(179000);
  EXPECT_EQ(devu.colorCode(), 0);
  EXPECT_TRUE(lights->writes().contains(QStringLiteral("set 0@41000")));
  EXPECT_TRUE(lights->writes().contains(QStringLiteral("set 2@42500")));
  // Lets the first write at 0 ms pass the check for a gap of one second.
  qint64 previous = -1000;
  for (const QString& write : lights->writes()) {
    const qint64 at = write.section(QLatin1Char('@'), 1).toLongLong();
    EXPECT_GE(at - previous, 1000) << qPrintable(write);
    previous = at;
  }
}

TEST_F(GlowControllerTest, SoundShowStaysDarkInSilenceAndLightsAsSoonAsTheLevelReachesTheThreshold) {
  turnOn(Mode::sound);
  EXPECT_EQ(audio->log, (QStringList{QStringLiteral("stop"), QStringLiteral("start sound")}));
  audio->levels->add(0);
  runFor(500);
  EXPECT_TRUE(lights->writes().isEmpty());
  // Each new level moves the smoothed one by 0.4 of the difference, so 0.1 after silence gives
  // 0.04, exactly the lowest lit level. Nothing has been written yet, so no earlier write delays
  // this one and it goes out on the next tick, at 750 ms.
  audio->levels->add(0.1);  // smoothed to 0.04
  runFor(250);
  EXPECT_EQ(lights->writes(), (QStringList{QStringLiteral("set 1@750")}));
}

TEST_F(GlowControllerTest, AWantedChangeInsideTheSecondWaitsForALaterTick) {
  turnOn(Mode::voice);
  EXPECT_TRUE(audio->log.contains(QStringLiteral("start voice")));
  audio->levels->add(0.75);  // 0.3
  runFor(250);
  // Four steps of 0.4 towards 1 take 0.3 to 1 - 0.7 * 0.6^4, about 0.909, which is in the top
  // band. The colour is wanted at once, but the last write was at 250 ms, so it has to wait until
  // 1250 ms.
  for (int i = 0; i < 4; ++i) audio->levels->add(1.0);  // 0.909
  runFor(1000);
  EXPECT_EQ(lights->writes(), (QStringList{QStringLiteral("set 3@250"), QStringLiteral("set 7@1250")}));
}

TEST_F(GlowControllerTest, WithoutLevelsForASecondTheLevelFadesOnEveryTick) {
  turnOn(Mode::sound);
  audio->levels->add(0.5);  // 0.2 at show time 0
  runFor(1000);
  EXPECT_DOUBLE_EQ(devu.level(), 0.2);
  // At exactly 1000 ms the level is still untouched. The tick at 1250 ms is the first to fade it,
  // from 0.2 to 0.13, and the next one gives 0.0845.
  runFor(250);
  EXPECT_DOUBLE_EQ(devu.level(), 0.2 * 0.65);
  runFor(250);
  EXPECT_DOUBLE_EQ(devu.level(), 0.2 * 0.65 * 0.65);
}

TEST_F(GlowControllerTest, TurningOffWhileTheLightsAreTakenAbandonsTheStart) {
  lights->acquireGate = OrvoCompletion<void>();
  auto starting = devu.setEnabled(true, Mode::night);
  ASSERT_TRUE(waitUntil([&] { return lights->log.contains(QStringLiteral("acquire")); }));
  EXPECT_TRUE(devu.busy());
  // The stop is requested while the start still waits for the lights. When the gate opens, the
  // start finds itself outdated: it must hand the lights back and write no colour.
  auto stopping = devu.setEnabled(false);
  lights->acquireGate->complete();
  settle();
  EXPECT_FALSE(devu.running());
  EXPECT_FALSE(lights->held);
  EXPECT_TRUE(lights->writes().isEmpty());
  EXPECT_EQ(lights->log.count(QStringLiteral("acquire")), 1);
  EXPECT_EQ(lights->log.last(), QStringLiteral("release"));
}

TEST_F(GlowControllerTest, TurningOnTwiceQuicklyStartsOnlyTheSecondRequest) {
  // A start still taking the lights keeps the chain busy while two more requests queue.
  lights->acquireGate = OrvoCompletion<void>();
  auto busy = devu.setEnabled(true, Mode::night);
  ASSERT_TRUE(waitUntil([&] { return lights->log.contains(QStringLiteral("acquire")); }));
  auto first = devu.setEnabled(true, Mode::calm);
  auto second = devu.setEnabled(true, Mode::calm);
  // Two acquires are expected for three requests: the one already waiting at the gate and the one
  // for the last request. The middle request is skipped before it touches the lights, and the
  // outdated night start writes nothing, so the log has a single colour write.
  lights->acquireGate->complete();
  settle();
  EXPECT_TRUE(devu.running());
  EXPECT_EQ(devu.mode(), Mode::calm);
  EXPECT_EQ(lights->log.count(QStringLiteral("acquire")), 2);
  EXPECT_EQ(lights->writes(), (QStringList{QStringLiteral("set 1@0")}));
}

TEST_F(GlowControllerTest, SettersIgnoreWhatTheyMustNotTake) {
  QSignalSpy changed(&devu, &OrvoGlowController::changed);
  // One above the largest 24-bit colour, followed by one below the smallest. Rejected values leave
  // the old setting in place and send no signal.
  devu.setUltraRgb(0x1000000);
  devu.setUltraRgb(-1);
  devu.setSurroundingDim(1.5);
  devu.setSurroundingDim(-0.1);
  devu.setSurroundingDim(std::numeric_limits<double>::quiet_NaN());
  devu.setOutput(OrvoGlowOutput::ultra);  // unchanged
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(devu.ultraRgb().has_value());
  EXPECT_DOUBLE_EQ(devu.surroundingDim(), 0.6);

  devu.setUltraRgb(0xFFFFFF);
  // White has no hue of its own, and the result is then 0.0, not empty. Empty is kept for the case
  // where no colour is set.
  EXPECT_EQ(devu.ultraHue(), std::optional<double>(0.0));
  devu.setUltraRgb(std::nullopt);
  EXPECT_FALSE(devu.ultraHue().has_value());
  devu.setSurroundingDim(1.0);
  // The three accepted changes are the colour set, the colour cleared and the dimming at its upper
  // limit 1.0, which is still allowed.
  EXPECT_EQ(changed.count(), 3);

  lights->acquireGate = OrvoCompletion<void>();
  auto starting = devu.setEnabled(true);
  // Checked without waiting, because setEnabled() marks the controller busy before it returns. The
  // output cannot be changed in that state, but it can once the show is running.
  ASSERT_TRUE(devu.busy());
  devu.setOutput(OrvoGlowOutput::rgb);
  EXPECT_EQ(devu.output(), OrvoGlowOutput::ultra);
  lights->acquireGate->complete();
  settle();
  devu.setOutput(OrvoGlowOutput::rgb);
  EXPECT_EQ(devu.output(), OrvoGlowOutput::rgb);
  EXPECT_TRUE(devu.running());
}

TEST_F(GlowControllerTest, EveryFailureEndsTheShowWithItsSentence) {
  struct Case {
    const char* name;
    Mode mode;
    // arrange runs before the start and makes it fail; act runs after a successful start and
    // breaks the running show. Either may be empty.
    std::function<void(GlowControllerTest&)> arrange;
    std::function<void(GlowControllerTest&)> act;
    QString error;
  };
  const QList<Case> cases{
      {"lights cannot be taken", Mode::night, [](GlowControllerTest& t) { t.lights->failAcquire = true; }, {}, kStartFailed},
      {"capture cannot start", Mode::sound, [](GlowControllerTest& t) { t.audio->failStart = true; }, {}, kStartFailed},
      {"a colour write fails", Mode::night, [](GlowControllerTest& t) { t.lights->failSet = true; }, {},
       QStringLiteral("The light connection failed. Devu has stopped.")},
      {"capture breaks", Mode::sound, {}, [](GlowControllerTest& t) { t.audio->levels->addError(QStringLiteral("Audio capture ended.")); },
       QStringLiteral("Audio capture stopped. Try turning the show on again.")},
      {"capture ends", Mode::voice, {}, [](GlowControllerTest& t) { t.audio->levels->close(); },
       QStringLiteral("Audio capture ended. The lights are off.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lights = std::make_shared<LoggedLights>(clock);
    auto audio = std::make_shared<LoggedAudio>();
    OrvoGlowController devu(audio, lights, &clock);
    // The lambdas reach the fakes through the fixture, so its pointers are set to this case's own
    // pair. The local controller hides the fixture's, which keeps the fakes it was built with and
    // stays off.
    this->lights = lights;
    this->audio = audio;
    if (c.arrange) c.arrange(*this);
    auto starting = devu.setEnabled(true, c.mode);
    ASSERT_TRUE(waitUntil([&] { return devu.settled() && !devu.busy(); }));
    if (c.act) {
      c.act(*this);
      // The break is delivered through the event loop, so the controller may still look settled
      // right after act. Waiting for running() to turn false as well avoids checking too early.
      ASSERT_TRUE(waitUntil([&] { return devu.settled() && !devu.busy() && !devu.running(); }));
    }
    EXPECT_FALSE(devu.running());
    EXPECT_EQ(devu.error(), std::optional<QString>(c.error));
    EXPECT_FALSE(lights->held);
    EXPECT_EQ(devu.colorCode(), 0);
  }
}

TEST_F(GlowControllerTest, AModeChosenWhileOffClearsTheErrorAndStaysOff) {
  lights->failAcquire = true;
  turnOn(Mode::night);
  ASSERT_EQ(devu.error(), std::optional<QString>(kStartFailed));
  // Disabling with a mode while the show is off only stores the mode and clears the old error.
  auto choosing = devu.setEnabled(false, Mode::breathing);
  settle();
  EXPECT_EQ(devu.mode(), Mode::breathing);
  EXPECT_FALSE(devu.error().has_value());
  EXPECT_FALSE(devu.running());
}

TEST_F(GlowControllerTest, CloseKeepsTheFirstCleanupFailureAndThenIgnoresEverything) {
  turnOn(Mode::sound);
  // Set after the show has started, because a start calls stop() first and would fail on it. Both
  // cleanup steps fail here: the audio sentence is kept, and the lights are still released after
  // it.
  audio->failStop = true;
  lights->failRelease = true;
  auto closing = devu.close();
  ASSERT_TRUE(waitUntil([&] { return devu.settled() && !lights->held; }));
  EXPECT_EQ(devu.error(), std::optional<QString>(QStringLiteral("Audio capture could not be stopped.")));
  // A request after close() must leave the log exactly as it is, without even a new acquire entry.
  const QStringList before = lights->log;
  auto again = devu.setEnabled(true, Mode::night);
  QCoreApplication::processEvents();
  EXPECT_EQ(lights->log, before);
  EXPECT_FALSE(devu.running());
  EXPECT_TRUE(devu.isClosed());
}

}  // namespace
