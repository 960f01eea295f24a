/*
 * Builds the phone's root widget as a nest of scope layers around one navigator, and joins
 * hardware keys, power, sleep, account changes, sounds and stored settings to it. Input reaches it
 * through an event filter on the native window, a pointer listener on the stack and a media-key
 * channel; signals from the settings and the auth controller bring the rest. Device calls and
 * preference access run as coroutines on the GUI side, which guard the root with a QPointer and
 * check it again after an await before touching members. Volume steps and cube saves go through
 * queues, each drained by a single runner.
 */
#include "app/shell/velmor_os_pinephone_app.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QBoxLayout>
#include <algorithm>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/device/orvo_device_controller.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_navigation_policies.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/chrome/orvo_ui_lift_100.h"
#include "app/shell/orvo_sleep_clock.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_sound_glow_root.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/theme/tamberlo_material.h"
#include "engine/method_channel.h"

namespace {

constexpr const char kModule[] = "Root";
// Milliseconds. The clock's schedule() is given this times 1000, so the delay handed over is
// 1,500,000 microseconds.
constexpr int kVolumeDisplayMs = 1500;
// Compared with a Manhattan distance, so the two axes add up: a finger drifting 9 right and 9 down
// (18) still holds, while 10 and 9 (19) cancels the press.
constexpr int kLongPressSlop = 18;

// Runs a task nobody waits for; a failure stops at this boundary and is logged by its type only.
QCoro::Task<void> detached(QCoro::Task<void> task, const char* what) {
  // A QCoro task starts at once and keeps running after its Task object is dropped. The work up to
  // its first suspension therefore happens inside the caller's own call, and flags set there are
  // visible as soon as detached() returns. Without the catch, an exception would end up unseen in
  // the discarded Task.
  try {
    co_await std::move(task);
  } catch (...) {
    // The label is read after the wait, possibly long after the caller has returned, so it must be
    // a string that lives on, such as the literals passed here.
    orvoLog(kModule, QStringLiteral("%1 failed: %2").arg(QLatin1String(what), orvoFailureTypeName(std::current_exception())));
  }
}

// The parameters are taken by value because a coroutine keeps its own copies in its frame, while
// references could dangle once the calling lambda returns. The uid is read when the call starts
// and then passed along with it, so the request names the account of that moment. With nobody
// signed in, the error surfaces where the task is awaited.
QCoro::Task<nlohmann::ordered_json> callForSignedInUid(QPointer<OrvoAuthController> auth, QString name,
                                                     nlohmann::ordered_json data) {
  const std::optional<QString> uid = auth ? auth->uid() : std::nullopt;
  if (!uid) throw OrvoStateError(QStringLiteral("Sign in to confirm rewards."));
  co_return co_await auth->callAuthenticatedForUid(*uid, std::move(name), std::move(data));
}

// Unlike callForSignedInUid, the caller picks the uid here, and it is not compared with the
// current account at this level. An auth controller that has gone is reported with the same error
// as a missing sign-in.
QCoro::Task<nlohmann::ordered_json> callForUid(QPointer<OrvoAuthController> auth, QString uid, QString name,
                                             nlohmann::ordered_json data) {
  if (!auth) throw OrvoStateError(QStringLiteral("Sign in to confirm rewards."));
  co_return co_await auth->callAuthenticatedForUid(std::move(uid), std::move(name), std::move(data));
}

// Wraps the shared instance in a task so that it has the same awaitable shape as an injected
// openPreferences.
QCoro::Task<OrvoPreferences*> openSharedPreferences() { co_return &OrvoPreferences::instance(); }

// The power menu's drag handle: 48 x 5 with corners of 3.
class DragHandle : public QWidget {
 public:
  DragHandle() { setFixedSize(48, 5); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The theme is looked up on each paint, so the handle takes the colour in force at that moment
    // instead of keeping one from construction.
    painter.setBrush(orvoWithOpacity(OrvoThemeScope::of(this)->colorScheme.onSurfaceVariant, 0.4));
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
  }
};

// The volume display's panel: never takes input.
class VolumePanel : public QWidget {
 public:
  VolumePanel() {
    setObjectName(QStringLiteral("global-volume-panel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // This layout also produces the size hint from which Stack::relayout() takes the panel's
    // height, so changes to margins or spacing alter the height on screen.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    icon_ = new OrvoIcon(QStringLiteral("volume_up"), 24);
    icon_->setColor(Qt::white);
    text_ = new OrvoText;
    text_->setStyleOverride(OrvoTextStyle{.color = QColor(Qt::white)});
    row->addWidget(icon_);
    row->addWidget(text_, 1);
    column->addLayout(row);
    bar_ = new OrvoLinearProgress;
    bar_->setObjectName(QStringLiteral("global-volume-bar"));
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->setFixedHeight(8);
    column->addWidget(bar_);
  }
  // Hides QWidget::show(), which is why the plain one is called by its qualified name at the end.
  // The percentage is expected to be within 0 to 100; runHardwareVolume() clamps it before
  // calling.
  void show(int percent) {
    icon_->setName(percent == 0 ? QStringLiteral("volume_off") : QStringLiteral("volume_up"));
    text_->setText(QStringLiteral("Volume %1%").arg(percent));
    bar_->setValue(percent / 100.0);
    setAccessibleName(QStringLiteral("Volume %1 percent").arg(percent));
    // Announces only when the panel is about to appear: the first of several quick steps is
    // spoken, the later ones just update the text. The test has to come before QWidget::show(),
    // and the accessible name has to be set by then.
    if (isHidden()) OrvoPlatformSettings::instance().announce(accessibleName());
    QWidget::show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF17223A));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
  }

 private:
  OrvoIcon* icon_;
  OrvoText* text_;
  OrvoLinearProgress* bar_;
};

}  // namespace

