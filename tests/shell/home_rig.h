// The home shell inside a messenger and a page stack, over recording fakes of every neighbour:
// every make, close and dispose lands in one journal, so the orders are compared as exact lists.
#pragma once

#include <gtest/gtest.h>
#include <QtTest/QTest>
#include <qcoro/qcorotimer.h>
#include "app/account/api/orvo_trinity_session.h"
#include "app/account/api/orvo_trinity_transport.h"
#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/shell/real_orvo_home.h"
#include "app/sounds/orvo_sound_glow_controller.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/workspace/tamberlo_workspace.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace homerig {

namespace test = orvo::test;
using test::FakeFirebaseBackend;
using test::FunctionReply;
using test::waitUntil;


using Journal = QStringList;

// Records what the home shell asks of its neighbours. The fixture at the end owns one journal, and
// the fakes that log hold a reference to it. SetUp() fills the registry with factories that write
// a "made" line and hand out a fake; services() and inputs() bundle these with test hooks, and
// build() puts a new home on a page stack in a shown window. Accounts have to be registered before
// build(), because that step replaces the controller the home borrows. A test then drives the home
// and compares the journal, the sounds and the routes.
struct FakeRadio : OrvoRadioControllerPort {
  Journal& j;
  explicit FakeRadio(Journal& j) : j(j) {}
  // The coroutine has nothing to wait for, so its line is in the journal as soon as the call is
  // made and keeps its place among the others.
  QCoro::Task<void> setCallBusy(bool busy) override {
    j << QStringLiteral("radio busy %1").arg(busy ? "true" : "false");
    co_return;
  }
  void dispose() override { j << "radio disposed"; }
};
struct FakeGlow : OrvoGlowControllerPort {
  Journal& j;
  explicit FakeGlow(Journal& j) : j(j) {}
  // The journal calls the glow "devu", here and in the factory lines, and the expected lists spell
  // it the same way.
  void dispose() override { j << "devu disposed"; }
};
struct FakeLocation : OrvoLocationServicePort {
  Journal& j;
  explicit FakeLocation(Journal& j) : j(j) {}
  void setPermission(const QString& id) override { j << "location grants " + id; }
  // Answers that there is no hardware whatever is asked, and watch() gives null, so no position
  // reaches the home from this fake.
  QCoro::Task<OrvoLocationResult> read(QString) override { co_return OrvoLocationResult::withoutHardware(); }
  std::unique_ptr<OrvoLocationWatch> watch() override { return nullptr; }
  void dispose() override { j << "location disposed"; }
};
struct FakeApps : OrvoAppsControllerPort {
  Journal& j;
  explicit FakeApps(Journal& j) : j(j) {}
  QList<OrvoLinuxApp> nativeApps() const override { return {}; }
  std::optional<QString> inventoryError() const override { return std::nullopt; }
  void dispose() override { j << "apps disposed"; }
};
struct FakePhone : OrvoPhoneServicePort {};
struct FakeVoice : OrvoVoiceServicePort {
  Journal& j;
  OrvoCallSnapshot current;
  // Empty by default, so answer() finishes at once. A hook that throws sends its exception through
  // the co_await to whoever awaits answer().
  std::function<QCoro::Task<void>()> onAnswer;
  explicit FakeVoice(Journal& j) : j(j) {}
  OrvoCallSnapshot snapshot() const override { return current; }
  QCoro::Task<void> answer() override {
    // Written before the hook runs, so an answer that fails still leaves its line.
    j << "voice answer";
    if (onAnswer) co_await onAnswer();
  }
  void decline() override { j << "voice decline"; }
  void dispose() override { j << "voice disposed"; }
  // Stores the snapshot before the signal goes out, so a listener that calls snapshot() sees the
  // same call it is told of. It writes nothing itself: journal lines after a send come from what
  // the home does in reply.
  void send(OrvoCallStage stage, QString id, QString caller = "Ada") {
    current = OrvoCallSnapshot{stage, std::move(id), std::move(caller)};
    Q_EMIT states(current);
  }
};
struct FakeOnlineService : OrvoOnlineServicePort {};
struct FakeCollaboration : OrvoSocialCollaborationPort {
  // Kept so that a test can call the home's own callbacks, such as cloudCall and openConversation,
  // as the real collaboration would.
  OrvoSocialCollaborationInputs inputs;
};
struct FakeCommunity : OrvoCommunityAdapterPort {};
struct FakeAdapter : OrvoOnlineAdapterPort {
  Journal& j;
  OrvoOnlineAdapterInputs inputs;  // holds the service and the collaboration, as the real one does
  // Made once per adapter, so repeated calls of adapter() give the same community.
  std::shared_ptr<FakeCommunity> community = std::make_shared<FakeCommunity>();
  explicit FakeAdapter(Journal& j) : j(j) {}
  std::shared_ptr<OrvoCommunityAdapterPort> adapter() const override { return community; }
  QCoro::Task<nlohmann::ordered_json> loadPersonalStats() override { co_return nlohmann::ordered_json::object(); }
  QCoro::Task<void> savePersonalProfile(QString, QString, QString, QString) override { co_return; }
  void close() override { j << "online adapter closed"; }
};
struct FakeQnm : OrvoQnmSessionPort {};
struct FakeNavigator : OrvoSocialNavigatorPort {
  Journal& j;
  explicit FakeNavigator(Journal& j) : j(j) {}
  // Being dropped shows through the destructor, as this fake logs no close or dispose. The journal
  // must therefore outlive the navigator.
  ~FakeNavigator() override { j << "hub navigator dropped"; }
  QCoro::Task<void> openConversation(QWidget*, QString id) override {
    j << "hub opens " + id;
    co_return;
  }
};
struct FakeNews : OrvoNewsReadingClientPort {
  Journal& j;
  explicit FakeNews(Journal& j) : j(j) {}
  void close() override { j << "news closed"; }
  QString ownerScope() const override { return {}; }
};
struct FakeFriends : OrvoTrinityFriendsClientPort {
  Journal& j;
  explicit FakeFriends(Journal& j) : j(j) {}
  void close() override { j << "friends closed"; }
};
struct FakeJob : OrvoRozezorirJobPort {
  Journal& j;
  explicit FakeJob(Journal& j) : j(j) {}
  void close() override { j << "rozezorir closed"; }
  // Stays true even after close(), so the closing shows in the journal and not in this state.
  bool isOpen() const override { return true; }
  bool isRunning() const override { return false; }
  QString owner() const override { return {}; }
};

