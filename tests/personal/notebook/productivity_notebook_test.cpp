// The productivity notebook over a temporary folder: the file format, field checks, the order of
// reads, deletes and the write queue shared by every store on one file.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/personal/notebook/orvo_productivity_notebook.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. The 07777 mask
// drops the file type bits, which lets a regular file compare directly with 0600. A path that
// cannot be read gives -1, a value no masked mode can take.
int notebookModeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Two equal results around an operation show that the same file is still in place, because a file
// renamed over it brings its own inode. A missing path gives 0.
ino_t inodeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Members are built in the order they are declared, and each one uses those above it: root gives
// folder, folder gives file, and store takes file and clock. Reordering them would hand the store
// values that are not built yet. Every test gets its own temporary folder and its own clock.
class NotebookTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  OrvoFakeClock clock;
  // Only the path is made here, not the folder, so a test can tell whether the store created it.
  QString folder = root.path() + QStringLiteral("/home/.local/share/orvo");
  QString file = folder + QStringLiteral("/productivity_notes.json");
  OrvoProductivityNotebookStore store{file, clock};

  // Puts bytes on disk without going through the store, for contents it would not write itself.
  // The QFile is closed and flushed when it leaves scope, so the next read by the store sees all
  // of them.
  void write(const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  // A missing file and an empty one both come back as empty bytes.
  QByteArray read() const {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }
  OrvoProductivityNote save(const QString& text, const QString& title = QStringLiteral("Title"),
                            const QString& tool = QStringLiteral("boost")) {
    return orvo::test::waitFor(store.save(text, title, tool));
  }
  // Runs a task to its end and turns the OrvoError it throws into its message, so a refusal can be
  // compared in one line. A task that succeeds gives the "(no failure)" text, which no expected
  // message equals. Exceptions of other types pass through and fail the test.
  template <typename T>
  QString failure(QCoro::Task<T>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("(no failure)");
  }
  // Values are pasted in without JSON escaping, so callers pass plain text without quotes or
  // backslashes.
  static QByteArray noteJson(const char* id, const char* created, const char* tool = "boost") {
    return QByteArray(R"({"id":")") + id + R"(","toolId":")" + tool + R"(","title":"T","text":"x","createdAt":")" +
           created + R"("})";
  }
};

}  // namespace

TEST_F(NotebookTest, TheFirstSaveCreatesThePrivateFileAndReadsComeBackNewestFirst) {
  // A file that does not exist yet counts as an empty notebook, not as an error.
  EXPECT_TRUE(orvo::test::waitFor(store.loadAll()).isEmpty());
  EXPECT_TRUE(orvo::test::waitFor(store.load(QStringLiteral("phone-call"))).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder)) << "reading creates nothing";

  const OrvoProductivityNote first = save(QStringLiteral("  Call went well \n"), QStringLiteral(" Call with Ana "),
                                          QStringLiteral("phone-call"));
  EXPECT_EQ(first.text, QStringLiteral("Call went well"));
  EXPECT_EQ(first.title, QStringLiteral("Call with Ana"));
  // The clock reading has 16 digits in microseconds, so its first ten are whole seconds. The id
  // may therefore differ from the clock below one second.
  EXPECT_TRUE(first.id.startsWith(QStringLiteral("note-") + QString::number(clock.nowMicros()).left(10)));
  EXPECT_EQ(notebookModeOf(file), 0600);
  EXPECT_EQ(notebookModeOf(folder), 0700);
  // No ".pending" file may stay beside the notebook once the save has finished.
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".pending")));
  const QByteArray bytes = read();
  EXPECT_TRUE(bytes.startsWith(R"({"schemaVersion":1,"notes":[{"id":")")) << bytes.toStdString();
  // A time on a whole millisecond is written with three decimals; the save after the clock moves
  // by 1500 microseconds shows six.
  EXPECT_TRUE(bytes.contains(R"(,"createdAt":"2026-01-01T00:00:00.000Z"})")) << bytes.toStdString();

  clock.advance(1500);  // 1.5 ms: microseconds are written
  const OrvoProductivityNote second = save(QStringLiteral("Reply"), QStringLiteral("Boost"), QStringLiteral("boost"));
  EXPECT_TRUE(read().contains(R"("createdAt":"2026-01-01T00:00:00.001500Z")"));
  const QList<OrvoProductivityNote> all = orvo::test::waitFor(store.loadAll());
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0], second);
  EXPECT_EQ(all[1], first);
  // The tool id is trimmed before it is compared, and the Boost note is left out.
  const QList<OrvoProductivityNote> calls = orvo::test::waitFor(store.load(QStringLiteral("  phone-call ")));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].id, first.id);
  // Blank becomes empty after trimming and is refused, rather than being read as "all tools".
  EXPECT_EQ(failure(store.load(QStringLiteral("  "))), QStringLiteral("Invalid tool id."));
}

