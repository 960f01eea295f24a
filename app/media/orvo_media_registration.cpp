#include "app/media/orvo_media_registration.h"

#include "app/media/orvo_native_apps_bridge.h"
#include "app/shell/ports/orvo_shell_registry.h"

void orvoRegisterMedia(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger) {
  OrvoMethodChannelNativeAppsBridge::setMessenger(messenger);
  registry.root.nativeAppsBridge = []() -> OrvoNativeAppsStatesPort* {
    return &OrvoMethodChannelNativeAppsBridge::instance();
  };
}
