#include "app/native/orvo_native_registration.h"

#include "app/native/native_zirazovi.h"
#include "app/native/orvo_boost_pipeline.h"
#include "app/native/orvo_boost_tool_text.h"
#include "app/native/orvo_native_boost.h"
#include "app/native/orvo_native_input_registry.h"
#include "app/native/orvo_vaderez_material_loader.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterNative(OrvoShellRegistry& registry) {
  registry.nativePrograms.boostFailureMessage = [](const std::exception_ptr& failure, const QString& label) {
    return orvoBoostFailureMessage(failure, label);
  };
  registry.nativePrograms.vaderezPayload = [](QString question) { return orvoVaderezMaterialLoader().payload(std::move(question)); };
  registry.nativePrograms.input = [](const OrvoNativeBoostMissionInputAdapters& adapters,
                                     const OrvoNativeMissionaryPageBuilder& missionaryPage) {
    return OrvoNativeBoostMissionInputRegistry::typed(adapters, missionaryPage);
  };
  registry.nativePrograms.reportPipeline = [](std::function<QCoro::Task<QString>()> idTokens, OrvoNativeReportRequest request) {
    return orvoRunConnectedReportPipeline(std::move(idTokens), {}, std::move(request));
  };
  registry.rozezorir.boostPipeline = [](OrvoBoostPhaseCall call, OrvoNativeReportRequest request) {
    return runOrvoBoostPipeline(std::move(call), std::move(request));
  };
  registry.pages.set<OrvoNativeBoostInputs>([](const OrvoNativeBoostInputs& inputs) { return new OrvoNativeBoost(inputs); });
  registry.pages.set<OrvoNativeZirazoviInputs>([](const OrvoNativeZirazoviInputs& in) -> QWidget* {
    OrvoNativeZirazoviFields fields;
    fields.onBack = in.callbacks.back;
    fields.onHome = in.callbacks.home;
    fields.universityBuilder = in.universityPage;
    return new OrvoNativeZirazovi(std::move(fields));
  });
}
