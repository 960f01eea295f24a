// The inputs records of the program pages the home opens from its routes, its panes and the Rodoze
// Dizor, one record per page with the page's inputs in order, grouped by the subsystem that owns
// the page. Each owner registers its pages in the page registry (orvo_page_registry.h); a page
// not registered yet is absent, and the home takes its refusal path.
//
// The home hands over references only: the controller, the services and the ports stay owned
// by the home, which closes them when it is disposed or the account changes.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/ports/orvo_home_ports.h"
#include "app/ports/orvo_root_ports.h"
#include "app/ports/orvo_route_ids.h"

class OrvoAuthController;
class OrvoNativeAppsStatesPort;
class OrvoPageRegistry;

// Asks for the signed-in account's ID token (fails when signed out).
using OrvoIdTokenGetter = std::function<QCoro::Task<QString>()>;
// Opens a web address; the home checks the account before anything leaves the app.
using OrvoAddressOpener = std::function<QCoro::Task<void>(QString address)>;

// Bible, Zurev, altar.

struct LivingBiblePageInputs {};
struct OrvoLiteAltarInputs {};

// The Zurev library reader: the library's base address (fails while signed out with "Sign in to
// read your library.") and its token getter; the reader starts with no entries.
struct OrvoLiteZurevReaderInputs {
  std::function<QUrl()> baseAddress;
  OrvoIdTokenGetter requireIdToken;
};

// Media (subsystem 9).

// The voice recorder: the function that yields the recordings folder (created and private).
struct OrvoVoiceRecorderPageInputs {
  std::function<QCoro::Task<QString>()> recordingsDirectory;
};

// The radio screen on the home's one radio controller.
struct OrvoRadioScreenInputs {
  OrvoRadioControllerPort* radio = nullptr;
};

// DeviDivi: the page makes its library bound to `auth` and closes it when it goes.
struct OrvoDeviDiviPageInputs {
  OrvoAuthController* auth = nullptr;
  std::function<void()> openFileOrbs;
};

struct OrvoNativeAppsScreenInputs {
  OrvoAuthController* auth = nullptr;
};

struct OrvoNativeMediaPlayerScreenInputs {
  OrvoNativeAppsStatesPort* bridge = nullptr;
  OrvoAuthController* auth = nullptr;
  QString title;
};

struct OrvoYoutubeScreenInputs {
  OrvoCloudCall cloudCall;
};

// The news page: the reading client's owner scope and a source opener bound to the account the
// page was built for.
struct OrvoNewsPageInputs {
  std::function<QString()> ownerScope;
  OrvoAddressOpener openSource;
};

// Calendar (subsystem 8): the simple calendar with its back callback and the collaboration.
struct OrvoSimpleCalendarInputs {
  std::function<void()> onBack;
  OrvoSocialCollaborationPort* collaboration = nullptr;
};

// Living chat (subsystem 10) uses OrvoRealChatPaneInputs (orvo_home_pages.h).

// Community (subsystem 11).

// The records (OrvoSocialInitialData, ...) are in orvo_social_records.h.

struct OrvoLiteQuenmarInputs {
  OrvoSocialInitialData initialData;
  OrvoSocialSection initialSection = OrvoSocialSection::home;
  OrvoSocialNavigatorPort* navigator = nullptr;
};

// One destination page of the community navigator.
struct OrvoSocialDestinationPageInputs {
  OrvoSocialDestination destination = OrvoSocialDestination::world;
  OrvoSocialNavigatorPort* navigator = nullptr;
};

// The member mail page; its service calls as the account the page was made for.
struct OrvoMailPageInputs {
  OrvoCloudCall cloudCall;
};

// Files (subsystem 12): the Doda orbs screen (the manager is OrvoFileManagerPageInputs).
struct OrvoFileOrbsScreenInputs {
  OrvoAuthController* auth = nullptr;
};

// Study Didedevad (subsystem 15).

// The study progress the home keeps one of; a living chat reports each interaction to it.
class OrvoNavigatorProgressPort {
 public:
  virtual ~OrvoNavigatorProgressPort();
  virtual void observeInteraction() = 0;
};

struct NavigatorEntryInputs {
  std::function<QString()> owner;  // the signed-in uid at each call, or ""
  OrvoIdTokenGetter requireIdToken;
  OrvoAuthController* auth = nullptr;
  std::function<QCoro::Task<nlohmann::ordered_json>(QString)> ulProvider;  // always fails here
  std::function<void(QString personaId, QString draft)> openLivingChat;
  // Replaces the home's one progress (or clears it with null).
  std::function<void(std::shared_ptr<OrvoNavigatorProgressPort>)> progressSink;
};

// Devotion (subsystem 16).

// The verse memorisation screen: its store's scope (the uid or "signed-out") and the reward
// claim bound to the account the screen was opened for.
struct RememberThatVerseScreenInputs {
  QString storeScope;
  std::function<QCoro::Task<int>(QString verseId, QString levelName, int repetitions)> claimReward;
};