TEST_F(NotebookTest, FieldsAreCheckedBeforeTheFileIsTouched) {
  save(QStringLiteral("kept"));
  const QByteArray before = read();
  const QString longest(200000, QLatin1Char('a'));
  struct Case {
    QString text, title, tool;
    const char* message;
  };
  // Each row breaks one field and leaves the other two valid, so the message names the field at
  // fault. The lengths are 200001 for the text, 161 for the title and 81 for the tool id.
  const Case cases[] = {
      {QStringLiteral("x"), QStringLiteral("   "), QStringLiteral("boost"), "Invalid note title."},
      {QStringLiteral(" \n "), QStringLiteral("T"), QStringLiteral("boost"), "Invalid note text."},
      {longest + QLatin1Char('b'), QStringLiteral("T"), QStringLiteral("boost"), "Invalid note text."},
      {QStringLiteral("x"), QString(161, QLatin1Char('t')), QStringLiteral("boost"), "Invalid note title."},
      {QStringLiteral("x"), QStringLiteral("T"), QString(81, QLatin1Char('b')), "Invalid tool id."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(store.save(c.text, c.title, c.tool)), QString::fromLatin1(c.message));
    EXPECT_EQ(read(), before) << c.message;
  }
  // Trimming comes before counting: 200003 characters go in, the three outer spaces fall away and
  // 200000 remain.
  EXPECT_EQ(save(QStringLiteral("  ") + longest + QStringLiteral(" ")).text.size(), 200000) << "exactly the limit";
}

TEST_F(NotebookTest, ABadFileFailsEveryReadSaveAndDeleteAndStaysAsItWas) {
  struct Case {
    const char* name;
    QByteArray file;
    // Null means the wording is left open; the operations must still fail, and all with the same
    // message.
    const char* message;
  };
  const Case cases[] = {
      {"schema 2", R"({"schemaVersion":2,"notes":[]})", "Unsupported Productivity notebook."},
      {"notes not a list", R"({"schemaVersion":1,"notes":{}})", "Unsupported Productivity notebook."},
      {"a list", R"([])", "Unsupported Productivity notebook."},
      {"no title", R"({"schemaVersion":1,"notes":[{"id":"a","toolId":"b","text":"c","createdAt":"2026-01-01T00:00:00Z"}]})",
       "Invalid note title."},
      {"a word for a date", R"({"schemaVersion":1,"notes":[{"id":"a","toolId":"b","title":"t","text":"c","createdAt":"soon"}]})",
       "Invalid productivity date."},
      {"a number for a note", R"({"schemaVersion":1,"notes":[7]})", "Invalid productivity note."},
      {"one id twice", "{\"schemaVersion\":1,\"notes\":[" + noteJson("a", "2026-01-01T00:00:00Z") + "," +
                           noteJson("a", "2026-01-02T00:00:00Z") + "]}",
       "Duplicate Productivity note identifiers."},
      {"huge number", R"({"schemaVersion":1e400,"notes":[]})", nullptr},
      {"bad UTF-8", "{\"schemaVersion\":1,\"notes\":[\"\xff\"]}", nullptr},
      {"deep nesting", QByteArray(100000, '['), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.file);
    const QString read1 = failure(store.loadAll());
    if (c.message) {
      EXPECT_EQ(read1, QString::fromLatin1(c.message));
    }
    EXPECT_NE(read1, QStringLiteral("(no failure)"));
    // The fields are valid here, so the refusal comes from the file. A save that went ahead would
    // replace contents the store could not read.
    EXPECT_EQ(failure(store.save(QStringLiteral("x"), QStringLiteral("t"), QStringLiteral("b"))), read1);
    EXPECT_EQ(failure(store.deleteNote(QStringLiteral("a"))), read1);
    EXPECT_EQ(read(), c.file);
  }
}

TEST_F(NotebookTest, AnOffsetTimeIsWrittenBackAsTheSameInstantInUtc) {
  // Noon at +02:00 is 10:00 UTC, which is the value expected after the rewrite.
  write("{\"schemaVersion\":1,\"notes\":[" + noteJson("old", "2026-03-01T12:00:00+02:00") + "]}");
  const QList<OrvoProductivityNote> notes = orvo::test::waitFor(store.loadAll());
  ASSERT_EQ(notes.size(), 1);
  // Saving another note rewrites the whole file, and that is when the old note's time changes its
  // form.
  save(QStringLiteral("new"));
  EXPECT_TRUE(read().contains(R"("id":"old","toolId":"boost","title":"T","text":"x","createdAt":"2026-03-01T10:00:00.000Z")"))
      << read().toStdString();
}

TEST_F(NotebookTest, DeletingRemovesEveryNoteWithTheIdAndAnUnknownIdWritesNothing) {
  const OrvoProductivityNote a = save(QStringLiteral("a"));
  // The clock has not moved since the first save, yet the two ids must differ, or deleting one
  // note would take both.
  const OrvoProductivityNote b = save(QStringLiteral("b"));
  const QByteArray bytes = read();
  const ino_t before = inodeOf(file);
  orvo::test::waitFor(store.deleteNote(QStringLiteral("note-unknown")));
  EXPECT_EQ(read(), bytes);
  EXPECT_EQ(inodeOf(file), before) << "a write would have renamed a new file into place";
  // The leading space is trimmed off before the id is looked up.
  orvo::test::waitFor(store.deleteNote(QStringLiteral(" ") + a.id));
  const QList<OrvoProductivityNote> left = orvo::test::waitFor(store.loadAll());
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left[0].id, b.id);
  EXPECT_EQ(failure(store.deleteNote(QString())), QStringLiteral("Invalid note id."));
}

