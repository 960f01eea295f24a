// The usage timeline: active windows, local midnights, wall-clock changes, and its file.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_files.h"
#include "app/rewards/orvo_usage_timeline.h"
#include "tests/support/orvo_local_zone.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::localMicros;

namespace {

// Timestamps and durations in this suite are plain microsecond counts, so one second is a million.
constexpr qint64 kSecond = 1'000'000;

// "HH:MM:SS-HH:MM:SS" per interval, in local time.
std::string timelineText(const QList<OrvoUsageInterval>& intervals) {
  // The date and everything below a second are left out, so two texts can match although their
  // days or fractions differ. Tests that care about those compare fileBytes() instead.
  std::string text;
  for (const OrvoUsageInterval& interval : intervals) {
    if (!text.empty()) text += " ";
    const auto clock = [](qint64 micros) {
      return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime).toString(QStringLiteral("HH:mm:ss")).toStdString();
    };
    text += clock(interval.start) + "-" + clock(interval.end);
  }
  return text;
}

// Members are built in the order they are declared, and that order matters: the zone comes first
// because localMicros turns 14:00 into a timestamp by the local zone, and the clock comes before
// the timeline that reads it. The timeline follows later changes to this clock, so the clock has
// to outlive it.
class UsageTimeline : public ::testing::Test {
 protected:
  orvo::test::LocalZone zone{"Europe/Berlin"};
  OrvoFakeClock clock{localMicros(2026, 3, 5, 14, 0)};
  OrvoUsageTimeline timeline{clock};
  QTemporaryDir dir;

  QString file() const { return dir.path() + QStringLiteral("/state/usage/ada.json"); }
  // WriteOnly truncates, so repeated calls replace the earlier content. A failed ASSERT leaves
  // just this helper, and the calling test still runs on.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file()).path());
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  // The word "missing" makes a comparison fail with a readable text where an empty array could
  // pass for an empty file.
  QByteArray readFile() const {
    QFile in(file());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("missing");
  }
};

// Each step: advance by `after` seconds, then click (or stop when `stop`).
struct TimelineStep {
  // The wait comes before the action, so {0}, {5} means clicks at 14:00:00 and 14:00:05.
  qint64 after;
  bool stop = false;
};

struct TimelineCase {
  const char* name;
  std::vector<TimelineStep> steps;
  // Seconds that pass between the last step and the reading of the result.
  qint64 thenSeconds;
  const char* intervals;
  bool active;
};

TEST_F(UsageTimeline, ClicksOpenFifteenSecondWindowsThatMergeOrEnd) {
  // A click keeps use open for 15 s from that click. With clicks at 0 and 5 s, the second falls
  // inside the first window and moves its end to 14:00:20. With clicks at 0 and 20 s, the first
  // window has already ended at 14:00:15, so a second interval begins and ends at 14:00:35.
  const std::vector<TimelineCase> cases = {
      {"one click", {{0}}, 5, "14:00:00-14:00:05", true},
      {"its window ends 15 s later", {{0}}, 30, "14:00:00-14:00:15", false},
      {"5 s apart: one interval", {{0}, {5}}, 60, "14:00:00-14:00:20", false},
      {"20 s apart: two intervals", {{0}, {20}}, 60, "14:00:00-14:00:15 14:00:20-14:00:35", false},
      {"stop closes at once", {{0}, {4, true}}, 60, "14:00:00-14:00:04", false},
      {"stop with nothing open", {{0, true}}, 5, "", false},
  };
  for (const TimelineCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row gets its own clock and timeline, since intervals left over from an earlier row
    // would show up in the next one.
    OrvoFakeClock rowClock{localMicros(2026, 3, 5, 14, 0)};
    OrvoUsageTimeline rowTimeline{rowClock};
    for (const TimelineStep& step : row.steps) {
      rowClock.advanceSeconds(step.after);
      step.stop ? rowTimeline.stop() : rowTimeline.click();
    }
    rowClock.advanceSeconds(row.thenSeconds);
    EXPECT_EQ(timelineText(rowTimeline.intervals()), row.intervals);
    EXPECT_EQ(rowTimeline.isActive(), row.active);
    // intervals() must already show the right end without a tick, so the tick that follows may not
    // change the answer.
    rowTimeline.tick();
    EXPECT_EQ(timelineText(rowTimeline.intervals()), row.intervals);
  }
}

TEST_F(UsageTimeline, IntervalsOlderThanTwoDaysFallOutAtATick) {
  timeline.click();
  // An interval's age counts from its end. Here the 48-hour limit lies at 14:00:14, past the start
  // at 14:00:00 but before the end at 14:00:15, so the interval stays. Two seconds later the limit
  // is 14:00:16 and the next tick drops it.
  clock.advanceSeconds(48 * 3600 + 14);
  timeline.tick();
  EXPECT_EQ(timelineText(timeline.intervals()), "14:00:00-14:00:15");
  clock.advanceSeconds(2);
  EXPECT_EQ(timelineText(timeline.intervals()), "14:00:00-14:00:15");  // only a tick prunes
  timeline.tick();
  EXPECT_EQ(timelineText(timeline.intervals()), "");
}

