// The identity and functions backend: scripted functions (error, delay, lost reply), the call
// log, update replies without tokens, and the same answers behind the HTTPS server.
#include <gtest/gtest.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/self_test/self_test_client.h"

using nlohmann::ordered_json;

namespace orvo::test {
namespace {

// Sends sign-in, profile and function requests to the fake backend and checks the replies, the
// call log and the handlers' side effects. Most tests pass requests directly to
// `backend.transport()` and run the returned task with `waitFor`; the last one puts the same
// backend behind an HTTPS server. `signedInToken` obtains a token the backend itself issued, and
// `callRequest` attaches it. Replies can be delayed on the fake clock, so no test waits for them
// in real time.
class IdentityBackendSelfTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};

  // The host is just a base for the endpoint URL, as the request is handed to the transport;
  // `.test` is a domain reserved for testing. An empty token leaves the Authorization header out.
  FirebaseHttpRequest callRequest(const QString& name, const QByteArray& body, const QByteArray& token = {}) {
    FirebaseHttpRequest request;
    request.url = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test"))).callableEndpoint(name);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    if (!token.isEmpty()) request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token});
    request.body = body;
    return request;
  }

  QString signedInToken() {
    const QString email = QStringLiteral("anna@") + QLatin1String(FakeFirebaseBackend::kDomain);
    // The account must exist before the sign-in request below, which uses the same address and
    // password.
    backend.addAccount(email, QStringLiteral("secret1"));
    FirebaseHttpRequest request;
    request.url = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")))
                      .identityToolkitEndpoint(QStringLiteral("signInWithPassword"));
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = orvoJsonEncodeBytes(ordered_json{{"email", email.toStdString()}, {"password", "secret1"}});
    const FirebaseHttpReply reply = orvo::test::waitFor(backend.transport()->post(request));
    return QString::fromStdString(orvoJsonParseOrNull(reply.body)["idToken"].get<std::string>());
  }
};

TEST_F(IdentityBackendSelfTest, ScriptedFunctionErrorKeepsStateAndLogsTheCall) {
  int calls = 0;
  backend.setFunction(QStringLiteral("count"), [&calls](const FunctionCall& call) {
    // Fails on the second call alone: the first returns its data, and the third never gets here.
    if (++calls == 2) return FunctionReply::error(QStringLiteral("FAILED_PRECONDITION"), QStringLiteral("Not twice."), {{"n", 2}});
    return FunctionReply::result(call.data);
  });
  const QString token = signedInToken();
  auto transport = backend.transport();
  // The handler sees what was under `data`, and what it returns comes back under `result`.
  EXPECT_EQ(orvo::test::waitFor(transport->post(callRequest(QStringLiteral("count"), R"({"data":{"a":1}})", token.toUtf8()))).body,
            R"({"result":{"a":1}})");
  // A call without a token still reaches the handler, unlike the next one, whose token is invalid.
  // The scripted status arrives as HTTP 400 with its message and details in the body.
  const FirebaseHttpReply failed = orvo::test::waitFor(transport->post(callRequest(QStringLiteral("count"), R"({"data":null})")));
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, R"({"error":{"status":"FAILED_PRECONDITION","message":"Not twice.","details":{"n":2}}})");
  EXPECT_EQ(orvo::test::waitFor(transport->post(callRequest(QStringLiteral("count"), R"({"data":1})", "bogus"))).status, 401);

  // The refused call is logged too, so the log holds three calls while the handler ran twice.
  ASSERT_EQ(backend.callsOf(QStringLiteral("count")).size(), 3);
  const FunctionCall first = backend.functionCalls[0];
  EXPECT_EQ(first.name, QStringLiteral("count"));
  EXPECT_EQ(orvoJsonEncode(first.data), R"({"a":1})");
  EXPECT_EQ(first.authorization, "Bearer " + token.toUtf8());
  // The uid is filled in from a valid token; a call made without one is logged with no uid.
  EXPECT_TRUE(first.uid.has_value());
  EXPECT_TRUE(backend.functionCalls[1].authorization.isEmpty());
  EXPECT_FALSE(backend.functionCalls[1].uid.has_value());
  EXPECT_EQ(calls, 2) << "a call with an invalid token never reaches the handler";
}

