/*
 * Connects the media classes to the shell. Registering hands the messenger to two process-wide
 * channels and stores functions in the registry that find or create the media objects when called.
 * Releasing detaches the channels and leaves those functions in place.
 */
#include "app/media/orvo_media_registration.h"

#include <memory>

#include "app/media/orvo_native_apps_bridge.h"
#include "app/media/orvo_news_reading_client.h"
#include "app/media/orvo_radio_controller.h"
#include "app/media/orvo_youtube_player_channel.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterMedia(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger,
                       std::optional<OrvoRadioStationSettings> radio) {
  OrvoMethodChannelNativeAppsBridge::setMessenger(messenger);
  OrvoYoutubePlayerChannel::setMessenger(messenger);
  registry.root.nativeAppsBridge = []() -> OrvoNativeAppsStatesPort* {
    return &OrvoMethodChannelNativeAppsBridge::instance();
  };
  registry.home.makeNewsReadingClient = [](OrvoNewsReadingClientInputs inputs) -> std::unique_ptr<OrvoNewsReadingClientPort> {
    return std::make_unique<OrvoNewsReadingClient>(std::move(inputs.owner));
  };
  // The closure keeps its own copy of radio, because the parameter is gone by the time the home
  // calls this. Without settings, the controller's default constructor is used.
  registry.home.makeRadioController = [radio]() -> std::unique_ptr<OrvoRadioControllerPort> {
    return radio ? std::make_unique<OrvoRadioController>(*radio) : std::make_unique<OrvoRadioController>();
  };
  registry.home.interruptYoutubePlayback = [] { return OrvoYoutubePlaybackControl::interrupt(); };
}

void orvoReleaseMedia() {
  OrvoMethodChannelNativeAppsBridge::setMessenger(nullptr);
  OrvoYoutubePlayerChannel::setMessenger(nullptr);
}
