/*
 * Replaces files whole through a pending sibling that is locked, written, synced and renamed over
 * the target, and reads files under a size cap. OrvoPendingFile holds one such sibling, and the
 * atomic write functions run its steps in order. Its lock is what a sweep of stale files tests: a
 * file whose lock can be taken has no live writer. Chained writes go into one queue per path,
 * guarded by a single mutex, and a worker-pool task drains each queue. The rest creates private
 * folders and moves damaged files aside.
 */
#include "app/common/orvo_files.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>
#include <deque>
#include <optional>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_worker_pool.h"

namespace {

std::function<void(const char*)>& hook() {
  static std::function<void(const char*)> h;
  return h;
}

void callHook(const char* stage) {
  if (hook()) hook()(stage);
}

[[noreturn]] void failIo(const char* sentence, int error) {
  throw OrvoIoError(QString::fromUtf8(sentence), error);
}

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

OrvoIoError::OrvoIoError(QString message, int errorNumber)
    : OrvoError(QStringLiteral("io"), std::move(message)), errorNumber_(errorNumber) {}

QString OrvoIoError::typeName() const { return QStringLiteral("OrvoIoError"); }

void orvoSetAtomicWriteHookForTests(std::function<void(const char*)> h) { hook() = std::move(h); }

OrvoPendingFile::OrvoPendingFile(QString path, OrvoFileMode mode) : path_(std::move(path)) {
  const mode_t permissions = mode == OrvoFileMode::Private ? 0600 : 0644;
  fd_ = ::open(nativePath(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
  if (fd_ < 0) failIo("The file could not be written.", errno);
  struct stat info {};
  // The destructor does not run for a constructor that throws, so the descriptor and the name are
  // given up here. errno is saved first because close and unlink may change it.
  if (::fstat(fd_, &info) != 0) {
    const int error = errno;
    closeQuietly(fd_);
    fd_ = -1;
    ::unlink(nativePath(path_).constData());
    failIo("The file could not be written.", error);
  }
  // Device and inode identify the file made here, so discard() can tell it from another one put
  // under the same name.
  device_ = info.st_dev;
  inode_ = info.st_ino;
  if (!orvoClaimPendingFile(fd_, path_)) {
    const int error = errno;
    closeQuietly(fd_);
    fd_ = -1;
    placed_ = true;  // the name is no longer this file's
    failIo("The file could not be written.", error);
  }
}

std::unique_ptr<OrvoPendingFile> OrvoPendingFile::fresh(const QString& folder, const QString& prefix,
                                                        const QString& suffix, OrvoFileMode mode) {
  orvoRemoveStalePendingFiles(folder, prefix, suffix);
  // Up to four names are tried. EEXIST means the name was taken, and ENOENT can mean that a sweep
  // removed it before the claim held; a new name can help in both cases, while other errors go
  // straight to the caller.
  for (int attempt = 0;; ++attempt) {
    try {
      return std::make_unique<OrvoPendingFile>(folder + QLatin1Char('/') + orvoFreshPendingName(prefix, suffix), mode);
    } catch (const OrvoIoError& error) {
      if (attempt >= 3 || (error.errorNumber() != EEXIST && error.errorNumber() != ENOENT)) throw;
    }
  }
}

QString orvoFreshPendingName(const QString& prefix, const QString& suffix) {
  // The system's random source straight: a name is made on every save.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return prefix + QString::fromLatin1(QByteArray::fromRawData(reinterpret_cast<const char*>(words), sizeof words).toHex()) +
         suffix;
}

bool orvoClaimPendingFile(int fd, const QString& path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  // A sweep that locked the file first may have removed the name in between.
  struct stat mine {};
  struct stat named {};
  // fstat sees the open file and lstat whatever stands under the name now; only the same device
  // and inode prove that the lock guards the named file.
  if (::fstat(fd, &mine) != 0) return false;
  if (::lstat(nativePath(path).constData(), &named) != 0) return false;
  if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
    // No call failed here, so errno is set by hand to a value on which fresh() draws another name.
    errno = ENOENT;
    return false;
  }
  return true;
}

void orvoRemoveStalePendingFiles(const QString& folder, const QString& prefix, const QString& suffix,
                                 const QString& middle) noexcept {
  try {
    // Made only for a name that could be one: most sweeps find none.
    std::optional<QRegularExpression> pattern;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
      // The length test keeps prefix and suffix from sharing characters: with "a." and ".b" the
      // name "a.b" starts and ends right, but its 3 characters are fewer than 4, so it is skipped.
      if (name.size() < prefix.size() + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix)) continue;
      if (!pattern) {
        pattern.emplace(QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) + QStringLiteral("(?:") +
                                                            middle + QStringLiteral(")") + QRegularExpression::escape(suffix)));
      }
      if (!pattern->match(name).hasMatch()) continue;
      const QByteArray native = nativePath(folder + QLatin1Char('/') + name);
      const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat opened {};
      struct stat named {};
      // Held by a live writer: not ours to touch. Once locked, the name must still be this file
      // (a writer may have renamed it into place meanwhile).
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
          ::lstat(native.constData(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlink(native.constData());
      }
      ::close(fd);
    }
  } catch (...) {
  }
}

