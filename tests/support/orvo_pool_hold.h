// Keeps every thread of the app's worker pool busy while it lives, so background work queued
// meanwhile waits for it: a test can then act while a read is sure to be still running, since QCoro
// resumes at once, inside the call, when the work finished before it was awaited.
#pragma once

#include <QtCore/QSemaphore>
#include <memory>

#include "app/common/orvo_worker_pool.h"

namespace orvo::test {

class PoolHold {
 public:
  PoolHold() : release_(std::make_shared<QSemaphore>()), count_(orvoWorkerPool()->maxThreadCount()) {
    for (int i = 0; i < count_; ++i) orvoWorkerPool()->start([release = release_] { release->acquire(); });
  }
  ~PoolHold() { release_->release(count_); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;

 private:
  std::shared_ptr<QSemaphore> release_;
  int count_;
};

}  // namespace orvo::test
