/*
 * Puts start-up and owner entries in the shared performance registry, then on close runs the three
 * cancel callbacks and empties the lists. The registry must be open both at construction and at
 * the first close(), since a closed coordinator throws OrvoStateError; a session that shares a
 * transport's registry therefore has to close before that transport does.
 */
#include "app/account/api/orvo_trinity_session.h"

#include "app/account/api/trinity_performance_registry.h"

OrvoTrinitySession::OrvoTrinitySession(std::function<void()> cancelChat, std::function<void()> cancelConqueror,
                                       std::function<void()> cancelInternet,
                                       const std::function<QString()>& uidSource,
                                       std::shared_ptr<TrinityPerformanceRegistry> registry, QObject* parent)
    : QObject(parent),
      cancelInternet_(std::move(cancelInternet)),
      cancelChat_(std::move(cancelChat)),
      cancelConqueror_(std::move(cancelConqueror)),
      boundOwner_(uidSource ? uidSource() : QString()),
      registry_(std::move(registry)) {
  registry_->lane(QStringLiteral("startup")).initializeOnce<std::shared_ptr<TrinityPerformanceMarker>>(
      QStringLiteral("trinity-session"), newTrinityPerformanceMarker);
  // A second session on the same registry finds this key taken: the lane keeps the first owner,
  // while boundOwner_ holds the uid read for this session.
  registry_->lane(QStringLiteral("session")).initializeOnce<QString>(QStringLiteral("bound-owner"), [this] {
    return boundOwner_;
  });
  registry_->lane(QStringLiteral("lifecycle")).initializeOnce<std::shared_ptr<TrinityPerformanceMarker>>(
      QStringLiteral("session-listeners"), newTrinityPerformanceMarker);
}

OrvoTrinitySession::~OrvoTrinitySession() = default;

void OrvoTrinitySession::close() {
  if (closed_) return;
  registry_->lane(QStringLiteral("shutdown")).initializeOnce<std::shared_ptr<TrinityPerformanceMarker>>(
      QStringLiteral("session-close"), newTrinityPerformanceMarker);
  closed_ = true;
  // Advanced before the cancel, so anything the callback runs already sees the new number.
  ++chatGeneration_;
  if (cancelChat_) cancelChat_();
  if (cancelConqueror_) cancelConqueror_();
  ++internetGeneration_;
  if (cancelInternet_) cancelInternet_();
  actions_.clear();
  controlCapabilities_.clear();
  messages_.clear();
  actionRecords_.clear();
  Q_EMIT changed();
}
