// The Science Center's one entry in the shell's wiring: its page, reached through
// OrvoScienceCenterPageInputs. Tests pass the loopback Brain's connection and their clock.
#pragma once

#include "app/micro_3d/pages/orvo_science_center_page.h"

struct OrvoShellRegistry;

void orvoRegisterMicro3d(OrvoShellRegistry& registry, OrvoScienceCenterOptions options = {});
