/*
 * Turns a ring press, an app id or a home action into a page built from the page registry and
 * opened on the home. Each opener fills an inputs struct and passes it through make and openBuilt,
 * where a null page becomes false and lets the caller report that nothing opened. Openers objects
 * are short-lived, so callbacks stored in pages hold a QPointer to the home or the auth controller
 * and make a fresh openers object when they run. Many callbacks also capture the account at
 * opening time and compare it later, so that an account switch cannot redirect their work.
 */
#include "app/shell/real_orvo_home_openers.h"


#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/chat/orvo_render_chat_client.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/media/orvo_native_apps_bridge.h"
#include "app/media/orvo_voice_recordings.h"
#include "app/shell/orvo_home_accounts.h"
#include "app/shell/orvo_native_os_hub.h"
#include "app/shell/orvo_ring_press_catalog.h"
#include "app/ports/orvo_file_pages.h"
#include "app/ports/orvo_giving_pages.h"
#include "app/shell/real_orvo_home.h"
#include "app/sounds/orvo_os_sound_runtime.h"
#include "app/sounds/orvo_sound_glow_controller.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/common/orvo_emulator_hosts.h"
#include "orvo_build_config.h"

namespace {

// These labels are only handed on to the phone, developer and Trinity core pages; no branch in
// this code depends on them.
const QString kPlatformName = QStringLiteral("windows");
const QString kBoundaryLabel = QStringLiteral("Portable verification boundary");
const QString kDesktopVersionLabel = QStringLiteral("Velmor OS Didedevad 2.8.1 • PinePhone");

// The study material a chat or the study library asks for; never available in this build.
QCoro::Task<nlohmann::ordered_json> unavailableUl(QString) {
  // The co_return below is never reached, but it makes this function a coroutine. The error
  // therefore travels inside the task and surfaces where the task is awaited, not at the plain
  // call.
  throw OrvoStateError(QStringLiteral("Didedevad UL is unavailable."));
  co_return nlohmann::ordered_json();
}

// The backend project's document store, as the Zurev and Church libraries read it.
QUrl documentsRoot() { return orvoDocumentsRoot(); }

// Returns a token getter that can outlive the controller. The pointer is checked on each call, so
// a page that stays open after the controller is gone gets a "Sign in first." error instead of
// touching a dead object.
OrvoIdTokenGetter idTokens(OrvoAuthController* auth) {
  QPointer<OrvoAuthController> controller(auth);
  return [controller]() -> QCoro::Task<QString> {
    if (!controller) throw OrvoStateError(QStringLiteral("Sign in first."));
    co_return co_await controller->requireIdToken();
  };
}

// Calls cloud functions as `uid` only: the call fails once another account (or nobody) is signed in.
OrvoCloudCall callsFor(OrvoAuthController* auth, QString uid) {
  // The uid is fixed when the callable is made, while the controller is looked up on each call. A
  // page opened for one account therefore keeps naming that account in every request, whoever has
  // signed in since.
  QPointer<OrvoAuthController> controller(auth);
  return [controller, uid](QString name, nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
    if (!controller) throw OrvoStateError(QStringLiteral("Account changed."));
    co_return co_await controller->callAuthenticatedForUid(uid, std::move(name), std::move(data));
  };
}

// Reads the owner scope afresh on each call, and gives an empty string once the controller is
// gone. Callers compare the result with a scope captured earlier to notice an account change.
std::function<QString()> ownerOf(OrvoAuthController* auth) {
  QPointer<OrvoAuthController> controller(auth);
  return [controller] { return controller ? orvoOwnerScope(controller->uid()) : QString(); };
}

// Runs a task to its end on its own; a failure is logged, never thrown past the caller.
QCoro::Task<void> detach(QCoro::Task<void> task, const char* what) {
  // The caller may drop the returned task, because a QCoro coroutine keeps running without its
  // handle. Nobody is then left to receive an exception, so everything is caught here. Only the
  // type name of the failure is logged, not its message.
  try {
    co_await std::move(task);
  } catch (...) {
    orvoLog("Home", QString::fromLatin1(what) + QStringLiteral(" failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

// Shorthand for a snack bar with just a text and a duration; the other request fields keep their
// defaults.
OrvoSnackBar* showSnack(QWidget* context, const QString& text, int durationMs) {
  OrvoSnackBarRequest request;
  request.text = text;
  request.durationMs = durationMs;
  return orvoShowSnackBar(context, request);
}

// The page an account-keyed host shows: made again whenever its key changes.
class AccountKeyedPage : public QWidget {
 public:
  using Build = std::function<QWidget*(QString& key)>;
  // The layout has to exist before the first rebuild, which adds the page to it. With `this` as
  // the connection context, Qt drops the connection when the host is destroyed, so no rebuild runs
  // on a dead widget.
  AccountKeyedPage(OrvoAuthController* auth, Build build) : build_(std::move(build)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    if (auth) connect(auth, &OrvoAuthController::changed, this, [this] { rebuild(); });
  }
  // False when the builder gave no page on the last change of key, or when the page was destroyed
  // from outside. buildInventory uses it to turn an empty host into a null page.
  bool hasPage() const { return page_ != nullptr; }

 private:
  void rebuild() {
    QString key;
    // The builder runs on every auth change, even if the account stayed the same, because it alone
    // works out the key. It must therefore cope with its new page being thrown away at once.
    QWidget* next = build_(key);
    // With keys A, A, B in turn, the first page is installed, the second is built and deleted, and
    // the third replaces the first. A null page_ skips this shortcut, so a lost page is made again
    // even under an unchanged key.
    if (page_ && key == key_) {
      delete next;  // same account: the page keeps its state
      return;
    }
    key_ = key;
    // The old page goes before the new one enters the layout, so the two are never shown together.
    // Deleting a null pointer does nothing, which covers the first build.
    delete page_;
    page_ = next;
    if (page_) layout_->addWidget(page_);
  }

  Build build_;
  QVBoxLayout* layout_ = nullptr;
  // A QPointer turns null if the page is destroyed elsewhere, so rebuild neither deletes it twice
  // nor mistakes it for a page worth keeping.
  QPointer<QWidget> page_;
  QString key_;
};

// Builds the shared "no runtime" answer for the sound operations. The source's own message is
// preferred, and the fixed not_ready text is used when the source has no message function.
template <typename T>
OrvoCanonicalAdapterResult<T> unavailable(const OrvoOsSoundAdapterSource& source) {
  return OrvoCanonicalAdapterResult<T>::unavailable(
      source.unavailableMessage ? source.unavailableMessage() : QStringLiteral("System Sounds are unavailable (not_ready)."));
}

// The operations run as free coroutines over copies: the record that started one may go first.
QCoro::Task<std::shared_ptr<OrvoOsSoundRuntime>> runtimeOf(OrvoOsSoundAdapterSource source) {
  // A source without a runtime function counts as having no runtime. Callers need just one null
  // check for both that case and a runtime that did not come up.
  if (!source.runtime) co_return std::shared_ptr<OrvoOsSoundRuntime>();
  co_return co_await source.runtime();
}

QCoro::Task<OrvoCanonicalAdapterResult<OrvoOsSoundSettingsState>> applySoundSettings(OrvoOsSoundAdapterSource source,
                                                                                      OrvoOsSoundSettingsState settings) {
  using R = OrvoCanonicalAdapterResult<OrvoOsSoundSettingsState>;
  // The local shared_ptr keeps the runtime alive across the awaits below; the engine reference
  // taken from it is valid only as long as this pointer is held.
  const std::shared_ptr<OrvoOsSoundRuntime> runtime = co_await runtimeOf(source);
  if (!runtime) co_return unavailable<OrvoOsSoundSettingsState>(source);
  OrvoOsSoundEngine& engine = runtime->engine();
  // The theme is read before the change is applied, since afterwards the engine could no longer
  // tell whether the theme or some other setting moved.
  const OrvoOsSoundTheme before = engine.settings().theme;
  bool saved = true;
  try {
    co_await runtime->applySettings(settings);
  } catch (...) {
    orvoLog("Home", QStringLiteral("sound settings failed: ") + orvoFailureTypeName(std::current_exception()));
    saved = false;
  }
  if (!saved) {
    // A failed save also plays through the engine as an operation_failed event, so the user gets a
    // sound cue as well as the failed result.
    engine.emit(OrvoOsSoundEvent::fromWireName(QStringLiteral("operation_failed")));
    co_return R::failed(QStringLiteral("System Sounds could not save that change."));
  }
  // The settings are read back from the engine instead of echoing the request, so the caller shows
  // what is really in force. A changed theme emits sound_theme_changed; any other saved change
  // emits commit_succeeded.
  const OrvoOsSoundSettingsState after = engine.settings();
  engine.emit(OrvoOsSoundEvent::fromWireName(after.theme != before ? QStringLiteral("sound_theme_changed")
                                                                   : QStringLiteral("commit_succeeded")));
  co_return R::success(after, QStringLiteral("System Sounds settings saved."));
}

// Selects both the engine call and the result wording in runSoundStep, so a new step needs a case
// in each of its two switches.
enum class SoundStep { preview, runTest, stopTest };

// Runs one engine operation and turns its outcome into a result the page can show. The theme
// matters for the preview step alone; the two test steps ignore it.
QCoro::Task<OrvoCanonicalAdapterResult<bool>> runSoundStep(OrvoOsSoundAdapterSource source, SoundStep step,
                                                           OrvoOsSoundTheme theme) {
  using R = OrvoCanonicalAdapterResult<bool>;
  const std::shared_ptr<OrvoOsSoundRuntime> runtime = co_await runtimeOf(source);
  if (!runtime) co_return unavailable<bool>(source);
  OrvoOsSoundEngine& engine = runtime->engine();
  bool ok = true;
  // Exceptions become the ok flag here, and the second switch then picks the wording. The caller
  // always gets a result with a message for its step and never has to catch an engine failure.
  try {
    switch (step) {
      case SoundStep::preview: co_await engine.previewTheme(theme); break;
      case SoundStep::runTest: co_await engine.runEssentialTest(); break;
      case SoundStep::stopTest: co_await engine.stopEssentialTest(); break;
    }
  } catch (...) {
    orvoLog("Home", QStringLiteral("sound operation failed: ") + orvoFailureTypeName(std::current_exception()));
    ok = false;
  }
  switch (step) {
    case SoundStep::preview:
      co_return ok ? R::success(true, OrvoOsSoundThemes::label(theme) + QStringLiteral(" preview complete."))
                   : R::failed(QStringLiteral("System Sounds preview could not play."));
    case SoundStep::runTest:
      co_return ok ? R::success(true, QStringLiteral("Essential sound test completed."))
                   : R::failed(QStringLiteral("Essential sound test could not complete."));
    case SoundStep::stopTest:
      co_return ok ? R::success(true, QStringLiteral("Essential sound test stopped."))
                   : R::failed(QStringLiteral("Essential sound test could not be stopped."));
  }
  // Reached only if step holds a value outside the enumerators, since each case above returns.
  co_return R::failed(QString());
}

QCoro::Task<OrvoCanonicalAdapterResult<OrvoOsSoundDiagnosticsSnapshot>> refreshSoundDiagnostics(
    OrvoOsSoundAdapterSource source) {
  // Waits for the runtime first, so a refresh asked for during startup reports the engine's state
  // once it is up. The snapshot is taken after the wait, not when the button was pressed.
  const std::shared_ptr<OrvoOsSoundRuntime> runtime = co_await runtimeOf(source);
  if (!runtime) co_return unavailable<OrvoOsSoundDiagnosticsSnapshot>(source);
  co_return OrvoCanonicalAdapterResult<OrvoOsSoundDiagnosticsSnapshot>::success(
      runtime->engine().snapshot(), QStringLiteral("System Sounds diagnostics refreshed."));
}

// One Boost tool request on a client of its own, closed in every case.
QCoro::Task<OrvoNativeAdapterResult<QString>> sendBoostTool(QPointer<OrvoAuthController> controller,
                                                            OrvoNativeProgramTables tables, QString toolId, QString text) {
  using R = OrvoNativeAdapterResult<QString>;
  // Built once, on the first request, and shared by all later ones. The keys must match the tool
  // ids exactly; an id that is not listed never reaches the network.
  static const QHash<QString, OrvoBoostEndpoint> endpoints{
      {"stress-management", OrvoBoostEndpoint::stressManagement}, {"vozoz", OrvoBoostEndpoint::vozoz},
      {"larkquill", OrvoBoostEndpoint::larkquill},                {"action", OrvoBoostEndpoint::action},
      {"vaderez", OrvoBoostEndpoint::vaderez},                    {"simulator", OrvoBoostEndpoint::simulator},
      {"problem-solving", OrvoBoostEndpoint::problemSolving},     {"truth-detector", OrvoBoostEndpoint::truthDetector},
      {"deep-thinking", OrvoBoostEndpoint::deepThinking},         {"priority", OrvoBoostEndpoint::priority},
  };
  const auto endpoint = endpoints.constFind(toolId);
  // Returning here is fine without a close, because the client is created further down.
  if (endpoint == endpoints.constEnd()) {
    co_return R{OrvoNativeAdapterState::failed, QStringLiteral("This Boost route is not connected."), {}};
  }
  const bool vaderez = toolId == QLatin1String("vaderez");
  OrvoRenderChatClient client(idTokens(controller));
  R answer;
  std::exception_ptr failure;
  try {
    // Only the vaderez tool has its text turned into a payload before sending. This happens inside
    // the try, so a failure while preparing the payload is worded and logged like a failed
    // request.
    if (vaderez) text = co_await tables.vaderezPayload(std::move(text));
    const QString reply = co_await client.sendBoost(*endpoint, std::move(text));
    answer = R{OrvoNativeAdapterState::success, QStringLiteral("Connected response ready."), reply};
  } catch (...) {
    // The exception is kept for use after the handler, where it supplies both the logged type name
    // and the message shown to the user.
    failure = std::current_exception();
  }
  if (failure) {
    orvoLog("Home", QStringLiteral("[Boost/") + toolId + QStringLiteral("] ") + orvoFailureTypeName(failure));
    // The failure wording comes from a supplied function that may itself throw. Closing the client
    // in this handler and throwing again keeps the promise that the client is closed on that path
    // too.
    try {
      answer = R{OrvoNativeAdapterState::failed,
                 tables.boostFailureMessage(failure, vaderez ? QStringLiteral("Vaderez") : QStringLiteral("Boost")), {}};
    } catch (...) {
      client.close();
      throw;
    }
  }
  client.close();
  co_return answer;
}

// Opens the sound filter page once the sound runtime has had its chance to start. It takes a
// QPointer because the home can disappear during the wait.
QCoro::Task<void> openSoundFilters(QPointer<RealOrvoHome> home) {
  co_await home->readyOsSoundRuntime();
  // Must be checked again after the await: by now the home may be destroyed or taken off the
  // screen, and opening a page on it would be wrong in both cases.
  if (!home || !home->isMounted()) co_return;
  OrvoSoundSettingsInputs inputs;
  // The page still opens and shows the current values, but each attempt to apply a change fails
  // with this message. The co_return makes the lambda a coroutine, so the error arrives through
  // the awaited task.
  inputs.apply = [](int, int) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("Sound filters are unavailable right now"));
    co_return;
  };
  inputs.initialFrequencyEmphasis = home->soundFilterFrequency();
  inputs.initialQualityContour = home->soundFilterQuality();
  QWidget* page = home->pages() ? home->pages()->make(inputs) : nullptr;
  if (!page) co_return;
  OrvoOsSoundRouteSettings settings;
  settings.silent = true;
  home->open(page, settings);
}

}  // namespace

// Sound operations.

OrvoCanonicalProfileAdapters orvoOsSoundProfileAdapters(OrvoOsSoundAdapterSource source,
                                                        const std::shared_ptr<OrvoOsSoundRuntime>& current) {
  // The current runtime only supplies the values shown first. It may be null: the operations below
  // do not use it but ask the source for a runtime on each call, so they work once one is ready.
  OrvoCanonicalProfileAdapters adapters;
  if (current) {
    adapters.osSoundSettings = current->engine().settings();
    adapters.osSoundDiagnostics = current->engine().snapshot();
  }
  // Each callback holds its own copy of the source and passes it by value into a free coroutine.
  // The adapters can thus be destroyed while an operation is still waiting.
  adapters.applyOsSoundSettings = [source](OrvoOsSoundSettingsState settings) { return applySoundSettings(source, settings); };
  adapters.previewOsSoundTheme = [source](OrvoOsSoundTheme theme) { return runSoundStep(source, SoundStep::preview, theme); };
  adapters.runOsSoundEssentialTest = [source] { return runSoundStep(source, SoundStep::runTest, OrvoOsSoundTheme::awake); };
  adapters.stopOsSoundEssentialTest = [source] { return runSoundStep(source, SoundStep::stopTest, OrvoOsSoundTheme::awake); };
  adapters.refreshOsSoundDiagnostics = [source] { return refreshSoundDiagnostics(source); };
  return adapters;
}

// Page-stack callbacks.

OrvoNativePageCallbacks orvoPageStackCallbacks(const std::shared_ptr<QPointer<QWidget>>& page) {
  // The callbacks are made before the page exists, so they share a holder that is filled later.
  // Until then, and again after the page is destroyed, the holder reads null and a press does
  // nothing.
  OrvoNativePageCallbacks callbacks;
  callbacks.back = [page] {
    if (!*page) return;
    // The navigator is looked up at press time, because the page has no place in a page stack yet
    // when the callbacks are made.
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(*page)) navigator->pop();
  };
  callbacks.home = [page] {
    if (!*page) return;
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(*page);
    if (!navigator || navigator->routes().isEmpty()) return;
    // Routes are compared by pointer, so popping stops at the bottom route itself and leaves it
    // open, whatever its name. With routes [home, hub, mail] both mail and hub are popped.
    OrvoRoute* first = navigator->routes().first();
    navigator->popUntil([first](OrvoRoute* route) { return route == first; });
  };
  return callbacks;
}

// Solves the circle between a page and its callbacks: the builder needs the callbacks, and they
// need the page. An empty holder goes in first and is filled once the builder has returned. The
// builder runs exactly once, before this function returns, so it may capture things that live only
// that long.
QWidget* orvoBuildWithPageCallbacks(const OrvoNativePageBuilder& builder) {
  if (!builder) return nullptr;
  auto page = std::make_shared<QPointer<QWidget>>();
  QWidget* built = builder(orvoPageStackCallbacks(page));
  *page = built;
  return built;
}

// The openers.

template <typename Inputs>
QWidget* RealOrvoHomeOpeners::make(const Inputs& inputs) const {
  // Null covers both a home without a registry and a registry that yields no page for these
  // inputs; callers treat the two alike.
  const OrvoPageRegistry* pages = home_.pages();
  return pages ? pages->make(inputs) : nullptr;
}

// The usual path for pages without special route settings or wrapping: make the page, then open
// it, with false meaning that there was no page.
template <typename Inputs>
bool RealOrvoHomeOpeners::openPage(const Inputs& inputs) {
  return openBuilt(make(inputs));
}

// Accepting null here lets callers nest a build call directly, as in openBuilt(buildJobs()),
// without a check of their own.
bool RealOrvoHomeOpeners::openBuilt(QWidget* page) {
  if (!page) return false;
  home_.open(page);
  return true;
}

// Without a controller, or with a uid that orvoSignedInUid does not accept, there is no signed-in
// user. The openers use this instead of reading the controller's raw uid, so they agree on who
// counts as signed in.
std::optional<QString> RealOrvoHomeOpeners::uid() const {
  OrvoAuthController* auth = home_.authController();
  return auth ? orvoSignedInUid(auth->uid()) : std::nullopt;
}

// Callbacks that outlive this openers object capture this pointer, never `this`, and check it
// before each use.
QPointer<RealOrvoHome> RealOrvoHomeOpeners::self() const { return QPointer<RealOrvoHome>(&home_); }

// Fills only the empty slots, so a service set beforehand keeps its own implementation, and a
// second call changes nothing.
void RealOrvoHomeOpeners::install(RealOrvoHomeServices& services) {
  if (!services.ringDestinations) services.ringDestinations = &RealOrvoHomeOpeners::ringDestinations;
  if (!services.openRingPressDestination) {
    services.openRingPressDestination = [](RealOrvoHome& home, QString id) {
      // The openers object is a temporary that dies when this statement ends. That works because
      // the coroutine it starts never awaits: a QCoro task starts at once, so the body has
      // finished by then. An await added there would resume with a dangling `this`.
      return RealOrvoHomeOpeners(home).openRingPressDestination(std::move(id));
    };
  }
  if (!services.openTempleSuite) {
    services.openTempleSuite = [](RealOrvoHome& home) { RealOrvoHomeOpeners(home).openTempleSuite(); };
  }
  if (!services.openPhone) {
    services.openPhone = [](RealOrvoHome& home) {
      // The service slot returns nothing, so a page that could not be opened is reported in the
      // log.
      if (!RealOrvoHomeOpeners(home).openPhone()) orvoLog("Home", QStringLiteral("the phone page is not available"));
    };
  }
  if (!services.openQuenmar) {
    services.openQuenmar = [](RealOrvoHome& home) {
      if (!RealOrvoHomeOpeners(home).openQuenmar()) orvoLog("Home", QStringLiteral("the community hub is not available"));
    };
  }
}

// Keeps the catalogue's order and drops the destinations this home does not support, so the ring
// does not offer a press that the home would have to refuse.
QList<OrvoRingPressDestination> RealOrvoHomeOpeners::ringDestinations() {
  QList<OrvoRingPressDestination> offered;
  for (const OrvoRingPressDestination& destination : OrvoRingPressCatalog::destinations()) {
    if (orvoRealHomeSupportsRingDestination(destination.id)) offered.append(destination);
  }
  return offered;
}

QCoro::Task<void> RealOrvoHomeOpeners::openRingPressDestination(QString id) {
  const std::optional<OrvoRingRoute> route = orvoRingPressRouteFor(id);
  // An id without a route and a route whose page could not be opened end in the same error, so the
  // caller has one failure to handle.
  if (!route) throw orvoRingPressNoRouteError(id);
  if (route->action != OrvoRingAction::home) {
    if (!dispatchRingRoute(*route)) throw orvoRingPressNoRouteError(id);
    co_return;
  }
  // Home destinations live on the bottom route, so the pages above it are closed first; otherwise
  // the newly selected pane would stay hidden beneath them. Without a navigator or routes there is
  // nothing to close.
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(&home_); navigator && !navigator->routes().isEmpty()) {
    OrvoRoute* first = navigator->routes().first();
    navigator->popUntil([first](OrvoRoute* route) { return route == first; });
  }
  // Plain "home" only returns to the bottom route and leaves the selected pane as it was.
  if (id == QLatin1String("home")) co_return;
  // Drops the first five characters, the length of "home" plus one separator, so an id of the form
  // "home", separator, "word" leaves "word". If no persona has that id, the loop selects nothing
  // and the press still counts as done.
  const QString pane = id.mid(5);
  const QList<OrvoDestination>& personas = orvoHomePersonas();
  for (int i = 0; i < personas.size(); ++i) {
    if (personas.at(i).id == pane) home_.selectDestination(i);
  }
}

