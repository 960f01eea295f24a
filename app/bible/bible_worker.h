// Runs work on a background worker and hands its value or its exception back to a coroutine.
// QFuture only carries QException subclasses across threads, so the outcome holds either.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace orvo::bible {

template <typename T>
struct WorkerOutcome {
  std::optional<T> value;
  std::exception_ptr error;

  T take() const {
    if (error) std::rethrow_exception(error);
    return *value;
  }
};

template <>
struct WorkerOutcome<void> {
  std::exception_ptr error;
  void take() const {
    if (error) std::rethrow_exception(error);
  }
};

// fn runs on the global thread pool; give it copies only.
template <typename F, typename R = std::invoke_result_t<F>>
QFuture<WorkerOutcome<R>> startWorker(F fn) {
  return QtConcurrent::run([fn = std::move(fn)]() -> WorkerOutcome<R> {
    WorkerOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        outcome.value.emplace(fn());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
}

template <typename F, typename R = std::invoke_result_t<F>>
QCoro::Task<R> inBackground(F fn) {
  QFuture<WorkerOutcome<R>> future = startWorker(std::move(fn));
  WorkerOutcome<R> outcome = co_await future;
  if constexpr (std::is_void_v<R>) {
    outcome.take();
  } else {
    co_return outcome.take();
  }
}

}  // namespace orvo::bible