TEST_F(UsageTimeline, UseAcrossMidnightCountsTodayOnlyAndIsSavedAsOneEntryPerDay) {
  clock.setWallClock(localMicros(2026, 3, 5, 23, 50));
  for (int i = 0; i < 120; ++i) {  // a click every 10 s until 00:10
    timeline.click();
    clock.advanceSeconds(10);
  }
  // The last click was at 00:09:50 and its window would run to 00:10:05. Stopping at 00:10:00 cuts
  // it there, which gives the even twenty minutes.
  timeline.stop();
  EXPECT_EQ(timelineText(timeline.intervals()), "23:50:00-00:10:00");
  EXPECT_EQ(timeline.todayMilliseconds(), 10 * 60 * 1000);
  // In memory the stretch is one interval; the split at local midnight appears in the saved form.
  EXPECT_EQ(timeline.fileBytes(),
            QByteArray(R"([{"start":"2026-03-05T23:50:00.000","end":"2026-03-06T00:00:00.000"},)"
                       R"({"start":"2026-03-06T00:00:00.000","end":"2026-03-06T00:10:00.000"}])"));

  // Saved and read back by a timeline of its own: the same ten minutes today.
  orvo::test::waitFor(timeline.save(file()));
  EXPECT_FALSE(QFile::exists(file() + QStringLiteral(".tmp")));
  // Sharing the clock keeps "today" at 6 March for the second timeline. The two saved entries
  // touch at midnight and must read back as one interval.
  OrvoUsageTimeline again{clock};
  orvo::test::waitFor(again.restore(file()));
  EXPECT_EQ(timelineText(again.intervals()), "23:50:00-00:10:00");
  EXPECT_EQ(again.todayMilliseconds(), 10 * 60 * 1000);
}

TEST_F(UsageTimeline, TodayCountsWholeMillisecondsPerIntervalAndTheFileKeepsMicroseconds) {
  clock.advance(250'123);  // 14:00:00.250123
  timeline.click();
  // The length is 1000.999 ms and counts as 1000. Rounding both ends down first would give 1251 -
  // 250 = 1001, so it is the difference that gets truncated, not the ends.
  clock.advance(1'000'999);
  timeline.stop();
  EXPECT_EQ(timeline.todayMilliseconds(), 1000);
  EXPECT_EQ(timeline.fileBytes(),
            QByteArray(R"([{"start":"2026-03-05T14:00:00.250123","end":"2026-03-05T14:00:01.251122"}])"));
}

TEST_F(UsageTimeline, TheDayTheClocksGoForwardHasOneHourLess) {
  // 2026-03-29: 02:00 becomes 03:00 in Berlin; 01:50 to 03:10 local is twenty minutes of use.
  clock.setWallClock(localMicros(2026, 3, 29, 1, 50));
  // 120 steps of 10 s are 1200 s of real time, though the local labels lie 80 minutes apart. The
  // sum must therefore come from the timestamps, not from the local times.
  for (int i = 0; i < 120; ++i) {
    timeline.click();
    clock.advanceSeconds(10);
  }
  timeline.stop();
  EXPECT_EQ(timelineText(timeline.intervals()), "01:50:00-03:10:00");
  EXPECT_EQ(timeline.todayMilliseconds(), 20 * 60 * 1000);
}

TEST_F(UsageTimeline, AWallClockSetBackEndsTheOpenStretchWhereItWasLastSeen) {
  timeline.click();
  clock.advanceSeconds(5);
  // This is the last look at the clock before it jumps, so the old stretch ends at 14:00:05 and
  // not at its window's end, 14:00:15.
  timeline.tick();
  clock.setWallClock(localMicros(2026, 3, 5, 13, 0));  // an hour back
  timeline.click();
  clock.advanceSeconds(10);
  // The list is ordered by start time, so the stretch recorded later comes first.
  EXPECT_EQ(timelineText(timeline.intervals()), "13:00:00-13:00:10 14:00:00-14:00:05");
  EXPECT_TRUE(timeline.isActive());

  // Set forward past the window: the open stretch ends where its window ended.
  clock.setWallClock(localMicros(2026, 3, 5, 16, 0));
  timeline.tick();
  EXPECT_EQ(timelineText(timeline.intervals()), "13:00:00-13:00:15 14:00:00-14:00:05");
  EXPECT_FALSE(timeline.isActive());
}

TEST_F(UsageTimeline, RestoreKeepsOnlyPlausibleEntriesInFrontOfWhatWasRecorded) {
  timeline.click();  // recorded before the file was read
  clock.advanceSeconds(20);
  // The time is now 14:00:20. A bad entry costs only itself, and the good ones around it are still
  // read. The third entry is one second longer than 24 hours. The last one is from the day before,
  // so it moves to the front of the result.
  writeFile(R"([
    {"start":"2026-03-05T09:00:00.000","end":"2026-03-05T09:30:00.000"},
    {"start":"2026-03-03T10:00:00.000","end":"2026-03-03T11:00:00.000"},
    {"start":"2026-03-04T08:00:00.000","end":"2026-03-05T08:00:01.000"},
    {"start":"2026-03-05T13:00:00.000","end":"2026-03-05T15:00:00.000"},
    {"start":"2026-03-05T10:00:00.000","end":"2026-03-05T10:00:00.000"},
    {"start":"2026-03-05T11:00:00.000"},
    {"start":"yesterday","end":"2026-03-05T11:00:00.000"},
    {"start":true,"end":"2026-03-05T11:00:00.000"},
    [1, 2], "text", null,
    {"start":"2026-03-05T11:00:00Z","end":"2026-03-05T11:10:00Z"},
    {"start":"2026-03-04T07:00:00.000","end":"2026-03-04T07:00:05.000"}
  ])");
  orvo::test::waitFor(timeline.restore(file()));
  // Kept: 09:00-09:30, the UTC entry (12:00-12:10 local) and yesterday's 07:00:00-07:00:05
  // (older than 48 hours, over 24 hours long, ending in the future, empty, broken: dropped).
  EXPECT_EQ(timelineText(timeline.intervals()), "07:00:00-07:00:05 09:00:00-09:30:00 12:00:00-12:10:00 14:00:00-14:00:15");
  // 1800 + 600 + 15 seconds make 2,415,000 ms; yesterday's five seconds are listed but not
  // counted.
  EXPECT_EQ(timeline.todayMilliseconds(), (30 * 60 + 10 * 60 + 15) * 1000);
}

