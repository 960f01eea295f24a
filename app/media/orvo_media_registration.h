// The media library's part of the shell's wiring.
#pragma once

#include <optional>

#include "app/media/orvo_radio_station.h"

struct OrvoShellRegistry;

namespace orvo::engine {
class MessengerEnd;
}  // namespace orvo::engine

// Gives the root the process-wide native-apps bridge (its state events count as activity) and
// attaches the bridge to the host's messenger; a null messenger (no host) leaves every call
// failing with MissingHandlerError; the YouTube player's channel goes over the same messenger. The home
// makes its news reading client and its one radio here (on `radio`'s station, else the build's),
// and silences the YouTube player before a call.
void orvoRegisterMedia(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger,
                       std::optional<OrvoRadioStationSettings> radio = std::nullopt);
// Takes the process-wide channels off the messenger before it goes, so that a later wiring does
// not unhook them from a messenger that no longer exists.
void orvoReleaseMedia();
