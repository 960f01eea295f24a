// Operations on one key (a file path, a preference key) run one at a time in call order, wherever
// they come from: every store of one file shares one queue object (a function-local static), so
// two stores of one account never write at once.
//
//   static OrvoSerialQueue queue;
//   auto saving = queue.run<Note>(path, [=]() -> QCoro::Task<Note> { ... });
//   Note note = co_await std::move(saving);
//
// An operation starts once the one queued before it on the key has finished, whether that one
// succeeded or failed; the caller gets this operation's own result or error. The key's entry is
// dropped when its last operation finishes, so idle keys hold nothing. UI thread only.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class OrvoSerialQueue {
 public:
  OrvoSerialQueue();
  ~OrvoSerialQueue();
  OrvoSerialQueue(const OrvoSerialQueue&) = delete;
  OrvoSerialQueue& operator=(const OrvoSerialQueue&) = delete;

  // Chains operation after everything queued on key so far. The operation object lives until its
  // task has finished, so a coroutine lambda may use its captures.
  template <typename T>
  QCoro::Task<T> run(QString key, std::function<QCoro::Task<T>()> operation);

  // True while an operation on key is queued or running.
  bool isBusy(const QString& key) const;

 private:
  struct Entries;
  // Makes done the key's last step and answers the one it follows (completed when there was none).
  OrvoCompletion<void> enter(const QString& key, const OrvoCompletion<void>& done);
  // Completes done and drops the key's entry while done is still its last step.
  static void leave(const std::shared_ptr<Entries>& entries, const QString& key, OrvoCompletion<void> done);

  // Shared with running operations, which may outlive a queue object that is not static.
  std::shared_ptr<Entries> entries_;
};

template <typename T>
QCoro::Task<T> OrvoSerialQueue::run(QString key, std::function<QCoro::Task<T>()> operation) {
  OrvoCompletion<void> done;
  const OrvoCompletion<void> previous = enter(key, done);
  // Whatever ends this coroutine (a result, an error) lets the next operation go.
  struct Leave {
    std::shared_ptr<Entries> entries;
    QString key;
    OrvoCompletion<void> done;
    ~Leave() { OrvoSerialQueue::leave(entries, key, done); }
  } leave{entries_, key, done};
  auto waiting = previous.wait();  // never fails: steps only complete
  co_await std::move(waiting);
  auto running = operation();
  if constexpr (std::is_void_v<T>) {
    co_await std::move(running);
  } else {
    T value = co_await std::move(running);
    co_return value;
  }
}
