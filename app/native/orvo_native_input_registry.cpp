/*
 * Builds a map from each native input program to a function that creates its page. No page is made
 * here: each builder creates a new widget whenever it is called with the navigation callbacks.
 */
#include "app/native/orvo_native_input_registry.h"

#include "app/native/orvo_native_boost.h"
#include "app/native/orvo_native_report_pipeline.h"
#include "app/native/orvo_native_vedodivo.h"

QMap<OrvoNativeInputProgram, OrvoNativePageBuilder> OrvoNativeBoostMissionInputRegistry::typed(
    const OrvoNativeBoostMissionInputAdapters& adapters, const OrvoNativeMissionaryPageBuilder& missionaryPage) {
  using P = OrvoNativeInputProgram;
  QMap<P, OrvoNativePageBuilder> builders;
  // The builders capture the adapters by value, because they can be called long after the
  // reference passed to typed() has ended.
  builders.insert(P::boost, [adapters](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
    return new OrvoNativeBoost(OrvoNativeBoostInputs{callbacks, std::nullopt, false, false, adapters});
  });
  builders.insert(P::ministry, [adapters](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
    return new OrvoNativeMinistry(callbacks.back, callbacks.home, adapters);
  });
  // An empty builder would throw when called, so the program is left out and its key is absent
  // from the map.
  if (missionaryPage) {
    builders.insert(P::missionary, [adapters, missionaryPage](const OrvoNativePageCallbacks& callbacks) {
      return missionaryPage(callbacks, adapters);
    });
  }
  builders.insert(P::vedodivo, [adapters](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
    return new OrvoNativeVedodivo(callbacks.back, callbacks.home, adapters);
  });
  return builders;
}
