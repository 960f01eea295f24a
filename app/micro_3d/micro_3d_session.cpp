/*
 * Holds what one account sees of the Brain: the current report, its interviews, the last answer,
 * the status and a message. Requests go through perform(), which admits one at a time, runs a job
 * that awaits the client and turns a failure into a message. generation_ ties a job to its moment:
 * cancel(), accountChanged() and dispose() raise it, so a job that resumes later fails check() and
 * leaves the state alone. Jobs hold the session by QPointer and test it after each wait, since the
 * session may be gone by then.
 */
#include "app/micro_3d/micro_3d_session.h"

#include "app/account/api/orvo_api_engine.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/micro_3d/micro_3d_client.h"

namespace {

QString sessionEndedText() { return QStringLiteral("Dovoz 3I request ended."); }
QString noExperienceText() { return QStringLiteral("Run an experience first."); }

}  // namespace

Dovoz3iSession::Dovoz3iSession(OrvoAuthController* auth, std::unique_ptr<Dovoz3iClient> client, UidGetter currentUid,
                               QString uid, QObject* parent)
    : QObject(parent), auth_(auth), client_(std::move(client)), currentUid_(std::move(currentUid)), uid_(std::move(uid)) {
  if (auth_) {
    connect(auth_, &OrvoAuthController::changed, this, [this] {
      // An exception must not leave a slot and run through Qt's signal delivery, so it ends here
      // in the log.
      try {
        accountChanged();
      } catch (...) {
        orvoLog("Dovoz3i", QStringLiteral("account change failed: ") + orvoFailureTypeName(std::current_exception()));
      }
    });
  }
  // The test for an empty uid is needed because boundUidSignedIn() turns "nobody signed in" into
  // an empty text, which would equal an empty uid_. The code here never reopens a closed session,
  // even if the same account returns.
  closed_ = uid_.isEmpty() || !boundUidSignedIn();
}

Dovoz3iSession::~Dovoz3iSession() { dispose(); }

bool Dovoz3iSession::boundUidSignedIn() const {
  return currentUid_ && currentUid_().value_or(QString()) == uid_;
}

bool Dovoz3iSession::current(qint64 generation) const {
  return !disposed_ && !closed_ && generation == generation_ && boundUidSignedIn();
}

void Dovoz3iSession::check(qint64 generation) const {
  if (!current(generation)) throw OrvoStateError(sessionEndedText());
}

void Dovoz3iSession::notify() {
  if (!disposed_) Q_EMIT changed();
}

// Only a service exception brings its own sentence to the user; other failures get a fixed one.
// The specific types must stay ahead of the catch-all.
QString Dovoz3iSession::messageFor(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Dovoz3iServiceException& error) {
    return error.message();
  } catch (const OrvoApiTimeoutError&) {
    return QStringLiteral("The Dovoz 3I request timed out. Your current report is retained.");
  } catch (const OrvoFormatError&) {
    return QStringLiteral("The Brain returned data that could not be verified. Your current report is retained.");
  } catch (...) {
    return QStringLiteral("The Dovoz 3I request failed. Check your connection and try again.");
  }
}

