// The chat backend client against the loopback chat-backend server: what each request sends, what
// each answer gives or which typed failure and sentence, the budgets on the fake clock, the reply
// cap and the sharing of identical persona requests.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <nlohmann/json.hpp>

#include "app/chat/orvo_render_chat_client.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "orvo_build_config.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_chat_backend_server.h"

using nlohmann::ordered_json;
using orvo::test::ChatBackendServer;
using orvo::test::ChatRequest;
using orvo::test::describe;
using orvo::test::failureOf;
using orvo::test::launch;
using orvo::test::TestResponse;
using orvo::test::waitUntil;

namespace {

// The fake clock counts in microseconds, so tests state budgets in seconds and multiply by this.
constexpr qint64 kSecond = 1000000;
// The four sentences tell a maintainer which stage gave up. This one belongs to a persona request
// whose connection is ready but whose answer head does not come within the budget.
const QString kPersonaTimeout = QStringLiteral("OrvoNetworkError(timeout): Chat request timed out.");
// Given once the head has arrived and the body then stalls, for persona and tool requests alike.
const QString kBodyTimeout = QStringLiteral("OrvoNetworkError(timeout): Connected service response timed out.");
// Covers a late token, a connection that is not ready in time, and a tool or report whose head
// does not come.
const QString kPlainTimeout = QStringLiteral("OrvoNetworkError(timeout): The service did not answer in time.");
// Stands for a refused connection, a failed TLS handshake and a closed client, which callers
// cannot tell apart by the text.
const QString kConnection = QStringLiteral("OrvoNetworkError(network): The service could not be reached.");

// Fixture that joins a client to a loopback server and a fake clock. Member order matters: the
// client's initializer calls makeClient(), which reads the server's address and the clock, so both
// are declared above it and are destroyed after it. Network traffic runs in real time while
// budgets move only when a test advances the clock, so tests first wait for the client to reach a
// stage and then advance.
class RenderChatClientTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  ChatBackendServer chat;
  // The padding is deliberate: the server is expected to see "id-anna", so the client must trim
  // what the provider returns.
  QString token = QStringLiteral("  id-anna \n");
  // Counts provider runs, which shows whether a request was refused before the token was asked
  // for, or shared another's exchange.
  int tokenCalls = 0;
  // Read at each provider call, so a test can set it after the client exists. Zero answers at once
  // and schedules nothing on the clock.
  qint64 tokenDelayMicros = 0;

  // Returns a fresh value each time, so a test can change one setting and build its own client
  // without touching the fixture's.
  OrvoRenderChatOptions options() {
    OrvoRenderChatOptions o;
    o.baseUrl = chat.baseUrl();
    // Makes the client accept the loopback server's certificate. The last test resets this field
    // and then expects a connection failure.
    o.network.ssl = chat.clientSslConfiguration();
    o.clock = &clock;
    return o;
  }

  // Kept below all the state it uses, since this initializer runs in declaration order.
  std::unique_ptr<OrvoRenderChatClient> client = makeClient();

  std::unique_ptr<OrvoRenderChatClient> makeClient() {
    // The provider is a coroutine lambda: it reaches `this` through the lambda object, so that
    // object has to live as long as a token is being awaited.
    return std::make_unique<OrvoRenderChatClient>(
        [this]() -> QCoro::Task<QString> {
          ++tokenCalls;
          if (tokenDelayMicros > 0) {
            // The sleep runs on the fake clock, so the token arrives when a test advances far
            // enough, without real waiting.
            auto sleeping = clock.sleep(tokenDelayMicros);
            co_await sleeping;
          }
          co_return QString(token);  // a copy: co_return moves from a member it names
        },
        options());
  }

  OrvoRenderChatResponse answer(OrvoRenderEndpoint endpoint, const QString& message,
                                const QString& session = QStringLiteral("s1"), const QString& context = {}) {
    // Drives the event loop until the request ends. A failure comes out as an exception, which the
    // redirect test catches by type.
    return orvo::test::waitFor(client->send(endpoint, message, session, context));
  }

  // Waits until the client waits for a deadline `seconds` after the test's start.
  bool waitingFor(qint64 seconds, qint64 start) {
    // Compares for equality, because the clock stands still until a test moves it. It looks at the
    // earliest deadline, so an older stage with a nearer deadline keeps this false until the
    // client has moved on.
    return waitUntil([&] { return clock.nextDueMicros() == start + seconds * kSecond; });
  }
};

