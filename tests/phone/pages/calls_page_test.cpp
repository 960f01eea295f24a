// The calls page over the real number and call services: bringing the number into service
// (account polls, activation retries on one timer and one counter, the registration's own
// failure), the number dialog, the dial pad's editing and tones, and what each call stage shows.
#include <nlohmann/json.hpp>

#include "app/chrome/orvo_app_bar.h"
#include "app/workspace/tamberlo_workspace.h"
#include "tests/phone/pages/lite_desktop_fixture.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_test_looks.h"
#include "tests/support/orvo_text_bounds.h"

#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace orvo::test;

namespace {

// The number the scripted search offers. It differs from kMemberNumber, so a test can tell the
// number taken from a claim from the one that a successful token request brings.
const QString kClaimed = QStringLiteral("+16315550142");

// Adds to the shared desktop fixture what these tests need: scripted answers of the number
// service, readers for the labels on the page and in the dialog, and a clock that moves in steps
// of one second.
class CallsPageTest : public LiteDesktopFixture {
 public:
  // Gives the search one result, so that a search afterwards shows a single row,
  // "orvo-number-row-0". Call it before search(); until then a search finds no numbers. The
  // searchId is what the claim has to send back.
  void offerNumbers() {
    backend.phoneFunctions().search = {
        {"searchId", "search-7"},
        {"numbers", {{{"phoneNumber", kClaimed.toStdString()}, {"displayNumber", "(631) 555-0142"}, {"locality", "Huntington"},
                      {"region", "NY"}}}}};
  }
  // Queues one refusal for each of the next `times` token requests. Requests use the queue up from
  // the front, and once it is empty the backend gives its normal answer again, so the count
  // decides which request is the first to succeed.
  void refuseTokens(int times) {
    auto& queue = backend.phoneFunctions().scripted[QStringLiteral("getQuorrelClientToken")];
    for (int i = 0; i < times; ++i) queue.append(FunctionReply::error(QStringLiteral("NOT_FOUND"), QStringLiteral("No number yet.")));
  }
  // Looked up anew at each call, so that null means the dialog is gone; a pointer kept in a test
  // could outlive the widget.
  QWidget* dialog() const { return window->findChild<QWidget*>(QStringLiteral("orvo-number-dialog")); }
  // A missing status and a hidden one both read as empty, so a test can poll for a sentence
  // without first checking that the dialog has one.
  QString dialogStatus() const {
    auto* status = window->findChild<OrvoText*>(QStringLiteral("orvo-number-status"));
    return status && status->isVisible() ? status->text() : QString();
  }
  // Clears the field first, because it may still hold the area code of an earlier search. A failed
  // ASSERT here returns from this helper only; the calling test goes on to its own checks.
  void search(const QString& areaCode) {
    auto* field = window->findChild<OrvoTextField*>(QStringLiteral("orvo-number-area-code"));
    ASSERT_NE(field, nullptr);
    field->lineEdit()->clear();
    QTest::keyClicks(field->lineEdit(), areaCode);
    ASSERT_TRUE(click(QStringLiteral("orvo-number-find")));
  }
  // This and the two readers below use the found widget at once, so the calls page must be open
  // when they are called.
  QString numberButton() const { return find<OrvoButton>(QStringLiteral("orvo-phone-choose-number"))->text(); }
  QString dialText() const { return find<OrvoTextField>(QStringLiteral("lite-call-number"))->text(); }
  QString actionLabel() const { return find<OrvoButton>(QStringLiteral("lite-call-action"))->text(); }
  // Advances the clock by whole seconds, letting each request answer before the next second.
  void advanceSeconds(int seconds) {
    // Events are processed after each second so that an answer can be handled, and the timer that
    // follows from it started, before the clock moves on. The tests count requests to the second
    // and depend on this.
    for (int i = 0; i < seconds; ++i) {
      clock.advanceSeconds(1);
      QCoreApplication::processEvents();
    }
  }
};

// The first half stays signed out and uses up the polls; the second signs in between two polls and
// expects the next one to go on to the token, the ready notice and the registration.
TEST_F(CallsPageTest, WhileTheAccountRestoresTheDesktopLooksEveryTwoSecondsAtMostThirtyTimes) {
  open(true);
  // Opening the page makes the first attempt itself, before the clock has moved.
  ASSERT_TRUE(waitUntil([&] { return desktop->state().activationAttempts == 1; }));
  // With one look at the opening and one every 2 s, the thirtieth falls at 58 s. The 80 s go well
  // past that, so a poll that did not stop would show in the count.
  for (int i = 0; i < 80; ++i) advanceSeconds(1);
  EXPECT_EQ(desktop->state().activationAttempts, OrvoLiteDesktop::kMaxAccountPolls);
  // Without an account the polls stop short of the token request, and the page says nothing about
  // them.
  EXPECT_EQ(tokenRequests(), 0);
  EXPECT_EQ(notice(), QString());

  // Signed in during the polls: the next one brings the number in.
  open(true);
  ASSERT_TRUE(waitUntil([&] { return desktop->state().activationAttempts == 1; }));
  // Two more polls, at 2 s and 4 s, bring the count from 1 to 3.
  advanceSeconds(4);
  EXPECT_EQ(desktop->state().activationAttempts, 3);
  signIn();
  advanceSeconds(2);
  ASSERT_TRUE(waitUntil([&] { return notice() == kMemberNumber + QStringLiteral(" is ready."); })) << notice().toStdString();
  // Success sets the shared counter back to zero, so that later attempts start with their full
  // allowance.
  EXPECT_EQ(desktop->state().activationAttempts, 0);
  EXPECT_EQ(numberButton(), kMemberNumber + QStringLiteral(" • READY"));
  // The ready notice does not wait for the provider: the connection may start after it, hence the
  // separate wait.
  ASSERT_TRUE(waitUntil([&] { return client->connects.size() == 1; }));
}

// Follows the token requests through a claim that never becomes active: one at the opening, one 3
// s after the claim, then the retries every 20 s. With fifteen retries that makes 1 + 1 + 15 = 17
// requests, after which the page stays as it is.
TEST_F(CallsPageTest, AProcessingClaimRetriesEveryTwentySecondsAtMostFifteenTimes) {
  signIn();
  offerNumbers();
  // The claim itself succeeds, but its number is not in service yet, which puts the desktop into
  // its activating state.
  backend.phoneFunctions().claim = {{"status", "processing"}};
  // More refusals than the 17 requests this test expects, so that no request can succeed and end
  // the retries early.
  refuseTokens(100);
  open(true);
  // No number yet: nothing shown, nothing retried.
  ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 1; }));
  // Three retry intervals long. A refusal without a claimed number must not start the retries, so
  // the count stays at the opening's one request.
  advanceSeconds(60);
  EXPECT_EQ(tokenRequests(), 1);
  EXPECT_EQ(notice(), QString());
  EXPECT_EQ(numberButton(), "CHOOSE YOUR ORVO NUMBER");

  ASSERT_TRUE(click(QStringLiteral("orvo-phone-choose-number")));
  ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
  search(QStringLiteral("631"));
  ASSERT_TRUE(click(QStringLiteral("orvo-number-row-0")));
  ASSERT_TRUE(waitUntilSettled([&] { return !dialog(); }));
  // The claimed number is shown although no token has been given for it yet.
  EXPECT_EQ(notice(), kClaimed + QStringLiteral(" is activating."));
  EXPECT_EQ(numberButton(), kClaimed + QStringLiteral(" • ACTIVATING"));
  // The button is disabled while activating, so no second number can be chosen in the meantime.
  EXPECT_FALSE(find<OrvoButton>(QStringLiteral("orvo-phone-choose-number"))->isEnabled());
  const auto claims = backend.callsOf("claimQuorrelNumber");
  ASSERT_EQ(claims.size(), 1);
  // The claim must name the search its number came from, here the id set by offerNumbers().
  EXPECT_EQ(claims[0].data["searchId"], "search-7");

  // 3 s after the claim, then every 20 s, 15 times, then it rests.
  advanceSeconds(2);
  // One second before the first request is due the count must still be 1; the next second brings
  // it to 2.
  EXPECT_EQ(tokenRequests(), 1);
  advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 2; }));
  // Each round checks both sides of the interval. For retry 1 the count is still 2 after 19 s and
  // becomes 3 after the twentieth second; for the last retry it ends at 2 + kMaxActivationRetries.
  for (int retry = 1; retry <= OrvoLiteDesktop::kMaxActivationRetries; ++retry) {
    advanceSeconds(19);
    EXPECT_EQ(tokenRequests(), 1 + retry) << retry;
    advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 2 + retry; })) << retry;
  }
  // Six more intervals pass without a request, so the retries have really stopped and are not
  // merely late.
  advanceSeconds(120);
  EXPECT_EQ(tokenRequests(), 2 + OrvoLiteDesktop::kMaxActivationRetries);
  // Running out of retries is not treated as a failure: the number keeps its activating state and
  // notice, and no connection is tried.
  EXPECT_TRUE(desktop->state().activating);
  EXPECT_EQ(notice(), kClaimed + QStringLiteral(" is activating."));
  EXPECT_TRUE(client->connects.isEmpty());
}

