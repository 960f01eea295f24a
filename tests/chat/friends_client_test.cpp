// The Zizerod friends client against the loopback chat backend: each friend's endpoint, one
// session per friend, Vivor's library context, and the owner checks around every wait.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include "app/chat/orvo_trinity_friends_client.h"
#include "app/chat/vivor_corpus_retriever.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_chat_backend_server.h"

using orvo::test::ChatBackendServer;
using orvo::test::ChatRequest;
using orvo::test::failureOf;
using orvo::test::launch;
using orvo::test::waitUntil;

namespace {

// A client built while signed out, a changed account and a closed client all give this same text,
// so the tests tell those cases apart by their setup, the request count and the session ids sent.
const QString kEnded = QStringLiteral("OrvoStateError: The friend conversation has ended. Sign in again.");

// Each test gets its own backend and a client already built for "anna". The callbacks handed to
// the client read the fixture's fields on every call, so a test changes the account, the token or
// the library by setting a field, without building a new client.
class FriendsClientTest : public ::testing::Test {
 protected:
  ChatBackendServer chat;
  QString uid = QStringLiteral("anna");
  int libraryLoads = 0;
  std::optional<OrvoCompletion<QString>> tokenGate;  // set: the token waits for it
  // One passage about a lamp. Questions that mention the lamp can be grounded in it, and a
  // question about oceans cannot; the Vivor tests depend on that difference.
  std::shared_ptr<const VivorCorpusRetriever> library = VivorCorpusRetriever::fromDecoded(
      {{"corpus",
        {{{"filename", "Lamp notes"},
          {"source", "Test shelf"},
          {"content", "A lamp is lit at dusk and trimmed at dawn, so that the room is never wholly dark at night."}}}}});
  bool libraryFails = false;

  // The callbacks capture `this` and read uid, tokenGate and libraryFails when they are called,
  // not when the client is made. The uid at the moment of construction still matters:
  // OnlyTheOwnerWhileOpen shows that a client made with an empty uid stays refused after one is
  // set.
  std::unique_ptr<OrvoTrinityFriendsClient> makeClient() {
    OrvoTrinityFriendsClient::Options options;
    options.chat.baseUrl = chat.baseUrl();
    options.chat.network.ssl = chat.clientSslConfiguration();
    options.library = [this]() -> QCoro::Task<std::shared_ptr<const VivorCorpusRetriever>> {
      // Counted before the first await, so a load that later throws counts too, and two loads
      // running side by side would show up as 2.
      ++libraryLoads;
      co_await OrvoCompletion<void>::completed().wait();
      if (libraryFails) throw OrvoStateError(QStringLiteral("The Vivor library could not be read."));
      co_return std::as_const(library);  // every load hands out the same library
    };
    return std::make_unique<OrvoTrinityFriendsClient>(
        [this]() -> QCoro::Task<QString> {
          // The gate is looked up at each token request, so one placed after the client was built
          // still holds the next send. With no gate the token is returned without waiting.
          if (tokenGate) co_return co_await tokenGate->wait();
          co_return QStringLiteral("id-anna");
        },
        [this]() { return uid; }, std::move(options));
  }

  // Declared last on purpose: makeClient() reads the members above, which must be initialised
  // first, and the client is destroyed before the server and the fields its callbacks use.
  std::unique_ptr<OrvoTrinityFriendsClient> client = makeClient();