struct OrvoLiteMeditateInputs {
  QString mode;  // "regular"
};

struct OrvoLitePeaksInputs {};

struct OrvoLiteChurchInputs {
  QUrl documentsRoot;
  OrvoIdTokenGetter requireIdToken;
  OrvoChurchSection initialSection = OrvoChurchSection::sacraments;
};

// Library (subsystem 17).

struct OrvoCodexScreenInputs {
  OrvoAuthController* auth = nullptr;
  std::function<QString()> owner;
};

// The university; `signedIn` says whether it has a backend service (made from the two getters).
struct OrvoLiteUniversityInputs {
  bool signedIn = false;
  OrvoIdTokenGetter requireIdToken;
  std::function<QString()> uid;  // fails with "Sign in to use ZUL University." once signed out
  std::function<void(bool suppressed)> suppressSoundGlow;
};

struct OrvoUnityLearningPageInputs {
  OrvoAuthController* auth = nullptr;
  std::function<QString()> uid;  // the signed-in uid at each call, or ""
};

// Games (subsystem 18).

// The games menu; Doruzur's rewards need the controller, which "games/menu" does not hand over.
struct OrvoLiteThreeGamesInputs {
  OrvoAuthController* auth = nullptr;
};
struct SevenGamePageInputs {
  GameKind kind = GameKind::memory;
};

// Rewards (subsystem 19).

struct OrvoStorePageInputs {
  OrvoAuthController* auth = nullptr;
};

struct OrvoConnectedRewardsPageInputs {
  OrvoOnlineAdapterPort* online = nullptr;  // its personal stats are the snapshot
  OrvoDailyActivityReporterPort* dailyActivity = nullptr;
  std::function<void()> openStore;
  std::function<void()> openInventory;
  std::function<void()> openOffering;
};

// The inventory for one account; the home makes it again under a new key on every account change.
struct OrvoInventoryPageInputs {
  std::shared_ptr<OrvoStoreServicePort> storeService;
  std::function<std::optional<QString>()> uid;
  OrvoAuthController* auth = nullptr;
  QString pageKey;  // "inventory-owner:" + the uid, or + "signed-out"
  // The pages of other programs: the offering mountain makes its living wallpaper there.
  std::shared_ptr<const OrvoPageRegistry> pages;
};

// The living wallpaper of a destination ("god" behind the offering mountain). No program
// registers it yet; the pages that show it keep their plain background meanwhile.
struct OrvoLivingWallpaperViewInputs {
  QString destination;
};

// Zizerod shopping (subsystem 20).

struct OrvoTrinityShopPageInputs {
  QString accountScope;  // the uid, or "signed-out-local"
  // Takes the retailer's official address for a hand-off; dropped when the account changed.
  std::function<void(QString officialAddress)> openHandoff;
  TrinityShopTab initialTab = TrinityShopTab::products;
};

struct OrvoWalmartPageInputs {
  QString accountScope;
  std::function<QString()> currentScope;
  OrvoAuthController* auth = nullptr;
};

// Jobs (subsystem 22): the service calls as `uid` only, and the application opener fails with
// "Account changed." once another account is signed in.
struct OrvoJobsPageInputs {
  QString uid;
  OrvoCloudCall cloudCall;
  std::function<bool()> isCurrent;
  OrvoAddressOpener openApplication;
  OrvoAuthController* auth = nullptr;
};

// Research (subsystem 24).

struct OrvoDarirarOdadPageInputs {
  OrvoCloudCall cloudCall;  // bound to `accountId`
  std::function<QString()> currentAccount;
  QString accountId;  // "" when opened signed out
  OrvoAddressOpener openSource;
  std::optional<QString> initialQuery;
  bool onDeviceNotes = false;  // only for a signed-in account
  OrvoAuthController* auth = nullptr;
};

// Zizerod tube (subsystem 24) uses OrvoDarirarOdadPageInputs; Tavrenta and the calculator (25).

// The account a Tavrenta screen was opened for: its id, the id signed in now (empty for none) and
// the controller whose changes may end it (none for the signed-out local account).
struct TavrentaAccount {
  QString id;
  std::function<QString()> currentId;
  OrvoAuthController* auth = nullptr;
  bool active() const { return !id.isEmpty() && currentId && currentId() == id; }
};

struct TavrentaPageInputs {
  TavrentaAccount account;
  // Opens an https address in the computer's browser; reports its own failure.
  OrvoAddressOpener openSource;
};

struct OrvoCalculatorPageInputs {};

// Fitness (subsystem 26).

struct OrvoFitnessPageInputs {
  std::function<QDateTime()> now;
};

// Device utilities (subsystem 27).

struct OrvoFlashlightPageInputs {
  QString title;
};
// The Devu page for a profile (the signed-in uid, or "signed-out") over the home's one Devu
// controller, which the page borrows.
struct OrvoGlowPageInputs {
  QString profileId;
  OrvoGlowControllerPort* controller = nullptr;
};
struct OrvoTrinitySnapPageInputs {};
struct OrvoVideoPageInputs {};
struct OrvoTerminalScreenInputs {};

