// Runs work on a background worker and hands its value or its exception back to a coroutine.
// QFuture only carries QException subclasses across threads, so the outcome carries either.
//
//   auto work = [path] { return readSomething(path); };
//   auto reading = orvoInBackground(std::move(work));   // the app's worker pool
//   QString text = co_await std::move(reading);         // rethrows what the work threw
//
// orvoStartWorker gives the future itself, for a result several awaiters share: each copies the
// outcome and calls take() on it.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFuture>
#include <QtCore/QThreadPool>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_worker_pool.h"

template <typename T>
struct OrvoWorkerOutcome {
  // A future hands out copies of its result: a move-only value rides in a shared box.
  static constexpr bool kCopyable = std::is_copy_constructible_v<T>;
  std::conditional_t<kCopyable, std::optional<T>, std::shared_ptr<T>> value;
  std::exception_ptr error;

  void hold(T made) {
    if constexpr (kCopyable) {
      value.emplace(std::move(made));
    } else {
      value = std::make_shared<T>(std::move(made));
    }
  }
  T take() const&
    requires kCopyable
  {
    if (error) std::rethrow_exception(error);
    return *value;
  }
  // Only for the outcome's sole holder: a move-only value leaves the box it shares.
  T take() && {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct OrvoWorkerOutcome<void> {
  std::exception_ptr error;
  void take() const {
    if (error) std::rethrow_exception(error);
  }
};

// fn runs on pool: give it copies only.
template <typename F, typename R = std::invoke_result_t<F>>
QFuture<OrvoWorkerOutcome<R>> orvoStartWorker(QThreadPool* pool, F fn) {
  return QtConcurrent::run(pool, [fn = std::move(fn)]() mutable -> OrvoWorkerOutcome<R> {
    OrvoWorkerOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        outcome.hold(fn());
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
}

template <typename F, typename R = std::invoke_result_t<F>>
QFuture<OrvoWorkerOutcome<R>> orvoStartWorker(F fn) {
  return orvoStartWorker(orvoWorkerPool(), std::move(fn));
}

template <typename F, typename R = std::invoke_result_t<F>>
QCoro::Task<R> orvoInBackground(QThreadPool* pool, F fn) {
  QFuture<OrvoWorkerOutcome<R>> future = orvoStartWorker(pool, std::move(fn));
  // Awaited as a plain future so the outcome is taken out, never copied.
  QFuture<void> finished(future);
  co_await finished;
  OrvoWorkerOutcome<R> outcome = future.takeResult();
  if constexpr (std::is_void_v<R>) {
    outcome.take();
  } else {
    R value = std::move(outcome).take();
    co_return value;
  }
}

template <typename F, typename R = std::invoke_result_t<F>>
QCoro::Task<R> orvoInBackground(F fn) {
  return orvoInBackground(orvoWorkerPool(), std::move(fn));
}
