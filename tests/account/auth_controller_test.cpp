// The account controller: start-up restore and its retries, tokens, uid-bound calls, the account
// actions and their sentences, against the in-process backend, a fake vault and the fake clock.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QCoreApplication>
#include <optional>

#include "app/account/firebase_auth_rest_client.h"
#include "app/account/firebase_callable_rest_client.h"
#include "app/account/firebase_session_store.h"
#include "app/account/orvo_auth_controller.h"
#include "app/account/orvo_identity_coordinator.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_session_vault.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::identityError;
using orvo::test::jsonReply;

namespace {

const QString kConnecting = QStringLiteral("Connecting to Firebase…");
const QString kNotVerified = QStringLiteral("Your saved session could not be verified.");
const QString kNotAvailable = QStringLiteral("Firebase connection is not available yet.");

QStringList logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { logLines.append(message); }

void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

template <typename T>
QString failureText(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& e) {
    return e.typeName() + QStringLiteral(": ") + e.message();
  }
  return QStringLiteral("<none>");
}

class AuthControllerTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  orvo::test::FakeSessionVault vault;
  const QString password = QStringLiteral("secret1");

  void SetUp() override {
    logLines.clear();
    qInstallMessageHandler(captureLog);
  }
  void TearDown() override { qInstallMessageHandler(nullptr); }

  OrvoAuthController::Dependencies dependencies() {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.store = QuorrelSessionStore::create(vault.appEnd());
    d.http = backend.transport();
    d.clock = &clock;
    return d;
  }

  std::unique_ptr<OrvoAuthController> start() {
    auto controller = OrvoAuthController::create(dependencies());
    settle();
    return controller;
  }

  QString email(const char* username) { return QLatin1String(username) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain); }

  // An account whose minimal session is in the vault, as a previous run left it.
  QString saveSessionOf(const char* username, const QString& refreshToken = {}) {
    const auto& account = backend.addAccount(email(username), password, QStringLiteral("Anna"));
    const QString uid = account.uid;
    FirebaseSession saved;
    saved.identity.uid = uid;
    saved.identity.email = email(username);
    saved.refreshToken = refreshToken.isEmpty() ? backend.issueRefreshToken(uid) : refreshToken;
    vault.stored = orvoJsonEncode(NativeVaultFirebaseSessionStore::encodeMinimal(saved));
    return uid;
  }

  int restores() const { return vault.calls.count(QStringLiteral("load")); }
};

}  // namespace

TEST_F(AuthControllerTest, NothingSavedEndsSignedOutAfterOneAttempt) {
  auto controller = start();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedOut);
  EXPECT_EQ(controller->session(), std::nullopt);
  EXPECT_EQ(controller->message(), std::nullopt);
  EXPECT_FALSE(controller->retryPending());
  clock.advanceSeconds(60);
  settle();
  EXPECT_EQ(restores(), 1);
  EXPECT_TRUE(backend.requests.isEmpty());
}

TEST_F(AuthControllerTest, RestoresTheSavedSessionAndHandsOutItsToken) {
  const QString uid = saveSessionOf("anna");
  QList<OrvoAuthStatus> seen;
  auto controller = OrvoAuthController::create(dependencies());
  QObject::connect(controller.get(), &OrvoAuthController::changed, [&] { seen.append(controller->status()); });
  EXPECT_EQ(controller->status(), OrvoAuthStatus::restoring);
  settle();
  EXPECT_EQ(seen, QList<OrvoAuthStatus>{OrvoAuthStatus::signedIn});
  EXPECT_EQ(controller->uid(), uid);
  EXPECT_EQ(controller->username(), QStringLiteral("anna"));
  EXPECT_EQ(controller->session()->identity.displayName, QStringLiteral("Anna"));
  EXPECT_EQ(backend.count(QStringLiteral("/v1/token")), 1);
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:lookup")), 1);
  // What the vault keeps is the minimal form, never an ID token.
  EXPECT_FALSE(QString::fromStdString(*vault.stored).contains(QLatin1String("idToken")));

  const QString token = orvo::test::waitFor(controller->requireIdToken());
  EXPECT_EQ(token, controller->session()->idToken);
  EXPECT_EQ(backend.requests.size(), 2) << "a usable session needs no traffic";
}

