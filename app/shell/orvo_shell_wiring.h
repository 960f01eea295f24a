// The shell's one wiring file: every program's orvoRegister… call is made here, nowhere else.
#pragma once

struct OrvoServiceSettings;
struct OrvoShellRegistry;

namespace orvo::engine {
class MessengerEnd;
}  // namespace orvo::engine

// Fills the registry with every subsystem's ports and pages; messenger is the app's end of the
// host's channels (null when no host answers).
void orvoWireShell(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger);
// The same, with the outside services' addresses `services` gives in place of the build's.
void orvoWireShell(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger, const OrvoServiceSettings& services);
// Undoes what the wiring attached to the messenger; called while the messenger still lives.
void orvoUnwireShell();