QCoro::Task<bool> Dovoz3iSession::perform(Job job) {
  // A call made while another runs is dropped, not queued, and leaves the running one's message
  // alone.
  if (disposed_ || closed_ || busy_) co_return false;
  // Catches an account change that no signal has reported yet, for instance when auth_ is null.
  if (!boundUidSignedIn()) {
    accountChanged();
    co_return false;
  }
  const qint64 g = generation_;
  busy_ = true;
  message_.reset();
  notify();
  const QPointer<Dovoz3iSession> self(this);
  std::exception_ptr failure;
  try {
    // The jobs are coroutine lambdas whose captures live in job. As a parameter of this coroutine
    // it lasts until the wait is over.
    auto running = job(g);
    co_await running;
    if (self) check(g);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return false;
  if (!failure) {
    // busy_ is cleared only while g is current. If job 4 is cancelled and a new one starts as 5,
    // the late end of job 4 must not mark the session idle.
    if (current(g)) {
      busy_ = false;
      notify();
    }
    co_return true;
  }
  // A cancel, an account change or disposal came in between: it has said what happened.
  if (!current(g)) co_return false;
  orvoLog("Dovoz3i", QStringLiteral("operation failed: ") + orvoFailureTypeName(failure));
  message_ = messageFor(failure);
  busy_ = false;
  notify();
  co_return false;
}

QCoro::Task<void> Dovoz3iSession::readBack(qint64 generation) {
  if (!experience_) throw OrvoStateError(noExperienceText());
  const QPointer<Dovoz3iSession> self(this);
  // A copy, because experience_ can be replaced or reset during the wait. The reply is compared
  // with the member as it stands afterwards.
  const Dovoz3iExperience held = *experience_;
  auto fetching = client_->getExperience(held.scenario().entityId(), held.id());
  const Dovoz3iExperience fetched = co_await fetching;
  if (!self) throw OrvoStateError(sessionEndedText());
  check(generation);
  if (!experience_ || !fetched.sameRecord(*experience_)) throw OrvoFormatError(QStringLiteral("Saved record mismatch."));
  experience_ = fetched;
  saveVerified_ = true;
}

QCoro::Task<bool> Dovoz3iSession::run(Dovoz3iScenario scenario, bool contribute) {
  // Without consent nothing is sent. The hint is set only when idle, so it cannot overwrite the
  // state of a running request.
  if (!contribute) {
    if (!disposed_ && !closed_ && !busy_) {
      message_ = QStringLiteral("Choose whether to contribute this run before contacting the Brain.");
      notify();
    }
    co_return false;
  }
  const QPointer<Dovoz3iSession> self(this);
  auto performing = perform([self, scenario](qint64 g) -> QCoro::Task<void> {
    if (!self) throw OrvoStateError(sessionEndedText());
    auto simulating = self->client_->simulate(scenario);
    const Dovoz3iSimulation simulation = co_await simulating;
    if (!self) throw OrvoStateError(sessionEndedText());
    self->check(g);
    if (!simulation.experience().scenario().matches(scenario)) throw OrvoFormatError(QStringLiteral("Scenario mismatch."));
    // The old report stays until a matching new one has arrived. Its interviews and answer are
    // then dropped, since they belong to the earlier run.
    self->experience_ = simulation.experience();
    self->saveVerified_ = false;
    self->duplicate_ = simulation.duplicate();
    self->responseId_ = simulation.responseId();
    self->recalledMemoryIds_ = simulation.recalledMemoryIds();
    self->interviews_.clear();
    self->brainAnswer_.reset();
    // Shows the report before the read-back, which may take as long as another request.
    self->notify();
    bool verified = true;
    try {
      auto reading = self->readBack(g);
      co_await reading;
    } catch (...) {
      // A failed read-back must not fail the run, because the report has already been received.
      // verifySave() lets the same failure through to perform().
      verified = false;
    }
    if (!verified) {
      // The read-back may have failed because the session was deleted or the job cancelled, so
      // both are tested before the message is set. The job then ends normally: run() still returns
      // true and perform() keeps this message.
      if (!self) throw OrvoStateError(sessionEndedText());
      self->check(g);
      self->message_ = QStringLiteral("Report received. Its save has not been verified. Retry verification without running it again.");
    }
  });
  const bool done = co_await performing;
  co_return done;
}

QCoro::Task<bool> Dovoz3iSession::verifySave() {
  const QPointer<Dovoz3iSession> self(this);
  auto performing = perform([self](qint64 g) -> QCoro::Task<void> {
    if (!self) throw OrvoStateError(sessionEndedText());
    auto reading = self->readBack(g);
    co_await reading;
  });
  const bool done = co_await performing;
  co_return done;
}

QCoro::Task<bool> Dovoz3iSession::rate(QString signal) {
  const QPointer<Dovoz3iSession> self(this);
  auto performing = perform([self, signal](qint64 g) -> QCoro::Task<void> {
    if (!self) throw OrvoStateError(sessionEndedText());
    if (!self->experience_) throw OrvoStateError(noExperienceText());
    auto rating = self->client_->feedback(*self->experience_, signal);
    const Dovoz3iExperience rated = co_await rating;
    if (!self) throw OrvoStateError(sessionEndedText());
    self->check(g);
    // sameRecord() ignores the rating, so the returned signal is compared separately.
    if (!self->experience_ || !rated.sameRecord(*self->experience_) || rated.userSignal() != signal) {
      throw OrvoFormatError(QStringLiteral("Feedback record mismatch."));
    }
    self->experience_ = rated;
  });
  const bool done = co_await performing;
  co_return done;
}

QCoro::Task<bool> Dovoz3iSession::interview(QString question) {
  const QPointer<Dovoz3iSession> self(this);
  auto performing = perform([self, question](qint64 g) -> QCoro::Task<void> {
    if (!self) throw OrvoStateError(sessionEndedText());
    if (!self->experience_) throw OrvoStateError(noExperienceText());
    auto asking = self->client_->interview(*self->experience_, question);
    const Dovoz3iAnswer answer = co_await asking;
    if (!self) throw OrvoStateError(sessionEndedText());
    self->check(g);
    // Exchanges accumulate until the next run's report or an account change, whereas query() keeps
    // only its latest answer.
    self->interviews_.append(Dovoz3iInterview{orvoTrim(question), answer});
  });
  const bool done = co_await performing;
  co_return done;
}

QCoro::Task<bool> Dovoz3iSession::query(QString question, Dovoz3iScenario scenario) {
  const QPointer<Dovoz3iSession> self(this);
  auto performing = perform([self, question, scenario](qint64 g) -> QCoro::Task<void> {
    if (!self) throw OrvoStateError(sessionEndedText());
    auto asking = self->client_->query(question, scenario);
    const Dovoz3iAnswer answer = co_await asking;
    if (!self) throw OrvoStateError(sessionEndedText());
    self->check(g);
    self->brainAnswer_ = answer;
  });
  const bool done = co_await performing;
  co_return done;
}

QCoro::Task<bool> Dovoz3iSession::loadStatus() {
  const QPointer<Dovoz3iSession> self(this);
  auto performing = perform([self](qint64 g) -> QCoro::Task<void> {
    if (!self) throw OrvoStateError(sessionEndedText());
    auto asking = self->client_->status();
    const Dovoz3iStatus status = co_await asking;
    if (!self) throw OrvoStateError(sessionEndedText());
    self->check(g);
    self->status_ = status;
  });
  const bool done = co_await performing;
  co_return done;
}

void Dovoz3iSession::cancel() {
  if (disposed_ || closed_) return;
  // Raised before the client is told, so that a job resumed by the cancellation already finds
  // itself out of date and does not replace the message below. The current report is kept.
  ++generation_;
  if (client_) client_->cancel();
  busy_ = false;
  message_ = QStringLiteral(
      "Request canceled. A server request may already have completed; check the existing report before starting "
      "another run.");
  notify();
}

void Dovoz3iSession::accountChanged() {
  if (disposed_ || boundUidSignedIn()) return;
  // State is marked closed before the client is, so a job that wakes up meanwhile cannot store its
  // result. The previous account's report and answers are then cleared before the change is
  // announced.
  ++generation_;
  closed_ = true;
  busy_ = false;
  if (client_) client_->close();
  experience_.reset();
  interviews_.clear();
  recalledMemoryIds_.clear();
  brainAnswer_.reset();
  status_.reset();
  saveVerified_ = false;
  responseId_.reset();
  message_ = QStringLiteral("Your account changed. Reopen Science Center to continue.");
  notify();
}

void Dovoz3iSession::dispose() {
  if (disposed_) return;
  // Set first, which silences notify(): nothing is emitted while the destructor runs. A second
  // call returns above, so calling this before destruction is fine.
  disposed_ = true;
  ++generation_;
  if (auth_) disconnect(auth_, nullptr, this, nullptr);
  if (client_) client_->close();
}
