// The controller over real TLS on loopback: the in-process backend behind the HTTPS test server.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include "app/account/firebase_session_store.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_session_vault.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::TestResponse;
using orvo::test::TestServer;

namespace {

class EndToEndTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  orvo::test::FakeSessionVault vault;
  TestServer server;
  const QString password = QStringLiteral("correct horse");

  void SetUp() override {
    backend.serveOn(server);
    backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), [](const FunctionCall& call) {
      if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));
      return FunctionReply::result({{"ok", true}});
    });
    backend.setFunction(QStringLiteral("whoAmI"), [](const FunctionCall& call) {
      return FunctionReply::result({{"uid", call.uid.value_or("none").toStdString()}, {"echo", call.data}});
    });
  }

  // The time limit is generous unless a case waits for it to pass: a slow machine must not turn an
  // answer into a time-out.
  OrvoAuthController::Dependencies dependencies(bool trusted = true,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);
    if (!trusted) d.config.sslConfiguration.reset();
    d.config.transferTimeout = timeout;
    d.store = QuorrelSessionStore::create(vault.appEnd());
    d.clock = &clock;
    return d;
  }

  // Waits (in real time) until the controller's restore has ended.
  static void waitForRestore(OrvoAuthController& controller) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.status() != OrvoAuthStatus::restoring; }, 10000));
  }
};

}  // namespace

TEST_F(EndToEndTest, SignUpSignInRestoreRefreshAndCall) {
  auto first = OrvoAuthController::create(dependencies());
  waitForRestore(*first);
  EXPECT_EQ(first->status(), OrvoAuthStatus::signedOut);

  ASSERT_TRUE(orvo::test::waitFor(first->registerAccount(QStringLiteral("Anna"), QStringLiteral("anna"), password,
                                                         QStringLiteral("Rex"), QStringLiteral("Baker"))))
      << first->message().value_or(QString()).toStdString();
  const QString uid = *first->uid();
  EXPECT_EQ(first->session()->identity.displayName, QStringLiteral("Anna"));
  ASSERT_TRUE(vault.stored);

  // The next run restores the saved account: refresh and lookup over TLS.
  auto second = OrvoAuthController::create(dependencies());
  waitForRestore(*second);
  EXPECT_EQ(second->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(second->uid(), uid);
  EXPECT_EQ(second->username(), QStringLiteral("anna"));
  EXPECT_EQ(second->session()->identity.displayName, QStringLiteral("Anna"));

  EXPECT_TRUE(orvo::test::waitFor(second->signIn(QStringLiteral("Anna"), password)));
  EXPECT_EQ(second->uid(), uid);

  // An expired token is refreshed before the call goes out as the signed-in account.
  const QString before = second->session()->idToken;
  const int refreshes = backend.count(QStringLiteral("/v1/token"));
  clock.advanceSeconds(3600);
  const ordered_json result = orvo::test::waitFor(
      second->callAuthenticatedForUid(uid, QStringLiteral("whoAmI"), ordered_json{{"q", "é"}}));
  EXPECT_EQ(orvoJsonEncode(result), R"({"uid":")" + uid.toStdString() + R"(","echo":{"q":"é"}})");
  EXPECT_EQ(backend.count(QStringLiteral("/v1/token")), refreshes + 1);
  EXPECT_NE(second->session()->idToken, before);

  // The web key travels in the query of identity requests only; the call carries the token.
  for (const auto& request : server.requests()) {
    if (request.path.startsWith(QLatin1String("/v1/"))) {
      EXPECT_EQ(request.query, QStringLiteral("key=") + QLatin1String(FakeFirebaseBackend::kApiKey));
    } else {
      EXPECT_TRUE(request.query.isEmpty());
    }
  }
  EXPECT_EQ(server.requests().last().header("authorization"), "Bearer " + second->session()->idToken.toUtf8());
}

TEST_F(EndToEndTest, RedirectIsNotFollowed) {
  backend.addAccount(QStringLiteral("anna@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
  auto controller = OrvoAuthController::signedOut(dependencies());

  // A redirect is not followed: the token would go to the other host.
  TestResponse redirect = TestResponse::text(302, "moved");
  redirect.headers.append({"Location", server.url(QStringLiteral("/elsewhere")).toEncoded()});
  server.route("POST", QStringLiteral("/v1/accounts:signInWithPassword"), redirect);
  EXPECT_FALSE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(controller->message(), QStringLiteral("Firebase authentication could not complete."));
}

TEST_F(EndToEndTest, StalledOrUntrustedServerIsANetworkFailure) {
  // The saved session's refresh stalls mid-body: the transfer time-out ends it as a network failure.
  const auto& account = backend.addAccount(QStringLiteral("anna@") + QLatin1String(FakeFirebaseBackend::kDomain), password);
  FirebaseSession saved;
  saved.identity.uid = account.uid;
  saved.identity.email = account.email;
  saved.refreshToken = backend.issueRefreshToken(account.uid);
  vault.stored = orvoJsonEncode(NativeVaultFirebaseSessionStore::encodeMinimal(saved));
  TestResponse stalled = TestResponse::json(200, R"({"id_token":"i","refresh_token":"r","expires_in":"3600"})");
  stalled.stallAfterBodyBytes = 5;
  server.route("POST", QStringLiteral("/v1/token"), stalled);
  auto controller = OrvoAuthController::create(dependencies(true, std::chrono::milliseconds(1500)));
  waitForRestore(*controller);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), QStringLiteral("Connecting to Firebase…"));
  EXPECT_TRUE(controller->retryPending());

  // A server the client does not trust never gets the request.
  server.clearRequests();
  auto untrusting = OrvoAuthController::signedOut(dependencies(false));
  EXPECT_FALSE(orvo::test::waitFor(untrusting->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(untrusting->message(), QStringLiteral("The secure Firebase connection could not complete."));
  EXPECT_TRUE(server.requests().isEmpty());
}
