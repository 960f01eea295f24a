// The media pages' part of the shell's wiring.
#pragma once

struct OrvoShellRegistry;

// Registers the media player (OrvoNativeMediaPlayerScreenInputs), DeviDivi (OrvoDeviDiviPageInputs,
// a new library for the signed-in account each time), the news page (OrvoNewsPageInputs, which
// the home opens for "os/news") and the voice recorder (OrvoVoiceRecorderPageInputs), and fills the
// file pages' media hooks: a playable file opens the player on the file page's own page stack.
void orvoRegisterMediaPages(OrvoShellRegistry& registry);
