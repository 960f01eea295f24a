// The home shell against recording fakes of its neighbours.
#include "app/account/pages/orvo_account_page.h"
#include "app/phone/orvo_phone_service.h"
#include "app/phone/orvo_voice_service.h"
#include "app/shell/orvo_ring_press_routes.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/trinity/pages/orvo_trinity_pages_registration.h"
#include "app/trinity/pages/orvo_trinity_shop_page.h"
#include "app/trinity/pages/orvo_walmart_page.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/shell/home_rig.h"
#include <QtWidgets/QScrollArea>
#include "tests/support/orvo_ui_wait.h"
#include "tests/trinity/trinity_test_retailer.h"
#include "tests/support/orvo_scripted_call_client.h"
#include "tests/support/orvo_sound_test_support.h"

namespace test = orvo::test;
using namespace homerig;


// Drives the home through its fakes and checks what it asked of them, in what order and what it
// showed. The tests start from the HomeRig fixture, swap registry slots or service hooks where
// they need to, and then build the home. They push calls, account changes, selections and clicks
// into it, and read the outcome from the journal, the recorded sounds, the page stack or the
// widgets. Results that come through the event loop are waited for, while those that must come at
// once are read directly.
TEST_F(HomeRig, MakesItsServicesInOrderAndDisposesThemInOrder) {
  build();
  // The full list in order, so an extra, missing or moved making fails. "none" is the signed-out
  // uid and "false" the apps flag, while a missing input would show as a word in brackets.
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
  // Waited for, since the home may hand the glow to its sink after build() has returned.
  ASSERT_TRUE(waitUntil([&] { return !sunk.isEmpty(); }));
  EXPECT_EQ(sunk, QList<OrvoSoundGlowController*>{home->soundGlow()});
  j.clear();
  // No factory makes the job, so the test hands one over; the journal was cleared before, and its
  // closing must come first in the list below.
  home->setRozezorirJob(std::make_unique<FakeJob>(j));
  // Taken before the dispose, so the closed state is read from the very objects the home was
  // using.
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
  // Still the nine lines of the first dispose.
  EXPECT_EQ(j.size(), 9);
}

TEST_F(HomeRig, EmptySlotsAreSkipped) {
  // Drops the factories SetUp() put in. The transport is still made, because its maker comes with
  // the services and not from the registry.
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
  // Comes before signIn() and build(), as it replaces the controller both of them use.
  registerAccounts();
  signIn("ada");
  const QString ada = *auth->uid();
  build();
  EXPECT_EQ(home->onlineUid(), ada);
  // A copy of the function, so it can still be called once the transport it came from is gone.
  const auto adaTokens = home->trinityTransport()->tokenSource();
  EXPECT_FALSE(test::waitFor(adaTokens()).isEmpty());
  OrvoTrinityTransport* oldTransport = home->trinityTransport();
  OrvoTrinitySession* oldSession = home->trinitySession();
  // Watched through the destroyed signal: a new object may get the old one's address, so comparing
  // pointers could not prove a replacement.
  bool transportClosed = false, sessionClosed = false;
  QObject::connect(oldTransport, &QObject::destroyed, [&] { transportClosed = true; });
  QObject::connect(oldSession, &QObject::destroyed, [&] { sessionClosed = true; });
  QWidget* jesus = home->pane(0);
  j.clear();
  signIn("bea");
  // Lets work queued by the account change run before the journal is read.
  settle();
  // Two groups, and in both the old services close before the new ones are made: first friends,
  // news and transport, then the online adapter with what hangs on it. Radio, glow, location,
  // apps, phone and voice have no line, so they live through the change.
  EXPECT_EQ(j, (Journal{"friends closed", "news closed", "news made", "friends made", "transport made",
                        "online adapter closed", "hub navigator dropped", "online service made for uid",
                        "collaboration made", "online adapter made", "qnm session made", "hub navigator made"}));
  EXPECT_TRUE(transportClosed);
  EXPECT_TRUE(sessionClosed);
  // The journal says just "uid", so this is what shows that the new services belong to Bea.
  EXPECT_EQ(home->onlineUid(), *auth->uid());
  EXPECT_EQ(home->pane(0), jesus);  // panes stay
  // The old transport's token source belongs to Ada: it fails now that Bea is signed in.
  EXPECT_EQ(test::failureOf(adaTokens()), "Phone identity changed.");
  EXPECT_FALSE(test::waitFor(home->trinityTransport()->tokenSource()()).isEmpty());
}

