// The saved-tube notes file on a temporary data directory: layout, modes, the bad files a save
// must never overwrite, and the one-at-a-time queue across stores.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <algorithm>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/trinity/orvo_trinity_tube_store.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_pool_hold.h"
#include "tests/support/orvo_wait.h"

namespace tube_store_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::contentOf;
using orvo::test::waitUntil;

// Doubles as the success value of outcome() and recordOutcome(), so a table can hold one expected
// string for a success or a failure sentence alike.
const QString kOk = QStringLiteral("ok");
const QString kEnded = QStringLiteral("This tube-notes session has ended.");

// Pads the number with zeros to 32 lower-case hex digits: 1 gives 31 zeros and a 1, 0xabc ends in
// "abc". Small numbers have no letters, so a test of capital digits must start from one such as
// 0xabc, or toUpper() would change nothing.
QString noteId(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps setuid, setgid
// and sticky along with the permission bits, so one of those set by mistake also breaks a
// comparison with 0700. If lstat fails, info stays zeroed and the result is 0, which matches none
// of the expected modes.
mode_t tubeModeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 07777;
}

// A note the store accepts as it stands. Title and text follow from the number, so a test can save
// note i again with identical content. The default time is also the fake clock's starting time.
Json noteJson(int i, const std::string& createdAt = "2026-01-01T00:00:00.000Z") {
  return {{"id", noteId(i).toStdString()},
          {"toolId", "darirar-odad"},
          {"title", "Reading " + std::to_string(i)},
          {"text", "Notes of reading " + std::to_string(i)},
          {"createdAt", createdAt}};
}

// The default owner equals the fixture's uid; any other value makes a foreign notebook. The notes
// argument goes in unchecked, so a test can pass something that is not a list.
Json notebookJson(Json notes, const std::string& owner = "learner-1") {
  return {{"schemaVersion", 1}, {"ownerUid", owner}, {"notes", std::move(notes)}};
}

// Ids run from 0 to count - 1 and share one creation time. With a count of 200, note 7 is present
// and 500 is a new id.
Json notesOf(int count) {
  Json notes = Json::array();
  for (int i = 0; i < count; ++i) notes.push_back(noteJson(i));
  return notes;
}

// Awaits the task on its own and keeps "ok" or the failure's message in *out. A free coroutine:
// its arguments live in its frame, where a capturing lambda's would die with the lambda.
template <typename T>
QCoro::Task<void> recordOutcome(QCoro::Task<T> task, QString* out) {
  // *out stays empty until the task ends, so callers poll for a non-empty string. It must outlive
  // this coroutine. Only an OrvoError becomes text; any other exception stays with the returned
  // task.
  try {
    co_await std::move(task);
    *out = kOk;
  } catch (const OrvoError& error) {
    *out = error.message();
  }
}

