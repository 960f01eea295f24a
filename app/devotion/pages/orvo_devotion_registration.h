// The devotion pages' part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Registers verse memorisation (RememberThatVerseScreenInputs: a store for the given scope and the
// home's claim, which is sent the verse id and the level's stored name), Zazud
// (OrvoLitePeaksInputs) and the guided meditation (OrvoLiteMeditateInputs, its mode by name).
void orvoRegisterDevotion(OrvoShellRegistry& registry);
