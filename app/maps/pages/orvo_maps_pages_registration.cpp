#include "app/maps/pages/orvo_maps_pages_registration.h"

#include "app/maps/pages/orvo_native_varurizoru.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterMapsPages(OrvoShellRegistry& registry) {
  registry.nativePrograms.missionaryPage = [](const OrvoNativePageCallbacks& callbacks,
                                              const OrvoNativeBoostMissionInputAdapters& adapters) -> QWidget* {
    return new OrvoNativeVarurizoru(callbacks.back, callbacks.home, adapters);
  };
}
