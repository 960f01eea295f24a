/*
 * Puts two page factories into the shell's registry, one for the missionary program and one for
 * the Velmor Maps inputs; each builds a new page whenever the shell calls it.
 */
#include "app/maps/pages/orvo_maps_pages_registration.h"

#include <memory>

#include "app/maps/orvo_maps_store.h"
#include "app/maps/pages/orvo_maps_page.h"
#include "app/maps/pages/orvo_native_varurizoru.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterMapsPages(OrvoShellRegistry& registry, std::optional<OrvoMapTileConfig> tiles) {
  // Without a value the configuration already in force stays, so a call with no tiles does not
  // reset it.
  if (tiles) orvoSetMapTileConfig(std::move(*tiles));
  registry.nativePrograms.missionaryPage = [](const OrvoNativePageCallbacks& callbacks,
                                              const OrvoNativeBoostMissionInputAdapters& adapters) -> QWidget* {
    return new OrvoNativeVarurizoru(callbacks.back, callbacks.home, adapters);
  };
  // A store for each opening: its lock after an unreadable file lives as long as the page.
  registry.pages.set<OrvoMapsPageInputs>([](const OrvoMapsPageInputs& inputs) -> QWidget* {
    return new OrvoMapsPage(inputs.location, std::make_shared<OrvoMapsStore>(OrvoMapsStore::defaultRoot()), inputs.onBack,
                            inputs.onHome);
  });
}