  // For sends that succeed, one at a time. Expected failures go through failureOf instead, and
  // sends that must overlap go through launch, which returns before the send has finished.
  QString send(const QString& friendId, const QString& message) {
    return orvo::test::waitFor(client->send(friendId, message));
  }
};

// The friend id selects the path, and the two need not look alike: razud talks to /chat/counselor
// and dizid to /chat/guide.
TEST_F(FriendsClientTest, EachFriendTalksToItsEndpoint) {
  const struct {
    const char* friendId;
    const char* path;
  } cases[] = {
      {"redovariv", "/chat/redovariv"}, {"vivor", "/api/v1/vivor/chat"}, {"razud", "/chat/counselor"},
      {"dizid", "/chat/guide"},         {"bible", "/chat-bible"},
  };
  for (const auto& c : cases) {
    // The canned body holds both keys because Vivor's answers in the tests below come under
    // "reply" and the other friends' under "response"; one body then serves the whole table.
    chat.route(QString::fromLatin1(c.path), ChatBackendServer::reply({{"response", "Hi"}, {"reply", "Hello."}}));
    send(QString::fromLatin1(c.friendId), QStringLiteral("Good evening"));
    EXPECT_EQ(chat.requests().last().path, QString::fromLatin1(c.path));
  }
  EXPECT_EQ(chat.requestCount(), 5);
  // "counselor" and "guide" are path endings rather than friend ids, and "Vivor" differs only in
  // case, so an id must match exactly. The count stays at 5 afterwards: an unknown friend is
  // refused before anything goes on the wire.
  for (const char* unknown : {"counselor", "guide", "Vivor", ""}) {
    EXPECT_EQ(failureOf(client->send(QString::fromLatin1(unknown), QStringLiteral("Hi"))),
              QStringLiteral("OrvoArgumentError: Unknown Zizerod friend."));
  }
  EXPECT_EQ(chat.requestCount(), 5);
}

TEST_F(FriendsClientTest, ASessionPerFriendFollowsTheBackend) {
  int served = 0;
  chat.route(QStringLiteral("/chat/guide"), [&served](const ChatRequest&) {
    // The first call makes served 1 and names the session "backend-7"; each later call answers
    // with an empty id, which sets up the check that a blank never overwrites a stored session.
    return ++served == 1 ? ChatBackendServer::reply({{"response", "One."}, {"session_id", "backend-7"}})
                         : ChatBackendServer::reply({{"response", "Two."}, {"session_id", ""}});
  });
  chat.route(QStringLiteral("/chat/counselor"), ChatBackendServer::reply({{"response", "Peace."}}));
  EXPECT_EQ(send(QStringLiteral("dizid"), QStringLiteral("First")), QStringLiteral("One."));
  const QString fresh = QString::fromStdString(chat.requests().last().body["session_id"].get<std::string>());
  // Before the backend has named a session the client invents one, a random UUID, and sends it
  // with the very first message.
  EXPECT_EQ(QUuid::fromString(fresh).version(), QUuid::Random);
  EXPECT_EQ(send(QStringLiteral("dizid"), QStringLiteral("Second")), QStringLiteral("Two."));
  // The id from the first reply has replaced the client's own UUID, so the second message carries
  // the backend's choice.
  EXPECT_EQ(chat.requests().last().body["session_id"], "backend-7");
  // An empty session id from the backend keeps the stored one.
  send(QStringLiteral("dizid"), QStringLiteral("Third"));
  EXPECT_EQ(chat.requests().last().body["session_id"], "backend-7");
  // Another friend has a session of its own.
  send(QStringLiteral("razud"), QStringLiteral("Hello"));
  // Razud's reply names no session, so this id is one the client made itself. It must match
  // neither dizid's first id nor the one the backend gave dizid.
  const std::string other = chat.requests().last().body["session_id"].get<std::string>();
  EXPECT_NE(other, fresh.toStdString());
  EXPECT_NE(other, "backend-7");

  // A failed request leaves the stored session as it was.
  chat.route(QStringLiteral("/chat/guide"), ChatBackendServer::reply({{"detail", "Busy."}}, 503));
  // The error text is taken from the "detail" field of the 503 body. The fifth message then shows
  // that the session survived: it still carries "backend-7".
  EXPECT_EQ(failureOf(client->send(QStringLiteral("dizid"), QStringLiteral("Fourth"))),
            QStringLiteral("OrvoChatHttpError(http): Busy."));
  chat.route(QStringLiteral("/chat/guide"), ChatBackendServer::reply({{"response", "Back."}}));
  send(QStringLiteral("dizid"), QStringLiteral("Fifth"));
  EXPECT_EQ(chat.requests().last().body["session_id"], "backend-7");

  // Two first messages at once share one session id.
  chat.route(QStringLiteral("/chat/redovariv"), ChatBackendServer::reply({{"response", "Yes."}}));
  // Both sends start before either reply is in. The new id therefore has to be stored when it is
  // made; if it were stored only on a reply, each send would invent its own and the backend would
  // see two conversations.
  auto a = launch(client->send(QStringLiteral("redovariv"), QStringLiteral("A")));
  auto b = launch(client->send(QStringLiteral("redovariv"), QStringLiteral("B")));
  ASSERT_TRUE(waitUntil([&] { return a->done && b->done; }));
  const QList<ChatRequest> requests = chat.requests();
  // The last two requests are compared with each other, so it does not matter whether A or B
  // arrived first.
  EXPECT_EQ(requests[requests.size() - 1].body["session_id"], requests[requests.size() - 2].body["session_id"]);
}

TEST_F(FriendsClientTest, VivorIsAskedWithLibraryPassagesFromOneLoad) {
  chat.route(QStringLiteral("/api/v1/vivor/chat"), ChatBackendServer::reply({{"reply", "Keep the lamp lit."}}));
  // The second question starts while the first is still running. Both must wait on the same load,
  // which is why libraryLoads ends at 1 and not 2.
  auto a = launch(client->send(QStringLiteral("vivor"), QStringLiteral("When is the lamp lit?")));
  auto b = launch(client->send(QStringLiteral("vivor"), QStringLiteral("Who trims the lamp?")));
  ASSERT_TRUE(waitUntil([&] { return a->done && b->done; }));
  EXPECT_EQ(*a->value, QStringLiteral("Keep the lamp lit."));
  EXPECT_EQ(libraryLoads, 1);
  // A passage is sent as a numbered heading with the entry's filename and source, then its content
  // on the next line.
  EXPECT_EQ(chat.requests().first().body["corpus_context"],
            "[Rivuzo passage 1: Lamp notes — Test shelf]\nA lamp is lit at dusk and trimmed at dawn, so that the room "
            "is never wholly dark at night.");
  // A question the library cannot ground goes without context.
  send(QStringLiteral("vivor"), QStringLiteral("Tell me about oceans"));
  // The key is left out altogether rather than sent empty. The load count is still 1, so this
  // later question was judged against the library already in memory.
  EXPECT_FALSE(chat.requests().last().body.contains("corpus_context"));
  EXPECT_EQ(libraryLoads, 1);
}

// The failure is remembered: libraryFails is cleared before the second question, yet that question
// has no context either and libraryLoads stays 1. The load error never reaches the caller, who
// still gets Vivor's answer.
TEST_F(FriendsClientTest, ALibraryThatFailsToLoadMeansNoContextUntilClosed) {
  libraryFails = true;
  chat.route(QStringLiteral("/api/v1/vivor/chat"), ChatBackendServer::reply({{"reply", "Still here."}}));
  EXPECT_EQ(send(QStringLiteral("vivor"), QStringLiteral("When is the lamp lit?")), QStringLiteral("Still here."));
  libraryFails = false;
  send(QStringLiteral("vivor"), QStringLiteral("When is the lamp lit?"));
  EXPECT_FALSE(chat.requests().last().body.contains("corpus_context"));
  EXPECT_EQ(libraryLoads, 1);
}

TEST_F(FriendsClientTest, OnlyTheOwnerWhileOpen) {
  chat.route(QStringLiteral("/chat/guide"), ChatBackendServer::reply({{"response", "Yes."}}));
  // Signed out at construction: every request is refused.
  uid.clear();
  // uid is empty only while this client is built. Setting it back to "anna" does not revive the
  // client, since its owner is fixed at construction.
  auto signedOut = makeClient();
  uid = QStringLiteral("anna");
  EXPECT_EQ(failureOf(signedOut->send(QStringLiteral("dizid"), QStringLiteral("Hi"))), kEnded);

  // Another account signed in.
  uid = QStringLiteral("ben");
  // The fixture's client belongs to "anna" and compares the current account on each send. The
  // mismatch does not end it for good: the same client sends again further down, once uid is back.
  EXPECT_EQ(failureOf(client->send(QStringLiteral("dizid"), QStringLiteral("Hi"))), kEnded);
  uid = QStringLiteral("anna");

  // The account changes while the token is awaited: nothing is sent.
  tokenGate.emplace();
  auto waiting = launch(client->send(QStringLiteral("dizid"), QStringLiteral("Hi")));
  // Lets the send get as far as the token wait. Without this the account might change before the
  // send has begun, and the check at its start would refuse it instead of the one after the wait.
  QCoreApplication::processEvents();
  uid = QStringLiteral("ben");
  // The token itself arrives normally, so the refusal can only come from looking at the account
  // again after the wait.
  tokenGate->complete(QStringLiteral("id-anna"));
  ASSERT_TRUE(waitUntil([&] { return waiting->done; }));
  EXPECT_EQ(waiting->failureText(), kEnded);
  // Zero covers every send so far in this test: the signed-out client, the one under "ben" and the
  // one held at the token.
  EXPECT_EQ(chat.requestCount(), 0);
  uid = QStringLiteral("anna");
  tokenGate.reset();

  // The account changes while the answer is on its way: the reply is dropped.
  chat.route(QStringLiteral("/chat/guide"), [this](const ChatRequest&) {
    // Switching inside the handler places the change after the request was received and before the
    // client has its reply, so only a check made after the answer can catch it.
    uid = QStringLiteral("ben");
    return ChatBackendServer::reply({{"response", "Dropped."}, {"session_id", "never-kept"}});
  });
  EXPECT_EQ(failureOf(client->send(QStringLiteral("dizid"), QStringLiteral("Hi"))), kEnded);
  uid = QStringLiteral("anna");
  chat.route(QStringLiteral("/chat/guide"), ChatBackendServer::reply({{"response", "Yes."}}));
  send(QStringLiteral("dizid"), QStringLiteral("Again"));
  // Dropping a reply includes its session id. Had it been stored before the owner check, this
  // request would carry "never-kept".
  EXPECT_NE(chat.requests().last().body["session_id"], "never-kept");

  // Closed: refused at once, and closing again does nothing.
  client->close();
  client->close();
  EXPECT_EQ(failureOf(client->send(QStringLiteral("dizid"), QStringLiteral("Hi"))), kEnded);
  // An open client answers an unknown friend with an argument error, as the first test shows.
  // After close() the ended error comes first, whatever the id.
  EXPECT_EQ(failureOf(client->send(QStringLiteral("nobody"), QStringLiteral("Hi"))), kEnded);
}

TEST_F(FriendsClientTest, CloseEndsARequestOnTheWire) {
  chat.route(QStringLiteral("/chat/redovariv"), ChatBackendServer::stalled());
  auto running = launch(client->send(QStringLiteral("redovariv"), QStringLiteral("Hi")));
  // Waiting for the request to arrive makes close() meet one that is really on the wire, not one
  // still waiting for its token.
  ASSERT_TRUE(waitUntil([&] { return chat.requestCount() == 1; }));
  client->close();
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  // A send already under way ends as a network error. Only sends begun after close() get the ended
  // text.
  EXPECT_EQ(running->failureText(), QStringLiteral("OrvoNetworkError(network): The service could not be reached."));
}

}  // namespace
