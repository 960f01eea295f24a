// The home's openers: each builds one program page with exactly the account values, services and
// callbacks it needs and shows it with the home's open(); the route layer turns a launcher id into
// one of them. An opener whose page is not registered opens nothing and answers false; the route
// layer then refuses the id, and the home's other callers write one debug line.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/shell/orvo_ring_press_routes.h"
#include "app/ports/orvo_ring_press_destination.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_program_pages.h"

class OrvoOsSoundRuntime;
class RealOrvoHome;
struct SuiteSection;
struct RealOrvoHomeServices;

// Where the System Sounds operations find the sound runtime: a wait that gives it once the sound
// start-up has finished (null when it failed), and the sentence for its absence.
struct OrvoOsSoundAdapterSource {
  std::function<QCoro::Task<std::shared_ptr<OrvoOsSoundRuntime>>()> runtime;
  std::function<QString()> unavailableMessage;
};

// The sound half of the profile operations; `current` (may be null) gives the copied values.
OrvoCanonicalProfileAdapters orvoOsSoundProfileAdapters(OrvoOsSoundAdapterSource source,
                                                        const std::shared_ptr<OrvoOsSoundRuntime>& current);

// The back and home callbacks of a page, acting on whichever page stack holds it when called.
OrvoNativePageCallbacks orvoPageStackCallbacks(const std::shared_ptr<QPointer<QWidget>>& page);
// Makes the page with the callbacks of the stack it will sit on; null when the builder makes none.
QWidget* orvoBuildWithPageCallbacks(const OrvoNativePageBuilder& builder);

class RealOrvoHomeOpeners {
 public:
  explicit RealOrvoHomeOpeners(RealOrvoHome& home) : home_(home) {}

  // Fills the home's empty route and opener hooks with these openers.
  static void install(RealOrvoHomeServices& services);
  // The enabled catalog destinations the home can open (the favourites picker offers these).
  static QList<OrvoRingPressDestination> ringDestinations();

  // The route layer. Fails with "Ring Press destination "<id>" has no Linux route." for an id the
  // support check refuses or whose page is not registered, before anything is popped or opened.
  QCoro::Task<void> openRingPressDestination(QString id);
  // Opens the page of a non-home route; false when its page is not available.
  bool dispatchRingRoute(const OrvoRingRoute& route);

  // Community.
  bool openQuenmar();
  bool openSocialSection(OrvoSocialSection section);
  bool openOnlineDestination(OrvoSocialDestination destination);
  // Chat and study.
  bool openServiceChat(const QString& icon, const QString& personaId, const QString& title,
                       std::optional<QString> initialDraft = std::nullopt,
                       std::function<QCoro::Task<nlohmann::ordered_json>(QString)> navigatorUlProvider = {},
                       std::function<void()> onNavigatorInteraction = {});
  bool openTempleChef();
  bool openNavigatorLibrary();
  bool openNavigatorZurideVuru(const QString& personaId, const QString& draft);
  // Media, research, shopping, finance, rewards.
  bool openDeviDivi();
  bool openDarirarOdad(std::optional<QString> initialQuery = std::nullopt);
  bool openTrinityShop(TrinityShopTab tab);
  bool openWalmart();
  bool openTavrenta();
  bool openRewards();
  bool openFitness();
  // World Giving for the account signed in now (or nobody), following later sign-ins.
  bool openSoravel();
  bool openPhone(bool messages = false);
  bool openDesktop();
  bool openTrinityPaint();
  bool openThroneRoom();
  // Waits for the sound set-up first; false at once when the page is not registered.
  bool openSound();
  void openVeradi();
  // Signed out: a snack bar; otherwise the Rozezorir page for the signed-in uid, over the job the
  // home holds while it runs a report of that uid, else over a new one.
  bool openRozezorir();
  // The module a Rozezorir report recommends, by its exact id; an unknown id opens the Rodoze Dizor.
  void openRozezorirApp(const QString& appId);

  // The Rodoze Dizor: the ten catalogue sections bound to these openers, opened on the page of
  // `category` when given.
  void openTempleSuite(std::optional<QString> category = std::nullopt);
  QList<SuiteSection> templeSections();
  SuiteSection rewardsSection();
  // The lite Bible on its own named, sounding route.
  bool openTempleBible();

  // Native programs.
  bool openNativeProgram(OrvoNativeProgram program);
  bool openBoostRoute(std::optional<OrvoNativeBoostRoute> route, bool ministry = false);
  bool openTrinityBoost();
  bool openNativeTrinitySystemRoute(OrvoNativeTrinityRoute route);
  bool openSystemSounds();
  // The builder a native program opens with (the hub shares it), or none.
  std::optional<OrvoNativePageBuilder> nativeProgramBuilder(OrvoNativeProgram program);
  // The native OS hub over fresh builder tables; its back and home close the page it sits on.
  QWidget* buildNativeOsHub();
  OrvoNativeBoostMissionInputAdapters connectedBoostAdapters();
  OrvoCanonicalProfileAdapters connectedProfileAdapters();
  QWidget* connectedProfilePage(const OrvoNativePageCallbacks& callbacks);

  // Shared builders: each answers a new page, or null while it is not registered.
  QWidget* buildZurevReader();
  QWidget* buildChurch(OrvoChurchSection initialSection = OrvoChurchSection::sacraments);
  QWidget* buildConnectedNews();
  QWidget* buildInventory();
  QWidget* buildJobs();
  QWidget* buildUniversity();
  QWidget* buildUnityLearningPage();
  QWidget* buildQuenmar(OrvoSocialSection section = OrvoSocialSection::home);

 private:
  template <typename Inputs>
  QWidget* make(const Inputs& inputs) const;
  template <typename Inputs>
  bool openPage(const Inputs& inputs);
  bool openBuilt(QWidget* page);
  // The home's own builder of profile, calendar, zirazovi, mail or Velmor Maps, while its page is registered.
  std::optional<OrvoNativePageBuilder> homeBuilder(OrvoNativeProgram program);
  template <typename Inputs>
  bool registered() const;
  std::optional<QString> uid() const;
  QPointer<RealOrvoHome> self() const;

  RealOrvoHome& home_;
};
