// The fixtures of the community page tests: an adapter record whose operations the test answers
// and holds (FakeCommunity) on a navigator whose top page the test controls, with the fake clock
// for the 30-second refresh and the 5-second poll; and the whole stack over the test servers.
#pragma once

#include <gtest/gtest.h>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <memory>
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/community/orvo_online_adapter.h"
#include "app/community/pages/orvo_lite_social_hub.h"
#include "app/community/pages/qnm_composer.h"
#include "app/community/pages/qnm_conversations.h"
#include "app/community/pages/qnm_profile_pages.h"
#include "app/community/pages/qnm_thread_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/common/orvo_network.h"
#include "app/community/orvo_online_service.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_social_session.h"
#include "tests/support/orvo_wait.h"

namespace qnmtest {

// Two people cover the tests: a message of one's own comes from "alice" and shows as "You", any
// other comes from "bob". Both kinds are marked mergeable, and no time is set, so a test that
// depends on either has to change the returned value.
inline OrvoSocialMessage message(const QString& id, const QString& text, bool mine = false) {
  OrvoSocialMessage m;
  m.id = id;
  m.text = text;
  m.senderName = mine ? QStringLiteral("You") : QStringLiteral("Bob");
  m.senderId = mine ? QStringLiteral("alice") : QStringLiteral("bob");
  m.isMine = mine;
  m.isMergeable = true;
  return m;
}

// The backend as the adapter record shows it: a conversation's messages, sends and merges recorded.
struct FakeCommunity {
  // Counted on entry, so a load that is still held or goes on to fail is included.
  int loads = 0;
  bool failLoads = false;
  // Each hold parks its operation: while the optional has a value, a call records itself and then
  // waits until the test calls complete(). Set it before the call is made. The fail flags are read
  // after the wait, so a test can still choose the outcome while the call is parked.
  std::optional<OrvoCompletion<void>> holdLoad, holdSend, holdBubbles;
  bool failSend = false, failSave = false;
  QList<OrvoSocialMessage> stored;  // what the store holds for "pair"
  // Changed by mergeBubbles and handed out by the next bubble read, so a page sees a merge when it
  // reads again.
  OrvoChatBubbleLayout layout;
  QList<OrvoConversationDraft> sends;
  QList<QStringList> merges;
  int bubbleReads = 0;
  QList<OrvoSocialProfile> saved;
  // Rooms, contacts and prayers.
  QHash<QString, QList<OrvoSocialMessage>> roomStore;  // by room id
  // Its size also numbers the stored posts, see postRoomMessage.
  QList<OrvoRoomDraft> posts;
  bool failPost = false, failRooms = false, failMembership = false, failShare = false, failAdd = false;
  std::optional<OrvoCompletion<void>> holdPost, holdMembership, holdShare;
  int roomReads = 0;
  // The room id with true for joining and false for leaving, in the order asked; refused changes
  // are listed too.
  QList<std::pair<QString, bool>> memberships;
  QStringList begun;  // uids asked for a conversation
  // While unset, a begun conversation names the uid that was asked for. Set to "mallory", asking
  // for "dan" returns the id "chat-dan" with the peer "mallory", which a page has to refuse.
  std::optional<QString> answerPeer;  // the peer a begun conversation names instead of the asked one
  QStringList zezedAdds;
  QList<OrvoPrayerDraft> prayers;
  QHash<QString, OrvoConversationSummary> lookups;  // what the conversation lookup answers, by id