// Sends one request per endpoint, one after another so that none are shared. The table fixes three
// body shapes: message with session, the Bible endpoint's lone `user_message`, and Vivor's extra
// `corpus_context`. A context given to counselor, bible or varurizoru is accepted but left out of
// the body, and Vivor omits the key when the context is empty.
TEST_F(RenderChatClientTest, PersonaRequestsSendTheirBodyAndHeaders) {
  struct Case {
    OrvoRenderEndpoint endpoint;
    QString path;
    QString context;
    const char* body;
  };
  const Case cases[] = {
      {OrvoRenderEndpoint::jesus, "/chat/jesus", {}, R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::word, "/chat/word", {}, R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::god, "/chat/god", {}, R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::counselor, "/chat/counselor", "ctx", R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::guide, "/chat/guide", {}, R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::redovariv, "/chat/redovariv", {}, R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::bible, "/chat-bible", "ctx", R"({"user_message":"Hello there"})"},
      {OrvoRenderEndpoint::vivor, "/api/v1/vivor/chat", "[Rivuzo passage 1: x]\ntext",
       R"({"message":"Hello there","session_id":"s1","corpus_context":"[Rivuzo passage 1: x]\ntext"})"},
      {OrvoRenderEndpoint::vivor, "/api/v1/vivor/chat", {}, R"({"message":"Hello there","session_id":"s1"})"},
      {OrvoRenderEndpoint::varurizoru, "/api/v2/varurizoru", "ctx", R"({"message":"Hello there","session_id":"s1"})"},
  };
  for (const Case& c : cases) {
    // The answer carries both keys because Vivor reads `reply` while the other endpoints find
    // `response`; one route body then serves each case.
    chat.route(c.path, ChatBackendServer::reply({{"response", "Yes."}, {"reply", "Yes."}}));
    const int before = chat.requestCount();
    // The message is padded here and bare in the expected bodies, so this also checks that it is
    // trimmed before sending.
    EXPECT_EQ(answer(c.endpoint, QStringLiteral("  Hello there \n"), QStringLiteral("s1"), c.context).reply,
              QStringLiteral("Yes."));
    // Must hold before the next line, which would otherwise inspect the previous case's request.
    ASSERT_EQ(chat.requestCount(), before + 1);
    const ChatRequest request = chat.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    // Comparing encoded text rather than parsed values also pins the key order.
    EXPECT_EQ(orvoJsonEncode(request.body), c.body) << c.path.toStdString();
    EXPECT_EQ(request.token, "id-anna");
    EXPECT_EQ(request.request.header("accept"), "application/json");
    EXPECT_EQ(request.request.header("content-type"), "application/json");
  }
  // One provider call per case: the client asks again for each exchange and does not keep an
  // earlier token.
  EXPECT_EQ(tokenCalls, 10);
}

