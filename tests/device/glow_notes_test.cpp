/*
 * Tests the notes and the draft that are kept as one JSON string per profile in a preferences
 * file. The fixture loads a store in a temporary folder, and notebook objects over it save, add
 * and load through coroutines that waitFor runs to their end. The stored string is also read
 * straight from the store, which fixes its exact form. Damaged values must be refused and left as
 * they are, and a failing writer must surface as an error.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_preferences.h"
#include "app/device/orvo_glow_notes.h"
#include "tests/support/orvo_wait.h"

namespace {


// The second number is 1 h 2 min 3.004005 s in microseconds, which is why the formatted time must
// end in .004005.
constexpr qint64 kNoteTime = 1767225600000000 + 3723004005;  // a local time with microseconds

class GlowNotesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Declared after dir because its path is built from dir while the members are initialised in
  // order.
  OrvoPreferences store{dir.path() + QStringLiteral("/preferences.json")};
  void SetUp() override { store.load(); }

  QString failureOf(QCoro::Task<void>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("(no failure)");
  }
  QString loadFailure(OrvoGlowNotes& notes) {
    try {
      orvo::test::waitFor(notes.load());
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("(loaded)");
  }
};

// Letters, digits and the marks of the third case stay as they are. Other characters become their
// UTF-8 bytes in hexadecimal, so é turns into %C3%A9 and a slash into %2F.
TEST(GlowNotesKeyTest, TheProfileIsAUriComponent) {
  const struct {
    QString profile;
    QString key;
  } cases[] = {
      {QStringLiteral("signed-out"), QStringLiteral("orvo.glow.v1.signed-out")},
      {QStringLiteral("a b/c"), QStringLiteral("orvo.glow.v1.a%20b%2Fc")},
      {QStringLiteral("!~*'()_.-Az09"), QStringLiteral("orvo.glow.v1.!~*'()_.-Az09")},
      {QStringLiteral("é?&=#%"), QStringLiteral("orvo.glow.v1.%C3%A9%3F%26%3D%23%25")},
  };
  for (const auto& c : cases) EXPECT_EQ(OrvoGlowNotes(c.profile).key(), c.key);
}

TEST_F(GlowNotesTest, ANoteIsStoredTrimmedNewestFirstAndEmptiesTheDraft) {
  OrvoGlowNotes notes(QStringLiteral("uid 1"), &store);
  EXPECT_EQ(orvo::test::waitFor(notes.load()), OrvoGlowNotebook{});
  orvo::test::waitFor(notes.saveDraft(QStringLiteral("  light  ")));
  EXPECT_EQ(orvo::test::waitFor(notes.load()).draft, QStringLiteral("  light  "));
  orvo::test::waitFor(notes.add(QStringLiteral("  light  "), kNoteTime));
  orvo::test::waitFor(notes.add(QStringLiteral("second"), kNoteTime + 1000));
  // Blank after trimming, so no note is added and the count below stays at two.
  orvo::test::waitFor(notes.add(QStringLiteral(" \t\n"), kNoteTime + 2000));
  const OrvoGlowNotebook notebook = orvo::test::waitFor(notes.load());
  EXPECT_EQ(notebook.draft, QString());
  ASSERT_EQ(notebook.notes.size(), 2);
  EXPECT_EQ(notebook.notes.at(0), (OrvoGlowNote{QStringLiteral("second"), kNoteTime + 1000}));
  EXPECT_EQ(notebook.notes.at(1), (OrvoGlowNote{QStringLiteral("light"), kNoteTime}));
  const QString stored = store.getString(QStringLiteral("orvo.glow.v1.uid%201")).value_or(QString());
  EXPECT_EQ(stored, QStringLiteral("{\"draft\":\"\",\"notes\":[{\"text\":\"second\",\"at\":\"") +
                        orvoIso8601Local(kNoteTime + 1000) + QStringLiteral("\"},{\"text\":\"light\",\"at\":\"") +
                        orvoIso8601Local(kNoteTime) + QStringLiteral("\"}]}"));
  EXPECT_TRUE(orvoIso8601Local(kNoteTime).endsWith(QStringLiteral(".004005")));
}

TEST_F(GlowNotesTest, AStoredValueThatCannotBeReadIsNeverOverwritten) {
  const QString key = QStringLiteral("orvo.glow.v1.signed-out");
  const struct {
    const char* name;
    std::function<void()> store;
  } cases[] = {
      {"not JSON", [&] { orvo::test::waitFor(store.setString(key, QStringLiteral("{draft"))); }},
      {"not a date", [&] { orvo::test::waitFor(store.setString(key, QStringLiteral(R"({"draft":"","notes":[{"text":"a","at":"Tuesday"}]})"))); }},
      {"no notes", [&] { orvo::test::waitFor(store.setString(key, QStringLiteral(R"({"draft":""})"))); }},
      {"a number", [&] { orvo::test::waitFor(store.setInt(key, 7)); }},
      {"too deep", [&] { orvo::test::waitFor(store.setString(key, QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']')))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.store();
    // A new object for each case, so nothing loaded from the previous value can hide the damage in
    // this one.
    OrvoGlowNotes notes(QStringLiteral("signed-out"), &store);
    EXPECT_EQ(loadFailure(notes), QStringLiteral("Reflection storage is damaged."));
    EXPECT_EQ(failureOf(notes.saveDraft(QStringLiteral("mine"))), QStringLiteral("Reflection storage is damaged."));
    EXPECT_EQ(failureOf(notes.add(QStringLiteral("mine"), kNoteTime)), QStringLiteral("Reflection storage is damaged."));
    // A string value must not contain the text of the two refused writes. The number case has no
    // string to look at, so there the integer has to be 7 still.
    const bool unchanged = store.getString(key).has_value() ? !store.getString(key)->contains(QStringLiteral("mine"))
                                                            : store.getInt(key) == 7;
    EXPECT_TRUE(unchanged);
  }
}

TEST_F(GlowNotesTest, AStoreThatDoesNotWriteFailsTheUpdate) {
  store.setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoIoError(QStringLiteral("The disk is full."), 28);
    // Not reached, but it makes the lambda a coroutine: the exception then travels in the task to
    // whoever awaits the write, where a plain function would throw from the call itself.
    co_return;
  });
  OrvoGlowNotes notes(QStringLiteral("signed-out"), &store);
  EXPECT_EQ(failureOf(notes.saveDraft(QStringLiteral("x"))), QStringLiteral("Reflection storage unavailable."));
  EXPECT_EQ(failureOf(notes.add(QStringLiteral("x"), kNoteTime)), QStringLiteral("Reflection storage unavailable."));
}

}  // namespace