// The same claim as above, but the fourth token request succeeds. That must end the activating
// state, enable the number button again and lead on to the registration.
TEST_F(CallsPageTest, AnActivatedNumberRegistersWithForce) {
  signIn();
  offerNumbers();
  backend.phoneFunctions().claim = {{"status", "processing"}};
  refuseTokens(3);  // the opening's request, the one 3 s after the claim, the first retry
  open(true);
  ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 1; }));
  ASSERT_TRUE(click(QStringLiteral("orvo-phone-choose-number")));
  // The leading 1 is optional, so "1631" has to find the same row as "631".
  search(QStringLiteral("1631"));
  ASSERT_TRUE(click(QStringLiteral("orvo-number-row-0")));
  ASSERT_TRUE(waitUntilSettled([&] { return !dialog(); }));
  // Request 2 comes at 3 s and request 3 at 23 s, both refused; request 4 at 43 s finds the queue
  // empty and succeeds.
  advanceSeconds(3 + 20 + 20);
  // The notice now names kMemberNumber, not kClaimed: the number from the successful token answer
  // replaces the one kept since the claim.
  ASSERT_TRUE(waitUntil([&] { return notice() == kMemberNumber + QStringLiteral(" is ready."); })) << notice().toStdString();
  EXPECT_FALSE(desktop->state().activating);
  EXPECT_TRUE(find<OrvoButton>(QStringLiteral("orvo-phone-choose-number"))->isEnabled());
  finishRegistration();
  // The journal lists what the client was asked to do in order, so nothing may come before the
  // connection.
  EXPECT_EQ(client->journal.first(), "connect");
}

