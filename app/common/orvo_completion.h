// A result that many may wait for: a QCoro::Task can be awaited once only, so single-flight work
// (identical requests sharing one exchange, one library load, a running transition that later
// callers join) keeps an OrvoCompletion and hands out wait() to each caller.
//
// Copies share one state. The first complete() or fail() counts; later ones answer false.
// Waiters resume on a later turn of the event loop, never inside complete(): the completing code
// may still be running, and a waiter may destroy what completed it.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"

template <typename T>
class OrvoCompletion {
  struct Void {};
  using Stored = std::conditional_t<std::is_void_v<T>, Void, T>;

  struct State {
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> notices;
  };

 public:
  OrvoCompletion() : state_(std::make_shared<State>()) {}

  // A completion that is already complete.
  static OrvoCompletion completed()
    requires std::is_void_v<T>
  {
    OrvoCompletion completion;
    completion.complete();
    return completion;
  }

  bool isDone() const { return state_->done; }
  bool hasFailed() const { return state_->done && state_->error; }
  // True when both are copies of one completion.
  bool isSameAs(const OrvoCompletion& other) const { return state_ == other.state_; }

  template <typename U = T>
    requires(!std::is_void_v<T> && std::is_convertible_v<U, T>)
  bool complete(U&& value) {
    if (state_->done) return false;
    state_->value.emplace(std::forward<U>(value));
    finish();
    return true;
  }

  bool complete()
    requires std::is_void_v<T>
  {
    if (state_->done) return false;
    state_->value.emplace();
    finish();
    return true;
  }

  bool fail(std::exception_ptr error) {
    if (state_->done) return false;
    state_->error = std::move(error);
    finish();
    return true;
  }

  // Calls `notice` once this completes or fails (at once when it has). Unlike a waiter, a notice
  // that never comes goes with the completion's last copy: nothing waits on it.
  void onDone(std::function<void()> notice) const {
    if (state_->done) {
      notice();
    } else {
      state_->notices.push_back(std::move(notice));
    }
  }

  // The value (a copy for each waiter) or the failure rethrown.
  QCoro::Task<T> wait() const {
    const std::shared_ptr<State> state = state_;
    Awaiter awaiter{state};
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
      T copy = *state->value;  // each waiter gets its own: co_return of a named lvalue moves from it
      co_return copy;
    }
  }

 private:
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };

  void finish() {
    state_->done = true;
    std::vector<std::coroutine_handle<>> waiters = std::move(state_->waiters);
    state_->waiters.clear();
    std::vector<std::function<void()>> notices = std::move(state_->notices);
    state_->notices.clear();
    for (const std::function<void()>& notice : notices) notice();
    QCoreApplication* app = QCoreApplication::instance();
    for (std::coroutine_handle<> handle : waiters) {
      if (app) {
        QMetaObject::invokeMethod(app, [handle]() { handle.resume(); }, Qt::QueuedConnection);
      } else {
        handle.resume();
      }
    }
  }

  std::shared_ptr<State> state_;
};

// Runs the task to its end on its own and answers a completion of its outcome.
template <typename T>
OrvoCompletion<T> orvoShareTask(QCoro::Task<T> task) {
  OrvoCompletion<T> completion;
  [](QCoro::Task<T> running, OrvoCompletion<T> done) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await running;
        done.complete();
      } else {
        T value = co_await running;
        done.complete(std::move(value));
      }
    } catch (...) {
      done.fail(std::current_exception());
    }
  }(std::move(task), completion);
  return completion;
}

// Waits for `gate` at most `micros` on the clock: true when it completed first (its failure is
// not raised here), false when the time ran out. The gate may complete after the clock is gone
// (a request outliving its owner): the clock's timers went with it, so nothing is left to cancel.
template <typename T>
QCoro::Task<bool> orvoWithin(OrvoClock& clock, qint64 micros, OrvoCompletion<T> gate) {
  OrvoCompletion<bool> race;
  const std::weak_ptr<const void> clockAlive = clock.liveness();
  const OrvoClock::TimerId timer = clock.schedule(micros, [race]() mutable { race.complete(false); });
  // A notice, not a waiting coroutine: when the time runs out and the gate never completes, a
  // waiter would stay suspended on it, holding it, and neither would ever be freed.
  gate.onDone([race]() mutable { race.complete(true); });
  auto outcome = race.wait();
  const bool inTime = co_await outcome;
  if (!clockAlive.expired()) clock.cancel(timer);
  co_return inTime;
}
