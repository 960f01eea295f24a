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

QByteArray OrvoFitnessStore::encode(const OrvoFitnessState& state) {
  const OrvoJson json = state.toJson();
  // A record put together by hand (a planned meal with a bad day) would make the whole file
  // unreadable next time: the reader's rules decide before anything is written.
  try {
    OrvoFitnessState::fromJson(json);
  } catch (const OrvoError& error) {
    throw OrvoStateError(error.message());
  }
  QByteArray bytes = orvoJsonEncodeBytes(json);
  if (bytes.size() > kMaxFileBytes) {
    throw OrvoStateError(QStringLiteral("Your Fitness state is too large to save."));
  }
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

  co_await previous.wait();  // never fails: every link completes, whatever its write did
  std::exception_ptr failure;
  try {
    auto writing = orvoInBackground([file, writer, state = std::move(state)] { writer(file, encode(state)); });
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  mine.complete();
  if (failure) std::rethrow_exception(failure);
}
