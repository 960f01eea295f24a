// A small scheduler for HTTP jobs. Each job runs on a named lane ("foreground", "images") with a
// bounded number of jobs at a time; the rest wait in the lane's queue up to the queue limit. A job's
// deadline starts when it is submitted, so it covers time spent queued. A running job gets its own
// OrvoApiSession to open requests, receive responses and read bodies within a byte budget; ending
// the job (value, failure, deadline or cancellation) ends the session, which aborts every request
// and response the job still has open. Runs on the thread that owns the engine (the UI thread).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"

class OrvoClock;

// A job ran past its deadline. duration() is the deadline it was given.
class OrvoApiTimeoutError : public OrvoError {
 public:
  OrvoApiTimeoutError(QString message, std::chrono::milliseconds duration);
  std::chrono::milliseconds duration() const { return duration_; }
  QString typeName() const override;

 private:
  std::chrono::milliseconds duration_;
};

using OrvoApiDuration = std::chrono::microseconds;
using OrvoApiPhaseTotals = std::vector<std::pair<QString, OrvoApiDuration>>;  // in first-use order

// One finished job's timing.
struct OrvoApiSample {
  OrvoApiDuration total{};
  OrvoApiDuration queueWait{};  // the whole time when the job never started
  OrvoApiPhaseTotals phases;
};

// True for labels of jobs and phases: a lower-case letter, then at most 47 of [a-z0-9_-].
bool orvoIsApiLabel(const QString& label);

// A request a job has opened but not yet received. Set headers and the body before receive().
class OrvoApiRequest {
 public:
  OrvoApiRequest(QByteArray method, QNetworkRequest request);
  const QByteArray& method() const { return method_; }
  QUrl url() const { return request_.url(); }
  QNetworkRequest& request() { return request_; }
  void setRawHeader(const QByteArray& name, const QByteArray& value) { request_.setRawHeader(name, value); }
  void setBody(QByteArray body) { body_ = std::move(body); }

 private:
  friend class OrvoApiSession;
  QByteArray method_;
  QNetworkRequest request_;
  QByteArray body_;
  QPointer<QNetworkReply> reply_;
};

// A response whose headers have arrived; its body is read with OrvoApiSession::read. Destroying
// it drops the body and releases the connection.
class OrvoApiResponse {
 public:
  explicit OrvoApiResponse(QNetworkReply* reply);
  ~OrvoApiResponse();
  OrvoApiResponse(const OrvoApiResponse&) = delete;
  OrvoApiResponse& operator=(const OrvoApiResponse&) = delete;

  int statusCode() const;  // 0 when the reply carries none
  QByteArray header(const QByteArray& name) const;
  QNetworkReply* reply() const { return reply_; }
  // Aborts the transfer and drops whatever is left of the body.
  void drop();

 private:
  QPointer<QNetworkReply> reply_;
};

// Settings every request of an engine gets. Requests are https; plain http only to a loopback
// host and only with network.allowLoopbackHttp. Tests inject their authority in network.ssl.
// The connection time-out runs from the moment the socket starts connecting until the request is
// sent; the idle time-out then ends a response that sends no byte for that long. Both lie inside
// the job's own deadline.
struct OrvoApiRequestPolicy {
  std::chrono::milliseconds connectTimeout{20000};
  std::chrono::milliseconds idleTimeout{30000};
  OrvoNetworkOptions network;
};

template <typename>
struct OrvoApiTaskValue;
template <typename T>
struct OrvoApiTaskValue<QCoro::Task<T>> {
  using type = T;
};

class OrvoApiSession {
 public:
  OrvoApiSession(OrvoNetwork* client, const OrvoApiRequestPolicy& policy, OrvoClock& clock);
  ~OrvoApiSession();
  OrvoApiSession(const OrvoApiSession&) = delete;
  OrvoApiSession& operator=(const OrvoApiSession&) = delete;

  // Throws OrvoStateError "API request ended." once the job has ended.
  void check() const;
  bool isEnded() const { return ended_; }

  // A request on the lane's client; redirects are never followed. An address that is not allowed
  // throws OrvoNetworkError (Insecure).
  std::shared_ptr<OrvoApiRequest> open(const QByteArray& method, const QUrl& address);
  // Sends the request and answers once the response's headers are in.
  QCoro::Task<std::shared_ptr<OrvoApiResponse>> receive(std::shared_ptr<OrvoApiRequest> request);
  // The whole body; more than `maximum` bytes throws OrvoFormatError
  // "API payload exceeds its byte budget." (exactly `maximum` is accepted).
  QCoro::Task<QByteArray> read(std::shared_ptr<OrvoApiResponse> response, qint64 maximum);

