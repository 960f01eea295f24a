// File helpers: atomic replace, one write chain per path, private creation and capped reading.
//
// Atomic replace writes path + ".pending" (created 0600 with O_NOFOLLOW, or 0644 for Shared),
// flushes and fsyncs it, renames it over the target and fsyncs the folder: a crash at any point
// leaves either the old file or the new one whole. Failures throw OrvoIoError.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"

enum class OrvoFileMode { Private, Shared };  // 0600 or 0644 for new files

// A file-system failure. errorNumber() is the errno; the sentence never holds the path.
class OrvoIoError : public OrvoError {
 public:
  OrvoIoError(QString message, int errorNumber);
  int errorNumber() const noexcept { return errorNumber_; }
  QString typeName() const override;

 private:
  int errorNumber_;
};

// Replaces path with bytes atomically, synchronously. The parent folder must exist. The sibling
// written first is path + pendingSuffix (a format may name its own, ".tmp").
void orvoAtomicWriteFile(const QString& path, const QByteArray& bytes, OrvoFileMode mode = OrvoFileMode::Private,
                         const QString& pendingSuffix = QStringLiteral(".pending"));

// The same through a pending file named by the caller (a fresh name per write): it is created
// exclusively, so an existing file of that name (another writer's, a planted link) fails the write
// and is left alone, and only the pending file this write made is ever removed.
void orvoAtomicWriteFileExclusive(const QString& path, const QString& pendingPath, const QByteArray& bytes,
                                  OrvoFileMode mode = OrvoFileMode::Private);

// Pending files named fresh per write (prefix + 32 hex digits + suffix in the target's folder)
// are claimed by their writer with an exclusive lock on the open file, held until it closes: a
// process killed mid-write releases it, so the file it left can be told from one a live writer
// (another process, another store on the same file) is still writing.
QString orvoFreshPendingName(const QString& prefix, const QString& suffix);
// Takes the claim on fd, the file just made at path with O_EXCL; false (errno set) when a sweep
// removed the name before the claim held, so the caller tries a fresh name.
bool orvoClaimPendingFile(int fd, const QString& path);
// Removes the files of folder named prefix + middle + suffix that are regular and claimed by no
// one: those of writes that never finished. middle is a pattern, by default up to 64 of
// [A-Za-z0-9_-] (the fresh names and those of earlier builds). Best effort, never throws.
void orvoRemoveStalePendingFiles(const QString& folder, const QString& prefix, const QString& suffix,
                                 const QString& middle = QStringLiteral("[A-Za-z0-9_-]{1,64}")) noexcept;

// The pending file of one atomic replace, step by step, for writers that check something between
// the steps (a session that may end). Not thread-safe; it may move between threads between steps.
class OrvoPendingFile {
 public:
  // Creates path with O_CREAT | O_EXCL | O_NOFOLLOW in the mode's permissions; OrvoIoError when the
  // name exists or cannot be made.
  OrvoPendingFile(QString path, OrvoFileMode mode);
  // A fresh name in folder after removing the stale pending files of the same prefix and suffix.
  static std::unique_ptr<OrvoPendingFile> fresh(const QString& folder, const QString& prefix, const QString& suffix,
                                                OrvoFileMode mode);
  // Removes the file unless it was renamed into place (see discard).
  ~OrvoPendingFile();
  OrvoPendingFile(const OrvoPendingFile&) = delete;
  OrvoPendingFile& operator=(const OrvoPendingFile&) = delete;

  const QString& path() const { return path_; }
  // Sets the permissions exactly (the creation mode passes through the umask); false with errno
  // set when that fails.
  bool setPermissions(unsigned permissions);
  // Writes all bytes and flushes them to the disk; OrvoIoError on failure.
  void write(const QByteArray& bytes);
  // Renames the file over target and makes the rename durable; OrvoIoError on failure (the
  // pending file is still there to discard).
  void replace(const QString& target);
  // Removes the pending file when this object made it and it still stands under its name: a file
  // put in its place by someone else is never touched. Safe to call more than once.
  void discard() noexcept;

 private:
  QString path_;
  int fd_ = -1;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  bool placed_ = false;  // renamed over its target, or removed
};

// The same on a worker thread; writes to one path run one after another in call order, so the
// last call's bytes are what stays. Rethrows the write's OrvoIoError.
QCoro::Task<void> orvoAtomicWriteChained(QString path, QByteArray bytes, OrvoFileMode mode = OrvoFileMode::Private);

// Creates path and missing parents with mode 0700. Fails when path exists and is not a folder
// (a symbolic link to a folder is refused too); folders on the way may be links.
void orvoEnsurePrivateDirectory(const QString& path);

struct OrvoFileRead {
  enum class Status { Ok, Missing, TooLarge, Unreadable };
  Status status = Status::Missing;
  QByteArray bytes;  // the content when Ok
  bool ok() const { return status == Status::Ok; }
};

// Reads a whole regular file of at most maxBytes bytes. Anything else in its place (a folder, a
// FIFO, a device) is Unreadable at once: nothing waits on it. Without followLinks a symbolic link
// in the last place of the path is Unreadable too.
OrvoFileRead orvoReadFile(const QString& path, qint64 maxBytes, bool followLinks = true);
// The same for a path already in the system's bytes (a name that is not valid UTF-8 has no
// QString that Qt encodes back to it).
OrvoFileRead orvoReadNativeFile(const QByteArray& nativePath, qint64 maxBytes, bool followLinks = true);

// Renames a damaged file out of the way, to path + ".damaged" or the first free ".damaged-N", so the
// next write cannot destroy what may still be recovered. Answers the new path; empty when the
// rename failed (nothing at path counts as done: it answers path itself).
QString orvoMoveAside(const QString& path);

// Test seam: called at "pending-written" (bytes written, not synced) and "pending-synced"
// (before the rename). Tests use it to stop a child process at those points.
void orvoSetAtomicWriteHookForTests(std::function<void(const char* stage)> hook);