TEST_F(AuthControllerTest, NetworkDownRetriesOnTheStartUpScheduleThenEveryThirtySeconds) {
  saveSessionOf("anna");
  backend.networkDown = true;
  auto controller = start();
  EXPECT_EQ(restores(), 1);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), kConnecting);
  EXPECT_TRUE(controller->retryPending());
  EXPECT_TRUE(controller->session() == std::nullopt);
  const struct {
    int advance;
    int restores;
  } steps[] = {{999, 1}, {1, 2}, {2, 3}, {4, 4}, {29, 4}, {1, 5}, {30, 6}};
  for (const auto& step : steps) {
    clock.advanceMillis(step.advance == 999 ? 999 : step.advance * 1000);
    settle();
    EXPECT_EQ(restores(), step.restores) << "after advancing " << step.advance;
    EXPECT_EQ(controller->message(), kConnecting);
  }
  backend.networkDown = false;
  clock.advanceSeconds(30);
  settle();
  EXPECT_EQ(restores(), 7);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(controller->message(), std::nullopt);
  EXPECT_FALSE(controller->retryPending());
  EXPECT_TRUE(logLines.contains(QStringLiteral("[ORVO Auth] saved-session restore failed: OrvoNetworkError")));
}

TEST_F(AuthControllerTest, RejectedRefreshTokenGivesUpAfterFourAttempts) {
  saveSessionOf("anna", QStringLiteral("revoked-refresh-token"));
  const auto before = vault.stored;
  auto controller = start();
  for (int seconds : {1, 2, 4, 30, 60}) {
    clock.advanceSeconds(seconds);
    settle();
  }
  EXPECT_EQ(restores(), 4);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), kNotVerified);
  EXPECT_EQ(controller->session(), std::nullopt);
  EXPECT_FALSE(controller->retryPending());
  EXPECT_EQ(vault.stored, before) << "a refused refresh leaves the saved text alone";
  for (const QString& line : logLines) {
    EXPECT_FALSE(line.contains(QLatin1String("revoked-refresh-token"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1String("INVALID_REFRESH_TOKEN"))) << line.toStdString();
  }
  EXPECT_TRUE(logLines.contains(QStringLiteral("[ORVO Auth] saved-session restore failed: FirebaseAuthRestException")));
}

TEST_F(AuthControllerTest, AccountThatNoLongerMatchesClearsTheStore) {
  saveSessionOf("anna");
  backend.lookupUidOverride = QStringLiteral("uid-someone-else");
  auto controller = start();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), kNotVerified);
  EXPECT_EQ(vault.stored, std::nullopt);
  clock.advanceSeconds(1);
  settle();
  EXPECT_EQ(restores(), 2);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedOut);
  EXPECT_EQ(controller->message(), std::nullopt);
}

TEST_F(AuthControllerTest, VaultFailureIsAFailedRestore) {
  vault.failLoad = true;
  auto controller = start();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), kNotVerified);
  EXPECT_FALSE(controller->retryPending());
  EXPECT_TRUE(logLines.contains(QStringLiteral("[ORVO Auth] saved-session restore failed: PlatformError")));
}

TEST_F(AuthControllerTest, ConcurrentTokenRequestsShareOneRefresh) {
  saveSessionOf("anna");
  auto controller = start();
  const QString first = controller->session()->idToken;
  clock.advanceSeconds(3600 - 120);  // no longer usable
  auto a = controller->requireIdToken();
  auto b = controller->requireIdToken();
  const QString tokenA = orvo::test::waitFor(std::move(a));
  const QString tokenB = orvo::test::waitFor(std::move(b));
  EXPECT_EQ(tokenA, tokenB);
  EXPECT_NE(tokenA, first);
  EXPECT_EQ(backend.count(QStringLiteral("/v1/token")), 2);
  EXPECT_EQ(restores(), 2);
}

TEST_F(AuthControllerTest, TokenRequestWithoutAnySessionFails) {
  auto controller = start();
  EXPECT_EQ(failureText(controller->requireIdToken()), QStringLiteral("OrvoFormatError: ") + kNotAvailable);
  EXPECT_EQ(restores(), 2) << "a token request restores first";
}

