/*
 * Holds the port's out-of-line destructor, which any implementing bridge needs to link.
 */
#include "app/ports/orvo_native_apps_port.h"

OrvoNativeAppsStatesPort::~OrvoNativeAppsStatesPort() = default;