// Tells three cases apart without writing the id itself: no value gives none, an empty text gives
// a pair of quotes, and any other text gives uid. The lists therefore hold for whatever id the
// backend gives, but cannot say whose it is.
inline QString uidOf(const std::optional<QString>& uid) { return uid ? (uid->isEmpty() ? "\"\"" : "uid") : "none"; }

// The home inside a messenger and a page stack, over fakes of every neighbour.
struct HomeRig : ::testing::Test {
  test::TempHome temp;
  // Declared before the backend, which is built with it.
  OrvoFakeClock backendClock;
  FakeFirebaseBackend backend{backendClock};
  std::unique_ptr<OrvoAuthController> auth;
  // Declared before the window, so it is destroyed after it: fakes that go down with the home
  // still have a journal to write to.
  Journal j;
  // Shared with the services handed to the home, so a test changes a slot here before build() to
  // swap a neighbour.
  std::shared_ptr<OrvoShellRegistry> registry = std::make_shared<OrvoShellRegistry>();
  // Borrowed from the voice service the factory made last; null when that slot is empty.
  FakeVoice* voice = nullptr;
  FakeCollaboration* collaboration = nullptr;
  QList<OrvoOsSoundRuntimeStartResult> handed;
  QList<OrvoSoundGlowController*> sunk;
  // Wire names in the order asked for. The connection is made in build(), so a home that a test
  // makes by hand records none here.
  QStringList sounds;
  int beeps = 0;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  // Turns null by itself when the home is destroyed, which a test uses to see that it went with
  // its window.
  QPointer<RealOrvoHome> home;

