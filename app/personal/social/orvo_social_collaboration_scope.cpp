/*
 * Stores a service on a widget so that widgets below find it by searching their ancestors, and
 * signals when another takes its place.
 */
#include "app/personal/social/orvo_social_collaboration_scope.h"

#include "app/personal/social/orvo_social_collaboration.h"

OrvoSocialCollaborationScope::OrvoSocialCollaborationScope(OrvoSocialCollaboration* service, QWidget* parent)
    : OrvoScopeWidget(parent), service_(service) {}

void OrvoSocialCollaborationScope::setService(OrvoSocialCollaboration* service) {
  // A destroyed service reads as null here, so setting null afterwards emits nothing.
  if (service_ == service) return;
  service_ = service;
  Q_EMIT changed();
}

OrvoSocialCollaboration* OrvoSocialCollaborationScope::maybeOf(const QWidget* widget) {
  auto* scope = orvoFindAncestor<OrvoSocialCollaborationScope>(widget);
  return scope ? scope->service() : nullptr;
}
