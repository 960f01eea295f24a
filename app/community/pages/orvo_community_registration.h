// The community's slots in the shell registry: the account's document-store client, collaboration
// service, adapter, session and navigator, and the hub and destination pages.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterCommunity(OrvoShellRegistry& registry);
