// The community's slots in the shell registry: the account's document-store client, collaboration
// service, adapter, session and navigator, and the hub and destination pages.
#pragma once

#include <optional>

#include "app/community/orvo_online_service.h"

struct OrvoShellRegistry;

// `online` replaces the build's document store (a test's loopback server); none keeps it.
void orvoRegisterCommunity(OrvoShellRegistry& registry, std::optional<OrvoOnlineOptions> online = std::nullopt);
