/*
 * Runs the home: it builds the services from the registry's factories, ties the account-bound ones
 * to the signed-in uid, reacts to call states and shows the persona panes. The constructor fills
 * in missing services, runs initState() and then builds the widgets from what that left. Calls
 * flow from the voice service through handleGlobalCallState() to the radio, ring, sounds and
 * dialog. An account change goes through replaceOnlineIdentity(), which closes the account's
 * clients before making new ones. Work that can outlast the home holds a guarded pointer and
 * checks it, often with mounted_, after waiting; dispose() ends everything once.
 */
#include "app/shell/real_orvo_home.h"

#include <nlohmann/json.hpp>
#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include "app/account/api/orvo_trinity_session.h"
#include "app/account/api/orvo_trinity_transport.h"
#include "app/account/orvo_auth_controller.h"
#include "app/account/pages/orvo_account_page.h"
#include "app/account/pages/orvo_account_route_guard.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_process.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/sounds/orvo_sound_glow_controller.h"
#include "app/sounds/orvo_sound_glow_meter.h"
#include "app/sounds/orvo_sound_glow_preferences.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/workspace/tamberlo_scripture.h"
#include "app/workspace/tamberlo_workspace.h"
#include "app/theme/tamberlo_material.h"

namespace {

constexpr double kRgbUltraValue = 56.0;

// Stages without a sound answer null, and the caller then emits nothing.
const char* soundFor(OrvoCallStage stage) {
  switch (stage) {
    case OrvoCallStage::active: return "call_connected";
    case OrvoCallStage::incoming: return "call_incoming";
    case OrvoCallStage::ended: return "call_ended";
    case OrvoCallStage::failed: return "operation_failed";
    default: return nullptr;
  }
}

// Runs a task to its end on its own, swallowing its failure (the home goes on).
QCoro::Task<void> swallow(QCoro::Task<void> task, const char* what) {
  // Callers either drop the returned task, leaving it to finish alone, or await it where the end
  // matters. The text in "what" must be a literal, because it may be read long after the call.
  try {
    co_await std::move(task);
  } catch (...) {
    orvoLog("Home", QString::fromLatin1(what) + QStringLiteral(" failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

QCoro::Task<void> completedAtOnce() { co_return; }

}  // namespace

const QList<OrvoDestination>& orvoHomePersonas() {
  // The order is part of the contract: an index here is also the index in loadedPanes_ and in the
  // pane stack, and index 0 is the pane built at start and the one returnDashboardHome() selects.
  static const QList<OrvoDestination> personas{
      {QStringLiteral("jesus"), QStringLiteral("Rizova Zirez"), QStringLiteral("Jesus"), QColor::fromRgba(0xFF6C2BD9),
       QStringLiteral("auto_awesome")},
      {QStringLiteral("word"), QStringLiteral("Zorure Dazo"), QStringLiteral("Word"), QColor::fromRgba(0xFFC62828),
       QStringLiteral("menu_book")},
      {QStringLiteral("god"), QStringLiteral("Duzezu Viz"), QStringLiteral("God"), QColor::fromRgba(0xFFFFD700),
       QStringLiteral("church")},
  };
  return personas;
}

RealOrvoHome::RealOrvoHome(OrvoHomeShellInputs inputs, RealOrvoHomeServices services, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), services_(std::move(services)) {
  // Static because factories_ keeps a pointer to it. With an empty set each factory test fails and
  // the matching service is left out.
  static const OrvoHomeServiceFactories kNone;
  factories_ = services_.registry ? &services_.registry->home : &kNone;
  // These defaults come before initState(), which calls or copies them without testing whether
  // they are set.
  if (!services_.environment) services_.environment = [] { return orvoProcessEnvironment(); };
  if (!services_.alertSound) services_.alertSound = [] { QApplication::beep(); };
  if (!services_.initializeSound) services_.initializeSound = [] { return completedAtOnce(); };
  if (!services_.assetLoader) services_.assetLoader = &OrvoOsSoundRuntimeBootstrap::loadBundledAssetText;
  RealOrvoHomeOpeners::install(services_);
  if (!services_.makeTrinityTransport) {
    services_.makeTrinityTransport = [](std::function<QCoro::Task<QString>()> tokens,
                                        std::function<QString()> owner) -> std::unique_ptr<OrvoTrinityTransport> {
      try {
        // The constructor throws OrvoError when it cannot be set up. Other exceptions are not
        // caught here.
        return std::make_unique<OrvoTrinityTransport>(std::move(tokens), std::move(owner));
      } catch (const OrvoError&) {
        // A build without the chat backend's address: Zizerod stays unavailable.
        return nullptr;
      }
    };
  }

  // Construction.
  if (factories_->makeRadioController) radio_ = factories_->makeRadioController();
  soundFilterFrequency_ = 0;
  soundFilterQuality_ = 0;
  if (factories_->makeGlowController) {
    OrvoGlowControllerInputs glowInputs;
    glowInputs.audioDuration = std::chrono::seconds(3);
    glow_ = factories_->makeGlowController(std::move(glowInputs));
  }

  // Has to precede build(): the dashboard places the pane stored in loadedPanes_[0], and the
  // widgets' callbacks reach services made here.
  initState();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(build());
}

// Disposal runs in the destructor body, while the members it closes still exist. An earlier
// explicit call makes this one do nothing.
RealOrvoHome::~RealOrvoHome() { dispose(); }

// An empty string stands for both "signed out" and "no controller"; callers that need to tell them
// apart use the controller itself.
QString RealOrvoHome::currentUid() const {
  const OrvoAuthController* auth = inputs_.authController;
  return auth ? auth->uid().value_or(QString()) : QString();
}

const OrvoPageRegistry* RealOrvoHome::pages() const {
  return services_.registry ? &services_.registry->pages : nullptr;
}

void RealOrvoHome::initState() {
  // Set first because handlers such as handleGlobalCallState() return at once while it is false.
  mounted_ = true;
  OrvoAuthController* auth = inputs_.authController;
  // 1. Location.
  if (factories_->makeLocationService) {
    location_ = factories_->makeLocationService();
    if (location_) {
      location_->setPermission(QStringLiteral("missionaries"));
      location_->setPermission(QStringLiteral("velmor-maps"));
    }
  }
  // 2. Community for the account signed in now.
  connectOnline();
  // 3. Desktop apps.
  if (factories_->makeAppsController) apps_ = factories_->makeAppsController(OrvoAppsControllerInputs{false});
  // 4. Phone and voice.
  if (factories_->makePhoneService) phone_ = factories_->makePhoneService(OrvoPhoneServiceInputs{auth});
  // Made after the phone service, which it takes as an input; phone_ is still null if no phone
  // factory exists.
  if (factories_->makeVoiceService) {
    OrvoVoiceServiceInputs voiceInputs;
    voiceInputs.phone = phone_;
    const auto interrupt = factories_->interruptYoutubePlayback;
    QPointer<RealOrvoHome> self(this);
    voiceInputs.mediaInterrupt = [interrupt, self]() -> QCoro::Task<void> {
      // Other playback is interrupted before the radio is marked busy. The home is checked after
      // that wait, since it may have been destroyed in the meantime.
      if (interrupt) co_await interrupt();
      if (self && self->radio_) co_await self->radio_->setCallBusy(true);
    };
    voice_ = factories_->makeVoiceService(std::move(voiceInputs));
  }
  // 5. The incoming-call ring's owner.
  incomingCallSoundOwner_ = std::make_unique<OrvoIncomingCallSoundOwner>(
      [this](const std::optional<QString>&) { startIncomingRinging(); }, [this] { stopIncomingRinging(); });
  // 6. Call states.
  if (voice_) {
    // The handler uses the ring's owner without a null check, so this connection has to come after
    // the owner is made. It is kept so that dispose() can cut it.
    callStates_ = connect(voice_.get(), &OrvoVoiceServicePort::states, this,
                          [this](const OrvoCallSnapshot& snapshot) { handleGlobalCallState(snapshot); });
  }
  // 7, 8. The sound stack.
  osSoundBootstrap_ = std::make_shared<OrvoOsSoundRuntimeBootstrap>(services_.assetLoader);
  // The returned task is dropped, so start-up goes on without waiting for the sounds.
  // osSoundBootstrap_ must be set already, as the coroutine copies it right away.
  initializeOsSoundRuntime();
  // 9-11. The sound glow.
  soundGlowMeter_ = new OrvoSoundGlowMeter([] { return false; }, this);
  // Without a path no preferences object exists: loading then answers false and saving does
  // nothing.
  const std::optional<QString> glowFile = OrvoSoundGlowPreferences::filePathFor(services_.environment());
  if (glowFile) soundGlowPreferences_ = std::make_shared<OrvoSoundGlowPreferences>(glowFile);
  OrvoSoundGlowController::Inputs glowInputs;
  glowInputs.isEligible = [] { return false; };
  glowInputs.levels = soundGlowMeter_->levels();
  // The closures share ownership of the preferences, so the object remains for as long as the
  // controller keeps them.
  const std::shared_ptr<OrvoSoundGlowPreferences> preferences = soundGlowPreferences_;
  glowInputs.loadEnabled = [preferences]() -> QCoro::Task<bool> {
    if (!preferences) co_return false;
    co_return co_await preferences->load();
  };
  glowInputs.saveEnabled = [preferences](bool enabled) -> QCoro::Task<void> {
    if (preferences) co_await preferences->save(enabled);
  };
  glowInputs.refreshSink = soundGlowMeter_->refreshSinkOperation();
  glowInputs.stopMeter = soundGlowMeter_->stopOperation();
  // The meter and the controller are children of the home. dispose() shuts both down before Qt
  // deletes them.
  soundGlow_ = new OrvoSoundGlowController(std::move(glowInputs), this);
  // 12 follows the first frame (event()); 13.
  initializeSoundGlow();
  // 14. News and Zizerod for the account signed in now.
  connectTrinity();
  // 15. The first persona's pane.
  loadedPanes_[0] = buildPane(orvoHomePersonas().at(0));
}

bool RealOrvoHome::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The controller is handed out after the first paint event, and through the queue so that the
  // receiver does not run inside painting. The flag keeps this to one time.
  if (event->type() == QEvent::Paint && !firstFrameDone_) {
    firstFrameDone_ = true;
    QPointer<RealOrvoHome> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
          // Checked again here because the home may have been disposed of or destroyed while the
          // call was queued.
          if (self && self->mounted_ && self->inputs_.soundGlowSink) self->inputs_.soundGlowSink(self->soundGlow_);
        },
        Qt::QueuedConnection);
  }
  return handled;
}

void RealOrvoHome::connectOnline() {
  OrvoAuthController* auth = inputs_.authController;
  // The closures below can outlive the controller, so they hold a guarded pointer instead of the
  // raw one.
  const QPointer<OrvoAuthController> controller(auth);
  // 1. The bound uid.
  onlineUid_ = currentUid();
  // A copy fixed at this moment, unlike the uid source below, which reads the account signed in at
  // the time of asking. Comparing the two is how a change of account is noticed.
  const QString bound = onlineUid_;
  const OrvoUidSource uid = [controller]() -> std::optional<QString> {
    return controller ? controller->uid() : std::nullopt;
  };
  // 2. Online service.
  std::shared_ptr<OrvoOnlineServicePort> service;
  if (factories_->makeOnlineService) {
    service = factories_->makeOnlineService(OrvoOnlineServiceInputs{
        [controller]() -> QCoro::Task<QString> {
          // A controller that has gone is reported the same way as a changed account, so the
          // service does not wait for a token that cannot come.
          if (!controller) throw OrvoStateError(QStringLiteral("Account changed."));
          co_return co_await controller->requireIdToken();
        },
        uid});
  }
  // 3. Collaboration: cloud calls for the bound uid only.
  std::shared_ptr<OrvoSocialCollaborationPort> collaboration;
  if (factories_->makeSocialCollaboration) {
    QPointer<RealOrvoHome> self(this);
    OrvoSocialCollaborationInputs collaborationInputs;
    collaborationInputs.cloudCall = [controller, bound](QString name,
                                                        nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
      if (!controller) throw OrvoStateError(QStringLiteral("Account changed."));
      // The bound uid goes along with the call, so a request made for one account is not sent
      // under whichever account is current later.
      co_return co_await controller->callAuthenticatedForUid(bound, std::move(name), std::move(data));
    };
    collaborationInputs.openConversation = [self](QWidget* context, QString conversationId) -> QCoro::Task<void> {
      // Looks at online_ when called, not now: the navigator is made further down, from an adapter
      // that itself needs this collaboration object.
      if (!self || !self->online_) co_return;
      co_await self->online_->openConversation(context, std::move(conversationId));
    };
    collaborationInputs.uid = uid;
    collaboration = factories_->makeSocialCollaboration(std::move(collaborationInputs));
    collaboration_ = collaboration;
  }
  // The inventory-gift opener.
  const std::shared_ptr<const OrvoShellRegistry> registry = services_.registry;
  const auto storeFactory = factories_->makeStoreService;
  // Opens the airdrop page for one conversation and answers its result. The closure carries copies
  // of what it needs and does not refer to the home, so it still works after the home has replaced
  // its online services.
  giftOpener_ = [controller, bound, registry, storeFactory](
                    QWidget* context, OrvoConversationSummary summary) -> QCoro::Task<std::optional<bool>> {
    // True only while the same uid is signed in. The page gets this test too, so it can ask again
    // during its own work.
    const auto isCurrent = [controller, bound] {
      return controller && controller->uid().value_or(QString()) == bound &&
             controller->status() == OrvoAuthStatus::signedIn;
    };
    // Refuses before anything is built when the conversation has no peer, when no account was
    // bound, or when the account has changed.
    if (!summary.peerUid || bound.isEmpty() || !isCurrent()) {
      throw OrvoStateError(QStringLiteral("The AirDrop account changed."));
    }
    OrvoInventoryAirdropPageInputs page;
    if (storeFactory) page.storeService = storeFactory(OrvoStoreServiceInputs{controller, bound});
    page.senderUid = bound;
    page.conversationId = summary.id;
    page.otherMemberId = *summary.peerUid;
    page.conversationTitle = summary.title;
    page.isCurrent = isCurrent;
    page.authController = controller;
    QWidget* built = registry ? registry->pages.make(page) : nullptr;
    OrvoNavigator* navigator = context ? OrvoNavigator::maybeOf(context) : nullptr;
    // Stays empty when the page could not be shown or closed without a boolean, so "no answer"
    // differs from "false".
    std::optional<bool> answer;
    if (built && navigator) {
      auto* route = new OrvoRoute(built, QStringLiteral("/inventory-airdrop"));
      const QVariant result = co_await navigator->push(route);
      if (result.typeId() == QMetaType::Bool) answer = result.toBool();
    } else {
      // Reached when the page or the navigator is missing. A page that was built has no owner yet,
      // so it is freed here.
      delete built;
    }
    // The page may stay open for a long time, so the account is compared again before its answer
    // is passed on. This test looks at the uid alone, not at the sign-in status.
    if (!controller || controller->uid().value_or(QString()) != bound) {
      throw OrvoStateError(QStringLiteral("The AirDrop account changed."));
    }
    co_return answer;
  };
  // 4. The online adapter.
  if (factories_->makeOnlineAdapter) {
    onlineBinding_ = factories_->makeOnlineAdapter(OrvoOnlineAdapterInputs{service, collaboration, giftOpener_, uid});
  }
  // 5. The hub navigator.
  if (onlineBinding_ && factories_->makeSocialNavigator) {
    // The session is optional; without its factory the navigator is given null.
    std::shared_ptr<OrvoQnmSessionPort> session = factories_->makeQnmSession ? factories_->makeQnmSession() : nullptr;
    online_ = factories_->makeSocialNavigator(OrvoSocialNavigatorInputs{onlineBinding_->adapter(), std::move(session)});
  }
}

void RealOrvoHome::connectTrinity() {
  // Can run more than once: at start and again from replaceOnlineIdentity(), each time binding to
  // the account current then.
  const QPointer<OrvoAuthController> controller(inputs_.authController);
  // 1. The bound uid and the owner source.
  trinityUid_ = controller ? controller->uid() : std::nullopt;
  // Reads the uid at each call and answers an empty string when signed out, so clients can notice
  // that the owner is no longer the one they began with.
  const std::function<QString()> owner = [controller] {
    return controller ? controller->uid().value_or(QString()) : QString();
  };
  // 2. News.
  if (factories_->makeNewsReadingClient) news_ = factories_->makeNewsReadingClient(OrvoNewsReadingClientInputs{owner});
  // 3. Zizerod friends.
  const OrvoIdTokenSource requireIdToken = [controller]() -> QCoro::Task<QString> {
    if (!controller) throw OrvoStateError(QStringLiteral("Account changed."));
    co_return co_await controller->requireIdToken();
  };
  if (factories_->makeTrinityFriendsClient) {
    trinityFriends_ = factories_->makeTrinityFriendsClient(OrvoTrinityFriendsClientInputs{requireIdToken, owner});
  }
  // 4. The transport, with tokens only for the bound account.
  const std::optional<QString> bound = trinityUid_;
  // The account is compared on both sides of the wait. If account A asks and B signs in while the
  // token is being fetched, the second test throws instead of giving B's token to A's transport.
  auto boundTokens = [controller, bound]() -> QCoro::Task<QString> {
    if (!controller || controller->uid() != bound) throw OrvoStateError(QStringLiteral("Phone identity changed."));
    const QString token = co_await controller->requireIdToken();
    if (!controller || controller->uid() != bound) throw OrvoStateError(QStringLiteral("Phone identity changed."));
    co_return token;
  };
  // The result may be null; the session below is then not made, and the other methods test for
  // both.
  trinityTransport_ = services_.makeTrinityTransport(std::move(boundTokens), owner);
  // 5. The session over the transport.
  if (trinityTransport_) {
    // The session's cancel callbacks hold this raw pointer, so the session must be gone before the
    // transport is destroyed. replaceOnlineIdentity() resets them in that order.
    OrvoTrinityTransport* transport = trinityTransport_.get();
    trinitySession_ = std::make_unique<OrvoTrinitySession>([transport] { transport->cancelChat(); },
                                                           [transport] { transport->cancelConqueror(); },
                                                           [transport] { transport->cancelInternet(); }, owner,
                                                           transport->registry());
  }
}

void RealOrvoHome::closeTrinity() {
  // The session closes before its transport, since its callbacks cancel work there. Missing parts
  // are skipped, so this also suits a partly built set.
  if (trinitySession_) trinitySession_->close();
  if (trinityFriends_) trinityFriends_->close();
  if (trinityTransport_) trinityTransport_->close();
}

void RealOrvoHome::replaceOnlineIdentity() {
  // After disposal nothing new may be created, because dispose() does not run a second time to
  // close it.
  if (!mounted_) return;
  // 1, 2. Close Zizerod and news; 3. make them for the new account.
  closeTrinity();
  if (news_) news_->close();
  // The session goes before the transport it points to. All three are emptied before connecting
  // again, so a factory that is absent or answers null cannot leave a client of the old account
  // behind.
  trinitySession_.reset();
  trinityFriends_.reset();
  trinityTransport_.reset();
  news_.reset();
  connectTrinity();
  // 4, 5. The community stack.
  if (onlineBinding_) onlineBinding_->close();
  // The navigator works on the binding's adapter, so it is released before the binding.
  online_.reset();
  onlineBinding_.reset();
  connectOnline();
}

QCoro::Task<void> RealOrvoHome::initializeOsSoundRuntime() {
  // Everything needed after the wait is copied into the coroutine first; from then on the home is
  // reached through this pointer, as it may be destroyed before the start finishes.
  QPointer<RealOrvoHome> self(this);
  const std::shared_ptr<OrvoOsSoundRuntimeBootstrap> bootstrap = osSoundBootstrap_;
  const auto initializeSound = services_.initializeSound;
  // Named, not temporaries of the awaited call: the compiler destroys such temporaries twice.
  std::function<bool()> isCallBusy = [self] { return self && self->voice_ && self->voice_->snapshot().isBusy(); };
  std::function<QCoro::Task<void>(QString, double)> play = [](QString file, double gain) {
    return OrvoSoundService::playOsSound(std::move(file), gain);
  };
  std::function<bool()> soundService = [] { return false; };
  std::function<bool()> filteredSink = [] { return false; };
  const auto startOsSound = services_.startOsSound;
  OrvoOsSoundRuntimeStartResult result;
  try {
    // A supplied starter replaces the bootstrap completely, and the callbacks prepared above are
    // then unused.
    QCoro::Task<OrvoOsSoundRuntimeStartResult> starting =
        startOsSound ? startOsSound()
                     : bootstrap->start(std::move(isCallBusy), initializeSound, std::move(play), std::move(soundService),
                                        std::move(filteredSink));
    result = co_await std::move(starting);
  } catch (...) {
    // The result then has a reason but no runtime, which osSoundUnavailableMessage() turns into
    // text.
    result.reason = QStringLiteral("sound_service_unavailable");
  }
  // The home went away during the start. No one else knows the new runtime, so it is disposed of
  // here.
  if (!self || !self->mounted_ || self->disposed_) {
    if (result.runtime) co_await swallow(result.runtime->dispose(), "sound runtime disposal");
    co_return;
  }
  self->soundStartResult_ = result;
  self->soundRuntime_ = result.runtime;
  // Set before the callback and the signal, so code that reacts to either already finds the sounds
  // settled.
  self->osSoundSettled_ = true;
  if (self->inputs_.onOsSoundRuntimeChanged) self->inputs_.onOsSoundRuntimeChanged(result);
  // Tested again because the callback just above may have destroyed the home.
  if (self) Q_EMIT self->osSoundSettled();
}

QCoro::Task<std::shared_ptr<OrvoOsSoundRuntime>> RealOrvoHome::readyOsSoundRuntime() {
  QPointer<RealOrvoHome> self(this);
  // Waits only while the start is unfinished. The signal is emitted at the end of the start, so
  // waiting for it afterwards would not return.
  if (!osSoundSettled_) co_await qCoro(this, &RealOrvoHome::osSoundSettled);
  // A destroyed home ends the wait too, and the caller gets null. Null is also the answer when the
  // start failed.
  if (!self) co_return std::shared_ptr<OrvoOsSoundRuntime>();
  co_return std::as_const(self->soundRuntime_);
}

QString RealOrvoHome::osSoundUnavailableMessage() const {
  // Before the start has settled the text reads "System Sounds are unavailable (not_ready)."; a
  // failed start puts its own reason in the brackets.
  const QString reason = soundStartResult_ && soundStartResult_->reason ? *soundStartResult_->reason : QStringLiteral("not_ready");
  return QStringLiteral("System Sounds are unavailable (") + reason + QStringLiteral(").");
}

void RealOrvoHome::emitOsSound(OrvoOsSoundEvent event) {
  // The signal goes out even without a runtime, so listeners learn of the request although nothing
  // sounds.
  Q_EMIT osSoundRequested(event);
  if (soundRuntime_) soundRuntime_->engine().emit(event);
}

QCoro::Task<void> RealOrvoHome::initializeSoundGlow() {
  // The home itself is not used after the wait, so guarding the controller is enough.
  QPointer<OrvoSoundGlowController> glow(soundGlow_);
  const auto initializeSound = services_.initializeSound;
  try {
    co_await initializeSound();
    // The sound service comes first. The controller is tested after that wait because dispose()
    // may have ended it already.
    if (glow && !glow->isDisposed()) co_await glow->initialize();
  } catch (...) {
    orvoLog("Home", QStringLiteral("sound glow start failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

void RealOrvoHome::handleGlobalCallState(const OrvoCallSnapshot& snapshot) {
  if (!mounted_) return;
  if (radio_) swallow(radio_->setCallBusy(snapshot.isBusy()), "radio call-busy change");
  if (soundGlow_) swallow(soundGlow_->refreshEligibility(), "glow eligibility refresh");
  // The owner is told of each snapshot and starts or stops the ring through the two callbacks
  // given in initState().
  incomingCallSoundOwner_->update(snapshot.stage == OrvoCallStage::incoming, snapshot.callId);
  // Compares with the previous snapshot, so a repeat makes no second sound. Call "a" incoming
  // twice gives one call_incoming; the same call turning active is new and gives call_connected.
  const bool isNew = snapshot.callId != lastCallId_ || std::optional<OrvoCallStage>(snapshot.stage) != lastCallStage_;
  lastCallId_ = snapshot.callId;
  lastCallStage_ = snapshot.stage;
  // The calls above hand control to other objects, so the flag is read again before the home emits
  // sounds or opens a dialog.
  if (!mounted_) return;
  if (isNew) {
    if (const char* wire = soundFor(snapshot.stage)) emitOsSound(OrvoOsSoundEvent::fromWireName(QString::fromLatin1(wire)));
  }
  if (snapshot.stage == OrvoCallStage::incoming && !incomingDialogShown_) {
    // Set when the dialog is queued, not when it appears, so further incoming snapshots in between
    // do not queue a second one.
    incomingDialogShown_ = true;
    QPointer<RealOrvoHome> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, snapshot] {
          // If the home was disposed of while this waited in the queue, the branch below takes the
          // flag back and no dialog opens.
          if (self && self->mounted_) self->showIncomingCall(snapshot);
          else if (self) self->incomingDialogShown_ = false;
        },
        Qt::QueuedConnection);
  }
}

// Builds the dialog and waits until it closes. The snapshot is a by-value parameter because the
// coroutine outlives the queued call that started it.
QCoro::Task<void> RealOrvoHome::showIncomingCall(OrvoCallSnapshot snapshot) {
  QPointer<RealOrvoHome> self(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* caller = new OrvoText(snapshot.peer);
  caller->setWordWrap(true);
  caller->setBreaksLongWords(true);
  column->addWidget(caller);
  auto* problem = new OrvoText;
  problem->setObjectName(QStringLiteral("incoming-call-problem"));
  problem->setWordWrap(true);
  problem->hide();
  column->addWidget(problem);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* decline = new OrvoButton(OrvoButtonKind::text, QStringLiteral("DECLINE"));
  decline->setObjectName(QStringLiteral("incoming-call-decline"));
  auto* answer = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("ANSWER"));
  answer->setObjectName(QStringLiteral("incoming-call-answer"));
  answer->setIconName(QStringLiteral("call"));
  actions->addWidget(decline);
  actions->addWidget(answer);
  column->addLayout(actions);
  QPointer<QWidget> shown(content);
  // The buttons use the content widget as context, so their handlers end with the dialog, not with
  // the home.
  connect(decline, &OrvoButton::clicked, content, [self, content] {
    if (self && self->voice_) self->voice_->decline();
    orvoCloseModal(content);
  });
  connect(answer, &OrvoButton::clicked, content, [self, shown, problem, answer] {
    // An inner coroutine without captures, called at once with its values as parameters.
    // Parameters live in the coroutine's frame, whereas captures would vanish with the button's
    // handler if the dialog were deleted during the wait.
    [](QPointer<RealOrvoHome> self, QPointer<QWidget> shown, QPointer<OrvoText> problem,
       QPointer<OrvoButton> answer) -> QCoro::Task<void> {
      if (!self || !self->voice_) co_return;
      // Disabled while the answer is under way, so a second click cannot answer again. It is
      // enabled again only on failure.
      if (answer) answer->setEnabled(false);
      QString sentence;
      try {
        co_await self->voice_->answer();
      } catch (const OrvoError& error) {
        sentence = error.message();
      } catch (...) {
        sentence = QStringLiteral("The call could not be answered.");
      }
      if (!sentence.isEmpty()) {
        // The dialog stays open and usable, and says why.
        if (problem) {
          problem->setText(sentence);
          problem->show();
        }
        if (answer) answer->setEnabled(true);
        co_return;
      }
      // Reached on success: the dialog closes first, then the phone page opens, provided the home
      // is still mounted.
      if (shown) orvoCloseModal(shown);
      if (self && self->mounted_ && self->services_.openPhone) self->services_.openPhone(*self);
    }(self, shown, problem, answer);
  });
  auto* box = new OrvoDialogBox(QStringLiteral("INCOMING BLESSED CALL"), content, {});
  OrvoModalOptions options;
  options.name = QStringLiteral("incoming-call");
  // A click beside the dialog must not close it, since that would leave the call neither answered
  // nor declined.
  options.barrierDismissible = false;
  co_await orvoShowDialog(this, box, options);
  // From here on a later incoming call can show a dialog again.
  if (self) self->incomingDialogShown_ = false;
}

void RealOrvoHome::startIncomingRinging() {
  // Ends a ring already in progress, so a repeated start leaves one timer instead of two.
  stopIncomingRinging();
  // Sounds once at the start, because the timer's first timeout comes a whole interval later.
  services_.alertSound();
  ringTimer_ = new QTimer(this);
  ringTimer_->setInterval(int(services_.ringInterval.count()));
  connect(ringTimer_, &QTimer::timeout, this, [this] { services_.alertSound(); });
  ringTimer_->start();
}

void RealOrvoHome::stopIncomingRinging() {
  if (!ringTimer_) return;
  ringTimer_->stop();
  // Deleted later, since the stop may come from within the timer's own timeout. Clearing the
  // pointer makes a second stop harmless.
  ringTimer_->deleteLater();
  ringTimer_ = nullptr;
}

// The home owns the job from here on and closes it as the first step of dispose().
void RealOrvoHome::setRozezorirJob(std::unique_ptr<OrvoRozezorirJobPort> job) { rozezorirJob_ = std::move(job); }

void RealOrvoHome::dispose() {
  // Both an explicit call and the destructor come here; the second one returns at once.
  if (disposed_) return;
  // 1. The Rozezorir job; 2. the flag.
  if (rozezorirJob_) rozezorirJob_->close();
  // Both flags change before the services are torn down, so handlers and resumed coroutines that
  // run during the teardown see a home that is finished.
  disposed_ = true;
  mounted_ = false;
  // 3. Devu, the glow and its meter.
  if (glow_) glow_->dispose();
  if (soundGlow_) soundGlow_->dispose();
  if (soundGlowMeter_) swallow(soundGlowMeter_->dispose().wait(), "glow meter disposal");
  // 4. The sound runtime, without waiting.
  if (soundRuntime_) swallow(soundRuntime_->dispose(), "sound runtime disposal");
  // 5. The ring's owner (stops a ring in progress); 6. the call states.
  if (incomingCallSoundOwner_) incomingCallSoundOwner_->dispose();
  stopIncomingRinging();
  // Cut before the voice service is disposed of, so states it reports while ending no longer reach
  // the home.
  disconnect(callStates_);
  // 7. Voice, apps, radio.
  if (voice_) voice_->dispose();
  if (apps_) apps_->dispose();
  if (radio_) radio_->dispose();
  // 8. Community; 9. Zizerod; 10. news; 11. location.
  if (onlineBinding_) onlineBinding_->close();
  closeTrinity();
  if (news_) news_->close();
  if (location_) location_->dispose();
}

// Pages.

void RealOrvoHome::open(QWidget* page, std::optional<OrvoOsSoundRouteSettings> soundRouteSettings,
                        const QString& routeName) {
  // Takes over the page: it is wrapped in a frame and passed on, so the caller must not use it as
  // its own afterwards. Null is ignored, which lets callers pass a factory's answer directly.
  if (!page) return;
  QPointer<RealOrvoHome> self(this);
  // The frame's buttons all return to the dashboard first. Settings and account pages therefore
  // open from home and do not pile up on the page being left.
  auto* frame = new OrvoTamberloRouteFrame(
      page, [self] { if (self) self->returnDashboardHome(); },
      [self] {
        if (!self) return;
        self->returnDashboardHome();
        self->openTempleSuite();
      },
      [self] {
        if (!self) return;
        self->returnDashboardHome();
        self->openAccountPage();
      });
  const QVariant settings = soundRouteSettings ? QVariant::fromValue(*soundRouteSettings) : QVariant();
  const OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  // The binding takes the page only while it is attached to its host.
  if (scope && scope->binding() && scope->binding()->host() && scope->binding()->openPage(frame, settings)) return;
  // Used when no attached binding took the page. Without a navigator either, the frame has no
  // owner and is deleted.
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) {
    delete frame;
    return;
  }
  // A tab's own page stack turns the push into a new tab; its result is not needed.
  (void)navigator->push(orvoSpiritRoute(frame, settings, routeName));
}

void RealOrvoHome::selectDestination(int index) {
  // An index out of range or already selected does nothing, so choosing the current persona makes
  // no sound.
  if (index < 0 || index >= int(loadedPanes_.size()) || index == selected_) return;
  // Panes other than the first are built when first selected and then kept.
  if (!loadedPanes_[index]) {
    loadedPanes_[index] = buildPane(orvoHomePersonas().at(index));
    if (paneStack_) {
      QWidget* placeholder = paneStack_->widget(index);
      // The new pane goes in at the placeholder's index and moves the placeholder one place on;
      // removing that restores the count. For index 1 of 3 the stack briefly holds four widgets,
      // and indices 0 and 2 end where they were.
      paneStack_->insertWidget(index, loadedPanes_[index]);
      paneStack_->removeWidget(placeholder);
      delete placeholder;
    }
  }
  selected_ = index;
  if (paneStack_) paneStack_->setCurrentIndex(index);
  // Comes after selected_ is set, because the buttons take their colours and names from it.
  rebuildPersonaBar();
  emitOsSound(OrvoOsSoundEvent::fromWireName(QStringLiteral("navigation_switched")));
}

void RealOrvoHome::showWorkspaceHome() {
  const OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  // A binding without a host cannot show its home, so the navigator is used in that case, as in
  // open().
  if (scope && scope->binding() && scope->binding()->host()) {
    scope->binding()->showHome();
    return;
  }
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) {
    const QList<OrvoRoute*> routes = navigator->routes();
    if (!routes.isEmpty()) {
      OrvoRoute* first = routes.first();
      // Pops back to the first route and keeps that one. The route is only compared by address
      // here.
      navigator->popUntil([first](OrvoRoute* route) { return route == first; });
    }
  }
}

void RealOrvoHome::returnDashboardHome() {
  // Selects the first persona before uncovering the workspace, so the previous pane is not what
  // appears.
  selectDestination(0);
  showWorkspaceHome();
}

QCoro::Task<void> RealOrvoHome::closeWorkspacePage() {
  QPointer<RealOrvoHome> self(this);
  const OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  // Guarded because the scope belongs to other widgets and the binding may end while the page is
  // being popped.
  QPointer<OrvoRingPressBinding> binding = scope ? scope->binding() : nullptr;
  bool closed = false;
  if (binding) closed = co_await binding->popPage();
  // The navigator is tried only when the binding closed nothing; otherwise one request could close
  // two pages.
  if (closed || !self || !self->mounted_) co_return;
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(self)) navigator->maybePop();
}