// Gives each test its own data directory, clock and session flag. store() builds a new store on
// these at each call, while put() writes to the same file behind the store's back, so a test can
// plant contents that a save would refuse.
class TubeStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir data;
  OrvoFakeClock clock;
  QString uid = QStringLiteral("learner-1");
  // The stores ask for this through a callback, so setting it to false also ends the session of
  // stores that already exist.
  bool current = true;

  // HOME points nowhere, so a store that overlooked XDG_DATA_HOME could not reach the home
  // directory of whoever runs the tests.
  OrvoEnvironmentMap environment() const {
    return {{QStringLiteral("XDG_DATA_HOME"), data.path()}, {QStringLiteral("HOME"), QStringLiteral("/nonexistent")}};
  }
  // The store gets a callback holding this fixture and a pointer to its clock, so no store or
  // running task may outlive the test.
  OrvoDarirarOdadNoteStore store() {
    return OrvoDarirarOdadNoteStore::onDevice(uid, [this] { return current; }, environment(), &clock);
  }
  QString root() const { return data.path() + QStringLiteral("/orvo/darirar-odads"); }
  // Works out the account folder apart from the store, as the 64 hex digits of the uid's hash, so
  // that a change of the store's layout shows up as a failure.
  QString folder() const {
    return root() + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex());
  }
  QString file() const { return folder() + QStringLiteral("/notes.json"); }
  // The folder has to exist before the write, so it is made first; a test that has just wiped the
  // tree can call this directly.
  void put(const QByteArray& bytes) {
    orvoEnsurePrivateDirectory(folder());
    orvoAtomicWriteFile(file(), bytes);
  }
  void put(const Json& notebook) { put(orvoJsonEncodeBytes(notebook)); }

  // Waits for the task and drops its value; only success or the failure's sentence is left. An
  // exception that is not an OrvoError passes through and fails the test.
  template <typename T>
  QString outcome(QCoro::Task<T>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
      return kOk;
    } catch (const OrvoError& error) {
      return error.message();
    }
  }
  // The title is fixed, so two calls with the same id and the default text count as the same
  // content.
  QString saveOutcome(int i, QString text = QStringLiteral("Some notes")) {
    return outcome(store().save(noteId(i), std::move(text), QStringLiteral("A reading")));
  }
  // Keeps the order of the list, so comparing the result checks the sorting as well as the
  // members.
  QStringList idsOf(const QList<OrvoProductivityNote>& notes) {
    QStringList ids;
    for (const OrvoProductivityNote& note : notes) ids << note.id;
    return ids;
  }
  // The files the account folder holds besides notes.json (pending files).
  QStringList others() const {
    // Pending names begin with a dot and are listed only with Hidden; System adds entries such as
    // FIFOs and broken links. Without these flags a leftover would go unnoticed. A folder that
    // doesn't exist gives an empty list.
    QStringList names = QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("notes.json"));
    return names;
  }
};

TEST_F(TubeStoreTest, TheDataDirectoryComesFromAnAbsoluteXdgDataHomeOrHome) {
  // A relative or empty XDG_DATA_HOME is passed over in favour of HOME: "data" with "/home/ann"
  // gives a root under /home/ann/.local/share. A HOME that is relative or empty has no further
  // fallback, and USERPROFILE is not consulted.
  const struct {
    const char* name;
    OrvoEnvironmentMap environment;
    QString root;  // empty: no store
  } cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ann"}}, "/data/orvo/darirar-odads"},
      {"a relative XDG_DATA_HOME", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/ann"}},
       "/home/ann/.local/share/orvo/darirar-odads"},
      {"an empty XDG_DATA_HOME", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}},
       "/home/ann/.local/share/orvo/darirar-odads"},
      {"a relative HOME", {{"HOME", "home/ann"}}, {}},
      {"an empty HOME", {{"HOME", ""}, {"USERPROFILE", "/profile"}}, {}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    try {
      const OrvoDarirarOdadNoteStore made = OrvoDarirarOdadNoteStore::onDevice(uid, [] { return true; }, c.environment);
      EXPECT_EQ(made.root(), c.root) << c.name;
      EXPECT_TRUE(made.notesFile().startsWith(c.root + QLatin1Char('/'))) << c.name;
      EXPECT_TRUE(made.notesFile().endsWith(QStringLiteral("/notes.json"))) << c.name;
    } catch (const OrvoStateError& error) {
      // Reaching this for a row that names a root means the store refused a good environment, so
      // the check fails with that row's name.
      EXPECT_TRUE(c.root.isEmpty()) << c.name;
      EXPECT_EQ(error.message(), QStringLiteral("An absolute app-data directory is required.")) << c.name;
    }
  }
  // The account folder is the SHA-256 of the bare uid; making the store touches nothing.
  EXPECT_EQ(store().notesFile(), file());
  EXPECT_FALSE(QFile::exists(data.path() + QStringLiteral("/orvo")));
}