TEST_F(AuthControllerTest, UidBoundTokensAndCalls) {
  const QString uid = saveSessionOf("anna");
  auto controller = start();
  const QString before = QStringLiteral("OrvoStateError: The signed-in account changed before the request.");
  const int traffic = backend.requests.size();
  EXPECT_EQ(failureText(controller->requireIdTokenForUid(QString())), before);
  EXPECT_EQ(failureText(controller->requireIdTokenForUid(QStringLiteral("  "))), before);
  EXPECT_EQ(failureText(controller->requireIdTokenForUid(QStringLiteral(" uid-other "))), before);
  EXPECT_EQ(failureText(controller->callAuthenticatedForUid(QStringLiteral("uid-other"), QStringLiteral("f"), {})), before);
  EXPECT_EQ(backend.requests.size(), traffic);
  EXPECT_EQ(orvo::test::waitFor(controller->requireIdTokenForUid(QStringLiteral(" ") + uid + QStringLiteral(" "))),
            controller->session()->idToken);

  backend.setFunction(QStringLiteral("whoAmI"), [](const FunctionCall& call) {
    return FunctionReply::result({{"uid", call.uid.value_or("none").toStdString()}, {"echo", call.data}});
  });
  EXPECT_EQ(orvoJsonEncode(orvo::test::waitFor(
                controller->callAuthenticatedForUid(uid, QStringLiteral("whoAmI"), ordered_json{{"n", 1}}))),
            R"({"uid":")" + uid.toStdString() + R"(","echo":{"n":1}})");
  EXPECT_EQ(orvoJsonEncode(orvo::test::waitFor(controller->callAuthenticated(QStringLiteral("whoAmI"), {}))),
            R"({"uid":")" + uid.toStdString() + R"(","echo":null})");
}

TEST_F(AuthControllerTest, AccountChangeDuringATokenRequestAndAStaleRestore) {
  const QString anna = saveSessionOf("anna");
  auto controller = start();
  backend.addAccount(email("bert"), password);
  clock.advanceSeconds(3600);  // Anna's token has expired

  vault.holdLoads = true;
  auto request = controller->requireIdTokenForUid(anna);  // restores Anna; the vault answers late
  settle();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::restoring);
  EXPECT_TRUE(orvo::test::waitFor(controller->signIn(QStringLiteral("bert"), password)));
  const QString bert = *controller->uid();
  const auto bertStored = vault.stored;

  vault.releaseLoads();
  EXPECT_EQ(failureText(std::move(request)),
            QStringLiteral("OrvoStateError: The signed-in account changed during the request."));
  // The late restore of Anna changed nothing the sign-in decided.
  EXPECT_EQ(controller->uid(), bert);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(vault.stored, bertStored);
}

