// The identity client and the cloud-function caller against the in-process backend.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include "app/account/firebase_auth_rest_client.h"
#include "app/account/firebase_callable_rest_client.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::identityError;
using orvo::test::jsonReply;

namespace {

// Flat copy of the parts of an exception that a test compares in one step. Errors without an HTTP
// reply behind them keep an empty code and status 0, so a table row can leave those fields out.
struct Failure {
  QString type;
  QString code;
  QString message;
  int status = 0;
  bool operator==(const Failure&) const = default;
};

// GoogleTest finds this by argument lookup and uses it when a comparison fails, so the log shows
// type/code/message/status instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Failure& f) {
  return out << f.type.toStdString() << "/" << f.code.toStdString() << "/" << f.message.toStdString() << "/"
             << f.status;
}

// Takes over the task, runs it to its end with waitFor and turns the exception it throws into a
// Failure. The handlers are tried in order, with the two REST types ahead of OrvoError, whose
// branch has no code or status to copy. An exception of another type passes through and fails the
// test by itself.
template <typename T>
Failure restFailureOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const FirebaseAuthRestException& e) {
    return {e.typeName(), e.code(), e.message(), e.httpStatus()};
  } catch (const FirebaseCallableRestException& e) {
    return {e.typeName(), e.code(), e.message(), e.httpStatus()};
  } catch (const OrvoError& e) {
    return {e.typeName(), {}, e.message(), 0};
  }
  return {QStringLiteral("<none>")};
}

// Common setup for the identity tests. Members are built in the order they are declared, and that
// order matters: backend takes clock, and client takes config, the backend's transport and clock.
// Moving client up would hand it objects that are not built yet.
class RestClientTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  FirebaseProjectConfig config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
  FirebaseAuthRestClient client{config, backend.transport(), clock};
  const QString email = QStringLiteral("anna@accounts.orvo.test");

  // Adds the account to the backend and signs in through the client, so the session carries tokens
  // the backend itself issued. The sign-in is a request too, which is why tests that start here
  // look at requests.last() and not at the first one.
  FirebaseSession signedIn() {
    backend.addAccount(email, QStringLiteral("secret1"));
    return orvo::test::waitFor(client.signInWithEmailAndPassword(email, QStringLiteral("secret1")));
  }
};

}  // namespace

// Sign-up gets an address with two leading spaces, and the expected body and session both hold it
// without them, so the client trims before it sends.
TEST_F(RestClientTest, SignUpSendsTheRequestAndReadsTheSession) {
  const FirebaseSession session =
      orvo::test::waitFor(client.registerWithEmailAndPassword(QStringLiteral("  ") + email, QStringLiteral("secret1")));
  ASSERT_EQ(backend.requests.size(), 1);
  const auto& request = backend.requests.front();
  EXPECT_EQ(request.path, QStringLiteral("/v1/accounts:signUp"));
  EXPECT_EQ(request.query, QStringLiteral("key=") + QLatin1String(FakeFirebaseBackend::kApiKey));
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  // The body is compared as text, so the order of the keys and the missing whitespace are part of
  // the check.
  EXPECT_EQ(request.body, R"({"email":"anna@accounts.orvo.test","password":"secret1","returnSecureToken":true})");
  EXPECT_EQ(session.identity.email, email);
  EXPECT_FALSE(session.idToken.isEmpty());
  // 3600 seconds are 3,600,000,000 microseconds, more than a 32-bit int holds, hence the LL.
  // Equality works because the fake clock stands still between the call and this line.
  EXPECT_EQ(session.expiresAtMicros, clock.nowMicros() + 3600LL * 1000000);
}

// Each input breaks one local rule: an address that is blank once trimmed, a password of five
// characters where six are the minimum, and a null token. These come back as OrvoArgumentError
// with no code and status 0, unlike errors read from a reply.
TEST_F(RestClientTest, CredentialChecksSendNothing) {
  EXPECT_EQ(restFailureOf(client.signInWithEmailAndPassword(QStringLiteral(" \t"), QStringLiteral("secret1"))),
            (Failure{QStringLiteral("OrvoArgumentError"), {}, QStringLiteral("Email is required.")}));
  EXPECT_EQ(restFailureOf(client.registerWithEmailAndPassword(email, QStringLiteral("12345"))),
            (Failure{QStringLiteral("OrvoArgumentError"), {},
                     QStringLiteral("Firebase passwords require at least six characters.")}));
  EXPECT_EQ(restFailureOf(client.lookup(QString())),
            (Failure{QStringLiteral("OrvoArgumentError"), {}, QStringLiteral("Token is required.")}));
  // Proves that the checks run ahead of the transport and not on the backend's answer.
  EXPECT_TRUE(backend.requests.isEmpty());
}

