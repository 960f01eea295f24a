// The services of other subsystems that the home shell makes and owns, one interface each with the
// operations the home and the pages it opens call, and the inputs each is made with, in order.
// The subsystem that owns a real service implements its interface and fills its factory in
// OrvoHomeServiceFactories (orvo_shell_registry.h) from its orvoRegister… call. The home makes,
// closes and disposes them; the pages it hands them to never do.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_process.h"
#include "app/ports/orvo_social_records.h"

class OrvoAuthController;
class QWidget;

// Operations every account-bound service is made with.
using OrvoIdTokenSource = std::function<QCoro::Task<QString>()>;
// The current uid, or none when signed out.
using OrvoUidSource = std::function<std::optional<QString>()>;
// The current uid, or the empty text when signed out.
using OrvoOwnerSource = std::function<QString()>;
// Calls a cloud function by name with a data map and answers its result.
using OrvoCloudCall = std::function<QCoro::Task<nlohmann::ordered_json>(QString name, nlohmann::ordered_json data)>;
// Starts a program and waits for it (the system's process start).
using OrvoProcessStarter = std::function<QCoro::Task<OrvoProcessResult>(OrvoProcessSpec spec)>;

// Media and news.

// One per home: pauses the radio while a call is busy and resumes it afterwards.
class OrvoRadioControllerPort {
 public:
  virtual ~OrvoRadioControllerPort();
  virtual QCoro::Task<void> setCallBusy(bool busy) = 0;
  virtual void dispose() = 0;
};

class OrvoNewsReadingClientPort {
 public:
  virtual ~OrvoNewsReadingClientPort();
  // Closes its HTTP clients at once and clears its request cache.
  virtual void close() = 0;
  // The first 16 hexadecimal digits of the SHA-256 of the owner id.
  virtual QString ownerScope() const = 0;
};

struct OrvoNewsReadingClientInputs {
  OrvoOwnerSource owner;
};

// Device control.

// The Devu light show's controller.
class OrvoGlowControllerPort {
 public:
  virtual ~OrvoGlowControllerPort();
  virtual void dispose() = 0;
};

// OrvoGlowController over a new OrvoLinuxGlowAudio (its time-out) and new OrvoLinuxGlowLights. The
// capture runs until it is stopped, so it starts its programs itself rather than through a
// run-to-the-end process starter.
struct OrvoGlowControllerInputs {
  std::chrono::seconds audioDuration{3};
};

enum class OrvoLocationStatus { ready, permissionDenied, unavailable, stale };
enum class OrvoLocationSource { gps, cellTower };

struct OrvoLocationFix {
  double latitude = 0;
  double longitude = 0;
  double accuracyMeters = 0;
  qint64 timestampMicros = 0;  // when the fix was taken, microseconds since the epoch
  OrvoLocationSource source = OrvoLocationSource::gps;

  // Finite numbers, |latitude| <= 90, |longitude| <= 180 and an accuracy of at least 0.
  bool isValid() const;
  bool operator==(const OrvoLocationFix&) const = default;
};

// A ready result carries a fix and no message; every other result a message and no fix.
struct OrvoLocationResult {
  OrvoLocationStatus status = OrvoLocationStatus::unavailable;
  std::optional<QString> message;
  std::optional<OrvoLocationFix> fix;

  // What a read ends in on a device without a GPS reader or cell-tower positioning.
  static OrvoLocationResult withoutHardware() {
    return {OrvoLocationStatus::unavailable,
            QStringLiteral("Location unavailable. GPS has no fix and cell-tower positioning could not resolve this area."),
            std::nullopt};
  }
};

// The position as it changes, read every 2 s under the maps page's permission id while listened.
// Idle until listen(); pause() and resume() stop and restart the polling (a resume polls at once);
// cancel() ends it for good. Every read's result is emitted, denials and stale fixes included.
class OrvoLocationWatch : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoLocationWatch() override;
  virtual void listen() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void cancel() = 0;

 Q_SIGNALS:
  void result(const OrvoLocationResult& result);
};

class OrvoLocationServicePort {
 public:
  virtual ~OrvoLocationServicePort();
  // Grants the permission id while the app is in use.
  virtual void setPermission(const QString& permissionId) = 0;
  // A fix for a granted id (at most 30 s old), or why there is none. Never fails.
  virtual QCoro::Task<OrvoLocationResult> read(QString permissionId) = 0;
  // A new watch of the position under "velmor-maps"; the caller owns it.
  virtual std::unique_ptr<OrvoLocationWatch> watch() = 0;
  // Stops polling and refuses further reads.
  virtual void dispose() = 0;
};

struct OrvoLinuxApp {
  QString id;
  QString title;
  QString description;
};

