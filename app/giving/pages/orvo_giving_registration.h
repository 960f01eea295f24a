// Soravel giving's one entry in the shell's wiring: the World Giving page.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterGiving(OrvoShellRegistry& registry);
