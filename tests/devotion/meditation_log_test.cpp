// The meditation time log: spans split at local midnights (also on a day the clocks change), the
// strict reading of the stored text, the chain of saves and the four totals.
#include <gtest/gtest.h>

#include <QtCore/QTimeZone>
#include <cstdlib>
#include <ctime>

#include "app/common/orvo_error.h"
#include "app/devotion/orvo_meditation_log.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Days = QList<std::pair<QString, qint64>>;

// Local time in a zone that changes its clocks (last Sunday of March and of October).
class BerlinTime {
 public:
  // The old value is copied before TZ is set, since the pointer from getenv may not survive the
  // change. tzset() then makes the C library read the new zone.
  BerlinTime() {
    const char* old = std::getenv("TZ");
    if (old) saved_ = QByteArray(old);
    qputenv("TZ", "Europe/Berlin");
    tzset();
  }
  ~BerlinTime() {
    if (saved_) {
      qputenv("TZ", *saved_);
    } else {
      // A variable that was not set is removed again rather than set to an empty text, because an
      // empty TZ means UTC and not the system's zone.
      qunsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<QByteArray> saved_;
};

QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }

class MeditationLogTest : public ::testing::Test {
 protected:
  // Declared first, so the zone is in force before the other members exist and is restored after
  // they are gone.
  BerlinTime zone;
  std::optional<QString> stored;
  bool readFails = false;
  bool writeFails = false;
  QStringList written;
  int changes = 0;

