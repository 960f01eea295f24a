/*
 * Checks how a reader's chosen verses, repetitions and claimed levels are kept as JSON text in the
 * preferences, and the rules of the state held in memory. The fixture gives each test its own
 * preference file, puts raw text or a failing writer under the store, and reads the file back
 * through a second preferences object. State and progress are values: select, update,
 * confirmSpoken and withClaimed return a changed copy, which counts for nothing until it is saved.
 * The last tests cover data the store cannot read, which is copied to a second key before a save
 * replaces it.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/devotion/remember_that_verse_store.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;

RememberedVerse john316() {
  return {QStringLiteral("John"), 3, 16, QStringLiteral("For God so loved the world.")};
}

// What a state holds, in one line: "id:repetitions:levels,..|active".
QString summary(const RememberThatVerseState& state) {
  QStringList parts;
  for (const RememberedVerse& verse : state.verses().values()) {
    QString part = verse.id();
    // A verse without a progress record shows as its id alone, while a record with no claimed
    // level ends in a colon. John 3:16 chosen, active and repeated four times reads
    // "John:3:16:4:|John:3:16", and "-" stands for no active verse.
    if (const auto record = state.progressOf(verse.id())) {
      QStringList levels;
      for (VerseMemoryLevel level : record->claimedLevels()) levels << verseMemoryLevelName(level);
      part += QStringLiteral(":%1:%2").arg(record->repetitions()).arg(levels.join(u'+'));
    }
    parts << part;
  }
  return parts.join(u',') + u'|' + state.activeVerseId().value_or(QStringLiteral("-"));
}

// The members depend on each other in the order they are declared: the preferences take their path
// from dir, and the store holds a raw pointer to the preferences. Reordering them would break both
// construction and destruction.
class VerseStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences->load();
  }
  // Writes the text straight under the store's key, past the store's own encoding, so that a test
  // can plant JSON the store would never write.
  void stored(const QString& text) { ASSERT_TRUE(orvo::test::waitFor(preferences->setString(store.key(), text))); }
  // Lets the given number of writes through and fails those after it; with the default of 0 the
  // very first one fails. Each call installs a new writer with its own count.
  void refuseWrites(int allowed = 0) {
    // The count is shared because the lambda is not mutable and may be copied; every copy then
    // counts the same writes.
    auto count = std::make_shared<int>(0);
    preferences->setWriterForTests([count, allowed, path = preferences->filePath()](QString, QByteArray bytes) -> QCoro::Task<void> {
      // The body is a coroutine because of its co_return, so this error is held in the task and
      // reaches whoever awaits the write, not the caller that starts it.
      if ((*count)++ >= allowed) throw OrvoStateError(QStringLiteral("disk full"));
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw OrvoStateError(QStringLiteral("no file"));
      file.write(bytes);
      co_return;
    });
  }
  // Gives "saved" on success and otherwise the error's message, so a test can compare either
  // outcome as text.
  QString saveError(const RememberThatVerseState& state) {
    try {
      orvo::test::waitFor(store.save(state));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("saved");
  }
  // The value as a fresh store reads it back from the file.
  std::optional<QString> onDisk(const QString& key) {
    // A separate object is loaded from the file, so a value that is held in memory but never
    // reached the disk does not show up here.
    OrvoPreferences reread(preferences->filePath());
    reread.load();
    return reread.getString(key);
  }

  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
  RememberThatVerseStore store{QStringLiteral("uid-1"), preferences.get()};
};

}  // namespace

TEST(VerseStoreKey, TheScopeIsMadeSafeOneCharacterAtATime) {
  const QString prefix = QStringLiteral("orvo_remember_that_verse_v1_");
  // ASCII letters, digits, hyphen and underscore stay as they are, and any other character becomes
  // one underscore. Runs are not shortened: "a...b" gives "a___b".
  const std::pair<QString, QString> cases[] = {
      {"a.b/c", "a_b_c"},       {"signed-out", "signed-out"}, {"Uid_09-zZ", "Uid_09-zZ"},
      {"a...b", "a___b"},       {"é", "_"},                   {"", ""},
  };
  for (const auto& [scope, safe] : cases) {
    EXPECT_EQ(RememberThatVerseStore(scope).key(), prefix + safe) << scope.toStdString();
  }
}

TEST(VerseMemoryLevels, NamesLabelsThresholdsAndRings) {
  QStringList rows;
  for (VerseMemoryLevel level : verseMemoryLevels()) {
    rows << QStringLiteral("%1/%2/%3/%4")
                .arg(verseMemoryLevelName(level), verseMemoryLevelLabel(level))
                .arg(verseMemoryLevelThreshold(level))
                .arg(verseMemoryLevelRings(level));
    // The names are what the saved JSON holds, so each has to lead back to its level. Renaming one
    // would lose claims already stored.
    EXPECT_EQ(verseMemoryLevelNamed(verseMemoryLevelName(level)), level);
  }
  EXPECT_EQ(rows, QStringList({"novice/Verse Novice/100/100000", "apprentice/Verse Apprentice/250/250000",
                               "expert/Verse Expert/500/500000", "master/Verse Master/1000/1000000"}));
  // The lookup is case-sensitive and gives no level for an unknown name.
  EXPECT_FALSE(verseMemoryLevelNamed("Novice"));
}

// Damage has three outcomes. A wrong type or a missing member in a verse, or a list of the wrong
// kind, rejects the whole state. A list element that is no object is skipped, and a bad repetition
// count or level name is dropped alone while the rest of its record stays.
TEST_F(VerseStoreTest, ReadingRulesRejectTheStateSkipAnElementOrDropAValue) {
  const QString verse = R"({"book":"John","chapter":3,"verse":16,"text":"For God."})";
  const QString psalm = R"({"book":"Psalm","chapter":23,"verse":1,"text":"The Lord."})";
  // Repetitions and levels are pasted in without quotes, so a case can pass any JSON there, such
  // as a quoted number, a fraction or a text in place of the list.
  const auto progress = [](const QString& id, const QString& repetitions, const QString& levels = "[]") {
    return QStringLiteral(R"({"verseId":"%1","repetitions":%2,"claimedLevels":%3})").arg(id, repetitions, levels);
  };
  const auto state = [](const QString& verses, const QString& records, const QString& active = "null") {
    return QStringLiteral(R"({"verses":[%1],"progress":[%2],"activeVerseId":%3})").arg(verses, records, active);
  };
  // The upper bound for repetitions is 1000, the master threshold, and the lower one is 0. The
  // value 18446744073709551615 must end at 1000: read as a signed 64-bit number it would turn into
  // -1 and wrongly clamp to 0. A chapter of 3.0 is refused because a whole number must also be
  // written as one.
  const std::pair<QString, QString> cases[] = {
      // Rejected whole: the empty state.
      {"[]", "|-"},
      {"not json at all", "|-"},
      {"\"text\"", "|-"},
      {R"({"verses":[{"book":"John","chapter":"3","verse":16,"text":"x"}]})", "|-"},
      {R"({"verses":[{"book":"John","chapter":3.0,"verse":16,"text":"x"}]})", "|-"},
      {R"({"verses":[{"book":"John","chapter":3,"verse":16}]})", "|-"},
      {R"({"verses":{}})", "|-"},
      {R"({"verses":[],"progress":"none"})", "|-"},
      {state(verse, R"({"verseId":7,"repetitions":1})"), "|-"},
      {R"({"verses":[{"book":"John","chapter":1e400,"verse":1,"text":"x"}]})", "|-"},
      // Absent and null members are empty.
      {"{}", "|-"},
      {R"({"verses":null,"progress":null,"activeVerseId":null})", "|-"},
      // Elements that are not objects are skipped.
      {state("5, \"x\", " + verse, "1, " + progress("John:3:16", "4")), "John:3:16:4:|-"},
      // Repetitions: integers clamped, anything else 0.
      {state(verse, progress("John:3:16", "5000")), "John:3:16:1000:|-"},
      {state(verse, progress("John:3:16", "-3")), "John:3:16:0:|-"},
      {state(verse, progress("John:3:16", "12.5")), "John:3:16:0:|-"},
      {state(verse, progress("John:3:16", "\"12\"")), "John:3:16:0:|-"},
      {state(verse, progress("John:3:16", "18446744073709551615")), "John:3:16:1000:|-"},
      {state(verse, R"({"verseId":"John:3:16"})"), "John:3:16:0:|-"},
      // Claimed levels: known names once, in array order.
      {state(verse, progress("John:3:16", "600", R"(["expert","novice","grand",3,"novice"])")),
       "John:3:16:600:expert+novice|-"},
      {state(verse, progress("John:3:16", "600", R"("novice")")), "John:3:16:600:|-"},
      // Orphans: progress of an unchosen verse and an active id naming no verse.
      {state(verse, progress("Psalm:23:1", "9"), "\"Psalm:23:1\""), "John:3:16|-"},
      {state(verse, "", "\"John:3:16\""), "John:3:16|John:3:16"},
      {state(verse, "", "16"), "John:3:16|-"},
      // A later duplicate replaces the value and keeps the place.
      {state(verse + "," + psalm + "," + R"({"book":"John","chapter":3,"verse":16,"text":"Again."})",
             progress("John:3:16", "1") + "," + progress("John:3:16", "2")),
       "John:3:16:2:,Psalm:23:1|-"},
  };
  for (const auto& [text, expected] : cases) {
    // Every case overwrites the same key, so the load below sees just this text.
    stored(text);
    const RememberThatVerseState loaded = store.load();
    EXPECT_EQ(summary(loaded), expected) << text.toStdString();
    // Every progress key is a chosen verse.
    for (const VerseMemoryProgress& record : loaded.progress().values()) EXPECT_TRUE(loaded.verses().contains(record.verseId()));
  }
  // The summary does not show verse texts, so the replacement of the text by the later duplicate
  // is checked here by itself.
  stored(state(verse + "," + psalm + "," + R"({"book":"John","chapter":3,"verse":16,"text":"Again."})", ""));
  EXPECT_EQ(store.load().verses().values().first().text, "Again.");
}

TEST_F(VerseStoreTest, NothingStoredIsTheEmptyStateAndASavedStateReadsBackInTheStoredForm) {
  // A key that was never written reads as the empty state and not as an error.
  EXPECT_EQ(store.load(), RememberThatVerseState());
  EXPECT_FALSE(store.load().activeVerse());

  RememberThatVerseState state = RememberThatVerseState().select(john316());
  VerseMemoryProgress record = *state.progressOf("John:3:16");
  // 120 repetitions pass the novice threshold of 100 and stay below the 250 of apprentice, so
  // novice is the one level that can be claimed.
  for (int i = 0; i < 120; ++i) record = record.confirmSpoken();
  state = state.update(record.withClaimed(VerseMemoryLevel::novice));
  orvo::test::waitFor(store.save(state));
  // The file text is compared character by character, which fixes the member names and their
  // order. A change here means that states already saved have a different form from new ones.
  EXPECT_EQ(*onDisk(store.key()),
            R"({"verses":[{"book":"John","chapter":3,"verse":16,"text":"For God so loved the world."}],)"
            R"("progress":[{"verseId":"John:3:16","repetitions":120,"claimedLevels":["novice"]}],)"
            R"("activeVerseId":"John:3:16"})");
  const RememberThatVerseState loaded = store.load();
  EXPECT_EQ(loaded, state);
  EXPECT_EQ(loaded.activeVerse(), john316());
  EXPECT_EQ(loaded.activeVerse()->reference(), "John 3:16");
  // The empty state still writes its three members, with null for the active verse.
  EXPECT_EQ(RememberThatVerseState().toJson().dump(), R"({"verses":[],"progress":[],"activeVerseId":null})");
}

// Selecting a verse that is already chosen takes over the new text and makes it active, but leaves
// its record and its position alone.
TEST(VerseMemoryState, ChoosingAgainKeepsProgressAndPlaceAndMakesTheVerseActive) {
  const RememberedVerse psalm{QStringLiteral("Psalm"), 23, 1, QStringLiteral("The Lord is my shepherd.")};
  RememberThatVerseState state = RememberThatVerseState().select(john316()).select(psalm);
  // Updating a record does not touch the active verse, so the psalm, chosen last, stays active.
  state = state.update(state.progressOf("John:3:16")->confirmSpoken().withClaimed(VerseMemoryLevel::novice));
  EXPECT_EQ(state.activeVerseId(), "Psalm:23:1");

  // The id comes from book, chapter and verse, so this copy with another text still counts as the
  // same verse when it is selected.
  RememberedVerse changed = john316();
  changed.text = QStringLiteral("For God so loved.");
  const RememberThatVerseState again = state.select(changed);
  EXPECT_EQ(summary(again), "John:3:16:1:novice,Psalm:23:1:0:|John:3:16");
  EXPECT_EQ(again.activeVerse()->text, "For God so loved.");
  EXPECT_EQ(summary(state), "John:3:16:1:novice,Psalm:23:1:0:|Psalm:23:1");  // unchanged

  // Equality: levels in any order; verses by id and text.
  const VerseMemoryProgress a = VerseMemoryProgress::start("x").withClaimed(VerseMemoryLevel::novice).withClaimed(
      VerseMemoryLevel::expert);
  const VerseMemoryProgress b = VerseMemoryProgress::start("x").withClaimed(VerseMemoryLevel::expert).withClaimed(
      VerseMemoryLevel::novice);
  EXPECT_EQ(a, b);
  // The order of claiming does not matter, but a missing level does.
  EXPECT_FALSE(a == VerseMemoryProgress::start("x").withClaimed(VerseMemoryLevel::novice));
  EXPECT_FALSE(john316() == changed);
}

TEST(VerseMemoryProgressRules, GoalsRemainingAndUnclaimedLevels) {
  // Reaches the count by repeated confirmations, so the cases go through the same step the page
  // uses.
  const auto at = [](int repetitions) {
    VerseMemoryProgress record = VerseMemoryProgress::start("v");
    for (int i = 0; i < repetitions; ++i) record = record.confirmSpoken();
    return record;
  };
  struct Case {
    int repetitions;
    VerseMemoryLevel goal;
    qint64 remaining;
  };
  // The goal is the first level whose threshold lies above the count. At exactly 100 novice is
  // done, so the goal is apprentice with 250 - 100 = 150 to go. At 1000 no higher level exists, so
  // the goal stays master with 0 remaining.
  const Case cases[] = {{0, VerseMemoryLevel::novice, 100},     {99, VerseMemoryLevel::novice, 1},
                        {100, VerseMemoryLevel::apprentice, 150}, {499, VerseMemoryLevel::expert, 1},
                        {500, VerseMemoryLevel::master, 500},    {1000, VerseMemoryLevel::master, 0}};
  for (const Case& c : cases) {
    const VerseMemoryProgress record = at(c.repetitions);
    EXPECT_EQ(record.selectedGoal(), c.goal) << c.repetitions;
    EXPECT_EQ(record.remaining(), c.remaining) << c.repetitions;
  }
  // The count stops at 1000, so further confirmations change nothing.
  EXPECT_EQ(at(1000).confirmSpoken().repetitions(), 1000);
  // 600 repetitions have passed 100, 250 and 500. With novice claimed, apprentice and expert are
  // left, and master at 1000 is not yet reached.
  EXPECT_EQ(at(600).withClaimed(VerseMemoryLevel::novice).unclaimedLevels(),
            (QList<VerseMemoryLevel>{VerseMemoryLevel::apprentice, VerseMemoryLevel::expert}));
  EXPECT_TRUE(at(99).unclaimedLevels().isEmpty());
}

TEST_F(VerseStoreTest, ARefusedWriteFailsWithTheStoresSentence) {
  refuseWrites();
  // The writer's own "disk full" must not reach the caller; the store puts its own sentence in its
  // place.
  EXPECT_EQ(saveError(RememberThatVerseState().select(john316())), "Verse progress could not be saved.");
  EXPECT_FALSE(onDisk(store.key()));
}

TEST_F(VerseStoreTest, AnUnreadableStoredStateIsKeptAsideBeforeTheFirstSaveOverIt) {
  const QString damaged = R"({"verses":[{"book":"John","chapter":"3","verse":16,"text":"x"}]})";
  // Planted while the normal writer is still in place, since refuseWrites would block this write
  // too.
  stored(damaged);
  // Loading damaged text gives the empty state but writes nothing, so the damaged value stays
  // where it is until a save.
  EXPECT_EQ(store.load(), RememberThatVerseState());

  // The copy is refused: the save fails and the original stays.
  refuseWrites();
  EXPECT_EQ(saveError(RememberThatVerseState().select(john316())), "Verse progress could not be saved.");
  EXPECT_EQ(onDisk(store.key()), damaged);
  // The value in memory must also be unchanged, or a later save would no longer find the damaged
  // text to copy.
  EXPECT_EQ(preferences->getString(store.key()), damaged);

  // Once the copy takes, the state is written; later saves copy nothing more.
  refuseWrites(100);
  const RememberThatVerseState chosen = RememberThatVerseState().select(john316());
  EXPECT_EQ(saveError(chosen), "saved");
  EXPECT_EQ(onDisk(store.key() + ".unreadable"), damaged);
  EXPECT_EQ(store.load(), chosen);
  // This save finds a readable state under the key. Were it to copy again, the damaged original
  // under the second key would be replaced by that state.
  EXPECT_EQ(saveError(chosen.update(chosen.progressOf("John:3:16")->confirmSpoken())), "saved");
  EXPECT_EQ(onDisk(store.key() + ".unreadable"), damaged);

  // A readable state, even one with dropped values, is simply replaced.
  RememberThatVerseStore other(QStringLiteral("uid-2"), preferences.get());
  // The record names a verse that was not chosen, so it is dropped on reading. That alone does not
  // make the state unreadable, and no copy is kept.
  ASSERT_TRUE(orvo::test::waitFor(preferences->setString(
      other.key(), R"({"verses":[],"progress":[{"verseId":"gone","repetitions":3}]})")));
  orvo::test::waitFor(other.save(chosen));
  EXPECT_FALSE(onDisk(other.key() + ".unreadable"));
}

// The key may hold a number, a flag or a list instead of text. Such a value reads as the empty
// state, and the copy made before the first save must keep its type and not be turned into text.
TEST_F(VerseStoreTest, AValueOfAnotherTypeIsKeptAsideWithItsOwnTypeBeforeTheFirstSave) {
  struct Case {
    const char* what;
    // One function plants a value with the typed setter and the other looks for it with the
    // matching getter, so a copy stored under a different type would be missed and fail the case.
    std::function<QCoro::Task<bool>(OrvoPreferences&, const QString&)> put;
    std::function<bool(const OrvoPreferences&, const QString&)> kept;
  };
  const Case cases[] = {
      {"integer", [](OrvoPreferences& p, const QString& k) { return p.setInt(k, 42); },
       [](const OrvoPreferences& p, const QString& k) { return p.getInt(k) == 42; }},
      {"double", [](OrvoPreferences& p, const QString& k) { return p.setDouble(k, 1.5); },
       [](const OrvoPreferences& p, const QString& k) { return p.getDouble(k) == 1.5; }},
      {"bool", [](OrvoPreferences& p, const QString& k) { return p.setBool(k, true); },
       [](const OrvoPreferences& p, const QString& k) { return p.getBool(k) == true; }},
      {"text list", [](OrvoPreferences& p, const QString& k) { return p.setStringList(k, {QStringLiteral("a")}); },
       [](const OrvoPreferences& p, const QString& k) { return p.getStringList(k) == QStringList{QStringLiteral("a")}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a scope of its own, so no value or copy from an earlier case is in the way;
    // "text list" becomes the scope "text-list".
    RememberThatVerseStore scoped(QString::fromLatin1(c.what).replace(u' ', u'-'), preferences.get());
    ASSERT_TRUE(orvo::test::waitFor(c.put(*preferences, scoped.key())));
    EXPECT_EQ(scoped.load(), RememberThatVerseState());
    const RememberThatVerseState chosen = RememberThatVerseState().select(john316());
    orvo::test::waitFor(scoped.save(chosen));
    EXPECT_EQ(scoped.load(), chosen);
    // Reading the file anew shows that the type survived the trip to disk and not just in memory.
    OrvoPreferences reread(preferences->filePath());
    reread.load();
    EXPECT_TRUE(c.kept(reread, scoped.key() + ".unreadable"));
  }
}
