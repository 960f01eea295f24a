/*
 * Gets the service out of a port by downcast; the returned pointer carries no ownership.
 */
#include "app/personal/social/orvo_social_collaboration_port.h"

OrvoSocialCollaboration* orvoCollaborationOf(OrvoSocialCollaborationPort* port) {
  auto* holder = dynamic_cast<OrvoSocialCollaborationHolder*>(port);
  return holder ? holder->service.get() : nullptr;
}
