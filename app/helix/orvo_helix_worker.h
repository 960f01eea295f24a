// Runs blocking work (cipher, file reads and writes) on a worker thread and answers its value or
// rethrows its failure on the caller's thread. The work gets copies only; it never touches widgets.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

template <typename R>
struct OrvoHelixOutcome {
  std::optional<R> value;
  std::exception_ptr error;
};

// `work` returns a value (never void): exceptions of any type reach the awaiting coroutine as they
// were thrown, not wrapped by QtConcurrent.
template <typename F>
QCoro::Task<std::invoke_result_t<F>> orvoHelixOnWorker(F work) {
  using R = std::invoke_result_t<F>;
  QFuture<OrvoHelixOutcome<R>> running = QtConcurrent::run([work = std::move(work)]() mutable {
    OrvoHelixOutcome<R> outcome;
    try {
      outcome.value.emplace(work());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  OrvoHelixOutcome<R> outcome = co_await running;
  if (outcome.error) std::rethrow_exception(outcome.error);
  R value = std::move(*outcome.value);
  co_return value;
}
