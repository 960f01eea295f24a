// The native programs as the home builds them: the page builders of the three program tables, the
// operation records the home hands those programs, and the pages the home builds with them.
//
// A builder makes one page with the back and home callbacks the home made for the page stack
// that will hold it. The owners fill the tables from their orvoRegister… call:
//   registry.nativePrograms.personal = [] { return QHash<QString, OrvoNativePageBuilder>{...}; };
// An empty slot (or a slug missing from a table) leaves the program without that builder.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_adapter_result.h"
#include "app/ports/orvo_home_ports.h"
#include "app/ports/orvo_native_input_adapters.h"
#include "app/ports/orvo_route_ids.h"
#include "app/sounds/orvo_os_sound_diagnostics.h"
#include "app/sounds/orvo_os_sound_event.h"
#include "app/sounds/orvo_os_sound_preferences.h"

class QWidget;

// Back pops the top route of the page stack holding the page; home pops it to its first route.
struct OrvoNativePageCallbacks {
  std::function<void()> back;
  std::function<void()> home;
};

using OrvoNativePageBuilder = std::function<QWidget*(const OrvoNativePageCallbacks& callbacks)>;

// In the order the input programs are listed.
enum class OrvoNativeInputProgram { boost, ministry, missionary, vedodivo };

// The Missionaries page bound to an input programs' record.
using OrvoNativeMissionaryPageBuilder =
    std::function<QWidget*(const OrvoNativePageCallbacks& callbacks, const OrvoNativeBoostMissionInputAdapters& adapters)>;

// The Rovoda Maps host operations (personal and public maps, fusion). None is connected, so the
// record is empty; the studio says so in its own sentences.
struct OrvoRovodaMapsAdapters {};

// The profile programs' operations (Rovoda Maps, System Sounds, Diagnostics & Settings). An absent
// operation means not connected.
struct OrvoCanonicalProfileAdapters {
  OrvoRovodaMapsAdapters rovodaMapsAdapters;
  // Copies taken when the record was made; absent without a sound runtime.
  std::optional<OrvoOsSoundSettingsState> osSoundSettings;
  std::optional<OrvoOsSoundDiagnosticsSnapshot> osSoundDiagnostics;
  std::function<QCoro::Task<OrvoCanonicalAdapterResult<OrvoOsSoundSettingsState>>(OrvoOsSoundSettingsState)>
      applyOsSoundSettings;
  std::function<QCoro::Task<OrvoCanonicalAdapterResult<bool>>(OrvoOsSoundTheme)> previewOsSoundTheme;
  std::function<QCoro::Task<OrvoCanonicalAdapterResult<bool>>()> runOsSoundEssentialTest;
  std::function<QCoro::Task<OrvoCanonicalAdapterResult<bool>>()> stopOsSoundEssentialTest;
  std::function<QCoro::Task<OrvoCanonicalAdapterResult<OrvoOsSoundDiagnosticsSnapshot>>()> refreshOsSoundDiagnostics;
  // The Zuror Izezadiz page for the signed-in account, or null while it is not registered.
  std::function<QWidget*()> unityLearningPage;
};

// The three builder tables, each made on request.
struct OrvoNativeProgramTables {
  // Keyed by program slug: profile, wallet, mail, tutorial, vivor, dozud, accent, paint, calendar,
  // chef, news, journal.
  std::function<QHash<QString, OrvoNativePageBuilder>()> personal;
  // Keyed by slug: rovoda-maps, counselor, guide, healing, diagnostics-settings.
  std::function<QHash<QString, OrvoNativePageBuilder>(const OrvoCanonicalProfileAdapters&)> profile;
  // The input programs' builders over one record, in program order; the Missionaries builder is
  // `missionaryPage` below, handed in by the home (its owner registers apart from the table's).
  std::function<QMap<OrvoNativeInputProgram, OrvoNativePageBuilder>(const OrvoNativeBoostMissionInputAdapters& adapters,
                                                                    const OrvoNativeMissionaryPageBuilder& missionaryPage)>
      input;
  OrvoNativeMissionaryPageBuilder missionaryPage;
  // Fills the missions' operations of an input programs' record (GPS fix, ZIP origin, ZIP load and
  // save, places search, arrival check, mission reward) over the home's location service (asked
  // at each read; null once the home is gone) and its signed-in cloud call.
  std::function<void(OrvoNativeBoostMissionInputAdapters& adapters, std::function<OrvoLocationServicePort*()> location,
                     OrvoCloudCall call)>
      missionOperations;

  // The Boost program's own parts of the home's Boost tool operation: the sentence for a failed
  // request (label "Vaderez" or "Boost") and the Vaderez teacher prompt for a question. The home
  // offers the tool operation once both are filled.
  std::function<QString(const std::exception_ptr& failure, const QString& label)> boostFailureMessage;
  std::function<QCoro::Task<QString>(QString question)> vaderezPayload;
  // The home's report-pipeline operation over the signed-in account's ID tokens: never raises; the
  // request's callbacks run inside it.
  std::function<QCoro::Task<OrvoNativeAdapterResult<OrvoNativeReportOutput>>(std::function<QCoro::Task<QString>()> idTokens,
                                                                             OrvoNativeReportRequest request)>
      reportPipeline;
};

// Pages the home builds for these programs (made through the page registry).

// The Boost program: on a tool, on the ministry pipeline or on its menu.
struct OrvoNativeBoostInputs {
  OrvoNativePageCallbacks callbacks;
  std::optional<OrvoNativeBoostRoute> initialRoute;
  bool ministry = false;
  bool trinityMenu = true;  // Zizerod naming
  OrvoNativeBoostMissionInputAdapters adapters;
};

// System Sounds over the profile operations; `onReturnHome` shows the home.
struct OrvoSystemSoundsPageInputs {
  OrvoCanonicalProfileAdapters adapters;
  std::function<void()> onReturnHome;
};

// Zirazovi with its university builder (null while the university is not registered).
struct OrvoNativeZirazoviInputs {
  OrvoNativePageCallbacks callbacks;
  std::function<QWidget*()> universityPage;
};
