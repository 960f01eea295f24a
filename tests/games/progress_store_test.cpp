// The progress file: records only grow, a bad file is never written over, writes queue and reads
// share one file read.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>

#include "app/common/orvo_error.h"
#include "app/games/game_progress_store.h"
#include "tests/support/orvo_wait.h"

namespace {

// Each test gets its own empty temporary folder. Calls on the store return tasks, and the helpers
// wait for them, so a test that needs overlapping calls must start the tasks itself.
class ProgressStoreTest : public ::testing::Test {
 protected:
  QString folder() const { return dir.path() + "/orvo/games"; }
  QString file() const { return folder() + "/progress.json"; }
  // Replaces the file without going through the store, and the file is closed on return, so the
  // store finds the full bytes.
  void writeFile(const QByteArray& bytes) {
    QDir().mkpath(folder());
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  QByteArray fileBytes() const {
    QFile in(file());
    // The marker keeps a file that cannot be opened apart from an empty one.
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
  }
  GameRecords read() { return orvo::test::waitFor(store.read()); }
  void record(const QString& name, qint64 value) { orvo::test::waitFor(store.record(name, value)); }
  // The sentence of the failure of `task`, empty when it succeeded.
  template <typename T>
  static QString failure(QCoro::Task<T> task) {
    // An OrvoError becomes its sentence. Any other exception passes through and fails the test, so
    // a wrong kind of error cannot look like an expected one.
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return {};
  }

  QTemporaryDir dir;
  // Declared after dir because its path comes from it; the store is also destroyed first, before
  // the folder is removed.
  GameProgressStore store{dir.path() + "/orvo/games"};
};

TEST_F(ProgressStoreTest, RecordsOnlyGrowAndKeepTheOrderTheyEnteredIn) {
  EXPECT_TRUE(read().isEmpty()) << "no file: no records";
  record("memory_best", 7);
  record("weapons_best", 140);
  // The whole file is compared as bytes, which fixes the compact form and the order of names as
  // well as the values.
  EXPECT_EQ(fileBytes(), R"({"version":1,"records":{"memory_best":7,"weapons_best":140}})");
  const QByteArray before = fileBytes();
  // One value below the stored 7 and one equal to it: a record has to be strictly greater to be
  // written.
  record("memory_best", 5);
  record("memory_best", 7);
  EXPECT_EQ(fileBytes(), before) << "a value that does not beat the stored one writes nothing";
  record("memory_best", 9);
  EXPECT_EQ(read(), (GameRecords{{"memory_best", 9}, {"weapons_best", 140}}));
  EXPECT_EQ(fileBytes(), R"({"version":1,"records":{"memory_best":9,"weapons_best":140}})");
}

TEST_F(ProgressStoreTest, UnknownNamesAndNegativeValuesFailAtOnceAndQueueNothing) {
  for (const auto& [name, value] : std::vector<std::pair<QString, qint64>>{{"high_score", 3}, {"memory_best", -1}, {"", 0}}) {
    // The number of file reads stands in for queued work: an argument refused at once leaves it
    // unchanged.
    const int reads = store.fileReads();
    EXPECT_EQ(failure(store.record(name, value)), "Invalid game record") << name.toStdString();
    EXPECT_EQ(store.fileReads(), reads) << "nothing was queued";
  }
  EXPECT_FALSE(QFile::exists(file()));
  for (const QString& name : GameProgressStore::recordNames()) record(name, 1);
  EXPECT_EQ(read().size(), 8) << "the eight names are all accepted";
}

TEST_F(ProgressStoreTest, ABadFileFailsEveryReadAndWriteAndStaysAsItIs) {
  // Each case breaks one thing: the version number, a version written as a fraction, the type of
  // the records, the type of the root, a cut-off text, a number too large for a double, deep
  // nesting, and bytes that are not UTF-8.
  const QByteArray cases[] = {
      R"({"version":2,"records":{"memory_best":4}})",
      R"({"version":1.0,"records":{}})",
      R"({"version":1,"records":[]})",
      R"([1])",
      "{\"version\":1,",
      R"({"version":1,"records":{"memory_best":1e400}})",
      QByteArray(600, '[') + QByteArray(600, ']'),
      "\xff\xfe{}",
  };
  for (const QByteArray& bytes : cases) {
    writeFile(bytes);
    EXPECT_EQ(failure(store.read()), "Invalid game records") << bytes.left(60).toStdString();
    // Any sentence will do here, but the write must fail: treating a bad file as empty would
    // replace it with a single record.
    EXPECT_FALSE(failure(store.record("memory_best", 10)).isEmpty()) << bytes.left(60).toStdString();
    EXPECT_EQ(fileBytes(), bytes) << "never written over";
  }
}

TEST_F(ProgressStoreTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  QDir().mkpath(folder());
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so a plain open
  // would hang this test.
  ASSERT_EQ(mkfifo(file().toLocal8Bit().constData(), 0600), 0);
  EXPECT_EQ(failure(store.read()), "Invalid game records") << "a FIFO is refused without waiting for a writer";
  EXPECT_FALSE(failure(store.record("memory_best", 1)).isEmpty());
  QFile::remove(file());
  QDir().mkpath(file());
  EXPECT_EQ(failure(store.read()), "Invalid game records") << "a folder";
  QDir(file()).removeRecursively();
  // Valid JSON with the right version, so size is the one reason to refuse it: the padding alone
  // is as long as the limit and the text around it goes over.
  QByteArray huge = R"({"version":1,"records":{"memory_best":4},"pad":")";
  huge += QByteArray(GameProgressStore::kMaxFileBytes, 'x') + "\"}";
  writeFile(huge);
  EXPECT_EQ(failure(store.read()), "Invalid game records");
  EXPECT_FALSE(failure(store.record("memory_best", 5)).isEmpty());
  EXPECT_EQ(fileBytes().size(), huge.size());
}

TEST_F(ProgressStoreTest, UnknownNamesAndNonIntegersAreDroppedAndLeaveAtTheNextWrite) {
  // One good record among an unknown name, a fraction, a negative number and a number written as a
  // string. The good one must survive its neighbours.
  writeFile(R"({"version":1,"records":{"memory_best":4,"mystery":9,"vuvidur_best":2.5,"zider_best":-3,"chess_wins":"2"}})");
  EXPECT_EQ(read(), (GameRecords{{"memory_best", 4}}));
  // The dropped 2.5 does not count as a stored value, and the file is written again from the
  // accepted records, so the rejected entries disappear.
  record("vuvidur_best", 10);
  EXPECT_EQ(fileBytes(), R"({"version":1,"records":{"memory_best":4,"vuvidur_best":10}})");
}

TEST_F(ProgressStoreTest, ReadsWithNoWriteBetweenShareOneFileReadAndWaitForQueuedWrites) {
  record("memory_best", 3);
  const int reads = store.fileReads();
  // Both reads start before either is waited for, so the second can join the first one's file
  // read.
  auto first = store.read();
  auto second = store.read();
  GameRecords a = orvo::test::waitFor(std::move(first));
  GameRecords b = orvo::test::waitFor(std::move(second));
  EXPECT_EQ(store.fileReads(), reads + 1);
  a["memory_best"] = 99;
  EXPECT_EQ(b.value("memory_best"), 3) << "each caller has its own copy";

  // The write is started and not waited for, and the read must still give 8, not the 3 on disk
  // when it was asked for.
  auto writing = store.record("memory_best", 8);
  auto after = store.read();
  EXPECT_EQ(orvo::test::waitFor(std::move(after)).value("memory_best"), 8) << "a read sees the writes queued before it";
  orvo::test::waitFor(std::move(writing));
  EXPECT_EQ(read().value("memory_best"), 8) << "a later read reads the file again";
}

TEST_F(ProgressStoreTest, AFailedWriteDoesNotHoldUpTheNext) {
  writeFile(R"({"version":2})");
  // The order matters: the first write has to meet the bad file before the next line replaces it,
  // and the second has to find the good one.
  auto failing = store.record("memory_best", 4);
  writeFile(R"({"version":1,"records":{}})");
  auto next = store.record("memory_best", 6);
  EXPECT_FALSE(failure(std::move(failing)).isEmpty());
  EXPECT_EQ(failure(std::move(next)), "");
  EXPECT_EQ(read().value("memory_best"), 6);
}

TEST(ProgressStoreFolder, TheFirstWriteMakesItsFoldersPrivateWhateverTheUmask) {
  QTemporaryDir dir;
  // With a umask of 0 the system removes no permission bits, so the modes checked below are the
  // ones the store asks for. The error is caught so that the umask is put back before any check.
  const mode_t before = ::umask(0);
  GameProgressStore store(dir.path() + "/share/orvo/games");
  QString failed;
  try {
    orvo::test::waitFor(store.record("memory_best", 3));
  } catch (const OrvoError& error) {
    failed = error.message();
  }
  ::umask(before);
  EXPECT_EQ(failed, "");
  const auto modeOf = [](const QString& path) {
    struct stat info {};
    // lstat() does not follow links, the mask leaves out the file type, and -1 matches no mode, so
    // a missing path fails.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
  };
  EXPECT_EQ(modeOf(dir.path() + "/share"), 0700);
  EXPECT_EQ(modeOf(dir.path() + "/share/orvo"), 0700);
  EXPECT_EQ(modeOf(dir.path() + "/share/orvo/games"), 0700);
  EXPECT_EQ(modeOf(dir.path() + "/share/orvo/games/progress.json"), 0644) << "the file keeps its shared mode";
}

TEST(ProgressStoreFolder, UnderTheDataFolderIgnoringEmptyOrRelativeValues) {
  struct Case {
    OrvoEnvironmentMap environment;
    std::optional<QString> folder;
  };
  // An absolute XDG_DATA_HOME wins. An empty or relative one counts as unset and HOME is used, and
  // without a usable HOME there is no folder.
  const Case cases[] = {
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data/orvo/games"},
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/orvo/games"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share/orvo/games"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel/data"}}, "/home/u/.local/share/orvo/games"},
      {{{"XDG_DATA_HOME", ""}}, std::nullopt},
      {{{"HOME", ""}}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GameProgressStore::defaultDirectory(c.environment), c.folder);
}

TEST(ProgressStoreFolder, WithoutAHomeNothingIsWrittenAndARecordFails) {
  // Reading still works and gives no records, so games can be played; saving has to report that it
  // failed.
  GameProgressStore store(std::nullopt);
  EXPECT_TRUE(orvo::test::waitFor(store.read()).isEmpty());
  try {
    orvo::test::waitFor(store.record("memory_best", 2));
    ADD_FAILURE() << "the record succeeded";
  } catch (const OrvoError& error) {
    EXPECT_EQ(error.message(), "This score could not be saved.");
  }
}

}  // namespace