// The bottom of the page layers: the live surface, the volume display and the sleep overlay.
class VelmorOsPinephoneApp::Stack : public QWidget {
 public:
  explicit Stack(VelmorOsPinephoneApp* root) : root_(root) { setObjectName(QStringLiteral("orvo-usage-input")); }
  // Places the children by hand, since the stack has no layout. It must be called again after a
  // child is added or the panel's text changes, because otherwise it runs only on resize. The
  // volume panel sits centred at the top with 16 free at each side and is at most 320 wide: a
  // stack of 360 gives width 320 at x 20, one of 300 gives 268 at x 16. Other widget children fill
  // the stack.
  void relayout() {
    for (QObject* child : children()) {
      auto* w = qobject_cast<QWidget*>(child);
      // The children() list holds any QObject, not just widgets, so the others are skipped.
      if (!w) continue;
      if (w == root_->volumePanel_) {
        const int width = std::min(320, std::max(0, this->width() - 32));
        const int height = w->sizeHint().height();
        w->setGeometry((this->width() - width) / 2, 0, width, height);
      } else {
        w->setGeometry(rect());
      }
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(); }

 private:
  VelmorOsPinephoneApp* root_;
};

// Filling the screen above everything while asleep: the clock (a long press on it opens the power
// menu) and the power button.
class VelmorOsPinephoneApp::SleepOverlay : public QWidget {
 public:
  explicit SleepOverlay(VelmorOsPinephoneApp* root, QWidget* parent) : QWidget(parent), root_(root) {
    setObjectName(QStringLiteral("sleep-clock-overlay"));
    clock_ = new OrvoSleepClock(root->clock_, root->settings_, this);
    // The overlay watches the clock's mouse events from outside, so the long press needs nothing
    // from the clock widget itself.
    clock_->installEventFilter(this);
    longPress_ = new OrvoClockTimer(*root->clock_, this);
    longPress_->setSingleShot(true);
    connect(longPress_, &OrvoClockTimer::timeout, this, [this] {
      pressed_ = false;
      detached(root_->showPowerMenu(), "power menu");
    });
    power_ = new OrvoButton(OrvoButtonKind::icon, QString(), this);
    power_->setObjectName(QStringLiteral("sleep-clock-power-menu"));
    power_->setIconName(QStringLiteral("power_settings_new"));
    power_->setAccessibleName(QStringLiteral("Phone power"));
    OrvoButtonStyle tonal;
    // The colours are read once here. That is enough because a new overlay is built each time
    // sleep begins, and it picks up the theme of that moment.
    const OrvoTheme theme = OrvoThemeScope::of(parent);
    tonal.backgroundColor = orvoEnabledStates(theme->colorScheme.secondaryContainer);
    tonal.foregroundColor = orvoEnabledStates(theme->colorScheme.onSecondaryContainer);
    tonal.iconColor = orvoEnabledStates(theme->colorScheme.onSecondaryContainer);
    tonal.minimumSize = QSizeF(48, 48);
    power_->setStyleOverride(tonal);
    power_->setFixedSize(48, 48);
    OrvoTooltip::install(power_, QStringLiteral("Phone power"));
    QPointer<VelmorOsPinephoneApp> self(root);
    orvoConnectPress(power_, [self] {
      if (self) detached(self->showPowerMenu(), "power menu");
    });
  }
  OrvoSleepClock* clock() const { return clock_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    clock_->setGeometry(rect());
    // Keeps the button 12 from the right edge and 8 from the top: at a width of 360 it starts at x
    // 300.
    power_->move(width() - 12 - power_->width(), 8);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != clock_) return false;
    switch (event->type()) {
      // Starts the hold. Returning true keeps the event from the clock, as with the move and
      // release below. The timer counts in microseconds, hence the factor of 1000.
      case QEvent::MouseButtonPress: {
        pressed_ = true;
        pressAt_ = static_cast<QMouseEvent*>(event)->position();
        longPress_->start(qint64(kLongPressMs) * 1000);
        return true;
      }
      case QEvent::MouseMove:
        // Drift is measured from the point of the press, not from the last move, so a slow slide
        // cancels too. Once cancelled, coming back to the start does not revive the hold.
        if (pressed_ && (static_cast<QMouseEvent*>(event)->position() - pressAt_).manhattanLength() > kLongPressSlop) {
          pressed_ = false;
          longPress_->stop();
        }
        return true;
      case QEvent::MouseButtonRelease:
      // Qt delivers the second press of a double click as this event instead of MouseButtonPress,
      // so holding that second press does not open the menu.
      case QEvent::MouseButtonDblClick:
        pressed_ = false;
        longPress_->stop();
        return true;
      default:
        return false;
    }
  }

 private:
  VelmorOsPinephoneApp* root_;
  OrvoSleepClock* clock_;
  OrvoButton* power_;
  OrvoClockTimer* longPress_;
  // True from a press until release, too much drift or the timeout; moves outside that span are
  // ignored.
  bool pressed_ = false;
  QPointF pressAt_;
};