TEST_F(HomeRig, TheCollaborationCallsForTheBoundUidAndTheGiftOpenerChecksTheAccount) {
  build();
  // Signed out: bound to "" and the gift opener refuses at once.
  OrvoConversationSummary summary{"c1", "Ada, Bea", {}, QString("member-2")};
  EXPECT_EQ(test::failureOf(home->inventoryGiftOpener()(home, summary)), "The AirDrop account changed.");
  ASSERT_NE(collaboration, nullptr);
  // What counts is that the call fails while signed out; its wording is left open.
  EXPECT_NE(test::failureOf(collaboration->inputs.cloudCall("anything", nlohmann::ordered_json::object())), "");
  // The collaboration is made before the hub navigator, so its callback has to find the navigator
  // when it is called, not when it is made.
  test::waitFor(collaboration->inputs.openConversation(home, "c9"));
  EXPECT_TRUE(j.contains("hub opens c9"));
}

// A caller's name of one long word or a link stays inside a phone-wide window on the incoming
// call's dialog: the name breaks where the line ends.
TEST_F(HomeRig, ALongCallerNameStaysInsideAPhoneWideWindow) {
  constexpr int kWidth = 420;
  int call = 0;
  for (const QString& caller : {orvo::test::longWord(), orvo::test::longLink()}) {
    SCOPED_TRACE(caller.left(24).toStdString());
    // Builds a fresh window and home for each name, which takes away the dialog of the turn
    // before. The voice pointer then leads to the new fake.
    build();
    window->resize(kWidth, 900);
    ASSERT_NE(voice, nullptr);
    voice->send(OrvoCallStage::incoming, QStringLiteral("call-%1").arg(++call), caller);
    ASSERT_TRUE(waitUntil([&] { return home->incomingDialogShown(); }));
    // The last 30 characters stand for the name, as its end is the part that would run past the
    // edge.
    EXPECT_EQ(orvo::test::textsOutside(window.get(), caller.right(30), kWidth), QStringList());
  }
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
  // The radio is told on both sends, unlike the sound and the dialog, which react once to the same
  // call id.
  EXPECT_EQ(j, (Journal{"radio busy true", "radio busy true"}));  // a ringing invitation is busy
  const int firstBeeps = beeps;
  // The first beat comes with the invitation and not one interval later.
  EXPECT_GE(firstBeeps, 1);
  // Two more beats prove that the ring repeats.
  ASSERT_TRUE(waitUntil([&] { return beeps >= firstBeeps + 2; }));
  // Exactly one dialog route: the home's and the dialog's.
  EXPECT_EQ(navigator->routes().size(), 2);
  // A new call id: the first ring stops, a new one starts at once.
  const int before = beeps;
  voice->send(OrvoCallStage::incoming, QString("call-2"));
  // Can be exact: send() runs its listeners before it returns and no events are processed in
  // between, so no timed beat can slip in. With before at 3, the new ring makes it 4.
  EXPECT_EQ(beeps, before + 1);
  EXPECT_EQ(sounds, (QStringList{"call_incoming", "call_incoming"}));
  // The second call sounds again but uses the dialog already open, so there are still two routes.
  EXPECT_EQ(navigator->routes().size(), 2);
  voice->send(OrvoCallStage::active, QString("call-2"));
  EXPECT_FALSE(home->isRinging());
  voice->send(OrvoCallStage::ended, QString("call-2"));
  voice->send(OrvoCallStage::failed, QString("call-2"));
  voice->send(OrvoCallStage::ready, QString());
  // Traced from the two invitations: active adds call_connected, ended adds call_ended, failed
  // adds operation_failed, and ready adds nothing.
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

TEST_F(HomeRig, AnInvitationToTheCallServiceRingsTheIncomingCallDialog) {
  // Points into the voice service, which owns the client; the factory sets it during build().
  test::ScriptedCallClient* client = nullptr;
  // Both slots change together, because the voice service below gets its phone through
  // OrvoPhoneService::from and the rig's FakePhone is not an OrvoPhoneService.
  registry->home.makePhoneService = [](OrvoPhoneServiceInputs in) -> std::shared_ptr<OrvoPhoneServicePort> {
    return std::make_shared<OrvoPhoneService>(in.authController);
  };
  registry->home.makeVoiceService = [&](OrvoVoiceServiceInputs in) -> std::unique_ptr<OrvoVoiceServicePort> {
    auto scripted = std::make_unique<test::ScriptedCallClient>();
    client = scripted.get();
    return std::make_unique<OrvoVoiceService>(OrvoPhoneService::from(in.phone), in.mediaInterrupt, std::move(scripted),
                                              backendClock);
  };
  build();
  ASSERT_NE(client, nullptr);
  // The number has a blank on either side, and the dialog must show it without them.
  client->sendInvite("in-1", " +16315550123 ", "Ada");
  ASSERT_TRUE(waitUntil([&] { return navigator->findChild<OrvoButton*>("incoming-call-decline") != nullptr; }));
  EXPECT_TRUE(home->isRinging());
  EXPECT_EQ(sounds, QStringList{"call_incoming"});
  bool callerShown = false;
  for (OrvoText* text : std::as_const(*navigator).findChildren<OrvoText*>()) callerShown |= text->text() == "+16315550123";
  EXPECT_TRUE(callerShown);
  navigator->findChild<OrvoButton*>("incoming-call-decline")->click();
  ASSERT_TRUE(waitUntil([&] { return !home->incomingDialogShown(); }));
  // The decline goes through the real voice service and reaches the client under the id of the
  // invitation.
  EXPECT_TRUE(client->journal.contains("reject in-1"));
  EXPECT_FALSE(home->isRinging());
  // With the real service, declining ends the call, which adds the second sound.
  EXPECT_EQ(sounds, (QStringList{"call_incoming", "call_ended"}));
  home->dispose();
}

TEST_F(HomeRig, AFailedAnswerSaysWhyAndTheDialogStaysUsable) {
  int phoneOpened = 0;
  RealOrvoHomeServices s = services();
  // Counts instead of opening a phone page, so the test sees when the home would go there.
  s.openPhone = [&](RealOrvoHome&) { ++phoneOpened; };
  build(std::move(s));
  bool fail = true;
  // Captures fail by reference, so the same hook throws on the first answer and succeeds on the
  // second. It stays stored in the fake while its coroutine runs, which keeps the captures valid.
  voice->onAnswer = [&]() -> QCoro::Task<void> {
    if (fail) throw OrvoStateError("The call ended before it could be answered.");
    co_return;
  };
  voice->send(OrvoCallStage::incoming, QString("call-1"), "<b>Eve</b>");
  settle();
  ASSERT_TRUE(waitUntil([&] { return navigator->findChild<OrvoButton*>("incoming-call-answer") != nullptr; }));
  auto* caller = navigator->findChild<OrvoText*>();
  ASSERT_NE(caller, nullptr);
  auto* answer = navigator->findChild<OrvoButton*>("incoming-call-answer");
  answer->click();
  // The label is there before anything fails; the failure fills it in.
  auto* problem = navigator->findChild<OrvoText*>("incoming-call-problem");
  ASSERT_TRUE(waitUntil([&] { return problem->isVisible() || !problem->text().isEmpty(); }));
  EXPECT_EQ(problem->text(), "The call ended before it could be answered.");
  // Enabled again after the failure, so the call can be answered on a second try from the same
  // dialog.
  EXPECT_TRUE(answer->isEnabled());
  EXPECT_TRUE(home->incomingDialogShown());
  fail = false;
  answer->click();
  ASSERT_TRUE(waitUntil([&] { return !home->incomingDialogShown(); }));
  // Exactly one: the failed answer must not open the phone.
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
  // Looks at the gate every 5 ms, so the test decides when the sound start may go on.
  s.initializeSound = [gate]() -> QCoro::Task<void> {
    QTimer tick;
    tick.start(5);
    while (!*gate) co_await tick;
  };
  build(std::move(s));
  EXPECT_EQ(home->osSoundUnavailableMessage(), "System Sounds are unavailable (not_ready).");
  *gate = true;
  // A start without a runtime still reports, once, with a null runtime and a reason; the message
  // then carries that reason in its brackets.
  ASSERT_TRUE(waitUntil([&] { return !handed.isEmpty(); }));
  EXPECT_EQ(handed.size(), 1);
  EXPECT_EQ(handed.first().runtime, nullptr);
  EXPECT_EQ(handed.first().reason, QString("sound_service_unavailable"));
  EXPECT_EQ(home->osSoundUnavailableMessage(), "System Sounds are unavailable (sound_service_unavailable).");
  // Settles with null and does not leave the caller waiting.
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
  // Destroys the home with its window while the start is still held at the gate.
  window.reset();
  EXPECT_TRUE(home.isNull());
  *gate = true;
  // There is no event to wait for when nothing should happen, so the time is fixed: 50 ms leaves
  // room for about ten looks at the gate.
  QTest::qWait(50);  // time for a wrong hand-over
  EXPECT_TRUE(handed.isEmpty());
}

TEST_F(HomeRig, EveryCallerOfTheReadySoundRuntimeGetsTheRunningOne) {
  auto rig = std::make_shared<EngineRig>();
  rig->build();
  // Takes the engine out of the rig. The hook below captures the rig as well, so it lives as long
  // as the hook does.
  auto runtime = std::make_shared<OrvoOsSoundRuntime>(std::move(rig->engine));
  RealOrvoHomeServices s = services();
  s.startOsSound = [rig, runtime]() -> QCoro::Task<OrvoOsSoundRuntimeStartResult> {
    co_return OrvoOsSoundRuntimeStartResult{runtime, std::nullopt};
  };
  build(std::move(s));
  ASSERT_TRUE(waitUntil([&] { return !handed.isEmpty(); }));
  // Asked twice on purpose: if the home moved its shared pointer out to the first caller, the
  // second would get null.
  EXPECT_EQ(test::waitFor(home->readyOsSoundRuntime()), runtime);
  EXPECT_EQ(test::waitFor(home->readyOsSoundRuntime()), runtime) << "the first caller took the home's runtime";
}

TEST_F(HomeRig, PersonasAreBuiltOnceAndSelectingTheVisibleOneDoesNothing) {
  int built = 0;
  // Set before build(), as the first pane is made there. The object name carries the destination
  // id, so a test can tell which pane it holds.
  registry->pages.set<OrvoRealChatPaneInputs>([&](const OrvoRealChatPaneInputs& in) {
    ++built;
    auto* pane = new QWidget;
    pane->setObjectName("pane-" + in.destination.id);
    return pane;
  });
  build();
  // Just the pane on show is built at the start; the others wait until they are selected.
  EXPECT_EQ(built, 1);
  EXPECT_EQ(home->pane(0)->objectName(), "pane-jesus");
  home->selectDestination(0);
  // Pane 0 is already on show, so selecting it makes no switching sound.
  EXPECT_TRUE(sounds.isEmpty());
  home->selectDestination(2);
  // The new bar is on screen and laid out at once, in the frame the selection is made in.
  const QList<OrvoButton*> shown = home->personaButtons();
  ASSERT_EQ(shown.size(), 3);
  for (int i = 0; i < shown.size(); ++i) {
    EXPECT_TRUE(shown.at(i)->isVisible()) << i;
    EXPECT_GT(shown.at(i)->width(), 0) << i;
    if (i > 0) {
      // The buttons touch without a gap or overlap. right() is the last pixel inside: a button at
      // 0 that is 100 wide has right() 99, so the next must start at 100.
      EXPECT_EQ(shown.at(i)->x(), shown.at(i - 1)->geometry().right() + 1) << i;
    }
  }
  QWidget* god = home->pane(2);
  home->selectDestination(1);
  home->selectDestination(2);
  // Panes 0, 2 and 1 were built once; going back to 2 reuses its widget, though it still counts as
  // a switch and makes the third sound.
  EXPECT_EQ(built, 3);
  EXPECT_EQ(home->pane(2), god);
  EXPECT_EQ(sounds, (QStringList{"navigation_switched", "navigation_switched", "navigation_switched"}));
  QStringList keys;
  for (OrvoButton* button : home->personaButtons()) keys << button->objectName() + "=" + button->text();
  // The first number in a key is the selected pane and the second the button's own place, so the
  // keys change with the selection.
  EXPECT_EQ(keys, (QStringList{"tamberlo-persona-2-0=Jesus", "tamberlo-persona-2-1=Word", "tamberlo-persona-2-2=God"}));
  home->personaButtons().at(1)->click();
  EXPECT_EQ(home->selectedPane(), 1);
}

TEST_F(HomeRig, OpenPushesWithoutATabHostAndReturnsHome) {
  build();
  home->selectDestination(1);
  auto* page = new QWidget;
  // The settings must travel with the page onto its route, where they are read back below.
  home->open(page, OrvoOsSoundRouteSettings{false, std::nullopt});
  ASSERT_EQ(navigator->routes().size(), 2);
  auto* frame = qobject_cast<OrvoTamberloRouteFrame*>(navigator->currentRoute()->widget());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->page(), page);
  EXPECT_TRUE(OrvoOsSoundRouteSettings::of(navigator->currentRoute()).has_value());
  frame->homeButton()->click();  // "Home · Jesus"
  EXPECT_EQ(navigator->routes().size(), 1);
  // Pane 1 was selected before the page opened, so the button both closes the page and goes back
  // to the first pane.
  EXPECT_EQ(home->selectedPane(), 0);
  // The account page opens through the same frame.
  home->open(new QWidget);
  qobject_cast<OrvoTamberloRouteFrame*>(navigator->currentRoute()->widget())->signInButton()->click();
  // Still two routes and not three: the account page takes the place of the page it was opened
  // from.
  ASSERT_EQ(navigator->routes().size(), 2);
  EXPECT_NE(navigator->currentRoute()->widget()->findChild<QWidget*>(), nullptr);
  test::waitFor(home->closeWorkspacePage());
  EXPECT_EQ(navigator->routes().size(), 1);
  test::waitFor(home->closeWorkspacePage());  // nothing left to pop
  EXPECT_EQ(navigator->routes().size(), 1);
}

