/*
 * Checks the rank, hours, next rank and bar that NavigatorProgressHeader shows for a given amount
 * of recorded time. HeaderRig stores a progress record in a preferences file inside a temporary
 * directory and opens a NavigatorProgress from it on a fake clock. Each test gives that progress
 * to a header and reads the header's values back, either at once or after the clock has moved.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/bible_study/navigator_progress.h"
#include "app/bible_study/pages/navigator_progress_header.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_preferences.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

struct HeaderRig : ::testing::Test {
  QTemporaryDir dir;
  OrvoFakeClock clock;
  OrvoPreferences preferences{dir.path() + QStringLiteral("/preferences.json")};

  // The record must be written before open() reads it, under the same user id "u1" in both calls.
  std::shared_ptr<NavigatorProgress> progressAt(qint64 milliseconds) {
    preferences.load();
    const QString record = QStringLiteral(R"({"version":1,"milliseconds":%1,"clicks":0})").arg(milliseconds);
    orvo::test::waitFor(preferences.setString(NavigatorProgress::preferenceKeyFor("u1"), record));
    return orvo::test::waitFor(NavigatorProgress::open([] { return QStringLiteral("u1"); }, "u1", preferences, clock));
  }
};

}  // namespace

TEST_F(HeaderRig, ShowsRankHoursAndTheNextRank) {
  const struct {
    qint64 milliseconds;
    const char* rank;
    const char* hours;
    const char* next;
    // Filled share of the bar: 44280000 ms is 12.3 h, so 12.3 / 125. At exactly 125 h it starts
    // again from 0, and at 1000 h, with no next rank, it is full.
    double bar;
  } cases[] = {
      {0, "Wanderer", "0.0 h", "Journeyer \u00b7 125 hours", 0.0},
      {44280000, "Wanderer", "12.3 h", "Journeyer \u00b7 125 hours", 12.3 / 125},
      {450000000, "Journeyer", "125.0 h", "Traveler \u00b7 250 hours", 0.0},
      {3600000000, "Architect", "1000.0 h", "", 1.0},
  };
  for (const auto& c : cases) {
    NavigatorProgressHeader header(progressAt(c.milliseconds));
    EXPECT_EQ(header.rankText(), QString::fromUtf8(c.rank)) << c.milliseconds;
    EXPECT_EQ(header.hoursText(), QString::fromUtf8(c.hours)) << c.milliseconds;
    EXPECT_EQ(header.nextText(), QString::fromUtf8(c.next)) << c.milliseconds;
    EXPECT_NEAR(header.barValue(), c.bar, 1e-9) << c.milliseconds;
  }
}

TEST_F(HeaderRig, FollowsTheProgressAsItAccrues) {
  auto progress = progressAt(449999000);  // one second short of 125 hours
  NavigatorProgressHeader header(progress);
  EXPECT_EQ(header.rankText(), "Wanderer");
  // The interaction comes before the clock moves so that the two seconds count: 449999000 ms plus
  // 2 s passes 450000000 ms.
  progress->observeInteraction();
  clock.advanceSeconds(2);
  EXPECT_EQ(header.rankText(), "Journeyer");
  EXPECT_EQ(header.nextText(), "Traveler \u00b7 250 hours");
  header.resize(360, header.sizeHint().height());
  const QImage shot = header.grab().toImage();
  EXPECT_FALSE(shot.isNull());
}
