// The collaboration service as the shell holds it: the community's registration makes the holder,
// and the pages that the shell opens with the port take the service back out of it.
#pragma once

#include <memory>

#include "app/ports/orvo_home_ports.h"

class OrvoSocialCollaboration;

class OrvoSocialCollaborationHolder final : public OrvoSocialCollaborationPort {
 public:
  explicit OrvoSocialCollaborationHolder(std::shared_ptr<OrvoSocialCollaboration> service)
      : service(std::move(service)) {}
  std::shared_ptr<OrvoSocialCollaboration> service;
};

// The service behind a port made as a holder, or null.
OrvoSocialCollaboration* orvoCollaborationOf(OrvoSocialCollaborationPort* port);