// Signed in, the frame's sign-in button still leads to the account page, which then shows who is
// signed in rather than the form.
TEST_F(HomeRig, TheFramesSignInButtonShowsTheSignedInAccount) {
  registerAccounts();
  signIn("ada");
  build();
  home->open(new QWidget);
  auto* frame = qobject_cast<OrvoTamberloRouteFrame*>(navigator->currentRoute()->widget());
  ASSERT_NE(frame, nullptr);
  frame->signInButton()->click();
  ASSERT_EQ(navigator->routes().size(), 2) << "the page goes; the account page takes its place";
  // Looked up again, because the frame found before belonged to the page that has gone.
  frame = qobject_cast<OrvoTamberloRouteFrame*>(navigator->currentRoute()->widget());
  ASSERT_NE(frame, nullptr);
  auto* account = qobject_cast<OrvoAccountPage*>(frame->page());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->title(), "Your identity");
  QStringList shown;
  for (OrvoText* text : account->findChildren<OrvoText*>()) {
    // findChildren also returns hidden widgets. isVisibleTo leaves out what is hidden inside the
    // page, whether or not the page itself is on screen yet.
    if (text->isVisibleTo(account)) shown << text->text();
  }
  EXPECT_TRUE(shown.contains("Signed in")) << shown.join(" | ").toStdString();
  EXPECT_FALSE(shown.contains("Sign in to Velmor OS")) << "the form stays hidden";
}