  // Builds the record that pages call in place of a real backend. The lambdas hold a pointer to
  // this object, so it must stay at one address and outlive the record. A parked call reaches that
  // pointer through the lambda stored in the record, not through its own coroutine frame, so the
  // record must also live until the call has ended.
  std::shared_ptr<OrvoSocialAdapter> record() {
    auto a = std::make_shared<OrvoSocialAdapter>();
    a->backendLabel = QStringLiteral("Firebase");
    a->loadInitialData = [this]() -> QCoro::Task<OrvoSocialInitialData> {
      ++loads;
      if (holdLoad) {
        // The copy belongs to the coroutine frame, so the wait does not hang on the optional,
        // which a test may refill meanwhile. Copies share one state: complete() on the optional
        // also ends this wait.
        OrvoCompletion<void> hold = *holdLoad;
        co_await hold.wait();
      }
      if (failLoads) throw OrvoStateError(QStringLiteral("Quenmar account changed. Reopen the community."));
      OrvoSocialInitialData data;
      data.profile.name = QStringLiteral("Alice");
      data.profile.ringCount = 3;
      // One conversation with a peer and one without. "pair" names "bob" as the other person,
      // while "group" has no peer uid and so cannot pass for a private conversation. Rooms and
      // contacts are not filled in.
      data.conversations = {{QStringLiteral("pair"), QStringLiteral("Bob"), QStringLiteral("hi"), QStringLiteral("bob")},
                            {QStringLiteral("group"), QStringLiteral("Bob, Dan"), QString(), std::nullopt}};
      co_return data;
    };
    a->conversationBubbles = [this](QString) -> QCoro::Task<OrvoSocialBubbleSnapshot> {
      ++bubbleReads;
      if (holdBubbles) {
        OrvoCompletion<void> hold = *holdBubbles;
        co_await hold.wait();
      }
      OrvoSocialBubbleSnapshot s;
      s.messages = stored;
      // The same messages again by id, built from the same list so that the two views agree.
      for (const OrvoSocialMessage& m : stored) s.messagesById.insert(m.id, m);
      s.bubbleGroups = layout;
      co_return s;
    };
    a->sendConversationMessage = [this](OrvoConversationDraft draft) -> QCoro::Task<OrvoSocialActionResult> {
      // Recorded before the hold and the failure, so a test can count sends that are still waiting
      // or were refused. The text is not added to stored: a test that wants it to come back in a
      // read puts it there itself.
      sends << draft;
      if (holdSend) {
        OrvoCompletion<void> hold = *holdSend;
        co_await hold.wait();
      }
      if (failSend) throw OrvoStateError(QStringLiteral("Sign in again to use Quenmar."));
      co_return OrvoSocialActionResult{true, QStringLiteral("Message sent.")};
    };
    a->mergeBubbles = [this](QString chat, QString source, QString destination) -> QCoro::Task<void> {
      merges << QStringList{chat, source, destination};
      // merge() may give no layout; value_or then keeps the present one, so a refused merge is
      // recorded but changes nothing.
      layout = layout.merge(source, destination).value_or(layout);
      co_return;
    };
    a->saveProfile = [this](OrvoSocialProfile profile) -> QCoro::Task<OrvoSocialActionResult> {
      saved << profile;
      if (failSave) throw OrvoStateError(QStringLiteral("Quenmar account changed. Reopen the community."));
      co_return OrvoSocialActionResult{true, QStringLiteral("Shared profile saved.")};
    };
    a->roomMessages = [this](QString roomId) -> QCoro::Task<QList<OrvoSocialMessage>> {
      ++roomReads;
      if (failRooms) throw OrvoStateError(QStringLiteral("This room is unavailable."));
      // value() gives an empty list for a room without messages and does not create an entry for
      // it.
      co_return roomStore.value(roomId);
    };
    a->postRoomMessage = [this](OrvoRoomDraft draft) -> QCoro::Task<OrvoSocialActionResult> {
      posts << draft;
      if (holdPost) {
        OrvoCompletion<void> hold = *holdPost;
        co_await hold.wait();
      }
      if (failPost) throw OrvoStateError(QStringLiteral("This room is unavailable."));
      // The draft is already in posts here, so the first post gets "p1". Refused posts use up a
      // number as well: after one failure the first accepted post is "p2".
      OrvoSocialMessage posted = message(QStringLiteral("p%1").arg(posts.size()), draft.text, true);
      roomStore[draft.roomId] << posted;
      co_return OrvoSocialActionResult{true, QStringLiteral("Posted to Quenmar.")};
    };
    a->setMembership = [this](QString roomId, bool join) -> QCoro::Task<OrvoSocialActionResult> {
      memberships << std::make_pair(roomId, join);
      if (holdMembership) {
        OrvoCompletion<void> hold = *holdMembership;
        co_await hold.wait();
      }
      if (failMembership) throw OrvoStateError(QStringLiteral("Room membership is unavailable."));
      // The fake keeps no membership of its own. Whether a room counts as joined is left to the
      // session that the page updates.
      co_return OrvoSocialActionResult{true, join ? QStringLiteral("Joined room.") : QStringLiteral("Left room.")};
    };
    a->beginConversationByUid = [this](QString uid) -> QCoro::Task<OrvoConversationSummary> {
      begun << uid;
      // For "bob" this gives the id "chat-bob", the title "BOB", an empty text and the peer "bob",
      // unless answerPeer names someone else.
      co_return OrvoConversationSummary{QStringLiteral("chat-") + uid, uid.toUpper(), QString(), answerPeer.value_or(uid)};
    };
    a->addZezed = [this](QString username) -> QCoro::Task<OrvoContact> {
      zezedAdds << username;
      if (failAdd) throw OrvoStateError(QStringLiteral("No member has that username."));
      OrvoContact contact;
      // Asked for "Eve", the answer has the id "uid-Eve" and "Eve" as both name and handle. The id
      // lets a test tell the returned member from a contact that was typed in.
      contact.id = QStringLiteral("uid-") + username;
      contact.name = username;
      contact.handle = username;
      co_return contact;
    };
    a->sharePrayer = [this](OrvoPrayerDraft draft) -> QCoro::Task<OrvoSocialActionResult> {
      prayers << draft;
      if (holdShare) {
        OrvoCompletion<void> hold = *holdShare;
        co_await hold.wait();
      }
      if (failShare) throw OrvoStateError(QStringLiteral("This private conversation is unavailable."));
      co_return OrvoSocialActionResult{true, QStringLiteral("Prayer sent.")};
    };
    a->loadConversation = [this](QString id) -> QCoro::Task<OrvoConversationSummary> {
      // Checked first because value() on a missing id would return an empty summary, and the
      // caller would take it for a conversation that was found.
      if (!lookups.contains(id)) throw OrvoStateError(QStringLiteral("This private conversation is unavailable."));
      co_return lookups.value(id);
    };
    return a;
  }
};

// Runs pages without any server. A test pushes a page above the empty root, advances the fake
// clock to set off its timers, and calls settle() or waits for a condition so that the page's
// coroutines can go on.
class QuenmarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvoLoadFonts();
    // Set before any page is built, so that the timers of the pages run on the clock the test
    // advances.
    session->clock = &clock;
    presentation = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
    navigator = new OrvoNavigator;
    presentation->setChild(navigator);
    // The root stays at the bottom: popping a page uncovers it, and a test can tell that
    // everything above is closed when one route is left.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("root")));
    presentation->resize(480, 800);
    presentation->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // The window takes the navigator and its pages with it, while the session, adapter and clock
    // they use are still there.
    presentation.reset();
    // Popped pages waiting for their deletion stop their timers on this clock before it goes.
    settle();
  }
  // Pushes a page; a later cover() lies above it.
  void push(QWidget* page) {
    navigator->push(new OrvoRoute(page, QStringLiteral("page")));
    settle();
  }
  void cover() { push(new QWidget); }
  // One event can post another, as when a coroutine resumes and updates a widget, hence several
  // passes. Deferred deletions are sent by hand because processEvents() alone does not carry them
  // out here. Nothing waits for real time to pass, so work that needs it calls for waitUntil
  // instead.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Each call makes a new context over the same session and adapter, so a page opened later finds
  // the drafts and lists an earlier one left.
  QnmContext context() { return QnmContext{session, adapter, qnmOpenOn(navigator)}; }
  QnmThreadPage* openPair() {
    auto* page = new QnmThreadPage(context(), {QStringLiteral("pair"), QStringLiteral("Bob"), {}, QStringLiteral("bob")}, false);
    push(page);
    return page;
  }

  // The order of these members matters. They are built from the top and destroyed from the bottom:
  // the backend must exist before the adapter is made from it, and the clock must outlast whatever
  // has timers on it.
  OrvoFakeClock clock;
  FakeCommunity backend;
  // Shared because a call can finish after its page has been deleted and still has to clear a
  // draft here.
  std::shared_ptr<QnmSession> session = std::make_shared<QnmSession>();
  std::shared_ptr<OrvoSocialAdapter> adapter = backend.record();
  std::unique_ptr<OrvoTamberloPresentation> presentation;
  OrvoNavigator* navigator = nullptr;
};