TEST_F(AuthControllerTest, ActionSentences) {
  backend.addAccount(email("anna"), password);
  auto controller = start();
  const QString signIn = QStringLiteral("/v1/accounts:signInWithPassword");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString username;
    QString message;
  };
  const Case cases[] = {
      {"wrong password", [] {}, QStringLiteral("anna"), QStringLiteral("The username or password is not correct.")},
      {"unknown account", [] {}, QStringLiteral("nobody"), QStringLiteral("The username or password is not correct.")},
      {"EMAIL_NOT_FOUND", [&] { backend.replyOverrides[signIn] = identityError(400, QStringLiteral("EMAIL_NOT_FOUND")); },
       QStringLiteral("anna"), QStringLiteral("The username or password is not correct.")},
      {"INVALID_PASSWORD", [&] { backend.replyOverrides[signIn] = identityError(400, QStringLiteral("INVALID_PASSWORD")); },
       QStringLiteral("anna"), QStringLiteral("The username or password is not correct.")},
      {"TOO_MANY", [&] {
         backend.replyOverrides[signIn] =
             identityError(400, QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER : Access has been disabled."));
       },
       QStringLiteral("anna"), QStringLiteral("Too many attempts. Please wait and try again.")},
      {"WEAK_PASSWORD", [&] { backend.replyOverrides[signIn] = identityError(400, QStringLiteral("WEAK_PASSWORD")); },
       QStringLiteral("anna"), QStringLiteral("Use a password of at least 6 characters.")},
      {"codes are exact", [&] { backend.replyOverrides[signIn] = identityError(400, QStringLiteral("email_exists")); },
       QStringLiteral("anna"), QStringLiteral("Firebase authentication could not complete.")},
      {"HTTP 503", [&] { backend.replyOverrides[signIn] = {503, {}}; }, QStringLiteral("anna"),
       QStringLiteral("Firebase authentication could not complete.")},
      {"format error", [&] { backend.replyOverrides[signIn] = {200, "[]"}; }, QStringLiteral("anna"),
       QStringLiteral("Firebase returned invalid JSON.")},
      {"bad username", [] {}, QStringLiteral("ab"),
       QStringLiteral("Username must be 3–30 characters and use only letters, numbers, periods, underscores, or "
                      "hyphens.")},
      {"network", [&] { backend.networkDown = true; }, QStringLiteral("anna"),
       QStringLiteral("The secure Firebase connection could not complete.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.replyOverrides.clear();
    backend.networkDown = false;
    c.arrange();
    QList<OrvoAuthStatus> seen;
    auto connection =
        QObject::connect(controller.get(), &OrvoAuthController::changed, [&] { seen.append(controller->status()); });
    EXPECT_FALSE(orvo::test::waitFor(controller->signIn(c.username, QStringLiteral("wrong-password"))));
    QObject::disconnect(connection);
    EXPECT_EQ(seen, (QList<OrvoAuthStatus>{OrvoAuthStatus::busy, OrvoAuthStatus::error}));
    EXPECT_EQ(controller->message(), c.message);
  }
  backend.replyOverrides.clear();
  backend.networkDown = false;
  vault.failSave = true;
  EXPECT_FALSE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(controller->message(), QStringLiteral("The secure Firebase connection could not complete."));
  vault.failSave = false;
  EXPECT_TRUE(orvo::test::waitFor(controller->signIn(QStringLiteral(" @Anna "), password)));
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(controller->message(), std::nullopt);
  EXPECT_EQ(controller->username(), QStringLiteral("anna"));
}

TEST_F(AuthControllerTest, RegisterCreatesNamesAndStoresRecoveryAnswers) {
  auto controller = start();
  std::optional<QString> recoveryCaller;
  ordered_json recoveryData;
  backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), [&](const FunctionCall& call) {
    recoveryCaller = call.uid;
    recoveryData = call.data;
    return FunctionReply::result({{"ok", true}});
  });
  EXPECT_TRUE(orvo::test::waitFor(controller->registerAccount(QStringLiteral(" Anna B "), QStringLiteral("Anna.B"),
                                                              password, QStringLiteral(" Rex "), QStringLiteral(" Baker "))));
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(controller->username(), QStringLiteral("anna.b"));
  EXPECT_EQ(controller->session()->identity.displayName, QStringLiteral("Anna B"));
  EXPECT_EQ(recoveryCaller, controller->uid());
  EXPECT_EQ(orvoJsonEncode(recoveryData), R"({"username":"anna.b","firstPet":"Rex","firstJob":"Baker"})");
  ASSERT_TRUE(vault.stored);
  EXPECT_TRUE(QString::fromStdString(*vault.stored).contains(*controller->uid()));

  // The same username again.
  EXPECT_FALSE(orvo::test::waitFor(controller->registerAccount(QStringLiteral("Anna"), QStringLiteral("anna.b"), password,
                                                               QStringLiteral("Rex"), QStringLiteral("Baker"))));
  EXPECT_EQ(controller->message(), QStringLiteral("That username already has a ORVO account."));

  // A 2-character username fails before any traffic.
  const int traffic = backend.requests.size();
  EXPECT_FALSE(orvo::test::waitFor(controller->registerAccount(QStringLiteral("Al"), QStringLiteral("al"), password,
                                                               QStringLiteral("Rex"), QStringLiteral("Baker"))));
  EXPECT_TRUE(controller->message()->startsWith(QStringLiteral("Username must be 3–30 characters")));
  EXPECT_EQ(backend.requests.size(), traffic);
}