TEST_F(TubeStoreTest, TheAccountAndTheRootAreCheckedAtConstruction) {
  // Builds a store only to see whether the constructor throws. The constructor takes the notes
  // path before the owner and the root, unlike the order of this lambda and of the table.
  const auto make = [&](QString owner, QString notes, QString base) {
    try {
      OrvoDarirarOdadNoteStore(notes, [] { return true; }, owner, base);
      return kOk;
    } catch (const OrvoArgumentError& error) {
      return error.message();
    }
  };
  const QString account = QStringLiteral("A valid account is required for tube notes.");
  const QString outside = QStringLiteral("Tube notes must stay inside their storage root.");
  // Two rows defeat a plain prefix comparison. "/data/root/../elsewhere" starts with the root but
  // resolves to /data/elsewhere, so dot-dot must be resolved first; "/data/rootless" starts with
  // the same letters, so the match must end at a slash. The uid rows sit on both sides of the
  // limit, 128 accepted and 129 refused.
  const struct {
    const char* name;
    QString owner;
    QString notes;
    QString root;
    QString expected;
  } cases[] = {
      {"an account folder inside the root", uid, "/data/root/abc/notes.json", "/data/root", kOk},
      {"the root itself, given with a slash", uid, "/data/root/notes.json", "/data/root/", kOk},
      {"dot-dot out of the root", uid, "/data/root/../elsewhere/notes.json", "/data/root", outside},
      {"a sibling sharing the prefix", uid, "/data/rootless/notes.json", "/data/root", outside},
      {"an empty uid", "", "/data/root/a/notes.json", "/data/root", account},
      {"a uid of 129 units", QString(129, QLatin1Char('u')), "/data/root/a/notes.json", "/data/root", account},
      {"a uid of 128 units", QString(128, QLatin1Char('u')), "/data/root/a/notes.json", "/data/root", kOk},
      {"a padded uid", " learner", "/data/root/a/notes.json", "/data/root", account},
      {"a uid with DEL", "learner\u007f", "/data/root/a/notes.json", "/data/root", account},
  };
  for (const auto& c : cases) EXPECT_EQ(make(c.owner, c.notes, c.root), c.expected) << c.name;
}

TEST_F(TubeStoreTest, AFirstSaveMakesPrivateFoldersAndFileAndNotesListNewestFirst) {
  // A missing file reads as an empty list and not as a failure, and neither read creates a folder.
  EXPECT_TRUE(orvo::test::waitFor(store().loadAll()).isEmpty());
  EXPECT_EQ(outcome(store().get(noteId(1))), QStringLiteral("This saved tube is unavailable."));
  EXPECT_FALSE(QFile::exists(root()));

  // A strict umask would take bits away at creation: the modes are set afterwards.
  const mode_t saved = ::umask(0277);
  // Under umask 0277 a folder created with 0700 would come out as 0500 and a file created with
  // 0600 as 0400, so the mode checks below would fail if creation alone set them. The umask
  // belongs to the whole process, so it is restored straight after the save.
  const OrvoProductivityNote first =
      orvo::test::waitFor(store().save(noteId(1), QStringLiteral("  Trade winds\n\tpush water west.  "),
                                       QStringLiteral(" Ocean currents ")));
  ::umask(saved);
  // Title and text are trimmed at their ends only; the line feed and tab inside the text stay.
  EXPECT_EQ(first.title, QStringLiteral("Ocean currents"));
  EXPECT_EQ(first.text, QStringLiteral("Trade winds\n\tpush water west."));
  EXPECT_EQ(first.toolId, QStringLiteral("darirar-odad"));
  EXPECT_EQ(first.createdAt, clock.nowMicros());
  EXPECT_EQ(tubeModeOf(root()), 0700u);
  EXPECT_EQ(tubeModeOf(folder()), 0700u);
  EXPECT_EQ(tubeModeOf(file()), 0600u);
  // Comparing the whole file fixes the key order, the compact form and the millisecond time
  // format, not just the values.
  EXPECT_EQ(contentOf(file()),
            R"({"schemaVersion":1,"ownerUid":"learner-1","notes":[{"id":"00000000000000000000000000000001",)"
            R"("toolId":"darirar-odad","title":"Ocean currents","text":"Trade winds\n\tpush water west.",)"
            R"("createdAt":"2026-01-01T00:00:00.000Z"}]})");
  EXPECT_TRUE(others().isEmpty());

  // Equal times list the greater id first; a later note comes before both.
  EXPECT_EQ(saveOutcome(3), kOk);
  clock.advanceSeconds(5);
  EXPECT_EQ(saveOutcome(2), kOk);
  // Note 2 was saved five seconds later and leads; 3 and 1 share a time, so the greater id decides
  // between them.
  EXPECT_EQ(idsOf(orvo::test::waitFor(store().loadAll())), (QStringList{noteId(2), noteId(3), noteId(1)}));
  // The note read back equals the one the save returned, so its time survives the trip through the
  // file's text form.
  EXPECT_EQ(orvo::test::waitFor(store().get(noteId(1))), first);
}

