// The media pages' part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Registers the media player (OrvoNativeMediaPlayerScreenInputs) and DeviDivi (OrvoDeviDiviPageInputs,
// a new library for the signed-in account each time) and fills the file pages' media
// hooks: a playable file opens the player on the file page's own page stack.
void orvoRegisterMediaPages(OrvoShellRegistry& registry);
