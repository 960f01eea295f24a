// The device-control programs' one registration: the Devu controller and light-show frame the home
// makes, the eye tracking, the Devu, flashlight, camera and terminal pages and the named-colour
// picker; messenger is the app's end of the host messenger, for the terminal's channel.
#pragma once

namespace orvo::engine {
class MessengerEnd;
}

struct OrvoShellRegistry;

void orvoRegisterDevice(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger = nullptr);
// Takes the terminal's channel off the messenger before the messenger goes.
void orvoReleaseDevice();
