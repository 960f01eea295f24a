/*
 * Checks writing files through a pending file that is renamed over the target, making private
 * folders, and reading with a byte cap. The tests look at the disk afterwards: contents,
 * permission bits and names left behind. Crashes and rival writers are real child processes, which
 * a test hook kills or stops between writing the pending file and the rename. Other cases put
 * links, folders or FIFOs where a plain file or folder is expected.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/common/orvo_files.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::contentOf;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// and keeps the permission bits, including setuid, setgid and sticky.
mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 07777;
}

TEST(OrvoAtomicWrite, ReplacesWithPrivateModeAndLeavesNoPendingFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("record.json");
  orvoAtomicWriteFile(path, "old");
  // The second write meets an existing target, so it covers replacing a file as well as creating
  // one.
  orvoAtomicWriteFile(path, "new");
  EXPECT_EQ(contentOf(path), "new");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(QFile::exists(path + ".pending"));
  orvoAtomicWriteFile(dir.filePath("shared.txt"), "x", OrvoFileMode::Shared);
  EXPECT_EQ(modeOf(dir.filePath("shared.txt")), 0644u);
}

TEST(OrvoAtomicWrite, RefusesAPlantedPendingLinkTarget) {
  QTemporaryDir dir;
  const QString path = dir.filePath("record.json");
  const QString victim = dir.filePath("victim");
  orvoAtomicWriteFile(victim, "keep");
  // The link stands at the pending name the write is about to use. Opening it as it is would put
  // the new bytes into victim; the write has to get rid of the link and make a file of its own.
  ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path + ".pending").constData()), 0);
  orvoAtomicWriteFile(path, "new");
  EXPECT_EQ(contentOf(victim), "keep");
  EXPECT_EQ(contentOf(path), "new");
}

TEST(OrvoAtomicWrite, MissingFolderFailsWithIoError) {
  QTemporaryDir dir;
  // The write does not create missing parent folders; that is the task of
  // orvoEnsurePrivateDirectory.
  EXPECT_THROW(orvoAtomicWriteFile(dir.filePath("no/such/file"), "x"), OrvoIoError);
}

// A child process dies (SIGKILL) at each stage of the write: the old file must stay whole.
TEST(OrvoAtomicWrite, KillBetweenWriteAndRenameLeavesTheOldFileWhole) {
  // Both stages come before the rename, one after the bytes are written and one after they are
  // synced, so the target must still hold the old content.
  for (const char* stage : {"pending-written", "pending-synced"}) {
    QTemporaryDir dir;
    const QString path = dir.filePath("record.json");
    // The old and new contents differ in letter and length, so a cut or mixed file cannot pass for
    // the old one.
    const QByteArray old(100000, 'o');
    orvoAtomicWriteFile(path, old);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string wanted = stage;
      // The hook is set after the fork and so exists only in the child; the parent's own writes
      // run without it.
      orvoSetAtomicWriteHookForTests([wanted](const char* at) {
        if (wanted == at) ::kill(::getpid(), SIGKILL);
      });
      orvoAtomicWriteFile(path, QByteArray(200000, 'n'));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the stage were never reached, the child would exit normally and this would fail, so the
    // test cannot pass without a real kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << stage;
    EXPECT_EQ(contentOf(path), old) << stage;
    // The next write after the crash still works over the stale pending file.
    orvoAtomicWriteFile(path, "after");
    EXPECT_EQ(contentOf(path), "after");
  }
}

// The caller's pending name is never taken over: whatever stands there stays as it was.
TEST(OrvoAtomicWriteExclusive, WritesThroughAFreshPendingNameAndLeavesAnOccupiedOneAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("notes.json");
  const QString pending = dir.filePath(".0123.pending");
  orvoAtomicWriteFileExclusive(path, pending, "first");
  EXPECT_EQ(contentOf(path), "first");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_FALSE(QFile::exists(pending));

  const QString victim = dir.filePath("victim");
  orvoAtomicWriteFile(victim, "keep");
  struct Case {
    const char* name;
    std::function<void()> occupy;
    QByteArray left;  // what the pending name must still hold (read through a link)
  };
  // Each case fills the pending name before the write. The link case is read through to victim, so
  // "keep" shows both that the link still stands and that nothing was written through it.
  const std::vector<Case> cases{
      {"another writer's file", [&] { orvoAtomicWriteFile(pending, "theirs"); }, "theirs"},
      {"a planted link",
       [&] { ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(pending).constData()); }, "keep"},
  };
  // The pending name is cleared first because each case leaves its occupant behind, and symlink
  // fails on a name that exists.
  for (const Case& c : cases) {
    ::unlink(QFile::encodeName(pending).constData());
    c.occupy();
    // Where the plain write works over a stale pending file, the exclusive one throws and leaves
    // the target at "first".
    EXPECT_THROW(orvoAtomicWriteFileExclusive(path, pending, "second"), OrvoIoError) << c.name;
    EXPECT_EQ(contentOf(pending), c.left) << c.name;
    EXPECT_EQ(contentOf(path), "first") << c.name;
  }
  EXPECT_EQ(contentOf(victim), "keep");
}

TEST(OrvoPendingFile, SetsExactPermissionsAndRemovesOnlyTheFileItMade) {
  QTemporaryDir dir;
  const QString target = dir.filePath("notes.json");
  {
    // A strict umask takes every bit at creation; the mode is then set exactly.
    const mode_t saved = ::umask(0777);
    OrvoPendingFile pending(dir.filePath(".a.pending"), OrvoFileMode::Private);
    ::umask(saved);
    EXPECT_EQ(modeOf(pending.path()), 0000u);
    // The umask does not filter a later change of mode, so this gives exactly 0600 whatever the
    // file was created with.
    ASSERT_TRUE(pending.setPermissions(0600));
    EXPECT_EQ(modeOf(pending.path()), 0600u);
    // The write goes to the pending file only; the target is not touched until replace.
    pending.write("bytes");
    // A folder in the target's place: the rename fails and the pending file is still there...
    ASSERT_TRUE(QDir(dir.path()).mkpath("notes.json/inside"));
    // A file cannot be renamed over a folder, which makes the last step fail after the bytes are
    // written.
    EXPECT_THROW(pending.replace(target), OrvoIoError);
    EXPECT_TRUE(QFile::exists(pending.path()));
  }
  // ...until the object goes.
  EXPECT_FALSE(QFile::exists(dir.filePath(".a.pending")));

  // Another file moved under the pending name is not this write's file: it stays.
  const QString name = dir.filePath(".b.pending");
  OrvoPendingFile pending(name, OrvoFileMode::Private);
  orvoAtomicWriteFile(dir.filePath("other"), "other");
  // The name now leads to a different file from the one the object created, so discard cannot go
  // by the name alone.
  ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("other")).constData(), QFile::encodeName(name).constData()), 0);
  pending.discard();
  EXPECT_EQ(contentOf(name), "other");
}

// Writers through fresh pending names in one folder: one killed mid-write, one in another process
// stopped mid-write. The next write removes only what the killed one left, and the stopped one
// still finishes.
TEST(OrvoPendingFile, AFreshWriteRemovesWhatAKilledWriterLeftButNoLiveWritersFile) {
  QTemporaryDir dir;
  const QString target = dir.filePath("notes.json");
  // The pending names start with a dot, so they are listed only with Hidden. The target is left
  // out, since it comes and goes with the writes.
  const auto others = [&] {
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("notes.json"));
    return names;
  };
  // Forks a writer that signals itself once its bytes are written but not yet renamed. The parent
  // gets the pid and must wait for it; the child always ends in _exit or by the signal.
  const auto child = [&](int signal, const QByteArray& bytes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Never back into the test runner: a failure is the exit status.
      try {
        orvoSetAtomicWriteHookForTests([signal](const char* at) {
          if (std::string(at) == "pending-written") ::kill(::getpid(), signal);
        });
        std::unique_ptr<OrvoPendingFile> pending =
            OrvoPendingFile::fresh(dir.path(), QStringLiteral("."), QStringLiteral(".pending"), OrvoFileMode::Private);
        pending->write(bytes);
        pending->replace(target);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    return pid;
  };
  int status = 0;
  const pid_t killed = child(SIGKILL, "killed");
  // The wait makes sure the writer is really dead before its leftover is judged.
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(others().size(), 1);
  const QString leftByKill = others().front();
  const pid_t live = child(SIGSTOP, "live");
  // WUNTRACED makes the wait return when the child stops. Without it the test would hang, because
  // the child cannot exit until it is continued further down.
  ASSERT_EQ(::waitpid(live, &status, WUNTRACED), live);
  ASSERT_TRUE(WIFSTOPPED(status));
  QStringList beforeLive = others();
  // The stopped writer made its own fresh pending file too and may already have removed the killed
  // one's. Taking that name out if it is there leaves one name either way.
  beforeLive.removeAll(leftByKill);
  ASSERT_EQ(beforeLive.size(), 1);
  const QString heldByLive = beforeLive.front();

  // Names that are not this writer's pending files, or not files, stay whatever they hold.
  const QString victim = dir.filePath("victim");
  orvoAtomicWriteFile(victim, "keep");
  const QString hex(32, QLatin1Char('a'));
  // Each name misses the pattern in one way: a dot inside the middle part, another prefix,
  // something after the suffix, a middle part of 65 characters, or the plain pending name of an
  // ordinary write.
  const QStringList kept{QStringLiteral(".a.b.pending"), QStringLiteral("x") + hex + QStringLiteral(".pending"),
                         QStringLiteral(".") + hex + QStringLiteral(".pending.bak"),
                         QStringLiteral(".") + QString(65, QLatin1Char('a')) + QStringLiteral(".pending"),
                         QStringLiteral("notes.json.pending")};
  for (const QString& name : kept) orvoAtomicWriteFile(dir.filePath(name), "other");
  // This folder and the link below have names of the right shape, so only their kind can save them
  // from removal.
  const QString folder = QStringLiteral(".") + QString(32, QLatin1Char('b')) + QStringLiteral(".pending");
  ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
  const QString link = QStringLiteral(".") + QString(32, QLatin1Char('c')) + QStringLiteral(".pending");
  ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(dir.filePath(link)).constData()), 0);
  // What an earlier build left (an unclaimed file of the same shape) goes too.
  const QString earlier = QStringLiteral(".") + QString(32, QLatin1Char('d')) + QStringLiteral(".pending");
  orvoAtomicWriteFile(dir.filePath(earlier), "earlier");

  {
    std::unique_ptr<OrvoPendingFile> mine =
        OrvoPendingFile::fresh(dir.path(), QStringLiteral("."), QStringLiteral(".pending"), OrvoFileMode::Private);
    // The listing is taken before anything is written, so the removal has to happen while the
    // fresh file is made. The killed writer's file and the earlier one are missing here, while the
    // stopped writer's file is still expected.
    QStringList expected = kept;
    expected << folder << link << heldByLive << QFileInfo(mine->path()).fileName() << QStringLiteral("victim");
    // Both lists are sorted because the new pending file's name is not known in advance, and
    // neither is its place in the listing.
    expected.sort();
    QStringList found = others();
    found.sort();
    EXPECT_EQ(found, expected);
    mine->write("mine");
    mine->replace(target);
  }
  EXPECT_EQ(contentOf(target), "mine");
  for (const QString& name : kept) EXPECT_EQ(contentOf(dir.filePath(name)), "other") << name.toStdString();
  EXPECT_EQ(contentOf(victim), "keep");

  ::kill(live, SIGCONT);
  // Once continued, the child goes on to its rename, so this wait is for its exit. A failed rename
  // would throw and show up as status 2.
  ASSERT_EQ(::waitpid(live, &status, 0), live);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the live writer's rename found its file";
  // The stopped writer renames last, so its content replaces "mine" although its write began
  // earlier.
  EXPECT_EQ(contentOf(target), "live");
  EXPECT_FALSE(others().contains(heldByLive));
}

TEST(OrvoAtomicWrite, ChainedWritesLandInCallOrder) {
  QTemporaryDir dir;
  const QString path = dir.filePath("chain.json");
  std::vector<QCoro::Task<void>> writes;
  for (int i = 0; i < 20; ++i) {
    // All twenty writes are started before the first is awaited, and each has its own number and
    // length, so the file shows which one landed last.
    writes.push_back(orvoAtomicWriteChained(path, QByteArray::number(i) + QByteArray(i * 5000, 'x')));
  }
  for (auto& write : writes) orvo::test::waitFor(std::move(write));
  // The last write is the number 19 followed by its filler, hence "19x".
  EXPECT_TRUE(contentOf(path).startsWith("19x"));
  // A failed chained write reports its error to whoever awaits the task.
  EXPECT_THROW(orvo::test::waitFor(orvoAtomicWriteChained(dir.filePath("none/x"), "x")), OrvoIoError);
}

TEST(OrvoPrivateDirectory, CreatesParentsWith0700AndRefusesNonFolders) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a/b/c");
  orvoEnsurePrivateDirectory(path);
  EXPECT_EQ(modeOf(path), 0700u);
  // Folders made on the way get the private mode too, not just the last one.
  EXPECT_EQ(modeOf(dir.filePath("a")), 0700u);
  orvoEnsurePrivateDirectory(path);  // existing is fine
  orvoAtomicWriteFile(dir.filePath("file"), "x");
  EXPECT_THROW(orvoEnsurePrivateDirectory(dir.filePath("file")), OrvoIoError);
  ASSERT_EQ(::symlink(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath("link")).constData()), 0);
  // The link leads to a proper 0700 folder and is still refused: the last part of the path must
  // itself be a folder.
  EXPECT_THROW(orvoEnsurePrivateDirectory(dir.filePath("link")), OrvoIoError);
}

TEST(OrvoPrivateDirectory, FoldersOnTheWayMayBeLinks) {
  // A linked ~/.config, as many desktops have it: the private folder goes inside the link's target.
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath("elsewhere/config"));
  ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("elsewhere/config")).constData(),
                      QFile::encodeName(dir.filePath(".config")).constData()),
            0);
  // Only the folders before the last part may be links, so the mode is checked at the real place
  // behind the link.
  orvoEnsurePrivateDirectory(dir.filePath(".config/orvo"));
  EXPECT_EQ(modeOf(dir.filePath("elsewhere/config/orvo")), 0700u);
  // Two levels are missing below the link here, and both have to be created behind it.
  orvoEnsurePrivateDirectory(dir.filePath(".config/orvo/deeper/still"));
  EXPECT_EQ(modeOf(dir.filePath("elsewhere/config/orvo/deeper/still")), 0700u);
  // A link to a file on the way is still no folder.
  orvoAtomicWriteFile(dir.filePath("plain"), "x");
  ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("plain")).constData(), QFile::encodeName(dir.filePath("filelink")).constData()), 0);
  EXPECT_THROW(orvoEnsurePrivateDirectory(dir.filePath("filelink/orvo")), OrvoIoError);
}

TEST(OrvoReadFile, HonoursTheByteCap) {
  QTemporaryDir dir;
  const QString path = dir.filePath("data");
  orvoAtomicWriteFile(path, QByteArray(1000, 'a'));
  struct Case {
    qint64 cap;
    OrvoFileRead::Status status;
  };
  // The cap is inclusive: 1000 bytes pass a cap of 1000, while a cap of 999 gives TooLarge.
  for (const Case& c : {Case{1000, OrvoFileRead::Status::Ok}, Case{999, OrvoFileRead::Status::TooLarge}}) {
    EXPECT_EQ(orvoReadFile(path, c.cap).status, c.status) << c.cap;
  }
  EXPECT_EQ(orvoReadFile(path, 1000).bytes.size(), 1000);
  EXPECT_EQ(orvoReadFile(dir.filePath("none"), 10).status, OrvoFileRead::Status::Missing);
  // A folder exists, so it is Unreadable and not Missing.
  EXPECT_EQ(orvoReadFile(dir.path(), 10).status, OrvoFileRead::Status::Unreadable);
  orvoAtomicWriteFile(dir.filePath("empty"), "");
  // With nothing to read, even a cap of 0 is enough, and an empty file counts as a successful
  // read.
  EXPECT_TRUE(orvoReadFile(dir.filePath("empty"), 0).ok());
}

TEST(OrvoReadFile, AFifoOrADeviceIsUnreadableAtOnce) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("preferences.json");
  ASSERT_TRUE(orvo::test::makeFifo(fifo));
  OrvoFileRead read;
  // A plain blocking open of a FIFO waits until a writer appears, so the read runs under a time
  // limit; a hang then fails the test instead of stalling it.
  EXPECT_TRUE(orvo::test::finishesWithin([&] { read = orvoReadFile(fifo, 100); }, 5000, fifo));
  EXPECT_EQ(read.status, OrvoFileRead::Status::Unreadable);
  // /dev/zero never ends, so it has to be refused for what it is: reading up to the cap would give
  // TooLarge instead.
  EXPECT_EQ(orvoReadFile("/dev/zero", 100).status, OrvoFileRead::Status::Unreadable);
}

}  // namespace
