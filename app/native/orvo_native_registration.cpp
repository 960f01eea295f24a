/*
 * Fills a shell registry with the concrete page builders and operations, so that code opening a
 * page goes through the registry and needs none of the page classes named here. Pages are entered
 * under the type of their inputs; the tables and operations go into fields of
 * registry.nativePrograms and registry.rozezorir. Registration itself makes no page: a lambda does
 * so when it is called with inputs. The two table entries hold a pointer to the registry's own
 * pages, so the registry must stay at its address for as long as they can be called.
 */
#include "app/native/orvo_native_registration.h"

#include "app/native/lite_suites.h"
#include "app/native/lite_throne_workspaces.h"
#include "app/native/native_account_personal.h"
#include "app/native/native_desktop_tools.h"
#include "app/native/native_profile_programs.h"
#include "app/native/native_profile_system_sounds.h"
#include "app/native/native_zirazovi.h"
#include "app/native/orvo_boost_pipeline.h"
#include "app/native/orvo_boost_tool_text.h"
#include "app/native/orvo_native_boost.h"
#include "app/native/orvo_native_input_registry.h"
#include "app/native/orvo_vaderez_material_loader.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_root_ports.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

// The profile over the home's online binding and the app-wide activity reporter.
OrvoNativeProfileFields connectedProfileFields(const OrvoNativeProfilePageInputs& in) {
  OrvoNativeProfileFields fields;
  fields.onBack = in.onBack;
  fields.onHome = in.onHome;
  // With no online port, loadStats and saveProfile keep their default values. The lambdas hold the
  // raw pointer, so the port has to outlive any call the page makes through them.
  if (OrvoOnlineAdapterPort* online = in.online) {
    fields.loadStats = [online] { return online->loadPersonalStats(); };
    fields.saveProfile = [online](QString displayName, QString templeName, QString handle, QString aboutMe) {
      return online->savePersonalProfile(std::move(displayName), std::move(templeName), std::move(handle), std::move(aboutMe));
    };
  }
  if (in.dailyActivity) {
    // The reporter can be destroyed while the page is open; the guarded pointer then turns null
    // and the three lambdas below test it on each call.
    const QPointer<OrvoDailyActivityReporterPort> reporter(in.dailyActivity);
    // A reporter that is gone gives no value rather than 0, which would read as a day without use.
    fields.usageToday = [reporter]() -> std::optional<qint64> {
      if (!reporter) return std::nullopt;
      return reporter->timeline().todayMilliseconds();
    };
    // The page's context is the receiver, so Qt drops the connection when that object dies and
    // onChange is not called for a closed page.
    fields.activity = [reporter](QObject* context, std::function<void()> onChange) {
      if (reporter) QObject::connect(reporter, &OrvoDailyActivityReporterPort::changed, context, std::move(onChange));
    };
    // Starts from an empty object, so a missing reporter or missing progress gives {} and not
    // null. With 3 rings at level 2 the result is {"ringCount":3,"rewardLevel":2}, in that order.
    fields.liveStats = [reporter] {
      nlohmann::ordered_json live = nlohmann::ordered_json::object();
      if (const std::optional<OrvoDailyRewardProgress> progress = reporter ? reporter->value() : std::nullopt) {
        live["ringCount"] = progress->ringCount;
        live["rewardLevel"] = progress->rewardLevel;
      }
      return live;
    };
  }
  return fields;
}

}  // namespace

