#include "app/trinity/radevu_file_store.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_serial_queue.h"
#include "app/common/orvo_worker.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype kRadevuReadChunk = 65536;

const char* const kRadevuUnreadable = "Vovevi history could not be read.";

[[noreturn]] void radevuStoreFail(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

OrvoSerialQueue& radevuQueues() {
  static OrvoSerialQueue queues;
  return queues;
}

struct RadevuFd {
  int fd = -1;
  ~RadevuFd() {
    if (fd >= 0) ::close(fd);
  }
};

// The stored document, or none when nothing is there. Runs on a worker.
std::optional<Json> radevuReadDisk(const QString& path) {
  if (path.isEmpty()) radevuStoreFail(kRadevuUnreadable);
  RadevuFd file;
  file.fd = orvoOpenRegularFile(QFile::encodeName(path).constData(), O_RDONLY);
  if (file.fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    radevuStoreFail(kRadevuUnreadable);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) radevuStoreFail(kRadevuUnreadable);
  if (info.st_size > kRadevuHistoryMaxBytes) radevuStoreFail("Vovevi history is too large to read.");
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(info.st_size));
  char chunk[kRadevuReadChunk];
  while (true) {
    const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      radevuStoreFail(kRadevuUnreadable);
    }
    if (got == 0) break;
    // The file may grow while it is read: never past the cap.
    if (bytes.size() + got > kRadevuHistoryMaxBytes) radevuStoreFail("Vovevi history is too large to read.");
    bytes.append(chunk, static_cast<qsizetype>(got));
  }
  return orvoJsonParseObject(bytes, QString::fromUtf8(kRadevuUnreadable));
}

// One entry per site: the later row's site, the earlier discovery, and every stamp either has.
RadevuEntry radevuMergeTwo(const RadevuEntry& earlier, const RadevuEntry& later) {
  return RadevuEntry(later.site(), std::min(earlier.discoveredAt(), later.discoveredAt()),
                     earlier.openedAt() ? earlier.openedAt() : later.openedAt(),
                     earlier.disposedAt() ? earlier.disposedAt() : later.disposedAt(),
                     earlier.bookmarked() || later.bookmarked());
}

// The document to write: the stored rows merged with the new entries. Runs on a worker.
QByteArray radevuMergedBytes(const std::optional<Json>& stored, const QString& owner,
                             const QList<RadevuEntry>& entries) {
  QList<RadevuEntry> merged;
  QHash<QString, qsizetype> positions;
  const auto add = [&](const RadevuEntry& entry) {
    const auto it = positions.constFind(entry.site().urlHash());
    if (it == positions.constEnd()) {
      positions.insert(entry.site().urlHash(), merged.size());
      merged.append(entry);
    } else {
      merged[*it] = radevuMergeTwo(merged[*it], entry);
    }
  };
  if (stored) {
    const auto rows = stored->find("entries");
    if (rows == stored->end() || !rows->is_array()) radevuStoreFail(kRadevuUnreadable);
    // A file the reader refuses is never rewritten, not even into a repaired one.
    QSet<QString> stored;
    for (const Json& row : *rows) {
      RadevuEntry entry = RadevuEntry::fromJson(row);
      if (stored.contains(entry.site().canonicalUrl())) radevuStoreFail("Duplicate Vovevi history.");
      stored.insert(entry.site().canonicalUrl());
      add(entry);
    }
  }
  for (const RadevuEntry& entry : entries) add(entry);

  Json document = {{"protocol", kRadevuHistoryProtocol}, {"owner", orvoJsonText(owner)}, {"entries", Json::array()}};
  Json& out = document["entries"];
  for (const RadevuEntry& entry : merged) out.push_back(entry.toJson());
  QByteArray bytes = orvoJsonEncodeBytes(document);
  if (bytes.size() > kRadevuHistoryMaxBytes) radevuStoreFail("Vovevi history is too large to save.");
  return bytes;
}

[[noreturn]] void radevuCanceled() { throw OrvoStateError(QStringLiteral("Vovevi save was canceled.")); }

}  // namespace

RadevuFileStore RadevuFileStore::onDevice(const QString& owner, const OrvoEnvironmentMap& environment) {
  const std::optional<QString> data = OrvoFolders(orvoDesktopEnvironment(environment)).orvoData();
  return RadevuFileStore(data ? pathFor(*data, owner) : QString());
}

RadevuFileStore RadevuFileStore::onDevice(const QString& owner) { return onDevice(owner, orvoProcessEnvironment()); }

QString RadevuFileStore::pathFor(const QString& dataFolder, const QString& owner) {
  return dataFolder + QStringLiteral("/radevu/") +
         QString::fromLatin1(QCryptographicHash::hash(owner.toUtf8(), QCryptographicHash::Sha256).toHex()) +
         QStringLiteral(".json");
}

RadevuFileStore::RadevuFileStore(QString path)
    : path_(path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {}

QCoro::Task<std::optional<Json>> RadevuFileStore::read() const {
  const QString path = path_;
  auto reading = radevuQueues().run<std::optional<Json>>(path, [path]() -> QCoro::Task<std::optional<Json>> {
    auto work = orvoInBackground([path]() { return radevuReadDisk(path); });
    std::optional<Json> document = co_await std::move(work);
    co_return document;
  });
  std::optional<Json> document = co_await std::move(reading);
  co_return document;
}

QCoro::Task<void> RadevuFileStore::write(QString owner, QList<RadevuEntry> entries,
                                         std::function<bool()> mayProceed) const {
  const QString path = path_;
  auto writing = radevuQueues().run<void>(path, [path, owner, entries, mayProceed]() -> QCoro::Task<void> {
    if (!mayProceed()) radevuCanceled();
    auto reading = orvoInBackground([path]() { return radevuReadDisk(path); });
    const std::optional<Json> stored = co_await std::move(reading);
    if (stored) {
      const auto protocol = stored->find("protocol");
      const auto storedOwner = stored->find("owner");
      if (protocol == stored->end() || *protocol != kRadevuHistoryProtocol || storedOwner == stored->end() ||
          *storedOwner != orvoJsonText(owner)) {
        radevuStoreFail("Vovevi history owner mismatch.");
      }
    }
    auto merging = orvoInBackground([stored, owner, entries]() { return radevuMergedBytes(stored, owner, entries); });
    const QByteArray bytes = co_await std::move(merging);

    const QString folder = QFileInfo(path).absolutePath();
    const QString pendingPath = path + QStringLiteral(".tmp");
    if (!mayProceed()) radevuCanceled();
    auto preparing = orvoInBackground([folder, pendingPath, bytes]() {
      orvoEnsurePrivateDirectory(folder);
      // Only this queue writes the file, so a pending file left by a crash is stale.
      ::unlink(QFile::encodeName(pendingPath).constData());
      auto pending = std::make_shared<OrvoPendingFile>(pendingPath, OrvoFileMode::Private);
      pending->write(bytes);
      return pending;
    });
    const std::shared_ptr<OrvoPendingFile> pending = co_await std::move(preparing);
    if (!mayProceed()) radevuCanceled();  // the pending file goes with its last holder
    auto replacing = orvoInBackground([pending, path]() { pending->replace(path); });
    co_await std::move(replacing);
  });
  co_await std::move(writing);
}
