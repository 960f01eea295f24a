/*
 * Runs a blocking job on a pool of its own while the awaiting coroutine is suspended. With a
 * limit, a watcher's finished signal races the clock first; then, as without one, the future is
 * awaited and its outcome handed on.
 */
#include "app/files/system/orvo_file_work.h"

#include <QtCore/QFutureWatcher>
#include <QtCore/QThreadPool>
#include <chrono>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/common/orvo_worker.h"
#include "app/files/system/orvo_file_system_error.h"

namespace {

QThreadPool& filePool() {
  // Never deleted, because the pool's destructor would wait for a thread stuck on a hung mount.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    // Room for a few hung mounts while the rest of the folder work goes on.
    p->setMaxThreadCount(8);
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *pool;
}

}  // namespace

QCoro::Task<void> orvoRunFileWork(std::function<void()> work, std::optional<int> limitMs) {
  QFuture<OrvoWorkerOutcome<void>> future = orvoStartWorker(&filePool(), std::move(work));
  if (limitMs && !future.isFinished()) {
    QFutureWatcher<OrvoWorkerOutcome<void>> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
      const auto finished = co_await qCoro(&watcher, &QFutureWatcher<OrvoWorkerOutcome<void>>::finished,
                                           std::chrono::milliseconds(*limitMs));
      // A job that ends just as the limit passes still counts as finished.
      if (!finished && !future.isFinished()) throw OrvoFileTimeoutError();
    }
  }
  const OrvoWorkerOutcome<void> outcome = co_await future;
  outcome.take();
}
