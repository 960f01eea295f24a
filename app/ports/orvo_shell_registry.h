// The one registry through which programs hand the shell their services and pages.
//
// How a subsystem plugs in:
//  1. Implement the port interfaces of its services (orvo_root_ports.h, orvo_home_ports.h) in its
//     own library; that library links orvo_ports, never the shell. A page the shell opens
//     gets an inputs record in a header of app/ports (orvo_home_pages.h shows the form).
//  2. Offer one call, `void orvoRegister<Subsystem>(OrvoShellRegistry& registry)`, that fills its
//     slots, for example
//       registry.root.journal = [] { return &myJournalPort(); };
//       registry.home.makeRadioController = [] { return std::make_unique<MyRadio>(); };
//       registry.pages.set<OrvoLiteBibleInputs>([](const OrvoLiteBibleInputs&) { return new MyShelf; });
//  3. Add that one call to app/shell/orvo_shell_wiring.cpp and its library to the shell's links.
// The root and the home never change for it: a slot left empty makes them skip the steps that
// use it, as when the subsystem is absent. No static self-registration: the linker drops objects
// nothing references.
#pragma once

#include <functional>
#include <memory>

#include "app/ports/orvo_file_pages.h"
#include "app/ports/orvo_home_pages.h"
#include "app/ports/orvo_home_ports.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_remote_browser.h"
#include "app/ports/orvo_root_ports.h"

class OrvoNavigatorObserver;
namespace orvo::engine {
class MessengerEnd;
}

// The root component's neighbours. Each slot is a factory or an accessor; empty means absent.
struct OrvoRootNeighbours {
  // Writing correction: the shared adaptive text engine and presence (not owned by the root).
  std::function<OrvoVavuRuvezOwnerPort*()> adaptiveTextEngine;
  std::function<OrvoVavuRuvezOwnerPort*()> presence;
  // Gives the shared channel engine the app's messenger end at start, and null when the root goes.
  std::function<void(orvo::engine::MessengerEnd* messenger)> installVavuRuvezMessenger;
  // A new page-stack observer over the shared presence; the caller owns it.
  std::function<OrvoNavigatorObserver*()> makeVavuRuvezNavigationObserver;
  // The host around the app, with the flags it starts with; the root owns it.
  std::function<OrvoVavuRuvezHostPort*(bool reducedMotion, bool awake)> makeVavuRuvezHost;

  // The shared journal (not owned).
  std::function<OrvoJournalLockPort*()> journal;
  // Saving conversations into the shared journal (not owned); the persona chat pane uses it.
  std::function<OrvoJournalSavePort*()> journalSaves;

  // The process-wide native-apps bridge (not owned).
  std::function<OrvoNativeAppsStatesPort*()> nativeAppsBridge;

  // Rewards: the activity reporter and the starting provision, owned by the root.
  std::function<std::unique_ptr<OrvoDailyActivityReporterPort>(OrvoDailyActivityReporterInputs)>
      makeDailyActivityReporter;
  std::function<std::unique_ptr<OrvoStartingProvisionPort>(OrvoStartingProvisionInputs)> makeStartingProvision;
};

// What the persona chat pane takes from other subsystems; read when a pane is made.
struct OrvoLivingChatNeighbours {
  // Filled by the study navigator; empty, a study hand-off cannot build its turns.
  OrvoNavigatorLivingTurn navigatorLivingTurn;
};

// What the Rozezorir resources take from programs above them; read per context. An empty slot
// leaves its resources out of the map.
struct OrvoRozezorirJobListing {
  QString title;
  QString employer;
  QString location;
  QString salary;
  QString applyUrl;
};
enum class OrvoRozezorirWorkoutLevel { easy, intermediate };
struct OrvoRozezorirWorkoutItem {
  QString exercise;  // the exercise's display name
  int sets = 0;
  QString kind;  // "repetitions", "duration" (seconds) or "distance" (metres)
  qint64 value = 0;
};
struct OrvoRozezorirNeighbours {
  // A job search by ZIP code (keywords, remote only, ZIP) through the given cloud call, refused
  // once the still-current test turns false.
  std::function<QCoro::Task<QList<OrvoRozezorirJobListing>>(OrvoCloudCall call, std::function<bool()> stillCurrent,
                                                            QString keywords, bool remoteOnly, QString zip)>
      jobsSearch;
  // A freshly drawn daily workout of that level.
  std::function<QList<OrvoRozezorirWorkoutItem>(OrvoRozezorirWorkoutLevel level)> workoutPlan;
  // The nine-phase report pipeline over a phase call that may journal and replay.
  OrvoBoostPipelineRun boostPipeline;
};

struct OrvoShellRegistry {
  OrvoRootNeighbours root;
  OrvoHomeServiceFactories home;
  OrvoPageRegistry pages;
  OrvoNativeProgramTables nativePrograms;
  // How the file pages hand media on, filled by the media pages; the file pages read it when they
  // are made, so the order of registration does not matter.
  OrvoFileMediaHooks fileMedia;
  // Filled by the cloud files, Helix and sharing programs; read by the Doda manager's pages.
  OrvoFileOrbNeighbours fileOrbs;
  OrvoLivingChatNeighbours livingChat;
  OrvoRozezorirNeighbours rozezorir;
  // The general browser, filled by the remote browser's pages; the giving pages open it.
  OrvoRemoteBrowserOpener remoteBrowser;
};