// The desktop-apps controller; changed() whenever its list may differ.
class OrvoAppsControllerPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoAppsControllerPort() override;
  virtual QList<OrvoLinuxApp> nativeApps() const = 0;
  // "Could not read installed Linux apps." after a failed listing, else none.
  virtual std::optional<QString> inventoryError() const = 0;
  virtual void dispose() = 0;

 Q_SIGNALS:
  void changed();
};

// OrvoAppsController over a new OrvoLinuxAppsService made with its one flag.
struct OrvoAppsControllerInputs {
  bool linuxAppsServiceFlag = false;
};

// Phone.

// In this order: the home's sound choice relies on it.
enum class OrvoCallStage { notReady, registering, ready, connecting, ringing, incoming, active, held, reconnecting, ended, failed };

// True for connecting, ringing, incoming, active, held and reconnecting.
bool orvoCallStageIsBusy(OrvoCallStage stage);

// One state of the call service; two are equal when all seven fields are.
struct OrvoCallSnapshot {
  OrvoCallStage stage = OrvoCallStage::notReady;
  QString callId;  // the provider's call id; empty until the provider's call exists
  QString peer;    // the other party as shown; outside text, shown as plain text
  bool incoming = false;  // began as an incoming invitation (stays true after answering)
  bool muted = false;
  bool speaker = false;
  std::optional<QString> message;  // one sentence about the step that produced this snapshot

  bool isBusy() const { return orvoCallStageIsBusy(stage); }
  bool operator==(const OrvoCallSnapshot& other) const = default;
};

class OrvoPhoneServicePort {
 public:
  virtual ~OrvoPhoneServicePort();
};

struct OrvoPhoneServiceInputs {
  OrvoAuthController* authController = nullptr;
};

// The app's one call service: its call states as a signal, the current snapshot, answer and decline.
class OrvoVoiceServicePort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~OrvoVoiceServicePort() override;
  virtual OrvoCallSnapshot snapshot() const = 0;
  virtual QCoro::Task<void> answer() = 0;
  virtual void decline() = 0;
  // Ends calls, disconnects and stops the states.
  virtual void dispose() = 0;

 Q_SIGNALS:
  void states(const OrvoCallSnapshot& snapshot);
};

struct OrvoVoiceServiceInputs {
  std::shared_ptr<OrvoPhoneServicePort> phone;
  // Run before a call takes the audio: pauses the video player, then marks the radio busy.
  std::function<QCoro::Task<void>()> mediaInterrupt;
};

// Community network and collaboration.

class OrvoOnlineServicePort {
 public:
  virtual ~OrvoOnlineServicePort();
};

struct OrvoOnlineServiceInputs {
  OrvoIdTokenSource requireIdToken;
  OrvoUidSource uid;
};

class OrvoSocialCollaborationPort {
 public:
  virtual ~OrvoSocialCollaborationPort();
};

struct OrvoSocialCollaborationInputs {
  OrvoCloudCall cloudCall;
  std::function<QCoro::Task<void>(QWidget* context, QString conversationId)> openConversation;
  OrvoUidSource uid;
};

// Opens the inventory gift page for a conversation; answers the page's result (true, false or none).
using OrvoInventoryGiftOpener =
    std::function<QCoro::Task<std::optional<bool>>(QWidget* context, OrvoConversationSummary summary)>;

// What the hub navigator is built over.
class OrvoCommunityAdapterPort {
 public:
  virtual ~OrvoCommunityAdapterPort();
};

class OrvoOnlineAdapterPort {
 public:
  virtual ~OrvoOnlineAdapterPort();
  virtual std::shared_ptr<OrvoCommunityAdapterPort> adapter() const = 0;
  // The member's own decoded profile document (an empty map before the first save).
  virtual QCoro::Task<nlohmann::ordered_json> loadPersonalStats() = 0;
  // Texts already trimmed; a blank display name fails with "Enter a display name.".
  virtual QCoro::Task<void> savePersonalProfile(QString displayName, QString templeName, QString handle,
                                                QString aboutMe) = 0;
  // Only the first call counts: drops its cached state and closes the collaboration and the
  // online service it holds.
  virtual void close() = 0;
};

struct OrvoOnlineAdapterInputs {
  std::shared_ptr<OrvoOnlineServicePort> service;
  std::shared_ptr<OrvoSocialCollaborationPort> collaboration;
  OrvoInventoryGiftOpener openInventoryGift;
  OrvoUidSource uid;
};

// The hub's session-only draft store.
class OrvoQnmSessionPort {
 public:
  virtual ~OrvoQnmSessionPort();
};

class OrvoSocialNavigatorPort {
 public:
  virtual ~OrvoSocialNavigatorPort();
  // Opens a conversation only after verifying it belongs to the signed-in member.
  virtual QCoro::Task<void> openConversation(QWidget* context, QString conversationId) = 0;
};

