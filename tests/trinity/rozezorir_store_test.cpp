// Rozezorir's journal file: where it lives, what a load refuses and leaves alone, and writes that
// run in call order and never over another writer's file.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/trinity/rozezorir_test_kit.h"

namespace rozezorir_store_test {
namespace {

using namespace rozezorir_kit;

// This sentence covers a file that is not a usable journal as a whole; the next one covers a
// readable journal with a bad report in it.
const QString kUnopenable = QStringLiteral("Rozezorir journal could not be opened. Nothing was overwritten.");
const QString kIncomplete = QStringLiteral("Saved report is incomplete. Nothing was overwritten.");

// lstat describes a link itself, not its target. A failure gives 0, which matches neither of the
// modes the tests expect.
unsigned modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// A missing file and an empty one both give empty bytes, so compare with known content.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plays the outside writer, bypassing the store. It makes the folder itself because no save may
// have run yet, and truncates so that a shorter text leaves no tail of a longer one. The bytes are
// flushed when the QFile goes out of scope.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

RozezorirReport reportNamed(const QString& id) {
  return {id, "Text " + id, "2026-01-01T10:00:00.000", "Sleep\nWork", "complete", "[]", "{}"};
}

using Store = Rig;

TEST_F(Store, NeedsAnAbsoluteHomeAndAnOwner) {
  // A null home leaves HOME out of the environment altogether; the last row has a good home but an
  // empty owner.
  const struct {
    const char* home;
    QString owner;
  } rows[] = {{nullptr, kOwner}, {"C:/Users/ada", kOwner}, {"relative/home", kOwner}, {"/home/ada", ""}};
  for (const auto& row : rows) {
    OrvoEnvironmentMap environment;
    if (row.home) environment.insert("HOME", row.home);
    // onDevice is a plain call that throws. Wrapping it in a coroutine turns the throw into a
    // failed task, which outcomeOf can read.
    EXPECT_EQ(outcomeOf([&]() -> QCoro::Task<void> {
                RozezorirStore::onDevice(row.owner, environment);
                co_return;
              }()),
              "Rozezorir storage is unavailable.");
  }
  const RozezorirStore store = RozezorirStore::onDevice(kOwner, {{"HOME", "/home/ada"}});
  // The file name is the owner's SHA-256 in hex, 64 digits, so the uid itself does not show in the
  // path.
  EXPECT_EQ(store.path(), "/home/ada/.local/share/orvo/rozezorir/" +
                              QCryptographicHash::hash(kOwner.toUtf8(), QCryptographicHash::Sha256).toHex() + ".json");
}

TEST_F(Store, AMissingFileLoadsEmptyAndASaveMakesItPrivate) {
  RozezorirStore first = openStore();
  EXPECT_TRUE(first.isLoaded());
  EXPECT_TRUE(first.reports().isEmpty());
  // Loading creates nothing; the file first appears with the save.
  EXPECT_FALSE(QFileInfo::exists(first.path()));
  EXPECT_EQ(outcomeOf(first.save("Draft", {reportNamed("r1")}, QStringLiteral("r2"))), "ok");
  EXPECT_EQ(modeOf(QFileInfo(first.path()).path()), 0700u);
  EXPECT_EQ(modeOf(first.path()), 0600u);
  // The journal is the one file listed, so the save leaves no visible temporary file beside it.
  EXPECT_EQ(QDir(QFileInfo(first.path()).path()).entryList(QDir::Files), QStringList({QFileInfo(first.path()).fileName()}));
  // Compared byte for byte, which fixes the key order and the compact form, and shows that
  // operations is written even when empty.
  EXPECT_EQ(bytesOf(first.path()),
            R"({"version":1,"owner":"uid-ada","draft":"Draft","reports":[{"id":"r1","text":"Text r1",)"
            R"("createdAt":"2026-01-01T10:00:00.000","topics":"Sleep\nWork","completion":"complete",)"
            R"("recommendations":"[]","usage":"{}"}],"pendingId":"r2","operations":{}})");

  const RozezorirStore second = openStore();
  EXPECT_EQ(second.draft(), "Draft");
  EXPECT_EQ(second.reports(), QList<RozezorirReport>({reportNamed("r1")}));
  EXPECT_EQ(second.pendingId(), QStringLiteral("r2"));
}

TEST_F(Store, RefusedFilesAreLeftAsTheyAre) {
  const QString path = RozezorirStore::onDevice(kOwner, home.environment()).path();
  // Left without its closing brace so that rows can add to it. chopped(1) also drops the ], which
  // reopens the reports list for one bad report.
  const QByteArray good = R"({"version":1,"owner":"uid-ada","draft":"","reports":[])";
  const struct {
    const char* name;
    QByteArray content;
    QString sentence;
  } rows[] = {
      {"version 2", R"({"version":2,"owner":"uid-ada","draft":"","reports":[]})", kUnopenable},
      {"another owner", R"({"version":1,"owner":"uid-bea","draft":"","reports":[]})", kUnopenable},
      {"draft not text", R"({"version":1,"owner":"uid-ada","draft":3,"reports":[]})", kUnopenable},
      {"reports not a list", R"({"version":1,"owner":"uid-ada","draft":"","reports":{}})", kUnopenable},
      {"an operation not text", good + R"(,"operations":{"k":1}})", kUnopenable},
      {"not JSON", "{\"version\":1", kUnopenable},
      {"deep nesting", QByteArray(100000, '['), kUnopenable},
      {"a report without text", good.chopped(1) + R"({"id":"r","text":"","createdAt":"2026-01-01T00:00:00"}]})", kIncomplete},
      {"an unreadable date", good.chopped(1) + R"({"id":"r","text":"t","createdAt":"soon"}]})", kIncomplete},
      {"a report value not text", good.chopped(1) + R"({"id":"r","text":"t","createdAt":"2026-01-01","n":1}]})", kIncomplete},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write(path, row.content);
    RozezorirStore store = RozezorirStore::onDevice(kOwner, home.environment(), &clock);
    EXPECT_EQ(outcomeOf(store.load()), row.sentence);
    // A store whose load failed refuses to save, and this is what keeps the refused file from
    // being replaced.
    EXPECT_EQ(outcomeOf(store.save("x", {}, std::nullopt)), "Open the existing journal before saving.");
    EXPECT_EQ(bytesOf(path), row.content);
  }

  // A FIFO in its place is refused at once, and a file over the limit is not read.
  QFile::remove(path);
  // An ordinary blocking open for reading would wait here for a writer that never comes.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  EXPECT_EQ(outcomeOf(RozezorirStore::onDevice(kOwner, home.environment()).load()), kUnopenable);
  QFile::remove(path);
  write(path, good + "}");
  // truncate lengthens the file with zero bytes to one past the limit. The expected sentence is
  // about size, not about the content that no longer parses.
  ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), kRozezorirStoreMaxBytes + 1), 0);
  EXPECT_EQ(outcomeOf(RozezorirStore::onDevice(kOwner, home.environment()).load()), "Rozezorir storage is too large.");
  EXPECT_EQ(QFileInfo(path).size(), kRozezorirStoreMaxBytes + 1);
}

