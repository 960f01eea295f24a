// The chat subsystem's slots in the shell registry: the Zizerod friends client the home makes when
// it connects its Zizerod services.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterChat(OrvoShellRegistry& registry);