// Pins how sign-in turns a reply into an error. A status other than success, 302 included, gives
// FirebaseAuthRestException with that status; a 200 whose content can't be used gives
// OrvoFormatError.
TEST_F(RestClientTest, ErrorRepliesAndBadReplies) {
  const QString path = QStringLiteral("/v1/accounts:signInWithPassword");
  const QString weak = QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters");
  const QString auth = QStringLiteral("FirebaseAuthRestException");
  struct Case {
    FirebaseHttpReply reply;
    Failure expected;
  };
  // The code is the part of the service's message before " : ", while the message is kept whole:
  // "WEAK_PASSWORD : Password should be..." gives the code WEAK_PASSWORD. With no body or an empty
  // message the code is built from the status, so 503 becomes HTTP_503 with a general text. "[1]"
  // is valid JSON but not an object, so it counts as invalid just like the broken "{oops".
  const Case cases[] = {
      {identityError(400, weak), {auth, QStringLiteral("WEAK_PASSWORD"), weak, 400}},
      {identityError(400, QStringLiteral("EMAIL_NOT_FOUND")),
       {auth, QStringLiteral("EMAIL_NOT_FOUND"), QStringLiteral("EMAIL_NOT_FOUND"), 400}},
      {{503, {}}, {auth, QStringLiteral("HTTP_503"), QStringLiteral("Firebase Authentication request failed."), 503}},
      {jsonReply(400, ordered_json{{"error", {{"message", ""}}}}),
       {auth, QStringLiteral("HTTP_400"), QStringLiteral("Firebase Authentication request failed."), 400}},
      {{302, "moved"}, {auth, QStringLiteral("HTTP_302"), QStringLiteral("Firebase Authentication request failed."), 302}},
      {{200, "[1]"}, {QStringLiteral("OrvoFormatError"), {}, QStringLiteral("Firebase returned invalid JSON.")}},
      {{200, "{oops"}, {QStringLiteral("OrvoFormatError"), {}, QStringLiteral("Firebase returned invalid JSON.")}},
      {jsonReply(200, ordered_json{{"localId", "u"}, {"refreshToken", "r"}, {"expiresIn", "3600"}}),
       {QStringLiteral("OrvoFormatError"), {}, QStringLiteral("Firebase response did not contain idToken.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body.toStdString());
    // The override answers for this path in place of the backend's own logic, so no account has to
    // exist. Each round replaces the one before.
    backend.replyOverrides[path] = c.reply;
    EXPECT_EQ(restFailureOf(client.signInWithEmailAndPassword(email, QStringLiteral("secret1"))), c.expected);
  }
}

// The lifetime may come as text or as an integer, but it has to be a whole number above zero.
TEST_F(RestClientTest, ExpiresInForms) {
  const QString path = QStringLiteral("/v1/accounts:signInWithPassword");
  struct Case {
    // Kept as JSON and not as a string, because the type is what is tested: "3600" and 3600 pass
    // while 3600.0 is refused although its value is the same.
    ordered_json expiresIn;
    bool valid;
  };
  const Case cases[] = {{"3600", true}, {3600, true}, {0, false},    {-5, false},
                        {"abc", false}, {"0", false}, {3600.0, false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiresIn.dump());
    backend.replyOverrides[path] = jsonReply(
        200, ordered_json{{"localId", "u"}, {"idToken", "i"}, {"refreshToken", "r"}, {"expiresIn", c.expiresIn}});
    if (c.valid) {
      const auto session = orvo::test::waitFor(client.signInWithEmailAndPassword(email, QStringLiteral("secret1")));
      // Both accepted forms must lead to the same expiry, so the text is read as seconds too.
      EXPECT_EQ(session.expiresAtMicros, clock.nowMicros() + 3600LL * 1000000);
    } else {
      EXPECT_EQ(restFailureOf(client.signInWithEmailAndPassword(email, QStringLiteral("secret1"))).message,
                QStringLiteral("Firebase response did not contain a valid expiresIn."));
    }
  }
}

// Starts with a real lookup to show the normal result, then swaps in replies of the wrong shape.
// The client wants exactly one user, and that user has to be an object.
TEST_F(RestClientTest, LookupShapes) {
  const FirebaseSession session = signedIn();
  const FirebaseIdentity identity = orvo::test::waitFor(client.lookup(session.idToken));
  EXPECT_EQ(identity.uid, session.identity.uid);
  EXPECT_EQ(identity.providerIds, QStringList{QStringLiteral("password")});

  const QString path = QStringLiteral("/v1/accounts:lookup");
  struct Case {
    ordered_json reply;
    QString message;
  };
  // A missing list and an empty list give the same "no user" message. Two users, or a plain string
  // in place of the user object, count as an invalid user, so the client does not just take the
  // first of several.
  const Case cases[] = {
      {ordered_json::object(), QStringLiteral("Firebase lookup returned no user.")},
      {{{"users", ordered_json::array()}}, QStringLiteral("Firebase lookup returned no user.")},
      {{{"users", {{{"localId", "a"}}, {{"localId", "b"}}}}}, QStringLiteral("Firebase lookup returned an invalid user.")},
      {{{"users", {"a"}}}, QStringLiteral("Firebase lookup returned an invalid user.")},
  };
  for (const auto& c : cases) {
    backend.replyOverrides[path] = jsonReply(200, c.reply);
    EXPECT_EQ(restFailureOf(client.lookup(session.idToken)).message, c.message);
  }
}

// Covers a name change with and without new tokens, then replies the client must refuse. A name
// that is blank after trimming is refused first.
TEST_F(RestClientTest, UpdateDisplayName) {
  const FirebaseSession session = signedIn();
  EXPECT_EQ(restFailureOf(client.updateDisplayName(QStringLiteral("  "), session)).message, QStringLiteral("Name is required."));
  // The service answers a name change without tokens (the current ones stay); older replies carried new ones.
  for (const bool newTokens : {false, true}) {
    SCOPED_TRACE(newTokens);
    backend.profileUpdateIssuesTokens = newTokens;
    const FirebaseSession updated = orvo::test::waitFor(client.updateDisplayName(QStringLiteral(" Anna "), session));
    EXPECT_EQ(updated.identity.displayName, QStringLiteral("Anna"));
    EXPECT_EQ(updated.identity.uid, session.identity.uid);
    EXPECT_EQ(updated.identity.email, session.identity.email);
    // Reads both ways: without new tokens the old ones must be carried over, and with them both
    // must differ. Both rounds start from the same session, so the second does not depend on the
    // first.
    EXPECT_EQ(updated.idToken == session.idToken, !newTokens);
    EXPECT_EQ(updated.refreshToken == session.refreshToken, !newTokens);
    EXPECT_TRUE(updated.isUsableAt(clock.nowMicros()));
    // The request asks for secure tokens in both rounds, whatever the reply then holds, and it
    // sends the trimmed name.
    EXPECT_TRUE(backend.requests.last().body.contains(R"("displayName":"Anna","returnSecureToken":true)"));
  }
  // A reply with only one of the two tokens is no session.
  backend.replyOverrides[QStringLiteral("/v1/accounts:update")] =
      jsonReply(200, ordered_json{{"localId", session.identity.uid.toStdString()}, {"idToken", "i"}, {"expiresIn", "60"}});
  // An idToken on its own makes the client expect a full session, so it must not be paired with
  // the old refresh token.
  EXPECT_EQ(restFailureOf(client.updateDisplayName(QStringLiteral("Anna"), session)).message,
            QStringLiteral("Firebase response did not contain refreshToken."));
  backend.replyOverrides[QStringLiteral("/v1/accounts:update")] =
      jsonReply(200, ordered_json{{"localId", "other"}, {"displayName", "Anna"}});
  // The account check also covers the reply without tokens, where the rest of the session would
  // come from the old one.
  EXPECT_EQ(restFailureOf(client.updateDisplayName(QStringLiteral("Anna"), session)).message,
            QStringLiteral("Firebase changed UID while updating the ORVO name."));

  backend.replyOverrides[QStringLiteral("/v1/accounts:update")] = jsonReply(
      200, ordered_json{{"localId", "other"}, {"idToken", "i"}, {"refreshToken", "r"}, {"expiresIn", "60"}});
  // The same check with a complete token set. The whole Failure is compared here, so the type is
  // pinned as OrvoStateError with no code and no status.
  EXPECT_EQ(restFailureOf(client.updateDisplayName(QStringLiteral("Anna"), session)),
            (Failure{QStringLiteral("OrvoStateError"), {}, QStringLiteral("Firebase changed UID while updating the ORVO name.")}));
}

// A refresh must stay within the same project and the same account. The first part uses the
// backend's own answer, the middle part built replies, and the end goes back to the backend.
TEST_F(RestClientTest, RefreshChecksProjectAndAccount) {
  const FirebaseSession session = signedIn();
  const FirebaseSession refreshed = orvo::test::waitFor(client.refresh(session));
  EXPECT_EQ(refreshed.identity, session.identity);
  const auto& request = backend.requests.last();
  EXPECT_EQ(request.path, QStringLiteral("/v1/token"));
  EXPECT_EQ(request.headers.value("content-type"), "application/x-www-form-urlencoded");
  // This endpoint takes a form and not JSON, so the token has to be percent-encoded; a "&" or "+"
  // in it would otherwise change the form's meaning.
  EXPECT_EQ(request.body, "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(session.refreshToken));

  // Builds a token reply with the snake_case keys of this endpoint. A null argument leaves its
  // field out altogether, which is not the same as sending an empty one.
  auto reply = [&](const char* project, const char* user) {
    ordered_json value = {{"id_token", "i2"}, {"refresh_token", "r2"}, {"expires_in", "3600"}};
    if (user) value["user_id"] = user;
    if (project) value["project_id"] = project;
    return jsonReply(200, value);
  };
  const QString path = QStringLiteral("/v1/token");
  const std::string uid = session.identity.uid.toStdString();
  // A reply that names no project is accepted; only one that names a different project is refused
  // below.
  backend.replyOverrides[path] = reply(nullptr, uid.c_str());
  EXPECT_EQ(orvo::test::waitFor(client.refresh(session)).idToken, QStringLiteral("i2"));
  backend.replyOverrides[path] = reply(FakeFirebaseBackend::kProjectId, uid.c_str());
  EXPECT_EQ(orvo::test::waitFor(client.refresh(session)).refreshToken, QStringLiteral("r2"));
  backend.replyOverrides[path] = reply("someone-else", uid.c_str());
  EXPECT_EQ(restFailureOf(client.refresh(session)).message,
            QStringLiteral("Firebase refreshed a token for someone-else instead of orvo-test."));
  backend.replyOverrides[path] = reply(nullptr, "uid-x");
  EXPECT_EQ(restFailureOf(client.refresh(session)).message,
            QStringLiteral("Firebase token refresh changed UID from ") + session.identity.uid + QStringLiteral(" to uid-x."));
  // Without this the "uid-x" reply would still answer for the path and the next refresh would fail
  // on the account check.
  backend.replyOverrides.clear();
  // A build without the project number takes it from the app id; the service names the number.
  FirebaseProjectConfig withoutNumber = config;
  withoutNumber.projectNumber.clear();
  // Shares the transport and clock with the first client, so it can refresh a session that client
  // obtained.
  FirebaseAuthRestClient numberless(withoutNumber, backend.transport(), clock);
  EXPECT_EQ(orvo::test::waitFor(numberless.refresh(session)).identity.uid, session.identity.uid);
  backend.revokeRefreshTokens();
  EXPECT_EQ(restFailureOf(client.refresh(session)).code, QStringLiteral("INVALID_REFRESH_TOKEN"));
}

namespace {

// Adds a callable client whose token source reads the token member at the moment of the call.
// Tests can therefore set or change token after the fixture is built, and tokenRequests tells
// whether the client asked for it at all.
class CallableTest : public RestClientTest {
 protected:
  int tokenRequests = 0;
  QString token;
  FirebaseCallableRestClient callable{config,
                                      [this]() -> QCoro::Task<QString> {
                                        ++tokenRequests;
                                        co_return QString(token);
                                      },
                                      backend.transport()};
};

}  // namespace

// Sends a real token through to a registered function. The name is given with spaces around it and
// arrives as /echo, so it is trimmed.
TEST_F(CallableTest, CallsAsTheSignedInAccount) {
  token = signedIn().idToken;
  backend.setFunction(QStringLiteral("echo"), [](const FunctionCall& call) {
    return FunctionReply::result({{"uid", call.uid.value_or("none").toStdString()}, {"data", call.data}});
  });
  const ordered_json result =
      orvo::test::waitFor(callable.call(QStringLiteral(" echo "), ordered_json{{"b", 1}, {"a", "x"}}));
  // The function saw uid-1, so the backend matched the bearer token to the account. The arguments
  // return with "b" still before "a", which holds only while the data stays in an ordered JSON
  // type.
  EXPECT_EQ(orvoJsonEncode(result), R"({"uid":"uid-1","data":{"b":1,"a":"x"}})");
  const auto& request = backend.requests.last();
  EXPECT_EQ(request.path, QStringLiteral("/echo"));
  EXPECT_EQ(request.headers.value("authorization"), "Bearer " + token.toUtf8());
  EXPECT_EQ(request.headers.value("accept"), "application/json");
  EXPECT_EQ(request.body, R"({"data":{"b":1,"a":"x"}})");
}

// Shows how the client unpacks a reply: an error object, a result, or data as a second choice to
// result.
TEST_F(CallableTest, ReplyEnvelopes) {
  token = QStringLiteral("t");
  struct Case {
    FirebaseHttpReply reply;
    // Empty means that a failure is expected. A JSON null is a filled value, so {"result":null}
    // can be told apart from having no result.
    std::optional<ordered_json> result;
    Failure failure;
  };
  const QString callableType = QStringLiteral("FirebaseCallableRestException");
  const QString format = QStringLiteral("OrvoFormatError");
  // When result and data are both present, result wins. An error object counts even under HTTP
  // 200, and its status is turned into lower case with dashes: FAILED_PRECONDITION becomes
  // failed-precondition. An empty status or an unreadable error page falls back to "internal".
  const Case cases[] = {
      {{200, R"({"result":null})"}, ordered_json(nullptr), {}},
      {{200, R"({"data":5})"}, ordered_json(5), {}},
      {{200, R"({"result":[1],"data":5})"}, ordered_json::array({1}), {}},
      {{200, R"({"error":{"status":"FAILED_PRECONDITION","message":"Not yet."}})"}, std::nullopt,
       {callableType, QStringLiteral("failed-precondition"), QStringLiteral("Not yet."), 200}},
      {{200, R"({"error":{"status":"","message":""}})"}, std::nullopt,
       {callableType, QStringLiteral("internal"), QStringLiteral("Firebase callable returned an error."), 200}},
      {{500, "<html>"}, std::nullopt, {callableType, QStringLiteral("internal"), QStringLiteral("Firebase callable fn failed."), 500}},
      {FunctionReply::error(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("No.")).http(), std::nullopt,
       {callableType, QStringLiteral("permission-denied"), QStringLiteral("No."), 403}},
      {{200, "[]"}, std::nullopt, {format, {}, QStringLiteral("Firebase callable returned an invalid response.")}},
      {{200, "{}"}, std::nullopt, {format, {}, QStringLiteral("Firebase callable response contained neither result nor data.")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.body.toStdString());
    backend.replyOverrides[QStringLiteral("/fn")] = c.reply;
    if (c.result) {
      EXPECT_EQ(orvo::test::waitFor(callable.call(QStringLiteral("fn"), ordered_json::object())), *c.result);
    } else {
      EXPECT_EQ(restFailureOf(callable.call(QStringLiteral("fn"), ordered_json::object())), c.failure);
    }
  }
  backend.replyOverrides[QStringLiteral("/fn")] = {200, R"({"error":{"status":"NOT_FOUND","details":{"k":1}}})"};
  try {
    orvo::test::waitFor(callable.call(QStringLiteral("fn"), ordered_json::object()));
    // Reached only if the call returned normally; the test must not pass just because the catch
    // block was skipped.
    FAIL();
  } catch (const FirebaseCallableRestException& e) {
    // The details object is handed on unchanged, and the missing message gives way to the general
    // text.
    EXPECT_EQ(e.details(), (ordered_json{{"k", 1}}));
    EXPECT_EQ(e.toString(), QStringLiteral("FirebaseCallableRestException(not-found, HTTP 200): Firebase callable returned an error."));
  }
}

// Follows the order of the client's checks: first the function name, then the token, then the
// network.
TEST_F(CallableTest, RefusesBeforeAnyTraffic) {
  token = QStringLiteral("t");
  // A leading digit, a dot, a dash, an empty name and a blank one.
  for (const char* name : {"9lives", "a.b", "a-b", "", "   "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(restFailureOf(callable.call(QString::fromLatin1(name), ordered_json::object())).message,
              QStringLiteral("Callable function name is invalid."));
  }
  // The name is checked before the token is fetched, so a bad name costs no token request.
  EXPECT_EQ(tokenRequests, 0);
  const Failure signIn{QStringLiteral("OrvoStateError"), {}, QStringLiteral("Sign in is required to use this Firebase service.")};
  // A token passed as the third argument is used instead of the token source. It is blank here,
  // and the client refuses it without falling back to the source, so the count stays at 0.
  EXPECT_EQ(restFailureOf(callable.call(QStringLiteral("fn"), ordered_json::object(), QStringLiteral("  "))), signIn);
  EXPECT_EQ(tokenRequests, 0);
  token = QStringLiteral(" ");
  EXPECT_EQ(restFailureOf(callable.call(QStringLiteral("fn"), ordered_json::object())), signIn);
  // Here the source was asked once, and its blank answer was refused in the same way.
  EXPECT_EQ(tokenRequests, 1);
  EXPECT_TRUE(backend.requests.isEmpty());
}
