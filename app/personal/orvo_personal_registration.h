// The personal programs' one registration call, made from the shell's wiring.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterPersonal(OrvoShellRegistry& registry);
