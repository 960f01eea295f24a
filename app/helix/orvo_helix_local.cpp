/*
 * Does the blocking file work for Helix envelopes in lambdas handed to orvoInBackground, which
 * capture their inputs by value. Sealing takes two such jobs with the caller's check before each:
 * the first writes a temporary sibling and returns a snapshot of the source, the second compares
 * the source with that snapshot and renames. Opening a file into a folder is one job that ends in
 * a rename, while reading into memory leaves decryption to OrvoHelixEnvelope::decrypt. Errors
 * leave a job as exceptions, with small guard objects closing descriptors and deleting half-made
 * files on the way. The one state shared between calls is the mode-setter override, kept behind a
 * mutex because workers read it.
 */
#include "app/helix/orvo_helix_local.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_file_system_error.h"

namespace {

std::mutex& helixModeMutex() {
  static std::mutex mutex;
  return mutex;
}
OrvoHelixModeSetter& helixModeOverride() {
  static OrvoHelixModeSetter setter;
  return setter;
}

// A descriptor of 0 or more selects fchmod, which acts on the open file whatever its path now
// names; -1 selects chmod by path, as used for the private folder.
bool helixSetMode(const QString& path, int fd, mode_t mode) {
  OrvoHelixModeSetter setter;
  {
    // The setter is copied under the lock and called after it is released, so a setter that
    // installs another one does not deadlock.
    const std::lock_guard lock(helixModeMutex());
    setter = helixModeOverride();
  }
  if (setter) return setter(path, fd, mode);
  if (fd >= 0) return ::fchmod(fd, mode) == 0;
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

[[noreturn]] void helixLocalError(const char* sentence) { throw OrvoFileSystemError(QString::fromUtf8(sentence), QString()); }

// Closes a descriptor when it goes.
struct HelixFd {
  int fd = -1;
  explicit HelixFd(int value) : fd(value) {}
  ~HelixFd() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same number twice, and by then that number might belong to another
  // file.
  HelixFd(const HelixFd&) = delete;
  HelixFd& operator=(const HelixFd&) = delete;
};

// Removes a file unless released, for the temporary files of the steps below.
struct HelixTempFile {
  // Empty means there is nothing to delete. Users that create a file set this after the exclusive
  // open succeeds, so a failed create does not delete a file that was already there.
  QByteArray path;
  bool keep = false;
  ~HelixTempFile() {
    if (!keep && !path.isEmpty()) ::unlink(path.constData());
  }
};

// Device and inode say which file it is; size and modification time show that its contents were
// written to.
struct HelixSnapshot {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
};

bool helixSameFile(const struct stat& a, const HelixSnapshot& b) {
  return S_ISREG(a.st_mode) && a.st_dev == b.device && a.st_ino == b.inode && a.st_size == b.size &&
         a.st_mtim.tv_sec == b.modified.tv_sec && a.st_mtim.tv_nsec == b.modified.tv_nsec;
}

HelixSnapshot helixSnapshotOf(const struct stat& status) {
  return HelixSnapshot{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// Makes a finished rename durable. Failures are ignored because the rename has already taken
// effect and cannot be reported as undone.
void helixSyncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Reads the first bytes of a descriptor (at most 1,024) and rewinds it.
QByteArray helixHead(int fd) {
  // The buffer starts uninitialised, so the truncate below must cut it to what was read: a file of
  // 300 bytes gives a head of 300.
  QByteArray head(kOrvoHelixProbeBytes, Qt::Uninitialized);
  qint64 got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd, head.data() + got, static_cast<size_t>(head.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) orvoThrowFileSystemError(errno, QString());
    if (n == 0) break;
    got += n;
  }
  head.truncate(got);
  // Sealing streams from this same descriptor afterwards; without the rewind the first bytes would
  // be missing from the envelope.
  if (::lseek(fd, 0, SEEK_SET) != 0) orvoThrowFileSystemError(errno, QString());
  return head;
}

// An envelope opened for reading: regular, at most 67,109,888 bytes.
int helixOpenEnvelope(const QByteArray& path, qint64* size) {
  const int fd = orvoOpenRegularFile(path.constData(), O_RDONLY);
  if (fd < 0) helixLocalError("Choose a regular file.");
  struct stat status {};
  // The size is taken from the open descriptor rather than the path, so it belongs to the file
  // that will be read. On success the caller owns the descriptor.
  if (::fstat(fd, &status) != 0 || status.st_size > kOrvoHelixMaxEnvelopeBytes) {
    ::close(fd);
    throw OrvoFormatError(QStringLiteral("Invalid protected file"));
  }
  *size = status.st_size;
  return fd;
}

// A name for the plain copy: the file's own last segment, never a path of its own.
QString helixPlainName(const QString& path) {
  // A path ending in a slash has an empty last segment and one ending in "/.." has "..": both
  // become "file", so the result can be appended to a folder without leaving it.
  QString name = QFileInfo(path).fileName();
  if (name.isEmpty() || name == u"." || name == u"..") name = QStringLiteral("file");
  return name;
}

bool helixRuntimeFolderUsable(const QString& folder) {
  if (!folder.startsWith(u'/')) return false;
  struct stat status {};
  // With lstat a symbolic link is not a directory and is refused. The mask 077 rejects access for
  // group or others: 0700 passes, while 0750 leaves 050 and fails.
  if (::lstat(QFile::encodeName(folder).constData(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// Folders "orvo-helix-<kind>-<pid>-XXXXXX" of this user whose process has ended.
void helixRemoveAbandoned(const QString& base, const QString& prefix) {
  // At most nine digits keep the number within a 32-bit pid. For example
  // "orvo-helix-view-4321-aB3xY9" yields 4321; a name of another shape is left alone.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("orvo-helix-[a-z]+(?:-[a-z]+)*-([0-9]{1,9})-[A-Za-z0-9]{6}")));
  const QStringList names = QDir(base).entryList({prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : names) {
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) continue;
    const pid_t pid = static_cast<pid_t>(match.captured(1).toLongLong());
    // kill with pid 0 would address this process's own group, and folders of the running process
    // are still in use.
    if (pid <= 0 || pid == ::getpid()) continue;
    // Signal 0 delivers nothing and just tests for existence. A failure such as EPERM still means
    // a live process, so ESRCH alone counts as ended.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const QString folder = base + u'/' + name;
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid()) {
      continue;
    }
    QDir(folder).removeRecursively();
  }
}

}  // namespace

void orvoSetHelixModeSetterForTests(OrvoHelixModeSetter setter) {
  const std::lock_guard lock(helixModeMutex());
  helixModeOverride() = std::move(setter);
}

QCoro::Task<std::optional<QString>> orvoLocalHelixIdentity(QString path) {
  auto work = [path]() -> std::optional<QString> {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // Other stat errors fall through to the open below, which turns them into the refusal.
    if (::stat(name.constData(), &status) != 0 && errno == ENOENT) return std::nullopt;
    const HelixFd file(orvoOpenRegularFile(name.constData(), O_RDONLY));
    if (file.fd < 0) {
      // The file can vanish between the stat and the open; that too counts as missing.
      if (errno == ENOENT) return std::nullopt;
      helixLocalError("Choose a regular file.");
    }
    return OrvoHelixEnvelope::identity(helixHead(file.fd));
  };
  std::optional<QString> identity = co_await orvoInBackground(std::move(work));
  co_return identity;
}

QCoro::Task<void> orvoEncryptLocalFile(QString path, OrvoHelixKey key, QString identity, OrvoHelixCheck check,
                                       OrvoClock* clock) {
  OrvoClock& time = clock ? *clock : OrvoClock::system();
  // An empty check is allowed and skips both this step and the later one.
  if (check) {
    QCoro::Task<void> checking = check();
    co_await std::move(checking);
  }
  OrvoHelixEnvelope::header(identity);  // "Invalid identity" before anything is written
  const QByteArray file = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  // The temporary file sits in the same folder because rename cannot cross file systems. If the
  // stamp and random number still collide with a name, O_EXCL makes the open fail.
  const QByteArray temp = folder + "/.orvo-helix-" + QByteArray::number(time.uniqueStampMicros()) + '-' +
                          QByteArray::number(orvoHelixRandom32());

  auto seal = [file, temp, key, identity]() {
    struct stat before {};
    // lstat refuses a symbolic link: the later rename would replace the link and leave its target
    // unprotected.
    if (::lstat(file.constData(), &before) != 0 || !S_ISREG(before.st_mode)) helixLocalError("Choose a regular file.");
    if (before.st_size > kOrvoHelixMaxPlainBytes) helixLocalError("Protect files up to 64 MiB.");
    const HelixFd in(orvoOpenRegularFile(file.constData(), O_RDONLY | O_NOFOLLOW));
    if (in.fd < 0) helixLocalError("Choose a regular file.");
    struct stat opened {};
    // The path may have been swapped between the lstat and the open, so the opened file must match
    // what was examined.
    if (::fstat(in.fd, &opened) != 0 || !helixSameFile(opened, helixSnapshotOf(before))) {
      helixLocalError("File changed during protection.");
    }
    if (OrvoHelixEnvelope::identity(helixHead(in.fd))) helixLocalError("File is already protected.");

    // Declared before the output descriptor, so on a throw the descriptor is closed first and the
    // file unlinked after.
    HelixTempFile guard;
    const HelixFd out(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) orvoThrowFileSystemError(errno, QString());
    guard.path = temp;
    if (!helixSetMode(QFile::decodeName(temp), out.fd, 0600)) helixLocalError("Cannot secure encrypted file.");
    orvoHelixSealStream(in.fd, out.fd, key, identity, before.st_size);
    // The contents must reach the disk before the rename; otherwise a crash could leave the file's
    // name on an incomplete envelope.
    if (::fsync(out.fd) != 0) orvoThrowFileSystemError(errno, QString());
    // The temporary file must outlive this job. From here the catch block below, then the guard of
    // the replace job, is responsible for removing it.
    guard.keep = true;
    // The snapshot dates from before the first read, so a write made while sealing shows up as a
    // difference in the replace job.
    return helixSnapshotOf(before);
  };
  const HelixSnapshot snapshot = co_await orvoInBackground(std::move(seal));

  try {
    if (check) {
      // Sealing can take a while, so the conditions are tested again before the original is given
      // up. No guard holds the temporary file at this point, hence the explicit unlink.
      QCoro::Task<void> checking = check();
      co_await std::move(checking);
    }
  } catch (...) {
    ::unlink(temp.constData());
    throw;
  }

  auto replace = [file, temp, folder, snapshot]() {
    // Takes over the temporary file at once, so a changed source or a failed rename removes it.
    HelixTempFile guard{temp};
    struct stat now {};
    if (::lstat(file.constData(), &now) != 0 || !helixSameFile(now, snapshot)) {
      helixLocalError("File changed during protection.");
    }
    // rename swaps the name in one step: a reader finds either the whole old file or the whole
    // envelope.
    if (::rename(temp.constData(), file.constData()) != 0) orvoThrowFileSystemError(errno, QString());
    guard.keep = true;
    helixSyncFolder(folder);
    return true;
  };
  co_await orvoInBackground(std::move(replace));
}

QCoro::Task<QString> orvoOpenHelixFileInto(QString path, QString folder, OrvoHelixKey key, QString identity) {
  auto work = [path, folder, key, identity]() {
    qint64 size = 0;
    const HelixFd in(helixOpenEnvelope(QFile::encodeName(path), &size));
    const QString plain = folder + u'/' + helixPlainName(path);
    const QByteArray target = QFile::encodeName(plain);
    const QByteArray part = target + ".part";
    HelixTempFile guard;
    // A leftover ".part" of the same name makes this fail instead of being overwritten.
    const HelixFd out(::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) orvoThrowFileSystemError(errno, QString());
    guard.path = part;
    // A throw here leaves through the guard, so unfinished plain bytes do not appear under the
    // final name.
    orvoHelixOpenStream(in.fd, out.fd, key, identity, size);
    if (::fsync(out.fd) != 0) orvoThrowFileSystemError(errno, QString());
    // An existing file of that name in the folder is replaced.
    if (::rename(part.constData(), target.constData()) != 0) orvoThrowFileSystemError(errno, QString());
    guard.keep = true;
    return plain;
  };
  QString opened = co_await orvoInBackground(std::move(work));
  co_return opened;
}

QCoro::Task<QByteArray> orvoReadHelixFile(QString path, OrvoHelixKey key, QString identity) {
  auto read = [path]() {
    qint64 size = 0;
    const HelixFd in(helixOpenEnvelope(QFile::encodeName(path), &size));
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
      const ssize_t n = ::read(in.fd, bytes.data() + got, static_cast<size_t>(size - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) orvoThrowFileSystemError(errno, QString());
      // A file that shrank after the size was taken ends early, and the truncate drops the unread
      // tail. Bytes added later are not read.
      if (n == 0) break;
      got += n;
    }
    bytes.truncate(got);
    return bytes;
  };
  QByteArray envelope = co_await orvoInBackground(std::move(read));
  QCoro::Task<QByteArray> opening = OrvoHelixEnvelope::decrypt(std::move(envelope), std::move(key), std::move(identity));
  QByteArray plain = co_await std::move(opening);
  co_return plain;
}

QCoro::Task<QString> orvoMakeHelixPrivateFolder(QString prefix, QString failure) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  auto work = [prefix, failure, runtime]() {
    // An unset variable gives an empty string, which fails the leading slash test and selects the
    // temporary folder.
    const QString base = helixRuntimeFolderUsable(runtime) ? runtime : QDir::tempPath();
    helixRemoveAbandoned(base, prefix);
    // helixRemoveAbandoned finds the process id by this layout, so the prefix must look like
    // "orvo-helix-view-", with its closing hyphen. mkdtemp writes the random part into this
    // buffer, which is then the real path.
    QByteArray pattern = QFile::encodeName(base + u'/' + prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) orvoThrowFileSystemError(errno, QString());
    const QString folder = QFile::decodeName(pattern);
    // A folder that cannot be made private is deleted before the error; rmdir is enough because it
    // is still empty.
    if (!helixSetMode(folder, -1, 0700)) {
      ::rmdir(pattern.constData());
      throw OrvoStateError(failure);
    }
    return folder;
  };
  QString folder = co_await orvoInBackground(std::move(work));
  co_return folder;
}

QCoro::Task<bool> orvoRemoveHelixFolder(QString folder) {
  auto work = [folder]() {
    struct stat status {};
    // False covers a missing path, a link or a plain file, as well as a removal that did not
    // complete.
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    return QDir(folder).removeRecursively();
  };
  const bool removed = co_await orvoInBackground(std::move(work));
  co_return removed;
}
