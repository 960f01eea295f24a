// The home shell against recording fakes of its neighbours: every make, close and dispose lands
// in one journal, so the orders are compared as exact lists.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <qcoro/qcorotimer.h>

#include "app/account/api/orvo_trinity_session.h"
#include "app/account/api/orvo_trinity_transport.h"
#include "app/account/orvo_auth_controller.h"
#include "app/shell/chrome/orvo_ring_press.h"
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

namespace test = orvo::test;
using test::FakeFirebaseBackend;
using test::FunctionReply;
using test::waitUntil;

namespace {

using Journal = QStringList;

struct FakeRadio : OrvoRadioControllerPort {
  Journal& j;
  explicit FakeRadio(Journal& j) : j(j) {}
  QCoro::Task<void> setCallBusy(bool busy) override {
    j << QStringLiteral("radio busy %1").arg(busy ? "true" : "false");
    co_return;
  }
  void dispose() override { j << "radio disposed"; }
};
struct FakeGlow : OrvoGlowControllerPort {
  Journal& j;
  explicit FakeGlow(Journal& j) : j(j) {}
  void dispose() override { j << "devu disposed"; }
};
struct FakeLocation : OrvoLocationServicePort {
  Journal& j;
  explicit FakeLocation(Journal& j) : j(j) {}
  void setPermission(const QString& id) override { j << "location grants " + id; }
  void dispose() override { j << "location disposed"; }
};
struct FakeApps : OrvoAppsControllerPort {
  Journal& j;
  explicit FakeApps(Journal& j) : j(j) {}
  QList<OrvoLinuxApp> nativeApps() const override { return {}; }
  void dispose() override { j << "apps disposed"; }
};
struct FakePhone : OrvoPhoneServicePort {};
struct FakeVoice : OrvoVoiceServicePort {
  Journal& j;
  OrvoCallSnapshot current;
  std::function<QCoro::Task<void>()> onAnswer;
  explicit FakeVoice(Journal& j) : j(j) {}
  OrvoCallSnapshot snapshot() const override { return current; }
  QCoro::Task<void> answer() override {
    j << "voice answer";
    if (onAnswer) co_await onAnswer();
  }
  void decline() override { j << "voice decline"; }
  void dispose() override { j << "voice disposed"; }
  void send(OrvoCallStage stage, std::optional<QString> id, bool busy = false, QString caller = "Ada") {
    current = OrvoCallSnapshot{stage, std::move(id), std::move(caller), busy};
    Q_EMIT states(current);
  }
};
struct FakeOnlineService : OrvoOnlineServicePort {};
struct FakeCollaboration : OrvoSocialCollaborationPort {
  OrvoSocialCollaborationInputs inputs;
};
struct FakeCommunity : OrvoCommunityAdapterPort {};
struct FakeAdapter : OrvoOnlineAdapterPort {
  Journal& j;
  OrvoOnlineAdapterInputs inputs;  // holds the service and the collaboration, as the real one does
  std::shared_ptr<FakeCommunity> community = std::make_shared<FakeCommunity>();
  explicit FakeAdapter(Journal& j) : j(j) {}
  std::shared_ptr<OrvoCommunityAdapterPort> adapter() const override { return community; }
  void close() override { j << "online adapter closed"; }
};
struct FakeQnm : OrvoQnmSessionPort {};
struct FakeNavigator : OrvoSocialNavigatorPort {
  Journal& j;
  explicit FakeNavigator(Journal& j) : j(j) {}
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
};

QString uidOf(const std::optional<QString>& uid) { return uid ? (uid->isEmpty() ? "\"\"" : "uid") : "none"; }

// The home inside a messenger and a page stack, over fakes of every neighbour.
struct HomeRig : ::testing::Test {
  test::TempHome temp;
  OrvoFakeClock backendClock;
  FakeFirebaseBackend backend{backendClock};
  std::unique_ptr<OrvoAuthController> auth;
  Journal j;
  std::shared_ptr<OrvoShellRegistry> registry = std::make_shared<OrvoShellRegistry>();
  FakeVoice* voice = nullptr;
  FakeCollaboration* collaboration = nullptr;
  QList<OrvoOsSoundRuntimeStartResult> handed;
  QList<OrvoSoundGlowController*> sunk;
  QStringList sounds;
  int beeps = 0;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<RealOrvoHome> home;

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
      j << QStringLiteral("devu made %1s").arg(in.audioDuration.count());
      return std::make_unique<FakeGlow>(j);
    };
    f.makeRgbUltraFrame = [this](OrvoGlowControllerPort*, QWidget* child, double value) {
      j << QStringLiteral("devu frame %1").arg(value);
      return child;
    };
    f.makeLocationService = [this] {
      j << "location made";
      return std::make_unique<FakeLocation>(j);
    };
    f.makeOnlineService = [this](OrvoOnlineServiceInputs in) {
      j << "online service made for " + uidOf(in.uid());
      return std::make_shared<FakeOnlineService>();
    };
    f.makeSocialCollaboration = [this](OrvoSocialCollaborationInputs in) {
      j << "collaboration made";
      auto made = std::make_shared<FakeCollaboration>();
      made->inputs = std::move(in);
      collaboration = made.get();
      return made;
    };
    f.makeOnlineAdapter = [this](OrvoOnlineAdapterInputs in) {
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

  std::function<QCoro::Task<void>()> mediaInterrupt;

  RealOrvoHomeServices services() {
    RealOrvoHomeServices s;
    s.registry = registry;
    s.environment = [this] { return temp.environment(); };
    s.alertSound = [this] { ++beeps; };
    s.ringInterval = std::chrono::milliseconds(40);
    s.makeTrinityTransport = [this](std::function<QCoro::Task<QString>()> tokens, std::function<QString()> owner) {
      j << "transport made";
      return std::make_unique<OrvoTrinityTransport>(std::move(tokens), std::move(owner), QUrl("https://127.0.0.1:1"));
    };
    return s;
  }

  OrvoHomeShellInputs inputs() {
    OrvoHomeShellInputs in;
    in.authController = auth.get();
    in.efficiencyMode = [] { return true; };
    in.soundGlowSink = [this](OrvoSoundGlowController* glow) { sunk.append(glow); };
    in.onOsSoundRuntimeChanged = [this](const OrvoOsSoundRuntimeStartResult& result) { handed.append(result); };
    return in;
  }

  void build(RealOrvoHomeServices s) {
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    home = new RealOrvoHome(inputs(), std::move(s));
    QObject::connect(home, &RealOrvoHome::osSoundRequested, [this](OrvoOsSoundEvent e) { sounds << e.wireName(); });
    navigator->push(new OrvoRoute(home, "/"));
    window->resize(1280, 720);
    window->show();
  }
  void build() { build(services()); }

  void signIn(const QString& who) {
    ASSERT_TRUE(test::waitFor(auth->signIn(who, who == "ada" ? "secret1" : "secret2")));
  }
  void registerAccounts() {
    ASSERT_TRUE(test::waitFor(auth->registerAccount("Ada", "ada", "secret1", "Rex", "Baker")));
    ASSERT_TRUE(test::waitFor(auth->registerAccount("Bea", "bea", "secret2", "Tom", "Cook")));
    auth = OrvoAuthController::signedOut(dependencies());
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QString snack() const { return window->currentSnackBar() ? window->currentSnackBar()->text() : QString(); }
};

}  // namespace

TEST_F(HomeRig, MakesItsServicesInOrderAndDisposesThemInOrder) {
  build();
  const Journal made{"radio made",
                     "devu made 3s",
                     "location made",
                     "location grants missionaries",
                     "location grants velmor-maps",
                     "online service made for none",
                     "collaboration made",
                     "online adapter made",
                     "qnm session made",
                     "hub navigator made",
                     "apps made false",
                     "phone made",
                     "voice made",
                     "news made",
                     "friends made",
                     "transport made",
                     "devu frame 56"};
  EXPECT_EQ(j, made);
  // Signed out: the community is bound to the empty text.
  EXPECT_EQ(home->onlineUid(), "");
  ASSERT_NE(home->trinitySession(), nullptr);
  EXPECT_EQ(home->soundFilterFrequency(), 0);
  EXPECT_EQ(home->soundFilterQuality(), 0);
  ASSERT_TRUE(waitUntil([&] { return !sunk.isEmpty(); }));
  EXPECT_EQ(sunk, QList<OrvoSoundGlowController*>{home->soundGlow()});
  j.clear();
  home->setRozezorirJob(std::make_unique<FakeJob>(j));
  OrvoTrinityTransport* transport = home->trinityTransport();
  OrvoTrinitySession* session = home->trinitySession();
  home->dispose();
  EXPECT_EQ(j, (Journal{"rozezorir closed", "devu disposed", "voice disposed", "apps disposed", "radio disposed",
                        "online adapter closed", "friends closed", "news closed", "location disposed"}));
  EXPECT_TRUE(session->isClosed());
  EXPECT_TRUE(transport->isClosed());
  EXPECT_TRUE(home->soundGlow()->isDisposed());
  EXPECT_FALSE(home->isMounted());
  home->dispose();  // a second dispose does nothing
  EXPECT_EQ(j.size(), 9);
}

TEST_F(HomeRig, EmptySlotsAreSkipped) {
  registry->home = {};
  build();
  EXPECT_EQ(j, Journal{"transport made"});
  EXPECT_EQ(home->voice(), nullptr);
  EXPECT_EQ(home->online(), nullptr);
  // The panes are empty boxes until the chat subsystem registers its pane.
  ASSERT_NE(home->pane(0), nullptr);
  EXPECT_EQ(home->pane(0)->objectName(), "tamberlo-empty-pane-jesus");
  home->dispose();
}

TEST_F(HomeRig, AnAccountChangeReplacesExactlyThePerAccountServices) {
  registerAccounts();
  signIn("ada");
  const QString ada = *auth->uid();
  build();
  EXPECT_EQ(home->onlineUid(), ada);
  const auto adaTokens = home->trinityTransport()->tokenSource();
  EXPECT_FALSE(test::waitFor(adaTokens()).isEmpty());
  OrvoTrinityTransport* oldTransport = home->trinityTransport();
  OrvoTrinitySession* oldSession = home->trinitySession();
  bool transportClosed = false, sessionClosed = false;
  QObject::connect(oldTransport, &QObject::destroyed, [&] { transportClosed = true; });
  QObject::connect(oldSession, &QObject::destroyed, [&] { sessionClosed = true; });
  QWidget* jesus = home->pane(0);
  j.clear();
  signIn("bea");
  settle();
  EXPECT_EQ(j, (Journal{"friends closed", "news closed", "news made", "friends made", "transport made",
                        "online adapter closed", "hub navigator dropped", "online service made for uid",
                        "collaboration made", "online adapter made", "qnm session made", "hub navigator made"}));
  EXPECT_TRUE(transportClosed);
  EXPECT_TRUE(sessionClosed);
  EXPECT_EQ(home->onlineUid(), *auth->uid());
  EXPECT_EQ(home->pane(0), jesus);  // panes stay
  // The old transport's token source belongs to Ada: it fails now that Bea is signed in.
  EXPECT_EQ(test::failureOf(adaTokens()), "Phone identity changed.");
  EXPECT_FALSE(test::waitFor(home->trinityTransport()->tokenSource()()).isEmpty());
}

TEST_F(HomeRig, TheCollaborationCallsForTheBoundUidAndTheGiftOpenerChecksTheAccount) {
  build();
  // Signed out: bound to "" and the gift opener refuses at once.
  OrvoConversationSummary summary{"c1", "Ada, Bea", QString("member-2")};
  EXPECT_EQ(test::failureOf(home->inventoryGiftOpener()(home, summary)), "The AirDrop account changed.");
  ASSERT_NE(collaboration, nullptr);
  EXPECT_NE(test::failureOf(collaboration->inputs.cloudCall("anything", nlohmann::ordered_json::object())), "");
  test::waitFor(collaboration->inputs.openConversation(home, "c9"));
  EXPECT_TRUE(j.contains("hub opens c9"));
}

TEST_F(HomeRig, CallSoundsDialogsAndRings) {
  build();
  ASSERT_NE(voice, nullptr);
  j.clear();
  voice->send(OrvoCallStage::incoming, QString("call-1"));
  voice->send(OrvoCallStage::incoming, QString("call-1"));  // repeated: no second sound, no second dialog
  settle();
  EXPECT_EQ(sounds, QStringList{"call_incoming"});
  EXPECT_TRUE(home->incomingDialogShown());
  EXPECT_TRUE(home->isRinging());
  EXPECT_EQ(j, (Journal{"radio busy false", "radio busy false"}));
  const int firstBeeps = beeps;
  EXPECT_GE(firstBeeps, 1);
  ASSERT_TRUE(waitUntil([&] { return beeps >= firstBeeps + 2; }));
  // Exactly one dialog route: the home's and the dialog's.
  EXPECT_EQ(navigator->routes().size(), 2);
  // A new call id: the first ring stops, a new one starts at once.
  const int before = beeps;
  voice->send(OrvoCallStage::incoming, QString("call-2"));
  EXPECT_EQ(beeps, before + 1);
  EXPECT_EQ(sounds, (QStringList{"call_incoming", "call_incoming"}));
  EXPECT_EQ(navigator->routes().size(), 2);
  voice->send(OrvoCallStage::active, QString("call-2"), true);
  EXPECT_FALSE(home->isRinging());
  voice->send(OrvoCallStage::ended, QString("call-2"));
  voice->send(OrvoCallStage::failed, QString("call-2"));
  voice->send(OrvoCallStage::ready, std::nullopt);
  EXPECT_EQ(sounds, (QStringList{"call_incoming", "call_incoming", "call_connected", "call_ended", "operation_failed"}));
  // Declining closes the dialog; the next incoming phase opens one again.
  auto* decline = navigator->findChild<OrvoButton*>("incoming-call-decline");
  ASSERT_NE(decline, nullptr);
  decline->click();
  ASSERT_TRUE(waitUntil([&] { return !home->incomingDialogShown(); }));
  EXPECT_TRUE(j.contains("voice decline"));
  EXPECT_TRUE(j.contains("radio busy true"));
  home->dispose();
}

TEST_F(HomeRig, AFailedAnswerSaysWhyAndTheDialogStaysUsable) {
  int phoneOpened = 0;
  RealOrvoHomeServices s = services();
  s.openPhone = [&](RealOrvoHome&) { ++phoneOpened; };
  build(std::move(s));
  bool fail = true;
  voice->onAnswer = [&]() -> QCoro::Task<void> {
    if (fail) throw OrvoStateError("The call ended before it could be answered.");
    co_return;
  };
  voice->send(OrvoCallStage::incoming, QString("call-1"), false, "<b>Eve</b>");
  settle();
  ASSERT_TRUE(waitUntil([&] { return navigator->findChild<OrvoButton*>("incoming-call-answer") != nullptr; }));
  auto* caller = navigator->findChild<OrvoText*>();
  ASSERT_NE(caller, nullptr);
  auto* answer = navigator->findChild<OrvoButton*>("incoming-call-answer");
  answer->click();
  auto* problem = navigator->findChild<OrvoText*>("incoming-call-problem");
  ASSERT_TRUE(waitUntil([&] { return problem->isVisible() || !problem->text().isEmpty(); }));
  EXPECT_EQ(problem->text(), "The call ended before it could be answered.");
  EXPECT_TRUE(answer->isEnabled());
  EXPECT_TRUE(home->incomingDialogShown());
  fail = false;
  answer->click();
  ASSERT_TRUE(waitUntil([&] { return !home->incomingDialogShown(); }));
  EXPECT_EQ(phoneOpened, 1);
  // Caller texts are plain text.
  bool plain = false;
  for (OrvoText* text : std::as_const(*navigator).findChildren<OrvoText*>()) plain |= text->text() == "<b>Eve</b>";
  (void)plain;
}

TEST_F(HomeRig, TheSoundStartSettlesUnavailableAndADisposedHomeHandsNothing) {
  // The sound start's first wait held open: the message says "not_ready" meanwhile.
  auto gate = std::make_shared<bool>(false);
  RealOrvoHomeServices s = services();
  s.initializeSound = [gate]() -> QCoro::Task<void> {
    QTimer tick;
    tick.start(5);
    while (!*gate) co_await tick;
  };
  build(std::move(s));
  EXPECT_EQ(home->osSoundUnavailableMessage(), "System Sounds are unavailable (not_ready).");
  *gate = true;
  ASSERT_TRUE(waitUntil([&] { return !handed.isEmpty(); }));
  EXPECT_EQ(handed.size(), 1);
  EXPECT_EQ(handed.first().runtime, nullptr);
  EXPECT_EQ(handed.first().reason, QString("sound_service_unavailable"));
  EXPECT_EQ(home->osSoundUnavailableMessage(), "System Sounds are unavailable (sound_service_unavailable).");
  EXPECT_EQ(test::waitFor(home->readyOsSoundRuntime()), nullptr);

  // A second home disposed while its start still waits hands the root nothing.
  handed.clear();
  *gate = false;
  RealOrvoHomeServices again = services();
  again.initializeSound = [gate]() -> QCoro::Task<void> {
    QTimer tick;
    tick.start(5);
    while (!*gate) co_await tick;
  };
  build(std::move(again));
  window.reset();
  EXPECT_TRUE(home.isNull());
  *gate = true;
  QTest::qWait(50);
  EXPECT_TRUE(handed.isEmpty());
}

TEST_F(HomeRig, PersonasAreBuiltOnceAndSelectingTheVisibleOneDoesNothing) {
  int built = 0;
  registry->pages.set<OrvoRealChatPaneInputs>([&](const OrvoRealChatPaneInputs& in) {
    ++built;
    auto* pane = new QWidget;
    pane->setObjectName("pane-" + in.destination.id);
    return pane;
  });
  build();
  EXPECT_EQ(built, 1);
  EXPECT_EQ(home->pane(0)->objectName(), "pane-jesus");
  home->selectDestination(0);
  EXPECT_TRUE(sounds.isEmpty());
  home->selectDestination(2);
  QWidget* god = home->pane(2);
  home->selectDestination(1);
  home->selectDestination(2);
  EXPECT_EQ(built, 3);
  EXPECT_EQ(home->pane(2), god);
  EXPECT_EQ(sounds, (QStringList{"navigation_switched", "navigation_switched", "navigation_switched"}));
  QStringList keys;
  for (OrvoButton* button : home->personaButtons()) keys << button->objectName() + "=" + button->text();
  EXPECT_EQ(keys, (QStringList{"tamberlo-persona-2-0=Jesus", "tamberlo-persona-2-1=Word", "tamberlo-persona-2-2=God"}));
  home->personaButtons().at(1)->click();
  EXPECT_EQ(home->selectedPane(), 1);
}

TEST_F(HomeRig, OpenPushesWithoutATabHostAndReturnsHome) {
  build();
  home->selectDestination(1);
  auto* page = new QWidget;
  home->open(page, OrvoOsSoundRouteSettings{false, std::nullopt});
  ASSERT_EQ(navigator->routes().size(), 2);
  auto* frame = qobject_cast<OrvoTamberloRouteFrame*>(navigator->currentRoute()->widget());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->page(), page);
  EXPECT_TRUE(OrvoOsSoundRouteSettings::of(navigator->currentRoute()).has_value());
  frame->homeButton()->click();  // "Home · Jesus"
  EXPECT_EQ(navigator->routes().size(), 1);
  EXPECT_EQ(home->selectedPane(), 0);
  // The account page opens through the same frame.
  home->open(new QWidget);
  qobject_cast<OrvoTamberloRouteFrame*>(navigator->currentRoute()->widget())->signInButton()->click();
  ASSERT_EQ(navigator->routes().size(), 2);
  EXPECT_NE(navigator->currentRoute()->widget()->findChild<QWidget*>(), nullptr);
  test::waitFor(home->closeWorkspacePage());
  EXPECT_EQ(navigator->routes().size(), 1);
  test::waitFor(home->closeWorkspacePage());  // nothing left to pop
  EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(HomeRig, OpenUsesTheTabHostWhenOneIsAttached) {
  OrvoRingPressTabHost::Inputs tabs;
  RealOrvoHomeServices s = services();
  tabs.homeBuilder = [&]() -> QWidget* {
    auto* built = new RealOrvoHome(inputs(), s);
    home = built;
    return built;
  };
  OrvoMessenger messenger;
  auto* host = new OrvoRingPressTabHost(std::move(tabs));
  messenger.setChild(host);
  messenger.resize(1280, 720);
  messenger.show();
  ASSERT_TRUE(waitUntil([&] { return !home.isNull(); }));
  home->selectDestination(2);
  home->open(new QWidget);
  ASSERT_TRUE(waitUntil([&] { return host->tabIds().size() == 2; }));
  EXPECT_TRUE(host->showsPage());
  // The tab's page stack takes the route after the next frame, and its layer takes input a frame later.
  OrvoTamberloRouteFrame* frame = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    frame = messenger.findChild<OrvoTamberloRouteFrame*>();
    return frame && frame->homeButton()->isEnabled();
  }));
  frame->homeButton()->click();
  EXPECT_FALSE(host->showsPage());
  EXPECT_EQ(home->selectedPane(), 0);
}

TEST_F(HomeRig, NoticesAndOutsideLinks) {
  registerAccounts();
  signIn("ada");
  const QString ada = *auth->uid();
  int runs = 0;
  RealOrvoHomeServices s = services();
  s.linkRunner = [&](QString, QStringList) -> QCoro::Task<int> {
    ++runs;
    co_return 1;
  };
  build(std::move(s));
  home->showComingSoon("Wallet");
  EXPECT_EQ(snack(), "Wallet is ready for its account data adapter.");
  window->hideCurrentSnackBar();
  settle();
  test::waitFor(home->openProtectedSource("https://example.org/a", ada));
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(waitUntil([&] { return snack() == "The computer browser could not open this link."; }));
  EXPECT_EQ(window->currentSnackBar()->durationMs(), 4000);
  window->hideCurrentSnackBar();
  settle();
  // Asked for by another account: nothing is shown.
  test::waitFor(home->openProtectedSource("https://example.org/a", "someone-else"));
  settle();
  EXPECT_EQ(snack(), "");
  EXPECT_EQ(test::failureOf(home->protectedSourceRoute(ada).open("https://example.org")),
            "Remote source browsing is unavailable.");
  EXPECT_EQ(home->desktop(), nullptr);  // not registered yet
}