// Here the claim's answer is left at the backend's default, which makes the number ready at once:
// no activating state, no 3 s wait and no movement of the clock.
TEST_F(CallsPageTest, AnActiveClaimIsReadyAndRegistersAtOnce) {
  signIn();
  offerNumbers();
  // Only the opening's request is refused, so the page starts without a number and the next token
  // request succeeds.
  refuseTokens(1);
  open(true);
  ASSERT_TRUE(waitUntil([&] { return tokenRequests() == 1; }));
  ASSERT_TRUE(click(QStringLiteral("orvo-phone-choose-number")));
  search(QStringLiteral("631"));
  ASSERT_TRUE(click(QStringLiteral("orvo-number-row-0")));
  ASSERT_TRUE(waitUntilSettled([&] { return !dialog(); }));
  // The ready notice names the claimed number, so it comes from the claim's answer and not from a
  // token.
  EXPECT_EQ(notice(), kClaimed + QStringLiteral(" is ready."));
  EXPECT_EQ(numberButton(), kClaimed + QStringLiteral(" • READY"));
  ASSERT_TRUE(waitUntil([&] { return client->connects.size() == 1; }));
  EXPECT_EQ(tokenRequests(), 2);  // the registration's own token
}

// The number is ready as soon as its token is there, but the registration can still fail later.
// Its reason must then replace the ready notice, which would otherwise go on promising a working
// phone.
TEST_F(CallsPageTest, AFailedRegistrationAfterTheReadyNumberSaysWhy) {
  signIn();
  open(true);
  ASSERT_TRUE(waitUntil([&] { return client->connects.size() == 1; }));
  EXPECT_EQ(notice(), kMemberNumber + QStringLiteral(" is ready."));
  // The provider never says it is ready.
  advanceSeconds(18);
  ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("The secure calling service did not finish registering."); }))
      << notice().toStdString();
}

// Walks one dialog through its outcomes in turn: a bad area code, no numbers, a claim that fails,
// a search still running, a cancel and a reopening. The order matters, since offerNumbers()
// changes what later searches find.
TEST_F(CallsPageTest, TheNumberDialogSaysWhatEachSearchAndClaimGave) {
  openReadyPhone();
  ASSERT_TRUE(click(QStringLiteral("orvo-phone-choose-number")));
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_TRUE(find(QStringLiteral("orvo-number-intro")) != nullptr);
  // A tap outside never closes it.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_NE(dialog(), nullptr);

  // Two digits are too few, with or without the optional 1, so the dialog answers with the rule
  // for area codes.
  search(QStringLiteral("12"));
  ASSERT_TRUE(waitUntil([&] { return !dialogStatus().isEmpty(); }));
  EXPECT_EQ(dialogStatus(), "Enter a three-digit U.S. area code (optional leading 1).");
  // No numbers have been offered yet, so the same dialog reports an empty search and stays open
  // for another try.
  search(QStringLiteral("631"));
  ASSERT_TRUE(waitUntil([&] { return dialogStatus() == QStringLiteral("No numbers were available. Try another area code."); }));

  offerNumbers();
  auto& claims = backend.phoneFunctions().scripted[QStringLiteral("claimQuorrelNumber")];
  // Valid JSON with status 200, but its result is a number and not an object. The dialog has to
  // treat that as a failed claim: it stays open and shows a sentence.
  claims.append(FunctionReply::raw(200, QByteArray("{\"result\": 7}")));
  search(QStringLiteral("631"));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("orvo-number-row-0")) != nullptr; }));
  ASSERT_TRUE(click(QStringLiteral("orvo-number-row-0")));
  ASSERT_TRUE(waitUntil([&] { return !dialogStatus().isEmpty(); }));
  EXPECT_NE(dialog(), nullptr);
  EXPECT_FALSE(dialogStatus().isEmpty());

  // A running search holds back: CANCEL and back wait for it; the area code stays for next time.
  auto gate = std::make_shared<TestGate>();
  // The answer waits at the gate until release(), which holds the dialog in the middle of its
  // search for the checks that follow. The empty list gives no rows to claim.
  backend.phoneFunctions().scripted[QStringLiteral("searchQuorrelNumbers")].append(
      FunctionReply::result({{"searchId", "search-8"}, {"numbers", nlohmann::ordered_json::array()}}).heldBy(gate));
  search(QStringLiteral("516"));
  ASSERT_TRUE(waitUntil([&] { return !find<OrvoButton>(QStringLiteral("orvo-number-cancel"))->isEnabled(); }));
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("orvo-number-find"))->text(), "SEARCHING…");
  // False means that going back closed nothing; after the search has ended the same gesture closes
  // the dialog and returns true.
  EXPECT_FALSE(systemBack());
  EXPECT_NE(dialog(), nullptr);
  gate->release();
  // CANCEL becoming enabled again shows that the answer has arrived; clicking earlier would meet a
  // disabled button.
  ASSERT_TRUE(waitUntil([&] { return find<OrvoButton>(QStringLiteral("orvo-number-cancel"))->isEnabled(); }));
  ASSERT_TRUE(click(QStringLiteral("orvo-number-cancel")));
  ASSERT_TRUE(waitUntilSettled([&] { return !dialog(); }));
  EXPECT_EQ(desktop->state().phoneProfile->phoneNumber, kMemberNumber);  // cancelling changes nothing
  // The area code is kept in the desktop's state and not in the dialog, so it survives the close
  // and fills the field of the next dialog.
  EXPECT_EQ(desktop->state().areaCodeText, "516");
  ASSERT_TRUE(click(QStringLiteral("orvo-phone-choose-number")));
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
  EXPECT_EQ(window->findChild<OrvoTextField*>(QStringLiteral("orvo-number-area-code"))->text(), "516");
  EXPECT_TRUE(systemBack());
  ASSERT_TRUE(waitUntilSettled([&] { return !dialog(); }));
  EXPECT_TRUE(desktopOpen());
}