// inputs_ and services_ must be declared before the members that read them, because C++
// initialises members in declaration order. The clock, device and settings fall back to shared
// instances when none is injected. The auth controller has no fallback: it must not be null and
// must outlive this widget, since the destructor still uses it.
VelmorOsPinephoneApp::VelmorOsPinephoneApp(Inputs inputs, Services services, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      services_(std::move(services)),
      clock_(services_.clock ? services_.clock : &OrvoClock::system()),
      device_(services_.device ? services_.device : &OrvoUnavailableDeviceController::instance()),
      settings_(services_.platformSettings ? services_.platformSettings : &OrvoPlatformSettings::instance()),
      profile_(inputs_.profile),
      soundGlow_(new OrvoSoundGlowControllerHolder(this)),
      lastOsSoundAuthStatus_(inputs_.authController->status()) {
  setObjectName(QStringLiteral("velmor-os-root"));
  setWindowTitle(QStringLiteral("TAMBERLO"));
  setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  // Both fallbacks have to be in place before restoreTempleCube() starts below, as it copies
  // openPreferences straight away.
  if (!services_.openPreferences) services_.openPreferences = &openSharedPreferences;
  if (!services_.environment) services_.environment = &OrvoPlatform::environment;
  OrvoRootNeighbours& ports = services_.neighbours;
  OrvoAuthController* auth = inputs_.authController;
  QPointer<VelmorOsPinephoneApp> self(this);

  // 1. The lifecycle, and the stored cube switch.
  connect(settings_, &OrvoPlatformSettings::lifecycleStateChanged, this, &VelmorOsPinephoneApp::lifecycleChanged);
  connect(settings_, &OrvoPlatformSettings::settingsChanged, this, &VelmorOsPinephoneApp::applyPlatformSettings);
  // May finish during this very call, before any layer exists. rebuild() then returns early, and
  // the rebuild() at the end of the constructor carries the restored value into the presentation.
  detached(restoreTempleCube(), "cube restore");

  // 2. Route sounds through the running engine.
  osSoundNavigatorObserver_ = std::make_unique<OrvoOsSoundNavigatorObserver>([self](OrvoOsSoundEvent event) {
    if (self && self->osSoundRuntime_ && self->osSoundRuntime_->runtime) self->osSoundRuntime_->runtime->engine().emit(event);
  });
  // Taken before the auth signal is connected, so a first change that keeps the same account does
  // not lock the journal.
  lastJournalUid_ = auth->uid();

  // 3. The activity reporter.
  if (ports.makeDailyActivityReporter) {
    QPointer<OrvoAuthController> account(auth);
    OrvoDailyActivityReporterInputs reporter;
    // The callbacks hold a guarded pointer and ask the controller on each use, so the reporter
    // follows account changes instead of a uid copied now.
    reporter.cloudCall = [account](QString name, nlohmann::ordered_json data) {
      return callForSignedInUid(account, std::move(name), std::move(data));
    };
    reporter.uid = [account] { return account ? account->uid() : std::nullopt; };
    reporter.signedIn = [account] { return account && account->status() == OrvoAuthStatus::signedIn; };
    reporter.usageFile = [self](const QString& uid) { return self ? self->usageFileFor(uid) : std::nullopt; };
    dailyActivity_ = ports.makeDailyActivityReporter(std::move(reporter));
    // The changed signal is connected only further down, so the reporter is told here about the
    // account state that already exists.
    if (dailyActivity_) dailyActivity_->observeAuthentication();
  }

  // 4. Native input counts as activity.
  if (ports.nativeAppsBridge) {
    if (OrvoNativeAppsStatesPort* bridge = ports.nativeAppsBridge()) {
      // The connection is kept so that the destructor can cut it before dailyActivity_ is
      // disposed. Only "input" and "drag" values of the "activity" kind count. The second argument
      // is true here and false for input seen in the window, which keeps the two sources apart.
      nativeActivity_ = connect(bridge, &OrvoNativeAppsStatesPort::states, this, [this](const OrvoNativeAppsState& event) {
        if (event.kind != QLatin1String("activity")) return;
        if (event.value != QLatin1String("input") && event.value != QLatin1String("drag")) return;
        if (dailyActivity_) dailyActivity_->observePointer(event.value == QLatin1String("drag"), true);
      });
    }
  }

  // 5. The starting provision, the account listener and the writing correction's owner.
  if (ports.makeStartingProvision) {
    QPointer<OrvoAuthController> account(auth);
    OrvoStartingProvisionInputs provision;
    provision.callAuthenticatedForUid = [account](QString uid, QString name, nlohmann::ordered_json data) {
      return callForUid(account, std::move(uid), std::move(name), std::move(data));
    };
    provision.uid = [account] { return account ? account->uid() : std::nullopt; };
    startingProvision_ = ports.makeStartingProvision(std::move(provision));
  }
  connect(auth, &OrvoAuthController::changed, this, &VelmorOsPinephoneApp::handleRewardAuthentication);
  if (ports.installVavuRuvezMessenger) ports.installVavuRuvezMessenger(services_.messenger);
  bindWritingCorrection();
  if (startingProvision_) detached(startingProvision_->observeAuthentication(), "starting provision");

  // 6. Keys: the window's key events (attached once the root is in a window) and the media keys.
  if (services_.messenger) {
    mediaKeys_ = std::make_unique<orvo::engine::MethodChannel>(*services_.messenger, QString::fromUtf8(kMediaKeysChannel));
    mediaKeys_->setMethodCallHandler([self](const orvo::engine::MethodCall& call, std::unique_ptr<orvo::engine::MethodResult> result) {
      // The key is dropped if the root has gone, but the call is answered either way, so the
      // sender is not left waiting.
      if (self) self->handleMediaKey(QString::fromStdString(call.method), call.arguments.asInt());
      result->success();
    });
  }

  // The layers, outermost first.
  presentation_ = new OrvoTamberloPresentation({}, this);
  nightShortcuts_ = new OrvoTamberloNightShortcuts([self](bool night) {
    if (self) self->setNight(night);
  });
  presentation_->setChild(nightShortcuts_);
  auto* appearance = new OrvoAppearanceScope(inputs_.appearance);
  nightShortcuts_->setChild(appearance);
  appTheme_ = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(visualStyle_, night_));
  appTheme_->setAnimationDuration(200);
  appearance->setChild(appTheme_);
  auto* scrolling = new OrvoScrollConfiguration([](QAbstractScrollArea* area) { OrvoScrollBehavior::apply(area); });
  appTheme_->setChild(scrolling);
  OrvoScopeWidget* outer = scrolling;
  // Hangs a layer inside the current innermost one and then makes it the innermost, so the order
  // of the wrap() calls is the nesting order from outside to inside.
  const auto wrap = [&outer](OrvoScopeWidget* layer) {
    outer->setChild(layer);
    outer = layer;
  };
  if (ports.makeVavuRuvezHost) {
    vavuRuvezHost_ = ports.makeVavuRuvezHost(settings_->disableAnimations(), OrvoAppearanceScope::isAwake(appearance));
    if (vavuRuvezHost_) wrap(vavuRuvezHost_);
  }
  // The second theme scope holds the same theme after OrvoUiLift100::apply(). The outer scope
  // keeps the plain theme, so a theme change has to update both, as rebuild() does.
  pageTheme_ = new OrvoThemeScope(OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(visualStyle_, night_)));
  pageTheme_->setAnimationDuration(200);
  outer->setChild(new OrvoSoundGlowRoot(soundGlow_, pageTheme_));
  // Set by hand rather than through wrap(), because the glow root already received the page theme
  // as its content and the next layer belongs inside that theme.
  outer = pageTheme_;
  auto* textSize = new OrvoTextSizeScope(inputs_.textSize);
  wrap(textSize);
  mediaScope_ = new OrvoMediaScope(settings_);
  wrap(mediaScope_);
  messenger_ = new OrvoMessenger;
  wrap(messenger_);
  if (inputs_.textSize) {
    connect(inputs_.textSize, &OrvoTextSizeController::changed, this, &VelmorOsPinephoneApp::applyPlatformSettings);
  }
  stack_ = new Stack(this);
  messenger_->setChild(stack_);
  // Every pointer counts as activity, seen at the window without being taken.
  new OrvoPointerListener(stack_, [self](const OrvoPointerEvent& event) {
    if (!self) return;
    if (event.phase == OrvoPointerEvent::Phase::down) self->observePointer(false);
    if (event.phase == OrvoPointerEvent::Phase::move) self->observePointer(true);
  });

  // Starts without an engine; handleOsSoundRuntimeChanged() supplies one when a runtime reports
  // in. This is also the widget that setSleeping() hides, so whatever must stay visible during
  // sleep belongs beside it in the stack, not inside it.
  soundScope_ = new OrvoOsSoundScope(nullptr, stack_);
  soundScope_->setObjectName(QStringLiteral("orvo-live-surface"));
  auto* backdrop = new OrvoTamberloBackdrop;
  soundScope_->setChild(backdrop);
  navigator_ = new OrvoNavigator;
  backdrop->setChild(navigator_);
  if (ports.makeVavuRuvezNavigationObserver) {
    vavuRuvezObserver_.reset(ports.makeVavuRuvezNavigationObserver());
    if (vavuRuvezObserver_) navigator_->addObserver(vavuRuvezObserver_.get());
  }
  navigator_->addObserver(osSoundNavigatorObserver_.get());
  historyObserver_ = std::make_unique<OrvoBoundedNavigationObserver>(10);
  navigator_->addObserver(historyObserver_.get());

  volumePanel_ = new VolumePanel;
  volumePanel_->setParent(stack_);
  volumePanel_->hide();

  OrvoRingPressTabHost::Inputs tabs;
  if (services_.homeBuilder) {
    // The home inputs are assembled when the home is actually built, so it gets the state of that
    // moment, and null if the root has gone.
    tabs.homeBuilder = [self]() -> QWidget* { return self ? self->services_.homeBuilder(self->homeInputs()) : nullptr; };
  }
  QPointer<OrvoAuthController> account(auth);
  tabs.identityKey = [account] { return account ? account->uid() : std::nullopt; };
  tabs.account = auth;
  // Makes fresh observers on each call instead of sharing the root navigator's own. The sound
  // observer again looks up the runtime per event, so it keeps working when the runtime is
  // replaced.
  tabs.extraObservers = [self]() {
    QList<OrvoNavigatorObserver*> observers;
    if (!self) return observers;
    if (self->services_.neighbours.makeVavuRuvezNavigationObserver) {
      if (auto* observer = self->services_.neighbours.makeVavuRuvezNavigationObserver()) observers << observer;
    }
    observers << new OrvoOsSoundNavigatorObserver([self](OrvoOsSoundEvent event) {
      if (self && self->osSoundRuntime_ && self->osSoundRuntime_->runtime) self->osSoundRuntime_->runtime->engine().emit(event);
    });
    return observers;
  };
  tabs.clock = clock_;
  tabHost_ = new OrvoRingPressTabHost(std::move(tabs));
  navigator_->push(new OrvoRoute(tabHost_, QStringLiteral("/")));

  // These two need the finished layer tree: the first sets the text scale and the host's flags,
  // the second hands the presentation its values and callbacks.
  applyPlatformSettings();
  rebuild();
}

