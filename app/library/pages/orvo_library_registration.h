// The library pages' part of the shell's wiring.
#pragma once

class OrvoPageRegistry;

// Registers the Zovud screen (OrvoCodexScreenInputs: the account controller and the uid at each call),
// the Zuror Izezadiz page (OrvoUnityLearningPageInputs) that the profile programs open, and the
// university page (OrvoLiteUniversityInputs: a backend client only while signed in).
void orvoRegisterLibrary(OrvoPageRegistry& registry);