void orvoRegisterNative(OrvoShellRegistry& registry) {
  // The personal programs' table owns the twelve slugs.
  const OrvoPageRegistry* pages = &registry.pages;
  // The table is made anew on each call. Passing the pointer on, not a copy, lets the builders see
  // pages that are registered further down in this function.
  registry.nativePrograms.personal = [pages] {
    QHash<QString, OrvoNativePageBuilder> table;
    // A slug that came twice would keep the later builder, since insert replaces.
    for (const auto& [slug, builder] : orvoAccountPersonalProgramBuilders(pages)) table.insert(slug, builder);
    return table;
  };
  registry.pages.set<OrvoNativeProfilePageInputs>([](const OrvoNativeProfilePageInputs& in) -> QWidget* {
    return new OrvoNativeProfilePage(connectedProfileFields(in));
  });
  registry.nativePrograms.boostFailureMessage = [](const std::exception_ptr& failure, const QString& label) {
    return orvoBoostFailureMessage(failure, label);
  };
  registry.nativePrograms.vaderezPayload = [](QString question) { return orvoVaderezMaterialLoader().payload(std::move(question)); };
  registry.nativePrograms.input = [](const OrvoNativeBoostMissionInputAdapters& adapters,
                                     const OrvoNativeMissionaryPageBuilder& missionaryPage) {
    return OrvoNativeBoostMissionInputRegistry::typed(adapters, missionaryPage);
  };
  // idTokens is a function giving a task, not a finished token, so a token can be asked for during
  // the run. The empty braces leave the middle argument at its default value.
  registry.nativePrograms.reportPipeline = [](std::function<QCoro::Task<QString>()> idTokens, OrvoNativeReportRequest request) {
    return orvoRunConnectedReportPipeline(std::move(idTokens), {}, std::move(request));
  };
  // Takes the same request type as the entry above, but the caller brings the phase call itself
  // instead of a source of tokens.
  registry.rozezorir.boostPipeline = [](OrvoBoostPhaseCall call, OrvoNativeReportRequest request) {
    return runOrvoBoostPipeline(std::move(call), std::move(request));
  };
  registry.pages.set<OrvoNativeBoostInputs>([](const OrvoNativeBoostInputs& inputs) { return new OrvoNativeBoost(inputs); });
  // The same shape as the personal table, but its adapters arrive with each call, so builders from
  // two calls can work on different adapters.
  registry.nativePrograms.profile = [pages](const OrvoCanonicalProfileAdapters& adapters) {
    QHash<QString, OrvoNativePageBuilder> table;
    for (const auto& [id, builder] : OrvoCanonicalProfileRegistry::byId(adapters, pages)) table.insert(id, builder);
    return table;
  };
  registry.pages.set<OrvoSystemSoundsPageInputs>([](const OrvoSystemSoundsPageInputs& inputs) {
    return orvoSystemSoundsPage(inputs.adapters, inputs.onReturnHome);
  });
  registry.pages.set<OrvoNativeZirazoviInputs>([](const OrvoNativeZirazoviInputs& in) -> QWidget* {
    OrvoNativeZirazoviFields fields;
    fields.onBack = in.callbacks.back;
    fields.onHome = in.callbacks.home;
    fields.universityBuilder = in.universityPage;
    return new OrvoNativeZirazovi(std::move(fields));
  });
  registry.pages.set<OrvoNativeDesktopNotebookInputs>(
      [](const OrvoNativeDesktopNotebookInputs& in) -> QWidget* { return new OrvoNativeDesktopNotebook(in.onBack); });
  registry.pages.set<OrvoNativeTrinityCoreInputs>([](const OrvoNativeTrinityCoreInputs& in) -> QWidget* {
    // The braces fill the fields by position, so this order has to follow the declaration; two
    // values of the same type could trade places without a compile error.
    return new OrvoNativeTrinityCore(
        {in.platformLabel, in.boundaryLabel, in.efficiencyMode, in.onOpenSettings, in.onBack, in.route});
  });
  registry.pages.set<OrvoLiteThroneRoomInputs>([](const OrvoLiteThroneRoomInputs& in) -> QWidget* {
    return new OrvoLiteThroneRoom(in);
  });
  // The page takes nothing from its inputs here; the type serves as the key under which the page
  // is found.
  registry.pages.set<OrvoLiteRevuvInputs>([](const OrvoLiteRevuvInputs&) -> QWidget* { return new OrvoLiteRevuv; });
  registry.pages.set<OrvoLiteTreasuryInputs>([](const OrvoLiteTreasuryInputs&) -> QWidget* { return new OrvoLiteTreasury; });
  registry.pages.set<OrvoLiteDeveloperInputs>([](const OrvoLiteDeveloperInputs& in) -> QWidget* {
    return new OrvoLiteDeveloper(in.platformLabel, in.boundaryLabel);
  });
}