OrvoPendingFile::~OrvoPendingFile() { discard(); }

bool OrvoPendingFile::setPermissions(unsigned permissions) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return ::fchmod(fd_, static_cast<mode_t>(permissions)) == 0;
}

void OrvoPendingFile::write(const QByteArray& bytes) {
  if (fd_ < 0) failIo("The file could not be written.", EBADF);
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      failIo("The file could not be written.", errno);
    }
    data += written;
    left -= written;
  }
  callHook("pending-written");
  // The bytes must be on the disk before replace() renames the file, or a crash could leave the
  // target's name on incomplete content.
  if (::fsync(fd_) != 0) failIo("The file could not be written.", errno);
  callHook("pending-synced");
}

void OrvoPendingFile::replace(const QString& target) {
  if (fd_ < 0 || placed_) failIo("The file could not be replaced.", EBADF);
  if (::rename(nativePath(path_).constData(), nativePath(target).constData()) != 0) {
    failIo("The file could not be replaced.", errno);
  }
  placed_ = true;
  closeQuietly(fd_);
  fd_ = -1;
  // Make the rename itself durable.
  const QByteArray folder = nativePath(QFileInfo(target).absolutePath());
  const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void OrvoPendingFile::discard() noexcept {
  if (placed_) return;
  placed_ = true;
  struct stat info {};
  const QByteArray native = nativePath(path_);
  // The name goes while the lock is still held, and only if it still leads to the file this object
  // made.
  if (::lstat(native.constData(), &info) == 0 && static_cast<unsigned long long>(info.st_dev) == device_ &&
      static_cast<unsigned long long>(info.st_ino) == inode_) {
    ::unlink(native.constData());
  }
  closeQuietly(fd_);
  fd_ = -1;
}

void orvoAtomicWriteFileExclusive(const QString& path, const QString& pendingPath, const QByteArray& bytes,
                                  OrvoFileMode mode) {
  OrvoPendingFile pending(pendingPath, mode);
  pending.write(bytes);
  pending.replace(path);
}

void orvoAtomicWriteFile(const QString& path, const QByteArray& bytes, OrvoFileMode mode,
                         const QString& pendingSuffix) {
  // The sibling's name is the same for each write of a path with this suffix, so two such writes
  // must not overlap; orvoAtomicWriteChained queues them for that.
  const QString pending = path + pendingSuffix;
  // A stale pending file (from a crash) is replaced; O_NOFOLLOW refuses a planted link.
  ::unlink(nativePath(pending).constData());
  orvoAtomicWriteFileExclusive(path, pending, bytes, mode);
}

namespace {

// One serial queue per path: a single pool task drains it, so writes land in call order without
// parking pool threads. A queue is in the map exactly while its task runs.
struct WriteJob {
  QString path;
  QByteArray bytes;
  OrvoFileMode mode;
  // Set by the pool thread before done is finished and read by the waiting coroutine after it, so
  // it needs no lock.
  std::exception_ptr error;
  QPromise<void> done;
};

struct PathQueue {
  std::deque<std::shared_ptr<WriteJob>> jobs;
};

struct WriteChains {
  QMutex mutex;
  QHash<QString, std::shared_ptr<PathQueue>> queues;
};

WriteChains& chains() {
  static WriteChains c;
  return c;
}

void drain(const QString& key, std::shared_ptr<PathQueue> queue) {
  WriteChains& c = chains();
  while (true) {
    std::shared_ptr<WriteJob> job;
    {
      // Finding the queue empty and removing it happen under one lock, so a caller either adds its
      // job before this test or finds no queue and starts a new task; no job is left behind.
      QMutexLocker lock(&c.mutex);
      if (queue->jobs.empty()) {
        c.queues.remove(key);
        return;
      }
      job = queue->jobs.front();
      queue->jobs.pop_front();
    }
    // The write runs outside the lock, so callers can queue more jobs meanwhile, and a failure
    // stays with its own job while later ones still run.
    try {
      orvoAtomicWriteFile(job->path, job->bytes, job->mode);
    } catch (...) {
      job->error = std::current_exception();
    }
    job->done.finish();
  }
}

}  // namespace

QCoro::Task<void> orvoAtomicWriteChained(QString path, QByteArray bytes, OrvoFileMode mode) {
  auto job = std::make_shared<WriteJob>();
  job->path = path;
  job->bytes = std::move(bytes);
  job->mode = mode;
  job->done.start();
  QFuture<void> finished = job->done.future();
  {
    WriteChains& c = chains();
    QMutexLocker lock(&c.mutex);
    // The absolute path lets relative and absolute spellings share one queue. Links are not
    // resolved, so a link and its target count as two paths.
    const QString key = QFileInfo(path).absoluteFilePath();
    std::shared_ptr<PathQueue>& queue = c.queues[key];
    const bool idle = !queue;
    if (idle) queue = std::make_shared<PathQueue>();
    queue->jobs.push_back(job);
    // The lambda holds its own copy of the pointer, which keeps the queue alive after drain()
    // takes it out of the map.
    if (idle) orvoWorkerPool()->start([key, queue]() { drain(key, queue); });
  }
  co_await finished;
  if (job->error) std::rethrow_exception(job->error);
}

namespace {

// The folders on the way belong to the user and may be links (a linked ~/.config is common); only
// the private folder itself must be a real folder.
void ensureDirectory(const QString& absolute, bool isPrivateFolder) {
  struct stat info {};
  const QByteArray native = nativePath(absolute);
  const int found = isPrivateFolder ? ::lstat(native.constData(), &info) : ::stat(native.constData(), &info);
  if (found == 0) {
    if (!S_ISDIR(info.st_mode)) failIo("The folder could not be created.", ENOTDIR);
    return;
  }
  const QString parent = QFileInfo(absolute).path();
  // The walk up ends at the first existing folder, or at the root, which is its own parent.
  if (parent != absolute) ensureDirectory(parent, false);
  // EEXIST is accepted because another process may have made the folder since the check; the
  // second look below confirms that it is a folder.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) failIo("The folder could not be created.", errno);
  const int made = isPrivateFolder ? ::lstat(native.constData(), &info) : ::stat(native.constData(), &info);
  if (made != 0 || !S_ISDIR(info.st_mode)) failIo("The folder could not be created.", ENOTDIR);
}

}  // namespace

void orvoEnsurePrivateDirectory(const QString& path) { ensureDirectory(QFileInfo(path).absoluteFilePath(), true); }

QString orvoMoveAside(const QString& path) {
  struct stat info {};
  if (::lstat(nativePath(path).constData(), &info) != 0 && errno == ENOENT) return path;
  QString aside = path + QStringLiteral(".damaged");
  // exists() follows links and answers false for a dangling one, hence the second test; rename()
  // would silently replace a file holding the name. With ".damaged" and ".damaged-1" taken, the
  // loop stops at ".damaged-2".
  for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
    aside = path + QStringLiteral(".damaged-%1").arg(n);
  }
  if (::rename(nativePath(path).constData(), nativePath(aside).constData()) != 0) return {};
  return aside;
}

