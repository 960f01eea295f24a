// Internal to orvo_media: one running media-tool process with its exit as a shared result, both
// output streams always read (so the child never blocks on a full pipe), writes that wait until
// the child took them, and waits bounded on an OrvoClock.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtCore/QProcess>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"

namespace orvo::media_detail {

// A one-shot result any number of callers may await (co_await future()); the first completion or
// failure stands and later ones are ignored. A failure nobody awaits is dropped silently.
template <typename T>
class Completion {
 public:
  Completion() : promise_(std::make_shared<QPromise<T>>()) {
    promise_->start();
    future_ = promise_->future();
  }
  bool isDone() const { return future_.isFinished(); }
  QFuture<T> future() const { return future_; }

  void complete()
    requires std::is_void_v<T>
  {
    if (isDone()) return;
    promise_->finish();
  }
  template <typename U = T>
    requires(!std::is_void_v<U>)
  void complete(U value) {
    if (isDone()) return;
    promise_->addResult(std::move(value));
    promise_->finish();
  }
  void fail(std::exception_ptr error) {
    if (isDone()) return;
    promise_->setException(error);
    promise_->finish();
  }
  template <typename E>
  void fail(const E& error) {
    fail(std::make_exception_ptr(error));
  }

 private:
  std::shared_ptr<QPromise<T>> promise_;
  QFuture<T> future_;
};

// Resumes when the future has finished or after micros on the clock, whichever comes first;
// answers whether it finished. Nothing of the future's value or failure is read.
template <typename T>
class WithinAwaiter {
 public:
  WithinAwaiter(QFuture<T> future, OrvoClock& clock, qint64 micros)
      : future_(std::move(future)), clock_(clock), micros_(micros) {}
  bool await_ready() const { return future_.isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    state_ = std::make_shared<State>();
    state_->handle = handle;
    state_->watcher = new QFutureWatcher<T>;
    std::shared_ptr<State> state = state_;
    OrvoClock* clock = &clock_;
    // An end order runs on after its caller, and the clock it was given may go first (its timers
    // go with it): the timer is cancelled only on a clock still there.
    const std::weak_ptr<const void> clockAlive = clock_.liveness();
    QObject::connect(state->watcher, &QFutureWatcherBase::finished, state->watcher, [state, clock, clockAlive]() {
      if (state->resumed) return;
      state->resumed = true;
      state->finished = true;
      if (!clockAlive.expired()) clock->cancel(state->timer);
      state->handle.resume();
    });
    state->watcher->setFuture(future_);
    state->timer = clock_.schedule(micros_, [state]() {
      if (state->resumed) return;
      state->resumed = true;
      state->handle.resume();
    });
  }
  bool await_resume() {
    if (!state_) return true;
    state_->watcher->disconnect();
    state_->watcher->deleteLater();
    return state_->finished;
  }

 private:
  struct State {
    std::coroutine_handle<> handle;
    QFutureWatcher<T>* watcher = nullptr;
    OrvoClock::TimerId timer = 0;
    bool resumed = false;
    bool finished = false;
  };
  QFuture<T> future_;
  OrvoClock& clock_;
  qint64 micros_;
  std::shared_ptr<State> state_;
};

template <typename T>
QCoro::Task<bool> finishedWithin(QFuture<T> future, OrvoClock& clock, qint64 micros) {
  // A named awaiter: GCC 12 can destroy a temporary awaiter twice across the suspension.
  WithinAwaiter<T> awaiter(std::move(future), clock, micros);
  co_return co_await awaiter;
}

// The exit code once the future ends, or none when it ended without one (every promise of it was
// dropped unfinished, which cancels it): reading a result there is undefined. Rethrows a failure.
inline QCoro::Task<std::optional<int>> exitCodeOf(QFuture<int> exit) {
  co_await QFuture<void>(exit);
  if (exit.resultCount() == 0) co_return std::nullopt;
  co_return exit.result();
}

class MediaChild : public QObject {
  Q_OBJECT
 public:
  // Takes a started process (see startOrvoSystemMediaProcess). Output it already holds and an exit
  // that already happened are seen too. Dropping the last reference kills a child still running.
  static std::shared_ptr<MediaChild> adopt(std::unique_ptr<QProcess> process);
  ~MediaChild() override;

  // The exit code; a child ended by a signal gives minus the signal's number.
  QFuture<int> exited() const { return exited_.future(); }
  bool hasExited() const { return exited_.isDone(); }
  void terminate();
  void kill();
  // Sends the signal while the child still runs: once it has been reaped its id may be another's.
  void sendSignal(int number);
  // Ends the child's standard input (end of input for the tool).
  void closeInput();

  // Writes bytes to the child's standard input and resumes once all of them went into the pipe;
  // fails with OrvoIoError when the child cannot take them (it ended or closed its input).
  static QCoro::Task<void> write(std::shared_ptr<MediaChild> child, QByteArray bytes);

 Q_SIGNALS:
  void standardOutput(const QByteArray& chunk);
  void standardError(const QByteArray& chunk);
  // After the last output chunk; exited() is complete by then.
  void finished(int code);

 private:
  explicit MediaChild(std::unique_ptr<QProcess> process);
  void readOutput();
  void readError();
  void onFinished(int exitCode, QProcess::ExitStatus status);
  void failWrites();

  QProcess* process_;
  Completion<int> exited_;
  std::optional<Completion<void>> drained_;
};

}  // namespace orvo::media_detail
