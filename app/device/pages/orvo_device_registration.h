// The device-control programs' one registration: the Devu controller and light-show frame the home
// makes, the Devu page and the named-colour picker.
#pragma once

struct OrvoShellRegistry;

void orvoRegisterDevice(OrvoShellRegistry& registry);