// A failed save of the recovery answers leaves a working, signed-in account, and the person is told
// the answers are not there, with the reason: never a sign-up that passes as complete.
TEST_F(AuthControllerTest, RegisterWhoseRecoveryStepFailsKeepsTheNewAccountAndSaysSo) {
  const QString unsaved = QStringLiteral("Your account works, but your recovery answers were not saved. ");
  struct Case {
    const char* username;
    FunctionReply reply;
    bool lost;  // the answer never arrives: a network failure
    QString reason;
  };
  const Case cases[] = {
      {"cleo", FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Recovery answers are required.")), false,
       QStringLiteral("Recovery answers are required.")},
      {"cleo.b", FunctionReply::raw(500, QByteArrayLiteral("down")), false,
       QStringLiteral("Firebase callable setOrvoRecoveryQuestions failed.")},
      {"cleo.c", FunctionReply::result(nullptr), true, QStringLiteral("The secure Firebase connection could not complete.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username);
    auto controller = OrvoAuthController::create(dependencies());
    settle();
    FunctionReply reply = c.reply;
    reply.lostAfterEffect = c.lost;
    backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), reply);
    EXPECT_TRUE(orvo::test::waitFor(controller->registerAccount(QStringLiteral("Cleo"), QString::fromLatin1(c.username), password,
                                                                QStringLiteral("Rex"), QStringLiteral("Baker"))));
    EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
    EXPECT_EQ(controller->message(), unsaved + c.reason);
    ASSERT_TRUE(controller->uid());
    EXPECT_EQ(controller->uid(), backend.accountByEmail(email(c.username))->uid);
    // The next action starts without the notice.
    EXPECT_TRUE(orvo::test::waitFor(controller->signIn(QString::fromLatin1(c.username), password)));
    EXPECT_EQ(controller->message(), std::nullopt);
  }
}

TEST_F(AuthControllerTest, RegisterCompletesAnIncompleteSignUpReplyBySigningIn) {
  auto controller = start();
  const auto& account = backend.addAccount(email("dora"), password);
  const QString uid = account.uid;
  backend.replyOverrides[QStringLiteral("/v1/accounts:signUp")] =
      jsonReply(200, ordered_json{{"localId", uid.toStdString()}, {"idToken", "x"}, {"expiresIn", "3600"}});
  backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), FunctionReply::result(nullptr));
  EXPECT_TRUE(orvo::test::waitFor(controller->registerAccount(QStringLiteral("Dora"), QStringLiteral("dora"), password,
                                                              QStringLiteral("a"), QStringLiteral("b"))));
  EXPECT_EQ(controller->uid(), uid);
  EXPECT_FALSE(controller->session()->refreshToken.isEmpty());
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:signInWithPassword")), 1);
}