  std::unique_ptr<OrvoMeditationLog> makeLog() {
    // Both callbacks use the fixture's members, so logs made here share one store, and a test can
    // change it or make it fail between calls.
    auto log = std::make_unique<OrvoMeditationLog>(
        [this]() -> std::optional<QString> {
          if (readFails) throw OrvoStateError(QStringLiteral("Unable to read meditation time."));
          return stored;
        },
        [this](QString text) -> QCoro::Task<void> {
          // Thrown before the text is noted, so written lists successful saves alone.
          if (writeFails) throw OrvoStateError(QStringLiteral("Unable to save meditation time."));
          written.append(text);
          stored = text;
          co_return;
        });
    QObject::connect(log.get(), &OrvoMeditationLog::changed, [this] { ++changes; });
    return log;
  }
  static void record(OrvoMeditationLog& log, const QDateTime& start, qint64 millis) {
    // The log takes microseconds, while the tests count in milliseconds.
    orvo::test::waitFor(log.record(start, millis * 1000));
  }
};

TEST_F(MeditationLogTest, SpansSplitAtLocalMidnights) {
  auto log = makeLog();
  // Ten minutes fall before midnight (600000 ms) and twenty after it (1200000 ms).
  record(*log, local(2026, 3, 6, 23, 50), 30 * 60 * 1000);
  EXPECT_EQ(log->days(), (Days{{"2026-03-06", 600000}, {"2026-03-07", 1200000}}));
  EXPECT_EQ(written.last(), QStringLiteral("{\"2026-03-06\":600000,\"2026-03-07\":1200000}"));

  // Whole days in between get 24 hours; the spring day of 29 March has only 23.
  auto dst = makeLog();
  // Clearing the store after makeLog() still works, because a log reads it on first use and not
  // when it is created.
  stored.reset();
  // 72 hours from noon on the 27th split into 12, 24, 23 and 13 hours. Since the short day takes
  // one hour less, the span ends at 13:00 on the 30th.
  record(*dst, local(2026, 3, 27, 12, 0), qint64(72) * 3600 * 1000);
  EXPECT_EQ(dst->days(), (Days{{"2026-03-27", 43200000},
                               {"2026-03-28", 86400000},
                               {"2026-03-29", 82800000},
                               {"2026-03-30", 46800000}}));
  // A start given in another zone is taken in local time.
  auto utc = makeLog();
  stored.reset();
  // 23:30 UTC is 00:30 on the next day in Berlin in winter, so the minute belongs to the 11th.
  record(*utc, QDateTime(QDate(2026, 1, 10), QTime(23, 30), QTimeZone::utc()), 60000);
  EXPECT_EQ(utc->days(), (Days{{"2026-01-11", 60000}}));
}

TEST_F(MeditationLogTest, RecordsAddToTheStoredDaysAndSaveInOrder) {
  stored = QStringLiteral("{\"2026-03-06\":912000,\"2026-03-07\":0}");
  auto log = makeLog();
  orvo::test::waitFor(log->load());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(log->error().isEmpty());
  // Two records made at once run one after the other; the later write holds both.
  auto first = log->record(local(2026, 3, 7, 10, 0), 1000 * 1000);
  auto second = log->record(local(2026, 3, 8, 10, 0), 2000 * 1000);
  // The second record is awaited first on purpose: it can finish only after the first one,
  // whatever the order of waiting.
  orvo::test::waitFor(std::move(second));
  orvo::test::waitFor(std::move(first));
  ASSERT_EQ(written.size(), 2);
  EXPECT_EQ(written[0], QStringLiteral("{\"2026-03-06\":912000,\"2026-03-07\":1000}"));
  EXPECT_EQ(written[1], QStringLiteral("{\"2026-03-06\":912000,\"2026-03-07\":1000,\"2026-03-08\":2000}"));
  // One notice came from the load and one from each record.
  EXPECT_EQ(changes, 3);

  // Less than a millisecond adds nothing but still saves and notifies.
  orvo::test::waitFor(log->record(local(2026, 3, 8, 11, 0), 999));
  EXPECT_EQ(written.size(), 3);
  EXPECT_EQ(written[2], written[1]);
  EXPECT_EQ(changes, 4);
}

TEST_F(MeditationLogTest, AFailedSaveKeepsTheTimeForTheNextOne) {
  auto log = makeLog();
  writeFails = true;
  // A failed save does not throw out of record(); it is reported through error(), and the 5000 ms
  // stay in memory. The next save writes them together with its own 1000 ms and clears the error.
  record(*log, local(2026, 3, 7, 10, 0), 5000);
  EXPECT_EQ(log->error(), QStringLiteral("Meditation time could not be saved."));
  EXPECT_TRUE(written.isEmpty());
  writeFails = false;
  record(*log, local(2026, 3, 7, 11, 0), 1000);
  EXPECT_TRUE(log->error().isEmpty());
  EXPECT_EQ(written.last(), QStringLiteral("{\"2026-03-07\":6000}"));
}

TEST_F(MeditationLogTest, AnyBadStoredMemberRejectsTheWholeLogAndNothingIsWritten) {
  // Strict in both parts. A value must be a whole, non-negative number that fits into qint64, so
  // even 1000.0 is refused, and a key must be a real date written as yyyy-MM-dd. In the first text
  // a good day stands beside a bad one and is rejected with it.
  const char* texts[] = {
      "{\"2026-03-06\":1000,\"2026-03-07\":-1}",
      "{\"2026-03-07\":1.5}",
      "{\"2026-03-07\":1000.0}",
      "{\"2026-03-07\":\"1000\"}",
      "{\"2026-03-07\":1e400}",
      "{\"2026-03-07\":18446744073709551615}",
      "{\"2026-02-30\":1000}",
      "{\"2026-3-7\":1000}",
      "{\"20260307\":1000}",
      "{\"02026-03-07\":1000}",
      "[1000]",
      "not json",
      "{\"2026-03-07\":\"\xff\"}",
  };
  for (const char* text : texts) {
    stored = QString::fromUtf8(text);
    changes = 0;
    written.clear();
    auto log = makeLog();
    // Recording without a load() first makes the log read the store itself, find it bad and drop
    // the new time.
    record(*log, local(2026, 3, 7, 10, 0), 60000);
    EXPECT_EQ(log->error(), QStringLiteral("Meditation history could not be opened.")) << text;
    EXPECT_TRUE(log->days().isEmpty()) << text;
    EXPECT_TRUE(written.isEmpty()) << text;
    // The stored text is left as it was, so a history that cannot be read is not replaced by a
    // nearly empty one.
    EXPECT_EQ(stored, QString::fromUtf8(text)) << text;
    EXPECT_EQ(changes, 1) << text;  // the load only; the dropped record tells nobody
    // Entry 3 is the total over all time.
    EXPECT_EQ(log->totals(local(2026, 3, 7, 12, 0)).at(3).second, 0) << text;
  }
  // A reader that throws ends in the same message as a text that cannot be parsed.
  readFails = true;
  auto unreadable = makeLog();
  orvo::test::waitFor(unreadable->load());
  EXPECT_EQ(unreadable->error(), QStringLiteral("Meditation history could not be opened."));
}

TEST_F(MeditationLogTest, AnEmptyStoreGivesFourZeroTotals) {
  auto log = makeLog();
  orvo::test::waitFor(log->load());
  EXPECT_TRUE(log->error().isEmpty());
  const auto totals = log->totals(local(2026, 3, 7, 12, 0));
  // A size other than four would make the indexing below run out of range, so the test stops here
  // in that case.
  ASSERT_EQ(totals.size(), 4);
  const QStringList labels = {"Today", "This week", "This month", "All time"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(totals[i].first, labels[i]);
    EXPECT_EQ(totals[i].second, 0);
  }
}

TEST_F(MeditationLogTest, TotalsFollowMondayWeeksAndLeaveFutureDaysOut) {
  // Each day holds a different power of ten, so the digits of a sum show which days went into it:
  // 1110 is the 23rd, the 28th and 1 March. 22 February is the Sunday before that week, and the
  // December day stands last to show that the keys need not be in order.
  stored = QStringLiteral(
      "{\"2026-02-22\":1,\"2026-02-23\":10,\"2026-02-28\":100,\"2026-03-01\":1000,\"2026-03-02\":10000,"
      "\"2025-12-31\":100000}");
  auto log = makeLog();
  orvo::test::waitFor(log->load());
  const auto values = [&](const QDateTime& now) {
    QList<qint64> sums;
    for (const auto& [label, millis] : log->totals(now)) sums.append(millis);
    return sums;
  };
  // Sunday 1 March 2026: the week began on Monday 23 February, the month today.
  EXPECT_EQ(values(local(2026, 3, 1, 18, 0)), (QList<qint64>{1000, 1110, 1000, 101111}));
  // Monday 2 March: the week is today; 2 March counts now.
  EXPECT_EQ(values(local(2026, 3, 2, 0, 0)), (QList<qint64>{10000, 10000, 11000, 111111}));
  // Saturday 28 February, before midnight: the future keys count nowhere.
  EXPECT_EQ(values(local(2026, 2, 28, 23, 59)), (QList<qint64>{100, 110, 111, 100111}));
}

// A key is accepted only in the exact form that dayKey() writes. Otherwise one day could be stored
// under two keys, such as 2026-3-07 and 2026-03-07.
TEST(MeditationLogKeys, KeysWriteThemselvesBackExactly) {
  EXPECT_EQ(OrvoMeditationLog::dayKey(QDate(2026, 3, 7)), QStringLiteral("2026-03-07"));
  EXPECT_EQ(OrvoMeditationLog::dateOfKey(QStringLiteral("2026-03-07")), QDate(2026, 3, 7));
  for (const char* bad : {"2026-02-30", "2026-3-07", "2026-03-7", "", "2026-03-07T00:00", " 2026-03-07", "2026-03-07\n"}) {
    EXPECT_FALSE(OrvoMeditationLog::dateOfKey(QString::fromLatin1(bad))) << bad;
  }
}

}  // namespace