TEST_F(NotebookTest, SavesStartedAtOnceThroughTwoStoresBothLand) {
  // This path goes up and down again to the same file. Both stores must see it as one file to
  // share a queue, although the strings differ.
  OrvoProductivityNotebookStore other(folder + QStringLiteral("/../orvo/productivity_notes.json"), clock);
  // QCoro tasks start when they are called, not when they are awaited, so all three operations are
  // under way before the first wait.
  QCoro::Task<OrvoProductivityNote> one = store.save(QStringLiteral("one"), QStringLiteral("T"), QStringLiteral("boost"));
  QCoro::Task<OrvoProductivityNote> two = other.save(QStringLiteral("two"), QStringLiteral("T"), QStringLiteral("boost"));
  QCoro::Task<void> gone = other.deleteNote(QStringLiteral("nothing"));
  const OrvoProductivityNote first = orvo::test::waitFor(std::move(one));
  const OrvoProductivityNote second = orvo::test::waitFor(std::move(two));
  orvo::test::waitFor(std::move(gone));
  EXPECT_NE(first.id, second.id);
  const QList<OrvoProductivityNote> all = orvo::test::waitFor(store.loadAll());
  // Without a common queue both saves could read the empty notebook, and the later write would
  // drop the earlier note.
  EXPECT_EQ(all.size(), 2);

  // A failed operation does not hold up the next one.
  write(R"({"schemaVersion":2})");
  QCoro::Task<OrvoProductivityNote> refused = store.save(QStringLiteral("x"), QStringLiteral("T"), QStringLiteral("b"));
  QCoro::Task<void> next = other.deleteNote(QStringLiteral("x"));
  EXPECT_EQ(failure(std::move(refused)), QStringLiteral("Unsupported Productivity notebook."));
  EXPECT_EQ(failure(std::move(next)), QStringLiteral("Unsupported Productivity notebook."));
}

TEST_F(NotebookTest, AnIdAlreadyInTheFileIsSkipped) {
  // Another process wrote the ids this store would make next: same clock readings, same size.
  orvoSetNotebookResidentBytesForTests(4096);
  // With the resident size fixed at 4096, an id is "note-", the stamp, "-" and 4096, so the
  // following ids can be worked out in advance.
  const OrvoProductivityNote first = save(QStringLiteral("first"));
  const qint64 stamp = first.id.section(QLatin1Char('-'), 1, 1).toLongLong();
  ASSERT_EQ(first.id, QStringLiteral("note-%1-4096").arg(stamp));
  QByteArray bytes = read();
  for (int ahead = 1; ahead <= 2; ++ahead) {
    const QByteArray taken = QStringLiteral("note-%1-4096").arg(stamp + ahead).toUtf8();
    // The notes hold no lists, so "]}" occurs once, at the end of the file. Each pass puts a note
    // before it and restores the ending for the next pass.
    bytes.replace("]}", ",{\"id\":\"" + taken + "\",\"toolId\":\"b\",\"title\":\"t\",\"text\":\"x\",\"createdAt\":\"2026-01-01T00:00:00Z\"}]}");
  }
  write(bytes);
  // The clock still stands at the first reading. Stamps +1 and +2 are taken in the file, so the
  // new note gets +3.
  const OrvoProductivityNote second = save(QStringLiteral("second"));
  // The override is global to the process and would otherwise reach the tests that run later.
  orvoSetNotebookResidentBytesForTests(std::nullopt);
  EXPECT_EQ(second.id, QStringLiteral("note-%1-4096").arg(stamp + 3));
  // One saved note, two inserted ones and the new one make four. A repeated id would make this
  // read fail.
  EXPECT_EQ(orvo::test::waitFor(store.loadAll()).size(), 4) << "the file stays readable";
}

TEST(NotebookPlace, TheFileLiesUnderAnAbsoluteHome) {
  EXPECT_EQ(OrvoProductivityNotebookStore::onDevice({{QStringLiteral("HOME"), QStringLiteral("/home/user")}}).path(),
            QStringLiteral("/home/user/.local/share/orvo/productivity_notes.json"));
  // Without HOME the store takes USERPROFILE, and a drive path with backslashes counts as
  // absolute.
  EXPECT_EQ(OrvoProductivityNotebookStore::onDevice({{QStringLiteral("USERPROFILE"), QStringLiteral("C:\\Users\\Ana")}}).path(),
            QStringLiteral("C:\\Users\\Ana/.local/share/orvo/productivity_notes.json"));
  for (const QString& home : {QStringLiteral("relative/home"), QString()}) {
    try {
      OrvoProductivityNotebookStore::onDevice({{QStringLiteral("HOME"), home}});
      // Reached only when onDevice accepted the value, as a refusal jumps to the catch below.
      ADD_FAILURE() << home.toStdString();
    } catch (const OrvoStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("An absolute HOME is required for Productivity notes."));
    }
  }
}