TEST_F(TubeStoreTest, AnExistingFolderIsMadePrivate) {
  ASSERT_TRUE(QDir().mkpath(folder()));
  // Sets the wide mode explicitly, because what mkpath leaves depends on the umask of the test
  // run.
  ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
  EXPECT_EQ(saveOutcome(1), kOk);
  EXPECT_EQ(tubeModeOf(folder()), 0700u);
}

TEST_F(TubeStoreTest, TheSameIdSavedAgain) {
  const OrvoProductivityNote stored = orvo::test::waitFor(store().save(noteId(1), QStringLiteral("Text"), QStringLiteral("Title")));
  const QByteArray before = contentOf(file());
  // With the clock a minute on, a rewrite would show as a new creation time in the returned note
  // and in the file.
  clock.advanceSeconds(60);
  // Same content: the stored note, nothing written.
  const OrvoProductivityNote again =
      orvo::test::waitFor(store().save(noteId(1), QStringLiteral(" Text "), QStringLiteral("Title")));
  EXPECT_EQ(again, stored);
  EXPECT_EQ(contentOf(file()), before);
  // A stored note is never replaced under its id: different content is an error, and the file
  // keeps its bytes.
  EXPECT_EQ(saveOutcome(1, QStringLiteral("Other text")), QStringLiteral("That tube ID already contains different text."));
  EXPECT_EQ(contentOf(file()), before);
}

TEST_F(TubeStoreTest, TheLimitOf200Notes) {
  // Plants a full notebook directly, which is itself still valid to read: 200 is the last allowed
  // count.
  put(notebookJson(notesOf(200)));
  const QByteArray before = contentOf(file());
  // Id 500 is not among 0 to 199, so this save would make the 201st note.
  EXPECT_EQ(saveOutcome(500), QStringLiteral("This device has reached its saved-tube limit."));
  EXPECT_EQ(contentOf(file()), before);
  // A note already stored, with the same content, is still answered.
  EXPECT_EQ(outcome(store().save(noteId(7), QStringLiteral("Notes of reading 7"), QStringLiteral("Reading 7"))), kOk);
  EXPECT_EQ(orvo::test::waitFor(store().loadAll()).size(), 200);
}

TEST_F(TubeStoreTest, WhatASaveRefusesBeforeReading) {
  const QString invalid = QStringLiteral("Invalid saved tube.");
  // Text length counts UTF-16 units, with 80,000 the last accepted. The last row passes that limit
  // but not the one on bytes: 50,000 letters of two UTF-8 bytes each come to 100,000, above
  // 98,304. A blank title has its own sentence, while a line feed in a title is accepted.
  const struct {
    const char* name;
    QString id;
    QString text;
    QString title;
    QString expected;
  } cases[] = {
      {"a text of 80,000 units", noteId(1), QString(80000, QLatin1Char('t')), "T", kOk},
      {"a text of 80,001 units", noteId(2), QString(80001, QLatin1Char('t')), "T", invalid},
      {"capital hexadecimal", noteId(0xabc).toUpper(), "t", "T", invalid},
      {"31 digits", noteId(3).mid(1), "t", "T", invalid},
      {"U+0007 in the text", noteId(4), "a\u0007b", "T", invalid},
      {"a line feed in the title", noteId(5), "t", "A\nB", kOk},
      {"a blank title", noteId(6), "t", "  ", "Invalid note title."},
      {"more than 98,304 bytes of JSON", noteId(7), QString(50000, QChar(0x00e9)), "T", invalid},
  };
  for (const auto& c : cases) {
    // The rows share one file and accepted notes pile up in it, so the bytes to compare are taken
    // afresh for each row.
    const QByteArray before = contentOf(file());
    const QString got = outcome(store().save(c.id, c.text, c.title));
    EXPECT_EQ(got, c.expected) << c.name;
    if (got != kOk) {
      EXPECT_EQ(contentOf(file()), before) << c.name;
    }
  }
  EXPECT_EQ(outcome(store().get(noteId(0xabc).toUpper())), QStringLiteral("Invalid tube ID."));
}

