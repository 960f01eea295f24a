// The persona chat pane offscreen, against the fake functions host (history, verses, chef) and the
// loopback chat backend: load, send and answer, every failure with its sentence and nothing lost,
// resets whose answer was lost, an account change while a reply is pending, the journal, the
// study hand-off and Revoru Vuru.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>

#include "app/chat/pages/orvo_tamberlo_chat_chrome.h"
#include "app/chat/pages/real_chat_pane.h"
#include "app/common/orvo_error.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_root_ports.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/writing/orvo_method_channel_vavu_ruvez_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/toolkit/orvo_lists.h"
#include "tests/chat/chat_cloud_rig.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/writing/scripted_correction_service.h"

using nlohmann::ordered_json;
using orvo::test::ChatBackendServer;
using orvo::test::FunctionReply;
using orvo::test::ScriptedCorrectionService;
using orvo::test::TestResponse;
using orvo::test::waitUntil;

namespace {

// The conversation id seeded into the fake host. It comes back in the session id of chat requests
// and as the expected id of a reset, which is how the tests see that the pane uses the loaded
// conversation.
const QString kIdA = QStringLiteral("0123456789abcdef0123456789abcdef");

// Stands in for the journal and keeps what was saved. unlocked decides whether the pane saves
// directly or opens the journal page; refuse makes a save fail although the journal is open.
struct FakeJournal : OrvoJournalSavePort {
  bool unlocked = true;
  bool refuse = false;
  QList<std::pair<QString, QString>> saved;
  bool isUnlocked() const override { return unlocked; }
  QCoro::Task<void> saveConversation(QString source, QString text) override {
    if (!unlocked) throw OrvoStateError(QStringLiteral("Unlock the journal before saving."));
    if (refuse) throw OrvoArgumentError(QStringLiteral("source"), QStringLiteral("Unsupported journal conversation source."));
    saved.append({source, text});
    // Makes this function a coroutine, so the errors thrown above are stored in the task and
    // surface where the pane awaits it, not at the call.
    co_return;
  }
};

OrvoDestination persona(const QString& id) {
  if (id == "jesus") return {id, "Rizova Zirez", "Jesus", QColor::fromRgba(0xFF6C2BD9), "auto_awesome"};
  if (id == "word") return {id, "Zorure Dazo", "Word", QColor::fromRgba(0xFFC62828), "menu_book"};
  if (id == "god") return {id, "Duzezu Viz", "God", QColor::fromRgba(0xFFFFD700), "church"};
  // An unknown id still gives a complete destination with the id as its titles. The test with
  // "bogus" relies on this to open a pane that has no chat route.
  return {id, id == "chef" ? "Revoru Vuru" : id, id == "chef" ? "Revoru Vuru" : id, QColor::fromRgba(0xFFFFD700), "chat_bubble"};
}

// Joins the pane to the cloud rig, which supplies the sign-in, the functions host and its call
// log. A test seeds the host, calls open(), acts, and then waits with idle() or waitUntil before
// checking, since the pane's work finishes through the event loop.
class ChatPaneTest : public ::testing::Test, public orvo::test::ChatCloudRig {
 protected:
  ChatPaneTest() {
    chat.route("/chat/jesus", ChatBackendServer::reply({{"response", "Peace be with you."}}));
    chat.route("/chat/word", ChatBackendServer::reply({{"response", "In the beginning."}}));
    // The registered builder keeps the inputs it is given, so a test can play the journal page by
    // calling onBack or onDraftSaved itself.
    pages.set<OrvoSimpleJournalInputs>([this](const OrvoSimpleJournalInputs& in) {
      journalPage = in;
      ++journalPages;
      auto* page = new QWidget;
      page->setObjectName("journal-page");
      return page;
    });
  }
  // The order matters. The window goes first, because the pane holds pointers to the engine, the
  // journal and the page registry. Then the held corrections are released and the events they
  // leave behind are run, while the members they may touch still exist.
  ~ChatPaneTest() override {
    window.reset();
    service.releaseHeld();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }

