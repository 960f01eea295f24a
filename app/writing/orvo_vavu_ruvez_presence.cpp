/*
 * Lets waiting work notice that its context has changed by means of two counters. Binding a
 * different owner moves both and signals at once, then queues one more presence step for a later
 * turn of the event loop; a popped or removed route moves only the presence counter. The counters
 * move before the signal, so listeners read the new values.
 */
#include "app/writing/orvo_vavu_ruvez_presence.h"

OrvoVavuRuvezPresence::OrvoVavuRuvezPresence(QObject* parent) : QObject(parent) {}

OrvoVavuRuvezPresence& OrvoVavuRuvezPresence::shared() {
  static OrvoVavuRuvezPresence* presence = new OrvoVavuRuvezPresence;  // lives as long as the process
  return *presence;
}

void OrvoVavuRuvezPresence::bindOwner(std::optional<QString> uid) {
  // The flag matters for a first binding without an account: none already equals the initial
  // owner, yet it must count as a binding.
  if (ownerBound_ && uid == owner_) return;
  ownerBound_ = true;
  owner_ = std::move(uid);
  ++ownerGeneration_;
  ++presenceGeneration_;
  settleStarted_ = false;
  Q_EMIT changed();
  initialize();
}

void OrvoVavuRuvezPresence::initialize() {
  if (settleStarted_) return;
  settleStarted_ = true;
  const qint64 noted = ownerGeneration_;
  // Queued, so the binding's own notice reaches every listener before the settled one.
  QMetaObject::invokeMethod(
      this,
      [this, noted]() {
        // A newer binding queues its own step, so this older one gives way.
        if (ownerGeneration_ != noted) return;
        ++presenceGeneration_;
        Q_EMIT changed();
      },
      Qt::QueuedConnection);
}

void OrvoVavuRuvezPresence::invalidateSurface() {
  ++presenceGeneration_;
  Q_EMIT changed();
}

OrvoVavuRuvezNavigationObserver::OrvoVavuRuvezNavigationObserver(OrvoVavuRuvezPresence& presence)
    : presence_(&presence) {}

void OrvoVavuRuvezNavigationObserver::didPop(OrvoRoute*, OrvoRoute*) {
  if (presence_) presence_->invalidateSurface();
}

void OrvoVavuRuvezNavigationObserver::didRemove(OrvoRoute*, OrvoRoute*) {
  if (presence_) presence_->invalidateSurface();
}
