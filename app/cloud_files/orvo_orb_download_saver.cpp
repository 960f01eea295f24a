/*
 * Turns a byte stream into a finished local file in two copies: from the stream to a part file in
 * a working folder, then from there to a newly created final name. orvoSaveOrbDownload fills a
 * DownloadSave and awaits run(), which wraps save() and does the cleanup after a failure. save()
 * notes the working folder and the final path in members once they exist and clears them on
 * success, so run() knows what is left to remove. A failed destination check is remembered and
 * blocks later checks and cleanup alike.
 */
#include "app/cloud_files/orvo_orb_download_saver.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_network.h"

namespace {

// Covers the plain name and the numbered ones from " (1)" to " (9999)".
constexpr int kMaxCandidates = 10000;
constexpr qint64 kCopyChunk = 1 << 20;

QString fileSystemSentence(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return QStringLiteral("Permission denied.");
    case ENOSPC: return QStringLiteral("No space left on the device.");
    case ENOENT: return QStringLiteral("The folder does not exist.");
    default: return QStringLiteral("The file could not be written.");
  }
}

[[noreturn]] void throwFileSystem(int error) { throw OrvoIoError(fileSystemSentence(error), error); }

// write may take only part of the data: of 1000 bytes it may accept 600, and the loop then offers
// the remaining 400. An interrupted call is repeated with the same bytes.
void writeAll(int fd, const char* data, qint64 size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
    if (written < 0) {
      if (errno == EINTR) continue;
      throwFileSystem(errno);
    }
    data += written;
    size -= written;
  }
}

// Holds its own reference to the stream, so the stream outlives a read that nextChunk has stopped
// waiting for.
QCoro::Task<std::optional<QByteArray>> nextOf(std::shared_ptr<OrvoOrbByteStream> stream) {
  QCoro::Task<std::optional<QByteArray>> reading = stream->next();
  co_return co_await std::move(reading);
}

class DownloadSave {
 public:
  std::function<bool()> isCurrent;
  QString destination;
  qint64 expectedSize = 0;
  QString name;
  std::shared_ptr<OrvoOrbByteStream> stream;
  std::function<QCoro::Task<void>()> validateDestination;
  OrvoOrbSaveOptions options;