void RealOrvoHome::showComingSoon(const QString& name) {
  OrvoSnackBarRequest request;
  request.text = name + QStringLiteral(" is ready for its account data adapter.");
  orvoShowSnackBar(this, request);
}

QWidget* RealOrvoHome::desktop() {
  if (!pages()) return nullptr;
  OrvoLiteDesktopInputs desktop;
  desktop.platformLabel = QStringLiteral("windows");
  desktop.nativeLinux = false;
  desktop.shellMode = QStringLiteral("Portable verification boundary");
  // Without a source for the setting, efficiency mode counts as on.
  desktop.efficiencyMode = inputs_.efficiencyMode ? inputs_.efficiencyMode() : true;
  desktop.onEfficiencyModeChanged = inputs_.setEfficiencyMode;
  desktop.buildLabel = QStringLiteral("Velmor OS Didedevad 2.8.1 • PinePhone");
  desktop.openCalls = false;
  desktop.openMessages = false;
  desktop.auth = inputs_.authController;
  desktop.voice = voice_.get();
  return pages()->make(desktop);
}

TrinitySourceRoute RealOrvoHome::protectedSourceRoute(const QString& accountId) const {
  const QPointer<OrvoAuthController> controller(inputs_.authController);
  // Pairs the account that asked with a source for the one signed in now, so the route can tell
  // when they part.
  return TrinitySourceRoute(accountId, [controller] { return controller ? controller->uid().value_or(QString()) : QString(); });
}