// The whole community stack: the document store and the message function on their test servers,
// the real document-store client, collaboration service and adapter, signed in as alice.

class QuenmarStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvoLoadFonts();
    OrvoOnlineOptions options;
    options.documentsRoot = store.documentsRoot();
    options.client = &network;
    // The service, the session and the document server run on one clock, so a single advance moves
    // the refreshes and the stored times together.
    options.clock = &cloud.clock;
    OrvoAuthController* auth = cloud.auth.get();
    // The token and uid are passed as functions, so the service asks for the sign-in when it needs
    // it instead of keeping a copy. The plain auth pointer stays valid because cloud owns the
    // controller and is destroyed after the service.
    service = std::make_shared<OrvoOnlineService>([auth]() { return auth->requireIdToken(); },
                                                  [auth]() { return auth->uid(); }, options);
    collaboration = std::shared_ptr<OrvoSocialCollaboration>(cloud.connect());
    // The opening callback answers false and shows nothing; these tests open conversations through
    // the social navigator instead.
    online = std::make_unique<OrvoOnlineAdapter>(
        service, collaboration, [](QWidget*, OrvoConversationSummary) -> QCoro::Task<std::optional<bool>> { co_return false; },
        [auth]() { return auth->uid(); });
    session->clock = &cloud.clock;
    const QString alice = cloud.alice, bob = cloud.bob;
    store.put("users/" + alice, {{"displayName", "Alice"}});
    store.put("users/" + bob, {{"displayName", "Bob"}});
    // A private chat of exactly alice and bob, the case that the navigator's check is expected to
    // accept.
    store.put("chats/pair", {{"participants", {alice.toStdString(), bob.toStdString()}}, {"type", "private"},
                             {"lastMessage", "hi"}, {"lastMessageTime", orvo::test::firestoreTimestampValue(1767225600000000)}});
    // The function stores what it accepts, as the backend does.
    cloud.social.onMessage = [this](const nlohmann::ordered_json& sent) {
      const QString chat = QString::fromStdString(sent.value("chatId", ""));
      const QString id = QString::fromStdString(sent.value("messageId", ""));
      // The message is filed under its chat and its own id, with the fake clock's time, so that a
      // later read of the chat can find it.
      store.put("chats/" + chat + "/messages/" + id,
                {{"text", sent.value("text", "")}, {"senderId", sent.value("uid", "")},
                 {"timestamp", orvo::test::firestoreTimestampValue(cloud.clock.nowMicros())}});
    };
    presentation = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
    navigator = new OrvoNavigator;
    presentation->setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("root")));
    presentation->resize(480, 800);
    presentation->show();
  }
  void TearDown() override {
    presentation.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Requests still under way end before the clock, store and network they use go. Each one
    // holds the service through the adapter; closing the adapter makes them end at their next step.
    const std::weak_ptr<OrvoOnlineService> inUse = service;
    // The fixture lets go of its own references here. What then keeps the service alive is a
    // request still running, and the weak pointer expires when the last of them ends.
    online.reset();
    collaboration.reset();
    service.reset();
    EXPECT_TRUE(orvo::test::waitUntil([&] { return inUse.expired(); }, 20000)) << "a request never ended";
    QCoreApplication::processEvents();
  }

  // Declaration order is needed here too: the store is built on the clock inside cloud, and the
  // network takes its TLS configuration from the store. In reverse, the network goes before the
  // store, and both go before the clock.
  orvo::test::SocialSession cloud;
  orvo::test::DocumentStoreServer store{cloud.clock};
  OrvoNetwork network{OrvoNetworkOptions{store.clientSslConfiguration()}};
  std::shared_ptr<OrvoOnlineService> service;
  std::shared_ptr<OrvoSocialCollaboration> collaboration;
  std::unique_ptr<OrvoOnlineAdapter> online;
  std::shared_ptr<QnmSession> session = std::make_shared<QnmSession>();
  std::unique_ptr<OrvoTamberloPresentation> presentation;
  OrvoNavigator* navigator = nullptr;
};

}  // namespace qnmtest