// Covers how a persona answer becomes a reply and a session, or one failure text. Only strings
// count as a reply: the number 42 is "no response" here, whereas a tool turns it into text. Vivor
// reads `reply` alone, so an answer with only `response` fails.
TEST_F(RenderChatClientTest, PersonaAnswersAndTheirFailures) {
  struct Case {
    OrvoRenderEndpoint endpoint;
    TestResponse response;
    QString reply;      // empty: a failure
    // The session expected back: the server's when it is a string ("s9"), otherwise the one sent,
    // as with the number 7, which leaves "s1".
    QString session;
    QString failure;
  };
  const QString noResponse = QStringLiteral("OrvoFormatError: ZurideVuru returned no response.");
  const QString invalid = QStringLiteral("OrvoFormatError: ZurideVuru returned invalid JSON.");
  // For the other endpoints a null key is passed over for the next one, and `message` wins over
  // `reply`. In error answers only a string `detail` is shown; an array, an object or a body that
  // is not JSON gives the sentence with the status number.
  const Case cases[] = {
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"response", "  Peace be with you.\n"}, {"session_id", "s9"}}),
       "Peace be with you.", "s9", {}},
      {OrvoRenderEndpoint::word, ChatBackendServer::reply({{"message", "From message"}, {"session_id", 7}}),
       "From message", "s1", {}},
      {OrvoRenderEndpoint::god,
       ChatBackendServer::reply({{"response", nullptr}, {"message", nullptr}, {"reply", "From reply"}}), "From reply",
       "s1", {}},
      {OrvoRenderEndpoint::bible, ChatBackendServer::reply({{"message", "Bible"}, {"reply", "later"}}), "Bible", "s1", {}},
      {OrvoRenderEndpoint::vivor, ChatBackendServer::reply({{"response", "ignored"}, {"reply", "Vivor"}}), "Vivor", "s1", {}},
      {OrvoRenderEndpoint::vivor, ChatBackendServer::reply({{"response", "only response"}}), {}, {}, noResponse},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"response", 42}}), {}, {}, noResponse},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"response", " \t "}}), {}, {}, noResponse},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"other", "x"}}), {}, {}, noResponse},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply(ordered_json::array({1, 2})), {}, {}, invalid},
      {OrvoRenderEndpoint::jesus, TestResponse::text(200, "Peace"), {}, {}, invalid},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"detail", "The persona is resting."}}, 503), {}, {},
       "OrvoChatHttpError(http): The persona is resting."},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"detail", ordered_json::array({"x"})}}, 422), {}, {},
       "OrvoChatHttpError(http): ZurideVuru returned HTTP 422."},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::reply({{"detail", {{"message", "x"}}}}, 500), {}, {},
       "OrvoChatHttpError(http): ZurideVuru returned HTTP 500."},
      {OrvoRenderEndpoint::jesus, TestResponse::text(404, "no such persona"), {}, {},
       "OrvoChatHttpError(http): ZurideVuru returned HTTP 404."},
      {OrvoRenderEndpoint::jesus, ChatBackendServer::invalidUtf8(), {}, {},
       "OrvoFormatError: Connected service response was not valid UTF-8."},
  };
  for (const Case& c : cases) {
    // Registering a path again replaces its earlier answer, which lets the many jesus cases share
    // one path.
    chat.route(orvoRenderEndpointPath(c.endpoint), c.response);
    // Launched rather than awaited, so that a failure is kept beside the value and both kinds of
    // case can be read from one object.
    auto running = launch(client->send(c.endpoint, QStringLiteral("Hello"), QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    if (c.reply.isEmpty()) {
      EXPECT_EQ(running->failureText(), c.failure);
    } else {
      // Stops the test before the value is dereferenced, and prints the failure that came in its
      // place.
      ASSERT_TRUE(running->value) << running->failureText().toStdString();
      EXPECT_EQ(running->value->reply, c.reply);
      EXPECT_EQ(running->value->sessionId, c.session);
    }
  }
}

// The 302 points at another path on the same server, so following it would be possible. The client
// must report it as an error instead, with the address it asked for and not the one in `Location`.
TEST_F(RenderChatClientTest, AnErrorStatusCarriesTheRequestAddressAndFollowsNoRedirect) {
  TestResponse moved = ChatBackendServer::reply({{"detail", "Moved."}}, 302);
  moved.headers.append({"Location", chat.baseUrl().toString().toUtf8() + "/chat/god"});
  chat.route(QStringLiteral("/chat/jesus"), moved);
  try {
    answer(OrvoRenderEndpoint::jesus, QStringLiteral("Hello"));
    // Reached only if no exception came. An exception of another type is not caught below and
    // fails the test as well.
    FAIL() << "no failure";
  } catch (const OrvoChatHttpError& e) {
    EXPECT_EQ(e.status(), 302);
    EXPECT_EQ(e.message(), QStringLiteral("Moved."));
    EXPECT_EQ(e.url(), QUrl(chat.baseUrl().toString() + QStringLiteral("/chat/jesus")));
  }
  // A followed redirect would have made a second request.
  EXPECT_EQ(chat.requestCount(), 1);
}

// Limits are checked before the token provider runs, so a refused message costs neither a token
// nor a request. The message is measured after trimming, the context as given: 5998 characters
// plus two spaces and a line break make 6001 and are refused. The context limit applies even to
// jesus, whose body does not carry the context.
TEST_F(RenderChatClientTest, BadInputIsRefusedBeforeAnythingIsSent) {
  chat.route(QStringLiteral("/chat/jesus"), ChatBackendServer::reply({{"response", "ok"}}));
  const QString limit(4000, u'a');
  struct Case {
    QString message;
    QString context;
    QString failure;
  };
  const Case refused[] = {
      {QStringLiteral(" \t\n "), {}, "OrvoFormatError: Write a message first."},
      {limit + u'a', {}, "OrvoFormatError: Messages are limited to 4000 characters."},
      {QStringLiteral("Hi"), QString(6001, u'c'), "OrvoFormatError: Vivor library context is limited to 6000 characters."},
      {QStringLiteral("Hi"), QString(5998, u'c') + QStringLiteral("  \n"),
       "OrvoFormatError: Vivor library context is limited to 6000 characters."},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(failureOf(client->send(OrvoRenderEndpoint::jesus, c.message, QStringLiteral("s1"), c.context)), c.failure);
  }
  EXPECT_EQ(chat.requestCount(), 0);
  // Shows the order of the checks: input first, token afterwards.
  EXPECT_EQ(tokenCalls, 0);

  // The limits themselves are accepted, the message counted after trimming.
  answer(OrvoRenderEndpoint::jesus, QStringLiteral("  ") + limit + QStringLiteral("\n"), QStringLiteral("s1"),
         QString(6000, u'c'));
  // The raw message had 4003 characters, 4000 after trimming, and the context sat exactly on its
  // limit of 6000.
  ASSERT_EQ(chat.requestCount(), 1);
  // The size is in UTF-8 bytes, which equals the character count only because the text is plain
  // ASCII.
  EXPECT_EQ(chat.requests()[0].body["message"].get<std::string>().size(), 4000u);
}

// A token that is blank after trimming stops the request with a sign-in sentence, worded
// differently for personas and tools.
TEST_F(RenderChatClientTest, TheTokenDecidesWhetherARequestGoesOut) {
  chat.route(QStringLiteral("/chat/jesus"), ChatBackendServer::reply({{"response", "ok"}}));
  chat.route(QStringLiteral("/private/boost/truth"), ChatBackendServer::reply({{"response", "ok"}}));
  // Spaces rather than an empty string, so the check has to come after trimming.
  token = QStringLiteral("  ");
  EXPECT_EQ(failureOf(client->send(OrvoRenderEndpoint::jesus, QStringLiteral("Hi"), QStringLiteral("s1"))),
            QStringLiteral("OrvoFormatError: Sign in to use ZurideVuru."));
  EXPECT_EQ(failureOf(client->sendBoost(OrvoBoostEndpoint::truthDetector, QStringLiteral("Is it so?"))),
            QStringLiteral("OrvoFormatError: Sign in to use this connected service."));
  EXPECT_EQ(chat.requestCount(), 0);

  // The provider's own failure passes through.
  OrvoRenderChatClient failing([]() -> QCoro::Task<QString> {
    throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
    // Not reached, but its `co_return` makes the lambda a coroutine. Without it the exception
    // would leave the call itself instead of coming out of the awaited task.
    co_return QString();
  }, options());
  EXPECT_EQ(failureOf(failing.send(OrvoRenderEndpoint::jesus, QStringLiteral("Hi"), QStringLiteral("s1"))),
            QStringLiteral("OrvoStateError: The signed-in account changed before the request."));
}

// Sharing depends on endpoint, trimmed message, session and context. Of four calls, the first two
// differ only in surrounding whitespace and share one exchange, while another session or another
// context gets its own, which makes three requests. The context separates them even though the god
// endpoint does not send it.
TEST_F(RenderChatClientTest, IdenticalRequestsInFlightShareOneExchange) {
  int served = 0;
  // Each exchange gets a new number in its text, so two callers holding the same text must have
  // been served by the same exchange.
  chat.route(QStringLiteral("/chat/god"), [&served](const ChatRequest&) {
    TestResponse response = ChatBackendServer::reply({{"response", "Answer " + std::to_string(++served)}});
    // Real milliseconds, which keep the first exchange open while the other three calls are
    // started.
    response.delayBeforeHeadMs = 150;
    return response;
  });
  auto first = launch(client->send(OrvoRenderEndpoint::god, QStringLiteral("Why?"), QStringLiteral("s1")));
  auto second = launch(client->send(OrvoRenderEndpoint::god, QStringLiteral("  Why?\n"), QStringLiteral("s1")));
  auto otherSession = launch(client->send(OrvoRenderEndpoint::god, QStringLiteral("Why?"), QStringLiteral("s2")));
  auto otherContext = launch(
      client->send(OrvoRenderEndpoint::god, QStringLiteral("Why?"), QStringLiteral("s1"), QStringLiteral("ctx")));
  ASSERT_TRUE(waitUntil([&] { return first->done && second->done && otherSession->done && otherContext->done; }));
  EXPECT_EQ(chat.requestCount(), 3);
  // Sharing starts before the token is fetched, so the second caller causes no extra provider
  // call.
  EXPECT_EQ(tokenCalls, 3);
  ASSERT_TRUE(first->value && second->value);
  EXPECT_EQ(first->value->reply, second->value->reply);

  // Once finished, the same request goes out again.
  answer(OrvoRenderEndpoint::god, QStringLiteral("Why?"));
  // The shared entry lasts only while the exchange runs; finished answers are not cached.
  EXPECT_EQ(chat.requestCount(), 4);

  // A shared failure reaches both callers.
  chat.route(QStringLiteral("/chat/god"), ChatBackendServer::reply({{"detail", "Busy."}}, 503));
  auto a = launch(client->send(OrvoRenderEndpoint::god, QStringLiteral("Again"), QStringLiteral("s1")));
  auto b = launch(client->send(OrvoRenderEndpoint::god, QStringLiteral("Again"), QStringLiteral("s1")));
  ASSERT_TRUE(waitUntil([&] { return a->done && b->done; }));
  // One more request for the two callers, although it ended in a failure.
  EXPECT_EQ(chat.requestCount(), 5);
  EXPECT_EQ(a->failureText(), QStringLiteral("OrvoChatHttpError(http): Busy."));
  EXPECT_EQ(b->failureText(), a->failureText());
}

// Tries the limit and one byte above it for a persona and for a tool, as both must apply the same
// cap. The cap counts the bytes of the whole JSON body, not of the reply inside it.
TEST_F(RenderChatClientTest, TheReplyCapIsExactlyOneMebibyte) {
  struct Case {
    const char* path;
    const char* key;
    qint64 bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"/chat/jesus", "response", kOrvoChatReplyCapBytes, true},
      {"/chat/jesus", "response", kOrvoChatReplyCapBytes + 1, false},
      {"/private/boost/vozoz", "response", kOrvoChatReplyCapBytes, true},
      {"/private/boost/vozoz", "response", kOrvoChatReplyCapBytes + 1, false},
  };
  for (const Case& c : cases) {
    chat.route(QString::fromLatin1(c.path), ChatBackendServer::replyOfSize(c.bytes, c.key));
    // The path prefix chooses the method to call: `send` for a persona, `sendBoost` for a tool.
    const bool persona = QLatin1String(c.path).startsWith(QLatin1String("/chat"));
    std::shared_ptr<orvo::test::Running<QString>> running;
    if (persona) {
      // Wraps the persona call so that both branches yield a task of QString. The client is passed
      // as a parameter and not captured: the lambda object dies at the end of this statement,
      // while parameters live on in the coroutine's frame.
      running = launch([](OrvoRenderChatClient& client) -> QCoro::Task<QString> {
        auto sending = client.send(OrvoRenderEndpoint::jesus, QStringLiteral("Hi"), QStringLiteral("s1"));
        const OrvoRenderChatResponse response = co_await sending;
        co_return response.reply;
      }(*client));
    } else {
      running = launch(client->sendBoost(OrvoBoostEndpoint::vozoz, QStringLiteral("Hi")));
    }
    // These bodies are large, so the wait gets its own limit.
    ASSERT_TRUE(waitUntil([&] { return running->done; }, 15000));
    if (c.accepted) {
      ASSERT_TRUE(running->value) << running->failureText().toStdString();
      EXPECT_EQ(running->value->size(), c.bytes - 15);  // less {"response":""}
    } else {
      EXPECT_EQ(running->failureText(),
                QStringLiteral("OrvoFormatError: Connected service response exceeded the safe size limit."));
    }
  }
}