// Goes through the life of a dialled number: refused when empty or too short, cut off at the
// limit, edited by backspace, then called and hung up with the same button.
TEST_F(CallsPageTest, TheDialPadEditsTheNumberAndPlacesCalls) {
  openReadyPhone();
  // Nothing has been typed, so the press gives a notice and no call.
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  EXPECT_EQ(notice(), "Enter a number first.");
  dial(QStringLiteral("12345"));
  EXPECT_EQ(notice(), QString());  // a key clears the notice
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  ASSERT_TRUE(waitUntil([&] { return notice() == QStringLiteral("Enter a valid 10-digit U.S. phone number."); }));
  EXPECT_EQ(dialText(), "12345");  // the text stays as typed

  // The 25th character is ignored.
  dial(QStringLiteral("6789*#0123456789*#01"));
  // Five characters were there and twenty more were pressed, 25 in all. The last one, a 1, is
  // dropped, so the text ends in "*#0".
  EXPECT_EQ(dialText(), "123456789*#0123456789*#0");
  dial(QStringLiteral("9"));
  // The text already has its 24 characters, so the 9 changes nothing.
  EXPECT_EQ(dialText().size(), OrvoLiteDesktop::kMaxDialCharacters);
  EXPECT_EQ(dialText(), "123456789*#0123456789*#0");

  // Backspace: the last character, or exactly a selected range.
  ASSERT_TRUE(click(QStringLiteral("lite-call-backspace")));
  EXPECT_EQ(dialText(), "123456789*#0123456789*#");
  // Position 3 with length 6 selects "456789"; one press removes those six characters and nothing
  // else.
  find<OrvoTextField>(QStringLiteral("lite-call-number"))->lineEdit()->setSelection(3, 6);
  ASSERT_TRUE(click(QStringLiteral("lite-call-backspace")));
  EXPECT_EQ(dialText(), "123*#0123456789*#");
  // The cursor stands before the first character with nothing selected. Backspace on the pad takes
  // no notice of the cursor and still removes the last character, here the "#".
  find<OrvoTextField>(QStringLiteral("lite-call-number"))->lineEdit()->setCursorPosition(0);
  ASSERT_TRUE(click(QStringLiteral("lite-call-backspace")));
  EXPECT_EQ(dialText(), "123*#0123456789*");

  while (!dialText().isEmpty()) ASSERT_TRUE(click(QStringLiteral("lite-call-backspace")));
  dial(QStringLiteral("2125550199"));
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  ASSERT_TRUE(waitUntil([&] { return client->invites.size() == 1; }));
  // Ten digits are sent with "+1" in front, while the display keeps them as they were typed.
  EXPECT_EQ(client->invites[0].destination, "+12125550199");
  EXPECT_EQ(dialText(), "2125550199");
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::connecting; }));
  EXPECT_EQ(actionLabel(), "END CALL");
  EXPECT_EQ(find<OrvoText>(QStringLiteral("lite-active-call-status"))->text(), "CONNECTING");
  // The edge handle opens the in-call panel, which needs a connected call, so it is absent while
  // connecting.
  EXPECT_EQ(find(QStringLiteral("in-call-edge-handle")), nullptr);
  // The button that placed the call now ends it; no answer from the other side is needed first.
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  ASSERT_TRUE(waitUntil([&] { return !desktop->state().lastCall.isBusy(); }));
  EXPECT_EQ(actionLabel(), "CALL");
  EXPECT_EQ(find(QStringLiteral("lite-active-call")), nullptr);
}

