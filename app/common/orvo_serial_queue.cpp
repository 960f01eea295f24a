/*
 * Chains the operations on a key through completions: run has enter put its own completion in as
 * the key's last, waits on the one it replaced, and calls leave at its end.
 */
#include "app/common/orvo_serial_queue.h"

#include <QtCore/QHash>

struct OrvoSerialQueue::Entries {
  QHash<QString, OrvoCompletion<void>> last;
};

OrvoSerialQueue::OrvoSerialQueue() : entries_(std::make_shared<Entries>()) {}

OrvoSerialQueue::~OrvoSerialQueue() = default;

bool OrvoSerialQueue::isBusy(const QString& key) const { return entries_->last.contains(key); }

OrvoCompletion<void> OrvoSerialQueue::enter(const QString& key, const OrvoCompletion<void>& done) {
  const auto found = entries_->last.constFind(key);
  const OrvoCompletion<void> previous = found == entries_->last.constEnd() ? OrvoCompletion<void>::completed() : *found;
  entries_->last.insert(key, done);
  return previous;
}

void OrvoSerialQueue::leave(const std::shared_ptr<Entries>& entries, const QString& key, OrvoCompletion<void> done) {
  const auto found = entries->last.constFind(key);
  // When another operation is queued behind this one, the entry is that one's completion; erasing
  // it would let a newcomer start too early.
  if (found != entries->last.constEnd() && found->isSameAs(done)) entries->last.erase(found);
  done.complete();
}