QCoro::Task<void> RealOrvoHome::openProtectedSource(QString address, QString accountId) {
  // Address and account arrive by value, as both are needed across the wait. The runner is copied
  // for the same reason.
  QPointer<RealOrvoHome> self(this);
  const OrvoBrowserRunner runner = services_.linkRunner;
  try {
    co_await openTamberloCustomerWebsite(std::move(address), std::nullopt, runner);
  } catch (...) {
    orvoLog("Home", QStringLiteral("outside link failed: ") + orvoFailureTypeName(std::current_exception()));
    // Only the account that asked hears about it.
    if (self && self->mounted_ && self->currentUid() == accountId) {
      OrvoSnackBarRequest request;
      request.text = QStringLiteral("The computer browser could not open this link.");
      request.durationMs = 4000;
      orvoShowSnackBar(self, request);
    }
  }
}

void RealOrvoHome::openTempleSuite() {
  if (services_.openTempleSuite) services_.openTempleSuite(*this);
}

void RealOrvoHome::openAccountPage() {
  if (inputs_.authController) open(new OrvoAccountPage(inputs_.authController));
}

QWidget* RealOrvoHome::pane(int index) const {
  // Null means either an index out of range or a persona that has not been selected yet.
  return index >= 0 && index < int(loadedPanes_.size()) ? loadedPanes_[index].data() : nullptr;
}

