// The flash LED's driver and controller: pulse timing on a fake clock, newer requests winning,
// and every failure ending with the light off.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_flashlight.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::contentOf;
using orvo::test::waitUntil;

// A brightness file that records each write with the fake clock's time in ms; fail(n, text) makes
// the write with that index fail.
struct ScriptedLed : OrvoFileFlashlightIo {
  // Without a clock each write is recorded at time 0. The fixture sets it before it builds the
  // driver.
  OrvoFakeClock* clock = nullptr;
  bool present = true;
  std::function<bool(int index, const QString& text)> fail;
  QStringList texts;
  QList<qint64> times;

  QCoro::Task<bool> exists(QString) override { co_return bool(present); }
  // The text and time are stored before the failure is thrown, so a failed write still counts in
  // texts and times. Indexes start at 0 and keep counting over failures.
  QCoro::Task<void> write(QString, QString text) override {
    const int index = int(texts.size());
    texts.append(text);
    times.append(clock ? clock->monotonicMicros() / 1000 : 0);
    if (fail && fail(index, text)) throw OrvoIoError(QStringLiteral("Flashlight brightness failed."), 5);
    co_return;
  }
};

class FlashlightTest : public ::testing::Test {
 protected:
  FlashlightTest() : clock(0) {
    led->clock = &clock;
    driver = std::make_shared<OrvoLinuxFlashlightDriver>(QStringLiteral("/led"), led, &clock);
  }
  qint64 ms() const { return clock.monotonicMicros() / 1000; }
  // Runs the task to its end, moving the fake clock a millisecond at a time while it waits (a new
  // request waits for the running pulse to reach its next step).
  template <typename T>
  T settle(QCoro::Task<T>&& task) {
    QCoro::Task<T> running = std::move(task);
    // Pending events run before the clock moves, so a task that needs no time leaves the clock
    // where it was and the write times stay exact. The limit of 1000 steps caps the simulated wait
    // at one second; a task still pending then is left to waitFor().
    for (int step = 0; step < 1000 && !running.isReady(); ++step) {
      QCoreApplication::processEvents();
      if (!running.isReady()) clock.advanceMillis(1);
    }
    return orvo::test::waitFor(std::move(running));
  }

  OrvoFakeClock clock;
  std::shared_ptr<ScriptedLed> led = std::make_shared<ScriptedLed>();
  std::shared_ptr<OrvoLinuxFlashlightDriver> driver;
};

// Returns the error message of a task without moving the fake clock. It suits requests that fail
// before they have to wait for a pulse; settle() is for the others.
QString flashFailure(QCoro::Task<void>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("(no failure)");
}