TEST_F(IdentityBackendSelfTest, DelayedAndLostRepliesOnTheBackendClock) {
  int effects = 0;
  backend.setFunction(QStringLiteral("slow"), FunctionReply::result(1).delayed(5000));
  backend.setFunction(QStringLiteral("lost"), [&effects](const FunctionCall&) {
    ++effects;
    // The handler runs to its end and the reply is dropped afterwards: the caller gets a network
    // error although the effect has happened.
    return FunctionReply::result(true).lost();
  });
  auto transport = backend.transport();
  bool answered = false;
  // Named: a coroutine made from a temporary closure would outlive its captures.
  const auto callSlow = [&]() -> QCoro::Task<void> {
    co_await transport->post(callRequest(QStringLiteral("slow"), R"({"data":{}})"));
    answered = true;
  };
  // The task starts at once and runs up to its `co_await`, so the delay is already counting when
  // the clock moves.
  auto slow = callSlow();
  clock.advanceMillis(4999);
  EXPECT_FALSE(answered);
  // One millisecond completes the 5000. The coroutine resumes inside this call, since no event
  // loop runs before the check.
  clock.advanceMillis(1);
  EXPECT_TRUE(answered);
  EXPECT_THROW(orvo::test::waitFor(transport->post(callRequest(QStringLiteral("lost"), R"({"data":{}})"))), OrvoNetworkError);
  EXPECT_EQ(effects, 1);
}

TEST_F(IdentityBackendSelfTest, ProfileUpdateAnswersWithoutTokensLikeTheService) {
  const QString token = signedInToken();
  FirebaseHttpRequest request;
  request.url = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")))
                    .identityToolkitEndpoint(QStringLiteral("update"));
  request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  request.body = orvoJsonEncodeBytes(ordered_json{{"idToken", token.toStdString()}, {"displayName", "Anna"}});
  // The same request is sent twice, so the token must still be accepted after the first update.
  // The switch takes effect on the next reply.
  for (const bool issues : {true, false}) {
    backend.profileUpdateIssuesTokens = issues;
    const ordered_json reply = orvoJsonParseOrNull(orvo::test::waitFor(backend.transport()->post(request)).body);
    EXPECT_EQ(reply.contains("idToken"), issues);
    EXPECT_EQ(reply["displayName"], "Anna");
  }
}

TEST_F(IdentityBackendSelfTest, ServesTheSameOverHttps) {
  // Being local, the server is destroyed before the fixture's backend that answers for it.
  TestServer server;
  backend.serveOn(server);
  backend.setFunction(QStringLiteral("hello"), FunctionReply::result("hi"));
  const FirebaseProjectConfig config = FakeFirebaseBackend::config(server);
  const Fetched fetched = fetch(*config.sslConfiguration, "POST", config.callableEndpoint(QStringLiteral("hello")),
                                R"({"data":{}})", {{"Content-Type", "application/json"}});
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, R"({"result":"hi"})");
  // Replaces the function while the server is running; the next request already gets the new
  // reply.
  backend.setFunction(QStringLiteral("hello"), FunctionReply::result("hi").lost());
  EXPECT_NE(fetch(*config.sslConfiguration, "POST", config.callableEndpoint(QStringLiteral("hello")), R"({"data":{}})",
                  {{"Content-Type", "application/json"}})
                .error,
            QNetworkReply::NoError);
  // The call whose reply was lost is in the log as well.
  EXPECT_EQ(backend.callsOf(QStringLiteral("hello")).size(), 2);
}

}  // namespace
}  // namespace orvo::test
