/*
 * Loads and saves a profile file with the disk work on a worker pool and the ordering in
 * coroutines. A process-wide table holds, per absolute path, the future of the latest save: a new
 * save puts itself there and awaits its predecessor, and a load awaits the entry it finds. Stores
 * with the same path thus share one queue. The table has no lock and the worker functions never
 * touch it, so loads and saves must all be started on one thread.
 */
#include "app/writing/orvo_vavu_ruvez_profile_store.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QPromise>
#include <QtCore/QStringDecoder>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_files.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_worker_pool.h"

struct OrvoVavuRuvezProfileStore::State {
  std::optional<QString> path;
  bool keepFile = false;  // a damaged file that could not be moved aside stays untouched
};

namespace {

constexpr const char kLogModule[] = "writing";

// The latest save still running for each absolute profile path.
struct PendingSave {
  std::shared_ptr<const char> token;
  QFuture<void> done;
};

QHash<QString, PendingSave>& pendingWrites() {
  static QHash<QString, PendingSave> writes;
  return writes;
}

QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

QString summaryOf(const QString& profilePath) {
  return QFileInfo(profilePath).absolutePath() + QStringLiteral("/VavuRuvez.md");
}

struct LoadOutcome {
  OrvoVavuRuvezProfile profile;
  bool damaged = false;
  bool keptAside = false;
};

std::optional<OrvoVavuRuvezProfile> decode(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the file an error instead of input still to
  // be continued.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  // A second limit, in UTF-16 units: an ASCII file of 200,000 bytes is within kMaxFileBytes but is
  // refused here.
  if (utf8.hasError() || text.size() > OrvoVavuRuvezProfileStore::kMaxFileUnits) return std::nullopt;
  try {
    return OrvoVavuRuvezProfile::readJson(orvoJsonParse(bytes, QStringLiteral("Invalid writing profile.")));
  } catch (...) {
    return std::nullopt;
  }
}

// On a worker: the file's profile, and whether a damaged file had to be moved aside.
LoadOutcome readProfile(const QString& path) {
  LoadOutcome outcome;
  const OrvoFileRead read = orvoReadFile(path, OrvoVavuRuvezProfileStore::kMaxFileBytes);
  if (read.status == OrvoFileRead::Status::Missing) return outcome;
  // Only a missing file counts as a normal empty start. One that exists but cannot be read, or
  // exceeds the size limit, takes the same path as damaged content.
  std::optional<OrvoVavuRuvezProfile> profile = read.ok() ? decode(read.bytes) : std::nullopt;
  if (profile) {
    outcome.profile = std::move(*profile);
    return outcome;
  }
  outcome.damaged = true;
  outcome.keptAside = !orvoMoveAside(path).isEmpty();
  return outcome;
}

// Failures are caught per file, so a profile that could not be written does not keep the summary
// from being tried.
void writeQuietly(const QString& path, const QByteArray& bytes) {
  try {
    orvoEnsurePrivateDirectory(QFileInfo(path).absolutePath());
    orvoAtomicWriteFile(path, bytes);
  } catch (const OrvoError& error) {
    orvoLog(kLogModule, QStringLiteral("A writing profile file was not saved: %1").arg(error.typeName()));
  }
}

QCoro::Task<OrvoVavuRuvezProfile> runLoad(std::shared_ptr<OrvoVavuRuvezProfileStore::State> state) {
  if (!state->path) co_return OrvoVavuRuvezProfile::empty();
  const QString path = *state->path;
  if (auto pending = pendingWrites().constFind(absolute(path)); pending != pendingWrites().cend()) {
    // Copied out of the table before the wait: the save removes its entry when it ends, and other
    // saves may insert, so the iterator must not be used afterwards.
    QFuture<void> done = pending->done;
    co_await done;
  }
  // Named: GCC 12 can destroy a temporary awaited across the suspension twice.
  QFuture<LoadOutcome> reading = QtConcurrent::run(orvoWorkerPool(), readProfile, path);
  LoadOutcome outcome = co_await reading;
  if (outcome.damaged) {
    orvoLog(kLogModule, outcome.keptAside ? QStringLiteral("A damaged writing profile was kept aside.")
                                          : QStringLiteral("A damaged writing profile could not be moved; it is kept."));
    if (!outcome.keptAside) state->keepFile = true;
  }
  co_return std::move(outcome.profile);
}

QCoro::Task<void> runSave(std::shared_ptr<OrvoVavuRuvezProfileStore::State> state, QByteArray json,
                          QByteArray markdown) {
  if (!state->path) co_return;
  const QString path = *state->path;
  const QString key = absolute(path);
  std::optional<QFuture<void>> previous;
  // Nothing suspends between this lookup and the insert below, so two saves cannot pick the same
  // predecessor. With saves A, B and C, B waits for A and C for B.
  if (auto pending = pendingWrites().constFind(key); pending != pendingWrites().cend()) previous = pending->done;
  auto finished = std::make_shared<QPromise<void>>();
  finished->start();
  auto token = std::make_shared<const char>('s');
  pendingWrites().insert(key, {token, finished->future()});

  if (previous) {
    QFuture<void> before = *previous;
    co_await before;
  }
  // Checked after the wait, so a load that meanwhile found a damaged file it could not move still
  // stops this save.
  if (!state->keepFile) {
    QFuture<void> writing = QtConcurrent::run(orvoWorkerPool(), [path, json, markdown]() {
      writeQuietly(path, json);
      writeQuietly(summaryOf(path), markdown);
    });
    co_await writing;
  }
  // Needed even when nothing was written, because later saves and loads wait on this future.
  finished->finish();
  // A later save may have replaced the entry. The token tells them apart; removing the newer entry
  // would let a load run ahead of that save.
  if (auto pending = pendingWrites().constFind(key); pending != pendingWrites().cend() && pending->token == token) {
    pendingWrites().remove(key);
  }
}

}  // namespace

OrvoVavuRuvezProfileStore::OrvoVavuRuvezProfileStore(std::optional<QString> profilePath)
    : state_(std::make_shared<State>(State{std::move(profilePath)})) {}

const std::optional<QString>& OrvoVavuRuvezProfileStore::profilePath() const { return state_->path; }

std::optional<QString> OrvoVavuRuvezProfileStore::summaryPath() const {
  if (!state_->path) return std::nullopt;
  return summaryOf(*state_->path);
}

QCoro::Task<OrvoVavuRuvezProfile> OrvoVavuRuvezProfileStore::load() const { return runLoad(state_); }

QCoro::Task<void> OrvoVavuRuvezProfileStore::save(const OrvoVavuRuvezProfile& profile) const {
  return runSave(state_, orvoJsonEncodeBytes(profile.toJson()), profile.toMarkdown().toUtf8());
}