// The pad has two uses. With a connected call its keys go out as tones and leave the dialled
// number alone; on hold they are refused with a notice, and they work again once the call is
// resumed.
TEST_F(CallsPageTest, DuringAConnectedCallTheKeysSendTones) {
  openReadyPhone();
  callReported(OrvoProviderCallState::active);
  ASSERT_EQ(stage(), OrvoCallStage::active);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("lite-active-call-status"))->text(), "CALL ACTIVE");
  EXPECT_NE(find(QStringLiteral("in-call-edge-handle")), nullptr);
  dial(QStringLiteral("5#"));
  // The number of the running call is still shown, without the "5#" just pressed.
  EXPECT_EQ(dialText(), "2125550199");
  EXPECT_TRUE(client->journal.contains("tone 5"));
  EXPECT_TRUE(client->journal.contains("tone #"));

  client->lastCall->report(OrvoProviderCallState::held);
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::held; }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("lite-active-call-status"))->text(), "ON HOLD");
  dial(QStringLiteral("7"));
  // The key is refused with a reason and not kept for later: "tone 7" is missing from the journal.
  EXPECT_EQ(notice(), "Keypad tones require a connected, unheld call.");
  EXPECT_FALSE(client->journal.contains("tone 7"));
  client->lastCall->report(OrvoProviderCallState::active);
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::active; }));
  dial(QStringLiteral("8"));
  EXPECT_EQ(notice(), QString());  // a tone that went clears the failure's notice
  EXPECT_TRUE(client->journal.contains("tone 8"));
}

// While a call comes in, the big button answers instead of dialling, and the card offers decline
// and answer. The mute button and the edge handle belong to later stages and must be absent.
TEST_F(CallsPageTest, AnIncomingCallIsAnsweredFromThePage) {
  openReadyPhone();
  client->sendInvite(QStringLiteral("in-1"), QStringLiteral("+16315550123"), QStringLiteral("Ada"));
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::incoming; }));
  EXPECT_EQ(actionLabel(), "ANSWER");
  EXPECT_EQ(find<OrvoText>(QStringLiteral("lite-active-call-status"))->text(), "INCOMING CALL");
  EXPECT_NE(find(QStringLiteral("lite-call-decline")), nullptr);
  EXPECT_NE(find(QStringLiteral("lite-call-answer")), nullptr);
  EXPECT_EQ(find(QStringLiteral("in-call-mute")), nullptr);
  EXPECT_EQ(find(QStringLiteral("in-call-edge-handle")), nullptr);
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  ASSERT_TRUE(waitUntil([&] { return client->accepts.size() == 1; }));
}

// The provider names the caller by the address it was given, which need not be a short number.
TEST_F(CallsPageTest, ACallersLongAddressStaysInsideAPhonesWidth) {
  // The word has no place where a line could break and the link has few, so wrapping at word ends
  // would push both past the window's edge.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  // Counts across the rounds so that every invitation has an id of its own.
  int invite = 0;
  for (const QString& address : {word, link}) {
    SCOPED_TRACE(address.left(12).toStdString());
    openReadyPhone();
    window->resize(420, 900);
    client->sendInvite(QStringLiteral("in-%1").arg(++invite), address, QStringLiteral("Ada"));
    ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::incoming; }));
    auto* peer = find<OrvoText>(QStringLiteral("lite-active-call-peer"));
    // The peer must already show this round's address; measuring sooner could judge the text of
    // the round before.
    ASSERT_TRUE(waitUntil([&] { return peer && peer->isVisible() && peer->text() == address; })) << (peer ? peer->text().toStdString() : "");
    QStringList outside;
    // The wait's own result is not used: `outside` keeps the texts found at the last try, and the
    // check below names them if the layout has not settled within the time.
    waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(window.get())).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    // Ends this round's call, so that the next one does not find the page already in the incoming
    // stage.
    desktop->declineCall();
    ASSERT_TRUE(waitUntil([&] { return stage() != OrvoCallStage::incoming; }));
  }
}

// Opening the panel during ringing is remembered as a wish. The state says open at once, but the
// panel is built only when the call becomes active, without a second press.
TEST_F(CallsPageTest, TheKeypadButtonWhileRingingOpensThePanelOnceTheCallIsActive) {
  openReadyPhone();
  callReported(OrvoProviderCallState::ringing);
  ASSERT_EQ(stage(), OrvoCallStage::ringing);
  ASSERT_TRUE(click(QStringLiteral("in-call-open-keypad")));
  EXPECT_TRUE(desktop->state().callPanelOpen);
  EXPECT_EQ(find(QStringLiteral("in-call-glass-panel")), nullptr);
  client->lastCall->report(OrvoProviderCallState::active);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("in-call-glass-panel")) != nullptr; }));
  // The handle would open what is already open, so it gives way to the panel.
  EXPECT_EQ(find(QStringLiteral("in-call-edge-handle")), nullptr);
}

// No signIn() here. The call button and the number button each give their own sentence, and the
// dialog does not open.
TEST_F(CallsPageTest, SignedOutTheControlsSaySo) {
  open(true);
  dial(QStringLiteral("2125550199"));
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  EXPECT_EQ(notice(), "Sign in to make ORVO calls.");
  ASSERT_TRUE(click(QStringLiteral("orvo-phone-choose-number")));
  EXPECT_EQ(notice(), "Sign in to choose your ORVO number.");
  EXPECT_EQ(dialog(), nullptr);
  // Without a call service, tones say it is missing.
  open(true, false, false);
  // Calls the desktop directly, since the sentence under test belongs to sendDtmf() and not to a
  // key on the page.
  desktop->sendDtmf(QStringLiteral("1"));
  EXPECT_EQ(notice(), "The calling service is unavailable.");
}

