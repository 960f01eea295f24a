/*
 * Keeps values as one file per key and does the file work on a background worker. Callers get a
 * task; the worker closures capture copies of the path or folder and touch no member. The base
 * class part tracks the latest write per key, which a caller registers with setLastWrite before
 * writing and removes with forgetWrite afterwards.
 */
#include "app/paint/orvo_paint_slot_storage.h"

#include <QtCore/QCryptographicHash>
#include <cerrno>
#include <map>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_worker.h"

OrvoPaintSlotStorage::~OrvoPaintSlotStorage() = default;

// A key with no write under way gets an already completed value, so the caller can wait on it
// without a special case.
OrvoCompletion<void> OrvoPaintSlotStorage::lastWrite(const QString& key) const {
  const auto found = writes_.constFind(key);
  return found == writes_.constEnd() ? OrvoCompletion<void>::completed() : *found;
}

// Removes the entry only while it is still this write. If B registered after A, A finishing leaves
// B's entry for the next writer to wait on.
void OrvoPaintSlotStorage::forgetWrite(const QString& key, const OrvoCompletion<void>& write) {
  const auto found = writes_.find(key);
  if (found != writes_.end() && found->isSameAs(write)) writes_.erase(found);
}

OrvoPaintFileSlotStorage::OrvoPaintFileSlotStorage(QString folder) : folder_(std::move(folder)) {}

QString OrvoPaintFileSlotStorage::folderFor(const OrvoFolders& folders) {
  const std::optional<QString> config = folders.orvoConfig();
  return config ? *config + QStringLiteral("/paint") : QString();
}

std::shared_ptr<OrvoPaintSlotStorage> OrvoPaintFileSlotStorage::forProcess() {
  // One per folder, so every store of the process shares the damaged marks and the write order.
  static std::map<QString, std::shared_ptr<OrvoPaintSlotStorage>> storages;
  const QString folder = folderFor(OrvoFolders::fromProcess());
  auto& storage = storages[folder];
  // The map keeps its own reference, so a storage and its marks live on after the last store using
  // it is gone.
  if (!storage) storage = std::make_shared<OrvoPaintFileSlotStorage>(folder);
  return storage;
}

// Hashing gives any key, whatever its length or characters, a plain name of 64 hex digits plus the
// extension.
QString OrvoPaintFileSlotStorage::pathFor(const QString& key) const {
  if (folder_.isEmpty()) return {};
  const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
  return folder_ + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".json");
}

QCoro::Task<std::optional<QByteArray>> OrvoPaintFileSlotStorage::read(QString key) {
  const QString path = pathFor(key);
  if (path.isEmpty()) co_return std::nullopt;
  auto reading = orvoInBackground([path]() -> std::optional<QByteArray> {
    OrvoFileRead read = orvoReadFile(path, kOrvoPaintSlotMaxBytes);
    // A missing file is a normal answer, not an error. Unreadable leaves the switch and reaches
    // the throw below it.
    switch (read.status) {
      case OrvoFileRead::Status::Missing:
        return std::nullopt;
      case OrvoFileRead::Status::Ok:
        return std::move(read.bytes);
      case OrvoFileRead::Status::TooLarge:
        throw OrvoIoError(QStringLiteral("The painting is too large to open."), EFBIG);
      case OrvoFileRead::Status::Unreadable:
        break;
    }
    throw OrvoIoError(QStringLiteral("The painting could not be read."), EIO);
  });
  std::optional<QByteArray> bytes = co_await std::move(reading);
  co_return bytes;
}

// An OrvoError is logged and becomes false; any other exception passes to the caller.
QCoro::Task<bool> OrvoPaintFileSlotStorage::write(QString key, QByteArray bytes) {
  const QString path = pathFor(key);
  if (path.isEmpty()) co_return false;
  const QString folder = folder_;
  try {
    // The folder has to exist before the file write starts, hence two steps awaited in turn.
    auto preparing = orvoInBackground([folder] { orvoEnsurePrivateDirectory(folder); });
    co_await std::move(preparing);
    auto writing = orvoAtomicWriteChained(path, bytes, OrvoFileMode::Private);
    co_await std::move(writing);
  } catch (const OrvoError& error) {
    orvoLog("Paint", QStringLiteral("Saving a painting failed: ") + error.message());
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> OrvoPaintFileSlotStorage::setAside(QString key) {
  const QString path = pathFor(key);
  if (path.isEmpty()) co_return false;
  // An empty result from orvoMoveAside means the value was not moved, and the caller must not
  // write over it.
  auto moving = orvoInBackground([path] { return !orvoMoveAside(path).isEmpty(); });
  const bool moved = co_await std::move(moving);
  co_return moved;
}
