#include "app/fitness/orvo_fitness_store.h"

#include <QtCore/QFileInfo>
#include <exception>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_worker.h"

const QString OrvoFitnessStore::kLoadFailure =
    QStringLiteral("Your Fitness state could not be opened. Nothing was overwritten.");

namespace {

void writeStateFile(const QString& file, const QByteArray& bytes) {
  orvoEnsurePrivateDirectory(QFileInfo(file).absolutePath());
  orvoAtomicWriteFile(file, bytes, OrvoFileMode::Private, QStringLiteral(".tmp"));
}

}  // namespace

OrvoFitnessStore::OrvoFitnessStore(QString file, Writer writer)
    : file_(std::move(file)), writer_(writer ? std::move(writer) : Writer(&writeStateFile)) {}

std::optional<QString> OrvoFitnessStore::defaultFile(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> home = OrvoFolders(orvoDesktopEnvironment(environment)).home();
  if (!home) return std::nullopt;
  return *home + QStringLiteral("/.local/share/orvo/fitness/state.json");
}

namespace {

// A record put together by hand (a planned meal with a bad day) would make the whole file
// unreadable next time: the reader's rules decide before anything is written.
void checkReadable(const OrvoJson& json) {
  try {
    OrvoFitnessState::fromJson(json);
  } catch (const OrvoError& error) {
    throw OrvoStateError(error.message());
  }
}

void checkSize(qsizetype size) {
  if (size > OrvoFitnessStore::kMaxFileBytes) {
    throw OrvoStateError(QStringLiteral("Your Fitness state is too large to save."));
  }
}

}  // namespace

// The finished workouts are most of the file and change only when a workout ends, while the list
// itself is shared from state to state: a set tap keeps the very same list.
struct OrvoFitnessStore::History {
  QList<OrvoCompletedWorkout> records;  // holding it keeps its buffer from being reused or changed
  std::string text;                     // its checked, encoded array
};

QByteArray OrvoFitnessStore::encode(const OrvoFitnessState& state) {
  const OrvoJson json = state.toJson();
  checkReadable(json);
  QByteArray bytes = orvoJsonEncodeBytes(json);
  checkSize(bytes.size());
  return bytes;
}

QByteArray OrvoFitnessStore::encode(const OrvoFitnessState& state, History& last) {
  const QList<OrvoCompletedWorkout>& records = state.workoutHistory();
  // Shared lists are never changed in place (a change detaches first), so the same buffer and
  // length is the same content.
  const bool same = records.size() == last.records.size() && records.constData() == last.records.constData() &&
                    !records.isEmpty();
  if (!same) {
    const OrvoJson history = OrvoFitnessState().copyWith({.workoutHistory = records}).toJson();
    checkReadable(history);
    last.text = orvoJsonEncode(history["workoutHistory"]);
    last.records = records;
  }
  // The rest, checked and encoded as encode(state) would, with the history's text in its place:
  // the encoder writes an object member by member, so the bytes are the same.
  const OrvoJson rest = state.copyWith({.workoutHistory = QList<OrvoCompletedWorkout>()}).toJson();
  checkReadable(rest);
  QByteArray bytes;
  bytes.reserve(qsizetype(last.text.size()) + 4096);
  bytes += '{';
  bool first = true;
  for (const auto& [key, value] : rest.items()) {
    if (!first) bytes += ',';
    first = false;
    bytes += '"';
    bytes.append(key.data(), qsizetype(key.size()));
    bytes += "\":";
    if (key == "workoutHistory") {
      bytes.append(last.text.data(), qsizetype(last.text.size()));
    } else {
      const std::string text = orvoJsonEncode(value);
      bytes.append(text.data(), qsizetype(text.size()));
    }
  }
  bytes += '}';
  checkSize(bytes.size());
  return bytes;
}

OrvoFitnessState OrvoFitnessStore::decode(const QByteArray& bytes) {
  try {
    return OrvoFitnessState::fromJson(orvoJsonParseObject(bytes, kLoadFailure));
  } catch (const OrvoError&) {
    throw OrvoFormatError(kLoadFailure);
  }
}

QCoro::Task<OrvoFitnessState> OrvoFitnessStore::load() const {
  const QString file = file_;
  auto reading = orvoInBackground([file]() -> std::optional<OrvoFitnessState> {
    const OrvoFileRead read = orvoReadFile(file, kMaxFileBytes);
    if (read.status == OrvoFileRead::Status::Missing) return std::nullopt;
    if (!read.ok()) throw OrvoFormatError(kLoadFailure);
    return decode(read.bytes);
  });
  const std::optional<OrvoFitnessState> state = co_await std::move(reading);
  co_return state.value_or(OrvoFitnessState());
}

QCoro::Task<void> OrvoFitnessStore::save(OrvoFitnessState state) {
  // Everything the write needs is copied before the first wait: the store may go while it runs.
  const OrvoCompletion<void> previous = pending_;
  OrvoCompletion<void> mine;
  pending_ = mine;
  const QString file = file_;
  const Writer writer = writer_;
  if (!history_) history_ = std::make_shared<History>();
  const std::shared_ptr<History> history = history_;

  co_await previous.wait();  // never fails: every link completes, whatever its write did
  std::exception_ptr failure;
  try {
    auto writing = orvoInBackground(
        [file, writer, history, state = std::move(state)] { writer(file, encode(state, *history)); });
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}
