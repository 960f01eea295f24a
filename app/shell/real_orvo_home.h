// The home shell: the component on the tab host's home layer. It owns the session-wide services
// every program is opened with (made from the registry's factories in a fixed order, the
// per-account ones bound to the account signed in when they were made), plays and shows the
// incoming call, shows the branded workspace with the persona panes, and opens every page.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/ports/trinity_source_route.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_os_sound_event.h"
#include "app/sounds/orvo_os_sound_runtime.h"
#include "app/workspace/tamberlo_customer_browser.h"
#include "app/workspace/tamberlo_favorites.h"

class OrvoBibleRepository;
class OrvoIncomingCallSoundOwner;
class OrvoSoundGlowController;
class OrvoSoundGlowMeter;
class OrvoSoundGlowPreferences;
class OrvoTamberloFavoritesBar;
class OrvoTamberloWorkspace;
class OrvoTrinitySession;
class OrvoTrinityTransport;
class QStackedLayout;
class RealOrvoHome;
class RealOrvoHomeOpeners;
class OrvoNavigatorProgressPort;

// The home's persona destinations, in pane order.
const QList<OrvoDestination>& orvoHomePersonas();

struct RealOrvoHomeServices {
  // The programs' factories and pages (shared: the home may outlive the builder's copy).
  std::shared_ptr<const OrvoShellRegistry> registry;
  std::function<OrvoEnvironmentMap()> environment;  // the process environment, desktop-adjusted
  // The platform's alert sound, played at once and every ringInterval while a call rings.
  std::function<void()> alertSound;
  std::chrono::milliseconds ringInterval{2000};
  // The sound start's first wait (completes at once in this build).
  std::function<QCoro::Task<void>()> initializeSound;
  // The whole sound start in place of the bootstrap's (tests hand in a running runtime); empty: the
  // bootstrap's, which in this build never yields a runtime.
  std::function<QCoro::Task<OrvoOsSoundRuntimeStartResult>()> startOsSound;
  OrvoOsSoundRuntimeBootstrap::AssetTextLoader assetLoader;
  // The Zizerod transport for a token and owner source; null when the build has no chat backend.
  std::function<std::unique_ptr<OrvoTrinityTransport>(std::function<QCoro::Task<QString>()>, std::function<QString()>)>
      makeTrinityTransport;
  OrvoBibleRepository* bible = nullptr;  // the shared repository when null
  OrvoTamberloFavoritesStore favorites;
  OrvoBrowserRunner linkRunner;  // how outside links reach the browser (the system opener when empty)

  // Hooks of the route layer, the openers and the Rodoze Dizor (empty until they are built).
  std::function<QList<OrvoRingPressDestination>()> ringDestinations;
  std::function<QCoro::Task<void>(RealOrvoHome& home, QString id)> openRingPressDestination;
  std::function<void(RealOrvoHome& home)> openTempleSuite;
  std::function<void(RealOrvoHome& home)> openPhone;
  std::function<void(RealOrvoHome& home)> openQuenmar;
};

class RealOrvoHome : public QWidget {
  Q_OBJECT
 public:
  RealOrvoHome(OrvoHomeShellInputs inputs, RealOrvoHomeServices services, QWidget* parent = nullptr);
  ~RealOrvoHome() override;

  // Ends everything in its fixed order; also run by the destructor. Safe to call twice.
  void dispose();
  bool isMounted() const { return mounted_; }

  // Pages.
  // Shows a program page inside the route frame: in a new tab when a tab host is attached, else
  // pushed onto the page stack that holds the home.
  void open(QWidget* page, std::optional<OrvoOsSoundRouteSettings> soundRouteSettings = std::nullopt,
            const QString& routeName = QString());
  void selectDestination(int index);
  void showWorkspaceHome();
  void returnDashboardHome();
  QCoro::Task<void> closeWorkspacePage();
  void showComingSoon(const QString& name);
  // The lite desktop page, or null while it is not registered.
  QWidget* desktop();
  TrinitySourceRoute protectedSourceRoute(const QString& accountId) const;
  QCoro::Task<void> openProtectedSource(QString address, QString accountId);
  void openTempleSuite();
  void openAccountPage();

  // Sounds.
  void emitOsSound(OrvoOsSoundEvent event);
  // The running sound runtime, or none (also when its start failed).
  QCoro::Task<std::shared_ptr<OrvoOsSoundRuntime>> readyOsSoundRuntime();
  QString osSoundUnavailableMessage() const;

  // The Rozezorir job the research opener started; the home closes it when it ends.
  void setRozezorirJob(std::unique_ptr<OrvoRozezorirJobPort> job);
  OrvoRozezorirJobPort* rozezorirJob() const { return rozezorirJob_.get(); }

