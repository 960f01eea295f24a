// The Rings rewards program's one entry in the shell's wiring: the store service the home builds
// for its inventory and gift pages, and the RuvaZuri store page.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterRewards(OrvoShellRegistry& registry);