TEST_F(UsageTimeline, AFileThatCannotBeTrustedRestoresNothing) {
  const QByteArray entry = R"({"start":"2026-03-05T09:00:00.000","end":"2026-03-05T09:30:00.000"})";
  QByteArray tooMany = "[";
  // Every entry is valid by itself, so only the count can be the reason for refusing the file.
  for (int i = 0; i < OrvoUsageTimeline::kMostEntries + 1; ++i) tooMany += (i ? "," : "") + entry;
  tooMany += "]";
  QByteArray deep;
  for (int i = 0; i < 600; ++i) deep += "[";
  // Unlike a bad entry, each of these spoils the whole file. 1e400 is well-formed JSON but lies
  // beyond the range of a double.
  const std::vector<std::pair<const char*, QByteArray>> files = {
      {"10,001 entries", tooMany},
      {"not an array", R"({"start":"2026-03-05T09:00:00.000","end":"2026-03-05T09:30:00.000"})"},
      {"not JSON", "[{\"start\":"},
      {"bad UTF-8", "[\"\xff\"]"},
      {"deep nesting", deep},
      {"a huge number", "[1e400]"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    writeFile(bytes);
    OrvoUsageTimeline fresh{clock};
    orvo::test::waitFor(fresh.restore(file()));
    EXPECT_EQ(timelineText(fresh.intervals()), "");
  }
  // 10,000 entries are read.
  QByteArray most = "[";
  // The entries are identical and overlap completely, so they collapse into one interval.
  for (int i = 0; i < OrvoUsageTimeline::kMostEntries; ++i) most += (i ? "," : "") + entry;
  writeFile(most + "]");
  orvo::test::waitFor(timeline.restore(file()));
  EXPECT_EQ(timelineText(timeline.intervals()), "09:00:00-09:30:00");

  // A folder, or nothing, in the file's place.
  QFile::remove(file());
  orvo::test::waitFor(timeline.restore(file()));
  // This creates a folder named ada.json. waitFor throws when a future fails, so restore has to
  // finish normally here as well as for the missing file above.
  ASSERT_TRUE(QDir().mkpath(file()));
  OrvoUsageTimeline fresh{clock};
  orvo::test::waitFor(fresh.restore(file()));
  EXPECT_EQ(timelineText(fresh.intervals()), "");
}

TEST_F(UsageTimeline, SavingMakesTheFolderAndFailsWhenItCannot) {
  timeline.click();
  clock.advanceSeconds(3);
  // The window is still open, so the file gets the present moment, 14:00:03, as its end. The
  // folders state/usage do not exist yet and save has to create them.
  orvo::test::waitFor(timeline.save(file()));
  EXPECT_EQ(readFile(), R"([{"start":"2026-03-05T14:00:00.000","end":"2026-03-05T14:00:03.000"}])");
  // A plain file sits where the folder would have to be, so the folder cannot be made.
  const QString blocked = dir.path() + QStringLiteral("/plain");
  QFile plain(blocked);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  EXPECT_THROW(orvo::test::waitFor(timeline.save(blocked + QStringLiteral("/ada.json"))), OrvoIoError);
}

}  // namespace
