// The study navigator's part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Fills the persona chat's study turn builder (navigatorLivingTurn).
void orvoRegisterBibleStudy(OrvoShellRegistry& registry);
