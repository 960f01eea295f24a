// The Fitness program's one entry in the shell's wiring: the Fitness page.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterFitness(OrvoShellRegistry& registry);
