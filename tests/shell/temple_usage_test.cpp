// The Rodoze Dizor's usage record over a preference file of its own and a fake clock.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include "app/common/orvo_preferences.h"
#include "app/shell/orvo_temple_usage.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace test = orvo::test;

namespace {

// Records made by usage() hold raw pointers to the clock and the store, so a test keeps a record
// no longer than the rig. After openStore() replaces the store, an earlier record still points at
// the old one and must not be called again; tests make a new one with usage().
struct UsageRig : ::testing::Test {
  QTemporaryDir folder;
  OrvoFakeClock clock;
  std::unique_ptr<OrvoPreferences> store;

  void SetUp() override { openStore(); }
  // Calling this again stands in for a restart: the path stays the same, so the new store knows
  // just what reached the file.
  void openStore() {
    store = std::make_unique<OrvoPreferences>(folder.filePath("preferences.json"));
    store->load();
  }
  // The wait matters because the next usage() reads the store at once. A failed assertion here
  // leaves this helper but not the test that called it.
  void stored(const char* key, const QString& json) { ASSERT_TRUE(test::waitFor(store->setString(key, json))); }
  // Copies the store's present address into the callback rather than reading the member later, and
  // finishes load() before handing the record over, so tests can look at its tables straight away.
  std::unique_ptr<OrvoTempleUsage> usage() {
    OrvoTempleUsage::Inputs inputs;
    inputs.clock = &clock;
    OrvoPreferences* prefs = store.get();
    inputs.preferences = [prefs] { return prefs; };
    auto made = std::make_unique<OrvoTempleUsage>(inputs);
    test::waitFor(made->load());
    return made;
  }
};

// Flattens a table to text such as "Personal/Fitness=1, Productivity/Calendar=4". Sorting makes
// the result independent of the table's own iteration order. A section without entries adds
// nothing, so it looks the same as a missing one.
QString dump(const OrvoTempleUsage::Table& table) {
  QStringList parts;
  for (auto section = table.cbegin(); section != table.cend(); ++section) {
    for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
      parts << section.key() + "/" + entry.key() + "=" + QString::number(entry.value());
    }
  }
  parts.sort();
  return parts.join(", ");
}

}  // namespace

TEST_F(UsageRig, OldSectionsMoveToTodaysAndBadCountsAreDropped) {
  // The first case merges two old sections that share an entry, 2 + 3 = 5. In the fifth, zero, a
  // negative, a fraction, a string and a boolean are dropped and just f=7 stays, while sections
  // that are not objects vanish whole. An array at the top or cut-off JSON gives an empty table.
  const QList<std::pair<QString, QString>> cases{
      {R"({"Tools":{"Calculator":2},"Media":{"Calculator":3}})", "Tools & Media/Calculator=5"},
      {R"({"Personal":{"Calendar":4,"Fitness":1}})", "Personal/Fitness=1, Productivity/Calendar=4"},
      {R"({"Apps":{"Zivaruru Razu Virer":2,"Terminal":1}})", "Faith & Worship/Zivaruru Razu Virer=2, System & Apps/Terminal=1"},
      {R"({"Health & Fitness":{"Fitness":1},"Navigation":{"Maps":2},"University":{"Codex":3},"File Manager":{"Files":4},"System":{"Settings":5}})",
       "Personal/Fitness=1, Personal/Maps=2, Productivity/Codex=3, System & Apps/Files=4, System & Apps/Settings=5"},
      {R"({"Faith & Worship":{"a":0,"b":-3,"c":2.5,"d":"7","e":true,"f":7},"x":[1],"y":3})", "Faith & Worship/f=7"},
      {R"([1,2])", ""},
      {R"({"Tools":)", ""},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json.toStdString());
    stored(OrvoTempleUsage::kClicksKey, json);
    // A new record is made for each case because the stored text is turned into tables when it
    // loads.
    EXPECT_EQ(dump(usage()->clicks()), expected);
  }
}

// The same old section name is treated differently by key: clicks move to "Tools & Media", while
// times stay under "Tools". The fractional time is dropped, and broken text under one key leaves
// the other key's table intact.
TEST_F(UsageRig, TimesAreNeverMigratedAndAMalformedTextLeavesThemEmpty) {
  stored(OrvoTempleUsage::kLastUsedKey, R"({"Tools":{"Calculator":1767225600000,"Bad":1.5}})");
  stored(OrvoTempleUsage::kClicksKey, R"({"Tools":{"Calculator":2}})");
  auto record = usage();
  EXPECT_EQ(dump(record->lastUsedTimes()), "Tools/Calculator=1767225600000");
  EXPECT_EQ(dump(record->clicks()), "Tools & Media/Calculator=2");
  stored(OrvoTempleUsage::kLastUsedKey, "{oops");
  record = usage();
  EXPECT_TRUE(record->lastUsedTimes().isEmpty());
  EXPECT_EQ(dump(record->clicks()), "Tools & Media/Calculator=2");
}

