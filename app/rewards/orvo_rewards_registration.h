// The Rings rewards program's one entry in the shell's wiring: the store service the home builds
// for its inventory and gift pages, the RuvaZuri store page, and the activity reporter and
// starting provision the root creates.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterRewards(OrvoShellRegistry& registry);
