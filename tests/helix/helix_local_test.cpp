// Protection in place and the plain copies of opened files: the file changes only by the final
// rename of a complete, synced envelope; every refusal leaves it as it was and no temporary file.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/helix/orvo_helix_local.h"
#include "tests/support/orvo_wait.h"

namespace {

const QString kLocalIdentity = QStringLiteral("u1:local:f1_1");

OrvoHelixKey localKey() { return OrvoHelixKey(QByteArray(32, '\x5a')); }

template <typename T>
QString failureOfTask(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

// The marker keeps a file that cannot be opened from passing as an empty one.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

class HelixLocalTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  OrvoFakeClock clock;
  QString file() const { return dir.filePath(QStringLiteral("notes.txt")); }
  // Hidden entries are listed too, so a temporary file left under a dot name would show up.
  QStringList entries() const { return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }
  // The setter is shared by the whole process; clearing it here also covers tests that an ASSERT
  // leaves early.
  void TearDown() override { orvoSetHelixModeSetterForTests({}); }

  QString protect(OrvoHelixCheck check = {}) {
    return failureOfTask(orvoEncryptLocalFile(file(), localKey(), kLocalIdentity, std::move(check), &clock));
  }
};

}  // namespace

TEST_F(HelixLocalTest, ProtectsInPlaceAndOpensBack) {
  QByteArray plain;
  for (int i = 0; i < (3 << 20) + 11; ++i) plain.append(char(i * 7));
  writeFile(file(), plain);
  int checks = 0;
  EXPECT_EQ(protect([&checks]() -> QCoro::Task<void> {
              ++checks;
              co_return;
            }),
            "succeeded");
  // The check runs twice for one protection. The refusal cases below count on this, since their
  // trouble starts at the second call.
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(entries(), QStringList{"notes.txt"});
  // 3145739 plain bytes, 13 for the identity and 40 of fixed overhead make 3145792.
  EXPECT_EQ(QFileInfo(file()).size(), plain.size() + kLocalIdentity.size() + 40);
  EXPECT_EQ(orvo::test::waitFor(orvoLocalHelixIdentity(file())), kLocalIdentity);
  EXPECT_EQ(orvo::test::waitFor(orvoReadHelixFile(file(), localKey(), kLocalIdentity)), plain);

  // Opened into a folder: the plain copy under the file's own name, no ".part" left.
  QTemporaryDir view;
  const QString copy = orvo::test::waitFor(orvoOpenHelixFileInto(file(), view.path(), localKey(), kLocalIdentity));
  EXPECT_EQ(copy, view.filePath(QStringLiteral("notes.txt")));
  EXPECT_EQ(readAll(copy), plain);
  EXPECT_EQ(QDir(view.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A second run is refused; otherwise the envelope would be wrapped in another one.
  EXPECT_EQ(protect(), "File is already protected.");
}

TEST_F(HelixLocalTest, RefusalsLeaveTheFileAndNoTemporaryFile) {
  const QByteArray plain = "plain contents";
  struct Case {
    const char* name;
    std::function<void(HelixLocalTest&)> arrange;
    OrvoHelixCheck check;
    QString expected;
  };
  // The counter sits behind a shared pointer because the check is copied on its way into the call,
  // and the copies must count together. The first call passes; the second appends one byte to the
  // file, a change the protection has to notice before it renames.
  const auto touchOnSecondCheck = [this]() {
    auto count = std::make_shared<int>(0);
    return [count, path = file()]() -> QCoro::Task<void> {
      if (++*count == 2) {
        QFile f(path);
        f.open(QIODevice::Append);
        f.write("!");
      }
      co_return;
    };
  };
  // The error thrown by the check comes out unchanged, so the caller sees the reason of the check
  // and not a general one.
  const auto failOnSecondCheck = []() {
    auto count = std::make_shared<int>(0);
    return [count]() -> QCoro::Task<void> {
      if (++*count == 2) throw OrvoStateError(QStringLiteral("Account changed."));
      co_return;
    };
  };
  const Case cases[] = {
      {"touched meanwhile", {}, touchOnSecondCheck(), "File changed during protection."},
      {"account changed before the rename", {}, failOnSecondCheck(), "Account changed."},
      {"refused mode",
       [](HelixLocalTest&) { orvoSetHelixModeSetterForTests([](const QString&, int, mode_t) { return false; }); },
       {}, "Cannot secure encrypted file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing with Truncate gives each case the same 14 bytes again, without the "!" of the case
    // before.
    writeFile(file(), plain);
    if (c.arrange) c.arrange(*this);
    EXPECT_EQ(protect(c.check), c.expected);
    orvoSetHelixModeSetterForTests({});
    EXPECT_EQ(entries(), QStringList{"notes.txt"});
    // Only the first 14 bytes are compared, since the touched file rightly ends in the added "!".
    EXPECT_EQ(readAll(file()).left(plain.size()), plain);
  }
}

TEST_F(HelixLocalTest, OnlyRegularFilesUpTo64MiB) {
  // A FIFO without a writer never blocks the probe or the protection.
  ASSERT_EQ(::mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
  EXPECT_EQ(failureOfTask(orvoLocalHelixIdentity(file())), "Choose a regular file.");
  EXPECT_EQ(protect(), "Choose a regular file.");
  QFile::remove(file());

  const QString target = dir.filePath(QStringLiteral("target.txt"));
  writeFile(target, "target");
  ASSERT_TRUE(QFile::link(target, file()));
  EXPECT_EQ(protect(), "Choose a regular file.");
  // Renaming onto the path would have replaced the link by a file and left the target plain, so
  // both are checked.
  EXPECT_TRUE(QFileInfo(file()).isSymLink());
  EXPECT_EQ(readAll(target), "target");
  QFile::remove(file());

  // For a missing file the probe answers with no identity, while protection refuses it like any
  // other path that is not a regular file.
  EXPECT_EQ(orvo::test::waitFor(orvoLocalHelixIdentity(file())), std::nullopt);
  EXPECT_EQ(protect(), "Choose a regular file.");

  writeFile(file(), {});
  // Extending by truncate makes a sparse file, so the size limit is tested without writing 64 MiB.
  ASSERT_EQ(::truncate(QFile::encodeName(file()).constData(), kOrvoHelixMaxPlainBytes + 1), 0);
  EXPECT_EQ(protect(), "Protect files up to 64 MiB.");
  EXPECT_EQ(QFileInfo(file()).size(), kOrvoHelixMaxPlainBytes + 1);

  // An envelope larger than any protected file is refused before it is read.
  QTemporaryDir view;
  ASSERT_EQ(::truncate(QFile::encodeName(file()).constData(), kOrvoHelixMaxEnvelopeBytes + 1), 0);
  EXPECT_EQ(failureOfTask(orvoOpenHelixFileInto(file(), view.path(), localKey(), kLocalIdentity)), "Invalid protected file");
  EXPECT_EQ(failureOfTask(orvoReadHelixFile(file(), localKey(), kLocalIdentity)), "Invalid protected file");
  EXPECT_TRUE(QDir(view.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(HelixLocalTest, FailedTagLeavesNoPlainCopy) {
  writeFile(file(), QByteArray(100000, 'q'));
  ASSERT_EQ(protect(), "succeeded");
  QByteArray envelope = readAll(file());
  // The third byte from the end lies in the 16-byte tag. Header and identity stay intact, so only
  // the tag check can refuse the file, and whatever plain bytes may have been written by then must
  // be gone.
  envelope[envelope.size() - 3] = char(envelope[envelope.size() - 3] ^ 1);
  writeFile(file(), envelope);
  QTemporaryDir view;
  EXPECT_EQ(failureOfTask(orvoOpenHelixFileInto(file(), view.path(), localKey(), kLocalIdentity)),
            OrvoHelixCipherError().message());
  EXPECT_TRUE(QDir(view.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(HelixLocalTest, PrivateFoldersAndAbandonedOnes) {
  QTemporaryDir runtime;
  ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  // A folder of a process that has ended, and one of a process that still runs.
  const pid_t child = ::fork();
  // The child ends with _exit so that it runs none of the test program's exit handlers. Waiting
  // for it then matters: an unreaped child is a zombie whose process id still exists, and its
  // folder could look alive.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const QString dead = runtime.filePath(QStringLiteral("orvo-helix-view-%1-abcDEF").arg(child));
  // The parent process runs on during the test, and its id differs from the test's own.
  const QString alive = runtime.filePath(QStringLiteral("orvo-helix-view-%1-abcDEF").arg(::getppid()));
  // The nested file makes the clean-up remove a tree, not just an empty folder.
  ASSERT_TRUE(QDir().mkpath(dead + QStringLiteral("/inner")));
  writeFile(dead + QStringLiteral("/inner/plain.txt"), "left behind");
  ASSERT_TRUE(QDir().mkpath(alive));

  const QString folder = orvo::test::waitFor(orvoMakeHelixPrivateFolder(QStringLiteral("orvo-helix-view-"), QStringLiteral("Cannot secure viewer")));
  EXPECT_TRUE(folder.startsWith(runtime.filePath(QStringLiteral("orvo-helix-view-%1-").arg(::getpid()))));
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // Making a new folder also sweeps the one whose process id, given in the folder name, no longer
  // runs.
  EXPECT_FALSE(QFileInfo::exists(dead));
  EXPECT_TRUE(QFileInfo::exists(alive));
  writeFile(folder + QStringLiteral("/copy.txt"), "x");
  EXPECT_TRUE(orvo::test::waitFor(orvoRemoveHelixFolder(folder)));
  EXPECT_FALSE(QFileInfo::exists(folder));

  orvoSetHelixModeSetterForTests([](const QString&, int, mode_t) { return false; });
  EXPECT_EQ(failureOfTask(orvoMakeHelixPrivateFolder(QStringLiteral("orvo-helix-view-"), QStringLiteral("Cannot secure viewer"))),
            "Cannot secure viewer");
  // A folder whose mode could not be set must not stay behind.
  EXPECT_EQ(QDir(runtime.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);  // only the live one

  // A runtime folder others may enter is not used.
  ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
  // The refusing setter has to go first, or this call would fail for the earlier reason.
  orvoSetHelixModeSetterForTests({});
  const QString elsewhere = orvo::test::waitFor(orvoMakeHelixPrivateFolder(QStringLiteral("orvo-helix-view-"), QStringLiteral("Cannot secure viewer")));
  EXPECT_TRUE(elsewhere.startsWith(QDir::tempPath()));
  orvo::test::waitFor(orvoRemoveHelixFolder(elsewhere));
  // Later tests in this process must not inherit a path that is deleted with runtime.
  qunsetenv("XDG_RUNTIME_DIR");
}