// Each bad file fails the read with its sentence, fails a save too, and stays byte for byte.
TEST_F(TubeStoreTest, BadNotesFiles) {
  const QString invalidBook = QStringLiteral("Invalid tube notebook.");
  const QString foreign = QStringLiteral("Tube notebook belongs to another account.");
  const QString notRegular = QStringLiteral("Tube notebook is not a regular file.");
  const QString badNote = QStringLiteral("Invalid saved tube.");
  // Replaces a single value of a good note. The key already exists, so the set of keys stays right
  // and only that value can be the cause of the refusal.
  const auto withNote = [](const char* key, Json value) {
    Json note = noteJson(1);
    note[key] = std::move(value);
    return notebookJson(Json::array({note}));
  };
  Json extraTop = notebookJson(notesOf(1));
  extraTop["updatedAt"] = "x";
  Json version2 = notebookJson(notesOf(1));
  version2["schemaVersion"] = 2;
  Json noteExtra = noteJson(1);
  noteExtra["url"] = "https://example.com";
  // Lies outside the orvo folder, so the wiping between rows leaves it alone. It is a valid
  // notebook of the right owner; a refusal of the link to it can only come from the link itself.
  const QString victim = data.path() + QStringLiteral("/victim.json");
  orvoAtomicWriteFile(victim, orvoJsonEncodeBytes(notebookJson(notesOf(1))));
  // Each row builds its bad file when called, after the wipe, since some are not regular files at
  // all. Sizes stand one past their limits: 201 notes, 80,001 units, and 16,777,217 bytes, which
  // is 16 × 1,048,576 plus one.
  const struct {
    const char* name;
    std::function<void()> make;
    QString expected;
  } cases[] = {
      {"201 notes", [&] { put(notebookJson(notesOf(201))); }, QStringLiteral("Invalid tube notebook rows.")},
      {"notes not a list", [&] { put(notebookJson(noteJson(1))); }, QStringLiteral("Invalid tube notebook rows.")},
      {"another owner", [&] { put(notebookJson(notesOf(1), "learner-2")); }, foreign},
      {"schema version 2", [&] { put(version2); }, QStringLiteral("Tube notebook was saved by another version.")},
      {"an extra top-level key", [&] { put(extraTop); }, invalidBook},
      {"a note with an extra key", [&] { put(notebookJson(Json::array({noteExtra}))); }, invalidBook},
      {"another tool", [&] { put(withNote("toolId", "journal")); }, badNote},
      {"a capital hexadecimal id", [&] { put(withNote("id", noteId(0xabc).toUpper().toStdString())); }, badNote},
      {"a text of 80,001 units", [&] { put(withNote("text", std::string(80001, 't'))); }, badNote},
      {"a bad date", [&] { put(withNote("createdAt", "yesterday")); }, QStringLiteral("Invalid productivity date.")},
      {"one id twice", [&] { put(notebookJson({noteJson(1), noteJson(1)})); }, QStringLiteral("Duplicate saved-tube IDs.")},
      {"not JSON", [&] { put(QByteArray("{\"schemaVersion\":1,")); }, invalidBook},
      {"bad UTF-8", [&] { put(QByteArray("{\"schemaVersion\":1,\"ownerUid\":\"\xff\",\"notes\":[]}")); }, invalidBook},
      {"over 16 MiB", [&] { put(QByteArray(16777217, ' ')); }, QStringLiteral("Tube notebook exceeds its size limit.")},
      {"a folder", [&] { QDir().mkpath(file()); }, notRegular},
      {"a link to a good file",
       [&] {
         // symlink makes no parent folders, and the wipe before each row has removed this one.
         QDir().mkpath(folder());
         ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(file()).constData());
       },
       notRegular},
      {"a FIFO", [&] { QDir().mkpath(folder()); orvo::test::makeFifo(file()); }, notRegular},
  };
  for (const auto& c : cases) {
    // Starts each row from nothing, so the folder, link or FIFO of one row can't get in the way of
    // the next.
    QDir(data.path() + QStringLiteral("/orvo")).removeRecursively();
    c.make();
    struct stat before {};
    ::lstat(QFile::encodeName(file()).constData(), &before);
    // Only a regular file is read here. Opening a FIFO that has no writer would block the test,
    // and reading a link would give the victim's bytes.
    const QByteArray bytes = S_ISREG(before.st_mode) ? contentOf(file()) : QByteArray();
    EXPECT_EQ(outcome(store().loadAll()), c.expected) << c.name;
    // Note 9 is valid and new, so the failure has to come from the file on disk.
    EXPECT_EQ(saveOutcome(9), c.expected) << c.name;
    struct stat after {};
    ::lstat(QFile::encodeName(file()).constData(), &after);
    // The inode tells a file left alone from one replaced by another with equal bytes, which the
    // content check couldn't. The mode covers the file type too, so a link or FIFO must still be
    // one.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(contentOf(file()), bytes) << c.name;
    }
    EXPECT_TRUE(others().isEmpty()) << c.name;
  }
  // A save that wrote through the link would have changed this file.
  EXPECT_EQ(contentOf(victim), orvoJsonEncodeBytes(notebookJson(notesOf(1))));
}