  // What the openers read.
  OrvoAuthController* authController() const { return inputs_.authController; }
  const OrvoHomeShellInputs& inputs() const { return inputs_; }
  const OrvoPageRegistry* pages() const;
  OrvoRadioControllerPort* radio() const { return radio_.get(); }
  OrvoGlowControllerPort* glow() const { return glow_.get(); }
  OrvoLocationServicePort* locationService() const { return location_.get(); }
  OrvoAppsControllerPort* apps() const { return apps_.get(); }
  OrvoVoiceServicePort* voice() const { return voice_.get(); }
  OrvoOnlineAdapterPort* onlineBinding() const { return onlineBinding_.get(); }
  OrvoSocialNavigatorPort* online() const { return online_.get(); }
  // The collaboration the online adapter holds, or null.
  OrvoSocialCollaborationPort* collaboration() const { return collaboration_.lock().get(); }
  // The study progress the study library handed over last, or null.
  OrvoNavigatorProgressPort* navigatorProgress() const { return navigatorProgress_.get(); }
  OrvoNewsReadingClientPort* news() const { return news_.get(); }
  OrvoTrinityFriendsClientPort* trinityFriends() const { return trinityFriends_.get(); }
  OrvoTrinityTransport* trinityTransport() const { return trinityTransport_.get(); }
  OrvoTrinitySession* trinitySession() const { return trinitySession_.get(); }
  OrvoSoundGlowController* soundGlow() const { return soundGlow_; }
  const std::optional<OrvoOsSoundRuntimeStartResult>& soundStartResult() const { return soundStartResult_; }
  int soundFilterFrequency() const { return soundFilterFrequency_; }
  int soundFilterQuality() const { return soundFilterQuality_; }
  // The uid the community stack was bound to ("" when signed out).
  const QString& onlineUid() const { return onlineUid_; }
  // The gift opener the online adapter was made with.
  const OrvoInventoryGiftOpener& inventoryGiftOpener() const { return giftOpener_; }

  // The dashboard's state.
  int selectedPane() const { return selected_; }
  QWidget* pane(int index) const;
  OrvoTamberloWorkspace* workspace() const { return workspace_; }
  OrvoTamberloFavoritesBar* favoritesBar() const { return favoritesBar_; }
  QList<OrvoButton*> personaButtons() const { return personaButtons_; }
  bool incomingDialogShown() const { return incomingDialogShown_; }
  bool isRinging() const { return ringTimer_ != nullptr; }

 Q_SIGNALS:
  // Every event the home emits, whether or not a sound runtime plays it.
  void osSoundRequested(OrvoOsSoundEvent event);
  void osSoundSettled();

 protected:
  bool event(QEvent* event) override;

 private:
  friend class RealOrvoHomeOpeners;

  void initState();
  QWidget* build();
  void connectOnline();
  void connectTrinity();
  void replaceOnlineIdentity();
  void closeTrinity();
  QCoro::Task<void> initializeOsSoundRuntime();
  QCoro::Task<void> initializeSoundGlow();
  void handleGlobalCallState(const OrvoCallSnapshot& snapshot);
  QCoro::Task<void> showIncomingCall(OrvoCallSnapshot snapshot);
  void startIncomingRinging();
  void stopIncomingRinging();
  QWidget* buildPane(const OrvoDestination& persona);
  QWidget* buildDashboard();
  void rebuildPersonaBar();
  QString currentUid() const;

  OrvoHomeShellInputs inputs_;
  RealOrvoHomeServices services_;
  const OrvoHomeServiceFactories* factories_;
  bool mounted_ = false;
  bool disposed_ = false;
  bool firstFrameDone_ = false;

  std::unique_ptr<OrvoRadioControllerPort> radio_;
  int soundFilterFrequency_ = 0;
  int soundFilterQuality_ = 0;
  std::unique_ptr<OrvoGlowControllerPort> glow_;
  std::unique_ptr<OrvoLocationServicePort> location_;
  QString onlineUid_;
  OrvoInventoryGiftOpener giftOpener_;
  std::unique_ptr<OrvoOnlineAdapterPort> onlineBinding_;
  std::weak_ptr<OrvoSocialCollaborationPort> collaboration_;
  std::unique_ptr<OrvoSocialNavigatorPort> online_;
  std::unique_ptr<OrvoAppsControllerPort> apps_;
  std::shared_ptr<OrvoPhoneServicePort> phone_;
  std::unique_ptr<OrvoVoiceServicePort> voice_;
  std::unique_ptr<OrvoIncomingCallSoundOwner> incomingCallSoundOwner_;
  QMetaObject::Connection callStates_;
  QTimer* ringTimer_ = nullptr;
  bool incomingDialogShown_ = false;
  std::optional<QString> lastCallId_;
  std::optional<OrvoCallStage> lastCallStage_;
  std::shared_ptr<OrvoOsSoundRuntimeBootstrap> osSoundBootstrap_;
  bool osSoundSettled_ = false;
  std::optional<OrvoOsSoundRuntimeStartResult> soundStartResult_;
  std::shared_ptr<OrvoOsSoundRuntime> soundRuntime_;
  OrvoSoundGlowMeter* soundGlowMeter_ = nullptr;
  std::shared_ptr<OrvoSoundGlowPreferences> soundGlowPreferences_;
  OrvoSoundGlowController* soundGlow_ = nullptr;
  std::optional<QString> trinityUid_;
  std::unique_ptr<OrvoNewsReadingClientPort> news_;
  std::unique_ptr<OrvoTrinityFriendsClientPort> trinityFriends_;
  std::unique_ptr<OrvoTrinityTransport> trinityTransport_;
  std::unique_ptr<OrvoTrinitySession> trinitySession_;
  std::unique_ptr<OrvoRozezorirJobPort> rozezorirJob_;
  std::shared_ptr<OrvoNavigatorProgressPort> navigatorProgress_;

  std::array<QPointer<QWidget>, 3> loadedPanes_;
  int selected_ = 0;
  QStackedLayout* paneStack_ = nullptr;
  QWidget* personaBar_ = nullptr;
  QList<OrvoButton*> personaButtons_;
  OrvoTamberloWorkspace* workspace_ = nullptr;
  OrvoTamberloFavoritesBar* favoritesBar_ = nullptr;
};