TEST_F(Store, AnotherWritersFileIsNeverOverwritten) {
  RozezorirStore first = openStore();
  // Both stores load while there is no file, so the first save already makes the second store's
  // view out of date.
  RozezorirStore second = openStore();
  EXPECT_EQ(outcomeOf(first.save("one", {}, std::nullopt)), "ok");
  const QByteArray kept = bytesOf(first.path());
  EXPECT_EQ(outcomeOf(second.save("two", {}, std::nullopt)), "Journal changed in another view. Reopen it before saving.");
  EXPECT_EQ(outcomeOf(second.checkpoint("k", "v")), "Journal changed in another view. Reopen it before saving.");
  // A refused checkpoint still leaves its entry in memory, whereas the refused save above left the
  // draft as it was.
  EXPECT_EQ(second.operations()->value("k"), "v");
  EXPECT_EQ(second.draft(), "");
  EXPECT_EQ(bytesOf(first.path()), kept);
  // A store's own write does not count as a change by another, so the first can go on saving.
  EXPECT_EQ(outcomeOf(first.save("three", {}, std::nullopt)), "ok");
  EXPECT_EQ(first.draft(), "three");
}

TEST_F(Store, CheckpointsReachTheFileInCallOrder) {
  RozezorirStore store = openStore();
  std::vector<OrvoCompletion<void>> writes;
  // All three are started before any is waited for, so the writes have to queue.
  for (const char* key : {"r/a", "r/b", "r/c"}) writes.push_back(orvoShareTask(store.checkpoint(key, QString(key) + "!")));
  for (const OrvoCompletion<void>& write : writes) EXPECT_EQ(outcomeOf(write.wait()), "ok");
  const Json file = orvoJsonParseOrNull(bytesOf(store.path()));
  // Json is ordered_json, whose equality minds key order, so the keys must stand in the file as
  // listed here.
  EXPECT_EQ(file["operations"], Json({{"r/a", "r/a!"}, {"r/b", "r/b!"}, {"r/c", "r/c!"}}));
  EXPECT_EQ(openStore().operations()->size(), 3);
}

