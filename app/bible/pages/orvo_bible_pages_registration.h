// The Bible pages' part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Registers the lite Bible's shelf (OrvoLiteBibleInputs, with the home's reveal operation), the
// Zurev reader (OrvoLiteZurevReaderInputs: a new library over the home's document root and token
// getter each time the page is made) and the altar (OrvoLiteAltarInputs).
void orvoRegisterBiblePages(OrvoShellRegistry& registry);