TEST_F(AuthControllerTest, RecoverResetsThroughTheFunctionThenSignsIn) {
  backend.addAccount(email("anna"), password);
  auto controller = start();
  backend.setFunction(QStringLiteral("recoverOrvoPassword"), [](const FunctionCall& call) {
    if (call.data["firstPet"] != "Rex") {
      return FunctionReply::error(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Those answers do not match."));
    }
    return FunctionReply::result({{"ok", true}});
  });
  EXPECT_FALSE(orvo::test::waitFor(controller->recover(QStringLiteral("Anna"), QStringLiteral("newpass1"),
                                                       QStringLiteral("Tom"), QStringLiteral("Baker"))));
  EXPECT_EQ(controller->message(), QStringLiteral("Those answers do not match."));
  ASSERT_EQ(backend.functionCalls.size(), 1);
  EXPECT_EQ(orvoJsonEncode(backend.functionCalls[0].data),
            R"({"username":"anna","firstPet":"Tom","firstJob":"Baker","newPassword":"newpass1"})");
  EXPECT_TRUE(backend.functionCalls[0].authorization.isEmpty());

  backend.replyOverrides[QStringLiteral("/recoverOrvoPassword")] = {400, "{}"};
  EXPECT_FALSE(orvo::test::waitFor(controller->recover(QStringLiteral("anna"), QStringLiteral("newpass1"),
                                                       QStringLiteral("Rex"), QStringLiteral("Baker"))));
  EXPECT_EQ(controller->message(), QStringLiteral("Account recovery could not be verified."));
  backend.replyOverrides[QStringLiteral("/recoverOrvoPassword")] =
      {200, R"({"result":{"ok":true},"error":{"message":"Those answers were used up."}})"};
  EXPECT_FALSE(orvo::test::waitFor(controller->recover(QStringLiteral("anna"), QStringLiteral("newpass1"),
                                                       QStringLiteral("Rex"), QStringLiteral("Baker"))));
  EXPECT_EQ(controller->message(), QStringLiteral("Those answers were used up."));
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:signInWithPassword")), 0) << "a 2xx with an error is a failure";
  backend.replyOverrides[QStringLiteral("/recoverOrvoPassword")] = {502, "<html>bad gateway</html>"};
  EXPECT_FALSE(orvo::test::waitFor(controller->recover(QStringLiteral("anna"), QStringLiteral("newpass1"),
                                                       QStringLiteral("Rex"), QStringLiteral("Baker"))));
  EXPECT_EQ(controller->message(), QStringLiteral("Account recovery could not be verified."));
  backend.replyOverrides.clear();

  // The function accepts; the sign-in with the new password then decides.
  EXPECT_FALSE(orvo::test::waitFor(controller->recover(QStringLiteral("anna"), QStringLiteral("newpass1"),
                                                       QStringLiteral(" Rex "), QStringLiteral("Baker"))));
  EXPECT_EQ(controller->message(), QStringLiteral("The username or password is not correct."));
  EXPECT_TRUE(orvo::test::waitFor(controller->recover(QStringLiteral("anna"), password, QStringLiteral("Rex"),
                                                      QStringLiteral("Baker"))));
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
}

TEST_F(AuthControllerTest, SignedOutControllerStartsNothing) {
  auto controller = OrvoAuthController::signedOut(dependencies());
  settle();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedOut);
  EXPECT_TRUE(controller->isConnected());
  EXPECT_EQ(restores(), 0);
  backend.addAccount(email("anna"), password);
  EXPECT_TRUE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(vault.calls, QStringList()) << "the signed-out controller keeps its session in memory";
}

TEST_F(AuthControllerTest, BuildWithoutBackendRunsSignedOut) {
  OrvoAuthController::Dependencies d = dependencies();
  d.config = FirebaseProjectConfig();
  auto controller = OrvoAuthController::signedOut(std::move(d));
  EXPECT_FALSE(controller->isConnected());
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedOut);
  EXPECT_EQ(failureText(controller->requireIdToken()), QStringLiteral("OrvoFormatError: ") + kNotAvailable);
  EXPECT_EQ(failureText(controller->requireIdTokenForUid(QStringLiteral("u"))), QStringLiteral("OrvoFormatError: ") + kNotAvailable);
  EXPECT_EQ(failureText(controller->callAuthenticated(QStringLiteral("f"), {})), QStringLiteral("OrvoFormatError: ") + kNotAvailable);
  EXPECT_FALSE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(controller->message(), kNotAvailable);
  EXPECT_FALSE(orvo::test::waitFor(controller->recover(QStringLiteral("anna"), password, QStringLiteral("a"), QStringLiteral("b"))));
  orvo::test::waitFor(controller->restore());
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_TRUE(backend.requests.isEmpty());
  EXPECT_TRUE(vault.calls.isEmpty());

  // The build's own configuration is empty here: create() must still give a working controller.
  auto fromBuild = OrvoAuthController::create(vault.appEnd());
  EXPECT_FALSE(fromBuild->isConnected());
  EXPECT_EQ(fromBuild->status(), OrvoAuthStatus::signedOut);
}

TEST_F(AuthControllerTest, UsableSavedSessionRestoresWithOneLookupAndNoRefresh) {
  // The full stored form keeps the ID token, so a still-usable session needs no refresh.
  auto& account = backend.addAccount(email("anna"), password);
  const QString uid = account.uid;
  FirebaseSession live = orvo::test::waitFor(
      FirebaseAuthRestClient(dependencies().config, backend.transport(), clock).signInWithEmailAndPassword(email("anna"), password));
  auto store = std::make_shared<NativeVaultFirebaseSessionStore>(vault.appEnd(), false);
  orvo::test::waitFor(store->save(live));
  backend.requests.clear();
  OrvoIdentityCoordinator coordinator(
      std::make_shared<FirebaseAuthRestClient>(dependencies().config, backend.transport(), clock), store, clock);
  const auto restored = orvo::test::waitFor(coordinator.restore());
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->session.identity.uid, uid);
  EXPECT_EQ(restored->session.idToken, live.idToken);
  EXPECT_EQ(backend.count(QStringLiteral("/v1/token")), 0);
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:lookup")), 1);
  // The lookup fills in the rest of the identity.
  EXPECT_EQ(restored->session.identity.providerIds, QStringList{QStringLiteral("password")});
}