VelmorOsPinephoneApp::~VelmorOsPinephoneApp() {
  // Settings signals are cut first, so no lifecycle or settings change can reach the root while
  // its parts are being taken down.
  disconnect(settings_, nullptr, this, nullptr);
  if (services_.neighbours.journal) {
    if (OrvoJournalLockPort* journal = services_.neighbours.journal()) journal->lock();
  }
  if (window_) window_->removeEventFilter(this);
  // The handler is cleared before the channel object goes, so the messenger keeps no callback into
  // this root.
  if (mediaKeys_) mediaKeys_->setMethodCallHandler({});
  mediaKeys_.reset();
  // The pages go before the services they were handed.
  delete presentation_;
  presentation_ = nullptr;
  // Both widgets were children of the stack and went with it, so the pointers are cleared rather
  // than deleted.
  volumePanel_ = nullptr;
  sleepOverlay_ = nullptr;
  // The controller came from a home through soundGlowSink, and the homes have just been destroyed.
  soundGlow_->setController(nullptr);
  disconnect(nativeActivity_);
  if (dailyActivity_) dailyActivity_->dispose();
  disconnect(inputs_.authController, nullptr, this, nullptr);
  if (services_.neighbours.installVavuRuvezMessenger) services_.neighbours.installVavuRuvezMessenger(nullptr);
  if (inputs_.caffeinateController) inputs_.caffeinateController->release();
}

QWidget* VelmorOsPinephoneApp::liveSurface() const { return soundScope_; }

QWidget* VelmorOsPinephoneApp::sleepOverlay() const { return sleepOverlay_; }

OrvoSleepClock* VelmorOsPinephoneApp::sleepClock() const { return sleepOverlay_ ? sleepOverlay_->clock() : nullptr; }

