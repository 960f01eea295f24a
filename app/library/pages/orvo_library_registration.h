// The library pages' part of the shell's wiring.
#pragma once

class OrvoPageRegistry;

// Registers the Zovud screen (OrvoCodexScreenInputs: the account controller and the uid at each call)
// and the Zuror Izezadiz page (OrvoUnityLearningPageInputs) that the profile programs open.
void orvoRegisterLibrary(OrvoPageRegistry& registry);