TEST_F(AuthControllerTest, FailedActionDuringTheStartUpRestoreLeavesItsOutcome) {
  const QString anna = saveSessionOf("anna");
  vault.holdLoads = true;
  auto controller = start();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::restoring);
  EXPECT_FALSE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), QStringLiteral("mistyped"))));
  EXPECT_EQ(controller->message(), QStringLiteral("The username or password is not correct."));
  vault.releaseLoads();
  settle();
  // The last to finish sets the status: the restore, with the saved session.
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(controller->uid(), anna);
  EXPECT_EQ(controller->message(), std::nullopt);
}

TEST_F(AuthControllerTest, FailedActionDuringARestoreWithTheNetworkDownKeepsTheRetries) {
  saveSessionOf("anna");
  vault.holdLoads = true;
  auto controller = start();
  backend.networkDown = true;
  EXPECT_FALSE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  vault.releaseLoads();
  settle();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), kConnecting);
  EXPECT_TRUE(controller->retryPending());
  clock.advanceSeconds(1);
  settle();
  EXPECT_EQ(restores(), 2) << "the start-up loop goes on";
  backend.networkDown = false;
  clock.advanceSeconds(2);
  settle();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
}

TEST_F(AuthControllerTest, VaultKeepsTheAccountOfTheNewestOutcome) {
  saveSessionOf("anna");
  backend.addAccount(email("bert"), password);
  vault.holdLoads = true;
  auto controller = start();
  // Bert's sign-in is saved (the vault keeps it and holds its answer) while Anna's restore runs on.
  vault.holdSaves = true;
  bool signedIn = false;
  const auto signIn = [&]() -> QCoro::Task<void> {
    signedIn = co_await controller->signIn(QStringLiteral("bert"), password);
  };
  auto pending = signIn();
  settle();
  ASSERT_EQ(vault.heldSaves.size(), 1u);
  const auto bertStored = vault.stored;
  vault.releaseLoads();
  settle();
  EXPECT_EQ(vault.stored, bertStored) << "the older restore's save was sent after Bert's";
  vault.releaseSaves();
  orvo::test::waitFor(std::move(pending));
  settle();
  EXPECT_TRUE(signedIn);
  EXPECT_EQ(controller->uid(), backend.accountByEmail(email("bert"))->uid);
  EXPECT_EQ(vault.stored, bertStored);
}

TEST_F(AuthControllerTest, NetworkFailureDuringARestoreKeepsTheSession) {
  const QString anna = saveSessionOf("anna");
  auto controller = start();
  ASSERT_EQ(controller->uid(), anna);
  clock.advanceSeconds(3600);  // the token has expired: the next token request restores
  backend.networkDown = true;
  EXPECT_EQ(failureText(controller->requireIdToken()), QStringLiteral("OrvoFormatError: ") + kNotAvailable);
  EXPECT_EQ(controller->status(), OrvoAuthStatus::error);
  EXPECT_EQ(controller->message(), kConnecting);
  EXPECT_EQ(controller->uid(), anna);
  EXPECT_TRUE(controller->retryPending());
  backend.networkDown = false;
  clock.advanceSeconds(30);
  settle();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(controller->uid(), anna);
}

TEST_F(AuthControllerTest, SignInReplyWithoutTheNameReadsItWithALookup) {
  backend.addAccount(email("anna"), password, QStringLiteral("Anna"));
  backend.signInRepliesWithName = false;
  auto controller = start();
  EXPECT_TRUE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(controller->session()->identity.displayName, QStringLiteral("Anna"));
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:lookup")), 1);
  backend.signInRepliesWithName = true;
  EXPECT_TRUE(orvo::test::waitFor(controller->signIn(QStringLiteral("anna"), password)));
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:lookup")), 1) << "a reply with the name needs no lookup";
}