OrvoHomeShellInputs VelmorOsPinephoneApp::homeInputs() {
  QPointer<VelmorOsPinephoneApp> self(this);
  OrvoHomeShellInputs home;
  home.platform = inputs_.platform;
  home.shell = inputs_.shell;
  // A callback rather than a stored flag, so a home sees later profile changes. A target of 30
  // frames or fewer counts as efficiency mode; 31 does not.
  home.efficiencyMode = [self] { return self && self->profile_.targetFrameRate <= 30; };
  home.authController = inputs_.authController;
  home.setEfficiencyMode = [self](bool efficiency) {
    if (self) self->setEfficiencyMode(efficiency);
  };
  home.soundGlowSink = [self](OrvoSoundGlowController* controller) {
    if (self) self->soundGlow_->setController(controller);
  };
  home.onOsSoundRuntimeChanged = [self](const OrvoOsSoundRuntimeStartResult& result) {
    if (self) self->handleOsSoundRuntimeChanged(result);
  };
  // Stays owned by the root and may be null when no reporter was made.
  home.dailyActivity = dailyActivity_.get();
  return home;
}

// Pushes the current style, night and cube values down the tree; the setters change their field
// and then call this. The callbacks lead back to those setters, so a change made in a page takes
// the same route as one made here.
void VelmorOsPinephoneApp::rebuild() {
  if (!presentation_) return;  // the cube restore may answer before the layers exist
  QPointer<VelmorOsPinephoneApp> self(this);
  OrvoTamberloPresentation::Values values;
  values.visualStyle = visualStyle_;
  values.onVisualStyleChanged = [self](OrvoTamberloVisualStyle style) {
    if (self) self->setVisualStyle(style);
  };
  values.night = night_;
  values.onNightChanged = [self](bool night) {
    if (self) self->setNight(night);
  };
  values.templeCubeEnabled = templeCube_;
  values.onTempleCubeChanged = [self](bool enabled) {
    if (self) self->setTempleCube(enabled);
  };
  presentation_->setValues(std::move(values));
  const OrvoTheme theme = OrvoTamberloPresentation::themeFor(visualStyle_, night_);
  // Compares with the theme being animated towards, not the colours shown halfway. A cube or
  // profile change thus leaves a running theme transition alone, and pageTheme_ moves together
  // with appTheme_.
  if (appTheme_->targetTheme() != theme) {
    appTheme_->setTheme(theme);
    pageTheme_->setTheme(OrvoUiLift100::apply(theme));
  }
}

// Runs on settings changes and on text size changes. Without a text size controller the scale is
// 1.0.
void VelmorOsPinephoneApp::applyPlatformSettings() {
  if (!mediaScope_) return;
  mediaScope_->setTextScale(inputs_.textSize ? inputs_.textSize->value() : 1.0);
  if (vavuRuvezHost_) vavuRuvezHost_->setFlags(settings_->disableAnimations(), OrvoAppearanceScope::isAwake(vavuRuvezHost_));
}

void VelmorOsPinephoneApp::setVisualStyle(OrvoTamberloVisualStyle style) {
  visualStyle_ = style;
  rebuild();
}

void VelmorOsPinephoneApp::setNight(bool night) {
  night_ = night;
  rebuild();
}

void VelmorOsPinephoneApp::setEfficiencyMode(bool efficiency) {
  // Switching efficiency off selects balanced(), whatever profile the inputs started with.
  profile_ = efficiency ? PinephonePerformanceProfile::efficiency() : PinephonePerformanceProfile::balanced();
  rebuild();
}

// Sleep.

void VelmorOsPinephoneApp::toggleSleep() { setSleeping(!sleeping_); }

// Switches the sleep clock on or off inside the app; it does not call the device, unlike the Sleep
// row of the power menu. A repeated request for the current state does nothing, so there is never
// a second overlay.
void VelmorOsPinephoneApp::setSleeping(bool sleeping) {
  if (sleeping == sleeping_) return;
  sleeping_ = sleeping;
  // The live surface stays built, hidden and still, under the overlay.
  orvoSetAnimationsEnabled(soundScope_, !sleeping);
  soundScope_->setVisible(!sleeping);
  if (sleeping) {
    // The new child gets its geometry only through relayout(), because no resize event follows.
    // Focus moves to the overlay and returns to the navigator on waking.
    sleepOverlay_ = new SleepOverlay(this, stack_);
    stack_->relayout();
    sleepOverlay_->show();
    sleepOverlay_->raise();
    sleepOverlay_->setFocus();
  } else {
    delete sleepOverlay_;
    sleepOverlay_ = nullptr;
    navigator_->setFocus();
  }
}

// Windows, keys and pointers.

void VelmorOsPinephoneApp::attachWindow() {
  QWindow* handle = window() ? window()->windowHandle() : nullptr;
  if (handle == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = handle;
  if (window_) window_->installEventFilter(this);
}

bool VelmorOsPinephoneApp::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange || event->type() == QEvent::WinIdChange) {
    attachWindow();
  }
  return handled;
}

void VelmorOsPinephoneApp::resizeEvent(QResizeEvent*) {
  if (presentation_) presentation_->setGeometry(rect());
}

