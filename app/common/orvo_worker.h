// Runs work on a background worker and hands its value or its exception back to a coroutine.
// QFuture only carries QException subclasses across threads, so the outcome carries either.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

template <typename T>
struct OrvoWorkerOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};

template <>
struct OrvoWorkerOutcome<void> {
  std::exception_ptr error;
};

// fn runs on the global thread pool: give it copies only.
template <typename F, typename R = std::invoke_result_t<F>>
QCoro::Task<R> orvoInBackground(F fn) {
  QFuture<OrvoWorkerOutcome<R>> future = QtConcurrent::run([fn = std::move(fn)]() mutable -> OrvoWorkerOutcome<R> {
    OrvoWorkerOutcome<R> outcome;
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
  OrvoWorkerOutcome<R> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<R>) {
    R value = std::move(*outcome.value);
    co_return value;
  }
}