TEST_F(TubeStoreTest, ALinkAmongTheFoldersAboveIsRefused) {
  QTemporaryDir elsewhere;
  const QString linked = data.path() + QStringLiteral("/linked");
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(linked).constData()), 0);
  // The linked path is absolute, so making the store succeeds; the link is found only when an
  // operation goes to the disk.
  const OrvoDarirarOdadNoteStore throughLink = OrvoDarirarOdadNoteStore::onDevice(
      uid, [] { return true; }, {{QStringLiteral("XDG_DATA_HOME"), linked}}, &clock);
  EXPECT_EQ(outcome(throughLink.loadAll()), QStringLiteral("Unsafe tube-notes directory."));
  EXPECT_EQ(outcome(throughLink.save(noteId(1), QStringLiteral("t"), QStringLiteral("T"))),
            QStringLiteral("Unsafe tube-notes directory."));
  // Neither the read nor the save created anything on the far side of the link.
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// A save killed mid-write leaves its pending file unclaimed: it is never read and the next save
// removes it. One still held by a live writer (another process on the same file) stays.
TEST_F(TubeStoreTest, ALeftoverPendingFileIsNotReadAndGoesUnlessAWriterStillHoldsIt) {
  // This save also creates the account folder in which the two pending files are then placed.
  EXPECT_EQ(saveOutcome(1), kOk);
  const QString leftover = folder() + QLatin1Char('/') + QStringLiteral(".") + noteId(99) + QStringLiteral(".pending");
  orvoAtomicWriteFile(leftover, "half a write");
  // The object lives to the end of the test and keeps its claim on the file all that time, in the
  // place of another writer.
  OrvoPendingFile held(folder() + QLatin1Char('/') + QStringLiteral(".") + noteId(98) + QStringLiteral(".pending"),
                       OrvoFileMode::Private);
  held.write("another writer's");
  EXPECT_EQ(orvo::test::waitFor(store().loadAll()).size(), 1);
  EXPECT_EQ(contentOf(leftover), "half a write") << "reading removes nothing";
  EXPECT_EQ(saveOutcome(2), kOk);
  EXPECT_EQ(orvo::test::waitFor(store().loadAll()).size(), 2);
  // Only the held file is left: the second save removed the unclaimed one and spared this one,
  // whose content is also unchanged.
  EXPECT_EQ(others(), QStringList{QFileInfo(held.path()).fileName()});
  EXPECT_EQ(contentOf(held.path()), "another writer's");
}