  // adjust runs after the defaults are filled in and before the pane is built, so it can replace
  // any input. A second call in the same test replaces the window, the navigator and the pane.
  RealChatPane* open(const QString& id, std::function<void(OrvoRealChatPaneInputs&)> adjust = {}) {
    OrvoRealChatPaneInputs in;
    in.destination = persona(id);
    in.auth = auth.get();
    in.onConnectAccount = [this] { ++connects; };
    in.onOpenCommunity = [this] { ++communities; };
    in.onClose = [this] { ++closes; };
    if (adjust) adjust(in);
    RealChatPaneServices s;
    s.correctionEngine = &engine;
    s.journal = &journal;
    s.pages = &pages;
    s.chat.baseUrl = chat.baseUrl();
    s.chat.network.ssl = chat.clientSslConfiguration();
    s.chat.clock = &chatClock;
    // The pane and its chat client share one fake clock, so a single advanceSeconds() moves time
    // for both.
    s.clock = &chatClock;
    // Read at this moment, so a test that needs a turn builder must set livingTurn before it calls
    // open().
    s.navigatorLivingTurn = livingTurn;
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    pane = new RealChatPane(std::move(in), std::move(s));
    navigator->push(new OrvoRoute(pane, "/chat"));
    window->resize(900, 700);
    window->show();
    settle();
    return pane;
  }
  // Several passes, because handling one event can queue the next. It does not wait for the
  // network or for time to pass; waitUntil is for that.
  void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  // Waits until nothing of the pane's is running any more.
  void idle() {
    // An ASSERT in a helper leaves only the helper. After a timeout the failure is recorded and
    // the test goes on with its next line. The leading check of pane keeps a deleted pane from
    // being dereferenced.
    ASSERT_TRUE(waitUntil([&] {
      return pane && !pane->loadingHistory() && !pane->refreshing() && !pane->awaitingReply() && !pane->finalizing() &&
             !pane->savingJournal();
    }));
    settle();
  }
  void type(const QString& text) { pane->setComposerText(text); }
  // Returns once the pane is at rest, whether the send worked or failed. Saved copies may still be
  // on their way by then, so tests wait for the transcript separately. Tests that act in the
  // middle of a send call launch themselves.
  void sendNow() {
    orvo::test::launch(pane->send());
    idle();
  }
  // Gives the lines the same "user: " and "assistant: " form as the host's transcript, so the
  // shown and the saved conversation can be compared with the same strings.
  QStringList shown() const {
    QStringList lines;
    for (const RealChatPane::LocalMessage& m : pane->messages()) lines << QString(m.fromUser ? "user: " : "assistant: ") + m.text;
    return lines;
  }
  QString status() const { return pane->statusText().value_or(QString()); }
  QList<orvo::test::ChatRequest> chatRequests() const { return chat.requests(); }

