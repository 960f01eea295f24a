// The starting provision against the backend's functions: once per account and run, shared by
// concurrent callers, retried after a failure, and never marked for an account that left.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/rewards/orvo_starting_provision.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;

namespace {

// Runs the provision over a real auth controller whose transport is the fake backend. The order of
// calls is read from `log`, and replies come from `scripted`.
class StartingProvision : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ada", "bea"}) {
      backend.addAccount(QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain), password);
    }
    for (const char* name : {"initializeOrvoRewardProfile", "claimOrvoStartingProvision"}) {
      const QString function = QString::fromLatin1(name);
      // Each call is logged as function, uid and data before its reply is chosen, so failed and
      // held calls are in the log too. An empty script means success with a null result.
      backend.setFunction(function, [this, function](const FunctionCall& call) {
        log << (function + u':' + call.uid.value_or(QStringLiteral("none")) + u':' +
                QString::fromStdString(call.data.dump()));
        return scripted[function].isEmpty() ? FunctionReply::result(nullptr) : scripted[function].takeFirst();
      });
    }
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    OrvoStartingProvisionInputs inputs;
    inputs.callAuthenticatedForUid = [this](QString uid, QString name, nlohmann::ordered_json data) {
      return auth->callAuthenticatedForUid(std::move(uid), std::move(name), std::move(data));
    };
    // An override changes only which account the provision sees; the auth controller keeps its
    // real session. That lets a test make the two disagree.
    inputs.uid = [this]() -> std::optional<QString> {
      if (uidOverride) return uidOverride;
      return auth->uid();
    };
    provision = std::make_unique<OrvoStartingProvision>(std::move(inputs));
  }
  void TearDown() override {
    // A reply still held would keep its task from finishing, so the gate opens first. The wait
    // then lets the last started call end while the provision and controller still exist.
    if (gate) gate->release();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return running.empty() || running.back().isReady(); }));
  }
  void signIn(const char* username) {
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(username), password)));
    // The uid is kept by name because later checks need it after another account has taken over
    // the session.
    uids[QString::fromLatin1(username)] = *auth->uid();
  }
  QString entry(const char* function, const char* user) const {
    return QLatin1String(function) + u':' + uids.value(QString::fromLatin1(user)) + QStringLiteral(":{}");
  }
  void observe() { orvo::test::waitFor(provision->observeAuthentication()); }

  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  std::unique_ptr<OrvoStartingProvision> provision;
  QHash<QString, QList<FunctionReply>> scripted;
  QHash<QString, QString> uids;
  std::optional<QString> uidOverride;
  std::shared_ptr<orvo::test::TestGate> gate;
  std::vector<QCoro::Task<void>> running;
  QStringList log;
  const QString password = QStringLiteral("secret1");
};

TEST_F(StartingProvision, AnAccountIsSetUpAndClaimedOncePerRun) {
  observe();  // signed out: nothing to claim
  EXPECT_TRUE(log.isEmpty());
  signIn("ada");
  observe();
  // The profile is set up before the claim goes out, and both calls carry an empty object.
  EXPECT_EQ(log, QStringList({entry("initializeOrvoRewardProfile", "ada"), entry("claimOrvoStartingProvision", "ada")}));
  EXPECT_TRUE(provision->isClaimed(uids["ada"]));
  observe();
  // Surrounding whitespace must not make a claimed account look new, so the log stays at two
  // entries. A uid of blanks alone, below, counts as no account.
  uidOverride = QStringLiteral("  ") + uids["ada"] + QStringLiteral("\n");  // the same uid, untrimmed
  observe();
  EXPECT_EQ(log.size(), 2);
  uidOverride = QStringLiteral(" ");
  observe();
  EXPECT_EQ(log.size(), 2);
}

