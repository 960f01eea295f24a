/*
 * These tests cover two stores that keep JSON text in one preferences file: a counter of active
 * time and clicks, and an archive of saved passages and studies. Tests drive the objects with a
 * fake clock and a replaceable file writer, then read the stored text through a new preferences
 * object, so they compare what reached the disk and not what is held in memory. Pending progress
 * saves must be finished before the preferences object they write to is replaced or destroyed,
 * which the shared fixture takes care of.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/bible_study/navigator_progress.h"
#include "app/bible_study/navigator_saved.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;

namespace {

// The order of the members matters: preferences is initialised by fresh(), which needs dir to
// exist already.
struct StoreRig : ::testing::Test {
  QTemporaryDir dir;
  OrvoFakeClock clock;
  QString owner = QStringLiteral("u1");
  std::unique_ptr<OrvoPreferences> preferences = fresh();

  // A new object over the same file knows only what was written to disk, which makes it fit both
  // for checks and for imitating a new process.
  std::unique_ptr<OrvoPreferences> fresh() {
    auto made = std::make_unique<OrvoPreferences>(dir.path() + QStringLiteral("/preferences.json"));
    made->load();
    return made;
  }
  // Progress objects opened here; their saves are drained before the store they write to goes, so a
  // save still in flight never resumes into a freed store.
  std::vector<std::shared_ptr<NavigatorProgress>> opened;
  // A flush may fail, for instance while writes are refused, and that must not fail the clean-up,
  // so its exceptions are swallowed. Clearing the list then lets go of the fixture's hold on the
  // objects.
  void drain() {
    for (const auto& progress : opened) {
      try {
        orvo::test::waitFor(progress->flush());
      } catch (...) {
      }
    }
    opened.clear();
  }
  void TearDown() override { drain(); }

  // The store of a restarted process: a new object over the same file.
  void restart() {
    // Draining comes first because the assignment below destroys the old preferences object.
    // Objects opened earlier were given that object by reference, so a test must open new ones
    // after this call.
    drain();
    preferences = fresh();
  }
  void refuseWrites() {
    preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
      throw OrvoIoError(QStringLiteral("The disk is full."), 28);
      // This statement is never reached, but it makes the lambda a coroutine. The exception is
      // then delivered when the task is awaited, and not thrown straight out of the call.
      co_return;
    });
  }

  std::shared_ptr<NavigatorProgress> openProgress() {
    // The owner callback reads the fixture's field at each call, so a test changes the signed-in
    // account by assigning to owner. The second argument is the owner at the time of opening.
    auto progress = orvo::test::waitFor(NavigatorProgress::open([this] { return owner; }, owner, *preferences, clock));
    opened.push_back(progress);
    return progress;
  }
  // The marker is returned for a missing key, which keeps "nothing stored" apart from an empty
  // stored text.
  QString stored(const QString& key) { return fresh()->getString(key).value_or(QStringLiteral("<none>")); }
  // A few passes let queued signals and continuations run, including those queued by an earlier
  // pass. No clock time is waited for.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
};

using ProgressRig = StoreRig;

}  // namespace

TEST_F(ProgressRig, TimeAccruesOnlyInsideTheActivityWindow) {
  auto progress = openProgress();
  progress->observeInteraction();
  clock.advanceSeconds(10);
  progress->observeInteraction();  // ten seconds apart add ten
  EXPECT_EQ(progress->milliseconds(), 10000);
  clock.advanceSeconds(40);  // then silence: the window ends 15 s after the last interaction
  settle();
  // The 40 silent seconds add only 15: 10000 + 15000 = 25000.
  EXPECT_EQ(progress->milliseconds(), 25000);
  EXPECT_EQ(progress->clicks(), 2);
  EXPECT_FALSE(progress->isActive());
  // The save is not awaited by the test, so the stored text is polled until it matches.
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    return stored(NavigatorProgress::preferenceKeyFor("u1")) == R"({"version":1,"milliseconds":25000,"clicks":2})";
  }));

  // Kept across a restart.
  restart();
  EXPECT_EQ(openProgress()->milliseconds(), 25000);
}

TEST_F(ProgressRig, WallClockJumpsAddNothingBackwardsAndAtMostTheWindowForwards) {
  auto progress = openProgress();
  progress->observeInteraction();
  clock.advanceSeconds(5);
  EXPECT_EQ(progress->milliseconds(), 5000);
  // Going back an hour must not subtract anything, and the second that follows adds nothing
  // either.
  clock.setWallClock(clock.nowMicros() - 3600LL * 1000000);
  clock.advanceSeconds(1);
  EXPECT_EQ(progress->milliseconds(), 5000);
  clock.setWallClock(clock.nowMicros() + 7 * 24 * 3600LL * 1000000);
  clock.advanceSeconds(1);
  // Seven days forward add 10 seconds, which brings the total from 5000 to 15000: one interaction
  // can earn no more than its 15-second window.
  EXPECT_EQ(progress->milliseconds(), 15000);
  EXPECT_FALSE(progress->isActive());
}

TEST_F(ProgressRig, StopsCountingForAnotherOwnerAndAfterDispose) {
  auto progress = openProgress();
  int notified = 0;
  QObject::connect(progress.get(), &NavigatorProgress::changed, [&notified] { ++notified; });
  progress->observeInteraction();
  clock.advanceSeconds(3);
  owner = QStringLiteral("u2");
  // The owner callback now answers u2, so this interaction is not counted and the click total
  // stays at 1.
  progress->observeInteraction();
  EXPECT_EQ(progress->clicks(), 1);
  clock.advanceSeconds(1);  // the tick after the change stops the object and saves the old owner's total
  EXPECT_FALSE(progress->isActive());
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    // The total is 3000 and not 4000, so the second that passed under the other owner was not
    // credited to u1.
    return stored(NavigatorProgress::preferenceKeyFor("u1")) == R"({"version":1,"milliseconds":3000,"clicks":1})";
  }));

  // The original owner is restored so that disposal, and not an owner mismatch, is the reason the
  // next interaction is ignored. Disposing twice has to be harmless.
  owner = QStringLiteral("u1");
  progress->dispose();
  progress->dispose();
  // The count is taken after disposal, so a signal sent while disposing would not disturb the
  // comparison.
  const int before = notified;
  progress->observeInteraction();
  EXPECT_EQ(progress->clicks(), 1);
  EXPECT_EQ(notified, before);

  // Opening while the account changes creates nothing.
  const auto changing = [] { return QStringLiteral("u3"); };
  // The object is asked for u1 while the callback already answers u3, and opening fails instead of
  // creating a counter for either.
  EXPECT_EQ(orvo::test::failureOf(NavigatorProgress::open(changing, "u1", *preferences, clock)),
            "Didedevad account changed.");
}

TEST_F(ProgressRig, InvalidRecordsFailToOpenAndStayAsTheyAre) {
  const QString key = NavigatorProgress::preferenceKeyFor(owner);
  // Each record breaks one rule. The first is one millisecond over the largest value accepted at
  // the end of this test, and 12.0 is refused although it is whole, because the field has to be a
  // JSON integer.
  const char* records[] = {
      R"({"version":1,"milliseconds":3153600000001,"clicks":0})",
      R"({"version":1,"milliseconds":0,"clicks":-1})",
      R"({"version":2,"milliseconds":0,"clicks":0})",
      R"({"version":1,"milliseconds":0,"clicks":3.5})",
      R"({"version":1,"milliseconds":12.0,"clicks":0})",
      R"({"version":1,"milliseconds":0})",
      "not json",
  };
  for (const char* record : records) {
    orvo::test::waitFor(preferences->setString(key, QString::fromUtf8(record)));
    EXPECT_EQ(orvo::test::failureOf(NavigatorProgress::open([this] { return owner; }, owner, *preferences, clock)),
              "Didedevad progress is invalid.")
        << record;
    // A record that cannot be read is left as it was and not reset to zero, so a failed open loses
    // nothing.
    EXPECT_EQ(stored(key), QString::fromUtf8(record));
  }
  // The largest allowed value opens, and the unknown key x is tolerated.
  orvo::test::waitFor(preferences->setString(key, R"({"version":1,"milliseconds":3153600000000,"clicks":0,"x":1})"));
  EXPECT_EQ(openProgress()->rank(), "Architect");
}

TEST_F(ProgressRig, RanksAndTheNextStep) {
  // A rank starts exactly at its threshold: 124.99 hours is still the first rank and 125 is the
  // second. NaN falls to the lowest rank.
  const struct {
    double hours;
    const char* rank;
  } ranks[] = {{0, "Wanderer"},    {124.99, "Wanderer"}, {125, "Journeyer"}, {250, "Traveler"},
               {999.9, "Explorer"}, {1000, "Architect"}, {NAN, "Wanderer"}};
  for (const auto& c : ranks) EXPECT_EQ(NavigatorProgress::rankForHours(c.hours), c.rank) << c.hours;

  const QString key = NavigatorProgress::preferenceKeyFor(owner);
  // 450000000 ms is 125 hours, the very start of a rank. The fraction is measured from that start
  // and not from zero, so it is 0 and not 125/250.
  orvo::test::waitFor(preferences->setString(key, R"({"version":1,"milliseconds":450000000,"clicks":3})"));
  auto journeyer = openProgress();
  EXPECT_EQ(journeyer->rank(), "Journeyer");
  EXPECT_EQ(journeyer->nextHours(), 250);
  EXPECT_DOUBLE_EQ(journeyer->fraction(), 0.0);
  orvo::test::waitFor(preferences->setString(key, R"({"version":1,"milliseconds":2700000000,"clicks":3})"));
  auto traveler = openProgress();  // 750 h: halfway from 500 to 1000
  EXPECT_DOUBLE_EQ(traveler->fraction(), 0.5);
  // 3600000000 ms is 1000 hours, the last threshold. With no next step there is no target to
  // report, and the fraction is fixed at 1.
  orvo::test::waitFor(preferences->setString(key, R"({"version":1,"milliseconds":3600000000,"clicks":3})"));
  auto architect = openProgress();
  EXPECT_EQ(architect->nextHours(), std::nullopt);
  EXPECT_DOUBLE_EQ(architect->fraction(), 1.0);
}

TEST_F(ProgressRig, ARefusedWriteKeepsTheTotalsForTheNextSave) {
  auto progress = openProgress();
  const QString key = NavigatorProgress::preferenceKeyFor(owner);
  progress->observeInteraction();
  clock.advanceSeconds(2);
  refuseWrites();
  // The failure reaches the caller with the counter's own text, not the writer's "disk is full".
  EXPECT_EQ(orvo::test::failureOf(progress->flush()), "Progress could not be saved.");
  EXPECT_EQ(progress->milliseconds(), 2000);
  EXPECT_EQ(stored(key), "<none>");
  // A working writer is put back, so the next flush can store the total that was kept in memory.
  preferences->setWriterForTests([](QString path, QByteArray bytes) { return orvoAtomicWriteChained(path, bytes); });
  clock.advanceSeconds(1);
  orvo::test::waitFor(progress->flush());
  // The 2000 ms from before the refused write and 1000 ms from after it are saved together.
  EXPECT_EQ(stored(key), R"({"version":1,"milliseconds":3000,"clicks":1})");
  // The owner text is not trimmed: " u1 " is another profile than "u1".
  EXPECT_NE(NavigatorProgress::preferenceKeyFor(" u1 "), key);
}

namespace {

struct SavedRig : StoreRig {
  std::shared_ptr<NavigatorSaved> open(const QString& who = QStringLiteral("u1")) {
    return orvo::test::waitFor(NavigatorSaved::open(who, *preferences));
  }
  QString key() const { return NavigatorSaved::preferenceKeyFor(QStringLiteral("u1")); }
  // The text goes straight into the preferences, past the archive's own checks, so tests can plant
  // archives that it would not write itself.
  void store(const ordered_json& archive) {
    orvo::test::waitFor(preferences->setString(key(), QString::fromStdString(orvoJsonEncode(archive))));
  }
  static ordered_json passage(int i, const char* note = "") {
    return {{"reference", QStringLiteral("1:1:%1").arg(i).toStdString()},
            {"label", QStringLiteral("Genesis 1:%1").arg(i).toStdString()},
            {"text", "In the beginning."},
            {"note", note},
            {"highlighted", false}};
  }
  static QStringList references(const QList<NavigatorSavedPassage>& passages) {
    QStringList list;
    for (const NavigatorSavedPassage& p : passages) list << p.reference;
    return list;
  }
};

// The date is taken as plain text, which lets tests pass offsets, fractions of a second or
// nonsense.
ordered_json study(const char* id, const char* createdAt, ordered_json citations = ordered_json::array()) {
  return {{"id", id},         {"query", "Who is the Word?"}, {"bibleStudy", "b"},
          {"codexStudy", ""}, {"citations", citations},      {"createdAt", createdAt}};
}

}  // namespace

TEST_F(SavedRig, ScopesTrimTheOwner) {
  EXPECT_EQ(NavigatorSaved::scope(" u1 "), "account:u1");
  EXPECT_EQ(NavigatorSaved::preferenceKeyFor(" u1\t"), NavigatorSaved::preferenceKeyFor("u1"));
  EXPECT_EQ(NavigatorSaved::scope(""), "device:signed-out");
  // The ideographic space counts as blank too, so an owner made of such characters is treated as
  // signed out.
  EXPECT_EQ(NavigatorSaved::scope(" \u3000"), "device:signed-out");
  EXPECT_TRUE(NavigatorSaved::preferenceKeyFor("u1").startsWith("navigator.saved.v1."));
  // The prefix has 19 characters and the part that stands for the scope has 64.
  EXPECT_EQ(NavigatorSaved::preferenceKeyFor("u1").size(), 19 + 64);
}

TEST_F(SavedRig, PassagesAreSavedNotedToggledAndKeptAcrossARestart) {
  auto saved = open();
  // Empty braces mean that no note is given, which is different from giving an empty one. A new
  // passage then starts with an empty note.
  orvo::test::waitFor(saved->patchPassage("43:3:16", "John 3:16", "For God so loved the world.", {}, true));
  EXPECT_TRUE(saved->passage("43:3:16")->highlighted);
  EXPECT_EQ(saved->passage("43:3:16")->note, "");
  // The highlight argument is left out here, and the check below shows that the stored highlight
  // is kept.
  orvo::test::waitFor(saved->patchPassage("43:3:16", "John 3:16", "For God so loved the world.", QString("Mine")));
  orvo::test::waitFor(saved->patchPassage("43:3:16", "John 3:16", "For God so loved the world."));
  EXPECT_EQ(saved->passage("43:3:16")->note, "Mine");  // no note keeps the stored one
  EXPECT_TRUE(saved->passage("43:3:16")->highlighted);

  // A note of 12,001 characters fails and changes nothing.
  const QString before = stored(key());
  // The call also carries a different text for the passage. The stored archive must stay
  // identical, so no part of a refused change may be applied.
  EXPECT_EQ(orvo::test::failureOf(saved->patchPassage("43:3:16", "John 3:16", "x", QString(12001, u'n'))),
            "Invalid saved note.");
  EXPECT_EQ(saved->passage("43:3:16")->note, "Mine");
  EXPECT_EQ(stored(key()), before);

  // An empty string is a note that was given, so it clears the stored one, whereas leaving the
  // argument out kept "Mine" above.
  orvo::test::waitFor(saved->patchPassage("43:3:16", "John 3:16", "For God so loved the world.", QString()));
  EXPECT_EQ(saved->passage("43:3:16")->note, "");

  restart();
  auto reopened = open(" u1 ");
  ASSERT_EQ(reopened->passages().size(), 1);
  EXPECT_EQ(reopened->passages()[0].label, "John 3:16");
  orvo::test::waitFor(reopened->removePassage("43:3:16"));
  // This reference was never saved; removing it has to succeed quietly.
  orvo::test::waitFor(reopened->removePassage("1:1:1"));
  EXPECT_TRUE(reopened->passages().isEmpty());
}

TEST_F(SavedRig, TheArchiveHasItsLimits) {
  ordered_json passages = ordered_json::array();
  for (int i = 1; i <= 500; ++i) passages.push_back(passage(i));
  store({{"schema", 1}, {"passages", passages}, {"studies", ordered_json::array()}});
  auto saved = open();
  EXPECT_EQ(orvo::test::failureOf(saved->patchPassage("2:1:1", "Exodus 1:1", "These are the names.")),
            "Archive is full. Remove an item before saving another.");
  EXPECT_EQ(saved->passages().size(), 500);
  // The archive is still full, but this reference is already in it, so the change replaces an
  // entry without adding one and is allowed.
  orvo::test::waitFor(saved->patchPassage("1:1:7", "Genesis 1:7", "In the beginning.", QString("n")));
  EXPECT_EQ(saved->passage("1:1:7")->note, "n");
}

TEST_F(SavedRig, StoredArchivesAreReadStrictly) {
  ordered_json later = passage(1, "later");
  // This record repeats the first reference and holds the highlight as a string, to test both
  // duplicates and loose types.
  later["highlighted"] = "true";
  store({{"schema", 1}, {"passages", {passage(1, "first"), passage(2), later}}, {"studies", ordered_json::array()}});
  auto saved = open();
  EXPECT_EQ(references(saved->passages()), (QStringList{"1:1:1", "1:1:2"}));
  // For a repeated reference the later content wins but the first position is kept. The string
  // "true" does not count as a highlight.
  EXPECT_EQ(saved->passages()[0].note, "later");
  EXPECT_FALSE(saved->passages()[0].highlighted);

  const struct {
    const char* name;
    ordered_json archive;
    const char* expected;
  } cases[] = {
      {"schema 2", {{"schema", 2}, {"passages", ordered_json::array()}, {"studies", ordered_json::array()}},
       "Saved archive is invalid."},
      {"no studies", {{"schema", 1}, {"passages", ordered_json::array()}}, "Saved archive is invalid."},
      {"blank label", {{"schema", 1}, {"passages", {{{"reference", "1:1:1"}, {"label", " "}, {"text", "t"}, {"note", ""}}}},
                       {"studies", ordered_json::array()}},
       "Invalid saved label."},
      {"citation not an object", {{"schema", 1}, {"passages", ordered_json::array()},
                                  {"studies", {study("s", "2026-01-01T00:00:00Z", {1})}}},
       "Invalid saved citations."},
      {"bad date", {{"schema", 1}, {"passages", ordered_json::array()}, {"studies", {study("s", "yesterday")}}},
       "Invalid saved createdAt."},
  };
  for (const auto& c : cases) {
    store(c.archive);
    EXPECT_EQ(orvo::test::failureOf(NavigatorSaved::open("u1", *preferences)), QString::fromUtf8(c.expected)) << c.name;
  }
  // A write over an unreadable archive fails at its decode step and leaves the text alone.
  const QString damaged = stored(key());
  // The object was opened while the archive was still valid, so the failure shows that a write
  // decodes the stored text again and does not rely on its own lists. The date error comes from
  // the last case in the table.
  EXPECT_EQ(orvo::test::failureOf(saved->patchPassage("2:1:1", "Exodus 1:1", "Names.")), "Invalid saved createdAt.");
  EXPECT_EQ(stored(key()), damaged);
}

TEST_F(SavedRig, StudiesNewestFirstAndTwoObjectsOfOneScopeKeepEachOthersWork) {
  store({{"schema", 1},
         {"passages", ordered_json::array()},
         {"studies", {study("b", "2026-01-01T10:00:00Z"), study("a", "2026-01-01T12:00:00+02:00"),
                      study("c", "2026-01-02T00:00:00.5Z")}}});
  auto first = open();
  QStringList ids;
  for (const NavigatorSavedStudy& s : first->studies()) ids << s.id;
  // 12:00 at +02:00 is 10:00 UTC, so a and b tie and the id decides, while c is a day later and
  // comes first.
  EXPECT_EQ(ids, (QStringList{"c", "a", "b"}));  // a and b are the same instant: by id

  auto second = open();
  // Both writes are started before either is waited for, and from objects that each opened with no
  // passages. If either wrote back its own old list, the other's passage would be lost.
  auto savingOne = first->patchPassage("1:1:1", "Genesis 1:1", "In the beginning.");
  auto savingTwo = second->patchPassage("43:3:16", "John 3:16", "For God so loved the world.");
  orvo::test::waitFor(std::move(savingOne));
  orvo::test::waitFor(std::move(savingTwo));
  EXPECT_EQ(references(second->passages()), (QStringList{"1:1:1", "43:3:16"}));
  EXPECT_EQ(references(open()->passages()), (QStringList{"1:1:1", "43:3:16"}));
  orvo::test::waitFor(second->removeStudy("a"));
  EXPECT_EQ(second->studies().size(), 2);
  // Rewriting the archive also normalises dates: the fraction .5 was read and comes back as .500.
  EXPECT_TRUE(stored(key()).contains(R"("createdAt":"2026-01-02T00:00:00.500Z")"));
}

TEST_F(SavedRig, ARefusedStoreFailsTheWriteAndKeepsThePublishedLists) {
  auto saved = open();
  refuseWrites();
  EXPECT_EQ(orvo::test::failureOf(saved->patchPassage("1:1:1", "Genesis 1:1", "In the beginning.")),
            "Saved material could not be written.");
  // The visible list changes only once the store has accepted the write, so a refused passage does
  // not show up even for this object.
  EXPECT_TRUE(saved->passages().isEmpty());
  EXPECT_EQ(stored(key()), "<none>");
}

TEST_F(SavedRig, SearchFindsTextAcrossTheJoins) {
  store({{"schema", 1},
         {"passages", {passage(1, "Creation"), passage(2, "light")}},
         {"studies", {{{"id", "s"}, {"query", "Alpha"}, {"bibleStudy", "beta"}, {"codexStudy", "Gamma"},
                       {"citations", {{{"source", "Delta"}}}}, {"createdAt", "2026-01-01"}}}}});
  auto saved = open();
  const NavigatorSavedSearch& search = saved->search();
  EXPECT_EQ(references(search.passagesMatching("")), (QStringList{"1:1:1", "1:1:2"}));
  // The phrase runs from the end of the text into the note, so the fields are searched as one
  // string joined by spaces. Letter case is ignored, as the next check shows.
  EXPECT_EQ(references(search.passagesMatching("beginning. light")), QStringList{"1:1:2"});
  EXPECT_EQ(references(search.passagesMatching("genesis 1:1 in")), QStringList{"1:1:1"});
  // Citations are searched as their JSON text after the other fields. "mma [" therefore matches
  // where Gamma meets the opening bracket, while "gamma delta" does not, because brackets, quotes
  // and the key stand between the two words.
  const struct {
    const char* text;
    bool found;
  } studies[] = {{"alpha beta gamma", true}, {"gamma [{\"so", true}, {"mma [", true},
                 {"\"delta\"", true},        {"gamma delta", false}, {"omega", false}};
  for (const auto& c : studies) {
    EXPECT_EQ(search.studiesMatching(QString::fromUtf8(c.text)).size(), c.found ? 1 : 0) << c.text;
  }
}
