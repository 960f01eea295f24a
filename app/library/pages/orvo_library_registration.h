// The library pages' part of the shell's wiring.
#pragma once

class OrvoPageRegistry;

// Registers the Zovud screen (OrvoCodexScreenInputs: the account controller and the uid at each call).
void orvoRegisterLibrary(OrvoPageRegistry& registry);
