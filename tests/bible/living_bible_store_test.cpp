/*
 * Checks the store that keeps a reader record and a journey as JSON files in one folder, looking
 * both at the values it returns and at the bytes on disk. The fixture gives a test its own
 * temporary folder; asynchronous calls are finished through waitFor, or through failureOf where a
 * refusal is expected. Journey tests begin with start, hand the returned journey on to choose or
 * travel, and read the file back to see that its history replays to the same state. Damaged files
 * are written directly and must keep their bytes after the failed read.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/bible/living_bible_store.h"
#include "app/common/orvo_error.h"
#include "tests/bible/bible_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

using bibletest::errorOf;
using bibletest::story;
using orvo::test::failureOf;

namespace {

struct StoreTest : ::testing::Test {
  QTemporaryDir home;
  QString folder() const { return home.path() + QStringLiteral("/living_bible"); }
  // Must stay below home: members are built in declaration order, and folder() needs the temporary
  // path when this initializer runs.
  LivingBibleStore store{folder()};

  void writeFile(const char* name, const QByteArray& bytes) {
    // The folder is made here because a store that has saved nothing leaves it absent.
    QDir().mkpath(folder());
    QFile file(folder() + QLatin1Char('/') + QLatin1String(name));
    // A failed ASSERT returns from this helper alone; the test that called it runs on with the
    // failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray readFile(const char* name) const {
    QFile file(folder() + QLatin1Char('/') + QLatin1String(name));
    // A missing file and an empty one look the same to the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QStringList archives() const {
    return QDir(folder() + QStringLiteral("/archives")).entryList(QDir::Files, QDir::Name);
  }
};

// The placeholders take raw JSON text, so a case can put "20" in quotes where a number belongs.
// Each chained arg() fills the lowest placeholder left, which fixes the order as font size, line
// height, bookmarks.
const QString kReader = QStringLiteral(
    R"({"version":1,"position":"43:3:16","fontSize":%1,"lineHeight":%2,"parchment":true,"bookmarks":%3,"highlights":[],"notes":{"43:3:16":"note"}})");

}  // namespace

TEST_F(StoreTest, NothingSavedGivesDefaults) {
  const BibleReaderRecord record = orvo::test::waitFor(store.readReader());
  EXPECT_EQ(record.position.key(), QStringLiteral("1:1:1"));
  EXPECT_EQ(record.fontSize, 20);
  EXPECT_EQ(record.lineHeight, 1.6);
  EXPECT_FALSE(record.parchment);
  EXPECT_TRUE(record.bookmarks.isEmpty() && record.highlights.isEmpty() && record.notes.isEmpty());
  // A journey that was never started is an empty result, not a failure.
  EXPECT_EQ(orvo::test::waitFor(store.readJourney(story())), std::nullopt);
  // Reading alone must not create the folder.
  EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(StoreTest, ReaderRecordRoundTripAndErrors) {
  BibleReaderRecord record;
  // Fields left out here keep their defaults, which is why the file below still has lineHeight 1.6
  // and parchment false.
  record = record.copyWith({.position = OrxReference(43, 3, 16), .fontSize = 24.0, .bookmarks = QStringList{"1:1:1"}});
  record.notes.insert(QStringLiteral("1:1:1"), QStringLiteral("é"));
  orvo::test::waitFor(store.saveReader(record));
  // Raw bytes are compared, so the key order, the decimal in 24.0 and the unescaped é are fixed
  // along with the values.
  EXPECT_EQ(readFile("reader.json"),
            QByteArray(R"({"version":1,"position":"43:3:16","fontSize":24.0,"lineHeight":1.6,"parchment":false,)"
                       R"("bookmarks":["1:1:1"],"highlights":[],"notes":{"1:1:1":"é"}})"));
  // Once a save has finished, no pending file may be left beside the record.
  EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/reader.json.pending")));
  const BibleReaderRecord back = orvo::test::waitFor(store.readReader());
  EXPECT_EQ(back.position, OrxReference(43, 3, 16));
  EXPECT_EQ(back.fontSize, 24);
  EXPECT_EQ(back.bookmarks, QStringList{"1:1:1"});

  struct Case {
    QString file;
    const char* message;
  };
  // Font sizes 16 and 32 and line heights 1.3 and 2.0 pass, while 40 and 1.2 are out of range. A
  // value of the wrong JSON type, such as bookmark 3, counts as damage instead and has its own
  // message. The replacements work on a copy before arg() runs; including fontSize in the searched
  // text limits the change to the position and leaves the note's 43:3:16 key alone.
  const Case cases[] = {
      {kReader.arg("16").arg("1.3").arg("[]"), "no error"},
      {kReader.arg("32").arg("2.0").arg("[]"), "no error"},
      {kReader.arg("40").arg("1.6").arg("[]"), "Reader settings invalid"},
      {kReader.arg("20").arg("1.2").arg("[]"), "Reader settings invalid"},
      {kReader.arg("20").arg("1.6").arg("[3]"), "Saved reader record is damaged; its file has been preserved."},
      {kReader.arg("\"20\"").arg("1.6").arg("[]"), "Saved reader record is damaged; its file has been preserved."},
      {QString(kReader).replace("\"version\":1", "\"version\":2").arg("20").arg("1.6").arg("[]"),
       "Reader record version unavailable"},
      {QString(kReader).replace("43:3:16\",\"fontSize", "43:3\",\"fontSize").arg("20").arg("1.6").arg("[]"),
       "Invalid verse reference"},
      {QStringLiteral("[1]"), "Saved record is not an object."},
  };
  for (const Case& c : cases) {
    writeFile("reader.json", c.file.toUtf8());
    EXPECT_EQ(errorOf([&] { orvo::test::waitFor(store.readReader()); }), QString::fromUtf8(c.message)) << c.file.toStdString();
    EXPECT_EQ(readFile("reader.json"), c.file.toUtf8());
  }
}

TEST_F(StoreTest, StartingChecksAndTrimsTheName) {
  const auto s = story();
  EXPECT_EQ(failureOf(store.start(QStringLiteral("a\tb"), s)),
            QString::fromUtf8("Enter a name of 1–80 characters without control characters."));
  EXPECT_EQ(failureOf(store.start(QStringLiteral("   "), s)),
            QString::fromUtf8("Enter a name of 1–80 characters without control characters."));
  EXPECT_EQ(failureOf(store.start(QString(81, QLatin1Char('x')), s)),
            QString::fromUtf8("Enter a name of 1–80 characters without control characters."));
  // An emoji takes two UTF-16 units, so this name has a QString size of 160 and must still pass:
  // the limit of 80 does not count QString units.
  QString emoji;
  for (int i = 0; i < 80; ++i) emoji += QString::fromUtf8("😀");
  EXPECT_EQ(orvo::test::waitFor(store.start(emoji, s)).name, emoji);

  const BibleJourney journey = orvo::test::waitFor(store.start(QStringLiteral("  Ruth  "), s));
  EXPECT_EQ(journey.name, QStringLiteral("Ruth"));
  EXPECT_EQ(journey.sceneId, s->startSceneId());
  EXPECT_EQ(journey.id.size(), 36);
  // The emoji journey was saved first, so reading back Ruth's id shows that a new start replaces
  // the active journey.
  const auto read = orvo::test::waitFor(store.readJourney(s));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, journey.id);
}

TEST_F(StoreTest, StartArchivesTheOldFileByteForByteEvenWhenDamaged) {
  const auto s = story();
  writeFile("journey.json", "{damaged");
  EXPECT_EQ(failureOf(store.readJourney(s)), QStringLiteral("Saved record is not valid JSON."));
  EXPECT_EQ(readFile("journey.json"), QByteArray("{damaged"));
  // Starting does not depend on the old file being readable, so a damaged journey cannot block a
  // new one.
  orvo::test::waitFor(store.start(QStringLiteral("Ruth"), s));
  const QByteArray first = readFile("journey.json");
  orvo::test::waitFor(store.start(QStringLiteral("Naomi"), s));
  // The two starts each found a file to replace, giving two archives: the damaged text and Ruth's
  // journey. Naomi's is the live file and is not among them.
  const QStringList copies = archives();
  ASSERT_EQ(copies.size(), 2);
  QStringList contents;
  for (const QString& name : copies) {
    EXPECT_TRUE(name.startsWith(QStringLiteral("journey-")) && name.endsWith(QStringLiteral(".json")));
    // The archive name goes in as a path relative to the store's folder. The temporary from
    // toUtf8() lives until the full expression ends, so the pointer is valid during the read.
    contents.append(QString::fromUtf8(readFile(("archives/" + name).toUtf8().constData())));
  }
  EXPECT_TRUE(contents.contains(QStringLiteral("{damaged")));
  EXPECT_TRUE(contents.contains(QString::fromUtf8(first)));
}

TEST_F(StoreTest, ChoosingIsRecordedOnceAndStaleChoicesAreRefused) {
  const auto s = story();
  const BibleJourney start = orvo::test::waitFor(store.start(QStringLiteral("Ruth"), s));
  const BibleJourney first = orvo::test::waitFor(store.choose(start, s, QStringLiteral("welcome-first-light")));
  EXPECT_EQ(first.sceneId, QStringLiteral("creation"));
  const QByteArray saved = readFile("journey.json");
  // The same tap again: already recorded, nothing written.
  const BibleJourney again = orvo::test::waitFor(store.choose(start, s, QStringLiteral("welcome-first-light")));
  // The journey passed in has an empty history; the returned one carries the single step already
  // on disk.
  EXPECT_EQ(again.history.size(), 1);
  EXPECT_EQ(readFile("journey.json"), saved);
  // The caller's journey is one step behind the file, and this choice differs from the recorded
  // one, so it cannot pass as a repeated tap.
  EXPECT_EQ(failureOf(store.choose(start, s, QStringLiteral("welcome-nazareth"))),
            QStringLiteral("This response belongs to an earlier encounter."));
  // This journey is up to date, so the refusal is about the choice itself.
  EXPECT_EQ(failureOf(store.choose(first, s, QStringLiteral("no-such-choice"))),
            QStringLiteral("This response is unavailable."));
  // Just the id is changed; the history still matches the file, which leaves the id as the reason
  // for the refusal.
  BibleJourney other = first;
  other.id = QStringLiteral("other");
  EXPECT_EQ(failureOf(store.choose(other, s, QStringLiteral("creation-garden"))),
            QStringLiteral("This journey changed. Reopen it before choosing."));

  const BibleJourney garden = orvo::test::waitFor(store.choose(first, s, QStringLiteral("creation-garden")));
  // The flag comes with creation-garden, despite its name: SavedJourneyIsReplayed reads back a
  // history of welcome-first-light alone and gets no flags.
  EXPECT_EQ(garden.flags, QStringList{"first_light"});
  const auto replayed = orvo::test::waitFor(store.readJourney(s));
  ASSERT_TRUE(replayed);
  EXPECT_EQ(replayed->history, garden.history);
  EXPECT_EQ(replayed->flags, QStringList{"first_light"});
}

TEST_F(StoreTest, TwoStoresOnOneFolderShareOneQueue) {
  const auto s = story();
  const BibleJourney start = orvo::test::waitFor(store.start(QStringLiteral("Ruth"), s));
  LivingBibleStore second(folder());
  // Both started before either finished: the second sees the first's write.
  auto a = store.choose(start, s, QStringLiteral("welcome-first-light"));
  auto b = second.choose(start, s, QStringLiteral("welcome-nazareth"));
  // Waiting here does not set the order; a was queued ahead of b when the calls were made.
  EXPECT_EQ(orvo::test::waitFor(std::move(a)).sceneId, QStringLiteral("creation"));
  // The refusal shows that b was checked against the history a had saved, although it came through
  // another store object.
  EXPECT_EQ(failureOf(std::move(b)), QStringLiteral("This response belongs to an earlier encounter."));
  EXPECT_EQ(orvo::test::waitFor(store.readJourney(s))->sceneId, QStringLiteral("creation"));
}

TEST_F(StoreTest, Travel) {
  const auto s = story();
  const BibleJourney start = orvo::test::waitFor(store.start(QStringLiteral("Ruth"), s));
  // Travel leads to a chapter's opening scene. The talk scene inside the same chapter is refused
  // here, though a choice reaches it below.
  EXPECT_EQ(failureOf(store.travel(start, s, QStringLiteral("b43_c003_talk"))),
            QStringLiteral("This chapter encounter is unavailable."));
  EXPECT_EQ(failureOf(store.travel(start, s, QStringLiteral("mary"))), QStringLiteral("This chapter encounter is unavailable."));
  const BibleJourney there = orvo::test::waitFor(store.travel(start, s, QStringLiteral("b43_c003")));
  // Travel is kept in the same history as choices, marked by the @travel: prefix, so one replay
  // covers both.
  EXPECT_EQ(there.history.last().choice, QStringLiteral("@travel:b43_c003"));
  // Repeating the trip from the old journey returns the recorded step and adds no second one.
  EXPECT_EQ(orvo::test::waitFor(store.travel(start, s, QStringLiteral("b43_c003"))).history.size(), 1);
  // Again one step behind the file, but with another destination, so this is stale rather than a
  // repeat.
  EXPECT_EQ(failureOf(store.travel(start, s, QStringLiteral("b01_c001"))),
            QStringLiteral("This travel belongs to an earlier encounter."));
  BibleJourney other = there;
  other.id = QStringLiteral("x");
  EXPECT_EQ(failureOf(store.travel(other, s, QStringLiteral("b01_c001"))), QStringLiteral("The active journey changed."));
  const BibleJourney on = orvo::test::waitFor(store.choose(there, s, QStringLiteral("b43_c003-talk")));
  // The chapter is reported as 43:3, without the zero padding of the scene id b43_c003.
  EXPECT_EQ(on.visitedChapters(*s), QStringList{"43:3"});
  EXPECT_EQ(orvo::test::waitFor(store.readJourney(s))->sceneId, QStringLiteral("b43_c003_talk"));
}

TEST_F(StoreTest, SavedJourneyIsReplayed) {
  const auto s = story();
  // The history goes in as raw JSON, so a case can pass an object or a bare number where steps
  // belong. An empty extra means contentVersion 1. Files built here carry the flag ghost, even the
  // one that is accepted.
  const auto journey = [](const char* history, const char* scene, const char* extra = "") {
    return QStringLiteral(R"({"version":1,"id":"j","name":"Ruth","sceneId":"%1","contentVersion":%3,"history":%2,"flags":["ghost"]})")
        .arg(QLatin1String(scene), QLatin1String(history), extra[0] ? QLatin1String(extra) : QLatin1String("1"))
        .toUtf8();
  };
  struct Case {
    QByteArray file;
    const char* message;
  };
  // The replay begins at welcome and checks each step in turn. A first step from mary breaks the
  // path; welcome-first-light leads to creation, so a next of mary is refused; an empty history
  // ends at welcome, so a sceneId of mary is inconsistent. The last two rows have the wrong JSON
  // shape and count as damage, not as a bad path.
  const Case cases[] = {
      {journey(R"([{"scene":"welcome","choice":"welcome-first-light","next":"creation"}])", "creation"), "no error"},
      {journey("[]", "welcome", "2"), "Saved journey format is unavailable."},
      {QByteArray(R"({"version":1,"id":"","name":"R","sceneId":"welcome","contentVersion":1,"history":[],"flags":[]})"),
       "Saved journey format is unavailable."},
      {QByteArray(R"({"version":1,"id":"j","name":"a\tb","sceneId":"welcome","contentVersion":1,"history":[],"flags":[]})"),
       "Saved character name is invalid."},
      {journey(R"([{"scene":"mary","choice":"mary-galilee","next":"galilee"}])", "galilee"), "Saved journey path is invalid."},
      {journey(R"([{"scene":"welcome","choice":"@travel:b43_c003_talk","next":"b43_c003_talk"}])", "b43_c003_talk"),
       "Saved chapter travel is invalid."},
      {journey(R"([{"scene":"welcome","choice":"welcome-first-light","next":"mary"}])", "mary"), "Saved choice is unavailable."},
      {journey("[]", "mary"), "Saved encounter is inconsistent."},
      {journey("{}", "welcome"), "Saved journey is damaged; its file has been preserved."},
      {journey("[7]", "welcome"), "Saved journey is damaged; its file has been preserved."},
  };
  for (const Case& c : cases) {
    writeFile("journey.json", c.file);
    EXPECT_EQ(errorOf([&] { orvo::test::waitFor(store.readJourney(s)); }), QString::fromUtf8(c.message)) << c.file.toStdString();
    EXPECT_EQ(readFile("journey.json"), c.file);
  }
  // A flag no recorded choice carries is dropped on reading.
  writeFile("journey.json", cases[0].file);
  EXPECT_EQ(orvo::test::waitFor(store.readJourney(s))->flags, QStringList{});
}

TEST(LivingBibleStoreFolder, FollowsTheDataHome) {
  // XDG_DATA_HOME wins when both variables are set; without it the path is built from HOME and
  // .local/share.
  EXPECT_EQ(LivingBibleStore::local({{"HOME", "/home/ruth"}, {"XDG_DATA_HOME", "/data"}}).folder(),
            QStringLiteral("/data/orvo/living_bible"));
  EXPECT_EQ(LivingBibleStore::local({{"HOME", "/home/ruth"}}).folder(),
            QStringLiteral("/home/ruth/.local/share/orvo/living_bible"));
  // With no home nothing is written, never into the working directory.
  LivingBibleStore nowhere = LivingBibleStore::local({});
  EXPECT_EQ(nowhere.folder(), std::nullopt);
  // Without a folder, reading still gives the defaults, but saving throws, so the caller learns
  // that nothing was kept.
  EXPECT_EQ(orvo::test::waitFor(nowhere.readReader()).fontSize, 20);
  EXPECT_THROW(orvo::test::waitFor(nowhere.saveReader(BibleReaderRecord{})), OrvoStateError);
}