TEST_F(StartingProvision, AFailedClaimIsTriedAgainAtTheNextCall) {
  signIn("ada");
  // The first attempt logs only the failed set-up. The second logs a good set-up and a failed
  // claim, making three. The third repeats both, making five: a failed claim starts again from the
  // set-up.
  scripted[QStringLiteral("initializeOrvoRewardProfile")] = {FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("down"))};
  scripted[QStringLiteral("claimOrvoStartingProvision")] = {FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("oops"))};
  observe();  // the set-up fails: no claim
  EXPECT_EQ(log, QStringList({entry("initializeOrvoRewardProfile", "ada")}));
  observe();  // the claim fails
  EXPECT_EQ(log.size(), 3);
  EXPECT_FALSE(provision->isClaimed(uids["ada"]));
  observe();
  EXPECT_EQ(log.size(), 5);
  EXPECT_TRUE(provision->isClaimed(uids["ada"]));
}

TEST_F(StartingProvision, CallersDuringAClaimShareItAndAnAccountThatLeftIsNotMarked) {
  signIn("ada");
  gate = std::make_shared<orvo::test::TestGate>();
  scripted[QStringLiteral("initializeOrvoRewardProfile")] = {FunctionReply::result(nullptr).heldBy(gate)};
  // The two calls for ada overlap while her set-up is held, yet only one request reaches the
  // backend.
  running.push_back(provision->observeAuthentication());
  running.push_back(provision->observeAuthentication());
  ASSERT_TRUE(orvo::test::waitUntil([&] { return log.size() == 1; }));
  signIn("bea");
  running.push_back(provision->observeAuthentication());  // bea waits for ada's claim
  gate->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return running.back().isReady(); }));
  for (const QCoro::Task<void>& task : running) EXPECT_TRUE(task.isReady());
  // ada left before her claim: it stops after the set-up and she is not marked.
  EXPECT_EQ(log, QStringList({entry("initializeOrvoRewardProfile", "ada")}));
  EXPECT_FALSE(provision->isClaimed(uids["ada"]));
  EXPECT_FALSE(provision->isClaimed(uids["bea"]));
  // Bea's earlier call only waited for ada's run to end and started nothing for her. This new call
  // adds her set-up and claim, taking the log from one entry to three.
  observe();
  EXPECT_EQ(log.size(), 3);
  EXPECT_TRUE(provision->isClaimed(uids["bea"]));
}

TEST_F(StartingProvision, AnAccountThatLeavesDuringTheClaimIsNotMarked) {
  signIn("ada");
  gate = std::make_shared<orvo::test::TestGate>();
  scripted[QStringLiteral("claimOrvoStartingProvision")] = {FunctionReply::result(nullptr).heldBy(gate)};
  running.push_back(provision->observeAuthentication());
  // Two entries mean that the claim itself has gone out and only its answer is held. Ada stays
  // unmarked although that answer is a success, because the session has changed by the time it
  // arrives.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return log.size() == 2; }));
  signIn("bea");
  gate->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return running.back().isReady(); }));
  EXPECT_FALSE(provision->isClaimed(uids["ada"]));
}

TEST_F(StartingProvision, AClaimNeverGoesOutAsAnotherAccount) {
  signIn("ada");
  signIn("bea");
  // The provision still sees ada while bea holds the session: nothing may be set up or claimed
  // for bea in ada's name, and ada is not marked.
  uidOverride = uids["ada"];
  // The calls are made for ada's uid while bea is signed in. The empty log shows that they are
  // refused before anything reaches the backend.
  observe();
  EXPECT_TRUE(log.isEmpty());
  EXPECT_FALSE(provision->isClaimed(uids["ada"]));
  EXPECT_FALSE(provision->isClaimed(uids["bea"]));
  // Without the override the provision sees bea, and the refused attempt must not keep her own
  // set-up and claim from running.
  uidOverride.reset();
  observe();
  EXPECT_EQ(log, QStringList({entry("initializeOrvoRewardProfile", "bea"), entry("claimOrvoStartingProvision", "bea")}));
}

}  // namespace
