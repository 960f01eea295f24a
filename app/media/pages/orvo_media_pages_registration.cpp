/*
 * Fills the shell's page registry with factories that turn plain input structs into media pages,
 * and sets the two file hooks. isPlayableMedia answers whether a path can be played, and openMedia
 * pushes a player for it on the navigator around the calling widget. Both ways to the player pass
 * through makePlayer, which settles bridge, account, title and first path before the screen is
 * built.
 */
#include "app/media/pages/orvo_media_pages_registration.h"

#include "app/media/orvo_native_media_policy.h"
#include "app/media/pages/orvo_devidivi_page.h"
#include "app/media/pages/orvo_native_media_player_screen.h"
#include "app/media/pages/orvo_news_page.h"
#include "app/media/pages/orvo_native_apps_screen.h"
#include "app/media/pages/orvo_radio_screen.h"
#include "app/media/pages/orvo_youtube_screen.h"
#include "app/media/orvo_radio_controller.h"
#include "app/media/pages/orvo_voice_recorder_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_navigator.h"

namespace {

OrvoNativeMediaPlayerScreen* makePlayer(OrvoNativeAppsStatesPort* bridge, OrvoAuthController* auth, const QString& title,
                                        std::optional<QString> initialPath = std::nullopt) {
  OrvoNativeMediaPlayerInputs inputs;
  // The shell hands over the process bridge as its event stream; it also carries the calls.
  inputs.states = bridge;
  // The cross-cast gives null for a null port, and for a port object that is not also an
  // OrvoNativeAppsBridge.
  inputs.bridge = dynamic_cast<OrvoNativeAppsBridge*>(bridge);
  // Both or neither: without a bridge the event port is dropped too, so the player takes its
  // shared instance for calls and events alike and does not mix two hosts.
  if (!inputs.bridge) inputs.states = nullptr;
  inputs.auth = auth;
  // An empty title leaves the default of the inputs struct in place.
  if (!title.isEmpty()) inputs.title = title;
  inputs.initialPath = std::move(initialPath);
  return new OrvoNativeMediaPlayerScreen(std::move(inputs));
}

}  // namespace

void orvoRegisterMediaPages(OrvoShellRegistry& registry, std::optional<OrvoDeviDiviLibrary::Options> deviDivi) {
  registry.pages.set<OrvoNativeMediaPlayerScreenInputs>(
      [](const OrvoNativeMediaPlayerScreenInputs& in) { return makePlayer(in.bridge, in.auth, in.title); });
  // The options are captured by value, since the factory can run long after this function has
  // returned.
  registry.pages.set<OrvoDeviDiviPageInputs>(
      [deviDivi](const OrvoDeviDiviPageInputs& in) { return orvoMakeDeviDiviPage(in, deviDivi); });
  registry.fileMedia.isPlayableMedia = [](const QString& path) { return isOrvoPlayableMedia(path); };
  registry.fileMedia.openMedia = [](QWidget* context, const QString& path, OrvoAuthController* auth) {
    // Without a navigator above the widget nothing is opened and no player is built.
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(context);
    if (!navigator) return;
    navigator->push(new OrvoRoute(makePlayer(nullptr, auth, {}, path)));
  };
  // The home's radio is always the media library's controller.
  registry.pages.set<OrvoRadioScreenInputs>([](const OrvoRadioScreenInputs& in) -> QWidget* {
    return new OrvoRadioScreen(dynamic_cast<OrvoRadioController*>(in.radio));
  });
  registry.pages.set<OrvoYoutubeScreenInputs>([](const OrvoYoutubeScreenInputs& in) -> QWidget* {
    return new OrvoYoutubeScreen(OrvoYoutubeSearch(in.cloudCall));
  });
  registry.pages.set<OrvoNativeAppsScreenInputs>(
      [](const OrvoNativeAppsScreenInputs& in) -> QWidget* { return new OrvoNativeAppsScreen(in.auth); });
  registry.pages.set<OrvoVoiceRecorderPageInputs>(
      [](const OrvoVoiceRecorderPageInputs& inputs) { return orvoMakeVoiceRecorderPage(inputs); });
  registry.pages.set<OrvoNewsPageInputs>([](const OrvoNewsPageInputs& inputs) -> QWidget* {
    // The shell's opener runs on by itself; the page only hands it the address.
    OrvoAddressOpener open = inputs.openSource;
    // The opener is captured as a copy that outlives the inputs; an empty one makes the callback
    // do nothing.
    return new OrvoNewsPage(inputs.ownerScope, [open](QString address) {
      if (open) open(std::move(address));
    });
  });
}