  // The failure is stored because cleanup has to await, which a catch handler does not allow. An
  // exception from the cleanup replaces the original one.
  QCoro::Task<QString> run() {
    std::exception_ptr failure;
    QString result;
    try {
      QCoro::Task<QString> saving = save();
      result = co_await std::move(saving);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return result;
    if (!streamRead_) stream->cancel();  // releases the connection behind a stream nobody read
    std::exception_ptr cleanupFailure;
    try {
      if (!finalFile_.isEmpty()) {
        QCoro::Task<bool> first = canCleanUp();
        if (co_await std::move(first)) {
          struct stat info {};
          if (::lstat(finalFile_.toUtf8().constData(), &info) == 0) {
            // Asked again after lstat, so that the unlink directly follows a check that passed.
            QCoro::Task<bool> second = canCleanUp();
            if (co_await std::move(second)) ::unlink(finalFile_.toUtf8().constData());
          }
        }
      }
      if (!workFolder_.isEmpty()) {
        QCoro::Task<bool> third = canCleanUp();
        if (co_await std::move(third)) orvoRemoveTree(workFolder_);
      }
    } catch (...) {
      cleanupFailure = std::current_exception();
    }
    if (cleanupFailure) std::rethrow_exception(cleanupFailure);
    std::rethrow_exception(failure);
  }

 private:
  // A missing callback counts as a changed account.
  void checkAccount() const {
    if (!isCurrent || !isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
  }

  // A failure here is final: valid_ stays false, and later calls throw at once without asking the
  // callback again. Without a callback every destination passes.
  QCoro::Task<void> validateStorage() {
    if (!valid_) throw OrvoStateError(QStringLiteral("Save destination changed"));
    if (!validateDestination) co_return;
    std::exception_ptr failure;
    try {
      QCoro::Task<void> checking = validateDestination();
      co_await std::move(checking);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      valid_ = false;
      std::rethrow_exception(failure);
    }
  }

  // The account is checked on both sides of the wait, since it may change while the destination is
  // being checked.
  QCoro::Task<void> checkDestination() {
    checkAccount();
    QCoro::Task<void> validating = validateStorage();
    co_await std::move(validating);
    checkAccount();
  }

  // Asks about the destination but not the account, so leftovers can still be removed after the
  // account has changed.
  QCoro::Task<bool> canCleanUp() {
    try {
      QCoro::Task<void> validating = validateStorage();
      co_await std::move(validating);
    } catch (...) {
      co_return false;
    }
    co_return true;
  }

  QCoro::Task<std::optional<QByteArray>> nextChunk() {
    OrvoClock& clock = options.clock ? *options.clock : OrvoClock::system();
    const OrvoCompletion<std::optional<QByteArray>> next = orvoShareTask(nextOf(stream));
    // The factor turns milliseconds into microseconds: 45000 becomes 45,000,000. The race only
    // tells whether the chunk came in time; the chunk itself is fetched from the same completion
    // below.
    QCoro::Task<bool> racing = orvoWithin(clock, options.chunkTimeoutMs * 1000, next);
    if (!co_await std::move(racing)) {
      stream->cancel();
      throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
    }
    QCoro::Task<std::optional<QByteArray>> value = next.wait();
    co_return co_await std::move(value);
  }

  QCoro::Task<QString> save() {
    checkAccount();
    if (expectedSize < 0) throw OrvoFormatError(QStringLiteral("Invalid download size"));
    const QString safeName = orvoSafeDownloadName(name);
    QString folder = destination;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    QCoro::Task<void> c1 = checkDestination();
    co_await std::move(c1);
    // mkpath reports no error number, so every failure here is given as a missing folder.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) throwFileSystem(ENOENT);
    QCoro::Task<void> c2 = checkDestination();
    co_await std::move(c2);
    QByteArray pattern = (folder + QStringLiteral("/.orvo-download-XXXXXX")).toUtf8();
    // mkdtemp replaces the X characters in place, so the pattern then holds the real path. It is
    // noted before the next check, which may throw.
    if (!::mkdtemp(pattern.data())) throwFileSystem(errno);
    workFolder_ = QString::fromUtf8(pattern);
    QCoro::Task<void> c3 = checkDestination();
    co_await std::move(c3);

    const QByteArray partPath = (workFolder_ + QStringLiteral("/payload.part")).toUtf8();
    int part = ::open(partPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (part < 0) throwFileSystem(errno);
    // From here save() cancels the stream itself, whether the copy succeeds or fails, so run()
    // must not.
    streamRead_ = true;
    qint64 total = 0;
    std::exception_ptr copyFailure;
    try {
      while (true) {
        QCoro::Task<std::optional<QByteArray>> reading = nextChunk();
        const std::optional<QByteArray> chunk = co_await std::move(reading);
        if (!chunk) break;
        checkAccount();
        total += chunk->size();
        // Tested before writing, so the part file never grows past the expected size. With 100
        // expected and chunks of 60 and 50, the total of 110 throws while the file holds 60.
        if (total > expectedSize) throw OrvoStateError(QStringLiteral("Download exceeded its recorded size"));
        writeAll(part, chunk->constData(), chunk->size());
      }
    } catch (...) {
      copyFailure = std::current_exception();
    }
    stream->cancel();
    ::close(part);
    if (copyFailure) std::rethrow_exception(copyFailure);
    QCoro::Task<void> c4 = checkDestination();
    co_await std::move(c4);
    if (total != expectedSize) throw OrvoStateError(QStringLiteral("Incomplete download"));

    QString stem = safeName;
    QString extension;
    // Splits at the last dot, so "a.tar.gz" gives "a.tar" and ".gz", and its second candidate is
    // "a.tar (1).gz". A name without a dot gets the number at its end.
    if (const qsizetype dot = safeName.lastIndexOf(u'.'); dot >= 1) {
      stem = safeName.left(dot);
      extension = safeName.mid(dot);
    }
    int out = -1;
    for (int i = 0; i < kMaxCandidates && out < 0; ++i) {
      QCoro::Task<void> check = checkDestination();
      co_await std::move(check);
      const QString candidate = folder + u'/' + (i == 0 ? safeName : stem + QStringLiteral(" (%1)").arg(i) + extension);
      const QByteArray encoded = candidate.toUtf8();
      // O_EXCL makes the test for a free name and the creation one step, so an existing file is
      // never opened or overwritten.
      out = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (out >= 0) {
        // Noted only after this call created the file, so cleanup cannot delete one that was there
        // before.
        finalFile_ = candidate;
        break;
      }
      // Saved first because lstat may overwrite errno. If something holds the name, even a
      // dangling link, the next number is tried; if nothing does, the open failed for another
      // reason and that error is thrown.
      const int error = errno;
      struct stat info {};
      if (::lstat(encoded.constData(), &info) != 0) throwFileSystem(error);
    }
    if (out < 0) throw OrvoStateError(QStringLiteral("No available download name"));
    std::exception_ptr finalFailure;
    try {
      QCoro::Task<void> c5 = checkDestination();
      co_await std::move(c5);
      const int in = ::open(partPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (in < 0) throwFileSystem(errno);
      QByteArray buffer(kCopyChunk, Qt::Uninitialized);
      try {
        while (true) {
          const ssize_t got = ::read(in, buffer.data(), static_cast<size_t>(buffer.size()));
          if (got < 0) {
            if (errno == EINTR) continue;
            throwFileSystem(errno);
          }
          if (got == 0) break;
          // Runs once per block of at most 1 MiB, so an account change also stops a long local
          // copy.
          checkAccount();
          writeAll(out, buffer.constData(), got);
        }
      } catch (...) {
        ::close(in);
        throw;
      }
      ::close(in);
    } catch (...) {
      finalFailure = std::current_exception();
    }
    ::close(out);
    if (finalFailure) std::rethrow_exception(finalFailure);
    // A throw here still finds both members set, so run() can remove the final file as well.
    QCoro::Task<void> c6 = checkDestination();
    co_await std::move(c6);
    QCoro::Task<bool> cleaning = canCleanUp();
    // If the destination no longer passes, the working folder stays, but the save still succeeds.
    if (co_await std::move(cleaning)) orvoRemoveTree(workFolder_);
    const QString saved = finalFile_;
    finalFile_.clear();
    workFolder_.clear();
    co_return saved;
  }

  bool valid_ = true;
  bool streamRead_ = false;
  QString workFolder_;
  QString finalFile_;
};

}  // namespace

// Keeps what follows the last slash or backslash and replaces other characters one by one, so
// "../a?*.pdf" gives "a__.pdf". Dots and spaces are then trimmed from both ends, which turns ".."
// into nothing and so into "file".
QString orvoSafeDownloadName(const QString& name) {
  QString last = name;
  const qsizetype cut = std::max(last.lastIndexOf(u'/'), last.lastIndexOf(u'\\'));
  if (cut >= 0) last = last.mid(cut + 1);
  QString safe;
  safe.reserve(last.size());
  for (const QChar c : last) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_' ||
                      u == ' ' || u == '-';
    safe.append(keep ? c : QChar(u'_'));
  }
  qsizetype start = 0;
  qsizetype end = safe.size();
  while (start < end && (safe[start] == u'.' || safe[start] == u' ')) ++start;
  while (end > start && (safe[end - 1] == u'.' || safe[end - 1] == u' ')) --end;
  safe = safe.mid(start, end - start);
  if (safe.isEmpty()) return QStringLiteral("file");
  if (safe.size() <= 180) return safe;
  QString extension;
  // An extension of up to 24 characters, dot included, survives the cut: a 200 character name
  // ending in ".pdf" keeps its first 176 characters plus the extension. A longer one is cut like
  // the rest.
  if (const qsizetype dot = safe.lastIndexOf(u'.'); dot >= 1 && safe.size() - dot <= 24) extension = safe.mid(dot);
  return safe.left(180 - extension.size()) + extension;
}

QCoro::Task<QString> orvoSaveOrbDownload(std::function<bool()> isCurrent, QString destination, qint64 expectedSize,
                                         QString name, std::unique_ptr<OrvoOrbByteStream> stream,
                                         std::function<QCoro::Task<void>()> validateDestination, OrvoOrbSaveOptions options) {
  DownloadSave save;
  save.isCurrent = std::move(isCurrent);
  save.destination = std::move(destination);
  save.expectedSize = expectedSize;
  save.name = std::move(name);
  // A null stream is replaced by an empty one, as run() and save() use the pointer without testing
  // it.
  save.stream = stream ? std::shared_ptr<OrvoOrbByteStream>(std::move(stream)) : std::shared_ptr<OrvoOrbByteStream>(orvoOrbBytesStream({}));
  save.validateDestination = std::move(validateDestination);
  save.options = options;
  QCoro::Task<QString> running = save.run();
  co_return co_await std::move(running);
}

QString orvoMakePrivateTempFolder(const QString& prefix) {
  QByteArray pattern = (QDir::tempPath() + u'/' + prefix + QStringLiteral("XXXXXX")).toUtf8();
  if (!::mkdtemp(pattern.data())) return {};
  return QString::fromUtf8(pattern);
}

void orvoRemoveTree(const QString& path) {
  // An empty path would make QDir stand for the current directory, which must not be removed.
  if (path.isEmpty()) return;
  QDir(path).removeRecursively();
}