// The budget of 180 s runs from the call to `send` and ends with the persona sentence, since the
// connection was already made.
TEST_F(RenderChatClientTest, AStalledHeadEndsThePersonaExchangeAtItsBudget) {
  chat.route(QStringLiteral("/chat/jesus"), ChatBackendServer::stalled());
  const qint64 start = clock.nowMicros();
  auto running = launch(client->send(OrvoRenderEndpoint::jesus, QStringLiteral("Hi"), QStringLiteral("s1")));
  ASSERT_TRUE(waitUntil([&] { return chat.requestCount() == 1; }));
  // Needed after the request count: it confirms that the head deadline has replaced the nearer
  // connection deadline. Advancing too early would end the request in the wrong stage.
  ASSERT_TRUE(waitingFor(180, start));
  clock.advanceSeconds(179);
  // Gives the client a chance to act on a deadline that fired too soon; without it the check below
  // could pass merely because no event had been handled.
  QCoreApplication::processEvents();
  EXPECT_FALSE(running->done);
  clock.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(running->failureText(), kPersonaTimeout);
  // The request was aborted, not left open.
  EXPECT_TRUE(waitUntil([&] { return chat.abandoned() == 1; }));
}

// The connection may take 20 s, or less if the budget leaves less. With an immediate token the
// deadline is 20 s after the start. With a token that takes 170 s, 180 - 170 leaves 10 s, so it
// falls at 180 s.
TEST_F(RenderChatClientTest, TheConnectionLimitShrinksToTheTimeLeft) {
  // The server holds connections before they are ready, so no request reaches it and the count at
  // the end stays 0.
  chat.stallConnections(true);
  struct Case {
    qint64 tokenSeconds;
    qint64 connectSeconds;
  };
  for (const Case c : {Case{0, 20}, Case{170, 10}}) {
    client = makeClient();  // a fresh connection pool: Qt keeps a stalled handshake for the next request
    tokenDelayMicros = c.tokenSeconds * kSecond;
    const qint64 start = clock.nowMicros();
    // The server's count runs on over both cases, so each one waits for one more than it found.
    const int stalled = chat.stalledConnections();
    auto running = launch(client->send(OrvoRenderEndpoint::word, QStringLiteral("Hi"), QStringLiteral("s1")));
    // Releases the token if it was delayed. In the first case this advances by 0 s and changes
    // nothing.
    clock.advanceSeconds(c.tokenSeconds);
    ASSERT_TRUE(waitUntil([&] { return chat.stalledConnections() == stalled + 1; }));
    ASSERT_TRUE(waitingFor(c.tokenSeconds + c.connectSeconds, start)) << c.tokenSeconds;
    clock.advanceSeconds(c.connectSeconds - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(running->done);
    clock.advanceSeconds(1);
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    // Not ready in time: a plain time-out, without the chat sentence.
    EXPECT_EQ(running->failureText(), kPlainTimeout) << c.tokenSeconds;
  }
  EXPECT_EQ(chat.requestCount(), 0);
}

// The token wait is part of the persona budget: the provider would need 500 s, but the client
// gives up at 180 s and sends nothing.
TEST_F(RenderChatClientTest, ATokenLateBeyondTheBudgetIsAPlainTimeout) {
  tokenDelayMicros = 500 * kSecond;
  auto running = launch(client->send(OrvoRenderEndpoint::jesus, QStringLiteral("Hi"), QStringLiteral("s1")));
  clock.advanceSeconds(179);
  QCoreApplication::processEvents();
  EXPECT_FALSE(running->done);
  clock.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(running->failureText(), kPlainTimeout);
  EXPECT_EQ(chat.requestCount(), 0);
}

// A persona's body has no budget of its own. Whatever token, connection and head have left of the
// 180 s is all it gets.
TEST_F(RenderChatClientTest, ASlowBodyRunsOutOfTheTimeLeft) {
  TestResponse partial = ChatBackendServer::reply({{"response", std::string(2000, 'r')}});
  // The body is 2015 bytes long, so after 100 bytes the head is complete and the client sits
  // waiting for the rest.
  partial.stallAfterBodyBytes = 100;
  chat.route(QStringLiteral("/chat/jesus"), partial);
  const qint64 start = clock.nowMicros();
  // Counts deadlines ever scheduled. The stage cannot be told from the next due time, because the
  // head and body deadlines both fall at 180 s.
  const quint64 scheduled = clock.scheduledCount();
  auto running = launch(client->send(OrvoRenderEndpoint::jesus, QStringLiteral("Hi"), QStringLiteral("s1")));
  // Four deadlines in turn: token, connection, head, body.
  ASSERT_TRUE(waitUntil([&] { return clock.scheduledCount() == scheduled + 4; }));
  EXPECT_EQ(clock.nextDueMicros(), start + 180 * kSecond);
  clock.advanceSeconds(180);
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  // The body sentence proves that the client had got past the head when time ran out.
  EXPECT_EQ(running->failureText(), kBodyTimeout);
}

// Unlike a persona, a tool has no overall budget: head and body are limited separately, and the
// wait for the token sets no deadline of its own. Two deadlines are therefore scheduled up to the
// head, and a third for the body.
TEST_F(RenderChatClientTest, ToolsWaitNinetySecondsForTheHeadAndNinetyMoreForTheBody) {
  TestResponse late = ChatBackendServer::reply({{"response", std::string(2000, 'r')}});
  // Real delay that holds the head back long enough for the test to see the 90 s deadline and move
  // the fake clock to 60 s.
  late.delayBeforeHeadMs = 300;
  late.stallAfterBodyBytes = 100;
  chat.route(QStringLiteral("/private/boost/action"), late);
  const qint64 start = clock.nowMicros();
  const quint64 scheduled = clock.scheduledCount();
  auto running = launch(client->sendBoost(OrvoBoostEndpoint::action, QStringLiteral("Plan my week")));
  ASSERT_TRUE(waitUntil([&] { return clock.scheduledCount() == scheduled + 2; }));  // connection, head
  ASSERT_TRUE(waitingFor(90, start));
  clock.advanceSeconds(60);
  // The head comes at 60 s; the body gets its own 90 s from there.
  ASSERT_TRUE(waitUntil([&] { return clock.scheduledCount() == scheduled + 3; }));
  // 60 s passed before the head, plus a new 90 s for the body, gives 150 s.
  EXPECT_EQ(clock.nextDueMicros(), start + 150 * kSecond);
  // Brings the clock to 149 s, already past the first 90 s limit, yet the request must still be
  // running.
  clock.advanceSeconds(89);
  QCoreApplication::processEvents();
  EXPECT_FALSE(running->done);
  clock.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(running->failureText(), kBodyTimeout);

  // No head at all: a plain time-out after 90 s; a report waits 900 s.
  chat.route(QStringLiteral("/private/boost/action"), ChatBackendServer::stalled());
  chat.route(QStringLiteral("/private/boost/three-d"), ChatBackendServer::stalled());
  struct Case {
    // A function and not a ready task: QCoro tasks start when they are created, so tasks stored in
    // the table would begin before their case reads the clock.
    std::function<QCoro::Task<QString>()> send;
    qint64 limit;
  };
  const Case cases[] = {
      {[this] { return client->sendBoost(OrvoBoostEndpoint::action, QStringLiteral("Plan")); }, 90},
      {[this] {
         return client->sendThreeD(OrvoBoostEndpoint::boost3d,
                                   R"({"schema":"orvo.private-three-d.v1","request":"Map it"})", "openai");
       },
       900},
  };
  for (const Case& c : cases) {
    const int before = chat.requestCount();
    // Taken anew for each case, since the cases before it have advanced the clock.
    const qint64 from = clock.nowMicros();
    auto stalled = launch(c.send());
    ASSERT_TRUE(waitUntil([&] { return chat.requestCount() == before + 1; }));
    ASSERT_TRUE(waitingFor(c.limit, from)) << c.limit;
    clock.advanceSeconds(c.limit);
    ASSERT_TRUE(waitUntil([&] { return stalled->done; }));
    EXPECT_EQ(stalled->failureText(), kPlainTimeout);
  }
}

// Tools are more lenient than personas: a `response` that is not a string is rendered as text, so
// 42 gives "42" and an object gives "{first: Rest, ...}". Missing or null still fails.
TEST_F(RenderChatClientTest, ToolRequestsAndTheirAnswers) {
  struct Case {
    OrvoBoostEndpoint endpoint;
    QString path;
    TestResponse response;
    QString result;  // a reply, or the failure
  };
  // The paths do not follow the endpoint names (stressManagement goes to `tension`), so each pair
  // is spelled out. For errors, a `detail` object yields its `message`, other values are rendered
  // as text, and null falls back to the status sentence.
  const Case cases[] = {
      {OrvoBoostEndpoint::stressManagement, "/private/boost/tension", ChatBackendServer::reply({{"response", "  Breathe.\n"}}),
       "Breathe."},
      {OrvoBoostEndpoint::problemSolving, "/private/boost/reverser", ChatBackendServer::reply({{"response", 42}}), "42"},
      {OrvoBoostEndpoint::priority, "/private/boost/prioritization",
       ChatBackendServer::reply({{"response", {{"first", "Rest"}, {"then", {1, 2.5}}}}}), "{first: Rest, then: [1, 2.5]}"},
      {OrvoBoostEndpoint::deepThinking, "/private/boost/deepthinking", ChatBackendServer::reply({{"other", 1}}),
       "OrvoFormatError: Service returned no response."},
      {OrvoBoostEndpoint::simulator, "/private/boost/simulator", ChatBackendServer::reply({{"response", nullptr}}),
       "OrvoFormatError: Service returned no response."},
      {OrvoBoostEndpoint::vaderez, "/private/boost/vaderez", TestResponse::text(200, "fine"),
       "OrvoFormatError: Service returned invalid JSON."},
      {OrvoBoostEndpoint::larkquill, "/private/boost/larkquill",
       ChatBackendServer::reply({{"detail", {{"message", "Too long for the tool."}}}}, 400),
       "OrvoChatHttpError(http): Too long for the tool."},
      {OrvoBoostEndpoint::vozoz, "/private/boost/vozoz",
       ChatBackendServer::reply({{"detail", ordered_json::array({{{"loc", "user"}}})}}, 422),
       "OrvoChatHttpError(http): [{loc: user}]"},
      {OrvoBoostEndpoint::action, "/private/boost/action", ChatBackendServer::reply({{"detail", 7}}, 429),
       "OrvoChatHttpError(http): 7"},
      {OrvoBoostEndpoint::truthDetector, "/private/boost/truth", ChatBackendServer::reply({{"detail", nullptr}}, 500),
       "OrvoChatHttpError(http): Service returned HTTP 500."},
  };
  for (const Case& c : cases) {
    chat.route(c.path, c.response);
    auto running = launch(client->sendBoost(c.endpoint, QStringLiteral("  Help me \n")));
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    // One column serves both outcomes: the reply if there is one, otherwise the failure text.
    EXPECT_EQ(running->value ? *running->value : running->failureText(), c.result) << c.path.toStdString();
    const ChatRequest request = chat.requests().last();
    EXPECT_EQ(request.path, c.path);
    // The request text goes out untrimmed under `user`, in contrast to persona messages. Only the
    // reply is trimmed.
    EXPECT_EQ(orvoJsonEncode(request.body), R"({"user":"  Help me \n"})");
    EXPECT_EQ(request.token, "id-anna");
  }
  const int sent = chat.requestCount();
  // Trimming is used for the blank check alone, so whitespace is refused although padding is sent
  // as it is.
  EXPECT_EQ(failureOf(client->sendBoost(OrvoBoostEndpoint::action, QStringLiteral(" \n"))),
            QStringLiteral("OrvoFormatError: Write a request first."));
  // The two report endpoints need the structured prompt that `sendThreeD` checks, so `sendBoost`
  // turns them away.
  for (const OrvoBoostEndpoint report : {OrvoBoostEndpoint::boost3d, OrvoBoostEndpoint::ministry3d}) {
    EXPECT_EQ(failureOf(client->sendBoost(report, QStringLiteral("Map it"))),
              QStringLiteral("OrvoFormatError: Use the report pipeline for this tool."));
  }
  EXPECT_EQ(chat.requestCount(), sent);
}

// A report prompt is a JSON object that the client validates and then extends with the provider.
// Both report endpoints post to the same path; the `program` field tells them apart and must agree
// with the endpoint chosen.
TEST_F(RenderChatClientTest, ReportRequestsCarryTheirProvider) {
  chat.route(QStringLiteral("/private/boost/three-d"), ChatBackendServer::reply({{"response", " The report. "}}));
  const QString ministry = R"({"schema":"orvo.private-three-d.v1","program":"ministry","request":"Plan the outreach"})";
  // The provider is given with padding and capitals and must arrive trimmed, in lower case and as
  // the last key.
  EXPECT_EQ(orvo::test::waitFor(client->sendThreeD(OrvoBoostEndpoint::ministry3d, ministry, QStringLiteral(" OpenAI "))),
            QStringLiteral("The report."));
  ASSERT_EQ(chat.requestCount(), 1);
  EXPECT_EQ(chat.requests()[0].path, QStringLiteral("/private/boost/three-d"));
  EXPECT_EQ(orvoJsonEncode(chat.requests()[0].body),
            R"({"schema":"orvo.private-three-d.v1","program":"ministry","request":"Plan the outreach","provider":"openai"})");

  const QString required = QStringLiteral("OrvoFormatError: A private report request is required.");
  struct Case {
    OrvoBoostEndpoint endpoint;
    QString prompt;
    QString failure;
  };
  // The destination has to match in both directions: a ministry prompt is refused by boost3d, and
  // a prompt without a program by ministry3d. A prompt that already names a provider is refused
  // and not overwritten, and a missing `request` is treated like a blank one.
  const Case cases[] = {
      {OrvoBoostEndpoint::boost3d, ministry, "OrvoFormatError: Report destination does not match."},
      {OrvoBoostEndpoint::ministry3d, R"({"schema":"orvo.private-three-d.v1","request":"x"})",
       "OrvoFormatError: Report destination does not match."},
      {OrvoBoostEndpoint::boost3d, R"({"schema":"orvo.private-three-d.v1","request":"x","provider":"openai"})", required},
      {OrvoBoostEndpoint::boost3d, R"({"schema":"orvo.private-three-d.v2","request":"x"})", required},
      {OrvoBoostEndpoint::boost3d, R"(["orvo.private-three-d.v1"])", required},
      {OrvoBoostEndpoint::boost3d, "not json", required},
      {OrvoBoostEndpoint::boost3d, R"({"schema":"orvo.private-three-d.v1","request":"  "})",
       "OrvoFormatError: Write a report request first."},
      {OrvoBoostEndpoint::boost3d, R"({"schema":"orvo.private-three-d.v1"})", "OrvoFormatError: Write a report request first."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf(client->sendThreeD(c.endpoint, c.prompt, QStringLiteral("openai"))), c.failure)
        << c.prompt.toStdString();
  }
  // Still the one request from the successful call, so each refusal happened before sending.
  EXPECT_EQ(chat.requestCount(), 1);
}

// Closing ends a running request with the plain connection failure, and later requests on that
// client get the same one.
TEST_F(RenderChatClientTest, CloseEndsRunningRequestsAndConnectionFailuresPassThrough) {
  chat.route(QStringLiteral("/chat/guide"), ChatBackendServer::stalled());
  auto running = launch(client->send(OrvoRenderEndpoint::guide, QStringLiteral("Hi"), QStringLiteral("s1")));
  ASSERT_TRUE(waitUntil([&] { return chat.requestCount() == 1; }));
  client->close();
  // A second close must be harmless, so owners need not track whether they have closed already.
  client->close();
  // The caller learns of the close through the event loop, so the test waits instead of checking
  // at once.
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(running->failureText(), kConnection);
  EXPECT_EQ(failureOf(client->send(OrvoRenderEndpoint::guide, QStringLiteral("Hi"), QStringLiteral("s1"))), kConnection);

  // A refused connection, and a server the client does not trust.
  OrvoRenderChatOptions refused = options();
  // Nothing is expected to listen on this port, so the connection is refused immediately and no
  // clock needs to move.
  refused.baseUrl = QUrl(QStringLiteral("https://127.0.0.1:1"));
  OrvoRenderChatClient unreachable([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, refused);
  EXPECT_EQ(failureOf(unreachable.sendBoost(OrvoBoostEndpoint::action, QStringLiteral("Hi"))), kConnection);
  OrvoRenderChatOptions untrusted = options();
  // Without the fixture's TLS settings the loopback server's certificate is not accepted, and the
  // handshake fails before a request is made.
  untrusted.network.ssl.reset();
  OrvoRenderChatClient stranger([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, untrusted);
  EXPECT_EQ(failureOf(stranger.send(OrvoRenderEndpoint::guide, QStringLiteral("Hi"), QStringLiteral("s1"))), kConnection);

  // A build without a chat backend address sends nothing.
  if (QByteArray(orvo::build::kChatBackendUrl).isEmpty()) {
    OrvoRenderChatOptions unconfigured = options();
    // The provider still returns a token, so the failure comes from the empty address and not from
    // a missing sign-in.
    unconfigured.baseUrl = QUrl();
    OrvoRenderChatClient nowhere([]() -> QCoro::Task<QString> { co_return QStringLiteral("t"); }, unconfigured);
    EXPECT_EQ(failureOf(nowhere.send(OrvoRenderEndpoint::guide, QStringLiteral("Hi"), QStringLiteral("s1"))), kConnection);
  }
}

}  // namespace