OrvoFileRead orvoReadFile(const QString& path, qint64 maxBytes, bool followLinks) {
  return orvoReadNativeFile(nativePath(path), maxBytes, followLinks);
}

OrvoFileRead orvoReadNativeFile(const QByteArray& native, qint64 maxBytes, bool followLinks) {
  OrvoFileRead result;
  // A FIFO or a device in place of the file is unreadable, never waited on.
  const int fd = orvoOpenRegularFile(native.constData(), followLinks ? O_RDONLY : O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    result.status = errno == ENOENT ? OrvoFileRead::Status::Missing : OrvoFileRead::Status::Unreadable;
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    result.status = OrvoFileRead::Status::Unreadable;
    return result;
  }
  if (info.st_size > maxBytes) {
    ::close(fd);
    result.status = OrvoFileRead::Status::TooLarge;
    return result;
  }
  // The file may grow while read: never take more than the cap.
  QByteArray bytes;
  // One byte more than the size lets the last read report the end without growing the buffer: a
  // 10-byte file gets 11 bytes, and the second read finds one free byte and returns 0.
  bytes.resize(static_cast<qsizetype>(std::min<qint64>(maxBytes, info.st_size)) + 1);
  qsizetype total = 0;
  while (true) {
    if (total == bytes.size()) {
      if (total > maxBytes) break;
      // Growth stops one byte past the cap, and that byte proves the file too large: with a cap of
      // 100, a buffer of 11 grows to 23, 47, 95 and then 101.
      bytes.resize(std::min<qsizetype>(bytes.size() * 2 + 1, maxBytes + 1));
      if (total == bytes.size()) break;
    }
    const ssize_t got = ::read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
    if (got < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      result.status = OrvoFileRead::Status::Unreadable;
      return result;
    }
    if (got == 0) break;
    total += got;
  }
  ::close(fd);
  if (total > maxBytes) {
    result.status = OrvoFileRead::Status::TooLarge;
    return result;
  }
  bytes.resize(total);
  result.status = OrvoFileRead::Status::Ok;
  result.bytes = std::move(bytes);
  return result;
}
