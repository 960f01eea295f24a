// The library pages' part of the shell's wiring.
#pragma once

#include <optional>

#include "app/library/orvo_codex_library.h"

class OrvoPageRegistry;
namespace orvo::engine {
class MessengerEnd;
}

// Registers the Zovud screen (OrvoCodexScreenInputs: the account controller and the uid at each call),
// the Zuror Izezadiz page (OrvoUnityLearningPageInputs) that the profile programs open, and the
// university page (OrvoLiteUniversityInputs: a backend client only while signed in). The 3D
// artifact viewer talks to the host through `messenger` (null: no native side). `codex`, when
// given, becomes the public library's configuration for every client made from then on.
void orvoRegisterLibrary(OrvoPageRegistry& registry, orvo::engine::MessengerEnd* messenger = nullptr,
                         std::optional<OrvoCodexConfig> codex = std::nullopt);
// Takes the artifact viewer's channel off the messenger before the messenger goes.
void orvoReleaseLibrary();
