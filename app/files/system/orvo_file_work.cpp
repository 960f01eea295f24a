#include "app/files/system/orvo_file_work.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtCore/QThreadPool>
#include <chrono>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/files/system/orvo_file_system_error.h"

namespace {

QThreadPool& filePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    // Room for a few hung mounts while the rest of the folder work goes on.
    p->setMaxThreadCount(8);
    p->setExpiryTimeout(30000);
    return p;
  }();
  return *pool;
}

struct Outcome {
  std::exception_ptr error;
};

}  // namespace

QCoro::Task<void> orvoRunFileWork(std::function<void()> work, std::optional<int> limitMs) {
  auto outcome = std::make_shared<Outcome>();
  QFuture<void> future = QtConcurrent::run(&filePool(), [work = std::move(work), outcome] {
    try {
      work();
    } catch (...) {
      outcome->error = std::current_exception();
    }
  });
  if (!limitMs) {
    co_await future;
  } else if (!future.isFinished()) {
    QFutureWatcher<void> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
      const auto finished =
          co_await qCoro(&watcher, &QFutureWatcher<void>::finished, std::chrono::milliseconds(*limitMs));
      if (!finished && !future.isFinished()) throw OrvoFileTimeoutError();
    }
  }
  if (outcome->error) std::rethrow_exception(outcome->error);
}