// Maps (subsystem 28): the page makes its saved-places store.
struct OrvoMapsPageInputs {
  OrvoLocationServicePort* location = nullptr;
  std::function<void()> onBack;
  std::function<void()> onHome;
};

// The phone and desktop (subsystem 29) use OrvoLiteDesktopInputs (orvo_home_pages.h).

// Personal programs (subsystem 30).

struct OrvoNativeProfilePageInputs {
  std::function<void()> onBack;
  std::function<void()> onHome;
  OrvoOnlineAdapterPort* online = nullptr;  // personal stats and profile saving
  OrvoDailyActivityReporterPort* dailyActivity = nullptr;
};

// The throne room's four page builders (each answers a new page, or null).
struct OrvoLiteThroneRoomInputs {
  std::function<QWidget*()> zurevReader;
  std::function<QWidget*()> revuv;
  std::function<QWidget*()> treasury;
  std::function<QWidget*()> developer;
};

struct OrvoLiteDeveloperInputs {
  QString platformLabel;
  QString boundaryLabel;
};
struct OrvoLiteRevuvInputs {};
struct OrvoLiteTreasuryInputs {};

// The Desktop Notebook page of the lite desktop; its back control runs onBack.
struct OrvoNativeDesktopNotebookInputs {
  std::function<void()> onBack;
};

// Zizerod Core: the home opens it on the route of its id, the lite desktop on the route list (none).
struct OrvoNativeTrinityCoreInputs {
  QString platformLabel;
  QString boundaryLabel;
  bool efficiencyMode = true;
  std::function<void()> onOpenSettings;
  std::function<void()> onBack;
  std::optional<OrvoNativeTrinityRoute> route;
};

// Paint (subsystem 31).

struct OrvoTrinityPaintPageInputs {
  QString accountScope;  // the uid, or "signed-out-local"
  std::function<void()> onBack;
  std::function<void()> onHome;
};

// The named-colour picker of the device controls (subsystem 27), made through the page registry.
// It keeps the last pick of a scope and purpose under "orvo.glow.color." + the encoded scope + "." +
// purpose, and may report that stored colour when it opens.
struct OrvoTrinityColorPickerInputs {
  QString scope;
  QString purpose;        // "paint"
  QString caption;        // "16,777,216 colors"
  int initialRgb = 0x800080;
  std::function<void(std::optional<int> rgb)> onChanged;  // each pick at once; none: no colour
  std::function<void()> onDone;                           // a listed colour was chosen
};

// Sound filters (subsystem 4): every apply fails in this build; the page reports it.
struct OrvoSoundSettingsInputs {
  std::function<QCoro::Task<void>(int frequencyEmphasis, int qualityContour)> apply;
  int initialFrequencyEmphasis = 0;
  int initialQualityContour = 0;
};

// Pages and labels only the Rodoze Dizor opens.

// Science Center (subsystem 24).
struct OrvoScienceCenterPageInputs {
  OrvoAuthController* auth = nullptr;
};

// What the home does for Rozezorir: it holds the one job (and closes it when it ends), shows its
// snack bars, opens the module a report recommends and DarirarOdad on a topic, and reads the
// device's program inventory for a report's OS context.
struct OrvoRozezorirOsContext {
  QList<OrvoLinuxApp> nativeApps;
  std::optional<QString> inventoryError;
};
struct OrvoRozezorirHost {
  std::function<OrvoRozezorirJobPort*()> job;  // null while none is held
  std::function<void(std::unique_ptr<OrvoRozezorirJobPort> job)> holdJob;
  std::function<void(QString text, int milliseconds)> showSnack;
  std::function<void(QString appId)> openApp;
  std::function<void(QString topic)> learnTopic;
  std::function<OrvoRozezorirOsContext()> osContext;
};

// Rozezorir (subsystem 24), for the signed-in uid the opener checked. The page made for it reuses
// the held job while it runs a report of that uid, else closes it and holds a new one.
struct OrvoRozezorirPageInputs {
  QString uid;
  OrvoAuthController* auth = nullptr;
  OrvoRozezorirHost host;
};

// The community's inbox page and the two live labels over the collaboration service (subsystem 8);
// a label that is not registered leaves the entry's plain title.
struct OrvoSocialInboxPageInputs {
  OrvoSocialCollaborationPort* collaboration = nullptr;
};
struct OrvoSocialInboxLabelInputs {
  OrvoSocialCollaborationPort* collaboration = nullptr;
};
struct OrvoCalendarUpdateLabelInputs {
  OrvoSocialCollaborationPort* collaboration = nullptr;
};

// The page shown while one desktop app runs (subsystem 27).
struct OrvoAppSessionScreenInputs {
  OrvoAppsControllerPort* apps = nullptr;
  OrvoLinuxApp app;
};
