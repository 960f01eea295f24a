/*
 * Drives the root widget from outside and checks what reaches its neighbours, the device, the
 * sounds and the screen. The base fixture fills the root's services with fakes that write to one
 * log and builds the root inside a window, which owns it. Tests then send keys, pointers, channel
 * calls, lifecycle or account changes and compare the log with the root's state. The fake clock
 * moves only when a test advances it, and queued work runs in settle(), so delayed results need
 * both. Derived fixtures add the power menu, a sound engine and accounts on a fake backend.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_preferences.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/shell/orvo_sleep_clock.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_sound_glow_root.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/theme/tamberlo_presentation.h"
#include "engine/binary_messenger.h"
#include "tests/shell/root_fakes.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_channel_call.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

// The sentence expected in the snack bar when the root was built without the fake device.
constexpr char kUnavailable[] = "Hardware controls are available only in the native Linux ORVO session.";

// Runs posted work (queued continuations, after-frame steps) until none is left.
void settle() {
  // One handled event can post the next, so several rounds are run to follow such a chain. The
  // fake clock does not move here: a sleeping read stays asleep.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Leaves out the pages, so what remains are menus and dialogs in the order of the navigator's
// routes. An empty list means nothing lies over the pages.
QStringList modalNames(OrvoNavigator* navigator) {
  QStringList names;
  for (OrvoRoute* route : navigator->routes()) {
    if (!route->isPageRoute()) names << route->name();
  }
  return names;
}

// The common ground of the tests: it owns the fakes, the preferences and the window. Values that
// services() reads, such as useFakeDevice and openPreferences, must be set before build().
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lifecycle and animation settings belong to a process-wide object, so each test starts by
    // putting them into a known state.
    settings.setLifecycleState(OrvoLifecycleState::resumed);
    settings.setDisableAnimations(false);
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
  }
  void TearDown() override {
    // Destroys the root first, while the log, the journal and the messenger it calls on its way
    // out still exist. The lifecycle is reset only afterwards, so the root does not react to that
    // change.
    window.reset();
    settings.setLifecycleState(OrvoLifecycleState::resumed);
    // Preference writes run on the worker pool.
    orvo::test::waitForWorkerPool();
  }

  VelmorOsPinephoneApp::Services services() {
    VelmorOsPinephoneApp::Services s;
    OrvoRootNeighbours& n = s.neighbours;
    n.adaptiveTextEngine = [this] { return &engine; };
    n.presence = [this] { return &presence; };
    n.installVavuRuvezMessenger = [this](orvo::engine::MessengerEnd* end) {
      // Tells three cases apart: the app's end at start, a null end when the root takes it back,
      // and any other end, which would be an error.
      log << (end == &messenger.appEnd() ? "messenger.install(app)" : end ? "messenger.install(other)" : "messenger.install(none)");
    };
    n.makeVavuRuvezNavigationObserver = [this] { return new FakeNavigationObserver(log); };
    n.makeVavuRuvezHost = [this](bool reducedMotion, bool awake) {
      log << QStringLiteral("host.make(%1,%2)").arg(reducedMotion).arg(awake);
      return new FakeVavuRuvezHost(log);
    };
    n.journal = [this] { return &journal; };
    n.nativeAppsBridge = [this] { return &bridge; };
    n.makeDailyActivityReporter = [this](OrvoDailyActivityReporterInputs inputs) {
      auto made = std::make_unique<FakeReporter>(log, std::move(inputs));
      // Ownership goes to the root with the return value; this pointer is only for looking at the
      // reporter and is valid while the root lives.
      reporter = made.get();
      return made;
    };
    n.makeStartingProvision = [this](OrvoStartingProvisionInputs) { return std::make_unique<FakeProvision>(log); };
    // Without the flag the slot keeps its default, and hardware requests end in the "unavailable"
    // answer.
    if (useFakeDevice) s.device = &device;
    s.messenger = &messenger.appEnd();
    s.clock = &clock;
    OrvoPreferences* store = preferences.get();
    // A test may supply its own opener, for example a slow one. The default never suspends, so the
    // stored preferences are there at once.
    s.openPreferences = openPreferences ? openPreferences : [store]() -> QCoro::Task<OrvoPreferences*> { co_return store; };
    // Reads the member at every call, so a test can change the environment after the root was
    // built.
    s.environment = [this] { return environment; };
    return s;
  }

  // Builds the root with the services as the fixture's members stand now; changing useFakeDevice
  // or openPreferences afterwards has no effect on it.
  void build() {
    VelmorOsPinephoneApp::Inputs inputs;
    inputs.platform = PinephonePlatformInfo::current();
    inputs.authController = auth.get();
    inputs.textSize = &textSize;
    inputs.appearance = &appearance;
    window = std::make_unique<QWidget>();
    window->resize(1000, 700);
    // The window becomes the parent, so window.reset() is how the tests destroy the root.
    root = new VelmorOsPinephoneApp(inputs, services(), window.get());
    root->resize(1000, 700);
    window->show();
    // Lets the work posted during construction and showing finish, so tests start from a quiet
    // root.
    settle();
  }

  QWindow* handle() const { return window->windowHandle(); }

  // Presses a key on the window, as the keyboard would (QTest knows no hardware keys).
  void press(Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    // sendEvent delivers synchronously to the native window, so the key takes the same way through
    // Qt to the root as a real one. settle() is needed only for the work it leaves queued.
    QCoreApplication::sendEvent(handle(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(handle(), &up);
    settle();
  }

  OrvoPlatformSettings& settings = OrvoPlatformSettings::instance();
  QTemporaryDir dir;
  // The clock and the log are declared before the fakes that hold references to them, so they are
  // also destroyed after them.
  OrvoFakeClock clock;
  CallLog log;
  FakeOwner engine{log, "engine"};
  FakeOwner presence{log, "presence"};
  FakeJournal journal{log};
  OrvoNativeAppsStatesPort bridge;
  FakeReporter* reporter = nullptr;
  FakeDevice device{log, clock};
  bool useFakeDevice = false;
  orvo::engine::BinaryMessenger messenger;
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  OrvoTextSizeController textSize{QString(), 1.25};
  OrvoAppearanceController appearance;
  std::unique_ptr<OrvoPreferences> preferences;
  // Empty means that services() uses its own immediate opener.
  std::function<QCoro::Task<OrvoPreferences*>()> openPreferences;
  OrvoEnvironmentMap environment;
  std::unique_ptr<QWidget> window;
  VelmorOsPinephoneApp* root = nullptr;
};

TEST_F(RootTest, InitialisationCallsItsNeighboursInOrder) {
  build();
  // Only the first six entries have a fixed place here; the route pushes are checked by presence
  // alone.
  EXPECT_EQ(log.mid(0, 6), QStringList({"reporter.observeAuthentication", "messenger.install(app)",
                                        "engine.bindOwner(none)", "presence.bindOwner(none)",
                                        "provision.observeAuthentication", "host.make(0,0)"}));
  // The root stack and each tab's stack get their own writing-correction observer.
  EXPECT_TRUE(log.contains("vavuRuvez.didPush(/)"));
  EXPECT_TRUE(log.contains("vavuRuvez.didPush(retained-workspace-root)"));
  // 30 is the rate with efficiency mode on, 60 with it off, so the root starts in efficiency mode.
  EXPECT_EQ(root->profile().targetFrameRate, 30);
  EXPECT_EQ(root->visualStyle(), OrvoTamberloVisualStyle::royalLinen);
  EXPECT_FALSE(root->night());
  EXPECT_EQ(root->windowTitle(), "TAMBERLO");
  // The pages see the text size and the presentation.
  EXPECT_DOUBLE_EQ(OrvoMediaScope::textScaleOf(root->navigator()), 1.25);
  ASSERT_NE(OrvoTamberloPresentation::maybeOf(root->navigator()), nullptr);
  EXPECT_NE(OrvoAppearanceScope::maybeOf(root->navigator()), nullptr);
}

TEST_F(RootTest, DisposalLocksTheJournalDisposesTheReporterAndTakesTheMessengerBack) {
  build();
  log.clear();
  // Destroying the window destroys the root. The log was cleared before, so it holds only what
  // disposal does, and the exact order is checked.
  window.reset();
  EXPECT_EQ(log, QStringList({"journal.lock", "reporter.dispose", "messenger.install(none)"}));
}

TEST_F(RootTest, NativeInputAndDragCountAsActivityOnTheNativeSurface) {
  build();
  log.clear();
  // The first flag tells a continuous movement: a single input gives 0, a drag gives 1. The second
  // is 1 because the event came from the native surface.
  Q_EMIT bridge.states({"activity", "input"});
  Q_EMIT bridge.states({"activity", "drag"});
  // Neither a hover nor an event of another kind than "activity" counts, so these two lines add
  // nothing to the log.
  Q_EMIT bridge.states({"activity", "hover"});
  Q_EMIT bridge.states({"surface", "input"});
  EXPECT_EQ(log, QStringList({"reporter.observePointer(0,1)", "reporter.observePointer(1,1)"}));
}

TEST_F(RootTest, TheRewardsUsageFileIsOneEncodedSegmentUnderAHome) {
  environment = {{"HOME", "/home/ada"}};
  build();
  ASSERT_NE(reporter, nullptr);
  EXPECT_EQ(reporter->inputs.usageFile("u1"), "/home/ada/.local/state/orvo/rewards-usage/u1.json");
  // The slashes are encoded as %2F, so a uid such as "../x/y" remains one file name and cannot
  // lead out of the usage directory. The dots alone are harmless inside that name.
  EXPECT_EQ(reporter->inputs.usageFile("../x/y"), "/home/ada/.local/state/orvo/rewards-usage/..%2Fx%2Fy.json");
  // The callback from build() is used again with a changed environment: it looks the home up at
  // each call and answers nullopt when it has none to use.
  environment = {{"HOME", ""}};
  EXPECT_EQ(reporter->inputs.usageFile("u1"), std::nullopt);
  environment = {};
  EXPECT_EQ(reporter->inputs.usageFile("u1"), std::nullopt);
  // Signed out, a reward call fails with the reporter's sentence.
  try {
    // The failure happens inside the task and comes out of waitFor as an exception. The next line
    // is reached only if the call wrongly succeeds.
    orvo::test::waitFor(reporter->inputs.cloudCall("claimDailyReward", nlohmann::ordered_json::object()));
    ADD_FAILURE() << "a signed-out call succeeded";
  } catch (const OrvoError& e) {
    EXPECT_EQ(e.message(), "Sign in to confirm rewards.");
  }
  EXPECT_FALSE(reporter->inputs.signedIn());
  EXPECT_EQ(reporter->inputs.uid(), std::nullopt);
}

TEST_F(RootTest, HardwareKeyTable) {
  useFakeDevice = true;
  build();
  // sleeping and busy describe the state before the key; handled, calls and sleepingAfter are what
  // the key must lead to.
  struct Row {
    const char* name;
    QEvent::Type type;
    int key;
    bool sleeping;
    bool busy;
    bool handled;
    QStringList calls;
    bool sleepingAfter;
  };
  // The busy rows show who waits for whom. With a mute in flight, a volume key is still handled
  // and starts its own read, while a second mute is turned down. A letter counts as activity only
  // when the root is awake and not busy. Power and sleep flip the sleeping state without calling
  // the device.
  const Row rows[] = {
      {"released volume key", QEvent::KeyRelease, Qt::Key_VolumeUp, false, false, false, {}, false},
      {"volume up", QEvent::KeyPress, Qt::Key_VolumeUp, false, false, true, {"device.read"}, false},
      {"volume down while busy", QEvent::KeyPress, Qt::Key_VolumeDown, false, true, true, {"device.read"}, false},
      {"power", QEvent::KeyPress, Qt::Key_PowerOff, false, false, true, {}, true},
      {"sleep while asleep", QEvent::KeyPress, Qt::Key_Sleep, true, false, true, {}, false},
      {"mute", QEvent::KeyPress, Qt::Key_VolumeMute, false, false, true, {"device.read"}, false},
      {"mute while busy", QEvent::KeyPress, Qt::Key_VolumeMute, false, true, false, {}, false},
      {"letter", QEvent::KeyPress, Qt::Key_A, false, false, false, {"reporter.observePointer(1,0)"}, false},
      {"letter while asleep", QEvent::KeyPress, Qt::Key_A, true, false, false, {}, true},
      {"letter while busy", QEvent::KeyPress, Qt::Key_A, false, true, false, {}, false},
  };
  for (const Row& row : rows) {
    // The rows share one root, and the row before may have left it asleep, so it is toggled only
    // where the state differs.
    if (root->isSleeping() != row.sleeping) root->toggleSleep();
    if (row.busy) {
      // A mute starts with a read that hangs on the fake clock, so the root stays busy until time
      // is advanced below.
      root->handleHardwareKey(QKeyEvent(QEvent::KeyPress, Qt::Key_VolumeMute, Qt::NoModifier));
      ASSERT_TRUE(root->deviceKeyBusy());
    }
    // Drops the entries made while preparing the state, so the log holds only what the tested key
    // caused.
    log.clear();
    const bool handled = root->handleHardwareKey(QKeyEvent(row.type, row.key, Qt::NoModifier));
    EXPECT_EQ(handled, row.handled) << row.name;
    EXPECT_EQ(log, row.calls) << row.name;
    EXPECT_EQ(root->isSleeping(), row.sleepingAfter) << row.name;
    // Reads take one second each, so five are enough for the row's own read and the mute before
    // it. The asserts then make sure that no unfinished step leaks into the next row.
    clock.advanceSeconds(5);
    settle();
    ASSERT_FALSE(root->deviceKeyBusy()) << row.name;
    ASSERT_EQ(root->pendingVolumeSteps(), 0) << row.name;
  }
}

TEST_F(RootTest, KeysReachTheRootThroughTheWindowAndHandledOnesStopThere) {
  build();
  press(Qt::Key_PowerOff);
  EXPECT_TRUE(root->isSleeping());
  ASSERT_NE(root->sleepOverlay(), nullptr);
  // While asleep the live surface is hidden behind the overlay; waking removes the overlay and
  // shows the surface again.
  EXPECT_FALSE(root->liveSurface()->isVisible());
  press(Qt::Key_PowerOff);
  EXPECT_FALSE(root->isSleeping());
  EXPECT_EQ(root->sleepOverlay(), nullptr);
  EXPECT_TRUE(root->liveSurface()->isVisible());
  log.clear();
  // An ordinary key goes past the hardware handling and is noted as keyboard activity. keyPress
  // sends no release, so there is exactly one entry.
  QTest::keyPress(handle(), Qt::Key_B);
  EXPECT_EQ(log, QStringList({"reporter.observePointer(1,0)"}));
}

TEST_F(RootTest, ThreeVolumeUpsRunOneAfterAnother) {
  useFakeDevice = true;
  build();
  log.clear();
  // No time passes between the presses, so the first read is still waiting and the other two steps
  // queue up behind it: one read in the log, not three.
  for (int i = 0; i < 3; ++i) press(Qt::Key_VolumeUp);
  EXPECT_EQ(log, QStringList({"device.read"}));
  for (int i = 0; i < 3; ++i) {
    // Each second ends one read; the step then sets the volume and the next step starts reading.
    // Every step sees the result of the one before, so 50 becomes 55, 60 and 65. Three reads at
    // once would all have seen 50 and ended at 55.
    clock.advanceSeconds(1);
    settle();
  }
  EXPECT_EQ(log, QStringList({"device.read", "device.read done", "device.setVolume(55)", "device.read",
                              "device.read done", "device.setVolume(60)", "device.read", "device.read done",
                              "device.setVolume(65)"}));
  EXPECT_EQ(root->volumeDisplay(), 65);
  EXPECT_TRUE(root->volumeDisplayWidget()->isVisible());
  // Advancing the clock is enough to take the display away two seconds after the last step; no
  // settle() is needed.
  clock.advanceSeconds(2);
  EXPECT_EQ(root->volumeDisplay(), std::nullopt);
}

TEST_F(RootTest, AFailedVolumeStepIsDroppedAndTheNextOneRuns) {
  useFakeDevice = true;
  build();
  device.failReads = true;
  press(Qt::Key_VolumeDown);
  press(Qt::Key_VolumeDown);
  // Ends the first read with an error: no volume is set, and the waiting second step starts its
  // read.
  clock.advanceSeconds(1);
  settle();
  // The fake looks at this flag when a read ends, so clearing it now lets the second read, already
  // under way, succeed.
  device.failReads = false;
  clock.advanceSeconds(1);
  settle();
  // filter keeps the device's entries and mid(1) drops the first "device.read". The failed step
  // leaves no setVolume, and the next one goes from 50 to 45.
  EXPECT_EQ(log.filter("device.").mid(1), QStringList({"device.read done", "device.read", "device.read done",
                                                        "device.setVolume(45)"}));
  EXPECT_FALSE(root->deviceKeyBusy());
}

TEST_F(RootTest, TheUnavailableDeviceLeavesTheVolumeDisplayHidden) {
  build();
  // No fake device was set, so the step cannot read a volume. It must neither show a number nor
  // leave the root busy.
  press(Qt::Key_VolumeUp);
  EXPECT_EQ(root->volumeDisplay(), std::nullopt);
  EXPECT_FALSE(root->volumeDisplayWidget()->isVisible());
  EXPECT_FALSE(root->deviceKeyBusy());
}

TEST_F(RootTest, MediaKeyChannelActsAndAlwaysAnswersEmpty) {
  useFakeDevice = true;
  build();
  // The channel speaks from the host's end, as the native side does; the root listens at the app's
  // end.
  orvo::engine::MethodChannel channel(messenger.hostEnd(), "orvo/media_keys");
  struct Row {
    const char* method;
    orvo::engine::EncodableValue argument;
    QStringList calls;
    bool sleeping;
  };
  // Only the integers 5 and -5 are steps: 7, the double 5.0 and the text "5" are ignored. The rows
  // depend on their order, since the first "power" puts the root to sleep and the second wakes it.
  const Row rows[] = {
      {"volume", 5, {"device.read"}, false},
      {"volume", -5, {"device.read"}, false},
      {"volume", 7, {}, false},
      {"volume", 5.0, {}, false},
      {"volume", "5", {}, false},
      {"power", {}, {}, true},
      {"power", {}, {}, false},
      {"unknown", {}, {}, false},
  };
  for (const Row& row : rows) {
    log.clear();
    const ChannelAnswer answer = callChannel(channel, row.method, row.argument);
    // Success with an empty value is the answer to refused arguments and unknown methods too, so
    // the caller cannot tell them from accepted ones.
    EXPECT_EQ(answer.kind, ChannelAnswer::Success) << row.method;
    EXPECT_TRUE(answer.value.isNull()) << row.method;
    EXPECT_EQ(log, row.calls) << row.method;
    EXPECT_EQ(root->isSleeping(), row.sleeping) << row.method;
    // Lets a read begun by this row finish, so that its entries fall before the log is cleared for
    // the next one.
    clock.advanceSeconds(2);
    settle();
  }
  callChannel(channel, "powerLongPress");
  settle();
  EXPECT_EQ(modalNames(root->navigator()), QStringList({"power-menu"}));
  // Once the root is gone the channel has no handler left.
  window.reset();
  EXPECT_EQ(callChannel(channel, "power").kind, ChannelAnswer::NoHandler);
}

// Adds helpers that work the menu and its dialogs through the topmost route, as a user would see
// them.
class PowerMenuTest : public RootTest {
 protected:
  // Opens the menu and answers once it is on screen.
  QWidget* openMenu() {
    // The task ends only when the menu is closed, so it is kept in a member instead of being
    // awaited; waiting for it here would block the test.
    running = root->showPowerMenu();
    settle();
    return shown() ? shown()->findChild<QWidget*>("power-menu-content") : nullptr;
  }
  // The widget of the topmost route (closed ones may linger while they animate out).
  QWidget* shown() const {
    OrvoRoute* route = root->navigator()->currentRoute();
    // A page on top means no menu or dialog is open, which is answered with null.
    return route && !route->isPageRoute() ? route->widget() : nullptr;
  }
  // The menu must be the topmost route, otherwise the row is not found and the assertion reports
  // its name.
  void choose(const char* row) {
    auto* item = shown() ? shown()->findChild<OrvoListRow*>(row) : nullptr;
    ASSERT_NE(item, nullptr) << row;
    item->activate();
    settle();
  }
  OrvoButton* dialogButton(const QString& label) {
    QWidget* box = shown();
    // findChild searches only below a widget, so the route's widget is first checked itself for
    // being the dialog box.
    if (!box || box->objectName() != "power-confirm") box = box ? box->findChild<QWidget*>("power-confirm") : nullptr;
    if (!box) return nullptr;
    for (auto* button : box->findChildren<OrvoButton*>()) {
      if (button->text() == label) return button;
    }
    return nullptr;
  }
  QString snackBarText() {
    auto* messenger = OrvoMessenger::maybeOf(root->navigator());
    // An empty text stands both for no messenger and for no snack bar showing.
    return messenger && messenger->currentSnackBar() ? messenger->currentSnackBar()->text() : QString();
  }
  std::optional<QCoro::Task<void>> running;
};

TEST_F(PowerMenuTest, ASecondRequestWhileOpenDoesNothing) {
  build();
  ASSERT_NE(openMenu(), nullptr);
  EXPECT_TRUE(root->powerMenuOpen());
  // This second call can be awaited because it returns at once while the menu is open. The list
  // below then shows that no second menu was stacked on the first.
  orvo::test::waitFor(root->showPowerMenu());
  settle();
  EXPECT_EQ(modalNames(root->navigator()), QStringList({"power-menu"}));
  root->navigator()->pop();
  settle();
  EXPECT_FALSE(root->powerMenuOpen());
}

TEST_F(PowerMenuTest, CancellingTheMenuOrTheDialogCallsNoDevice) {
  useFakeDevice = true;
  build();
  QWidget* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(menu->findChild<QWidget*>("power-menu-poweroff"), nullptr);
  auto* cancel = menu->findChild<OrvoButton*>("power-menu-cancel");
  ASSERT_NE(cancel, nullptr);
  // Cleared once for all three ways out: cancelling the menu, cancelling the dialog and dismissing
  // the dialog. The last check therefore covers all of them.
  log.clear();
  cancel->click();
  settle();
  EXPECT_FALSE(root->powerMenuOpen());
  EXPECT_TRUE(modalNames(root->navigator()).isEmpty());

  ASSERT_NE(openMenu(), nullptr);
  choose("power-menu-poweroff");
  ASSERT_NE(dialogButton("Cancel"), nullptr);
  dialogButton("Cancel")->click();
  settle();
  EXPECT_FALSE(root->powerMenuOpen());

  ASSERT_NE(openMenu(), nullptr);
  choose("power-menu-restart");
  ASSERT_NE(dialogButton("Restart"), nullptr);
  // Popping the route closes the dialog without an answer, which must count as a refusal and not
  // as a confirmation.
  root->navigator()->pop();  // dismissed
  settle();
  EXPECT_FALSE(root->powerMenuOpen());
  EXPECT_TRUE(log.filter("device.").isEmpty()) << log.join(", ").toStdString();
}

TEST_F(PowerMenuTest, ConfirmingPowerOffShowsTheDevicesSentence) {
  build();
  ASSERT_NE(openMenu(), nullptr);
  choose("power-menu-poweroff");
  auto* box = root->navigator()->findChild<OrvoDialogBox*>("power-confirm");
  ASSERT_NE(box, nullptr);
  QStringList texts;
  for (auto* label : box->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("Power off this phone?"));
  EXPECT_TRUE(texts.contains("ORVO will close safely before the phone powers off."));
  ASSERT_NE(dialogButton("Power Off"), nullptr);
  dialogButton("Power Off")->click();
  settle();
  // The confirmed request went to the default device, and its error text is shown to the user
  // unchanged.
  EXPECT_EQ(snackBarText(), kUnavailable);
  EXPECT_FALSE(root->powerMenuOpen());
}

TEST_F(PowerMenuTest, SleepAsksTheDeviceWithoutADialogOrTheOverlay) {
  useFakeDevice = true;
  build();
  ASSERT_NE(openMenu(), nullptr);
  log.clear();
  choose("power-menu-sleep");
  // The menu's sleep goes straight to the device, unlike the power key, which only toggles the
  // overlay. That is why the root is still awake afterwards, although the fake refused.
  EXPECT_EQ(log, QStringList({"device.sleep"}));
  EXPECT_EQ(snackBarText(), "refused");
  EXPECT_FALSE(root->isSleeping());
}

TEST_F(PowerMenuTest, ALongPressOnTheClockWakesThenOpensTheMenu) {
  build();
  press(Qt::Key_PowerOff);
  ASSERT_NE(root->sleepClock(), nullptr);
  const QPoint centre = root->mapTo(window.get(), root->rect().center());
  QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, centre);
  // One millisecond short of the limit nothing may happen; the next one completes the press and
  // wakes the root while the button is still down.
  clock.advanceMillis(VelmorOsPinephoneApp::kLongPressMs - 1);
  EXPECT_TRUE(root->isSleeping());
  clock.advanceMillis(1);
  EXPECT_FALSE(root->isSleeping());
  settle();
  // The release comes after the menu has opened and must not close it again.
  QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, centre);
  EXPECT_EQ(modalNames(root->navigator()), QStringList({"power-menu"}));
  EXPECT_TRUE(root->liveSurface()->isVisible());
}

TEST_F(PowerMenuTest, TheSleepOverlaysPowerButtonOpensTheMenu) {
  build();
  root->toggleSleep();
  auto* button = root->sleepOverlay()->findChild<OrvoButton*>("sleep-clock-power-menu");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->size(), QSize(48, 48));
  EXPECT_EQ(button->accessibleName(), "Phone power");
  // One click does both steps: it wakes the root, which removes the overlay, and opens the menu
  // over the live surface.
  button->click();
  settle();
  EXPECT_FALSE(root->isSleeping());
  EXPECT_EQ(modalNames(root->navigator()), QStringList({"power-menu"}));
}

TEST_F(RootTest, PointersCountAsActivityEvenWhileAsleep) {
  build();
  root->toggleSleep();
  log.clear();
  const QPoint at(50, 50);
  QTest::mousePress(handle(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseMove(handle(), QPoint(60, 60));
  QTest::mouseRelease(handle(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
  // The press is logged as a single action and the move as a continuous one, both off the native
  // surface. Only the first two entries are compared, so the release may add its own.
  EXPECT_EQ(log.mid(0, 2), QStringList({"reporter.observePointer(0,0)", "reporter.observePointer(1,0)"}));
}

TEST_F(RootTest, LifecycleEnablesTheReporterAndRefreshesTheJournalOnResume) {
  build();
  log.clear();
  settings.setLifecycleState(OrvoLifecycleState::inactive);
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  settings.setLifecycleState(OrvoLifecycleState::paused);
  // The flags are foreground and inactive, so inactive gives (0,1) but paused gives (0,0). Only
  // the resume refreshes the journal, and it does so after the reporter was enabled.
  EXPECT_EQ(log, QStringList({"reporter.setEnabled(0,1)", "reporter.setEnabled(1,0)", "journal.refreshUnlockState",
                              "reporter.setEnabled(0,0)"}));
}

// Adds a sound engine with a recorded playback, which the test hands to the root itself.
class RootSoundTest : public RootTest {
 protected:
  void startSounds() {
    rig.build();
    // Moves the engine out of the rig, so startSounds() can be used only once in a test.
    auto runtime = std::make_shared<OrvoOsSoundRuntime>(std::move(rig.engine));
    root->handleOsSoundRuntimeChanged({runtime, std::nullopt});
    drainEvents();
  }
  // The wire names of the sounds played so far.
  QStringList played() {
    drainEvents();
    QStringList names;
    for (const QString& path : rig.playback.paths()) {
      for (const char* wire : {"boot_ready", "system_sleep", "system_wake", "system_shutdown", "destructive_confirmation",
                               "session_unlocked", "authentication_succeeded", "session_locked"}) {
        // A sound is recognised by its name within the played file's path; a path that matches
        // none of the names is left out. The order is that of playing.
        if (path.contains(QLatin1String(wire))) names << QLatin1String(wire);
      }
    }
    return names;
  }
  EngineRig rig;
};

TEST_F(RootSoundTest, BootReadyPlaysOnceOnTheFirstRunningRuntime) {
  build();
  // A change that brings an error instead of a runtime installs no sound scope, and it must not
  // use up the one boot sound.
  root->handleOsSoundRuntimeChanged({nullptr, QStringLiteral("sound_service_unavailable")});
  EXPECT_EQ(OrvoOsSoundScope::maybeOf(root->navigator()), nullptr);
  startSounds();
  EXPECT_NE(OrvoOsSoundScope::maybeOf(root->navigator()), nullptr);
  EXPECT_EQ(played(), QStringList({"boot_ready"}));
}

TEST_F(RootSoundTest, SleepPlaysOnceForPausedThenHiddenAndWakeOnceOnResume) {
  build();
  startSounds();
  // This is the sound engine's clock, not the fixture's, which times the root and the device.
  rig.clock.advanceSeconds(10);
  settings.setLifecycleState(OrvoLifecycleState::paused);
  // Hidden directly after paused is still the same sleep, so no second sound follows.
  settings.setLifecycleState(OrvoLifecycleState::hidden);
  rig.clock.advanceSeconds(10);
  drainEvents();
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  rig.clock.advanceSeconds(10);
  // A short inactive phase never counted as sleep, so the resume after it plays no wake sound.
  settings.setLifecycleState(OrvoLifecycleState::inactive);
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_EQ(played(), QStringList({"boot_ready", "system_sleep", "system_wake"}));
}

TEST_F(RootSoundTest, WithoutARuntimeNothingPlays) {
  build();
  // Changes without a runtime are neither played nor an error.
  settings.setLifecycleState(OrvoLifecycleState::paused);
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_TRUE(rig.playback.paths().isEmpty());
}

class TempleCubeTest : public RootTest {};

TEST_F(TempleCubeTest, TheStoredValueIsRestored) {
  // Written and awaited before build(), so the value is in the store when the root reads it.
  orvo::test::waitFor(preferences->setBool(VelmorOsPinephoneApp::kTempleCubeKey, true));
  build();
  EXPECT_TRUE(root->templeCube());
  EXPECT_TRUE(OrvoTamberloPresentation::maybeOf(root->navigator())->templeCubeEnabled());
}

TEST_F(TempleCubeTest, TheUsersValueBeatsALateRestore) {
  orvo::test::waitFor(preferences->setBool(VelmorOsPinephoneApp::kTempleCubeKey, true));
  OrvoPreferences* store = preferences.get();
  OrvoFakeClock* fake = &clock;
  // Opening the store takes one second of the fake clock, so build() returns before the stored
  // true is known and the user can act first.
  openPreferences = [store, fake]() -> QCoro::Task<OrvoPreferences*> {
    co_await fake->sleep(1'000'000);
    co_return store;
  };
  build();
  EXPECT_FALSE(root->templeCube());
  // The value is the same as the one shown, yet it counts as a choice: the generation goes to 1,
  // and the late restore must give way to it.
  root->setTempleCube(false);
  // Lets the slow opening finish. The stored true arrives now and must not replace the user's
  // false, which is also what ends up saved.
  clock.advanceSeconds(2);
  settle();
  EXPECT_FALSE(root->templeCube());
  EXPECT_EQ(root->templeCubeGeneration(), 1);
  EXPECT_EQ(preferences->getBool(VelmorOsPinephoneApp::kTempleCubeKey), false);
}

TEST_F(TempleCubeTest, AFailedSaveKeepsTheValueAndShowsItsSnackBar) {
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw std::runtime_error("disk full");
    // Never reached, but it makes the lambda a coroutine. The exception is then carried by the
    // task and meets the code that awaits the save, instead of flying out of the call.
    co_return;
  });
  build();
  root->setTempleCube(true);
  settle();
  // The choice stays in force for this run although it was not saved; the snack bar is the only
  // sign of the failure.
  EXPECT_TRUE(root->templeCube());
  auto* messenger = OrvoMessenger::maybeOf(root->navigator());
  ASSERT_NE(messenger, nullptr);
  ASSERT_NE(messenger->currentSnackBar(), nullptr);
  EXPECT_EQ(messenger->currentSnackBar()->text(), "Cube setting could not be saved. Try again.");
  EXPECT_EQ(messenger->currentSnackBar()->durationMs(), 4000);
}

TEST_F(RootTest, TheNightKeysAndTheEfficiencyChoiceRebuildTheLook) {
  build();
  root->setNight(true);
  EXPECT_TRUE(OrvoTamberloPresentation::maybeOf(root->navigator())->night());
  root->setVisualStyle(OrvoTamberloVisualStyle::cloudWhite);
  // The presentation is looked up again after each change and not kept in a variable, since a
  // change rebuilds it.
  EXPECT_EQ(OrvoTamberloPresentation::maybeOf(root->navigator())->visualStyle(), OrvoTamberloVisualStyle::cloudWhite);
  root->setEfficiencyMode(false);
  EXPECT_EQ(root->profile().targetFrameRate, 60);
  root->setEfficiencyMode(true);
  EXPECT_EQ(root->profile().targetFrameRate, 30);
}

TEST_F(RootTest, TheTabHostShowsTheBuiltHomeWithTheRootsInputs) {
  std::optional<OrvoHomeShellInputs> seen;
  VelmorOsPinephoneApp::Inputs inputs;
  inputs.platform = PinephonePlatformInfo::current();
  inputs.authController = auth.get();
  inputs.textSize = &textSize;
  inputs.appearance = &appearance;
  auto s = services();
  // Has to be set before the root is constructed, which is why this test does not use build().
  s.homeBuilder = [&seen](const OrvoHomeShellInputs& home) {
    // A copy is kept, so the inputs can be used after the builder has returned.
    seen = home;
    auto* page = new QWidget;
    page->setObjectName("home-page");
    return page;
  };
  window = std::make_unique<QWidget>();
  root = new VelmorOsPinephoneApp(inputs, std::move(s), window.get());
  // Neither show() nor settle() has run, so this also proves that the home is built in the root's
  // constructor.
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->platform.shellMode, "Portable verification boundary");
  EXPECT_TRUE(seen->shell);
  EXPECT_TRUE(seen->efficiencyMode());
  // The inputs hold callbacks into the root and not a snapshot: what is set through one is seen
  // through the other.
  seen->setEfficiencyMode(false);
  EXPECT_FALSE(seen->efficiencyMode());
  EXPECT_EQ(seen->dailyActivity, reporter);
  EXPECT_NE(root->findChild<OrvoSoundGlowRoot*>(), nullptr);
  // A null sink call is valid and leaves the glow without a controller.
  seen->soundGlowSink(nullptr);
  EXPECT_EQ(root->soundGlow()->controller(), nullptr);
  EXPECT_NE(root->tabHost()->findChild<QWidget*>("home-page"), nullptr);
}

TEST_F(RootTest, EmptySlotsAreSkipped) {
  VelmorOsPinephoneApp::Inputs inputs;
  inputs.platform = PinephonePlatformInfo::current();
  inputs.authController = auth.get();
  inputs.textSize = &textSize;
  inputs.appearance = &appearance;
  window = std::make_unique<QWidget>();
  // Only the clock, the environment and the preferences are given; the neighbours' slots stay
  // empty.
  VelmorOsPinephoneApp::Services bare;
  bare.clock = &clock;
  bare.environment = [] { return OrvoEnvironmentMap(); };
  OrvoPreferences* store = preferences.get();
  bare.openPreferences = [store]() -> QCoro::Task<OrvoPreferences*> { co_return store; };
  root = new VelmorOsPinephoneApp(inputs, std::move(bare), window.get());
  window->show();
  settle();
  EXPECT_EQ(root->dailyActivity(), nullptr);
  // Goes through the paths that would call the reporter, the journal and the device, to show that
  // an empty slot is passed over.
  settings.setLifecycleState(OrvoLifecycleState::paused);
  settings.setLifecycleState(OrvoLifecycleState::resumed);
  root->toggleSleep();
  EXPECT_TRUE(root->isSleeping());
  // Destroyed inside the test, so that disposal without neighbours is part of what is checked.
  window.reset();
}

// The account's status and uid as the identity service moves them.
class RootAccountTest : public RootSoundTest {
 protected:
  void SetUp() override {
    RootSoundTest::SetUp();
    backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), FunctionReply::result({{"ok", true}}));
    // This controller only registers the two accounts. It is replaced below by a fresh one on the
    // same backend, so tests start signed out with both accounts known. All this must happen
    // before build(), which hands the root a plain pointer to the controller.
    auth = OrvoAuthController::signedOut(dependencies());
    ASSERT_TRUE(orvo::test::waitFor(auth->registerAccount("Ada", "ada", "secret1", "Rex", "Baker")));
    ASSERT_TRUE(orvo::test::waitFor(auth->registerAccount("Bea", "bea", "secret2", "Tom", "Cook")));
    auth = OrvoAuthController::signedOut(dependencies());
  }
  OrvoAuthController::Dependencies dependencies() {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl("https://127.0.0.1:1"));
    // Requests go through the backend's own transport here and not over a network connection.
    d.http = backend.transport();
    d.clock = &backendClock;
    return d;
  }
  // Separate from the root's clock, so ageing a session does not fire the root's timers. It is
  // declared before the backend, which is constructed with it.
  OrvoFakeClock backendClock;
  FakeFirebaseBackend backend{backendClock};
};

TEST_F(RootAccountTest, AccountSoundsFollowTheStatusChanges) {
  build();
  startSounds();
  rig.clock.advanceSeconds(10);
  ASSERT_TRUE(orvo::test::waitFor(auth->signIn("ada", "secret1")));
  rig.clock.advanceSeconds(10);
  // A restore passes through restoring and back to signed in.
  orvo::test::waitFor(auth->restore());
  ASSERT_EQ(auth->status(), OrvoAuthStatus::signedIn);
  rig.clock.advanceSeconds(10);
  // A refused sign-in plays nothing; it neither repeats the success sounds nor adds a locking one.
  EXPECT_FALSE(orvo::test::waitFor(auth->signIn("ada", "wrong-password")));
  // The one sign-in brings two sounds, the success and the unlocking. The restore adds none,
  // although the status changes on the way.
  EXPECT_EQ(played(), QStringList({"boot_ready", "authentication_succeeded", "session_unlocked"}));
}

TEST_F(RootAccountTest, TheJournalLocksOnlyWhenTheAccountLeavesOrChanges) {
  build();
  ASSERT_TRUE(orvo::test::waitFor(auth->signIn("ada", "secret1")));
  log.clear();
  orvo::test::waitFor(auth->restore());  // a token refresh: restoring, then the same uid
  ASSERT_EQ(auth->status(), OrvoAuthStatus::signedIn);
  EXPECT_FALSE(log.contains("journal.lock")) << log.join(", ").toStdString();
  const QString ada = *auth->uid();
  // The log was cleared after the sign-in, so this entry comes from the restore: the owner is
  // bound again, but the journal stays open.
  EXPECT_TRUE(log.contains("engine.bindOwner(" + ada + ")"));
  ASSERT_TRUE(orvo::test::waitFor(auth->signIn("bea", "secret2")));
  // Going from one account straight to another locks once, even though nobody signed out in
  // between.
  EXPECT_EQ(log.count("journal.lock"), 1);
  // A restore that loses the session signs out: the journal locks again.
  backend.revokeRefreshTokens();
  // Firebase ID tokens live for one hour, so two hours later the restore has to refresh, and the
  // revoked token makes that fail.
  backendClock.advanceSeconds(7200);
  orvo::test::waitFor(auth->restore());
  ASSERT_EQ(auth->uid(), std::nullopt);
  // The log was not cleared since, so the total is two: one lock for the change to bea and one for
  // losing her session.
  EXPECT_EQ(log.count("journal.lock"), 2);
  EXPECT_TRUE(log.contains("presence.bindOwner(none)"));
}

}  // namespace
}  // namespace orvo::test
