/*
 * Drives SoravelAccountSession through its life: made for a controller and a uid, loaded,
 * connected by OAuth, asked for a token, forgotten. The gift functions come from the fake backend
 * and the grant from the loopback provider, while the history lies in a vault under the temporary
 * HOME. Tests plant or inspect that history through store() and stored(), which use a second
 * vault, so they see what reached the disk and not what the session remembers. SetUp has already
 * signed in "ann", and signIn() switches the shared controller to another account under sessions
 * that already exist. The usual order is load, connect, then token; the tests for failures leave
 * out or spoil one of these steps.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include "app/giving/soravel_account_session.h"
#include "app/giving/soravel_giving.h"
#include "tests/giving/giving_test_kit.h"

namespace {

using namespace giving_test;

class GivingSession : public GivingTest {
 public:
  const QUrl redirect{QStringLiteral("http://127.0.0.1:49152/callback")};

  // Asks forOwner rather than constructing, so a second call with the same uid yields the same
  // session while this fixture's controller lives.
  std::shared_ptr<SoravelAccountSession> session(const QString& uid) {
    return SoravelAccountSession::forOwner(auth.get(), uid, sessionOptions());
  }
  // Authorises at the provider as the page does, then validates.
  void connect(SoravelAccountSession& s) {
    // Nothing listens at the redirect address: what approve() returns is handed straight to
    // completeOAuth().
    const BitrefillOAuthAttempt attempt = orvo::test::waitFor(s.client().beginOAuth(redirect, s.owner()));
    orvo::test::waitFor(s.client().completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
    // A failed ASSERT returns only from this helper and the calling test runs on, so a test that
    // depends on the connection should check verified() itself.
    ASSERT_EQ(outcomeOf(s.validate()), "ok");
  }
  // A session whose controller is this test's alone, so the process-wide registry starts clean.
  void TearDown() override {
    // Resetting the controller takes it out of the registry at once. The events still queued then
    // run while the backend, the gift functions and the provider exist, because fixture members
    // are destroyed only after TearDown.
    auth.reset();
    QCoreApplication::processEvents();
  }
};

TEST_F(GivingSession, OneSessionPerControllerAndUidForAsLongAsTheController) {
  // The registry belongs to the process, so counts are compared with this starting value. It
  // counts controllers and not sessions: ann's and bob's sessions together add one.
  const int before = SoravelAccountSession::registeredControllers();
  const auto first = session(ann);
  EXPECT_EQ(session(ann).get(), first.get());
  EXPECT_NE(session(bob).get(), first.get());
  EXPECT_EQ(SoravelAccountSession::registeredControllers(), before + 1);
  const std::weak_ptr<SoravelAccountSession> gone = first;
  auth.reset();
  EXPECT_EQ(SoravelAccountSession::registeredControllers(), before);
  // The local pointer keeps the session alive past its controller, which is how an orphaned
  // session can be examined here.
  EXPECT_FALSE(first->owned()) << "a session outliving its controller is no one's";
}

TEST_F(GivingSession, WithoutAHomeNoSessionIsMade) {
  // HOME is emptied after SetUp has signed in, so the error comes from making the session. The
  // unchanged count below shows that the failed attempt registers nothing.
  qputenv("HOME", "");
  const int before = SoravelAccountSession::registeredControllers();
  EXPECT_THROW(session(ann), OrvoStateError);
  EXPECT_EQ(SoravelAccountSession::registeredControllers(), before);
}

TEST_F(GivingSession, ALoadNeedsItsAccountSignedInAndRunsAgainAfterAFailure) {
  // A session can be made for an account that is not signed in; it is load() that refuses. The
  // same object then loads once bob signs in, so a failed load must not be remembered as finished.
  const auto mine = session(bob);
  EXPECT_EQ(outcomeOf(mine->load()), "OrvoStateError: Sign in to connect");
  signIn("bob");
  EXPECT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_TRUE(mine->giving().restored());
  // Concurrent loads share one; a finished one is not repeated.
  const int capabilityCalls = gifts.calls(QStringLiteral("soravelCapabilities"));
  EXPECT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_EQ(gifts.calls(QStringLiteral("soravelCapabilities")), capabilityCalls);
}

TEST_F(GivingSession, ConcurrentLoadsShareOne) {
  const auto mine = session(ann);
  // Holding the first reply keeps the first load unfinished while the second one starts. Without
  // the gate the first might finish early, and the test would only show that finished loads are
  // not repeated.
  const auto gate = gifts.holdNext(QStringLiteral("soravelCapabilities"));
  // The session is a parameter and not a capture: parameters are copied into the coroutine frame,
  // while the captures of a lambda coroutine live only as long as the lambda object.
  auto waitingLoad = [](std::shared_ptr<SoravelAccountSession> s) -> QCoro::Task<bool> {
    co_await s->load();
    co_return true;
  };
  Running<bool> first = start(waitingLoad(mine));
  Running<bool> second = start(waitingLoad(mine));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return gifts.calls(QStringLiteral("soravelCapabilities")) == 1; }));
  gate->release();
  EXPECT_EQ(first.finish(), "ok");
  EXPECT_EQ(second.finish(), "ok");
  EXPECT_EQ(gifts.calls(QStringLiteral("soravelCapabilities")), 1);
}

TEST_F(GivingSession, AConnectedGrantIsStoredInTheHistoryAndRestoredAfterASwitch) {
  const auto mine = session(ann);
  ASSERT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_EQ(outcomeOf(mine->token()), "OrvoStateError: Connect your account");
  connect(*mine);
  EXPECT_TRUE(mine->verified());
  const QString token = orvo::test::waitFor(mine->token());
  EXPECT_TRUE(provider.isAccessTokenValid(token));
  // Read from disk by another vault, so this shows that connecting has written the grant and not
  // merely kept it in memory.
  const Json grant = (*stored(ann))["grant"];
  EXPECT_EQ(grant["uid"], ann.toStdString());
  EXPECT_EQ(grant["accessToken"], token.toStdString());

  // The switch alone must clear the tokens, gifts and capabilities held in memory; no load or
  // forget is called in between.
  signIn("bob");
  EXPECT_FALSE(mine->verified());
  EXPECT_FALSE(mine->client().tokens().has_value());
  EXPECT_EQ(outcomeOf(mine->token()), "OrvoStateError: Connect your account");
  EXPECT_TRUE(mine->giving().visibleGifts().isEmpty());
  EXPECT_EQ(mine->giving().capabilities(), std::nullopt);

  signIn("ann");
  // Counts taken before the reload tell reuse from renewal: /register must stay the same, as no
  // new client is registered, while /mcp must grow, as the restored grant is checked with the
  // provider again.
  const int registrations = provider.requestCount(QStringLiteral("/register"));
  const int toolLists = provider.requestCount(QStringLiteral("/mcp"));
  ASSERT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_TRUE(mine->verified()) << "the stored grant is attached and validated again";
  EXPECT_EQ(provider.requestCount(QStringLiteral("/register")), registrations);
  EXPECT_GT(provider.requestCount(QStringLiteral("/mcp")), toolLists);
}

TEST_F(GivingSession, ATokenNeedsAValidatedGrant) {
  const auto mine = session(ann);
  ASSERT_EQ(outcomeOf(mine->load()), "ok");
  // The same steps as connect() but without validate(): the client then holds tokens, yet token()
  // still refuses to hand one out.
  const BitrefillOAuthAttempt attempt = orvo::test::waitFor(mine->client().beginOAuth(redirect, ann));
  orvo::test::waitFor(mine->client().completeOAuth(attempt, provider.approve(attempt.authorizationUri())));
  ASSERT_TRUE(mine->client().tokens().has_value());
  EXPECT_EQ(outcomeOf(mine->token()), "OrvoStateError: Connect your account");
}

TEST_F(GivingSession, AStoredGrantMustBeTheOwnersAndWhole) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* outcome;
  };
  const Case cases[] = {
      {"another owner's", [this](Json& g) { g["uid"] = bob.toStdString(); }, "BitrefillAuthException: Token owner mismatch"},
      {"without expiry", [](Json& g) { g.erase("expiresAt"); }, "BitrefillProtocolException: Invalid stored grant"},
  };
  for (const Case& c : cases) {
    // The expiry is 3,600,000,000 microseconds, one hour, ahead of the fake clock. The grant is
    // therefore still current, and only the member changed by the case can cause the refusal.
    Json grant = BitrefillTokens{ann, QStringLiteral("a"), QStringLiteral("r"), clock.nowMicros() + 3600000000LL, 1, QStringLiteral("c")}.toJson();
    c.change(grant);
    store(ann, Json{{"gifts", Json::array()}, {"grant", grant}});
    const auto mine = session(ann);
    EXPECT_EQ(outcomeOf(mine->load()), c.outcome) << c.name;
    EXPECT_FALSE(mine->verified()) << c.name;
  }
}

TEST_F(GivingSession, AGrantWithoutTheBalancesToolIsNotVerified) {
  const auto mine = session(ann);
  ASSERT_EQ(outcomeOf(mine->load()), "ok");
  connect(*mine);
  ASSERT_TRUE(mine->verified());

  Json tools = Json::array();
  for (const Json& tool : provider.tools) {
    if (tool["name"] != "get-balances") tools.push_back(tool);
  }
  provider.tools = tools;
  // A finished load is not repeated, so switching away and back is what makes the next load attach
  // and validate the stored grant against the shortened tool list.
  signIn("bob");
  signIn("ann");
  EXPECT_EQ(outcomeOf(mine->load()), "OrvoStateError: Personal account authorization unavailable");
  EXPECT_FALSE(mine->verified());
  EXPECT_FALSE(mine->client().tokens().has_value());
  EXPECT_TRUE((*stored(ann))["grant"].is_object()) << "the stored grant stays until it is forgotten or replaced";
}

TEST_F(GivingSession, AFailedCapabilityCheckStillLoads) {
  // Set before the load, so that its capability call is the one to fail. The failure shows only in
  // the message and the absent capabilities, not in the outcome of load().
  gifts.failNext(QStringLiteral("soravelCapabilities"), FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Down.")));
  const auto mine = session(ann);
  EXPECT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_EQ(mine->giving().message(), QStringLiteral("The giving service is not enabled yet."));
  EXPECT_EQ(mine->giving().capabilities(), std::nullopt);
}

TEST_F(GivingSession, ForgettingOfflineStillErasesTheGrant) {
  const auto mine = session(ann);
  ASSERT_EQ(outcomeOf(mine->load()), "ok");
  connect(*mine);
  // The provider drops the revocation request. The local erasure must not depend on its success:
  // forget() reports the error, yet the grant is gone from memory and is null in the history.
  provider.fault[QStringLiteral("/revoke")] = orvo::test::TestFault{.drop = true};
  EXPECT_NE(outcomeOf(mine->forget()), "ok") << "the revocation's failure is reported";
  EXPECT_FALSE(mine->verified());
  EXPECT_FALSE(mine->client().tokens().has_value());
  EXPECT_TRUE((*stored(ann))["grant"].is_null());
  EXPECT_EQ(mine->giving().grant(), std::nullopt);
  // The next load finds nothing to attach.
  EXPECT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_FALSE(mine->verified());
}

TEST_F(GivingSession, AGiftBecomingFulfilledGivesOneNotice) {
  // "done" is already fulfilled when first seen and must give no notice; "a" and "b" start as
  // pending so that their change can be noticed.
  store(ann, Json{{"gifts", Json::array({giftRecord("done", "fulfilled", 1000000), giftRecord("a", "pending"),
                                         giftRecord("b", "pending")})}});
  const auto mine = session(ann);
  // The spy is attached before the load, so a notice wrongly sent for the first snapshot would be
  // counted.
  QSignalSpy notices(mine.get(), &SoravelAccountSession::giftFulfilled);
  ASSERT_EQ(outcomeOf(mine->load()), "ok");
  EXPECT_EQ(notices.count(), 0) << "the first snapshot only records";
  // Both change before the next notification of the giving state.
  gifts.invoices[QStringLiteral("a")].invoiceId = QStringLiteral("inv-a");
  gifts.invoices[QStringLiteral("b")].invoiceId = QStringLiteral("inv-b");
  gifts.statuses[QStringLiteral("a")] = QStringList{QStringLiteral("fulfilled")};
  gifts.statuses[QStringLiteral("b")] = QStringList{QStringLiteral("fulfilled")};
  const auto refresh = [&](const char* id) { return outcomeOf(mine->giving().refreshGift(QString::fromLatin1(id), QStringLiteral("t"))); };
  ASSERT_EQ(refresh("a"), "ok");
  ASSERT_EQ(refresh("b"), "ok");
  ASSERT_EQ(notices.count(), 2);
  EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("a"));
  EXPECT_EQ(notices.at(1).at(0).toString(), QStringLiteral("b"));
  // Changes the giving state but no gift, so the gifts already announced must not be announced
  // again.
  mine->giving().setMessage(QStringLiteral("redraw"));
  EXPECT_EQ(notices.count(), 2);
}

}  // namespace