// The expected lit times fit level times 10, rounded with halves up and held between 1 and 9. So
// 0.25 gives 2.5 and then 3 ms, 0.994 would round to 10 but stays at 9, and 0.01 would round to 0
// but still lights for 1 ms.
TEST_F(FlashlightTest, LevelsBelowFullPulseTheirShareOfTenMilliseconds) {
  const struct {
    double level;
    int on;
  } cases[] = {{0.994, 9}, {0.85, 9}, {0.5, 5}, {0.25, 3}, {0.1, 1}, {0.01, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    led->texts.clear();
    led->times.clear();
    const qint64 start = ms();
    settle(driver->setLevel(c.level));
    ASSERT_EQ(led->texts, QStringList{QStringLiteral("1")});
    // Twenty milliseconds cover two periods and the start of a third. For level 0.25 the writes
    // fall at 0, 3, 10, 13 and 20 ms after the start.
    clock.advanceMillis(20);
    EXPECT_EQ(led->texts, (QStringList{"1", "0", "1", "0", "1"}));
    EXPECT_EQ(led->times, (QList<qint64>{start, start + c.on, start + 10, start + 10 + c.on, start + 20}));
    // Ends this pulse before the next level starts, so that the lists cleared at the top of the
    // loop receive writes of one level only.
    settle(driver->turnOff());
  }
  EXPECT_EQ(led->texts.last(), QStringLiteral("0"));
  const qsizetype written = led->texts.size();
  clock.advanceMillis(50);
  EXPECT_EQ(led->texts.size(), written) << "the pulse outlived the turn-off";
}

// From 0.995 upwards the LED is simply left on, and values above 1 count as full. The table in the
// test before this one has 0.994, which still pulses. No pending timer means that no pulse loop is
// waiting.
TEST_F(FlashlightTest, FullBrightnessWritesOneAndStartsNoPulse) {
  for (double level : {1.0, 0.995, 7.0}) {
    SCOPED_TRACE(level);
    led->texts.clear();
    settle(driver->setLevel(level));
    clock.advanceMillis(100);
    EXPECT_EQ(led->texts, QStringList{QStringLiteral("1")});
    EXPECT_EQ(clock.pendingTimers(), 0);
  }
}

TEST_F(FlashlightTest, ANewLevelEndsTheRunningPulseFirst) {
  settle(driver->setLevel(0.3));
  // Level 0.3 is lit for 3 ms. The new request comes at 1 ms and settle() moves the clock on until
  // the old loop wakes at 3 ms, which gives the second write time below. No "0" is written in
  // between, so the light does not blink.
  clock.advanceMillis(1);  // inside the lit part
  settle(driver->setLevel(1.0));
  // The old loop woke at the end of its lit part, saw the newer request and left the LED to it.
  EXPECT_EQ(led->times, (QList<qint64>{0, 3}));
  clock.advanceMillis(100);
  EXPECT_EQ(led->texts, (QStringList{"1", "1"}));
}

TEST_F(FlashlightTest, LevelZeroAndAMissingFile) {
  settle(driver->setLevel(0.0));
  EXPECT_EQ(led->texts, QStringList{QStringLiteral("0")});
  // With the file gone, setting a level fails with an error, while turning off completes quietly.
  // Neither writes, so the single "0" from the first request stays the only entry.
  led->present = false;
  EXPECT_EQ(flashFailure(driver->setLevel(0.5)), QStringLiteral("Flashlight hardware is unavailable."));
  settle(driver->turnOff());
  EXPECT_EQ(led->texts, QStringList{QStringLiteral("0")});
}

// Uses the real file access. The old content "255" and its newline must be gone after the write,
// not just its first byte changed. Opening a FIFO for writing normally blocks until a reader
// appears, so the write has to fail instead of hanging.
TEST(FlashlightFileTest, WritesTheTextAndRefusesAFifoWithoutWaiting) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/brightness");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("255\n");
  }
  OrvoFileFlashlightIo io;
  EXPECT_TRUE(orvo::test::waitFor(io.exists(file)));
  orvo::test::waitFor(io.write(file, QStringLiteral("1")));
  EXPECT_EQ(contentOf(file), QByteArray("1"));
  const QString fifo = dir.path() + QStringLiteral("/pipe");
  ASSERT_TRUE(orvo::test::makeFifo(fifo));
  EXPECT_TRUE(orvo::test::waitFor(io.exists(fifo)));
  EXPECT_EQ(flashFailure(io.write(fifo, QStringLiteral("1"))), QStringLiteral("Flashlight brightness failed."));
}

TEST_F(FlashlightTest, TheControllerStartsAtHalfAndNeverAsksBelowATenth) {
  OrvoFlashlightController controller(driver);
  int changes = 0;
  QObject::connect(&controller, &OrvoFlashlightController::changed, [&] { ++changes; });
  settle(controller.initialize());
  EXPECT_TRUE(controller.ready());
  EXPECT_TRUE(controller.available());
  EXPECT_EQ(changes, 1);
  settle(controller.toggle());
  EXPECT_TRUE(controller.on());
  EXPECT_DOUBLE_EQ(controller.level(), 0.5);
  // Half brightness is lit for 5 ms, so this step just reaches the first "0" of the pulse.
  clock.advanceMillis(5);
  EXPECT_EQ(led->times.at(1) - led->times.at(0), 5);
  // A request for zero is raised to 0.1 and the light stays on; switching off is left to toggle()
  // and turnOff(). The gap of 1 ms measured below shows that the raised level reaches the driver
  // too.
  settle(controller.setLevel(0.0));
  EXPECT_DOUBLE_EQ(controller.level(), 0.1);
  // Index of the newest write, which is the "1" that opens the pulse at the new level.
  const qsizetype from = led->texts.size() - 1;
  clock.advanceMillis(1);
  ASSERT_GT(led->times.size(), from + 1);
  EXPECT_EQ(led->times.at(from + 1) - led->times.at(from), 1);
  settle(controller.toggle());
  EXPECT_FALSE(controller.on());
  EXPECT_EQ(led->texts.last(), QStringLiteral("0"));
  settle(controller.toggle());
  EXPECT_DOUBLE_EQ(controller.level(), 0.1) << "toggling on uses the last level set";
}