  // Runs action() (answering a QCoro::Task) as a named, timed phase of the job. At most 8
  // distinct phase labels per job.
  template <typename Action, typename R = typename OrvoApiTaskValue<std::invoke_result_t<Action&>>::type>
  QCoro::Task<R> phase(QString label, Action action) {
    const qint64 started = beginPhase(label);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
      try {
        co_await action();
      } catch (...) {
        failure = std::current_exception();
      }
      endPhase(label, started, failure);
    } else {
      std::optional<R> value;
      try {
        value.emplace(co_await action());
      } catch (...) {
        failure = std::current_exception();
      }
      endPhase(label, started, failure);
      co_return std::move(*value);
    }
  }

  const OrvoApiPhaseTotals& phaseTotals() const { return phaseTotals_; }
  int openRequestCount() const { return static_cast<int>(openRequests_.size()); }
  int openResponseCount() const { return static_cast<int>(openResponses_.size()); }

 private:
  friend class OrvoApiEngine;
  struct Waiter;

  // Arms the connection and idle time-outs of a reply just sent.
  void watchReply(QNetworkReply* reply);
  qint64 beginPhase(const QString& label);
  // Books the phase's time and rethrows its failure, or "API request ended." after the session ended.
  void endPhase(const QString& label, qint64 started, std::exception_ptr failure);
  void addPhaseTime(const QString& label, qint64 micros);
  void end();

  QPointer<OrvoNetwork> client_;
  OrvoApiRequestPolicy policy_;
  OrvoClock& clock_;
  std::set<std::shared_ptr<OrvoApiRequest>> openRequests_;
  std::set<std::shared_ptr<OrvoApiResponse>> openResponses_;
  std::set<std::shared_ptr<Waiter>> waiters_;  // receives and reads in progress
  OrvoApiPhaseTotals phaseTotals_;
  std::vector<std::pair<QString, qint64>> runningPhases_;  // label, start
  bool ended_ = false;
};

struct OrvoApiEngineOptions {
  int foregroundLimit = 3;
  int queueLimit = 32;
  OrvoClock* clock = nullptr;  // the system clock when null
  OrvoApiRequestPolicy requests;
};

class OrvoApiEngine : public QObject {
  Q_OBJECT

 public:
  using Body = std::function<QCoro::Task<void>(OrvoApiSession&)>;

  static constexpr int kSampleLimit = 64;
  static constexpr int kImagesLimit = 2;

  // Bounds below 1 (foreground) or 0 (queue) throw OrvoArgumentError "API engine bounds must be positive.".
  explicit OrvoApiEngine(OrvoApiEngineOptions options = {}, QObject* parent = nullptr);
  ~OrvoApiEngine() override;

  // Runs body(session) on the lane and answers its value. body answers a QCoro::Task<T>.
  // With GCC 12, make the task first and then co_await it: a closure or other temporary inside a
  // co_await expression can be destroyed twice.
  template <typename Fn, typename T = typename OrvoApiTaskValue<std::invoke_result_t<Fn&, OrvoApiSession&>>::type>
  QCoro::Task<T> execute(QString lane, Fn body, QString label, std::chrono::milliseconds deadline) {
    if constexpr (std::is_void_v<T>) {
      auto job = submit(lane, Body(std::move(body)), label, deadline);
      auto delivered = awaitJob(std::move(job));
      co_await delivered;
    } else {
      auto slot = std::make_shared<std::optional<T>>();
      Body erased = [body = std::move(body), slot](OrvoApiSession& session) mutable -> QCoro::Task<void> {
        return storeValue(body, session, slot);
      };
      auto job = submit(lane, std::move(erased), label, deadline);
      auto delivered = awaitJob(std::move(job));
      co_await delivered;
      co_return std::move(**slot);
    }
  }

  // Cancels every queued or running "foreground" job with the label.
  void cancelRoute(const QString& label);
  // Cancels every queued or running job of the lane; an unknown lane throws OrvoArgumentError.
  void cancelLane(const QString& lane);
  // Ends the engine for good: cancels every job and closes the lanes' clients.
  void close();

  bool isClosed() const { return closed_; }
  int queueLimit() const { return queueLimit_; }
  int laneLimit(const QString& lane) const;
  int runningCount(const QString& lane) const;
  int queuedCount(const QString& lane) const;
  // The newest finished jobs' timings, oldest first (at most kSampleLimit).
  QList<OrvoApiSample> samples() const;

 private:
  struct Job;
  struct Lane;

  template <typename Fn, typename T>
  static QCoro::Task<void> storeValue(Fn& body, OrvoApiSession& session, std::shared_ptr<std::optional<T>> slot) {
    slot->emplace(co_await body(session));
  }

  std::shared_ptr<Job> submit(const QString& lane, Body body, const QString& label, std::chrono::milliseconds deadline);
  static QCoro::Task<void> awaitJob(std::shared_ptr<Job> job);
  static QCoro::Task<void> runJob(std::shared_ptr<Job> job);
  Lane* findLane(const QString& name) const;
  void start(const std::shared_ptr<Job>& job);
  void finish(std::shared_ptr<Job> job, std::exception_ptr failure);
  void cancel(Lane& lane, const std::optional<QString>& label);

  int queueLimit_;
  OrvoClock& clock_;
  OrvoApiRequestPolicy requests_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::deque<OrvoApiSample> samples_;
  bool closed_ = false;
};