struct OrvoSocialNavigatorInputs {
  std::shared_ptr<OrvoCommunityAdapterPort> adapter;
  std::shared_ptr<OrvoQnmSessionPort> session;
};

// Living chat.

class OrvoTrinityFriendsClientPort {
 public:
  virtual ~OrvoTrinityFriendsClientPort();
  // Only the first call counts: clears its friend sessions and closes its chat-backend client.
  virtual void close() = 0;
};

struct OrvoTrinityFriendsClientInputs {
  OrvoIdTokenSource requireIdToken;
  OrvoOwnerSource owner;
};

// Rewards.

// Checks on every operation that the expected account is still signed in.
class OrvoStoreServicePort {
 public:
  virtual ~OrvoStoreServicePort();
};

struct OrvoStoreServiceInputs {
  OrvoAuthController* authController = nullptr;
  std::optional<QString> expectedUid;
};

// Research tools.

// The background Rozezorir run holder; its opener hands it to the home, which closes it at the end.
class OrvoRozezorirJobPort {
 public:
  virtual ~OrvoRozezorirJobPort();
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // A report in flight.
  virtual bool isRunning() const = 0;
  // The account whose journal it runs.
  virtual QString owner() const = 0;
};

// Eye tracking: the process-wide controller, its workers and the glow around the Rodoze Dizor's
// tiles. Absent until its subsystem is built; then nothing is called and tiles show undecorated.

// Identifies one glow target for the life of the page that asked for it.
using OrvoEyeKey = quint64;

class OrvoEyeTrackingWorkerPort {
 public:
  virtual ~OrvoEyeTrackingWorkerPort();
  // Stops one after another; a failed earlier stop does not hold up the next.
  virtual QCoro::Task<void> stop() = 0;
  // Waits for the stop.
  virtual QCoro::Task<void> dispose() = 0;
};

class OrvoEyeTrackingPort {
 public:
  virtual ~OrvoEyeTrackingPort();
  virtual void suspend() = 0;
  virtual std::unique_ptr<OrvoEyeTrackingWorkerPort> makeWorker() = 0;
  // `child` (taken) inside its glow target for `key`.
  virtual QWidget* glowTarget(QWidget* child, OrvoEyeKey key) = 0;
};

// The home's services, each made once by its factory; an empty factory leaves the service absent
// and the home skips every step that would use it.
struct OrvoHomeServiceFactories {
  std::function<std::unique_ptr<OrvoRadioControllerPort>()> makeRadioController;
  // Tells the native video player to pause for a call (empty: there is no native side).
  std::function<QCoro::Task<void>()> interruptYoutubePlayback;
  std::function<std::unique_ptr<OrvoGlowControllerPort>(OrvoGlowControllerInputs)> makeGlowController;
  // The light-show frame around the whole home: controller, child (taken) and its number.
  std::function<QWidget*(OrvoGlowControllerPort* controller, QWidget* child, double value)> makeRgbUltraFrame;
  std::function<std::unique_ptr<OrvoLocationServicePort>()> makeLocationService;
  std::function<std::shared_ptr<OrvoOnlineServicePort>(OrvoOnlineServiceInputs)> makeOnlineService;
  std::function<std::shared_ptr<OrvoSocialCollaborationPort>(OrvoSocialCollaborationInputs)> makeSocialCollaboration;
  std::function<std::unique_ptr<OrvoOnlineAdapterPort>(OrvoOnlineAdapterInputs)> makeOnlineAdapter;
  std::function<std::shared_ptr<OrvoQnmSessionPort>()> makeQnmSession;
  std::function<std::unique_ptr<OrvoSocialNavigatorPort>(OrvoSocialNavigatorInputs)> makeSocialNavigator;
  std::function<std::unique_ptr<OrvoAppsControllerPort>(OrvoAppsControllerInputs)> makeAppsController;
  std::function<std::shared_ptr<OrvoPhoneServicePort>(OrvoPhoneServiceInputs)> makePhoneService;
  std::function<std::unique_ptr<OrvoVoiceServicePort>(OrvoVoiceServiceInputs)> makeVoiceService;
  std::function<std::unique_ptr<OrvoNewsReadingClientPort>(OrvoNewsReadingClientInputs)> makeNewsReadingClient;
  std::function<std::unique_ptr<OrvoTrinityFriendsClientPort>(OrvoTrinityFriendsClientInputs)> makeTrinityFriendsClient;
  std::function<std::shared_ptr<OrvoStoreServicePort>(OrvoStoreServiceInputs)> makeStoreService;
  // The process-wide eye tracking (not owned).
  std::function<OrvoEyeTrackingPort*()> eyeTracking;
};
