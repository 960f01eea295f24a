// Running blocking file-system work off the UI thread, optionally within a time limit.
//
//   std::function<QString()> job = [path] { return readSomething(path); };
//   QString text = co_await orvoFileWork(std::move(job));
//   QStringList mounts = co_await orvoFileWork(listMounts, 5000);  // OrvoFileTimeoutError after 5 s
//
// Name the job before the co_await, as above: GCC 12 destroys a lambda temporary inside a
// co_await expression twice.
//
// The work runs on the folder layer's own thread pool, so a folder that hangs (a removed card, a
// stalled network mount) never holds the pool that atomic writes and other workers use. An
// exception thrown by the work is rethrown to the awaiting coroutine. When the limit passes the
// caller resumes with OrvoFileTimeoutError and the work is left to finish on its own: it must own
// everything it touches (capture copies and shared pointers, never references to the caller).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// Runs work on the file pool; rethrows its exception. limitMs: none waits for ever.
QCoro::Task<void> orvoRunFileWork(std::function<void()> work, std::optional<int> limitMs = std::nullopt);

template <typename T>
QCoro::Task<T> orvoFileWork(std::function<T()> work, std::optional<int> limitMs = std::nullopt) {
  auto out = std::make_shared<std::optional<T>>();
  // A named job: GCC 12 destroys some temporaries of a co_await expression twice.
  std::function<void()> job = [work = std::move(work), out] { out->emplace(work()); };
  co_await orvoRunFileWork(std::move(job), limitMs);
  co_return std::move(**out);
}
