/*
 * Keeps best scores in a JSON file, with every write chained behind the one before it. record()
 * appends a step to queue_, whose tail completes when that step has ended, whether it succeeded or
 * not. read() takes the tail as it stands at the call and loads the file after it, and calls that
 * find the same tail share the pending read. The queue and the pending read are plain members
 * without a lock, so calls belong on one thread with a running event loop.
 */
#include "app/games/game_progress_store.h"

#include <QtCore/QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotimer.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"

namespace {

const QString kInvalidRecords = QStringLiteral("Invalid game records");

// Lets record(), which is not a coroutine itself, return a failed task instead of throwing at the
// call. The co_return is not reached, but it helps mark this as a coroutine.
QCoro::Task<void> failWith(std::exception_ptr failure) {
  std::rethrow_exception(failure);
  co_return;
}

// Completes when `step` has, whatever its outcome: the next write waits for this, not for success.
QCoro::Task<void> settled(OrvoCompletion<void> step) {
  try {
    auto waiting = step.wait();
    co_await waiting;
  } catch (...) {
  }
}

}  // namespace

GameProgressStore::GameProgressStore(std::optional<QString> directory) : directory_(std::move(directory)) {}

GameProgressStore& GameProgressStore::shared() {
  static GameProgressStore store(defaultDirectory(OrvoPlatform::environment()));
  return store;
}

std::optional<QString> GameProgressStore::defaultDirectory(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> data = OrvoFolders(environment).orvoData();
  if (!data) return std::nullopt;
  return *data + QStringLiteral("/games");
}

const QStringList& GameProgressStore::recordNames() {
  static const QStringList names{"memory_best",      "alphabet_wins", "weapons_best", "vuvidur_best",
                                 "caterpillar_best", "zider_level",   "zider_best",   "chess_wins"};
  return names;
}

QString GameProgressStore::file() const { return *directory_ + QStringLiteral("/progress.json"); }

GameProgressStore::Ordered GameProgressStore::readNow() {
  if (!directory_) return {};
  ++fileReads_;
  const OrvoFileRead read = orvoReadFile(file(), kMaxFileBytes);
  // No file yet simply means no records; any other failed read is an error, so that it is not
  // mistaken for an empty store.
  if (read.status == OrvoFileRead::Status::Missing) return {};
  if (!read.ok()) throw OrvoFormatError(kInvalidRecords);
  const OrvoJson document = orvoJsonParse(read.bytes, kInvalidRecords);
  if (!document.is_object()) throw OrvoFormatError(kInvalidRecords);
  const auto version = document.find("version");
  const auto records = document.find("records");
  if (version == document.end() || !version->is_number_integer() || *version != 1 || records == document.end() ||
      !records->is_object()) {
    throw OrvoFormatError(kInvalidRecords);
  }
  Ordered kept;
  for (auto it = records->begin(); it != records->end(); ++it) {
    const QString name = orvoJsonToQString(it.key());
    const OrvoJson& value = it.value();
    // Unknown names and unusable values are skipped without failing the read. As writeStep
    // rebuilds the file from what is kept here, they vanish with the next score that is written.
    if (!recordNames().contains(name) || !value.is_number_integer()) continue;
    // The parser stores non-negative integers as unsigned. One above the signed maximum, such as
    // 9223372036854775808, would turn negative when converted, so it is skipped.
    if (value.is_number_unsigned()) {
      if (value.get<quint64>() > quint64(std::numeric_limits<qint64>::max())) continue;
    } else if (value.get<qint64>() < 0) {
      continue;
    }
    kept.emplace_back(name, value.get<qint64>());
  }
  return kept;
}

QCoro::Task<GameRecords> GameProgressStore::read() {
  // A pending read may be joined only while the tail is unchanged. After a record() it could miss
  // that write, so a new read is started.
  if (!reading_ || !readAfter_->isSameAs(queue_)) {
    const quint64 serial = ++readSerial_;
    readAfter_ = queue_;
    reading_ = orvoShareTask(readAfter(queue_, serial));
  }
  return reading_->wait();
}

QCoro::Task<GameRecords> GameProgressStore::readAfter(OrvoCompletion<void> tail, quint64 serial) {
  // Reads begin on a later turn of the event loop, so a read started right after this one joins it.
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  // This pause also lets read() assign reading_ before the code below can clear it.
  co_await turn;
  auto waiting = settled(tail);
  co_await waiting;
  GameRecords records;
  std::exception_ptr failure;
  try {
    for (const auto& [name, value] : readNow()) records.insert(name, value);
  } catch (...) {
    // Held back until the shared state is cleared, so a failed read is not handed to later
    // callers.
    failure = std::current_exception();
  }
  // A newer read may have taken over reading_ meanwhile. If read 1 ends after a write and read 2,
  // the serial is 2 and read 1 leaves the fields alone.
  if (readSerial_ == serial) {
    reading_.reset();
    readAfter_.reset();
  }
  if (failure) std::rethrow_exception(failure);
  co_return records;
}

QCoro::Task<void> GameProgressStore::record(const QString& name, qint64 value) {
  if (!recordNames().contains(name) || value < 0) {
    return failWith(std::make_exception_ptr(OrvoArgumentError(QStringLiteral("name"), QStringLiteral("Invalid game record"))));
  }
  OrvoCompletion<void> step = orvoShareTask(writeStep(queue_, name, value));
  // The queue gets the settled form while the caller waits on the step itself, so a failure
  // reaches the caller but not the next write.
  queue_ = orvoShareTask(settled(step));
  return step.wait();
}

QCoro::Task<void> GameProgressStore::writeStep(OrvoCompletion<void> previous, QString name, qint64 value) {
  auto waiting = settled(previous);
  co_await waiting;
  if (!directory_) throw OrvoStateError(QStringLiteral("This score could not be saved."));
  Ordered records = readNow();  // a bad file fails the step here: it is never written over
  auto found = std::find_if(records.begin(), records.end(), [&](const auto& entry) { return entry.first == name; });
  // Valid values start at 0, so -1 for a missing record lets a first score of 0 be stored.
  const qint64 stored = found == records.end() ? -1 : found->second;
  if (stored >= value) co_return;
  if (found == records.end()) {
    records.emplace_back(name, value);
  } else {
    found->second = value;
  }
  OrvoJson recordsJson = OrvoJson::object();
  for (const auto& [key, number] : records) recordsJson[key.toStdString()] = number;
  OrvoJson document = OrvoJson::object();
  document["version"] = 1;
  document["records"] = std::move(recordsJson);
  // Private like every folder of ours: the data folder above holds other programs' private files.
  try {
    orvoEnsurePrivateDirectory(*directory_);
  } catch (const OrvoIoError& error) {
    throw OrvoIoError(QStringLiteral("This score could not be saved."), error.errorNumber());
  }
  QByteArray bytes = orvoJsonEncodeBytes(document);
  auto writing = orvoAtomicWriteChained(file(), std::move(bytes), OrvoFileMode::Shared);
  co_await writing;
}