TEST_F(FlashlightTest, AFailedFirstWriteTurnsTheLightOff) {
  // Only the first write fails, so the "0" that turns the light off afterwards gets through.
  led->fail = [](int index, const QString&) { return index == 0; };
  OrvoFlashlightController controller(driver);
  QStringList messages;
  QObject::connect(&controller, &OrvoFlashlightController::changed, [&] {
    // The message is recorded at each change because a later sentence replaces an earlier one. The
    // driver's own sentence is found only in this list, while message() ends with the
    // controller's. The rejected level 0.4 is not kept either.
    messages.append(controller.message().value_or(QString()));
  });
  settle(controller.initialize());
  settle(controller.setLevel(0.4));
  EXPECT_FALSE(controller.on());
  EXPECT_DOUBLE_EQ(controller.level(), 0.5);
  EXPECT_EQ(controller.message(), QStringLiteral("Flashlight could not be changed. It has been turned off."));
  EXPECT_TRUE(messages.contains(QStringLiteral("Flashlight brightness failed. It has been turned off.")));
  EXPECT_EQ(led->texts.last(), QStringLiteral("0"));
  clock.advanceMillis(50);
  EXPECT_EQ(led->texts.last(), QStringLiteral("0"));
}

TEST_F(FlashlightTest, ALaterPulseFailureArrivesAsTheControllersSentence) {
  // At level 0.5 the writes are "1" at 0, "0" at 5, "1" at 10 and "0" at 15 ms, so index 3 is the
  // end of the second lit part. By then setLevel() has long completed, and the failure has to
  // reach the controller another way.
  led->fail = [](int index, const QString&) { return index == 3; };
  OrvoFlashlightController controller(driver);
  settle(controller.initialize());
  settle(controller.setLevel(0.5));
  ASSERT_TRUE(controller.on());
  clock.advanceMillis(10);  // "0" at 5, "1" at 10, "0" at 15 fails
  clock.advanceMillis(5);
  ASSERT_TRUE(waitUntil([&] { return !controller.on(); }));
  EXPECT_EQ(controller.message(), QStringLiteral("Flashlight brightness failed. It has been turned off."));
  EXPECT_EQ(led->texts.last(), QStringLiteral("0"));
  const qsizetype written = led->texts.size();
  clock.advanceMillis(50);
  EXPECT_EQ(led->texts.size(), written);
}

TEST_F(FlashlightTest, AnOffThatFailsIsSaidUnlessAnotherSentenceShows) {
  OrvoFlashlightController controller(driver);
  settle(controller.initialize());
  // Fails by text and not by index, so each attempt to switch off fails. It is set after
  // initialize() to leave that step undisturbed.
  led->fail = [](int, const QString& text) { return text == QStringLiteral("0"); };
  settle(controller.turnOff());
  EXPECT_EQ(controller.message(), QStringLiteral("Flashlight could not confirm that it is off."));
}

TEST_F(FlashlightTest, WithoutTheFileNothingIsWritten) {
  led->present = false;
  OrvoFlashlightController controller(driver);
  settle(controller.initialize());
  EXPECT_TRUE(controller.ready());
  EXPECT_FALSE(controller.available());
  EXPECT_EQ(controller.message(), QStringLiteral("Flashlight is unavailable on this device."));
  int changes = 0;
  // Connected after initialize(), whose own change signal must not count here. A level set without
  // hardware is ignored without a signal.
  QObject::connect(&controller, &OrvoFlashlightController::changed, [&] { ++changes; });
  settle(controller.setLevel(0.7));
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(controller.on());
  EXPECT_TRUE(led->texts.isEmpty());
}

TEST_F(FlashlightTest, DisposingWhileThePulseRunsEndsWithOff) {
  auto controller = std::make_unique<OrvoFlashlightController>(driver);
  settle(controller->initialize());
  settle(controller->setLevel(0.7));
  int changes = 0;
  QObject::connect(controller.get(), &OrvoFlashlightController::changed, [&] { ++changes; });
  controller->dispose();
  // The controller is destroyed while its pulse is still running. The fixture keeps the driver
  // alive, and the light must still end off.
  controller.reset();
  clock.advanceMillis(10);
  // A last text of "0" alone proves little, since a running pulse also writes it in each dark
  // part. Only together with no pending timer does it show that the loop has ended.
  ASSERT_TRUE(waitUntil([&] { return led->texts.last() == QStringLiteral("0") && clock.pendingTimers() == 0; }));
  const qsizetype written = led->texts.size();
  clock.advanceMillis(50);
  EXPECT_EQ(led->texts.size(), written);
  EXPECT_EQ(changes, 0);
}

}  // namespace