// Each checkpoint writes the journal as it stands: a receipt replaced by another of the same length,
// one removed and one added all reach the file; and a file changed under the store, even when it
// keeps its length, is never overwritten.
TEST_F(Store, EachCheckpointWritesTheJournalAsItStands) {
  RozezorirStore store = openStore();
  ASSERT_EQ(outcomeOf(store.save("draft \"one\"", {reportNamed("a")}, QString("p1"))), "ok");
  for (const char* key : {"r/a", "r/b", "r/c"}) ASSERT_EQ(outcomeOf(store.checkpoint(key, QString(key) + " first")), "ok");
  // "r/b first" and "r/b other" both have nine characters, so the file's length does not show the
  // change.
  ASSERT_EQ(outcomeOf(store.checkpoint("r/b", "r/b other")), "ok");
  // Removing an entry writes nothing by itself; the next checkpoint carries the removal to the
  // file.
  store.operations()->remove("r/a");
  ASSERT_EQ(outcomeOf(store.checkpoint("r/\u00e9", "line\nbreak \u2603")), "ok");
  const Json file = orvoJsonParseOrNull(bytesOf(store.path()));
  EXPECT_EQ(file["operations"], Json({{"r/b", "r/b other"}, {"r/c", "r/c first"}, {"r/\u00e9", "line\nbreak \u2603"}}));
  EXPECT_EQ(file["draft"], "draft \"one\"");
  EXPECT_EQ(file["pendingId"], "p1");
  // Encoding the parsed file again gives the same bytes, so quotes, the line break and non-ASCII
  // text are written just as the encoder writes them.
  EXPECT_EQ(bytesOf(store.path()), QByteArray::fromStdString(orvoJsonEncode(file)));
  EXPECT_EQ(*openStore().operations(), *store.operations());

  QByteArray changed = bytesOf(store.path());
  // The first match is in "r/c first", since r/a is gone and r/b was replaced. One letter changes
  // and the length stays.
  changed[changed.indexOf("first")] = 'F';
  write(store.path(), changed);
  EXPECT_EQ(outcomeOf(store.checkpoint("r/d", "x")), "Journal changed in another view. Reopen it before saving.");
  EXPECT_EQ(bytesOf(store.path()), changed);
}

// What the next load would refuse is refused by the save, and the file stays as it was.
TEST_F(Store, AJournalTooLargeToLoadIsNeverWritten) {
  RozezorirStore store = openStore();
  ASSERT_EQ(outcomeOf(store.checkpoint("r/small", "ok")), "ok");
  const QByteArray kept = bytesOf(store.path());
  // Everything in the coming file except the big value: the present bytes plus 11 for the comma,
  // the quoted key, the colon and two quotes. Each x takes one byte, so the file ends exactly at
  // the limit.
  const qsizetype frame = kept.size() + QByteArray(R"(,"r/big":"")").size();
  EXPECT_EQ(outcomeOf(store.checkpoint("r/big", QString(kRozezorirStoreMaxBytes - frame, 'x'))), "ok");
  EXPECT_EQ(QFileInfo(store.path()).size(), kRozezorirStoreMaxBytes);
  EXPECT_EQ(outcomeOf(store.checkpoint("r/more", "x")), "Rozezorir storage is too large.");
  EXPECT_EQ(QFileInfo(store.path()).size(), kRozezorirStoreMaxBytes);
  // A file of exactly the limit still loads; one byte more is refused in
  // RefusedFilesAreLeftAsTheyAre.
  EXPECT_EQ(outcomeOf(openStore().load()), "ok");
}

TEST_F(Store, WithoutPrivateStorageNothingIsWritten) {
  RozezorirStore store = openStore();
  RozezorirStore::failPermissionsForTests(true);
  const QString outcome = outcomeOf(store.checkpoint("r/a", "started"));
  RozezorirStore::failPermissionsForTests(false);
  EXPECT_EQ(outcome, "Private journal storage is unavailable.");
  // The entry is in memory although no write succeeded, so operations alone does not prove that a
  // receipt is on disk.
  EXPECT_EQ(store.operations()->value("r/a"), "started");
  EXPECT_TRUE(QFileInfo(QFileInfo(store.path()).path()).isDir());
  // The folder gets made, but the attempt leaves no visible file in it.
  EXPECT_TRUE(QDir(QFileInfo(store.path()).path()).isEmpty());
}

}  // namespace
}  // namespace rozezorir_store_test
