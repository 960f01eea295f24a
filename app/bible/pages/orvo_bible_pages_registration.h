// The Bible pages' part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Registers the Zurev reader (OrvoLiteZurevReaderInputs: a new library over the home's document
// root and token getter each time the page is made).
void orvoRegisterBiblePages(OrvoShellRegistry& registry);
