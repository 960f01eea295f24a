// The Helix program's one registration: it plugs the Helix vault into the file screens.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterHelix(OrvoShellRegistry& registry);