// Every key of the pad can be brought into the window and pressed by a click at its middle, at
// the sizes the desktop is used at, also with a notice under the grid; none is ever cut.
TEST_F(CallsPageTest, EveryDialKeyCanBeReachedAndPressedAtEverySize) {
  // One window to try the pad in. `notice` adds a line that takes height from the page, which is
  // what could push the last row out of reach.
  struct Case {
    const char* name;
    QSize size;
    bool branded;
    bool notice;
  };
  const Case cases[] = {
      {"1280 x 720 as a card", QSize(1280, 720), true, false},
      {"1280 x 720 as a card with a notice", QSize(1280, 720), true, true},
      {"420 x 900", QSize(420, 900), true, false},
      {"420 x 900 with a notice", QSize(420, 900), true, true},
      {"a short phone window", QSize(420, 560), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openAt(c.size, c.branded, true);
    // Pressing the call button with nothing dialled is enough to raise a notice.
    if (c.notice) {
      ASSERT_TRUE(scrollUntilClickable(find(QStringLiteral("lite-call-action")), 2, 0, 0));
      ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
      ASSERT_TRUE(waitUntil([&] { return !notice().isEmpty() && find(QStringLiteral("lite-call-notice")); }));
    }
    // From the last row up, as a user looks for the key that is not there.
    for (int i = 11; i >= 0; --i) {
      // The index runs from 11 down to 0, so the twelve keys are visited from the bottom row to
      // the top.
      const QString key = QString::fromLatin1(orvo_lite::kDialKeys[i].key);
      SCOPED_TRACE(key.toStdString());
      QWidget* target = find(QStringLiteral("lite-dial-") + key);
      ASSERT_NE(target, nullptr);
      ASSERT_TRUE(scrollUntilClickable(target, 2, 0, 0));
      // Wholly inside the window and not clipped by anything around it.
      EXPECT_EQ(target->visibleRegion().boundingRect(), target->rect());
      EXPECT_TRUE(window->rect().contains(QRect(target->mapTo(window.get(), QPoint()), target->size())));
      // A key must not be made smaller than 48 to fit the window; the page scrolls instead.
      EXPECT_GE(target->height(), 48);
    }
    // The last row by clicks at the window, each key brought into view first.
    for (const char* key : {"*", "0", "#"}) {
      // Each click can move the page, so a key is looked up and scrolled into view again just
      // before it is pressed.
      QWidget* target = find(QStringLiteral("lite-dial-") + QString::fromLatin1(key));
      ASSERT_TRUE(scrollUntilClickable(target, 2, 0, 0));
      ASSERT_TRUE(click(target->objectName()));
    }
    // The number was empty before, so exactly this text shows that each of the three clicks met
    // its own key once.
    EXPECT_EQ(dialText(), "*0#");
    // Pressing keys also clears the notice raised at the start of the round.
    EXPECT_EQ(notice(), QString());
    while (!dialText().isEmpty()) desktop->removeDialCharacter(-1, -1);
  }
}

// However tall the grid is made, its four rows of keys and their gaps lie within it: a key cut at
// the grid's bottom cannot be pressed whole.
TEST(KeyGridSizing, TheFourRowsFitEveryHeightTheGridIsGiven) {
  for (const double scale : {1.0, 1.25, 1.5}) {
    SCOPED_TRACE(scale);
    // A height of zero asks for the smallest sizes the grid will use at this scale.
    const orvo_lite::KeyGrid::Sizing smallest = orvo_lite::KeyGrid::sizingFor(0, scale);
    // Four keys and the three gaps between them. Keys of 48 with gaps of 8, for example, would
    // need 4 * 48 + 3 * 8 = 216. Below this height the rows cannot fit, so the loop starts here.
    const int least = int(std::ceil(4 * smallest.keyHeight + 3 * smallest.rowGap));
    // The failing heights are collected first, so that one message shows the whole range and not
    // just its first height.
    QStringList overflowing, tooSmall;
    for (int height = least; height <= 480; ++height) {
      const orvo_lite::KeyGrid::Sizing s = orvo_lite::KeyGrid::sizingFor(height, scale);
      // Half a point is allowed for rounding; beyond that the last row would pass the grid's
      // bottom.
      if (4 * s.keyHeight + 3 * s.rowGap > height + 0.5) overflowing << QString::number(height);
      if (s.keyHeight < 48) tooSmall << QString::number(height);
    }
    EXPECT_TRUE(overflowing.isEmpty()) << "rows pass the grid's bottom at heights " << overflowing.join(' ').toStdString();
    EXPECT_TRUE(tooSmall.isEmpty()) << "keys under 48 high at heights " << tooSmall.join(' ').toStdString();
  }
}

// On a phone at the largest text, in the app's frame, a person dialling sees the whole pad and
// the call button without scrolling, also while a notice of one or two lines stands above it.
TEST_F(CallsPageTest, OnAPhoneAtTheLargestTextThePadAndCallStayInViewUnderANotice) {
  // A page state to measure. `press` names the widget that raises the notice, null for none, and
  // `lines` is the number of lines the notice then takes at this width and text size.
  struct Case {
    const char* name;
    const char* press;  // what the person presses first, or nothing
    int lines;
  };
  const Case cases[] = {
      {"no notice", nullptr, 0},
      {"a notice of one line", "lite-call-action", 1},        // signed out, a number typed
      {"a notice of two lines", "orvo-phone-choose-number", 2},  // signed out
  };
  // Set by the second case and read by the third, so the cases have to stay in this order.
  int oneLine = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so that no notice of the case before is left on the page.
    PhoneRig rig(1.5);
    OrvoLiteDesktopInputs inputs;
    inputs.platformLabel = QStringLiteral("linux");
    inputs.openCalls = true;
    inputs.auth = auth.get();
    inputs.voice = voice.get();
    auto* calls = new OrvoLiteDesktop(inputs, &pages, &clock);
    ASSERT_TRUE(rig.show(new OrvoTamberloRouteFrame(calls, {}, {}, {})));
    // A digit is in the display before anything is pressed, so that the pad is measured as it
    // looks in use.
    calls->appendDialCharacter(QStringLiteral("2"));
    if (c.press) {
      QWidget* target = waitClickableNamed(&rig.window, QString::fromLatin1(c.press));
      ASSERT_NE(target, nullptr);
      QTest::mouseClick(rig.window.windowHandle(), Qt::LeftButton, {}, target->mapTo(&rig.window, target->rect().center()));
    }
    auto* notice = rig.window.findChild<orvo_lite::InlineNotice*>(QStringLiteral("lite-call-notice"));
    ASSERT_NE(notice, nullptr);
    // Shown and laid out at the height its lines take, or hidden.
    ASSERT_TRUE(waitUntil([&] {
      // A wrapped text gets its final height only after its width is known. Waiting until the
      // height fits the width keeps the checks below from measuring a page that is still moving.
      return c.lines == 0 ? !notice->isVisible() : notice->isVisible() && notice->height() == notice->heightForWidth(notice->width());
    }));
    QStringList hidden;
    const auto inView = [&](const QString& name) {
      QWidget* w = nullptr;
      // Several widgets can carry the same name, so the one that is visible is taken. If none is,
      // `w` stays null and the name counts as hidden.
      for (QWidget* candidate : rig.window.findChildren<QWidget*>(name)) {
        if (candidate->isVisible()) w = candidate;
      }
      return w && w->visibleRegion().boundingRect() == w->rect() &&
             rig.window.rect().contains(QRect(w->mapTo(&rig.window, QPoint()), w->size()));
    };
    // Tries again until the layout has settled. The result is not used, because `hidden` keeps the
    // names from the last try for the message below.
    waitUntil([&] {
      hidden.clear();
      QStringList names{QStringLiteral("lite-call-action")};
      for (const orvo_lite::DialKeySpec& key : orvo_lite::kDialKeys) names << QStringLiteral("lite-dial-") + QLatin1String(key.key);
      for (const QString& name : names) {
        if (!inView(name)) hidden << name;
      }
      return hidden.isEmpty();
    }, 2000);
    EXPECT_TRUE(hidden.isEmpty()) << "not wholly in view: " << hidden.join(", ").toStdString();
    // The notice of two lines is what the case says it is, now that the page is laid out.
    if (c.lines == 1) oneLine = notice->height();
    // More than 10 taller than the notice of one line, so that a small difference in rounding
    // cannot pass for a second line.
    if (c.lines == 2) EXPECT_GT(notice->height(), oneLine + 10) << notice->sentence().toStdString();
  }
}