TEST_F(AuthControllerTest, RegisterDisplayNameBranches) {
  auto controller = start();
  backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), FunctionReply::result(nullptr));
  const QString update = QStringLiteral("/v1/accounts:update");
  struct Case {
    const char* username;
    std::optional<FirebaseHttpReply> updateReply;
    bool succeeds;
    std::optional<QString> name;
    QString message;
  };
  const Case cases[] = {
      // The service's own reply, without tokens.
      {"ava", std::nullopt, true, QStringLiteral("Nora"), {}},
      // A reply that is not usable keeps the sign-up session, nameless.
      {"bea", FirebaseHttpReply{200, "[]"}, true, std::nullopt, {}},
      // Any other failure ends the action, although the account exists.
      {"cai", identityError(400, QStringLiteral("INVALID_ID_TOKEN")), false, std::nullopt,
       QStringLiteral("Firebase authentication could not complete.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username);
    backend.replyOverrides.clear();
    if (c.updateReply) backend.replyOverrides[update] = *c.updateReply;
    EXPECT_EQ(orvo::test::waitFor(controller->registerAccount(QStringLiteral("Nora"), QString::fromLatin1(c.username),
                                                              password, QStringLiteral("a"), QStringLiteral("b"))),
              c.succeeds);
    EXPECT_TRUE(backend.accountByEmail(email(c.username)).has_value());
    if (c.succeeds) {
      EXPECT_EQ(controller->uid(), backend.accountByEmail(email(c.username))->uid);
      EXPECT_EQ(controller->session()->identity.displayName, c.name);
    } else {
      EXPECT_EQ(controller->message(), c.message);
    }
  }
}

TEST_F(AuthControllerTest, SignUpFallbackThatCannotSignInFailsWithTheSignUpError) {
  auto controller = start();
  backend.replyOverrides[QStringLiteral("/v1/accounts:signUp")] = jsonReply(200, ordered_json{{"idToken", "x"}});
  EXPECT_FALSE(orvo::test::waitFor(controller->registerAccount(QStringLiteral("Eli"), QStringLiteral("eli"), password,
                                                               QStringLiteral("a"), QStringLiteral("b"))));
  EXPECT_EQ(controller->message(), QStringLiteral("Firebase response did not contain localId."));
  EXPECT_EQ(backend.count(QStringLiteral("/v1/accounts:signInWithPassword")), 1);
}

TEST_F(AuthControllerTest, BuildWithoutProjectNumberStillRestores) {
  const QString anna = saveSessionOf("anna");
  auto d = dependencies();
  d.config.projectNumber.clear();
  auto controller = OrvoAuthController::create(std::move(d));
  settle();
  EXPECT_EQ(controller->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(controller->uid(), anna);
}

TEST_F(AuthControllerTest, WithoutAProjectNumberTheIdentityServiceIsNotConfigured) {
  auto d = dependencies();
  d.config.projectNumber.clear();
  d.config.appId = QStringLiteral("orvo-linux");  // names no number
  const QString sentence = QStringLiteral(
      "Missing ORVO_FIREBASE_PROJECT_NUMBER: the backend project's number (or an app id that names it) must be "
      "supplied at build time.");
  EXPECT_FALSE(OrvoAuthController::signedOut(d)->isConnected());
  try {
    OrvoAuthController::create(std::move(d));
    FAIL() << "a build without the project number started connected";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), sentence);
    EXPECT_TRUE(logLines.contains(QStringLiteral("[ORVO Auth] ") + sentence)) << logLines.join(u'\n').toStdString();
  }
  EXPECT_TRUE(vault.calls.isEmpty()) << "nothing is restored";
}

TEST_F(AuthControllerTest, PartlyConfiguredBuildFailsNamingWhatIsMissing) {
  auto d = dependencies();
  d.config.accountEmailDomain.clear();
  try {
    OrvoAuthController::create(std::move(d));
    FAIL() << "a build without the account domain started connected";
  } catch (const OrvoStateError& error) {
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Missing ORVO_ACCOUNT_EMAIL_DOMAIN"))) << error.message().toStdString();
    EXPECT_TRUE(logLines.contains(QStringLiteral("[ORVO Auth] ") + error.message())) << logLines.join(u'\n').toStdString();
  }
  EXPECT_TRUE(vault.calls.isEmpty()) << "nothing is restored";
}