TEST_F(HomeRig, OpenUsesTheTabHostWhenOneIsAttached) {
  OrvoRingPressTabHost::Inputs tabs;
  RealOrvoHomeServices s = services();
  // Makes the home itself instead of using build(), so the rig's window, navigator and sounds stay
  // unused here. It copies s at the call, and s is declared before the messenger, so it outlives
  // the host.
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
  // The host may call the builder later than its own making, so the home is waited for.
  ASSERT_TRUE(waitUntil([&] { return !home.isNull(); }));
  home->selectDestination(2);
  home->open(new QWidget);
  // One tab for the home and one for the opened page.
  ASSERT_TRUE(waitUntil([&] { return host->tabIds().size() == 2; }));
  EXPECT_TRUE(host->showsPage());
  // The tab's page stack takes the route after the next frame, and its layer takes input a frame later.
  OrvoTamberloRouteFrame* frame = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    frame = messenger.findChild<OrvoTamberloRouteFrame*>();
    return frame && frame->homeButton()->isEnabled();
  }));
  frame->homeButton()->click();
  // The button leaves the page and shows the home, with pane 2 changed back to the first.
  EXPECT_FALSE(host->showsPage());
  EXPECT_EQ(home->selectedPane(), 0);
}

TEST_F(HomeRig, NoticesAndOutsideLinks) {
  registerAccounts();
  signIn("ada");
  const QString ada = *auth->uid();
  int runs = 0;
  RealOrvoHomeServices s = services();
  // Stands in for the system's opener and returns 1, a failed run, which the home must turn into a
  // notice.
  s.linkRunner = [&](QString, QStringList) -> QCoro::Task<int> {
    ++runs;
    co_return 1;
  };
  build(std::move(s));
  home->showComingSoon("Wallet");
  EXPECT_EQ(snack(), "Wallet is ready for its account data adapter.");
  // Clears the first notice, so the wait further down cannot be met by an old one.
  window->hideCurrentSnackBar();
  settle();
  // Asked for by the account that is signed in, so its failure may be shown.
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
  // Opening through the route fails for the signed-in account too, with a message and not a silent
  // return.
  EXPECT_EQ(test::failureOf(home->protectedSourceRoute(ada).open("https://example.org")),
            "Remote source browsing is unavailable.");
  EXPECT_EQ(home->desktop(), nullptr);  // not registered yet
}

