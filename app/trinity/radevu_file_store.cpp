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
#include <mutex>
#include <vector>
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

// The file's bytes, or none when nothing is there. Runs on a worker.
std::optional<QByteArray> radevuReadBytes(const QString& path) {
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
  return bytes;
}

}  // namespace

// The file as this store last read or wrote it. A read that finds exactly these bytes again takes
// the parsed document (and the parsed rows) from here instead of parsing them again; any other
// bytes, whoever wrote them, are parsed as usual.
struct RadevuFileStore::Known {
  std::mutex lock;
  QByteArray bytes;
  std::shared_ptr<const Json> document;
  std::shared_ptr<const QList<RadevuEntry>> rows;  // the document's entries, once parsed
  bool encodedHere = false;  // the document's rows are exactly what their entries encode to
};

namespace {

using Known = RadevuFileStore::Known;

struct RadevuStored {
  std::shared_ptr<const Json> document;  // null: no file
  std::shared_ptr<const QList<RadevuEntry>> rows;
  bool encodedHere = false;
};

// The stored document, or none when nothing is there. Runs on a worker.
RadevuStored radevuReadDisk(const QString& path, Known& known) {
  std::optional<QByteArray> bytes = radevuReadBytes(path);
  if (!bytes) return {};
  {
    const std::lock_guard<std::mutex> held(known.lock);
    if (known.document && known.bytes == *bytes) return {known.document, known.rows, known.encodedHere};
  }
  auto document = std::make_shared<const Json>(orvoJsonParseObject(*bytes, QString::fromUtf8(kRadevuUnreadable)));
  const std::lock_guard<std::mutex> held(known.lock);
  known.bytes = std::move(*bytes);
  known.document = document;
  known.rows.reset();
  known.encodedHere = false;
  return {document, nullptr, false};
}

// One entry per site: the later row's site, the earlier discovery, and every stamp either has.
RadevuEntry radevuMergeTwo(const RadevuEntry& earlier, const RadevuEntry& later) {
  return RadevuEntry(later.site(), std::min(earlier.discoveredAt(), later.discoveredAt()),
                     earlier.openedAt() ? earlier.openedAt() : later.openedAt(),
                     earlier.disposedAt() ? earlier.disposedAt() : later.disposedAt(),
                     earlier.bookmarked() || later.bookmarked());
}

// The stored rows, each parsed; a file the reader refuses is never rewritten, not even into a
// repaired one. Runs on a worker.
std::shared_ptr<const QList<RadevuEntry>> radevuStoredRows(const Json& stored) {
  const auto rows = stored.find("entries");
  if (rows == stored.end() || !rows->is_array()) radevuStoreFail(kRadevuUnreadable);
  auto parsed = std::make_shared<QList<RadevuEntry>>();
  parsed->reserve(static_cast<qsizetype>(rows->size()));
  QSet<QString> seen;
  seen.reserve(static_cast<qsizetype>(rows->size()));
  for (const Json& row : *rows) {
    RadevuEntry entry = RadevuEntry::fromJson(row);
    if (seen.contains(entry.site().canonicalUrl())) radevuStoreFail("Duplicate Vovevi history.");
    seen.insert(entry.site().canonicalUrl());
    parsed->append(std::move(entry));
  }
  return parsed;
}

struct RadevuMerged {
  QByteArray bytes;
  std::shared_ptr<const Json> document;
  std::shared_ptr<const QList<RadevuEntry>> rows;
};

// The document to write: the stored rows merged with the new entries. A stored row whose entry
// comes out unchanged is copied from storedRows (in the order of stored), given only when those
// rows are this encoder's own output: a row written elsewhere is encoded again. Runs on a worker.
RadevuMerged radevuMerged(const QList<RadevuEntry>* stored, const Json* storedRows, const QString& owner,
                          const QList<RadevuEntry>& entries) {
  auto merged = std::make_shared<QList<RadevuEntry>>();
  const qsizetype most = (stored ? stored->size() : 0) + entries.size();
  merged->reserve(most);
  std::vector<qsizetype> source;  // the stored row a merged entry still is, or -1
  source.reserve(static_cast<std::size_t>(most));
  QHash<QString, qsizetype> positions;
  positions.reserve(most);
  const auto add = [&](const RadevuEntry& entry, qsizetype row) {
    const auto it = positions.constFind(entry.site().urlHash());
    if (it == positions.constEnd()) {
      positions.insert(entry.site().urlHash(), merged->size());
      merged->append(entry);
      source.push_back(row);
    } else if (!(*merged)[*it].isSameObject(entry)) {
      (*merged)[*it] = radevuMergeTwo((*merged)[*it], entry);
      source[static_cast<std::size_t>(*it)] = -1;
    }
  };
  if (stored) {
    const bool aligned = storedRows && storedRows->is_array() && storedRows->size() == std::size_t(stored->size());
    for (qsizetype i = 0; i < stored->size(); ++i) add((*stored)[i], aligned ? i : -1);
  }
  for (const RadevuEntry& entry : entries) add(entry, -1);

  auto document = std::make_shared<Json>(
      Json{{"protocol", kRadevuHistoryProtocol}, {"owner", orvoJsonText(owner)}, {"entries", Json::array()}});
  Json& out = (*document)["entries"];
  out.get_ref<Json::array_t&>().reserve(static_cast<std::size_t>(merged->size()));
  for (qsizetype i = 0; i < merged->size(); ++i) {
    const qsizetype row = source[static_cast<std::size_t>(i)];
    out.push_back(row >= 0 ? (*storedRows)[static_cast<std::size_t>(row)] : (*merged)[i].toJson());
  }
  QByteArray bytes = orvoJsonEncodeBytes(*document);
  if (bytes.size() > kRadevuHistoryMaxBytes) radevuStoreFail("Vovevi history is too large to save.");
  return {std::move(bytes), std::move(document), std::move(merged)};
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
    : path_(path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath())),
      known_(std::make_shared<Known>()) {}

QCoro::Task<std::shared_ptr<const Json>> RadevuFileStore::read() const {
  const QString path = path_;
  const std::shared_ptr<Known> known = known_;
  auto reading = radevuQueues().run<std::shared_ptr<const Json>>(
      path, [path, known]() -> QCoro::Task<std::shared_ptr<const Json>> {
        auto work = orvoInBackground([path, known]() { return radevuReadDisk(path, *known).document; });
        std::shared_ptr<const Json> document = co_await std::move(work);
        co_return document;
      });
  std::shared_ptr<const Json> document = co_await std::move(reading);
  co_return document;
}

void RadevuFileStore::noteParsedRows(const std::shared_ptr<const Json>& document, QList<RadevuEntry> rows) const {
  const std::lock_guard<std::mutex> held(known_->lock);
  if (known_->document && known_->document == document && !known_->rows) {
    known_->rows = std::make_shared<const QList<RadevuEntry>>(std::move(rows));
  }
}

QCoro::Task<void> RadevuFileStore::write(QString owner, QList<RadevuEntry> entries,
                                         std::function<bool()> mayProceed) const {
  const QString path = path_;
  const std::shared_ptr<Known> known = known_;
  auto writing = radevuQueues().run<void>(path, [path, known, owner, entries, mayProceed]() -> QCoro::Task<void> {
    if (!mayProceed()) radevuCanceled();
    auto reading = orvoInBackground([path, known]() { return radevuReadDisk(path, *known); });
    const RadevuStored stored = co_await std::move(reading);
    if (stored.document) {
      const auto protocol = stored.document->find("protocol");
      const auto storedOwner = stored.document->find("owner");
      if (protocol == stored.document->end() || *protocol != kRadevuHistoryProtocol ||
          storedOwner == stored.document->end() || *storedOwner != orvoJsonText(owner)) {
        radevuStoreFail("Vovevi history owner mismatch.");
      }
    }
    auto merging = orvoInBackground([stored, known, owner, entries]() {
      std::shared_ptr<const QList<RadevuEntry>> rows = stored.rows;
      if (stored.document && !rows) {
        rows = radevuStoredRows(*stored.document);
        const std::lock_guard<std::mutex> held(known->lock);
        if (known->document == stored.document) known->rows = rows;
      }
      const Json* storedRows = nullptr;
      if (stored.document && stored.encodedHere) {
        const auto found = stored.document->find("entries");
        if (found != stored.document->end()) storedRows = &*found;
      }
      return radevuMerged(rows.get(), storedRows, owner, entries);
    });
    const RadevuMerged merged = co_await std::move(merging);

    const QString folder = QFileInfo(path).absolutePath();
    const QString pendingPath = path + QStringLiteral(".tmp");
    if (!mayProceed()) radevuCanceled();
    const QByteArray bytes = merged.bytes;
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
    auto replacing = orvoInBackground([pending, path, known, merged]() {
      {
        // Forgotten first: a replace that fails half way leaves bytes that are read as they are.
        const std::lock_guard<std::mutex> held(known->lock);
        known->bytes.clear();
        known->document.reset();
        known->rows.reset();
        known->encodedHere = false;
      }
      pending->replace(path);
      const std::lock_guard<std::mutex> held(known->lock);
      known->bytes = merged.bytes;
      known->document = merged.document;
      known->rows = merged.rows;
      known->encodedHere = true;
    });
    co_await std::move(replacing);
  });
  co_await std::move(writing);
}