QWidget* RealOrvoHome::buildPane(const OrvoDestination& persona) {
  QPointer<RealOrvoHome> self(this);
  OrvoRealChatPaneInputs inputs;
  inputs.destination = persona;
  inputs.onOpenSettings = [self] { if (self) self->openTempleSuite(); };
  inputs.onOpenCommunity = [self] {
    if (self && self->services_.openQuenmar) self->services_.openQuenmar(*self);
  };
  inputs.onConnectAccount = [self] { if (self) self->openAccountPage(); };
  inputs.auth = inputs_.authController;
  if (services_.registry && services_.registry->root.adaptiveTextEngine) {
    inputs.correctionEngine = services_.registry->root.adaptiveTextEngine();
  }
  inputs.flag = false;
  // Without a registry, or when no pane factory answers, an empty widget takes the place, so the
  // stack still has something to hold.
  QWidget* built = pages() ? pages()->make(inputs) : nullptr;
  if (built) return built;
  // Until the chat subsystem registers its pane: an empty box.
  auto* empty = new QWidget;
  empty->setObjectName(QStringLiteral("tamberlo-empty-pane-") + persona.id);
  return empty;
}

void RealOrvoHome::rebuildPersonaBar() {
  if (!personaBar_) return;
  // Later: the pressed button is still inside its click when the selection rebuilds the row.
  for (OrvoButton* button : std::as_const(personaButtons_)) {
    // Hidden at once, as deletion comes later and old and new buttons would otherwise share the
    // row until then.
    button->hide();
    button->deleteLater();
  }
  personaButtons_.clear();
  // The cast relies on buildDashboard() having given the bar a horizontal layout before this first
  // runs.
  auto* row = static_cast<QHBoxLayout*>(personaBar_->layout());
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(personaBar_).palette();
  const QList<OrvoDestination>& personas = orvoHomePersonas();
  for (int i = 0; i < personas.size(); ++i) {
    auto* button = new OrvoButton(OrvoButtonKind::text, personas.at(i).label);
    // The name holds the selection and the position: with persona 0 selected the second button is
    // "tamberlo-persona-0-1", and it changes when the selection does.
    button->setObjectName(QStringLiteral("tamberlo-persona-%1-%2").arg(selected_).arg(i));
    button->setTextElideMode(Qt::ElideRight);
    // Ignoring the label's width, together with the equal stretch below, gives the buttons equal
    // shares of the bar; a label too long for its share is elided.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    OrvoButtonStyle style;
    const bool selected = i == selected_;
    style.foregroundColor = orvoAllStates(selected ? palette.action : palette.muted);
    style.backgroundColor = orvoAllStates(selected ? palette.softAccent : QColor(Qt::transparent));
    button->setStyleOverride(style);
    connect(button, &OrvoButton::clicked, this, [this, i] { selectDestination(i); });
    row->addWidget(button, 1);
    personaButtons_.append(button);
  }
  // A layout shows and places what joins a shown bar only after the frame being made: the new
  // buttons are shown and placed now, so that frame has them.
  if (personaBar_->isVisible()) {
    for (OrvoButton* button : std::as_const(personaButtons_)) button->show();
    row->activate();
  }
}

