// Runs a task to completion on a nested event loop and returns its value or rethrows its error.
// QCoro's own waitFor never returns when the task throws, so tests use this one.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QThread>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace orvo::test {

template <typename T>
T waitFor(QCoro::Task<T>&& task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        value.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// How much slower the sanitizer build runs: every allocation records its whole stack, so code that
// allocates much (a key derivation through the crypto library) is many times slower. The test
// runner's time limits take the same factor.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

// How long a test waits for a condition before it gives up. Only a failing test ever waits this
// long, so it is generous: a loaded machine or a sanitizer build is slow, never wrong.
inline constexpr int kWaitMs = 20000;

// Runs the event loop until the condition holds or the time is up (times the build's slowdown);
// answers the condition. Use it with ASSERT_TRUE: Qt Test's QTRY_ macros report to Qt Test, so a
// GoogleTest test never fails by them.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
  const QDeadlineTimer deadline(qint64(timeoutMs) * kSlowdown);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

}  // namespace orvo::test
