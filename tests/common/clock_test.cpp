/*
 * Checks the conversion between ISO 8601 text and microseconds since 1970, and the clocks that
 * timers and sleeps run on. Most timer tests use a fake clock that moves only when told to:
 * advancing it runs the callbacks that fall due, so minutes pass without waiting. The system clock
 * is read directly for stamps and monotonic time, and its sleeps need the real event loop to run.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>

#include "app/common/orvo_clock.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr qint64 kSecond = 1000000;

TEST(OrvoIso8601, FormatsMillisecondsAlwaysAndMicrosecondsWhenSet) {
  struct Case {
    qint64 micros;
    const char* text;
  };
  // Six digits appear only when the count is not a whole millisecond: 250000 gives .250, but
  // 250001 gives .250001. A count of -1 is the last microsecond of 1969, so the split into seconds
  // and fraction must round down, not towards zero. Each text is also parsed back to its count.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1767225600000000 + 250000, "2026-01-01T00:00:00.250Z"},
      {1767225600000000 + 250001, "2026-01-01T00:00:00.250001Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvoIso8601Utc(c.micros), QString::fromLatin1(c.text));
    EXPECT_EQ(orvoParseIso8601(QString::fromLatin1(c.text)), c.micros) << c.text;
  }
}

TEST(OrvoIso8601, ParsesZonesAndRefusesNonsense) {
  const qint64 base = 1767225600000000;  // 2026-01-01T00:00:00Z
  EXPECT_EQ(orvoParseIso8601(u"2026-01-01T01:30:00+01:30"), base);
  EXPECT_EQ(orvoParseIso8601(u"2025-12-31T19:00:00-0500"), base);
  // A seventh digit is cut off, not rounded: .1234567 gives 123456, where rounding would give
  // 123457.
  EXPECT_EQ(orvoParseIso8601(u"2026-01-01 00:00:00.1234567Z"), base + 123456);
  EXPECT_EQ(orvoParseIso8601(u"2026-01-01T00:00Z"), base);
  // Years a microsecond count still holds parse (it holds about 1970 ± 292,277 years).
  EXPECT_EQ(orvoParseIso8601(u"292277-01-01T00:00:00Z"), QDateTime(QDate(292277, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() * kSecond);
  EXPECT_EQ(orvoParseIso8601(u"-290000-01-01T00:00:00Z"), QDateTime(QDate(-290000, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch() * kSecond);
  // A bare date means midnight in the local zone, so the expected value is built in that zone too
  // and the test holds wherever it runs.
  const QDateTime local(QDate(2026, 1, 1), QTime(0, 0));
  EXPECT_EQ(orvoParseIso8601(u"2026-01-01"), local.toSecsSinceEpoch() * kSecond);
  EXPECT_EQ(orvoParseIso8601(orvoIso8601Local(base + 7)), base + 7);
  // The refused texts cover impossible months, days and hours, leftovers after the zone, even a
  // lone newline, and years whose microsecond count would overflow 64 bits.
  for (const char16_t* bad : {u"", u"2026-13-01", u"2026-02-30T00:00:00Z", u"2026-01-01T25:00:00Z",
                              u"2026-01-01T00:00:00Zjunk", u"2026-01-01T00:00:00Z\n", u"yesterday",
                              u"300000-01-01T00:00:00Z", u"-300000-01-01T00:00:00Z", u"999999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(orvoParseIso8601(bad).has_value()) << QString::fromUtf16(bad).toStdString();
  }
}

TEST(OrvoClock, UniqueStampsStrictlyIncrease) {
  OrvoFakeClock clock;
  const qint64 a = clock.uniqueStampMicros();
  const qint64 b = clock.uniqueStampMicros();
  EXPECT_EQ(a, clock.nowMicros());
  EXPECT_EQ(b, a + 1);
  clock.advance(10);
  // The clock now reads a + 10, past the last stamp a + 1, so the stamp follows the clock again
  // instead of counting up by one.
  EXPECT_EQ(clock.uniqueStampMicros(), a + 10);
  OrvoClock& system = OrvoClock::system();
  qint64 last = 0;
  // Calls this close together can fall in the same microsecond, where the plain time would repeat.
  for (int i = 0; i < 1000; ++i) {
    const qint64 stamp = system.uniqueStampMicros();
    ASSERT_GT(stamp, last);
    last = stamp;
  }
}

TEST(OrvoFakeClock, FiresDueTimersInOrderAtTheirTime) {
  OrvoFakeClock clock;
  const qint64 start = clock.nowMicros();
  std::vector<std::pair<int, qint64>> fired;
  // The latest timer is scheduled first, so the order of firing has to come from the due times.
  clock.schedule(30 * kSecond, [&] { fired.push_back({30, clock.nowMicros() - start}); });
  clock.schedule(10 * kSecond, [&] {
    fired.push_back({10, clock.nowMicros() - start});
    // Scheduled while advancing and due inside the window: fires in the same advance.
    clock.schedule(5 * kSecond, [&] { fired.push_back({15, clock.nowMicros() - start}); });
  });
  const auto cancelled = clock.schedule(20 * kSecond, [&] { fired.push_back({20, 0}); });
  clock.cancel(cancelled);
  clock.advanceSeconds(29);
  // Each callback sees the clock at its own due time, not at the end of the advance: the inner
  // timer, set at 10 s for 5 s more, reads 15 s.
  EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{10, 10 * kSecond}, {15, 15 * kSecond}}));
  EXPECT_EQ(clock.nowMicros() - start, 29 * kSecond);
  clock.advanceSeconds(1);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2].first, 30);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(OrvoFakeClock, SleepAndRepeatingTimer) {
  OrvoFakeClock clock;
  bool woke = false;
  auto sleeper = [&]() -> QCoro::Task<void> {
    co_await clock.sleep(600 * kSecond);
    woke = true;
  };
  // A QCoro task starts running when called, so the sleep is already pending before the clock
  // moves.
  auto task = sleeper();
  clock.advanceSeconds(599);
  EXPECT_FALSE(woke);
  clock.advanceSeconds(1);
  EXPECT_TRUE(woke);

  OrvoClockTimer timer(clock);
  int ticks = 0;
  QObject::connect(&timer, &OrvoClockTimer::timeout, [&] {
    // Stopping from inside the timeout must hold within the same advance, or the 10 seconds would
    // give ten ticks.
    if (++ticks == 3) timer.stop();
  });
  timer.start(kSecond);
  clock.advanceSeconds(10);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer.isActive());
}

TEST(OrvoSystemClock, SleepsOnTheEventLoop) {
  OrvoClock& clock = OrvoClock::system();
  const qint64 before = clock.nowMicros();
  orvo::test::waitFor(clock.sleep(20000));
  // The bound leaves 1 ms of the 20 ms for a timer that wakes slightly early.
  EXPECT_GE(clock.nowMicros() - before, 19000);
  bool fired = false;
  const auto id = clock.schedule(1000, [&] { fired = true; });
  clock.cancel(id);
  // Sleeping well past the 1 ms delay gives the cancelled callback its chance to run, if it were
  // still scheduled.
  orvo::test::waitFor(clock.sleep(10000));
  EXPECT_FALSE(fired);
}

}  // namespace

TEST(OrvoFakeClock, WallClockCanJumpWhileMonotonicTimeOnlyAdvances) {
  OrvoFakeClock clock;
  const qint64 wall = clock.nowMicros();
  const qint64 mono = clock.monotonicMicros();
  // Only the wall clock goes back an hour; the advance below then moves both clocks by the same
  // 5000 microseconds.
  clock.setWallClock(wall - 3600000000);
  EXPECT_EQ(clock.nowMicros(), wall - 3600000000);
  EXPECT_EQ(clock.monotonicMicros(), mono);
  clock.advanceMillis(5);
  EXPECT_EQ(clock.nowMicros(), wall - 3600000000 + 5000);
  EXPECT_EQ(clock.monotonicMicros(), mono + 5000);
  const qint64 a = OrvoClock::system().monotonicMicros();
  EXPECT_LE(a, OrvoClock::system().monotonicMicros());
}