QWidget* RealOrvoHome::buildDashboard() {
  QPointer<RealOrvoHome> self(this);
  // The pane stack: only the selected pane shows; each in its own native paint area.
  auto* panes = new QWidget;
  paneStack_ = new QStackedLayout(panes);
  for (int i = 0; i < int(loadedPanes_.size()); ++i) {
    // Personas without a pane get a zero-sized placeholder, so stack indices match the persona
    // list from the start. selectDestination() swaps it for the real pane.
    QWidget* pane = loadedPanes_[i] ? loadedPanes_[i].data() : new QWidget;
    if (!loadedPanes_[i]) pane->setFixedSize(0, 0);
    paneStack_->addWidget(pane);
  }
  paneStack_->setCurrentIndex(selected_);

  auto* scripture = new OrvoTamberloScriptureCard(
      [self] {
        if (!self) return;
        const OrvoPageRegistry* pages = self->pages();
        // The page is asked for at the tap, so one registered after the home was built is still
        // found. Without it the card shows a notice.
        QWidget* bible = pages ? pages->make(OrvoLiteBibleInputs{}) : nullptr;
        if (bible) self->open(bible);
        else self->showComingSoon(QStringLiteral("Bible"));
      },
      services_.bible);

  const QList<OrvoRingPressDestination> destinations =
      services_.ringDestinations ? services_.ringDestinations() : QList<OrvoRingPressDestination>{};
  favoritesBar_ = new OrvoTamberloFavoritesBar(
      destinations,
      [self](QString id) -> QCoro::Task<void> {
        // The home is checked at the tap, and a missing opener simply ends the action.
        if (!self || !self->services_.openRingPressDestination) co_return;
        co_await self->services_.openRingPressDestination(*self, std::move(id));
      },
      services_.favorites);

  personaBar_ = new QWidget;
  personaBar_->setFixedHeight(58);
  auto* row = new QHBoxLayout(personaBar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // Needs the bar and its layout to exist already. It also runs again on each look change, because
  // the colours are copied into the buttons' styles.
  rebuildPersonaBar();
  orvoWatchTamberloLook(personaBar_, [self] { if (self) self->rebuildPersonaBar(); });

  OrvoTamberloWorkspace::Inputs inputs;
  inputs.panes = panes;
  inputs.scriptureCard = scripture;
  inputs.favoritesBar = favoritesBar_;
  inputs.onTempleSuite = [self] { if (self) self->openTempleSuite(); };
  inputs.onAccount = [self] { if (self) self->openAccountPage(); };
  inputs.personaBar = personaBar_;
  workspace_ = new OrvoTamberloWorkspace(std::move(inputs));
  return workspace_;
}

QWidget* RealOrvoHome::build() {
  QPointer<OrvoAuthController> controller(inputs_.authController);
  QPointer<RealOrvoHome> self(this);
  // The guard wraps the whole dashboard and gets both a live uid source and the callback that
  // replaces the account's services, so the identity can change without rebuilding the panes.
  QWidget* guarded = new OrvoAccountRouteGuard(
      inputs_.authController, [controller] { return controller ? controller->uid() : std::nullopt; },
      [self] { if (self) self->replaceOnlineIdentity(); }, buildDashboard());
  if (glow_ && factories_->makeRgbUltraFrame) {
    // The frame is optional decoration: when its factory answers null, the guarded dashboard is
    // used as it is.
    if (QWidget* frame = factories_->makeRgbUltraFrame(glow_.get(), guarded, kRgbUltraValue)) return frame;
  }
  return guarded;
}
