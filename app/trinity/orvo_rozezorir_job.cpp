/*
 * Runs one report at a time for the store's owner and lets repeated calls for the same run share
 * its outcome. run() records the run and starts jobBackground, which saves it as pending, drives
 * the client, stores the finished report and then settles the completion that callers wait on.
 * They share one State, held by shared pointer so that work under way outlives the job object.
 * Closing is final, and because it can happen during any wait, the background work tests for it
 * again after its awaits.
 */
#include "app/trinity/orvo_rozezorir_job.h"

#include <QtCore/QPointer>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/trinity/orvo_rozezorir_client.h"

namespace {

const char* const kJobSignIn = "Sign in to resume Rozezorir.";
const char* const kJobStillRunning = "Your current Rozezorir report is still running.";
const char* const kJobEnded = "Rozezorir session ended.";
const char* const kJobPaused = "The report paused. Your saved run can be checked again.";

// One run under way: its outcome, its id and journal.
struct JobRun {
  // Callers wait on copies of this completion while jobBackground settles its own copy, so the
  // copies have to share one outcome.
  OrvoCompletion<QString> result;
  QString reportId;
  QString journal;
};

}  // namespace

// The constructor fills the first six fields by position, so a field added or moved among them
// must be matched there.
struct RozezorirJob::State {
  QPointer<RozezorirJob> self;
  QPointer<OrvoAuthController> auth;
  std::shared_ptr<RozezorirClient> client;
  CurrentUid currentUid;
  std::function<void()> onClose;
  RozezorirStore store;
  OrvoClock* clock = nullptr;
  bool closed = false;
  std::optional<JobRun> running;
  QString progress;
  std::optional<QString> lastError;
  // Where a platform keeps the process alive during a run; this build has none.
  std::function<QCoro::Task<void>()> keepAlive;

  // Without a currentUid function, or with nobody signed in, the answer is false.
  bool ownerSignedIn() const {
    const std::optional<QString> uid = currentUid ? currentUid() : std::nullopt;
    return uid && *uid == store.owner();
  }
  void notify() const {
    if (!closed && self) Q_EMIT self->changed();
  }
  void endedUnlessOpen() const {
    if (closed || !ownerSignedIn()) throw OrvoStateError(QString::fromUtf8(kJobEnded));
  }
};

namespace {

using JobState = RozezorirJob::State;

// Both close() and the end of a run call this. The function is taken out of the state before the
// wait, so the second caller finds nothing and the release happens once; its failure is dropped so
// that it can't replace the run's outcome.
QCoro::Task<void> jobReleaseKeepAlive(std::shared_ptr<JobState> state) {
  std::function<QCoro::Task<void>()> release = std::move(state->keepAlive);
  state->keepAlive = nullptr;
  if (!release) co_return;
  try {
    co_await release();
  } catch (...) {
  }
}

QCoro::Task<void> jobBackground(std::shared_ptr<JobState> state, QString reportId, QString journal,
                                std::function<void(QString)> onProgress, OrvoCompletion<QString> result) {
  std::exception_ptr failure;
  QString text;
  try {
    co_await state->store.load();
    if (state->closed) throw OrvoStateError(QString::fromUtf8(kJobEnded));
    // Pending from here on, so the run can be found again after a restart.
    co_await state->store.save(journal, state->store.reports(), reportId);
    if (state->closed) throw OrvoStateError(QString::fromUtf8(kJobEnded));
    // The client belongs to the state, so a strong pointer in this callback would form a cycle for
    // as long as the client held it.
    const std::weak_ptr<JobState> weak = state;
    auto running = state->client->run(reportId, journal, [weak, onProgress](QString sentence) {
      const auto s = weak.lock();
      if (!s) return;
      s->progress = sentence;
      if (s->closed) return;
      s->notify();
      if (onProgress) onProgress(sentence);
    });
    text = co_await std::move(running);
    // If the owner has gone by now, the text is not stored, and the pending id written by the
    // first save is not cleared.
    state->endedUnlessOpen();
    RozezorirReport record;
    record.id = reportId;
    record.text = text;
    record.createdAt = orvoIso8601Local(state->clock->nowMicros());
    record.topics = state->client->topics().join(QLatin1Char('\n'));
    record.completion = state->client->completion();
    record.recommendations = QString::fromStdString(orvoJsonEncode(state->client->recommendations()));
    record.usage = QString::fromStdString(orvoJsonEncode(state->client->usage()));
    // The new report goes first and replaces an earlier one with its id: finishing R1 over the
    // list R2, R1 gives the new R1, then R2.
    QList<RozezorirReport> reports{record};
    for (const RozezorirReport& earlier : state->store.reports()) {
      if (earlier.id != reportId) reports.append(earlier);
    }
    // Passing no id ends the pending state in the same save that adds the report.
    co_await state->store.save(journal, reports, std::nullopt);
    state->endedUnlessOpen();
  } catch (...) {
    // C++ forbids co_await inside a catch handler, so the exception is kept and dealt with below.
    failure = std::current_exception();
  }
  if (failure) {
    try {
      // Rethrown only to sort it by type: a state error shows its own sentence, anything else the
      // general pause sentence. Callers still receive the original exception.
      std::rethrow_exception(failure);
    } catch (const OrvoStateError& error) {
      state->lastError = error.message();
    } catch (...) {
      state->lastError = QString::fromUtf8(kJobPaused);
    }
  }
  co_await jobReleaseKeepAlive(state);
  // Cleared before the completion is settled, so a caller that starts another report as soon as it
  // wakes is not told that this one is still running.
  state->running.reset();
  state->notify();
  if (failure) {
    result.fail(failure);
  } else {
    result.complete(text);
  }
}

}  // namespace

