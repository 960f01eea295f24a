/*
 * Checks how saved job searches are written, read back and kept per account in one JSON file. The
 * first tests cover the map form of a single search. The fixture then runs saves and loads against
 * a file in a temporary folder, waiting for each to finish, and covers order, separation of
 * accounts, unreadable data, the size limit and a changed account. The last test uses the default
 * path under a temporary home. Failures are compared by message, and a failed load or save must
 * leave stored searches in place.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/jobs/orvo_jobs_history.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

using Json = nlohmann::ordered_json;

namespace {

// The index makes the id and address distinct within a search. The description length exists to
// inflate a record for the file limit test.
Json listing(int i, std::size_t descriptionLength = 0) {
  return {{"id", "job-" + std::to_string(i)},
          {"title", "Baker"},
          {"employer", "Acme"},
          {"applyUrl", "https://jobs.example.com/" + std::to_string(i)},
          {"description", std::string(descriptionLength, 'd')}};
}

// The outer spaces in zip and keywords are deliberate: the map form must return the filters
// exactly as given, without trimming.
Json filters() {
  return {{"zip", " 78701"}, {"keywords", "night baker "}, {"radiusMiles", 10}, {"employmentType", ""}, {"remoteOnly", true}};
}

// The creation time also becomes the id, so a search made with 3000 is later found under "3000".
// Two calls with the same time therefore describe the same saved search, whatever their listings.
OrvoSavedJobSearch search(qint64 micros, int listings = 1, std::size_t descriptionLength = 0) {
  QList<OrvoJob> jobs;
  for (int i = 0; i < listings; ++i) jobs << OrvoJob::fromMap(listing(i, descriptionLength));
  return OrvoSavedJobSearch::started(micros, filters()).withResults(jobs, QStringLiteral("next"));
}

// Runs the callable and reduces it to a message, or "succeeded" when nothing is thrown. Exceptions
// outside OrvoError are left to fail the test.
template <typename F>
QString failureOf(F&& run) {
  try {
    run();
    return QStringLiteral("succeeded");
  } catch (const OrvoError& error) {
    return error.message();
  }
}

class JobsHistory : public ::testing::Test {
 public:
  // Builds a new object per call, all on the same file. The account check captures the fixture and
  // reads the flag when it is called, so a test can switch accounts by changing current.
  OrvoJobsHistory history(const char* uid) {
    return OrvoJobsHistory(QString::fromLatin1(uid), [this] { return current; }, file);
  }
  // The temporary history lives until the end of the full expression, which is after waitFor
  // returns, so it outlasts the pending load. The same holds for save below.
  QList<OrvoSavedJobSearch> load(const char* uid) { return orvo::test::waitFor(history(uid).load()); }
  void save(const char* uid, const OrvoSavedJobSearch& saved) { orvo::test::waitFor(history(uid).save(saved)); }

  // Must stay above the file path, whose initializer calls dir.path(); members are initialized in
  // the order they are declared.
  QTemporaryDir dir;
  QString file = dir.path() + QStringLiteral("/jobs-history.json");
  bool current = true;
};

}  // namespace

TEST(SavedJobSearch, MapFormKeepsMicrosecondsAndReadsBack) {
  // The last three digits are not zero, so a form that kept just milliseconds would lose 456 and
  // fail the comparison below.
  const qint64 micros = 1772874312123456;  // 2026-03-07T09:05:12.123456Z
  const OrvoSavedJobSearch saved = search(micros, 2).withReport(QStringLiteral("job-1"), Json{{"companyName", "Acme"}});
  const Json map = saved.toMap();
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  // The JSON type keeps insertion order, so this fixes the order in which keys are written as well
  // as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "id", "createdAt", "filters", "jobs", "cursor", "reports"}));
  EXPECT_EQ(map["id"], "1772874312123456");
  EXPECT_EQ(map["createdAt"], "2026-03-07T09:05:12.123456Z");
  EXPECT_EQ(map["filters"], filters());
  const OrvoSavedJobSearch back = OrvoSavedJobSearch::fromMap(map);
  EXPECT_EQ(back.createdAtMicros, micros);
  EXPECT_EQ(back.jobs, saved.jobs);
  EXPECT_EQ(back.toMap(), map);

  // A report for the same listing replaces the earlier one and leaves the rest.
  const OrvoSavedJobSearch again = back.withReport(QStringLiteral("job-1"), Json{{"companyName", "Acme Two"}});
  EXPECT_EQ(again.reports.size(), 1u);
  EXPECT_EQ(again.reports["job-1"]["companyName"], "Acme Two");
  EXPECT_EQ(again.id, saved.id);
}

TEST(SavedJobSearch, Reading) {
  const Json good = search(1772874312000000).toMap();
  // Copies the readable map for each row and replaces one key, so the expected message can be tied
  // to that key.
  const auto with = [&](const char* key, Json value) {
    Json map = good;
    map[key] = std::move(value);
    return map;
  };
  Json withoutId = good;
  withoutId.erase("id");
  Json withoutReports = good;
  withoutReports.erase("reports");
  // 10:05:12 at one hour ahead of UTC is 09:05:12 UTC, the same instant as the base record.
  // Ignoring the offset would give a result 3600 seconds too late.
  Json offset = with("createdAt", "2026-03-07T10:05:12+01:00");
  struct Case {
    const char* name;
    Json map;
    const char* expected;
  };
  // The version must be the integer 1; the text "1" and the number 1.0 are both refused. A null
  // cursor is an error, whereas reports may be null or absent. Faults inside a listing, the date
  // or the reports have their own messages, which tell them apart from a badly shaped record.
  const std::vector<Case> cases{
      {"version 2", with("version", 2), "Unreadable saved search."},
      {"version as text", with("version", "1"), "Unreadable saved search."},
      {"version 1.0", with("version", 1.0), "Unreadable saved search."},
      {"no id", withoutId, "Unreadable saved search."},
      {"filters as a list", with("filters", Json::array()), "Unreadable saved search."},
      {"jobs as a map", with("jobs", Json::object()), "Unreadable saved search."},
      {"cursor null", with("cursor", nullptr), "Unreadable saved search."},
      {"a listing without an address", with("jobs", Json::array({{{"id", "a"}, {"title", "t"}, {"employer", "e"}}})),
       "Invalid job listing."},
      {"a listing that is text", with("jobs", Json::array({"job"})), "Invalid job listing."},
      {"a date that is no date", with("createdAt", "yesterday"), "Invalid saved search date."},
      {"a report that is text", with("reports", Json{{"job-0", "report"}}), "Invalid saved company reports."},
      {"no reports", withoutReports, "succeeded"},
      {"reports null", with("reports", nullptr), "succeeded"},
      {"a date with its own offset", offset, "succeeded"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { OrvoSavedJobSearch::fromMap(c.map); }), QString::fromLatin1(c.expected)) << c.name;
  }
  EXPECT_EQ(OrvoSavedJobSearch::fromMap(offset).createdAtMicros, 1772874312000000);
  EXPECT_TRUE(OrvoSavedJobSearch::fromMap(withoutReports).reports.empty());
}

TEST_F(JobsHistory, AccountsKeepTheirOwnSearchesNewestFirst) {
  save("ann", search(1000));
  save("ann", search(3000));
  save("bob", search(2000));
  const QList<OrvoSavedJobSearch> ann = load("ann");
  ASSERT_EQ(ann.size(), 2);
  EXPECT_EQ(ann[0].id, QStringLiteral("3000"));
  EXPECT_EQ(ann[1].id, QStringLiteral("1000"));
  // Bob's load returns one entry although the file holds three, so accounts sharing a file do not
  // see each other's searches.
  ASSERT_EQ(load("bob").size(), 1);
  // The uid is hashed alone: sha256("ann").
  EXPECT_EQ(history("ann").prefix(),
            QStringLiteral("orvo_jobs_history_v1_49915e0d7d4b402e3017d010bc1c0e83cac6c797d6c16e66340fe3268693a6a1_"));

  // Saving the same search again (a next page) rewrites its key: one entry, longer list, first date.
  save("ann", search(1000, 3));
  // The search from 1000 was written last but stays second, so the order follows the creation time
  // and not the time of saving.
  const QList<OrvoSavedJobSearch> again = load("ann");
  ASSERT_EQ(again.size(), 2);
  EXPECT_EQ(again[1].jobs.size(), 3);
  EXPECT_EQ(again[1].createdAtMicros, 1000);

  // A search whose first page was empty is kept and listed.
  save("bob", OrvoSavedJobSearch::started(4000, filters()));
  // The search was started but never given results, so it has no listings. Being the newest of
  // bob's two, it is the first entry.
  EXPECT_TRUE(load("bob")[0].jobs.isEmpty());
}

TEST_F(JobsHistory, OneUnreadableRecordFailsTheLoadAndNothingIsRemoved) {
  save("ann", search(1000));
  // The record is altered as JSON and written straight to the store under the key the history
  // would use, because the normal save path has no way to produce version 2.
  Json future = search(2000).toMap();
  future["version"] = 2;
  const std::shared_ptr<OrvoPreferences> store = OrvoJobsHistory::storeFor(file);
  const QString key = history("ann").keyOf(QStringLiteral("2000"));
  ASSERT_TRUE(orvo::test::waitFor(store->setString(key, QString::fromStdString(future.dump()))));
  // The record from 1000 is readable, yet the whole load fails; a partial list would hide that a
  // search is missing.
  EXPECT_EQ(failureOf([&] { load("ann"); }), QStringLiteral("Unreadable saved search."));
  EXPECT_TRUE(store->contains(key));
  EXPECT_TRUE(store->contains(history("ann").keyOf(QStringLiteral("1000"))));
  // Another account's records are not read, so its load still works.
  save("bob", search(3000));
  EXPECT_EQ(load("bob").size(), 1);

  // Text cut off in the middle of the JSON must give the same message as an unsupported version,
  // not a parser error.
  ASSERT_TRUE(orvo::test::waitFor(store->setString(key, QStringLiteral("{\"version\":"))));
  EXPECT_EQ(failureOf([&] { load("ann"); }), QStringLiteral("Unreadable saved search."));
}

TEST_F(JobsHistory, AFileThatCannotBeReadFailsTheLoadInsteadOfShowingNoSearches) {
  // A folder in the file's place reads as nothing at all; so would a file without permission.
  ASSERT_TRUE(QDir().mkpath(file));
  EXPECT_EQ(failureOf([&] { load("ann"); }), QStringLiteral("Saved searches could not be read."));
  // Saving also has to fail while the file cannot be read, with its own message rather than the
  // one for loading.
  EXPECT_EQ(failureOf([&] { save("ann", search(1000)); }), QStringLiteral("Unable to save this search on the phone."));
  // Readable again: the next load reads it.
  ASSERT_TRUE(QDir(file).removeRecursively());
  // The earlier failures must not stick: once the folder is gone, a save and a load work without
  // further steps.
  save("ann", search(1000));
  EXPECT_EQ(load("ann").size(), 1);
}

TEST_F(JobsHistory, ASavePastTheFileLimitFailsAndKeepsTheRest) {
  // About 3 MiB per search: the third would take the file past its 8 MiB limit.
  save("ann", search(1000, 90, 35000));
  // Descriptions alone take 90 × 35,000 = 3,150,000 bytes per search. Two make 6,300,000, which
  // fits below 8,388,608, and three would make 9,450,000.
  save("ann", search(2000, 90, 35000));
  EXPECT_EQ(failureOf([&] { save("ann", search(3000, 90, 35000)); }), QStringLiteral("Unable to save this search on the phone."));
  const QList<OrvoSavedJobSearch> kept = load("ann");
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept[0].id, QStringLiteral("2000"));
  // The file on disk holds the two that fit, and a fresh store reads them.
  OrvoPreferences fresh(file);
  EXPECT_EQ(fresh.load(), OrvoPreferences::LoadState::Loaded);
  EXPECT_EQ(fresh.keys().size(), 2);
}

TEST_F(JobsHistory, AnotherAccountSignedInRefusesBeforeTouchingTheStore) {
  // Makes the account check return false for the histories built from here on.
  current = false;
  EXPECT_EQ(failureOf([&] { save("ann", search(1000)); }), QStringLiteral("Account changed. Open Jobs again."));
  EXPECT_EQ(failureOf([&] { load("ann"); }), QStringLiteral("Account changed. Open Jobs again."));
  // No file may exist after the refused save, which shows that the check comes before anything is
  // written.
  EXPECT_FALSE(QFile::exists(file));
}

TEST(JobsHistoryFile, LivesApartFromThePreferences) {
  // Has to exist before the default path is asked for, so that the path falls under the temporary
  // home.
  orvo::test::TempHome home;
  EXPECT_EQ(OrvoJobsHistory::defaultFilePath(), home.configHome() + QStringLiteral("/orvo/jobs-history.json"));
  // No file is passed, so this save exercises the default path itself and not just the function
  // that reports it.
  orvo::test::waitFor(OrvoJobsHistory(QStringLiteral("ann"), [] { return true; }).save(search(1000)));
  EXPECT_TRUE(QFile::exists(home.configHome() + QStringLiteral("/orvo/jobs-history.json")));
  EXPECT_FALSE(QFile::exists(home.configHome() + QStringLiteral("/orvo/preferences.json")));
}
