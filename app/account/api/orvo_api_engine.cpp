/*
 * Schedules coroutine jobs that make HTTP calls and guarantees each a single outcome. submit()
 * puts a job in a running slot or a queue, start() gives it a session and launches runJob(), and
 * finish() settles it, whether the body returned, threw, timed out or was cancelled. Inside a job,
 * open(), receive() and read() follow one another, and the last two sleep on a Waiter that reply
 * signals or the session's end() wake. Waking runs the coroutine at once, on the waker's stack, so
 * code here can be re-entered: flags are set and containers emptied or copied before a resume.
 */
#include "app/account/api/orvo_api_engine.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <algorithm>
#include <coroutine>

#include "app/common/orvo_clock.h"

namespace {

constexpr int kPhaseLabelLimit = 8;

QString endedText() { return QStringLiteral("API request ended."); }

[[noreturn]] void throwEnded() { throw OrvoStateError(endedText()); }

// An HTTP status means the server answered, even with 404 or 500. receive() hands such replies to
// the caller and throws only when no status came.
bool hasStatus(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Qt also sets an error code for HTTP statuses such as 404, so read() cannot take a non-zero code
// as a broken transfer and asks for the outcome instead.
bool isTransferFailure(QNetworkReply::NetworkError error) {
  return orvoReplyOutcome(error) != OrvoReplyOutcome::Answered;
}

// Never Qt's error string: it contains the address.
OrvoNetworkError networkError(const QNetworkReply* reply) {
  // The reply is null when it was destroyed while a coroutine still waited on it; that counts as a
  // failed transfer.
  return orvoUnansweredError(reply ? orvoReplyOutcome(reply->error()) : OrvoReplyOutcome::Failed);
}

// Qt says a custom request was sent (requestSent) only when it has a body: bodiless requests go
// through the manager's own methods.
QNetworkReply* sendRequest(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& method,
                    const QByteArray& body) {
  // A bodiless POST, or a GET that has a body, falls through to the custom request. The comparison
  // is case-sensitive, so "get" goes there too.
  if (body.isEmpty()) {
    if (method == "GET") return manager.get(request);
    if (method == "DELETE") return manager.deleteResource(request);
    if (method == "HEAD") return manager.head(request);
  }
  return manager.sendCustomRequest(request, method, body);
}

// Does nothing when the value is absent. finish() depends on that, because it clears a job from
// both the queue and the running list without knowing which one holds it.
template <typename T>
void eraseValue(T& container, const typename T::value_type& value) {
  container.erase(std::remove(container.begin(), container.end(), value), container.end());
}

}  // namespace

OrvoApiTimeoutError::OrvoApiTimeoutError(QString message, std::chrono::milliseconds duration)
    : OrvoError(QStringLiteral("timeout"), std::move(message)), duration_(duration) {}

QString OrvoApiTimeoutError::typeName() const { return QStringLiteral("OrvoApiTimeoutError"); }

bool orvoIsApiLabel(const QString& label) {
  if (label.isEmpty() || label.size() > 48) return false;
  // Plain ASCII ranges, because QChar::isLower() would also accept letters such as "é". "load-1"
  // passes; "Load" and "1load" fail on their first character.
  const auto lower = [](QChar c) { return c >= u'a' && c <= u'z'; };
  if (!lower(label[0])) return false;
  return std::all_of(label.begin() + 1, label.end(), [&](QChar c) {
    return lower(c) || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
  });
}

// ---- requests and responses ----

OrvoApiRequest::OrvoApiRequest(QByteArray method, QNetworkRequest request)
    : method_(std::move(method)), request_(std::move(request)) {}

// Takes ownership of the reply: drop() deletes it. The QPointer covers a reply that is destroyed
// earlier from elsewhere.
OrvoApiResponse::OrvoApiResponse(QNetworkReply* reply) : reply_(reply) {}

OrvoApiResponse::~OrvoApiResponse() { drop(); }

// Also 0 after drop(), which forgets the reply, so status and headers have to be taken before
// that.
int OrvoApiResponse::statusCode() const {
  return reply_ ? reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray OrvoApiResponse::header(const QByteArray& name) const {
  return reply_ ? reply_->rawHeader(name) : QByteArray();
}

void OrvoApiResponse::drop() {
  if (QNetworkReply* reply = reply_.data()) {
    // Cleared first because abort() emits finished synchronously, and a slot may lead back here;
    // the second call then finds nothing to do. deleteLater() is needed since this can run inside
    // one of the reply's own signals.
    reply_.clear();
    reply->abort();
    reply->deleteLater();
  }
}

// ---- session ----

// One coroutine waiting in receive() or read(); wake() resumes it.
struct OrvoApiSession::Waiter {
  // Lets end() wake reads before it aborts requests and wakes receives.
  bool forRead = false;
  // Remembers a wake that arrives while the coroutine is not suspended; the next co_await then
  // passes straight through instead of missing it. Several wakes merge into one, so the waiting
  // loops test the real state again each time.
  bool signalled = false;
  std::coroutine_handle<> handle;

  void wake() {
    signalled = true;
    // The handle is taken out before resuming, because the coroutine may suspend again and store a
    // new one, which clearing afterwards would wipe. It may also finish and release this waiter,
    // so no member is touched after resume().
    if (auto h = std::exchange(handle, nullptr)) h.resume();
  }

  class Awaiter {
   public:
    explicit Awaiter(Waiter& waiter) : waiter_(waiter) {}
    bool await_ready() const noexcept { return waiter_.signalled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { waiter_.handle = h; }
    // Consumes the wake before the loop tests its condition, so a signal arriving during that test
    // is kept for the next await.
    void await_resume() noexcept { waiter_.signalled = false; }

   private:
    Waiter& waiter_;
  };
};

namespace {

// Keeps a waiter registered with its session for the scope of one receive or read.
template <typename Set>
class Registration {
 public:
  // Removal sits in the destructor so that it also happens when the coroutine leaves by an
  // exception. The set must outlive this object.
  Registration(Set& set, typename Set::value_type value) : set_(set), value_(std::move(value)) { set_.insert(value_); }
  ~Registration() { set_.erase(value_); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  Set& set_;
  typename Set::value_type value_;
};

}  // namespace

OrvoApiSession::OrvoApiSession(OrvoNetwork* client, const OrvoApiRequestPolicy& policy, OrvoClock& clock)
    : client_(client), policy_(policy), clock_(clock) {}

OrvoApiSession::~OrvoApiSession() { end(); }

void OrvoApiSession::check() const {
  if (ended_) throwEnded();
}

std::shared_ptr<OrvoApiRequest> OrvoApiSession::open(const QByteArray& method, const QUrl& address) {
  check();
  // The client can be deleted while the session lives on. Callers see the same error as for an
  // ended job.
  if (!client_) throwEnded();
  // No redirects (they would carry credentials to another host) and the TLS trust; the time-outs
  // are our own (watchReply), Qt's transfer time-out stays off.
  QNetworkRequest request = client_->request(address, 0);
  auto opened = std::make_shared<OrvoApiRequest>(method, std::move(request));
  // Stays registered until receive() is done with it; a request that is never sent stays until the
  // session ends.
  openRequests_.insert(opened);
  return opened;
}

QCoro::Task<std::shared_ptr<OrvoApiResponse>> OrvoApiSession::receive(std::shared_ptr<OrvoApiRequest> request) {
  check();
  // A set reply means the request was already sent, so a second receive() is refused even while
  // the first is waiting. The lookup refuses requests of another session and those already
  // completed.
  if (!request || request->reply_ || !openRequests_.contains(request)) {
    throw OrvoArgumentError(QStringLiteral("request"), QStringLiteral("The API request is not open in this job."));
  }
  if (!client_) throwEnded();
  QPointer<QNetworkReply> reply = sendRequest(*client_->manager(), request->request_, request->method_, request->body_);
  // Stored before the first suspension, since end() finds the transfer to abort through this
  // pointer.
  request->reply_ = reply;
  watchReply(reply);
  // From here the response owns the reply, so an exception on the way out still aborts and deletes
  // it.
  auto response = std::make_shared<OrvoApiResponse>(reply);

  auto waiter = std::make_shared<Waiter>();
  Registration registration(waiters_, waiter);
  // Destroying this context disconnects the lambdas below, which hold a bare pointer to the
  // waiter. It must therefore be declared after the waiter, so that it goes first.
  QObject context;
  const auto wake = [w = waiter.get()] { w->wake(); };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, wake);
  QObject::connect(reply, &QNetworkReply::finished, &context, wake);
  QObject::connect(reply, &QObject::destroyed, &context, wake);
  // A reply that finishes without a status ends the wait as well and is treated as a failure
  // below. When destroyed fires, the QPointer already reads null.
  while (!ended_ && reply && !reply->isFinished() && !hasStatus(reply)) {
    Waiter::Awaiter next(*waiter);
    co_await next;
  }
  openRequests_.erase(request);
  // Tested before the reply's state: end() aborts the transfer, which would otherwise look like a
  // network error.
  if (ended_) {
    response->drop();
    throwEnded();
  }
  if (!reply || !hasStatus(reply)) {
    // Built before drop(), whose abort() could replace the reply's own error code.
    const OrvoNetworkError error = networkError(reply);
    response->drop();
    throw error;
  }
  openResponses_.insert(response);
  co_return response;
}

QCoro::Task<QByteArray> OrvoApiSession::read(std::shared_ptr<OrvoApiResponse> response, qint64 maximum) {
  check();
  if (maximum < 0) {
    throw OrvoArgumentError(QStringLiteral("maximum"), QStringLiteral("The byte budget must not be negative."));
  }
  if (!response) throw OrvoArgumentError(QStringLiteral("response"), QStringLiteral("No API response to read."));
  // From now on end() reaches this transfer through the read's waiter, no longer through the set
  // of open responses.
  openResponses_.erase(response);

  auto waiter = std::make_shared<Waiter>();
  waiter->forRead = true;
  Registration registration(waiters_, waiter);
  QPointer<QNetworkReply> reply = response->reply();
  QObject context;
  if (reply) {
    const auto wake = [w = waiter.get()] { w->wake(); };
    QObject::connect(reply, &QNetworkReply::readyRead, &context, wake);
    QObject::connect(reply, &QNetworkReply::finished, &context, wake);
    QObject::connect(reply, &QObject::destroyed, &context, wake);
  }
  QByteArray bytes;
  for (;;) {
    if (ended_) throwEnded();
    if (!reply) throw networkError(nullptr);
    // Reads before the first wait: bytes that arrived earlier have already emitted their
    // readyRead, and a body that is complete would send no further signal.
    const QByteArray chunk = reply->readAll();
    // Checked before appending, so the result never exceeds the budget. With a maximum of 10 and 8
    // bytes held, a chunk of 2 is accepted and a chunk of 3 is refused. A maximum of 0 accepts
    // only an empty body.
    if (bytes.size() + chunk.size() > maximum) {
      response->drop();
      throw OrvoFormatError(QStringLiteral("API payload exceeds its byte budget."));
    }
    bytes += chunk;
    if (reply->isFinished() && reply->bytesAvailable() == 0) {
      // A transfer that breaks off midway throws; the bytes gathered so far are not handed out as
      // if they were the whole body.
      if (isTransferFailure(reply->error())) throw networkError(reply);
      co_return bytes;
    }
    Waiter::Awaiter next(*waiter);
    co_await next;
  }
}

void OrvoApiSession::watchReply(QNetworkReply* reply) {
  // Timers are children of the reply, so they go with it.
  auto* connecting = new OrvoClockTimer(clock_, reply);
  auto* idle = new OrvoClockTimer(clock_, reply);
  connecting->setSingleShot(true);
  idle->setSingleShot(true);
  const qint64 connectMicros = std::chrono::duration_cast<std::chrono::microseconds>(policy_.connectTimeout).count();
  const qint64 idleMicros = std::chrono::duration_cast<std::chrono::microseconds>(policy_.idleTimeout).count();
  // Both time-outs work through abort(): the reply finishes with an error and its finished signal
  // wakes the waiting receive() or read(). OrvoApiTimeoutError is kept for the job's deadline.
  QObject::connect(connecting, &OrvoClockTimer::timeout, reply, &QNetworkReply::abort);
  QObject::connect(idle, &OrvoClockTimer::timeout, reply, &QNetworkReply::abort);
  QObject::connect(reply, &QNetworkReply::socketStartedConnecting, connecting,
                   [connecting, connectMicros] { connecting->start(connectMicros); });
  // A large body on its way counts as a working connection.
  QObject::connect(reply, &QNetworkReply::uploadProgress, connecting, [connecting, connectMicros] {
    // A late upload signal must not rearm the timer once the request is out and progress has
    // stopped it.
    if (connecting->isActive()) connecting->start(connectMicros);
  });
  // Once the request is out (or, where Qt does not say so, once the head is in) the silence counts.
  const auto progress = [connecting, idle, idleMicros] {
    connecting->stop();
    // Each sign of life restarts the full span. With 30 s, a byte arriving at 29 s moves the limit
    // to 59 s, so a slow but steady response is bounded only by the job's deadline.
    idle->start(idleMicros);
  };
  QObject::connect(reply, &QNetworkReply::requestSent, idle, progress);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, progress);
  QObject::connect(reply, &QNetworkReply::downloadProgress, idle, progress);
  QObject::connect(reply, &QNetworkReply::finished, idle, [connecting, idle] {
    connecting->stop();
    idle->stop();
  });
}

qint64 OrvoApiSession::beginPhase(const QString& label) {
  check();
  // Reusing a label costs nothing; the ninth distinct one is refused. The checks come before any
  // change, so a refused phase leaves no trace.
  const bool known = std::any_of(phaseTotals_.begin(), phaseTotals_.end(), [&](const auto& t) { return t.first == label; });
  if (!orvoIsApiLabel(label) || (!known && static_cast<int>(phaseTotals_.size()) >= kPhaseLabelLimit)) {
    throw OrvoArgumentError(QStringLiteral("label"), QStringLiteral("Invalid or excessive API phase labels."));
  }
  if (!known) phaseTotals_.emplace_back(label, OrvoApiDuration::zero());
  const qint64 started = clock_.nowMicros();
  // The label and start time together let endPhase() find this entry again. Overlapping phases
  // with the same label each add their full time.
  runningPhases_.emplace_back(label, started);
  return started;
}

void OrvoApiSession::endPhase(const QString& label, qint64 started, std::exception_ptr failure) {
  // An ended session has already booked its running phases.
  if (!ended_) {
    addPhaseTime(label, clock_.nowMicros() - started);
    auto running = std::find(runningPhases_.begin(), runningPhases_.end(), std::make_pair(label, started));
    if (running != runningPhases_.end()) runningPhases_.erase(running);
  } else if (!failure) {
    // A phase that succeeded after the session ended still fails, so the body does not carry on; a
    // failure of its own is kept.
    failure = std::make_exception_ptr(OrvoStateError(endedText()));
  }
  // phase() unwraps its optional result right after this call, which is sound only because a
  // failure never returns normally.
  if (failure) std::rethrow_exception(failure);
}

void OrvoApiSession::addPhaseTime(const QString& label, qint64 micros) {
  for (auto& [name, total] : phaseTotals_) {
    if (name == label) {
      // A clock that steps back adds zero rather than shrinking the total.
      total += OrvoApiDuration(std::max<qint64>(micros, 0));
      return;
    }
  }
}

void OrvoApiSession::end() {
  if (ended_) return;
  // Set before anything is resumed: woken coroutines test this flag to stop, and a nested end()
  // returns at once.
  ended_ = true;
  const qint64 now = clock_.nowMicros();
  // Running phases are booked up to now: one begun at 100 µs and cut off at 350 µs adds 250.
  // Emptying the list keeps them from being booked twice.
  for (const auto& [label, started] : std::exchange(runningPhases_, {})) addPhaseTime(label, now - started);
  // Resumed coroutines unregister themselves, so work on copies.
  for (const auto& response : std::exchange(openResponses_, {})) response->drop();
  // The copied pointers keep the waiters alive while their coroutines unregister. Waking one whose
  // coroutine has already gone on only sets its flag.
  const auto waiters = waiters_;
  for (const auto& waiter : waiters) {
    if (waiter->forRead) waiter->wake();
  }
  for (const auto& request : std::exchange(openRequests_, {})) {
    // Requests opened but never sent have no reply. Aborting a sent one usually resumes its
    // receive() through finished; the loop below catches the rest.
    if (QNetworkReply* reply = request->reply_.data()) reply->abort();
  }
  for (const auto& waiter : waiters) {
    if (!waiter->forRead) waiter->wake();
  }
}

// ---- engine ----

struct OrvoApiEngine::Lane {
  // Jobs keep plain pointers to their lane, which works because lanes are held by unique_ptr and
  // added only in the constructor.
  QString name;
  int limit = 1;
  OrvoNetwork* client = nullptr;
  std::deque<std::shared_ptr<Job>> queue;
  std::vector<std::shared_ptr<Job>> running;
};

struct OrvoApiEngine::Job {
  QString label;
  Body body;
  Lane* lane = nullptr;
  // The coroutines hold the job by shared_ptr, so it can outlive the engine.
  QPointer<OrvoApiEngine> engine;
  std::chrono::milliseconds deadline{};
  qint64 madeAt = 0;
  std::optional<qint64> queueWait;
  OrvoClock::TimerId deadlineTimer = 0;
  std::shared_ptr<OrvoApiSession> session;
  bool finished = false;
  std::exception_ptr failure;
  // Separate from finished, which fixes the outcome at once; this follows on a later event-loop
  // turn, when the caller may continue.
  bool delivered = false;
  std::coroutine_handle<> waiter;

  class Awaiter {
   public:
    explicit Awaiter(Job& job) : job_(job) {}
    bool await_ready() const noexcept { return job_.delivered; }
    // There is room for one handle, so only one coroutine may await a job.
    void await_suspend(std::coroutine_handle<> h) noexcept { job_.waiter = h; }
    void await_resume() const noexcept {}

   private:
    Job& job_;
  };
};

namespace {

int checkedBound(int value, int minimum) {
  // The minimum differs by caller: a queue limit of 0 is valid and makes a busy lane refuse new
  // jobs outright.
  if (value < minimum) {
    throw OrvoArgumentError(QStringLiteral("bounds"), QStringLiteral("API engine bounds must be positive."));
  }
  return value;
}

}  // namespace

OrvoApiEngine::OrvoApiEngine(OrvoApiEngineOptions options, QObject* parent)
    : QObject(parent),
      queueLimit_(checkedBound(options.queueLimit, 0)),
      clock_(options.clock ? *options.clock : OrvoClock::system()),
      requests_(std::move(options.requests)) {
  const int foreground = checkedBound(options.foregroundLimit, 1);
  // Qt has no per-host connection or idle settings: one client per lane keeps each lane's connections
  // apart, the lane limit bounds how many are busy, and each request's own timers give the 20 s
  // connection and 30 s idle time-outs.
  for (const auto& [name, limit] : {std::pair{QStringLiteral("foreground"), foreground},
                                    std::pair{QStringLiteral("images"), kImagesLimit}}) {
    auto lane = std::make_unique<Lane>();
    lane->name = name;
    lane->limit = limit;
    lane->client = new OrvoNetwork(requests_.network, this);
    lanes_.push_back(std::move(lane));
  }
}

OrvoApiEngine::~OrvoApiEngine() { close(); }

OrvoApiEngine::Lane* OrvoApiEngine::findLane(const QString& name) const {
  for (const auto& lane : lanes_) {
    if (lane->name == name) return lane.get();
  }
  return nullptr;
}

int OrvoApiEngine::laneLimit(const QString& lane) const {
  const Lane* found = findLane(lane);
  return found ? found->limit : 0;
}

int OrvoApiEngine::runningCount(const QString& lane) const {
  const Lane* found = findLane(lane);
  return found ? static_cast<int>(found->running.size()) : 0;
}

int OrvoApiEngine::queuedCount(const QString& lane) const {
  const Lane* found = findLane(lane);
  return found ? static_cast<int>(found->queue.size()) : 0;
}

QList<OrvoApiSample> OrvoApiEngine::samples() const { return QList<OrvoApiSample>(samples_.begin(), samples_.end()); }

std::shared_ptr<OrvoApiEngine::Job> OrvoApiEngine::submit(const QString& laneName, Body body, const QString& label,
                                                          std::chrono::milliseconds deadline) {
  if (closed_) throw OrvoStateError(QStringLiteral("API engine is closed."));
  Lane* lane = findLane(laneName);
  if (!lane || !orvoIsApiLabel(label) || deadline.count() <= 0) {
    const QString which = !lane ? QStringLiteral("lane") : !orvoIsApiLabel(label) ? QStringLiteral("label")
                                                                                  : QStringLiteral("deadline");
    throw OrvoArgumentError(which, QStringLiteral("Invalid API lane, label or deadline."));
  }
  // The queue limit applies per lane. With 3 slots and a queue of 32, a lane holds 35 jobs and
  // refuses the 36th.
  const bool full = static_cast<int>(lane->running.size()) >= lane->limit;
  if (full && static_cast<int>(lane->queue.size()) >= queueLimit_) {
    throw OrvoStateError(QStringLiteral("API queue is full."));
  }
  auto job = std::make_shared<Job>();
  job->label = label;
  job->body = std::move(body);
  job->lane = lane;
  job->engine = this;
  job->deadline = deadline;
  job->madeAt = clock_.nowMicros();
  // The deadline runs from now, so it also covers the time spent queued.
  job->deadlineTimer = clock_.schedule(
      std::chrono::duration_cast<std::chrono::microseconds>(deadline).count(),
      [self = QPointer<OrvoApiEngine>(this), weak = std::weak_ptr<Job>(job)] {
        // The timer holds the job weakly, so a pending deadline does not keep it alive.
        auto expired = weak.lock();
        if (!self || !expired) return;
        self->finish(expired,
                     std::make_exception_ptr(OrvoApiTimeoutError(QStringLiteral("API deadline exceeded."),
                                                                 expired->deadline)));
      });
  if (full) {
    lane->queue.push_back(job);
  } else {
    // The body runs right here up to its first suspension, so the job may already be finished when
    // submit() returns.
    start(job);
  }
  return job;
}

QCoro::Task<void> OrvoApiEngine::awaitJob(std::shared_ptr<Job> job) {
  // The job is held by value in this frame, so the result can still be collected after the engine
  // is gone.
  Job::Awaiter delivered(*job);
  co_await delivered;
  if (job->failure) std::rethrow_exception(job->failure);
}

QCoro::Task<void> OrvoApiEngine::runJob(std::shared_ptr<Job> job) {
  std::exception_ptr failure;
  try {
    co_await job->body(*job->session);
  } catch (...) {
    failure = std::current_exception();
  }
  // A null failure means success. If the deadline or a cancellation settled the job first,
  // finish() ignores this late result.
  if (OrvoApiEngine* engine = job->engine.data()) engine->finish(job, failure);
}

void OrvoApiEngine::start(const std::shared_ptr<Job>& job) {
  if (job->finished) return;
  Lane& lane = *job->lane;
  // Must precede runJob(): a body that never suspends calls finish() immediately, and an entry
  // added afterwards would occupy the slot for good.
  lane.running.push_back(job);
  job->queueWait = clock_.nowMicros() - job->madeAt;
  job->session = std::make_shared<OrvoApiSession>(lane.client, requests_, clock_);
  runJob(job);  // runs on by itself; finish() is its only outcome
}

void OrvoApiEngine::finish(std::shared_ptr<Job> job, std::exception_ptr failure) {
  // The first outcome wins. Ending the session below can resume the body, which comes back here
  // through runJob().
  if (job->finished) return;
  job->finished = true;
  clock_.cancel(job->deadlineTimer);
  Lane& lane = *job->lane;
  eraseValue(lane.queue, job);
  eraseValue(lane.running, job);

  const QPointer<OrvoApiEngine> self(this);
  if (job->session) job->session->end();  // may resume the job's body

  const qint64 total = clock_.nowMicros() - job->madeAt;
  job->failure = failure;
  // The caller resumes on a later turn of the event loop, never inside our bookkeeping.
  QTimer::singleShot(0, [job] {
    // If nobody awaits yet, the flag alone lets a later await pass without suspending.
    job->delivered = true;
    if (auto h = std::exchange(job->waiter, nullptr)) h.resume();
  });
  if (!self) return;

  if (static_cast<int>(samples_.size()) >= kSampleLimit) samples_.pop_front();
  // Phase totals are taken after the session ended, so phases cut short are included. A job that
  // expires after 5 s in the queue records 5 s both as total and as wait.
  samples_.push_back({OrvoApiDuration(total), OrvoApiDuration(job->queueWait.value_or(total)),
                      job->session ? job->session->phaseTotals() : OrvoApiPhaseTotals{}});

  // A started job may finish at once and run this loop itself, so the conditions are tested afresh
  // each round.
  while (!closed_ && static_cast<int>(lane.running.size()) < lane.limit && !lane.queue.empty()) {
    auto next = lane.queue.front();
    lane.queue.pop_front();
    start(next);
  }
}

void OrvoApiEngine::cancel(Lane& lane, const std::optional<QString>& label) {
  std::vector<std::shared_ptr<Job>> chosen;
  const auto matches = [&](const std::shared_ptr<Job>& job) { return !label || job->label == *label; };
  std::copy_if(lane.queue.begin(), lane.queue.end(), std::back_inserter(chosen), matches);
  std::copy_if(lane.running.begin(), lane.running.end(), std::back_inserter(chosen), matches);
  // Matching queued jobs leave the queue before the first finish(), which would otherwise start
  // them in the slots it frees. Queued jobs with other labels stay and may take those slots.
  lane.queue.erase(std::remove_if(lane.queue.begin(), lane.queue.end(), matches), lane.queue.end());
  // finish() can run job code that deletes the engine, hence the test before each further call.
  const QPointer<OrvoApiEngine> self(this);
  for (const auto& job : chosen) {
    if (!self) return;
    finish(job, std::make_exception_ptr(OrvoStateError(QStringLiteral("API request cancelled."))));
  }
}

// The constructor creates this lane, so the lookup cannot fail. A label that matches nothing has
// no effect.
void OrvoApiEngine::cancelRoute(const QString& label) { cancel(*findLane(QStringLiteral("foreground")), label); }

void OrvoApiEngine::cancelLane(const QString& laneName) {
  Lane* lane = findLane(laneName);
  if (!lane) throw OrvoArgumentError(QStringLiteral("lane"), QStringLiteral("Unknown API lane."));
  cancel(*lane, std::nullopt);
}

void OrvoApiEngine::close() {
  if (closed_) return;
  // Set before cancelling, so that finish() starts no queued job and resumed code cannot submit a
  // new one.
  closed_ = true;
  const QPointer<OrvoApiEngine> self(this);
  for (const auto& lane : lanes_) {
    cancel(*lane, std::nullopt);
    if (!self) return;
  }
  for (const auto& lane : lanes_) lane->client->manager()->clearConnectionCache();
}