bool VelmorOsPinephoneApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_.data()) return QWidget::eventFilter(watched, event);
  // Exceptions must not travel through Qt's event dispatch, so they stop here and the event goes
  // on as not handled.
  try {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        return handleHardwareKey(*static_cast<QKeyEvent*>(event));
      // Wheel turns are reported here, while presses and moves come from the pointer listener on
      // the stack.
      case QEvent::Wheel:
        observePointer(false);
        break;
      default:
        break;
    }
  } catch (...) {
    orvoLog(kModule, QStringLiteral("input handling failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  return false;
}

void VelmorOsPinephoneApp::observePointer(bool continuous) {
  if (dailyActivity_) dailyActivity_->observePointer(continuous, false);
}

// Returning true consumes the event. Releases pass through, so one press acts once. The volume and
// power keys are tested before deviceKeyBusy_, which means that presses made while a volume step
// is running still join the queue.
bool VelmorOsPinephoneApp::handleHardwareKey(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  switch (event.key()) {
    case Qt::Key_VolumeUp:
      queueHardwareVolume(5);
      return true;
    case Qt::Key_VolumeDown:
      queueHardwareVolume(-5);
      return true;
    case Qt::Key_PowerOff:
    case Qt::Key_PowerDown:
    case Qt::Key_Sleep:
    case Qt::Key_Suspend:
      toggleSleep();
      return true;
    default:
      break;
  }
  if (deviceKeyBusy_) return false;
  if (event.key() == Qt::Key_VolumeMute) {
    detached(runHardwareMute(), "mute");
    return true;
  }
  // Ordinary typing counts as activity while awake and is not consumed, so the focused widget
  // still receives the key.
  if (!sleeping_) observePointer(true);
  return false;
}

void VelmorOsPinephoneApp::handleMediaKey(const QString& method, const std::optional<qint64>& volume) {
  if (method == QLatin1String("volume")) {
    // Accepts exactly one step up or down. An empty optional equals neither number, so a call
    // without a number is ignored.
    if (volume == 5 || volume == -5) queueHardwareVolume(int(*volume));
  } else if (method == QLatin1String("power")) {
    toggleSleep();
  } else if (method == QLatin1String("powerLongPress")) {
    detached(showPowerMenu(), "power menu");
  }
}

// Volume and mute.

void VelmorOsPinephoneApp::queueHardwareVolume(int delta) {
  volumeSteps_.append(delta);
  if (!volumeRunning_) detached(runVolumeSteps(), "volume");
}

QCoro::Task<void> VelmorOsPinephoneApp::runVolumeSteps() {
  QPointer<VelmorOsPinephoneApp> self(this);
  // Set before the first suspension, so a press arriving during a step is only appended and no
  // second runner starts.
  volumeRunning_ = true;
  while (!volumeSteps_.isEmpty()) {
    const int delta = volumeSteps_.takeFirst();
    try {
      co_await runHardwareVolume(delta);
    } catch (...) {
      // A failed step is dropped; the next one still runs.
    }
    // The root is checked twice: it may go during the wait, and a slot connected to the signal may
    // delete it as well.
    if (!self) co_return;
    Q_EMIT volumeStepFinished();
    if (!self) co_return;
  }
  // Nothing is awaited between finding the queue empty and clearing the flag, so no press can slip
  // in between and be left without a runner.
  volumeRunning_ = false;
}

QCoro::Task<void> VelmorOsPinephoneApp::runHardwareVolume(int delta) {
  QPointer<VelmorOsPinephoneApp> self(this);
  OrvoDeviceController* device = device_;
  deviceKeyBusy_ = true;
  // Clears the flag on each way out, including an exception from the device, and goes through the
  // guarded pointer because the root may no longer exist by then.
  auto clear = qScopeGuard([self] {
    if (self) self->deviceKeyBusy_ = false;
  });
  const OrvoDeviceSnapshot snapshot = co_await device->read();
  if (!self || !snapshot.volumePercent) co_return;
  // Keeps the target in range: 98 + 5 gives 100 and 3 - 5 gives 0. When the device reports no
  // volume, the step has already ended without a write.
  const int level = std::clamp(*snapshot.volumePercent + delta, 0, 100);
  const OrvoDeviceOperation result = co_await device->setVolume(level);
  if (!self || !result.succeeded) co_return;
  // The display changes only after the device has accepted the level, so a failed write shows
  // nothing.
  volumeDisplay_ = level;
  static_cast<VolumePanel*>(volumePanel_)->show(level);
  // The panel's size hint may have changed with its text. The panel is then raised over the live
  // surface, and the sleep overlay over the panel, so the display stays covered while asleep.
  stack_->relayout();
  volumePanel_->raise();
  if (sleepOverlay_) sleepOverlay_->raise();
  clock_->schedule(qint64(kVolumeDisplayMs) * 1000, [self, level] {
    // Each step plans its own hiding, and a timer acts only if its level is still the one shown.
    // With 45 at 0 ms and 50 at 1000 ms, the timer at 1500 finds 50 and leaves the panel; the one
    // at 2500 hides it.
    if (!self || self->volumeDisplay_ != level) return;
    self->volumeDisplay_.reset();
    if (self->volumePanel_) self->volumePanel_->hide();
  });
}

QCoro::Task<void> VelmorOsPinephoneApp::runHardwareMute() {
  QPointer<VelmorOsPinephoneApp> self(this);
  OrvoDeviceController* device = device_;
  deviceKeyBusy_ = true;
  auto clear = qScopeGuard([self] {
    if (self) self->deviceKeyBusy_ = false;
  });
  co_await device->read();
}

// The power menu.

QCoro::Task<void> VelmorOsPinephoneApp::showPowerMenu() {
  // The power button, the clock's long press and the media key can each ask for the menu. The flag
  // covers the whole flow, with the confirmation and the device call, so requests made meanwhile
  // are dropped. The scope guard resets it even when a step throws.
  if (powerMenuOpen_) co_return;
  powerMenuOpen_ = true;
  QPointer<VelmorOsPinephoneApp> self(this);
  auto clear = qScopeGuard([self] {
    if (self) self->powerMenuOpen_ = false;
  });
  co_await runPowerMenu();
}

QCoro::Task<void> VelmorOsPinephoneApp::runPowerMenu() {
  QPointer<VelmorOsPinephoneApp> self(this);
  // The sheet opens on the navigator, which lies in the surface hidden during sleep, so the home
  // has to come back first.
  if (sleeping_) {
    setSleeping(false);
    // Wait for the frame that shows the home again.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
  }
  QPointer<OrvoNavigator> navigator(navigator_);
  if (!navigator) co_return;

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("power-menu-content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(0);
  column->addWidget(new DragHandle, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  auto* heading = new OrvoText(QStringLiteral("Phone power"));
  heading->setRole(&OrvoTextTheme::titleLarge);
  heading->setContentsMargins(24, 0, 24, 8);
  column->addWidget(heading);
  struct Row {
    OrvoPowerAction action;
    const char* label;
    const char* icon;
  };
  // The label also yields the object name, lower-cased and without spaces: "Power Off" becomes
  // "power-menu-poweroff". Rewording a label therefore renames its row.
  for (const Row& row : {Row{OrvoPowerAction::powerOff, "Power Off", "power_settings_new"},
                         Row{OrvoPowerAction::restart, "Restart", "restart_alt"},
                         Row{OrvoPowerAction::sleep, "Sleep", "bedtime"}}) {
    auto* item = new OrvoListRow(QString::fromUtf8(row.label));
    item->setObjectName(QStringLiteral("power-menu-") + QString::fromUtf8(row.label).toLower().remove(QLatin1Char(' ')));
    item->setLeadingIcon(QString::fromUtf8(row.icon));
    item->setContentPadding(OrvoInsets{24, 16, 24, 16});
    const int value = int(row.action);
    // Closes the sheet with the action as an integer, which becomes the result of the co_await
    // below. Cancel closes it without a value.
    connect(item, &OrvoListRow::clicked, content, [content, value] { orvoCloseModal(content, value); });
    column->addWidget(item);
  }
  auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
  cancel->setObjectName(QStringLiteral("power-menu-cancel"));
  connect(cancel, &OrvoButton::clicked, content, [content] { orvoCloseModal(content); });
  column->addSpacing(8);
  column->addWidget(cancel, 0, Qt::AlignHCenter);

  OrvoModalOptions options;
  options.name = QStringLiteral("power-menu");
  const QVariant choice = co_await orvoShowModalBottomSheet(navigator, content, options);
  // Validity is tested before the conversion because an invalid QVariant converts to 0, which
  // could be taken for an action.
  if (!self || !choice.isValid()) co_return;
  const auto action = OrvoPowerAction(choice.toInt());
  // Power off and restart need a second answer; sleep goes straight to the device.
  if (action != OrvoPowerAction::sleep) {
    const bool confirmed = co_await confirmPowerAction(action);
    if (!self || !confirmed) co_return;
  }
  OrvoDeviceController* device = device_;
  OrvoDeviceOperation result;
  switch (action) {
    case OrvoPowerAction::powerOff: result = co_await device->powerOff(); break;
    case OrvoPowerAction::restart: result = co_await device->restart(); break;
    case OrvoPowerAction::sleep: result = co_await device->sleep(); break;
  }
  if (!self || !navigator_) co_return;
  OrvoSnackBarRequest request;
  // The device's own message is shown whether or not the operation succeeded.
  request.text = result.message;
  orvoShowSnackBar(navigator_, request);
}

QCoro::Task<bool> VelmorOsPinephoneApp::confirmPowerAction(OrvoPowerAction action) {
  emitOsSound("destructive_confirmation");
  const bool off = action == OrvoPowerAction::powerOff;
  const QString title = off ? QStringLiteral("Power off this phone?") : QStringLiteral("Restart this phone?");
  const QString text = off ? QStringLiteral("ORVO will close safely before the phone powers off.")
                           : QStringLiteral("ORVO will close safely and the phone will start again.");
  const QString confirm = off ? QStringLiteral("Power Off") : QStringLiteral("Restart");
  auto* box = new OrvoDialogBox(title, text, {OrvoDialogAction{QStringLiteral("Cancel"), false, false, {}},
                                              OrvoDialogAction{confirm, true, true, {}}});
  box->setObjectName(QStringLiteral("power-confirm"));
  OrvoModalOptions options;
  options.name = QStringLiteral("power-confirm");
  const QVariant answer = co_await orvoShowDialog(navigator_, box, options);
  // Closing the dialog without an answer counts as no, so only an explicit true lets the caller go
  // on.
  co_return answer.isValid() && answer.toBool();
}

// Lifecycle, account and sounds.

void VelmorOsPinephoneApp::emitOsSound(const char* wireName) {
  // Sounds are dropped, not queued, while no runtime is present, so callers need no check of their
  // own.
  if (!osSoundRuntime_ || !osSoundRuntime_->runtime) return;
  osSoundRuntime_->runtime->engine().emit(OrvoOsSoundEvents::byWireName(wireName));
}

void VelmorOsPinephoneApp::lifecycleChanged(OrvoLifecycleState state) {
  if (dailyActivity_) {
    // The first argument is true only for resumed and the second only for inactive, so the
    // reporter can tell a brief loss of focus from the remaining states, where both are false.
    dailyActivity_->setEnabled(state == OrvoLifecycleState::resumed, state == OrvoLifecycleState::inactive);
  }
  switch (state) {
    case OrvoLifecycleState::detached:
      // The shutdown sound is requested once in the life of this root, even if the state is
      // reported again.
      if (!shutdownEmitted_) {
        emitOsSound("system_shutdown");
        shutdownEmitted_ = true;
      }
      break;
    case OrvoLifecycleState::resumed:
      if (services_.neighbours.journal) {
        if (OrvoJournalLockPort* journal = services_.neighbours.journal()) journal->refreshUnlockState();
      }
      if (systemAsleep_) {
        systemAsleep_ = false;
        emitOsSound("system_wake");
      }
      break;
    case OrvoLifecycleState::paused:
    case OrvoLifecycleState::hidden:
      // Paused and hidden count as one sleep: hidden followed by paused gives a single sleep
      // sound, and the next resumed a single wake sound. Inactive alone gives neither. This flag
      // follows the system's lifecycle and is separate from sleeping_, the app's own clock
      // overlay.
      if (!systemAsleep_) {
        systemAsleep_ = true;
        emitOsSound("system_sleep");
      }
      break;
    case OrvoLifecycleState::inactive:
      break;
  }
}

// Runs at construction and on each auth change. When signed out the uid is empty, and that is
// passed on too, so the text engine and presence do not stay bound to the previous account.
void VelmorOsPinephoneApp::bindWritingCorrection() {
  const std::optional<QString> uid = inputs_.authController->uid();
  auto& ports = services_.neighbours;
  if (ports.adaptiveTextEngine) {
    if (auto* engine = ports.adaptiveTextEngine()) engine->bindOwner(uid);
  }
  if (ports.presence) {
    if (auto* presence = ports.presence()) presence->bindOwner(uid);
  }
}

void VelmorOsPinephoneApp::handleRewardAuthentication() {
  bindWritingCorrection();
  OrvoAuthController* auth = inputs_.authController;
  const OrvoAuthStatus status = auth->status();
  // Sounds follow transitions, not states. Restoring to signedIn plays "session_unlocked", and
  // reaching signedIn from another state plays "authentication_succeeded". Only signedIn to
  // signedOut plays "session_locked", so a restore that ends signed out is silent.
  if (status != lastOsSoundAuthStatus_) {
    const OrvoAuthStatus previous = lastOsSoundAuthStatus_;
    lastOsSoundAuthStatus_ = status;
    if (status == OrvoAuthStatus::signedIn) {
      emitOsSound(previous == OrvoAuthStatus::restoring ? "session_unlocked" : "authentication_succeeded");
    } else if (status == OrvoAuthStatus::signedOut && previous == OrvoAuthStatus::signedIn) {
      emitOsSound("session_locked");
    }
  }
  // The journal locks when the account leaves or changes, not on every status: a token refresh
  // passes through restoring and must not drop an open journal.
  const std::optional<QString> uid = auth->uid();
  // The comparison covers the empty value too: from one account to none, from none to an account,
  // and from one account to another each count as a change.
  if (uid != lastJournalUid_) {
    lastJournalUid_ = uid;
    if (services_.neighbours.journal) {
      if (OrvoJournalLockPort* journal = services_.neighbours.journal()) journal->lock();
    }
  }
  if (startingProvision_) detached(startingProvision_->observeAuthentication(), "starting provision");
  if (dailyActivity_) dailyActivity_->observeAuthentication();
}

void VelmorOsPinephoneApp::handleOsSoundRuntimeChanged(const OrvoOsSoundRuntimeStartResult& result) {
  // A repeated report of the same runtime and reason changes nothing.
  if (osSoundRuntime_ && osSoundRuntime_->runtime == result.runtime && osSoundRuntime_->reason == result.reason) return;
  // Stored before the boot sound, because emitOsSound() reads the runtime from this member.
  osSoundRuntime_ = result;
  soundScope_->setEngine(result.runtime ? &result.runtime->engine() : nullptr);
  // The flag outlives the runtime, so a replacement started later does not play the boot sound
  // again.
  if (result.runtime && !bootReadyEmitted_) {
    bootReadyEmitted_ = true;
    emitOsSound("boot_ready");
  }
}

std::optional<QString> VelmorOsPinephoneApp::usageFileFor(const QString& uid) const {
  const std::optional<QString> home = OrvoFolders(services_.environment()).home();
  // Without a home folder or a uid there is no path to give; an empty uid would otherwise lead to
  // a file named just ".json".
  if (!home || uid.isEmpty()) return std::nullopt;
  // The uid is one path segment, percent-encoded as a URI component.
  const QByteArray segment = QUrl::toPercentEncoding(uid, "!'()*");
  return *home + QStringLiteral("/.local/state/orvo/rewards-usage/") + QString::fromLatin1(segment) +
         QStringLiteral(".json");
}

// The temple cube switch.

QCoro::Task<void> VelmorOsPinephoneApp::restoreTempleCube() {
  QPointer<VelmorOsPinephoneApp> self(this);
  // Remembers how many times the switch had been set when loading began. If the user flips it
  // before the preferences open, the numbers differ and the older stored value is discarded.
  const int generation = templeCubeGeneration_;
  // Copied into the coroutine's frame so that the callable outlives the wait even if the root goes
  // meanwhile.
  const auto open = services_.openPreferences;
  try {
    OrvoPreferences* preferences = co_await open();
    if (!self || generation != templeCubeGeneration_ || !preferences) co_return;
    templeCube_ = preferences->getBool(QString::fromUtf8(kTempleCubeKey)).value_or(false);
    rebuild();
  } catch (...) {
    // The switch stays as it is.
  }
}

// The screen changes at once and the write follows. Raising the generation makes a restore still
// in progress give way to this choice.
void VelmorOsPinephoneApp::setTempleCube(bool enabled) {
  ++templeCubeGeneration_;
  templeCube_ = enabled;
  rebuild();
  templeCubeSaves_.append(enabled);
  if (!templeCubeSaving_) detached(runTempleCubeSaves(), "cube save");
}

QCoro::Task<void> VelmorOsPinephoneApp::runTempleCubeSaves() {
  QPointer<VelmorOsPinephoneApp> self(this);
  templeCubeSaving_ = true;
  const auto open = services_.openPreferences;
  // Values are written one at a time in the order they were chosen, so on, off, on leaves "on" in
  // storage. Concurrent writes could finish in another order.
  while (!templeCubeSaves_.isEmpty()) {
    const bool value = templeCubeSaves_.takeFirst();
    bool saved = false;
    try {
      OrvoPreferences* preferences = co_await open();
      if (!self) co_return;
      if (!preferences) throw OrvoStateError(QStringLiteral("Cube preference was not saved."));
      saved = co_await preferences->setBool(QString::fromUtf8(kTempleCubeKey), value);
    } catch (...) {
      // A thrown error and a false result from setBool() are treated alike. The user gets a
      // message, the switch keeps the chosen position, and the loop goes on to the next value.
      saved = false;
    }
    if (!self) co_return;
    // A message needs a navigator with a messenger above it; without one the failure passes
    // without notice.
    if (!saved && navigator_ && OrvoMessenger::maybeOf(navigator_)) {
      OrvoSnackBarRequest request;
      request.text = QStringLiteral("Cube setting could not be saved. Try again.");
      request.durationMs = 4000;
      orvoShowSnackBar(navigator_, request);
    }
  }
  // As in the volume queue, no await lies between the last empty check and this line, so a newly
  // added value is either seen by the loop or starts a new runner.
  templeCubeSaving_ = false;
}