// The wheel over the keys scrolls the page when the window is too short for the whole pad.
TEST_F(CallsPageTest, TheWheelOverTheKeysScrollsThePage) {
  openAt(QSize(1280, 600), true, true);
  ASSERT_TRUE(scrollUntilClickable(find(QStringLiteral("lite-call-action")), 2, 0, 0));
  ASSERT_TRUE(click(QStringLiteral("lite-call-action")));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("lite-call-notice")) != nullptr; }));
  auto* scroll = find<QScrollArea>(QStringLiteral("lite-calls-scroll"));
  ASSERT_NE(scroll, nullptr);
  // There must be something to scroll, or the wheel could not move the page whatever the keys did
  // with it.
  ASSERT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->maximum() > 0; }));
  QWidget* key = find(QStringLiteral("lite-dial-5"));
  // Starting from the top, any value above zero afterwards comes from the wheel.
  scroll->verticalScrollBar()->setValue(0);
  // A notch of the wheel at the window, over the key, as the windowing system gives it.
  const QPointF at = key->mapTo(window.get(), QPointF(key->rect().center()));
  // An angle of -120 is one notch downwards in Qt's units. Given to the window and not to the key,
  // the event takes the usual way to the widget under the pointer and on to the scroll area if the
  // key leaves it alone.
  QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(), QPoint(0, -120));
  // Delivers what is queued at once, so that the wait below starts after the wheel event.
  QWindowSystemInterface::flushWindowSystemEvents();
  EXPECT_TRUE(waitUntil([&] { return scroll->verticalScrollBar()->value() > 0; }));
}

