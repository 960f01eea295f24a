// The media pages' part of the shell's wiring.
#pragma once

#include <optional>

#include "app/media/orvo_devidivi_library.h"

struct OrvoShellRegistry;

// Registers the media player (OrvoNativeMediaPlayerScreenInputs), DeviDivi (OrvoDeviDiviPageInputs,
// a new library for the signed-in account each time), the news page (OrvoNewsPageInputs, which
// the home opens for "os/news") and the voice recorder (OrvoVoiceRecorderPageInputs), and fills the
// file pages' media hooks: a playable file opens the player on the file page's own page stack.
// `deviDivi`: the collection and download origin of every DeviDivi library; none keeps the build's.
void orvoRegisterMediaPages(OrvoShellRegistry& registry, std::optional<OrvoDeviDiviLibrary::Options> deviDivi = std::nullopt);
