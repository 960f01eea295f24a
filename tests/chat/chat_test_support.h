// What the chat tests share: a task run in the background while a test moves the fake clock, and
// failures written as "<type>: <sentence>".
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

inline QString describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoNetworkError& e) {
    const char* kind = e.kind() == OrvoNetworkError::Kind::Timeout ? "timeout" :
                       e.kind() == OrvoNetworkError::Kind::Network ? "network" :
                       e.kind() == OrvoNetworkError::Kind::HttpStatus ? "http" : "other";
    return e.typeName() + u'(' + QLatin1String(kind) + QStringLiteral("): ") + e.message();
  } catch (const OrvoError& e) {
    return e.typeName() + QStringLiteral(": ") + e.message();
  } catch (const std::exception& e) {
    return QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
  }
}

template <typename T>
struct Running {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;  // true for a finished void task
  std::exception_ptr failure;
  QString failureText() const { return failure ? describe(failure) : QStringLiteral("<no failure>"); }
};

// Starts the task and keeps its outcome; the test drives the event loop and the clock.
template <typename T>
std::shared_ptr<Running<T>> launch(QCoro::Task<T> task) {
  auto running = std::make_shared<Running<T>>();
  [](QCoro::Task<T> t, std::shared_ptr<Running<T>> out) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await t;
        out->value.emplace(true);
      } else {
        T value = co_await t;
        out->value.emplace(std::move(value));
      }
    } catch (...) {
      out->failure = std::current_exception();
    }
    out->done = true;
  }(std::move(task), running);
  return running;
}

// The failure of a task run to its end, or "<no failure>".
template <typename T>
QString failureOf(QCoro::Task<T> task) {
  auto running = launch(std::move(task));
  waitUntil([&] { return running->done; }, 10000);
  return running->failureText();
}

}  // namespace orvo::test