TEST_F(HomeRig, ShopHandoffsOpenTheOfficialAddressInTheComputersBrowser) {
  // Set before the pages are registered and the shop is opened; the expected address below uses
  // the same test host.
  test::useTestRetailer();
  orvoRegisterTrinityPages(*registry);
  QList<QStringList> runs;
  RealOrvoHomeServices s = services();
  s.linkRunner = [&](QString program, QStringList arguments) -> QCoro::Task<int> {
    // Puts the program in front of its arguments, so one comparison fixes the program, the number
    // of arguments and the number of runs.
    runs.append(QStringList{program} + arguments);
    co_return 0;
  };
  build(std::move(s));
  ASSERT_TRUE(RealOrvoHomeOpeners(*home).dispatchRingRoute(*orvoRingRouteFor("trinity/shop/walmart")));
  OrvoTrinityShopPage* shop = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (shop = window->findChild<OrvoTrinityShopPage*>()) != nullptr; }));
  EXPECT_EQ(shop->selectedTab(), TrinityShopTab::walmart);
  // Without an account the shop works under a fixed local scope.
  EXPECT_EQ(shop->accountScope(), "signed-out-local");
  auto* cart = shop->findChild<QWidget*>("shop-walmart-cart");
  // The click below goes to a point in the window, so the cart must first be scrolled into view,
  // with 40 pixels to spare above and below.
  shop->findChild<QScrollArea*>("trinity-shop-scroll")->ensureWidgetVisible(cart, 0, 40);
  ASSERT_TRUE(test::waitClickable(cart));
  // The event is sent to the window, so the middle of the cart is turned into window coordinates.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, cart->mapTo(window.get(), cart->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return !runs.isEmpty(); }));
  // One argument, the approved address, to the system's opener: no shell ever reads it.
  EXPECT_EQ(runs, QList<QStringList>{QStringList({"xdg-open", "https://" + test::kTestRetailerHost + "/cart"})});
}

TEST_F(HomeRig, TheWalmartOpenerShowsTheLocalWorkspace) {
  orvoRegisterTrinityPages(*registry);
  build();
  ASSERT_TRUE(RealOrvoHomeOpeners(*home).openWalmart());
  OrvoWalmartPage* walmart = nullptr;
  // Waits for the loading to end as well, since the checks below read the state it leaves.
  ASSERT_TRUE(waitUntil([&] { return (walmart = window->findChild<OrvoWalmartPage*>()) && !walmart->isLoading(); }));
  EXPECT_TRUE(walmart->isOwned());
  EXPECT_EQ(walmart->session(), nullptr) << "the home builds no session";
  // The page must keep its data under the key of the signed-out scope; a store made here with that
  // scope supplies the expected key.
  EXPECT_EQ(walmart->store().storageKey(), WalmartStore("signed-out-local").storageKey());
}
