// The shell's one wiring file: every program's orvoRegister… call is made here, nowhere else.
#pragma once

struct OrvoShellRegistry;

// Fills the registry with every subsystem's ports and pages.
void orvoWireShell(OrvoShellRegistry& registry);