TEST_F(UsageRig, AFirstOpeningWritesAllThreeKeys) {
  auto record = usage();
  EXPECT_TRUE(record->clicks().isEmpty());
  EXPECT_FALSE(record->favesEnabled());
  QSignalSpy changes(record.get(), &OrvoTempleUsage::changed);
  test::waitFor(record->record("Tools & Media", "Calculator"));
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(record->destinationCount("Tools & Media", "Calculator"), 1);
  // Nothing moves the fake clock during this test, so the stored time can be compared exactly.
  EXPECT_EQ(record->lastUsed("Tools & Media", "Calculator"), clock.nowMillis());
  EXPECT_EQ(store->getString(OrvoTempleUsage::kClicksKey), R"({"Tools & Media":{"Calculator":1}})");
  EXPECT_EQ(store->getString(OrvoTempleUsage::kLastUsedKey),
            QStringLiteral(R"({"Tools & Media":{"Calculator":%1}})").arg(clock.nowMillis()));
  EXPECT_EQ(store->getBool(OrvoTempleUsage::kFavesKey), false);
  test::waitFor(record->setFavesEnabled(true));
  EXPECT_EQ(store->getBool(OrvoTempleUsage::kFavesKey), true);
  // What was stored comes back after a restart.
  openStore();
  auto again = usage();
  EXPECT_TRUE(again->favesEnabled());
  EXPECT_EQ(again->destinationCount("Tools & Media", "Calculator"), 1);
}

TEST_F(UsageRig, QuickOpeningsAreAllCountedInOrder) {
  auto record = usage();
  // Two openings without waiting, and the same record serving two pages.
  QCoro::Task<void> first = record->record("Personal", "Fitness");
  QCoro::Task<void> second = record->record("Personal", "Fitness");
  QCoro::Task<void> other = record->record("Faith & Worship", "Church");
  test::waitFor(std::move(first));
  test::waitFor(std::move(second));
  test::waitFor(std::move(other));
  // All writes must have ended before the store is reopened, or the new one could read an earlier
  // count.
  test::waitFor(record->saved());
  openStore();
  auto again = usage();
  EXPECT_EQ(again->destinationCount("Personal", "Fitness"), 2);
  EXPECT_EQ(again->destinationCount("Faith & Worship", "Church"), 1);
}

TEST_F(UsageRig, TheThreeDayWindowAndItsTimer) {
  auto record = usage();
  test::waitFor(record->record("Personal", "Fitness"));
  // The spy starts after the opening is recorded, so the signal from record() itself is not
  // counted and the one change seen later comes from the expiry.
  QSignalSpy changes(record.get(), &OrvoTempleUsage::changed);
  clock.advanceMillis(OrvoTempleUsage::kRecentMillis - 1);
  EXPECT_TRUE(record->usedRecently("Personal", "Fitness"));
  EXPECT_EQ(changes.count(), 0);
  // The window leaves out its end: at kRecentMillis - 1 the opening is still recent, one
  // millisecond later it is not.
  clock.advanceMillis(1);
  EXPECT_FALSE(record->usedRecently("Personal", "Fitness"));
  EXPECT_EQ(changes.count(), 1);  // the expiry timer fired at that moment
  EXPECT_FALSE(record->usedRecently("Personal", "Never"));
  // A time ahead of the clock (set back) is not recent.
  test::waitFor(record->record("Personal", "Journal"));
  // Sixty million microseconds is one minute, so the Journal opening now lies a minute in the
  // future.
  clock.setWallClock(clock.nowMicros() - 60'000'000);
  EXPECT_FALSE(record->usedRecently("Personal", "Journal"));
}

// After dispose(), record() can still be awaited and completes, but neither the count in memory
// nor the store changes.
TEST_F(UsageRig, DisposedRecordsChangeNothing) {
  auto record = usage();
  record->dispose();
  test::waitFor(record->record("Personal", "Fitness"));
  EXPECT_EQ(record->destinationCount("Personal", "Fitness"), 0);
  EXPECT_FALSE(store->contains(OrvoTempleUsage::kClicksKey));
}

TEST(TempleUsage, WithoutAStoreOfItsOwnTheRecordWritesToTheHomeItRunsIn) {
  OrvoTempleUsage record;
  {
    test::TempHome first;
    test::waitFor(record.load());
    test::waitFor(record.record("Tools & Media", "Calculator"));
    EXPECT_TRUE(QFile::exists(first.configHome() + "/orvo/preferences.json"));
  }
  test::TempHome second;
  test::waitFor(record.record("Tools & Media", "Calculator"));
  EXPECT_TRUE(QFile::exists(second.configHome() + "/orvo/preferences.json"));
  // The record looks up the store when it writes, not once at load. Its count in memory goes on
  // from the first home, 1 + 1 = 2, and the second home receives that total.
  EXPECT_EQ(OrvoPreferences::instance().getString(OrvoTempleUsage::kClicksKey), R"({"Tools & Media":{"Calculator":2}})");
}

// Scores by position are 3, 5, 3, 0: position 1 leads, positions 0 and 2 tie and keep their input
// order, and position 3 comes last.
TEST(TempleUsage, RankKeepsTiesInOrder) {
  const QList<int> scores{3, 5, 3, 0};
  const QList<int> positions{0, 1, 2, 3};
  EXPECT_EQ(OrvoTempleUsage::rank<int>(positions, [&scores](const int& p) { return scores[p]; }), (QList<int>{1, 0, 2, 3}));
}