  orvo::test::TempHome home;
  OrvoFakeClock chatClock;
  ChatBackendServer chat;
  // The correction members depend on their order: the channel is built from this service's end,
  // and the engine from the channel and the presence.
  ScriptedCorrectionService service;
  OrvoFakeClock writingClock;
  OrvoMethodChannelVavuRuvezTextEngine channel{&service.appEnd(), writingClock};
  OrvoVavuRuvezPresence presence;
  OrvoVavuRuvezAdaptiveTextEngine engine{channel, presence, std::nullopt};
  FakeJournal journal;
  OrvoPageRegistry pages;
  std::optional<OrvoSimpleJournalInputs> journalPage;
  int journalPages = 0;
  OrvoNavigatorLivingTurn livingTurn;
  int connects = 0, communities = 0, closes = 0;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  // Becomes null when the pane is deleted along with its window, so a stale pointer is never
  // followed.
  QPointer<RealChatPane> pane;
};

TEST_F(ChatPaneTest, LoadsSendsAndAnswersIntoTheSavedConversation) {
  const QString uid = signIn("ada", "Ada Lovelace");
  functions.of(uid, "jesus") = {kIdA, {{"m1", "Hello", "user"}, {"m2", "Welcome.", "assistant"}}};
  open("jesus");
  idle();
  EXPECT_EQ(shown(), (QStringList{"user: Hello", "assistant: Welcome."}));
  EXPECT_EQ(pane->shownArea(), static_cast<QWidget*>(pane->messageList()));
  ASSERT_EQ(pane->bubbles().size(), 2);
  // The signed-in person's display name labels their own bubbles, and the persona's title labels
  // the answers.
  EXPECT_EQ(pane->bubbles().at(0)->accessibleName(), "Ada Lovelace said: Hello");
  EXPECT_EQ(pane->bubbles().at(1)->accessibleName(), "Rizova Zirez said: Welcome.");

  // The surrounding blanks are typed on purpose: the list, the request and the saved transcript
  // must all hold the trimmed text.
  type("  Teach me to pray  ");
  sendNow();
  EXPECT_EQ(shown(), (QStringList{"user: Hello", "assistant: Welcome.", "user: Teach me to pray", "assistant: Peace be with you."}));
  EXPECT_EQ(pane->composerText(), "");
  EXPECT_EQ(status(), "");
  ASSERT_EQ(chatRequests().size(), 1);
  EXPECT_EQ(chatRequests().first().body["message"], "Teach me to pray");
  // The session id is built from the account, the persona and the conversation id, so another
  // account or a reset conversation gets a different backend session.
  EXPECT_EQ(chatRequests().first().body["session_id"], ("orvo_" + uid + "_jesus_" + kIdA).toStdString());
  // Four is the two seeded messages plus the question and its answer. Both are written after the
  // reply is already shown, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return functions.transcript(uid, "jesus").size() == 4; }));
  EXPECT_EQ(functions.transcript(uid, "jesus").mid(2), (QStringList{"user: Teach me to pray", "assistant: Peace be with you."}));
  // An answer from this persona is also recorded as a verse, in a call of its own.
  ASSERT_TRUE(waitUntil([&] { return backend.callsOf("appendZurodideZeziVerse").size() == 1; }));
  EXPECT_EQ(backend.callsOf("appendZurodideZeziVerse").first().data["text"], "Peace be with you.");
}

TEST_F(ChatPaneTest, EveryFailureOfAnAnswerShowsItsSentenceAndKeepsTheDraft) {
  const QString uid = signIn("ada");
  open("jesus");
  idle();

  // The reply is shown but its saved copy is refused.
  functions.shapeNext("appendOrvoConversationMessage", [](FunctionReply reply) { return reply; });
  // The first append, the user's message, is let through unchanged by the shape above, so this
  // failure falls on the second one, which saves the reply. The answer stays on screen and only
  // the status tells of the missing copy.
  functions.failNext("appendOrvoConversationMessage", FunctionReply::error("INTERNAL", "down"));
  type("First");
  sendNow();
  ASSERT_TRUE(waitUntil([&] { return !status().isEmpty(); }));
  EXPECT_EQ(status(), "Reply received. Its saved copy could not be confirmed.");
  EXPECT_EQ(shown(), (QStringList{"user: First", "assistant: Peace be with you."}));

  // The backend fails; then it times out.
  chat.route("/chat/jesus", ChatBackendServer::reply({{"detail", "Upstream failed"}}, 502));
  type("Second");
  sendNow();
  // The server's own "Upstream failed" is not shown; the user gets a fixed sentence instead, and
  // the sent text returns to the composer.
  EXPECT_EQ(status(), "Your message could not complete. Check your connection and try Send again. Your draft is still here.");
  EXPECT_EQ(pane->composerText(), "Second");
  EXPECT_EQ(shown().last(), "user: Second") << "the message stays in the list";
  ASSERT_TRUE(waitUntil([&] { return functions.transcript(uid, "jesus").contains("user: Second"); }))
      << "its saved copy is still written";

  chat.route("/chat/jesus", ChatBackendServer::stalled());
  type("");
  type("Third");
  orvo::test::launch(pane->send());
  // The third request counts "First" and "Second" before it. Waiting for it to arrive makes sure
  // the clock jump below hits a request that is really pending.
  ASSERT_TRUE(waitUntil([&] { return pane->awaitingReply() && chat.requestCount() == 3; }));
  EXPECT_EQ(pane->trailingItem()->findChildren<OrvoZurevLoader*>().size(), 1) << "the small loader while waiting";
  EXPECT_FALSE(pane->brandedHeader()->resetButton()->isEnabled());
  // Moves the fake clock past the reply's time limit, so the timeout happens without a real wait
  // of three minutes.
  chatClock.advanceSeconds(181);
  idle();
  EXPECT_EQ(status(), "The chat service timed out. Check your connection and try Send again. Your draft is still here.");
  EXPECT_EQ(pane->composerText(), "Third");

  // The sent text comes back only into an empty composer.
  chat.route("/chat/jesus", ChatBackendServer::reply({{"detail", "no"}}, 500));
  type("Fourth");
  orvo::test::launch(pane->send());
  ASSERT_TRUE(waitUntil([&] { return pane->awaitingReply(); }));
  // Typed while the failing answer is still pending. Putting "Fourth" back would overwrite these
  // words, so the draft is restored only when the composer is empty.
  type("newer words");
  idle();
  EXPECT_EQ(pane->composerText(), "newer words");
}

TEST_F(ChatPaneTest, AResetWhoseReplyWasLostBlocksSendingAndResendsTheSameId) {
  const QString uid = signIn("ada");
  functions.of(uid, "jesus") = {kIdA, {{"m1", "Hello", "user"}}};
  open("jesus");
  idle();
  // The host handles the reset but its answer never arrives, so the pane cannot know whether the
  // old conversation still exists.
  functions.shapeNext("resetOrvoConversation", [](FunctionReply reply) { return reply.lost(); });
  orvo::test::launch(pane->refreshConversation());
  idle();
  EXPECT_EQ(status(), "Conversation could not be refreshed. Please try again.");
  EXPECT_EQ(shown(), QStringList{"user: Hello"}) << "the shown messages stay";
  ASSERT_TRUE(pane->tryAgainButton());
  EXPECT_TRUE(pane->tryAgainButton()->isEnabled());
  // Until the reset is settled, a message could end up in the wrong conversation, so sending is
  // blocked. The next lines try it anyway and no request leaves.
  EXPECT_FALSE(pane->composer()->sendButton()->isEnabled());
  type("Blocked");
  sendNow();
  EXPECT_EQ(chat.requestCount(), 0);

  orvo::test::launch(pane->refreshConversation());
  idle();
  const auto resets = backend.callsOf("resetOrvoConversation");
  ASSERT_EQ(resets.size(), 2);
  // The new conversation id is chosen by the pane and kept for the retry. Identical data lets the
  // host recognise the same reset; a fresh id would ask for a second one.
  EXPECT_EQ(resets.at(0).data, resets.at(1).data);
  EXPECT_EQ(resets.at(0).data["expectedConversationId"], kIdA.toStdString());
  EXPECT_TRUE(pane->messages().isEmpty());
  EXPECT_TRUE(pane->freshConversation());
  EXPECT_EQ(pane->shownArea(), static_cast<QWidget*>(pane->emptyState()));
  type("After");
  sendNow();
  // The message after the reset uses the id sent with the reset, not the seeded one.
  EXPECT_EQ(chatRequests().last().body["session_id"],
            ("orvo_" + uid + "_jesus_" + QString::fromStdString(resets.at(0).data["conversationId"].get<std::string>())).toStdString());
}

TEST_F(ChatPaneTest, SigningInAsAnotherAccountWhileAReplyIsPendingDropsIt) {
  const QString ada = signIn("ada");
  // Bea signs in first only so that her uid is known and her conversation can be seeded. Ada is
  // signed in again before the pane opens.
  const QString bea = signIn("bea");
  functions.of(bea, "jesus") = {kIdA, {{"m9", "Bea's own", "user"}}};
  signIn("ada");
  open("jesus");
  idle();
  // The gate holds the reply at the server, so the test decides when it lands: only after the
  // account has changed.
  auto gate = std::make_shared<orvo::test::TestGate>();
  TestResponse held = ChatBackendServer::reply({{"response", "For Ada only."}});
  held.heldBy = gate;
  chat.route("/chat/jesus", held);
  type("Ada asks");
  orvo::test::launch(pane->send());
  ASSERT_TRUE(waitUntil([&] { return pane->awaitingReply() && chat.requestCount() == 1; }));
  // A draft written while waiting belongs to Ada as well, and must be gone when Bea's conversation
  // appears.
  type("Ada's next draft");

  signIn("bea");
  ASSERT_TRUE(waitUntil([&] { return pane->historyReady() && !pane->loadingHistory(); }));
  EXPECT_EQ(shown(), QStringList{"user: Bea's own"});
  EXPECT_EQ(pane->composerText(), "");
  gate->release();
  // One line in Ada's transcript is her question, saved although she has left. A second line would
  // mean that the late answer had been written too.
  ASSERT_TRUE(waitUntil([&] { return chat.requests().size() == 1 && functions.transcript(ada, "jesus").size() == 1; }));
  settle();
  QTest::qWait(50);  // time for a wrong landing
  EXPECT_EQ(shown(), QStringList{"user: Bea's own"}) << "Ada's answer lands nowhere";
  EXPECT_EQ(functions.transcript(ada, "jesus"), QStringList{"user: Ada asks"}) << "and is not saved";
  EXPECT_FALSE(pane->awaitingReply());
}

TEST_F(ChatPaneTest, SavesToTheJournalWhetherItIsUnlockedOrLocked) {
  const QString uid = signIn("ada");
  functions.of(uid, "word") = {kIdA, {{"m1", "Hi", "user"}, {"m2", "In the beginning.", "assistant"}}};
  open("word");
  idle();
  orvo::test::launch(pane->saveToJournal());
  idle();
  ASSERT_EQ(journal.saved.size(), 1);
  // The journal has its own name for the source: the persona "word" is saved as "livingWord".
  EXPECT_EQ(journal.saved.first().first, "livingWord");
  // The text opens with the persona's title, then each message follows after a blank line, the
  // user's as "You" and the answers under the title.
  EXPECT_EQ(journal.saved.first().second, "Zorure Dazo\n\nYou: Hi\n\nZorure Dazo: In the beginning.");
  EXPECT_EQ(status(), "Saved to Journal.");

  journal.unlocked = false;
  orvo::test::launch(pane->saveToJournal());
  // With the journal locked nothing is saved directly. The journal page is pushed over the chat
  // with the conversation as its draft, which makes two routes.
  ASSERT_TRUE(waitUntil([&] { return journalPages == 1 && navigator->routes().size() == 2; }));
  EXPECT_EQ(journalPage->draft->source, "livingWord");
  EXPECT_FALSE(pane->brandedHeader()->saveButton()->isEnabled()) << "one save at a time";
  // Leaving the page ends the save that was waiting on it. The route is removed and the status
  // keeps the sentence from the earlier save.
  journalPage->onBack();
  idle();
  EXPECT_EQ(navigator->routes().size(), 1);
  EXPECT_EQ(status(), "Saved to Journal.") << "going back changes nothing";
  pane->prepareConversation();
  orvo::test::launch(pane->saveToJournal());
  ASSERT_TRUE(waitUntil([&] { return journalPages == 2; }));
  // Reporting the draft as saved ends the wait in the other way, with the same sentence as a
  // direct save.
  journalPage->onDraftSaved();
  idle();
  EXPECT_EQ(status(), "Saved to Journal.");

  journal.unlocked = true;
  journal.refuse = true;
  orvo::test::launch(pane->saveToJournal());
  idle();
  // The journal's own reason for refusing is not shown, only this general sentence.
  EXPECT_EQ(status(), "Conversation could not be saved.");
}

TEST_F(ChatPaneTest, ASignedOutPaneTakesTypingAndAsksForAnAccount) {
  open("god");
  idle();
  EXPECT_EQ(pane->shownArea(), static_cast<QWidget*>(pane->emptyState()));
  type("Are you there?");
  sendNow();
  // Without an account the text is neither sent nor lost, and the pane offers a button to connect
  // one.
  EXPECT_EQ(status(), "Sign in to your Firebase account to send. Your draft is still here.");
  EXPECT_EQ(pane->composerText(), "Are you there?");
  ASSERT_TRUE(pane->connectButton());
  pane->connectButton()->click();
  EXPECT_EQ(connects, 1);

  type("   ");
  // A draft of blanks counts as empty, so this send only moves the focus to the editor.
  sendNow();
  EXPECT_TRUE(pane->composer()->editor()->hasFocus()) << "blanks only take the focus";

  type("Still mine");
  const QString uid = signIn("ada");
  functions.of(uid, "god") = {kIdA, {}};
  // Signing in makes the pane load the account's conversation. Waiting for that call first keeps
  // idle() from passing before the load has begun.
  ASSERT_TRUE(waitUntil([&] { return backend.callsOf("listOrvoConversationMessages").size() == 1; }));
  idle();
  EXPECT_EQ(pane->composerText(), "") << "a draft never passes to an account";
  EXPECT_EQ(status(), "");
}

TEST_F(ChatPaneTest, AFailedLoadOffersTryAgain) {
  signIn("ada");
  // The call itself succeeds, but "messages" is a number and not a list. An answer of the wrong
  // shape must count as a failed load, not as an empty conversation.
  functions.failNext("listOrvoConversationMessages", FunctionReply::result({{"messages", 1}}));
  open("jesus");
  idle();
  EXPECT_EQ(status(), "Saved conversation could not be loaded.");
  ASSERT_TRUE(pane->tryAgainButton());
  EXPECT_FALSE(pane->composer()->sendButton()->isEnabled());
  // The bad answer was set up for one call only, so this retry reaches the host's normal one and
  // clears the failure.
  pane->tryAgainButton()->click();
  idle();
  EXPECT_EQ(status(), "");
  EXPECT_TRUE(pane->historyReady() && !pane->historyFailed());
}

TEST_F(ChatPaneTest, TypingWhileTheSendIsCorrectedEndsTheSend) {
  signIn("ada");
  open("jesus");
  idle();
  // The correction service stays silent, which holds the send in its finalizing step, before
  // anything has gone to the chat backend.
  service.setScript([](const ScriptedCorrectionService::Call&) { return ScriptedCorrectionService::Answer::silence(); });
  type("Hello thre");
  orvo::test::launch(pane->send());
  ASSERT_TRUE(waitUntil([&] { return pane->finalizing() && service.heldCount() == 1; }));
  type("Hello there, friend");
  // The correction comes back after the text has changed. Going on would send words the user has
  // already replaced, so the send ends: no request, no message in the list, and the newer text
  // stays.
  service.answerHeld(ScriptedCorrectionService::reply(10, {}));
  idle();
  EXPECT_EQ(chat.requestCount(), 0);
  EXPECT_EQ(pane->composerText(), "Hello there, friend");
  EXPECT_TRUE(pane->messages().isEmpty());
}

TEST_F(ChatPaneTest, AStudyHandOffNamesTheMissingServiceAndSavesNothing) {
  const QString uid = signIn("ada");
  int interactions = 0;
  // Shared by both halves of this test. It sets a provider that fails, and the second half
  // replaces that provider after calling it.
  const auto handOff = [&](OrvoRealChatPaneInputs& in) {
    in.destination.title = "Jesus";
    in.initialDraft = QStringLiteral("What does John 3:16 mean?");
    in.navigatorUlProvider = [](QString) -> QCoro::Task<ordered_json> {
      throw OrvoStateError(QStringLiteral("Didedevad UL is unavailable."));
      // Never reached, but it makes the lambda a coroutine, so the error travels inside the task
      // and surfaces where the pane awaits it.
      co_return ordered_json();
    };
    in.onNavigatorInteraction = [&] { ++interactions; };
  };
  open("jesus", handOff);
  idle();
  EXPECT_EQ(pane->composerText(), "What does John 3:16 mean?");
  sendNow();
  EXPECT_EQ(status(), "Didedevad UL is unavailable. Your draft is still here.");
  EXPECT_EQ(pane->composerText(), "What does John 3:16 mean?");
  EXPECT_TRUE(pane->messages().isEmpty());
  // The study context is fetched before anything else is done with the message, so its failure
  // leaves no request, no message in the list and no saved copy.
  EXPECT_EQ(chat.requestCount(), 0);
  EXPECT_TRUE(backend.callsOf("appendOrvoConversationMessage").isEmpty());
  type("A new question");
  // Only the typing counts as an interaction. Filling in the initial draft and the failed send did
  // not.
  EXPECT_EQ(interactions, 1);

  // With a provider and the navigator's turn builder the built text is asked, the typed one kept.
  livingTurn = [](const QString& question, const ordered_json& context) {
    // With the context {"default": ["voice"]} the question becomes "STUDY What does John 3:16
    // mean? voice".
    return "STUDY " + question + " " + QString::fromStdString(context["default"][0].get<std::string>());
  };
  open("jesus", [&](OrvoRealChatPaneInputs& in) {
    handOff(in);
    // Must come after handOff(in), which would otherwise put the failing provider back.
    in.navigatorUlProvider = [](QString) -> QCoro::Task<ordered_json> { co_return ordered_json{{"default", {"voice"}}}; };
  });
  idle();
  sendNow();
  ASSERT_EQ(chat.requestCount(), 1);
  EXPECT_EQ(chatRequests().first().body["message"], "STUDY What does John 3:16 mean? voice");
  ASSERT_TRUE(waitUntil([&] { return functions.transcript(uid, "jesus").size() == 2; }));
  // The saved conversation keeps the question as the user typed it; the built text goes only to
  // the chat backend.
  EXPECT_EQ(functions.transcript(uid, "jesus").first(), "user: What does John 3:16 mean?");
}

TEST_F(ChatPaneTest, RevoruVuruAnswersWithTheRecipeBodyAndRecordsNoVerse) {
  signIn("ada");
  int loads = 0;
  open("chef");
  idle();
  EXPECT_EQ(pane->brandedHeader(), nullptr);
  ASSERT_TRUE(pane->ownHeader() && pane->aboutButton());
  type("Something warm with lentils");
  sendNow();
  // This persona is answered by a cloud function and not by the chat backend, so the call log is
  // checked instead of chat.requests().
  ASSERT_EQ(backend.callsOf("runOrvoPrivateChef").size(), 1);
  EXPECT_EQ(shown().last(), "assistant: Lentil soup\n\nSimmer the lentils until soft.");
  // Gives a wrongly started verse call time to show up before the log is found empty.
  settle();
  EXPECT_TRUE(backend.callsOf("appendZurodideZeziVerse").isEmpty());
  (void)loads;

  pane->aboutButton()->click();
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().size() == 2 || window->findChild<OrvoDialogBox*>("chat-about-dialog"); }));
}