  // Controllers made from this share one backend and one clock, so an account registered through
  // one can sign in through a later one.
  OrvoAuthController::Dependencies dependencies() {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl("https://127.0.0.1:1"));
    d.http = backend.transport();
    d.clock = &backendClock;
    return d;
  }

  void SetUp() override {
    backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), FunctionReply::result({{"ok", true}}));
    auth = OrvoAuthController::signedOut(dependencies());
    OrvoHomeServiceFactories& f = registry->home;
    f.makeRadioController = [this] {
      j << "radio made";
      return std::make_unique<FakeRadio>(j);
    };
    f.interruptYoutubePlayback = [this]() -> QCoro::Task<void> {
      j << "video paused";
      co_return;
    };
    f.makeGlowController = [this](OrvoGlowControllerInputs in) {
      // The duration is written as its plain count: three seconds read "devu made 3s".
      j << QStringLiteral("devu made %1s").arg(in.audioDuration.count());
      return std::make_unique<FakeGlow>(j);
    };
    f.makeRgbUltraFrame = [this](OrvoGlowControllerPort*, QWidget* child, double value) {
      j << QStringLiteral("devu frame %1").arg(value);
      // Hands the child back unwrapped, so the frame shows in the journal but adds no widget to
      // the tree.
      return child;
    };
    f.makeLocationService = [this] {
      j << "location made";
      return std::make_unique<FakeLocation>(j);
    };
    f.makeOnlineService = [this](OrvoOnlineServiceInputs in) {
      // Asks for the uid at the moment of making, so the line tells which kind of account the
      // service began with.
      j << "online service made for " + uidOf(in.uid());
      return std::make_shared<FakeOnlineService>();
    };
    f.makeSocialCollaboration = [this](OrvoSocialCollaborationInputs in) {
      j << "collaboration made";
      auto made = std::make_shared<FakeCollaboration>();
      made->inputs = std::move(in);
      // A borrowed pointer, good while an owner of the returned object lives; a later making
      // overwrites it.
      collaboration = made.get();
      return made;
    };
    f.makeOnlineAdapter = [this](OrvoOnlineAdapterInputs in) {
      // A missing input adds a word to the line, so the exact comparison of the journal also
      // checks the wiring. The navigator, phone and voice lines work the same way.
      j << QStringLiteral("online adapter made%1").arg(in.service && in.collaboration && in.openInventoryGift ? "" : " (incomplete)");
      auto made = std::make_unique<FakeAdapter>(j);
      made->inputs = std::move(in);
      return made;
    };
    f.makeQnmSession = [this] {
      j << "qnm session made";
      return std::make_shared<FakeQnm>();
    };
    f.makeSocialNavigator = [this](OrvoSocialNavigatorInputs in) {
      j << QStringLiteral("hub navigator made%1").arg(in.adapter && in.session ? "" : " (incomplete)");
      return std::make_unique<FakeNavigator>(j);
    };
    f.makeAppsController = [this](OrvoAppsControllerInputs in) {
      j << QStringLiteral("apps made %1").arg(in.linuxAppsServiceFlag ? "true" : "false");
      return std::make_unique<FakeApps>(j);
    };
    f.makePhoneService = [this](OrvoPhoneServiceInputs in) {
      // Compared with the controller held when the service is made, so it stays right after
      // registerAccounts() has put in a new one.
      j << QStringLiteral("phone made%1").arg(in.authController == auth.get() ? "" : " (other controller)");
      return std::make_shared<FakePhone>();
    };
    f.makeVoiceService = [this](OrvoVoiceServiceInputs in) {
      j << QStringLiteral("voice made%1").arg(in.phone ? "" : " (no phone)");
      auto made = std::make_unique<FakeVoice>(j);
      voice = made.get();
      mediaInterrupt = in.mediaInterrupt;
      return made;
    };
    f.makeNewsReadingClient = [this](OrvoNewsReadingClientInputs) {
      j << "news made";
      return std::make_unique<FakeNews>(j);
    };
    f.makeTrinityFriendsClient = [this](OrvoTrinityFriendsClientInputs) {
      j << "friends made";
      return std::make_unique<FakeFriends>(j);
    };
  }

  // The hook given to the voice service at its last making; empty until then.
  std::function<QCoro::Task<void>()> mediaInterrupt;

  // Returned by value: a test changes hooks on its own copy and passes that to build().
  RealOrvoHomeServices services() {
    RealOrvoHomeServices s;
    s.registry = registry;
    s.environment = [this] { return temp.environment(); };
    s.alertSound = [this] { ++beeps; };
    // Short, so that a test sees several beats of the ring without a long wait.
    s.ringInterval = std::chrono::milliseconds(40);
    s.makeTrinityTransport = [this](std::function<QCoro::Task<QString>()> tokens, std::function<QString()> owner) {
      j << "transport made";
      // A real transport, so its token source is the one the home supplied and can be tested.
      return std::make_unique<OrvoTrinityTransport>(std::move(tokens), std::move(owner), QUrl("https://127.0.0.1:1"));
    };
    return s;
  }

  // The controller is passed as a bare pointer, so it must outlive the home built from these
  // inputs.
  OrvoHomeShellInputs inputs() {
    OrvoHomeShellInputs in;
    in.authController = auth.get();
    in.efficiencyMode = [] { return true; };
    in.soundGlowSink = [this](OrvoSoundGlowController* glow) { sunk.append(glow); };
    in.onOsSoundRuntimeChanged = [this](const OrvoOsSoundRuntimeStartResult& result) { handed.append(result); };
    return in;
  }

  // May run again in one test: assigning the new window destroys the earlier one with its home
  // before the next home is made.
  void build(RealOrvoHomeServices s) {
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    home = new RealOrvoHome(inputs(), std::move(s));
    // Connected before the push, so sounds asked for while the home is put on the stack are
    // recorded too.
    QObject::connect(home, &RealOrvoHome::osSoundRequested, [this](OrvoOsSoundEvent e) { sounds << e.wireName(); });
    navigator->push(new OrvoRoute(home, "/"));
    window->resize(1280, 720);
    window->show();
  }
  void build() { build(services()); }

  // Picks the password registerAccounts() set; any name but "ada" gets Bea's. A failed assertion
  // here ends this helper, not the calling test.
  void signIn(const QString& who) {
    ASSERT_TRUE(test::waitFor(auth->signIn(who, who == "ada" ? "secret1" : "secret2")));
  }
  void registerAccounts() {
    ASSERT_TRUE(test::waitFor(auth->registerAccount("Ada", "ada", "secret1", "Rex", "Baker")));
    ASSERT_TRUE(test::waitFor(auth->registerAccount("Bea", "bea", "secret2", "Tom", "Cook")));
    // Starts afresh signed out on the same backend. This frees the former controller, so a home
    // built earlier would keep a dangling pointer: call this before build().
    auth = OrvoAuthController::signedOut(dependencies());
  }
  // Several passes let events posted by one pass run in the next. It does not wait for time to go
  // by; timers need waitUntil.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QString snack() const { return window->currentSnackBar() ? window->currentSnackBar()->text() : QString(); }
};


}  // namespace homerig
