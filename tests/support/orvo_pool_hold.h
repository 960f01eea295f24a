// Keeps every thread of the global pool busy while it lives, so background work queued meanwhile
// waits for it: a test can then act while a read is sure to be still running, since QCoro resumes
// at once, inside the call, when the work finished before it was awaited. Painting uses the pool
// too: nothing may turn the event loop while it is held.
#pragma once

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>
#include <memory>

namespace orvo::test {

class PoolHold {
 public:
  PoolHold() : release_(std::make_shared<QSemaphore>()), count_(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < count_; ++i) QThreadPool::globalInstance()->start([release = release_] { release->acquire(); });
  }
  ~PoolHold() { release_->release(count_); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;

 private:
  std::shared_ptr<QSemaphore> release_;
  int count_;
};

}  // namespace orvo::test