// Returns true when the press was dealt with and false when it should end as a no-route error.
// Several cases dereference optional fields of the route, so a route must carry the value its
// action needs, such as program for nativeProgram or game for game.
bool RealOrvoHomeOpeners::dispatchRingRoute(const OrvoRingRoute& route) {
  using A = OrvoRingAction;
  OrvoAuthController* auth = home_.authController();
  switch (route.action) {
    case A::quenmar: return openQuenmar();
    case A::university: return openBuilt(buildUniversity());
    case A::trinityPaint: return openTrinityPaint();
    case A::nativeProgram: return openNativeProgram(*route.program);
    case A::boostRoute: return openBoostRoute(route.boostRoute, route.ministry);
    case A::trinitySystemRoute: return openNativeTrinitySystemRoute(*route.trinityRoute);
    // A church route without a section opens on the sacraments; unlike most other route values,
    // this one may be left out.
    case A::church: return openBuilt(buildChurch(route.churchSection.value_or(OrvoChurchSection::sacraments)));
    case A::socialSection: return openSocialSection(*route.socialSection);
    case A::onlineDestination: return openOnlineDestination(*route.socialDestination);
    case A::game: return openPage(SevenGamePageInputs{*route.game});
    case A::templeSuite:
      // Checked first so that a home without a temple suite service reports a failed press instead
      // of claiming success.
      if (!home_.services_.openTempleSuite) return false;
      home_.openTempleSuite();
      return true;
    case A::gamesMenu: return openPage(OrvoLiteThreeGamesInputs{});
    case A::phone: return openPhone(route.messages);
    case A::voiceRecorder:
      // Passes a function rather than a path, so the recordings directory is looked up when the
      // page asks for it.
      return openPage(OrvoVoiceRecorderPageInputs{[] { return orvoVoiceRecordingsDirectory(); }});
    case A::rememberThatVerse: {
      const std::optional<QString> owner = uid();
      RememberThatVerseScreenInputs inputs;
      inputs.storeScope = orvoVerseStoreScope(owner);
      QPointer<OrvoAuthController> controller(auth);
      // The claimant is fixed when the page opens, and a later claim still names that account even
      // if somebody else has signed in. It is an empty string when the page was opened signed out.
      const QString claimant = owner.value_or(QString());
      inputs.claimReward = [controller, claimant](QString verseId, QString level, int repetitions) -> QCoro::Task<int> {
        if (!controller) throw OrvoStateError(QStringLiteral("Account changed."));
        co_return co_await orvoClaimRememberThatVerseReward(controller, claimant, std::move(verseId), std::move(level),
                                                            repetitions);
      };
      return openPage(inputs);
    }
    case A::livingBible: return openPage(LivingBiblePageInputs{});
    case A::sound: return openSound();
    case A::systemSounds: return openSystemSounds();
    case A::nativeOsHub: return openBuilt(buildNativeOsHub());
    case A::trinityBoost: return openTrinityBoost();
    case A::darirarOdad: return openDarirarOdad();
    case A::trinityShop: return openTrinityShop(*route.shopTab);
    case A::templeChef: return openTempleChef();
    case A::codex: {
      QWidget* codex = make(OrvoCodexScreenInputs{auth, ownerOf(auth)});
      // The theme wrapper is added only around a real page. Wrapping null would produce a non-null
      // widget, and openBuilt would then open an empty page and report success.
      return openBuilt(codex ? new OrvoDreamAreaTheme(QStringLiteral("codex-university"), codex) : nullptr);
    }
    case A::meditation: {
      QWidget* meditate = make(OrvoLiteMeditateInputs{QStringLiteral("regular")});
      return openBuilt(meditate ? new OrvoDreamAreaTheme(QStringLiteral("bible-prayer"), meditate) : nullptr);
    }
    case A::liteBible: return openPage(OrvoLiteBibleInputs{});
    case A::zurevReader: return openBuilt(buildZurevReader());
    case A::altar: return openPage(OrvoLiteAltarInputs{});
    case A::peaks: return openPage(OrvoLitePeaksInputs{});
    case A::throneRoom: return openThroneRoom();
    case A::navigatorLibrary: return openNavigatorLibrary();
    case A::deviDivi: return openDeviDivi();
    case A::tavrenta: return openTavrenta();
    case A::radio: return openPage(OrvoRadioScreenInputs{home_.radio()});
    case A::rewards: return openRewards();
    case A::store: return openPage(OrvoStorePageInputs{auth});
    case A::inventory: return openBuilt(buildInventory());
    case A::desktop: return openDesktop();
    case A::flashlight: return openPage(OrvoFlashlightPageInputs{QStringLiteral("Flashlight")});
    case A::trinitySnap: return openPage(OrvoTrinitySnapPageInputs{});
    case A::video: return openPage(OrvoVideoPageInputs{});
    case A::fitness: return openFitness();
    case A::files: return openPage(OrvoFileManagerPageInputs{auth, {}});
    case A::orbs: return openPage(OrvoFileOrbsScreenInputs{auth});
    case A::apps: return openPage(OrvoNativeAppsScreenInputs{auth});
    case A::calculator: return openPage(OrvoCalculatorPageInputs{});
    case A::terminal: return openPage(OrvoTerminalScreenInputs{});
    case A::mediaPlayer:
      return openPage(OrvoNativeMediaPlayerScreenInputs{&OrvoMethodChannelNativeAppsBridge::instance(), auth,
                                                        QStringLiteral("ORVO Media Player")});
    case A::youtube: {
      QPointer<OrvoAuthController> controller(auth);
      return openPage(OrvoYoutubeScreenInputs{
          [controller](QString name, nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
            // Unlike callsFor, this calls as whoever is signed in at the time of the call, so the
            // page carries on working after an account switch.
            if (!controller) throw OrvoStateError(QStringLiteral("Sign in first."));
            co_return co_await controller->callAuthenticated(std::move(name), std::move(data));
          }});
    }
    // A route that deliberately does nothing still counts as handled; false would turn it into an
    // error.
    case A::nothing: return true;
    // Home routes are dealt with in openRingPressDestination before dispatch, so this case is here
    // only to cover the enumerator.
    case A::home: return false;
  }
  return false;
}

