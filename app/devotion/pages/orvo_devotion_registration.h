// The devotion pages' part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Registers verse memorisation (RememberThatVerseScreenInputs: a store for the given scope and the
// home's claim, which is sent the verse id and the level's stored name), Zazud
// (OrvoLitePeaksInputs), the guided meditation (OrvoLiteMeditateInputs, its mode by name) and the
// Church page (OrvoLiteChurchInputs: a new library on the documents root for each opening).
void orvoRegisterDevotion(OrvoShellRegistry& registry);