TEST_F(ChatPaneTest, ADestinationWithoutAChatRouteFailsItsSends) {
  signIn("ada");
  open("bogus");
  idle();
  type("Hello?");
  sendNow();
  EXPECT_EQ(status(), "Your message could not complete. Check your connection and try Send again. Your draft is still here.");
  // The send fails inside the pane, because no route belongs to this id. The user still sees the
  // same sentence as for a backend failure.
  EXPECT_EQ(chat.requestCount(), 0);
}

// A long word or a pasted link, in a message, an answer, a refusal or the voice line, stays
// inside a phone-wide window: every text holding it wraps within the window and shows all of its
// lines, and every bubble keeps to the window.
TEST_F(ChatPaneTest, ALongWordStaysInsideAPhoneWideWindow) {
  // 150 letters without a single place to break: a text that wraps only between words would run
  // far past the 420 wide window.
  const QString word = QString(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(40, u'a') + QStringLiteral("/") +
                       QString(60, u'b') + QStringLiteral("?q=") + QString(40, u'c');
  struct Case {
    const char* name;
    QString text;
    // Says how the text reaches the pane: as a stored message, as the reply, as an error from the
    // study provider, or as the voice line.
    enum Where { history, answer, refusal, voice } where;
  };
  const Case cases[] = {
      {"my message", word, Case::history},
      {"a link in my message", link, Case::history},
      {"an answer", QStringLiteral("See ") + link, Case::answer},
      {"a refusal", word, Case::refusal},
      {"the voice line", QStringLiteral("Voice input failed: ") + word, Case::voice},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString uid = signIn("ada");
    functions.of(uid, "jesus") = {kIdA, {}};
    if (c.where == Case::history) functions.of(uid, "jesus") = {kIdA, {{"m1", c.text, "user"}}};
    chat.route("/chat/jesus", ChatBackendServer::reply({{"response", c.text.toStdString()}}));
    open("jesus", [&](OrvoRealChatPaneInputs& in) {
      if (c.where != Case::refusal) return;
      const QString refused = c.text;
      // The text is captured by value because the provider is called long after this setup lambda
      // has returned.
      in.navigatorUlProvider = [refused](QString) -> QCoro::Task<ordered_json> {
        throw OrvoStateError(refused);
        co_return ordered_json();
      };
    });
    // Narrowed after opening, so the texts must wrap again for the new width and not just start
    // out at it.
    window->resize(kWidth, 900);
    idle();
    if (c.where == Case::answer || c.where == Case::refusal) {
      type("Hello");
      sendNow();
    }
    if (c.where == Case::voice) pane->composer()->setVoiceState({OrvoTrinityVoicePhase::error, c.text});
    // The last 30 characters are enough to find each widget holding the text, even where a
    // sentence or a name stands before it.
    const QString probe = c.text.right(30);
    QList<QWidget*> holders;
    for (OrvoMessageBubble* bubble : pane->bubbles()) {
      if (bubble->text().contains(probe)) holders << bubble;
    }
    for (OrvoText* text : window->findChildren<OrvoText*>()) {
      if (text->text().contains(probe)) holders << text;
    }
    // Without this the loops below would run over nothing and the case would pass with the text
    // missing.
    ASSERT_FALSE(holders.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
      for (QWidget* holder : holders) {
        if (!holder->isVisible()) return false;
        // A height equal to heightForWidth means there is room for all the wrapped lines. Layout
        // takes several passes to get there, which is why this is polled.
        if (holder->height() != holder->heightForWidth(holder->width())) return false;
      }
      return true;
    }));
    for (QWidget* holder : holders) {
      // Positions are compared in the window's coordinates, since a holder may sit inside several
      // nested widgets.
      const QRect box(holder->mapTo(window.get(), QPoint()), holder->size());
      EXPECT_GE(box.left(), 0) << qPrintable(holder->objectName());
      // QRect::right() is the last pixel inside the box, so the limit for a 420 wide window is
      // 419.
      EXPECT_LE(box.right(), kWidth - 1) << qPrintable(holder->objectName()) << " ends at " << box.right();
      if (auto* bubble = qobject_cast<OrvoMessageBubble*>(holder)) {
        // The widget can fit the window while the bubble painted in it does not, so the bubble is
        // checked against its own widget too.
        EXPECT_LE(bubble->bubbleRect().right(), bubble->width());
      }
    }
    // Removes the pane before the next case signs in and reseeds the conversation, so the old pane
    // cannot react to either.
    window.reset();
  }
}

}  // namespace
