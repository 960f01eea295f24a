#include "app/native/orvo_native_registration.h"

#include "app/native/orvo_boost_tool_text.h"
#include "app/native/orvo_native_vedodivo.h"
#include "app/native/orvo_vaderez_material_loader.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterNative(OrvoShellRegistry& registry) {
  registry.nativePrograms.boostFailureMessage = [](const std::exception_ptr& failure, const QString& label) {
    return orvoBoostFailureMessage(failure, label);
  };
  registry.nativePrograms.vaderezPayload = [](QString question) { return orvoVaderezMaterialLoader().payload(std::move(question)); };
  registry.nativePrograms.input = [](const OrvoNativeBoostMissionInputAdapters& adapters) {
    QHash<OrvoNativeInputProgram, OrvoNativePageBuilder> builders;
    builders.insert(OrvoNativeInputProgram::vedodivo, [adapters](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
      return new OrvoNativeVedodivo(callbacks.back, callbacks.home, adapters);
    });
    return builders;
  };
}