// On the keypad, digits, "*", "#", Backspace and Enter typed at the window do what the pad's keys,
// its backspace and its call button do; other segments and shortcuts leave the number alone.
TEST_F(CallsPageTest, TheKeyboardDialsOnTheKeypad) {
  openReadyPhone();
  // `type` sends the keys and `dialled` is the text expected on the display; the number is emptied
  // before each case.
  struct Case {
    const char* name;
    std::function<void()> type;
    const char* dialled;
  };
  QWindow* handle = window->windowHandle();
  // Sends the keys to the window, so that the focus decides which widget sees them first. A '<' in
  // the text stands for Backspace.
  const auto keys = [handle](const char* text, Qt::KeyboardModifiers modifiers = {}) {
    for (const char* c = text; *c; ++c) {
      if (*c == '<') QTest::keyClick(handle, Qt::Key_Backspace, modifiers);
      else QTest::keyClick(handle, *c, modifiers);
    }
  };
  const Case cases[] = {
      {"digits and signs", [&] { keys("12*#0"); }, "12*#0"},
      {"Shift for the signs", [&] { keys("3*#", Qt::ShiftModifier); }, "3*#"},
      {"the number pad", [&] { keys("456*", Qt::KeypadModifier); }, "456*"},
      {"backspace removes the last", [&] { keys("789<"); }, "78"},
      {"the focus on the display", [&] {
         // With the focus in the display its own line edit could take the keys as well. "55<6"
         // must give "56": a digit entered twice or a backspace done twice would show.
         find<OrvoTextField>(QStringLiteral("lite-call-number"))->lineEdit()->setFocus();
         keys("55<6");
       }, "56"},
      {"shortcuts are not digits", [&] { keys("12", Qt::ControlModifier); }, ""},
      {"another segment", [&] {
         // The desktop leaves the keypad for the typing and comes back for the check, which finds
         // the number still empty.
         desktop->setCallsTab(1);
         keys("12");
         desktop->setCallsTab(0);
       }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (!desktop->state().dialText.isEmpty()) desktop->removeDialCharacter(-1, -1);
    c.type();
    EXPECT_EQ(dialText(), QString::fromLatin1(c.dialled));
  }
  while (!desktop->state().dialText.isEmpty()) desktop->removeDialCharacter(-1, -1);
  keys("2125550199");
  // Return acts as the call button, so the number goes out with "+1" in front just as after a
  // click.
  QTest::keyClick(handle, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return client->invites.size() == 1; }));
  EXPECT_EQ(client->invites[0].destination, "+12125550199");
  ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::connecting; }));
  // The Enter of the number pad is a separate key in Qt and must work too; with a call in progress
  // it ends it.
  QTest::keyClick(handle, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(waitUntil([&] { return !desktop->state().lastCall.isBusy(); })) << "Enter ends the call as the button does";
}

// The call card's round buttons stand on the page's own ground and the in-call panel's header
// buttons on the dark glass: in every look, at a phone's size and a desktop's, their icons read.
TEST_F(CallsPageTest, TheCallControlsReadOnTheirGroundInEveryLook) {
  signIn();
  // The calling client is kept while the page is opened again for each look, so it is registered
  // once and a call that is still active is used again.
  bool registered = false;
  for (const QSize size : {QSize(420, 900), QSize(1280, 720)}) {
    for (const Look& look : kLooks) {
      SCOPED_TRACE(look.name);
      SCOPED_TRACE(size.width());
      // The look has to be set before openAt(), which builds the page with it.
      appLook = look;
      openAt(size, true, true);
      if (!registered) finishRegistration();
      registered = true;
      if (stage() != OrvoCallStage::active) callReported(OrvoProviderCallState::active);
      ASSERT_TRUE(waitUntil([&] { return stage() == OrvoCallStage::active; }));
      // Measures one button by name. An ASSERT inside returns from the lambda only, so the buttons
      // after it are still measured.
      const auto reads = [&](const char* key) {
        SCOPED_TRACE(key);
        QWidget* button = waitClickableNamed(window.get(), QString::fromLatin1(key));
        ASSERT_NE(button, nullptr);
        // Reads the 24-point square in the middle, where the icon is, so that the button's rim
        // does not count as ink.
        const InkReading reading = readInkOf(window.get(), button, middleSquare(button, 24));
        // The icon must stand out from what is really painted behind it by a contrast ratio of at
        // least 3.
        EXPECT_GE(reading.ratio, 3.0) << describe(reading).toStdString();
      };
      for (const char* key : {"in-call-mute", "in-call-speaker", "in-call-open-keypad"}) reads(key);
      ASSERT_TRUE(click(QStringLiteral("in-call-open-keypad")));
      reads("in-call-dismiss");
      ASSERT_TRUE(click(QStringLiteral("in-call-open-notes")));
      // The transparency button is shown only beside the notes, so they are opened first. The
      // dismiss button is read again because the panel's contents have changed.
      reads("in-call-transparency");
      reads("in-call-dismiss");
      ASSERT_TRUE(click(QStringLiteral("in-call-dismiss")));
      // The next round needs the call card's buttons, which the open panel would cover.
      ASSERT_TRUE(waitUntil([&] { return !desktop->state().callPanelOpen; }));
    }
  }
}

}  // namespace