RozezorirJob::RozezorirJob(OrvoAuthController* auth, std::shared_ptr<RozezorirClient> client, CurrentUid currentUid,
                           std::function<void()> onClose, RozezorirStore store, OrvoClock* clock, QObject* parent)
    : QObject(parent), state_(std::make_shared<State>(State{this, auth, std::move(client), std::move(currentUid),
                                                            std::move(onClose), std::move(store)})) {
  state_->clock = clock ? clock : &OrvoClock::system();
  if (auth) connect(auth, &OrvoAuthController::changed, this, &RozezorirJob::accountChanged);
}

RozezorirJob::~RozezorirJob() { close(); }

// The same id and journal join the run under way; a different pair is refused. A joining caller's
// onProgress hears just the current sentence, as later ones go to the callback of the call that
// started the run.
QCoro::Task<QString> RozezorirJob::run(QString reportId, QString journal, std::function<void(QString)> onProgress) {
  const std::shared_ptr<State> state = state_;
  if (state->closed || !state->ownerSignedIn()) throw OrvoStateError(QString::fromUtf8(kJobSignIn));
  if (state->running) {
    if (state->running->reportId != reportId || state->running->journal != journal) {
      throw OrvoStateError(QString::fromUtf8(kJobStillRunning));
    }
    if (onProgress) onProgress(state->progress);
    const OrvoCompletion<QString> joined = state->running->result;
    auto waiting = joined.wait();
    QString text = co_await std::move(waiting);
    co_return text;
  }
  OrvoCompletion<QString> result;
  // Must be set before jobBackground is called, because a QCoro task starts running at once and
  // clears this field at its end. The returned task is dropped, and the coroutine carries on
  // without it.
  state->running = JobRun{result, reportId, journal};
  state->lastError.reset();
  state->notify();
  jobBackground(state, std::move(reportId), std::move(journal), std::move(onProgress), result);
  auto waiting = result.wait();
  QString text = co_await std::move(waiting);
  co_return text;
}

void RozezorirJob::close() {
  const std::shared_ptr<State> state = state_;
  if (state->closed) return;
  // Set before the callbacks below, so a close() made from within them returns at once and no
  // further changed signal goes out. The running entry stays until jobBackground ends.
  state->closed = true;
  if (state->auth) disconnect(state->auth, nullptr, this, nullptr);
  if (state->onClose) state->onClose();
  if (state->client) state->client->close();
  jobReleaseKeepAlive(state);
}

bool RozezorirJob::isClosed() const { return state_->closed; }
bool RozezorirJob::isRunning() const { return state_->running.has_value(); }
QString RozezorirJob::owner() const { return state_->store.owner(); }
const RozezorirStore& RozezorirJob::store() const { return state_->store; }
QString RozezorirJob::progress() const { return state_->progress; }
std::optional<QString> RozezorirJob::lastError() const { return state_->lastError; }

// Signals that leave the same owner signed in change nothing; signing out or switching accounts
// closes the job for good.
void RozezorirJob::accountChanged() {
  if (!state_->ownerSignedIn()) close();
}