TEST_F(TubeStoreTest, SavesOnOneFileRunOneAfterAnotherAcrossStores) {
  // Two stores of the account, as two openings of the page would have.
  const OrvoDarirarOdadNoteStore one = store();
  OrvoDarirarOdadNoteStore two = store();
  QString a, b;
  // QCoro tasks start running when called, so both saves are issued before either is waited for.
  // Without a shared queue both could read the same old notebook, and the later write would lose
  // the other's note.
  auto saveA = recordOutcome(one.save(noteId(1), QStringLiteral("t"), QStringLiteral("A")), &a);
  auto saveB = recordOutcome(two.save(noteId(2), QStringLiteral("t"), QStringLiteral("B")), &b);
  ASSERT_TRUE(waitUntil([&] { return !a.isEmpty() && !b.isEmpty(); }));
  EXPECT_EQ(a, kOk);
  EXPECT_EQ(b, kOk);
  // Both notes carry the same clock time, so the greater id comes first.
  EXPECT_EQ(idsOf(orvo::test::waitFor(one.loadAll())), (QStringList{noteId(2), noteId(1)}));

  // A store closed while its save waits behind another's: that save touches nothing.
  QString c, d;
  auto saveC = recordOutcome(one.save(noteId(3), QStringLiteral("t"), QStringLiteral("C")), &c);
  auto saveD = recordOutcome(two.save(noteId(4), QStringLiteral("t"), QStringLiteral("D")), &d);
  // Closes only the second store, with its save already issued. The first store's save must still
  // finish normally, and note 4 must be missing from the list below.
  two.close();
  ASSERT_TRUE(waitUntil([&] { return !c.isEmpty() && !d.isEmpty(); }));
  EXPECT_EQ(c, kOk);
  EXPECT_EQ(d, kEnded);
  EXPECT_EQ(idsOf(orvo::test::waitFor(one.loadAll())), (QStringList{noteId(3), noteId(2), noteId(1)}));
  // The fixture's flag is still true here, so closing a store ends it by itself.
  EXPECT_EQ(outcome(two.loadAll()), kEnded);
}

TEST_F(TubeStoreTest, AnEndedSessionStopsEveryOperation) {
  current = false;
  EXPECT_EQ(outcome(store().loadAll()), kEnded);
  EXPECT_EQ(outcome(store().get(noteId(1))), kEnded);
  EXPECT_EQ(saveOutcome(1), kEnded);
  // The refusals come before any folder is made.
  EXPECT_FALSE(QFile::exists(root()));

  // Ending while the read waits on its worker: the read stops there. The pool is held so the read
  // is still on its worker when the session ends.
  current = true;
  put(notebookJson(notesOf(3)));
  QString got;
  // The order matters: hold the pool, start the read, end the session, then let go. Released
  // before the flag changes, the read could finish and report success. The optional allows the
  // release at that exact point.
  std::optional<orvo::test::PoolHold> hold(std::in_place);
  auto loading = recordOutcome(store().loadAll(), &got);
  current = false;
  hold.reset();
  ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got, kEnded);
}

TEST(OrvoNewTubeNoteId, GivesThirtyTwoLowerCaseHexDigitsFreshEachTime) {
  // The result has the form a save demands: a 31-digit id or one with capitals is refused there.
  const QString first = orvoNewTubeNoteId();
  EXPECT_EQ(first.size(), 32);
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](QChar c) { return c.isDigit() || (c >= 'a' && c <= 'f'); }));
  EXPECT_NE(orvoNewTubeNoteId(), first);
}


}  // namespace
}  // namespace tube_store_test