// Community.

QWidget* RealOrvoHomeOpeners::buildQuenmar(OrvoSocialSection section) {
  // Starts from a neutral profile name and takes its links to the online pages from the home. The
  // caller chooses the first section, so the hub entry and the section routes share one build.
  OrvoLiteQuenmarInputs inputs;
  inputs.initialData.profile.name = QStringLiteral("Quenmar Member");
  inputs.initialSection = section;
  inputs.navigator = home_.online();
  return make(inputs);
}

bool RealOrvoHomeOpeners::openQuenmar() { return openBuilt(buildQuenmar()); }

bool RealOrvoHomeOpeners::openSocialSection(OrvoSocialSection section) { return openBuilt(buildQuenmar(section)); }

bool RealOrvoHomeOpeners::openOnlineDestination(OrvoSocialDestination destination) {
  return openPage(OrvoSocialDestinationPageInputs{destination, home_.online()});
}

// Chat and study.

bool RealOrvoHomeOpeners::openServiceChat(const QString& icon, const QString& personaId, const QString& title,
                                          std::optional<QString> initialDraft,
                                          std::function<QCoro::Task<nlohmann::ordered_json>(QString)> navigatorUlProvider,
                                          std::function<void()> onNavigatorInteraction) {
  // The common base for every chat opened as a page of its own. Callers supply the persona and,
  // where needed, a draft, a study provider and an interaction hook; the rest of the wiring is the
  // same for each chat.
  const QPointer<RealOrvoHome> home = self();
  OrvoRealChatPaneInputs inputs;
  // The title fills two fields of the destination. The colour is in Qt's alpha, red, green, blue
  // order: FF is fully opaque, then red 255, green 215 and blue 0 give gold.
  inputs.destination = OrvoDestination{personaId, title, title, QColor::fromRgba(0xFFFFD700), icon};
  inputs.onOpenSettings = [] {};
  inputs.onOpenCommunity = [home] {
    // The service is looked up when the button is pressed, so a hub opener installed after this
    // chat was opened is still used.
    if (home && home->services_.openQuenmar) home->services_.openQuenmar(*home);
  };
  inputs.onConnectAccount = [home] { if (home) home->openAccountPage(); };
  inputs.auth = home_.authController();
  const OrvoShellRegistry* registry = home_.services_.registry.get();
  // The correction engine is optional. Without a registry or a factory in it, the field keeps its
  // default and the chat opens all the same.
  if (registry && registry->root.adaptiveTextEngine) inputs.correctionEngine = registry->root.adaptiveTextEngine();
  inputs.onClose = [home] {
    // Closing is a task, while this callback returns nothing, so detach runs it to the end and
    // logs a failure under the name "page close".
    if (home) detach(home->closeWorkspacePage(), "page close");
  };
  inputs.flag = false;
  inputs.initialDraft = std::move(initialDraft);
  inputs.navigatorUlProvider = std::move(navigatorUlProvider);
  inputs.onNavigatorInteraction = std::move(onNavigatorInteraction);
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openTempleChef() {
  return openServiceChat(QStringLiteral("restaurant_menu_rounded"), QStringLiteral("chef"), QStringLiteral("Revoru Vuru"));
}

bool RealOrvoHomeOpeners::openNavigatorLibrary() {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  NavigatorEntryInputs inputs;
  inputs.owner = ownerOf(auth);
  inputs.requireIdToken = idTokens(auth);
  inputs.auth = auth;
  inputs.ulProvider = &unavailableUl;
  // The library opens a chat through a fresh openers object, since the one that opened the library
  // is long gone by then. A persona id the chat does not know is silently ignored here.
  inputs.openLivingChat = [home](QString personaId, QString draft) {
    if (home) RealOrvoHomeOpeners(*home).openNavigatorZurideVuru(personaId, draft);
  };
  // The library hands over its progress object and the home keeps a share of it. The chat opened
  // from the library later reports to that object, which is how reading and chatting are counted
  // together.
  inputs.progressSink = [home](std::shared_ptr<OrvoNavigatorProgressPort> progress) {
    if (home) home->navigatorProgress_ = std::move(progress);
  };
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openNavigatorZurideVuru(const QString& personaId, const QString& draft) {
  // Only these three ids have a title. Any other id returns false before a page is built.
  QString title;
  if (personaId == QLatin1String("jesus")) title = QStringLiteral("Jesus");
  else if (personaId == QLatin1String("god")) title = QStringLiteral("God");
  else if (personaId == QLatin1String("word")) title = QStringLiteral("Zorure Dazo");
  else return false;
  const QPointer<RealOrvoHome> home = self();
  // Each interaction in this chat is passed to the progress object the library left with the home.
  // If the library never supplied one, the hook does nothing.
  return openServiceChat(QStringLiteral("chat_bubble"), personaId, title, draft, &unavailableUl, [home] {
    if (home && home->navigatorProgress_) home->navigatorProgress_->observeInteraction();
  });
}

// Media, research, shopping, finance, rewards.

bool RealOrvoHomeOpeners::openDeviDivi() {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  return openPage(OrvoDeviDiviPageInputs{auth, [home] {
                                           if (home) RealOrvoHomeOpeners(*home).openPage(OrvoFileOrbsScreenInputs{home->authController()});
                                         }});
}

bool RealOrvoHomeOpeners::openDarirarOdad(std::optional<QString> initialQuery) {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  // One captured scope ties the page together: cloud calls are made as this account, and
  // openSource compares it with the live scope from currentAccount. Opened as A and used after a
  // switch to B, the page no longer opens sources.
  const QString account = orvoOwnerScope(uid());
  OrvoDarirarOdadPageInputs inputs;
  inputs.cloudCall = callsFor(auth, account);
  inputs.currentAccount = ownerOf(auth);
  inputs.accountId = account;
  const std::function<QString()> current = inputs.currentAccount;
  inputs.openSource = [home, current, account](QString address) -> QCoro::Task<void> {
    // Only for the account the page was opened for; the protected route then has its own say.
    if (!home || !home->isMounted() || current() != account) co_return;
    // The route is a local of the coroutine, so it stays alive in the frame until its open task
    // has finished.
    const TrinitySourceRoute route = home->protectedSourceRoute(account);
    co_await route.open(std::move(address));
  };
  inputs.initialQuery = std::move(initialQuery);
  // Notes on the device are offered only for a non-empty account scope, so there is always an
  // owner to file them under.
  inputs.onDeviceNotes = !account.isEmpty();
  inputs.auth = auth;
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openTrinityShop(TrinityShopTab tab) {
  const QPointer<RealOrvoHome> home = self();
  const std::optional<QString> captured = uid();
  OrvoTrinityShopPageInputs inputs;
  inputs.accountScope = orvoLocalAccountScope(captured);
  inputs.openHandoff = [home, captured](QString address) {
    if (!home || !home->isMounted()) return;
    // A shop opened as A ignores hand-offs once B is signed in or A has signed out. A shop opened
    // without an account skips this check and hands off with an empty owner, even if someone signs
    // in meanwhile.
    if (captured && RealOrvoHomeOpeners(*home).uid() != captured) return;
    detach(home->openProtectedSource(std::move(address), captured.value_or(QString())), "shop hand-off");
  };
  inputs.initialTab = tab;
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openWalmart() {
  OrvoAuthController* auth = home_.authController();
  // The page gets both the scope at opening and a function for the scope now, which lets it notice
  // an account change. A vanished controller gives the same scope as being signed out.
  QPointer<OrvoAuthController> controller(auth);
  return openPage(OrvoWalmartPageInputs{orvoLocalAccountScope(uid()),
                                        [controller] {
                                          return orvoLocalAccountScope(controller ? orvoSignedInUid(controller->uid())
                                                                                  : std::nullopt);
                                        },
                                        auth});
}

bool RealOrvoHomeOpeners::openTavrenta() {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  TavrentaPageInputs inputs;
  // The id and the currentId function must be chosen as a pair. Signed in, currentId follows the
  // live account; signed out, both give the same fixed id, so they match for as long as the page
  // is open.
  if (auth && auth->status() == OrvoAuthStatus::signedIn) {
    inputs.account.id = auth->uid().value_or(QString());
    inputs.account.currentId = ownerOf(auth);
    inputs.account.auth = auth;
  } else {
    inputs.account.id = QString::fromLatin1(kOrvoTavrentaSignedOutAccountId);
    inputs.account.currentId = [] { return QString::fromLatin1(kOrvoTavrentaSignedOutAccountId); };
  }
  inputs.openSource = [home](QString address) -> QCoro::Task<void> {
    if (!home) co_return;
    // The account is read when the link is opened, not when the page was, so the source opens for
    // whoever is signed in at that moment.
    const QString account = orvoOwnerScope(RealOrvoHomeOpeners(*home).uid());
    co_await home->openProtectedSource(std::move(address), account);
  };
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openRewards() {
  const QPointer<RealOrvoHome> home = self();
  // One callback serves both the inventory and the offering buttons, because both lead to the
  // inventory page. A null page is absorbed by openBuilt.
  const auto openInventory = [home] {
    if (home) RealOrvoHomeOpeners(*home).openBuilt(RealOrvoHomeOpeners(*home).buildInventory());
  };
  OrvoConnectedRewardsPageInputs inputs;
  inputs.online = home_.onlineBinding();
  inputs.dailyActivity = home_.inputs().dailyActivity;
  inputs.openStore = [home] {
    if (home) RealOrvoHomeOpeners(*home).openPage(OrvoStorePageInputs{home->authController()});
  };
  inputs.openInventory = openInventory;
  inputs.openOffering = openInventory;
  return openPage(inputs);
}

// The page receives a clock function rather than a time, so it can ask for the present time again
// while it stays open.
bool RealOrvoHomeOpeners::openFitness() { return openPage(OrvoFitnessPageInputs{[] { return QDateTime::currentDateTime(); }}); }

bool RealOrvoHomeOpeners::openSoravel() {
  OrvoAuthController* auth = home_.authController();
  const QPointer<OrvoAuthController> controller(auth);
  OrvoSoravelPageInputs inputs;
  // The owner is fixed at opening, with an empty string for nobody, while currentUid is read live.
  // The page can compare the two to see whether its owner is still the one signed in.
  inputs.owner = uid().value_or(QString());
  inputs.currentUid = [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; };
  inputs.identity = auth;
  inputs.auth = auth;
  // Empty while no program fills it: the account page reports that itself.
  if (const OrvoShellRegistry* registry = home_.services_.registry.get()) inputs.openBrowser = registry->remoteBrowser;
  return openPage(inputs);
}

// The phone is the desktop page started with its calls view open; the flag only decides whether
// messages open as well.
bool RealOrvoHomeOpeners::openPhone(bool messages) {
  OrvoLiteDesktopInputs inputs;
  inputs.platformLabel = kPlatformName;
  inputs.shellMode = kBoundaryLabel;
  // A home that supplies no efficiency getter is treated as having the mode on. If the getter
  // exists, its answer counts, including false.
  inputs.efficiencyMode = home_.inputs().efficiencyMode ? home_.inputs().efficiencyMode() : true;
  inputs.onEfficiencyModeChanged = home_.inputs().setEfficiencyMode;
  inputs.buildLabel = kDesktopVersionLabel;
  inputs.openCalls = true;
  inputs.openMessages = messages;
  inputs.auth = home_.authController();
  inputs.voice = home_.voice();
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openDesktop() { return openBuilt(home_.desktop()); }

bool RealOrvoHomeOpeners::openTrinityPaint() {
  const QString scope = orvoLocalAccountScope(uid());
  // A raw pointer is enough here: orvoBuildWithPageCallbacks runs the builder before it returns,
  // while this object still exists. The builder must not be stored for later use.
  const RealOrvoHomeOpeners* openers = this;
  return openBuilt(orvoBuildWithPageCallbacks([openers, scope](const OrvoNativePageCallbacks& callbacks) {
    return openers->make(OrvoTrinityPaintPageInputs{scope, callbacks.back, callbacks.home});
  }));
}

bool RealOrvoHomeOpeners::openThroneRoom() {
  const QPointer<RealOrvoHome> home = self();
  // Makes the page for whichever inputs it is given, but only when the throne room asks for that
  // room. It returns null if the home has gone by then or the page is not registered.
  const auto built = [home](auto inputs) -> QWidget* { return home ? RealOrvoHomeOpeners(*home).make(inputs) : nullptr; };
  OrvoLiteThroneRoomInputs inputs;
  inputs.zurevReader = [home]() -> QWidget* { return home ? RealOrvoHomeOpeners(*home).buildZurevReader() : nullptr; };
  inputs.revuv = [built] { return built(OrvoLiteRevuvInputs{}); };
  inputs.treasury = [built] { return built(OrvoLiteTreasuryInputs{}); };
  inputs.developer = [built] { return built(OrvoLiteDeveloperInputs{kPlatformName, kBoundaryLabel}); };
  return openPage(inputs);
}

bool RealOrvoHomeOpeners::openSound() {
  const OrvoPageRegistry* pages = home_.pages();
  // The page is opened later by a detached task whose outcome cannot be returned, so the one
  // failure that can be known now is checked first. True means that opening has started, not that
  // the page is already visible.
  if (!pages || !pages->isRegistered<OrvoSoundSettingsInputs>()) return false;
  detach(openSoundFilters(self()), "sound filter opening");
  return true;
}

void RealOrvoHomeOpeners::openVeradi() {
  // Nothing is opened on this device. Signed-out users are asked to sign in, and signed-in users
  // are pointed to their phone.
  if (!uid()) {
    showSnack(&home_, QStringLiteral("Sign in to open Veradi."), 4000);
    return;
  }
  if (!orvoShowSnackBar(&home_, OrvoSnackBarRequest{QStringLiteral("Open Veradi on your signed-in phone to use Zuror Izezadiz."), 4000, {}, {}})) {
    showSnack(&home_, QStringLiteral("Veradi storage is unavailable on this device."), 4000);
  }
}

bool RealOrvoHomeOpeners::openRozezorir() {
  const std::optional<QString> owner = uid();
  if (!owner || owner->isEmpty()) {
    showSnack(&home_, QStringLiteral("Sign in to open Rozezorir."), 4000);
    // The sign-in prompt is itself the answer to the press, so it counts as handled. False is kept
    // for a page that is not registered.
    return true;
  }
  const OrvoPageRegistry* pages = home_.pages();
  if (!pages || !pages->isRegistered<OrvoRozezorirPageInputs>()) return false;
  const QPointer<RealOrvoHome> home = self();
  OrvoRozezorirHost host;
  // The home owns the job, and the page only borrows it through this pointer. Work in progress can
  // therefore outlast the page and be picked up when the page is opened again.
  host.job = [home]() -> OrvoRozezorirJobPort* { return home ? home->rozezorirJob() : nullptr; };
  host.holdJob = [home](std::unique_ptr<OrvoRozezorirJobPort> job) {
    if (home) home->setRozezorirJob(std::move(job));
  };
  host.showSnack = [home](QString text, int milliseconds) {
    if (home) showSnack(home, text, milliseconds);
  };
  host.openApp = [home](QString appId) {
    // The page may outlive the call that opened it, so each host callback goes through the guarded
    // home pointer.
    if (home) RealOrvoHomeOpeners(*home).openRozezorirApp(appId);
  };
  host.learnTopic = [home](QString topic) {
    if (home && !RealOrvoHomeOpeners(*home).openDarirarOdad(topic)) orvoLog("Home", QStringLiteral("DarirarOdad is not available"));
  };
  // The home's program inventory when it keeps one; none yet on this build.
  host.osContext = [home] {
    OrvoRozezorirOsContext context;
    // Without a home or an apps controller the context is returned with its default contents, so
    // the page always gets a usable object.
    if (OrvoAppsControllerPort* apps = home ? home->apps() : nullptr) {
      context.nativeApps = apps->nativeApps();
      context.inventoryError = apps->inventoryError();
    }
    return context;
  };
  // A refusal has shown its own snack bar.
  if (QWidget* page = make(OrvoRozezorirPageInputs{*owner, home_.authController(), std::move(host)})) home_.open(page);
  return true;
}

void RealOrvoHomeOpeners::openRozezorirApp(const QString& appId) {
  // Ids are compared exactly: "Meditation" is no module's id and opens the Rodoze Dizor.
  if (appId == QLatin1String("meditation")) {
    QWidget* meditate = make(OrvoLiteMeditateInputs{QStringLiteral("regular")});
    openBuilt(meditate ? new OrvoDreamAreaTheme(QStringLiteral("bible-prayer"), meditate) : nullptr);
  } else if (appId == QLatin1String("fitness")) {
    openFitness();
  } else if (appId == QLatin1String("revoru-vuru")) {
    openTempleChef();
  } else if (appId == QLatin1String("quenmar")) {
    openQuenmar();
  } else if (appId == QLatin1String("bible")) {
    openPage(OrvoLiteBibleInputs{});
  } else if (appId == QLatin1String("jobs")) {
    // The build may give null, for example when the jobs page is not registered, and openBuilt
    // then does nothing. No outcome is passed back to the page that asked.
    openBuilt(buildJobs());
  } else if (appId == QLatin1String("veradi")) {
    openVeradi();
  } else if (appId == QLatin1String("conqueror")) {
    // This id is listed so that it does nothing; without the branch it would fall through to the
    // temple suite below.
    return;
  } else if (appId == QLatin1String("trinity-boost")) {
    openTrinityBoost();
  } else if (appId == QLatin1String("darirar-odad")) {
    openDarirarOdad();
  } else {
    // The catch-all: an id that matches none of the branches above, including one with different
    // letter case, opens the temple suite.
    home_.openTempleSuite();
  }
}

// Native programs.

OrvoNativeBoostMissionInputAdapters RealOrvoHomeOpeners::connectedBoostAdapters() {
  // Collects whatever the registry offers, in three independent parts: mission operations, the
  // report pipeline and the Boost tool. A part the registry does not supply is left as it was, and
  // without a registry the adapters come back in their default state.
  OrvoNativeBoostMissionInputAdapters adapters;
  const OrvoShellRegistry* registry = home_.services_.registry.get();
  if (registry && registry->nativePrograms.missionOperations) {
    const QPointer<RealOrvoHome> home = self();
    QPointer<OrvoAuthController> account(home_.authController());
    // The supplied function fills the adapters in place and runs first, so the assignments further
    // down win if both set the same field. The location service is passed as a function because
    // the home may be gone when it is needed.
    registry->nativePrograms.missionOperations(
        adapters, [home]() -> OrvoLocationServicePort* { return home ? home->locationService() : nullptr; },
        [account](QString name, nlohmann::ordered_json data) -> QCoro::Task<nlohmann::ordered_json> {
          if (!account) throw OrvoStateError(QStringLiteral("Sign in first."));
          co_return co_await account->callAuthenticated(std::move(name), std::move(data));
        });
  }
  if (!registry) return adapters;
  QPointer<OrvoAuthController> controller(home_.authController());
  if (const auto pipeline = registry->nativePrograms.reportPipeline) {
    adapters.runReportPipeline = [controller, pipeline](OrvoNativeReportRequest request) {
      return pipeline(idTokens(controller), std::move(request));
    };
  }
  // The tool needs the Boost program's failure wording and teacher material.
  if (!registry->nativePrograms.boostFailureMessage || !registry->nativePrograms.vaderezPayload) return adapters;
  // The callback keeps its own copy of the tables, so a later tool request does not depend on how
  // long this local registry pointer is good for.
  const OrvoNativeProgramTables tables = registry->nativePrograms;
  adapters.runBoostTool = [controller, tables](QString toolId, QString text) {
    return sendBoostTool(controller, tables, std::move(toolId), std::move(text));
  };
  return adapters;
}

OrvoCanonicalProfileAdapters RealOrvoHomeOpeners::connectedProfileAdapters() {
  const QPointer<RealOrvoHome> home = self();
  OrvoOsSoundAdapterSource source;
  // Every sound operation asks the home for its runtime at that moment. Once the home is gone the
  // answer is null, which the operations report as unavailable.
  source.runtime = [home]() -> QCoro::Task<std::shared_ptr<OrvoOsSoundRuntime>> {
    if (!home) co_return std::shared_ptr<OrvoOsSoundRuntime>();
    co_return co_await home->readyOsSoundRuntime();
  };
  source.unavailableMessage = [home] {
    return home ? home->osSoundUnavailableMessage() : QStringLiteral("System Sounds are unavailable (not_ready).");
  };
  // The runtime the home already holds, if there is one, provides the first settings and
  // diagnostics, so the page need not wait for them.
  OrvoCanonicalProfileAdapters adapters = orvoOsSoundProfileAdapters(source, home_.soundRuntime_);
  adapters.unityLearningPage = [home]() -> QWidget* { return home ? RealOrvoHomeOpeners(*home).buildUnityLearningPage() : nullptr; };
  return adapters;
}

QWidget* RealOrvoHomeOpeners::connectedProfilePage(const OrvoNativePageCallbacks& callbacks) {
  return make(OrvoNativeProfilePageInputs{callbacks.back, callbacks.home, home_.onlineBinding(), home_.inputs().dailyActivity});
}

// Lets a caller find out whether a page can be made without building it, which matters where a
// builder or a hub tile has to be offered in advance.
template <typename Inputs>
bool RealOrvoHomeOpeners::registered() const {
  const OrvoPageRegistry* pages = home_.pages();
  return pages && pages->isRegistered<Inputs>();
}

// Gives the home's own builder for five programs and nullopt for the others. The registration
// check comes first, so a builder is offered only for a page the registry knows, and callers can
// fall back to another source.
std::optional<OrvoNativePageBuilder> RealOrvoHomeOpeners::homeBuilder(OrvoNativeProgram program) {
  using P = OrvoNativeProgram;
  const QPointer<RealOrvoHome> home = self();
  const auto builder = [home](std::function<QWidget*(RealOrvoHomeOpeners&, const OrvoNativePageCallbacks&)> build) {
    // The builder may be kept by the hub and run much later, so it captures the guarded home and
    // makes fresh openers for each build. Once the home is gone it returns null.
    return OrvoNativePageBuilder([home, build](const OrvoNativePageCallbacks& callbacks) -> QWidget* {
      if (!home) return nullptr;
      RealOrvoHomeOpeners openers(*home);
      return build(openers, callbacks);
    });
  };
  switch (program) {
    case P::profile:
      if (!registered<OrvoNativeProfilePageInputs>()) return std::nullopt;
      return builder([](RealOrvoHomeOpeners& o, const OrvoNativePageCallbacks& c) { return o.connectedProfilePage(c); });
    case P::calendar:
      if (!registered<OrvoSimpleCalendarInputs>()) return std::nullopt;
      return builder([](RealOrvoHomeOpeners& o, const OrvoNativePageCallbacks& c) {
        return o.make(OrvoSimpleCalendarInputs{c.back, o.home_.collaboration()});
      });
    case P::zirazovi:
      if (!registered<OrvoNativeZirazoviInputs>()) return std::nullopt;
      return builder([](RealOrvoHomeOpeners& o, const OrvoNativePageCallbacks& c) {
        const QPointer<RealOrvoHome> home = o.self();
        return o.make(OrvoNativeZirazoviInputs{
            c, [home]() -> QWidget* { return home ? RealOrvoHomeOpeners(*home).buildUniversity() : nullptr; }});
      });
    case P::mail:
      if (!registered<OrvoMailPageInputs>()) return std::nullopt;
      return builder([](RealOrvoHomeOpeners& o, const OrvoNativePageCallbacks&) {
        // The mail service calls as the account the page was made for.
        return o.make(OrvoMailPageInputs{callsFor(o.home_.authController(), orvoOwnerScope(o.uid()))});
      });
    case P::velmorMaps:
      if (!registered<OrvoMapsPageInputs>()) return std::nullopt;
      return builder([](RealOrvoHomeOpeners& o, const OrvoNativePageCallbacks& c) {
        return o.make(OrvoMapsPageInputs{o.home_.locationService(), c.back, c.home});
      });
    default: return std::nullopt;
  }
}

namespace {

// Maps the four programs that take connected inputs to their key in the input table. nullopt tells
// nativeProgramBuilder that the program belongs to a different source.
std::optional<OrvoNativeInputProgram> inputProgramOf(OrvoNativeProgram program) {
  switch (program) {
    case OrvoNativeProgram::boost: return OrvoNativeInputProgram::boost;
    case OrvoNativeProgram::ministry: return OrvoNativeInputProgram::ministry;
    case OrvoNativeProgram::missionary: return OrvoNativeInputProgram::missionary;
    case OrvoNativeProgram::vedodivo: return OrvoNativeInputProgram::vedodivo;
    default: return std::nullopt;
  }
}

template <typename Table, typename Key>
std::optional<OrvoNativePageBuilder> entryOf(const Table& table, const Key& key) {
  const auto it = table.constFind(key);
  // An entry holding an empty function counts as absent, so the search moves on to the next source
  // and nobody calls an empty builder.
  if (it == table.constEnd() || !*it) return std::nullopt;
  // Returned as a copy, so callers may pass a table that is a temporary and disappears after the
  // call.
  return *it;
}

}  // namespace

// Tries the sources in turn and stops at the first hit. For boost that means personal, profile,
// then the input table; for mail it means profile, then the home's builder; for calendar the
// home's builder comes first and the profile table is the fallback.
std::optional<OrvoNativePageBuilder> RealOrvoHomeOpeners::nativeProgramBuilder(OrvoNativeProgram program) {
  using P = OrvoNativeProgram;
  const OrvoShellRegistry* registry = home_.services_.registry.get();
  const OrvoNativeProgramTables tables = registry ? registry->nativePrograms : OrvoNativeProgramTables{};
  const QString slug = orvoNativeProgramInfo(program).slug;
  std::optional<OrvoNativePageBuilder> builder;
  // 1. profile and calendar are the home's own, mail waits for step 3, the rest are personal programs.
  if (program == P::profile || program == P::calendar) {
    builder = homeBuilder(program);
  } else if (program != P::mail && tables.personal) {
    builder = entryOf(tables.personal(), slug);
  }
  // 2. The profile programs.
  if (!builder && tables.profile) builder = entryOf(tables.profile(connectedProfileAdapters()), slug);
  // 3. The home's remaining builders and the input programs.
  if (builder) return builder;
  if (const std::optional<OrvoNativeInputProgram> input = inputProgramOf(program)) {
    // An input program ends its search here: without an input table or an entry in it, the result
    // is nullopt and openNativeProgram shows its coming-soon notice.
    return tables.input ? entryOf(tables.input(connectedBoostAdapters(), tables.missionaryPage), *input) : std::nullopt;
  }
  if (program == P::zirazovi || program == P::mail || program == P::velmorMaps) return homeBuilder(program);
  return std::nullopt;
}

QWidget* RealOrvoHomeOpeners::buildNativeOsHub() {
  using P = OrvoNativeProgram;
  const OrvoShellRegistry* registry = home_.services_.registry.get();
  const OrvoNativeProgramTables tables = registry ? registry->nativePrograms : OrvoNativeProgramTables{};
  // Each table is fetched once and kept for the loops below, unlike in nativeProgramBuilder, which
  // asks for a table only when its turn comes. A source that is not supplied counts as an empty
  // table.
  const QHash<QString, OrvoNativePageBuilder> personal = tables.personal ? tables.personal() : QHash<QString, OrvoNativePageBuilder>{};
  const QHash<QString, OrvoNativePageBuilder> profile =
      tables.profile ? tables.profile(connectedProfileAdapters()) : QHash<QString, OrvoNativePageBuilder>{};
  const QMap<OrvoNativeInputProgram, OrvoNativePageBuilder> input =
      tables.input ? tables.input(connectedBoostAdapters(), tables.missionaryPage) : QMap<OrvoNativeInputProgram, OrvoNativePageBuilder>{};

  OrvoNativeOsHub::Fields fields;
  // Connected builders: the personal programs, then the profile programs, then the home's own and
  // the input programs in their place.
  for (const P program : orvoNativeOsHubProgramOrder()) {
    // The loops run from lowest to highest priority, because inserting again replaces the earlier
    // entry for the same program. If personal and profile both offer a slug, the hub ends up with
    // the profile one.
    if (const auto builder = entryOf(personal, orvoNativeProgramInfo(program).slug)) fields.connectedBuilders.insert(program, *builder);
  }
  for (const P program : orvoNativeOsHubProgramOrder()) {
    if (const auto builder = entryOf(profile, orvoNativeProgramInfo(program).slug)) fields.connectedBuilders.insert(program, *builder);
  }
  for (const P program : {P::mail, P::profile, P::calendar, P::zirazovi, P::velmorMaps}) {
    // Replaces a table entry only when the home has a builder for the program; otherwise the entry
    // found above stays.
    if (const auto builder = homeBuilder(program)) fields.connectedBuilders.insert(program, *builder);
  }
  for (const P program : {P::boost, P::ministry, P::missionary, P::vedodivo}) {
    // The dereference relies on inputProgramOf having a value for all four programs in this list.
    // A program added here needs a case there too.
    if (const auto builder = entryOf(input, *inputProgramOf(program))) fields.connectedBuilders.insert(program, *builder);
  }
  // Context builders: pages the hub frames itself.
  const QPointer<RealOrvoHome> home = self();
  // Turns a build method without parameters into a callback that checks the home first and uses
  // fresh openers.
  const auto framed = [home](QWidget* (RealOrvoHomeOpeners::*build)()) {
    return [home, build]() -> QWidget* { return home ? (RealOrvoHomeOpeners(*home).*build)() : nullptr; };
  };
  if (registered<OrvoLiteQuenmarInputs>()) {
    // buildQuenmar takes a section, and a default argument is not part of a member function
    // pointer's type, so it cannot go through framed and gets its own lambda.
    fields.contextBuilders.insert(P::quenmar, [home]() -> QWidget* { return home ? RealOrvoHomeOpeners(*home).buildQuenmar() : nullptr; });
  }
  if (registered<OrvoLiteUniversityInputs>()) fields.contextBuilders.insert(P::university, framed(&RealOrvoHomeOpeners::buildUniversity));
  if (registered<OrvoJobsPageInputs>()) fields.contextBuilders.insert(P::jobs, framed(&RealOrvoHomeOpeners::buildJobs));
  if (registered<OrvoNewsPageInputs>()) fields.contextBuilders.insert(P::news, framed(&RealOrvoHomeOpeners::buildConnectedNews));

  // Back closes the page the hub sits on; home also pops that page stack to its first route.
  auto hub = std::make_shared<QPointer<QWidget>>();
  fields.back = [hub] {
    if (*hub) OrvoNativeOsHub::removeCurrentRoute(*hub);
  };
  fields.home = [hub] {
    if (!*hub) return;
    // The navigator must be found before the hub's route is removed, because afterwards the hub
    // may no longer lead to it. The QPointer covers the case that the removal destroys the
    // navigator as well.
    const QPointer<OrvoNavigator> navigator = OrvoNavigator::maybeOf(*hub);
    OrvoNativeOsHub::removeCurrentRoute(*hub);
    if (!navigator || navigator->routes().isEmpty()) return;
    OrvoRoute* first = navigator->routes().first();
    navigator->popUntil([first](OrvoRoute* route) { return route == first; });
  };
  auto* built = new OrvoNativeOsHub(std::move(fields));
  *hub = built;
  return built;
}

// Always returns true: when no source yields a page, the coming-soon notice is the answer to the
// press. A ring press on a native program therefore never ends as a no-route error.
bool RealOrvoHomeOpeners::openNativeProgram(OrvoNativeProgram program) {
  QWidget* page = nullptr;
  // Jobs and news are built directly by the home, so they skip the builder tables and get no
  // page-stack callbacks.
  if (program == OrvoNativeProgram::jobs) {
    page = buildJobs();
  } else if (program == OrvoNativeProgram::news) {
    page = buildConnectedNews();
  } else if (const std::optional<OrvoNativePageBuilder> builder = nativeProgramBuilder(program)) {
    page = orvoBuildWithPageCallbacks(*builder);
  }
  if (!page) {
    home_.showComingSoon(orvoNativeProgramInfo(program).title);
    return true;
  }
  home_.open(page);
  return true;
}

bool RealOrvoHomeOpeners::openBoostRoute(std::optional<OrvoNativeBoostRoute> route, bool ministry) {
  const OrvoNativeBoostMissionInputAdapters adapters = connectedBoostAdapters();
  const RealOrvoHomeOpeners* openers = this;
  // True when no route is given and for every route but vaderez: nullopt gives true, vaderez gives
  // false.
  const bool trinityMenu = !route || *route != OrvoNativeBoostRoute::vaderez;
  // The raw openers pointer is good for this call only, which suffices because the builder runs at
  // once. The adapters are copied into the inputs, so the page does not depend on this object.
  return openBuilt(orvoBuildWithPageCallbacks([openers, route, ministry, trinityMenu, adapters](const OrvoNativePageCallbacks& c) {
    return openers->make(OrvoNativeBoostInputs{c, route, ministry, trinityMenu, adapters});
  }));
}

// Opens Boost without a chosen route, which also switches the Trinity menu on.
bool RealOrvoHomeOpeners::openTrinityBoost() { return openBoostRoute(std::nullopt, false); }

bool RealOrvoHomeOpeners::openNativeTrinitySystemRoute(OrvoNativeTrinityRoute route) {
  // The mode is read once at opening, with on as the default, and the empty callback means that a
  // change made on the page is not passed back to the home.
  const bool efficiency = home_.inputs().efficiencyMode ? home_.inputs().efficiencyMode() : true;
  const RealOrvoHomeOpeners* openers = this;
  return openBuilt(orvoBuildWithPageCallbacks([openers, route, efficiency](const OrvoNativePageCallbacks& c) {
    return openers->make(OrvoNativeTrinityCoreInputs{kPlatformName, kBoundaryLabel, efficiency, [] {}, c.back, route});
  }));
}

bool RealOrvoHomeOpeners::openSystemSounds() {
  const QPointer<RealOrvoHome> home = self();
  // The page uses the same adapters as the profile programs, so sound changes made in either place
  // go through the same runtime operations. Its close callback returns to the workspace home
  // instead of popping one page.
  QWidget* page = make(OrvoSystemSoundsPageInputs{connectedProfileAdapters(), [home] {
                                                   if (home) home->showWorkspaceHome();
                                                 }});
  // Checked here because this page needs its own route settings and name, which openBuilt cannot
  // pass on.
  if (!page) return false;
  OrvoOsSoundRouteSettings settings;
  settings.silent = true;
  home_.open(page, settings, QStringLiteral("/settings/system-sounds"));
  return true;
}

// Shared builders.

QWidget* RealOrvoHomeOpeners::buildZurevReader() {
  QPointer<OrvoAuthController> controller(home_.authController());
  return make(OrvoLiteZurevReaderInputs{[controller] {
                                          // Runs each time the reader asks for the root, so
                                          // signing out while the page is open is noticed at the
                                          // next request. The error text is written for the reader
                                          // to show.
                                          if (!controller || !orvoSignedInUid(controller->uid())) {
                                            throw OrvoFormatError(QStringLiteral("Sign in to read your library."));
                                          }
                                          return documentsRoot();
                                        },
                                        idTokens(controller)});
}

QWidget* RealOrvoHomeOpeners::buildChurch(OrvoChurchSection initialSection) {
  // The root is passed as a plain address with no sign-in check of its own; the need for an
  // account shows up when a token is requested.
  return make(OrvoLiteChurchInputs{documentsRoot(), idTokens(home_.authController()), initialSection});
}

QWidget* RealOrvoHomeOpeners::buildConnectedNews() {
  const QPointer<RealOrvoHome> home = self();
  // Links open for the account that was signed in when the page was built, while the first
  // callback reports the news service's present owner, or an empty string when there is no news
  // service.
  const QString account = orvoOwnerScope(uid());
  return make(OrvoNewsPageInputs{[home] { return home && home->news() ? home->news()->ownerScope() : QString(); },
                                 [home, account](QString address) -> QCoro::Task<void> {
                                   if (!home) co_return;
                                   co_await home->openProtectedSource(std::move(address), account);
                                 }});
}

QWidget* RealOrvoHomeOpeners::buildInventory() {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  QPointer<OrvoAuthController> controller(auth);
  // The host calls this builder at once and again on each auth change. The builder must set key
  // before it returns, since the host compares it to decide whether to keep the old page.
  auto* host = new AccountKeyedPage(auth, [home, controller](QString& key) -> QWidget* {
    if (!home) return nullptr;
    const std::optional<QString> owner = controller ? orvoSignedInUid(controller->uid()) : std::nullopt;
    key = orvoInventoryOwnerKey(owner);
    OrvoInventoryPageInputs inputs;
    const auto& makeStore = home->factories_->makeStoreService;
    // The store service is made for the same owner the key was derived from, so a page and its
    // store always belong to one account.
    if (makeStore) inputs.storeService = makeStore(OrvoStoreServiceInputs{controller, owner});
    inputs.uid = [controller] { return controller ? orvoSignedInUid(controller->uid()) : std::nullopt; };
    inputs.auth = controller;
    inputs.pageKey = key;
    if (const std::shared_ptr<const OrvoShellRegistry> registry = home->services_.registry) {
      // The aliasing shared_ptr points at the pages member but shares ownership of the whole
      // registry, so the registry stays alive for as long as the inventory page holds this
      // pointer.
      inputs.pages = std::shared_ptr<const OrvoPageRegistry>(registry, &registry->pages);
    }
    return RealOrvoHomeOpeners(*home).make(inputs);
  });
  // A host without a page is deleted and reported as null, so callers see the same "no page"
  // answer that make gives. Otherwise openBuilt would open an empty host.
  if (host->hasPage()) return host;
  delete host;
  return nullptr;
}

QWidget* RealOrvoHomeOpeners::buildJobs() {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  const QString account = orvoOwnerScope(uid());
  const std::function<QString()> current = ownerOf(auth);
  OrvoJobsPageInputs inputs;
  inputs.uid = account;
  inputs.cloudCall = callsFor(auth, account);
  // An empty account never counts as current, although two empty scopes would compare equal. A
  // page built while signed out thus does not pass as belonging to somebody.
  inputs.isCurrent = [account, current] { return !account.isEmpty() && current() == account; };
  inputs.openApplication = [home, account, current](QString address) -> QCoro::Task<void> {
    // An account change raises an error here, so the page can tell the user why the application
    // did not open. openDarirarOdad returns quietly in the same situation.
    if (!home || !home->isMounted() || account.isEmpty() || current() != account) {
      throw OrvoStateError(QStringLiteral("Account changed."));
    }
    const TrinitySourceRoute route = home->protectedSourceRoute(account);
    co_await route.open(std::move(address));
  };
  inputs.auth = auth;
  return make(inputs);
}

QWidget* RealOrvoHomeOpeners::buildUniversity() {
  const QPointer<RealOrvoHome> home = self();
  OrvoAuthController* auth = home_.authController();
  QPointer<OrvoAuthController> controller(auth);
  OrvoLiteUniversityInputs inputs;
  // The token and uid callbacks are set only when signed in, so the page must look at signedIn
  // before it uses them.
  inputs.signedIn = auth && auth->status() == OrvoAuthStatus::signedIn;
  if (inputs.signedIn) {
    inputs.requireIdToken = idTokens(auth);
    inputs.uid = [controller] {
      const std::optional<QString> uid = controller ? orvoSignedInUid(controller->uid()) : std::nullopt;
      // Signing out after the page was opened is caught here: the uid is read on each call, and
      // the page gets an error rather than an empty id.
      if (!uid) throw OrvoFormatError(QStringLiteral("Sign in to use ZUL University."));
      return *uid;
    };
  }
  // Lets the page switch the sound glow off and on again through the home. Without a home or a
  // glow controller the request is dropped.
  inputs.suppressSoundGlow = [home](bool suppressed) {
    if (home && home->soundGlow()) home->soundGlow()->setSuppressed(suppressed);
  };
  QWidget* university = make(inputs);
  return university ? new OrvoDreamAreaTheme(QStringLiteral("codex-university"), university) : nullptr;
}

QWidget* RealOrvoHomeOpeners::buildUnityLearningPage() {
  OrvoAuthController* auth = home_.authController();
  // Takes the owner as a live function, so the page can follow an account change while it is open.
  return make(OrvoUnityLearningPageInputs{auth, ownerOf(auth)});
}
