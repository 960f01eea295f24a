// Doruzur's reward client against the loopback document store: who may claim, the receipt that
// makes a claim count once, the commit and its answers, a lost answer, closing and time-outs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_network.h"
#include "app/games/doruzur_rewards.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::DocumentFault;
using orvo::test::DocumentStoreServer;
using orvo::test::TestResponse;
using nlohmann::ordered_json;

// Runs a DoruzurRewards client against a local document store and checks both the disposition or
// error it reports and what reached the store. A claim checks the account and the level, fetches a
// token, checks the account again, reads the receipt, and commits the receipt and the ring
// increment together if there is none. The fixture's account, token and gate are read through
// closures, so a test can change them between claims or while one is waiting. Time comes from a
// fake clock that only moves when a test advances it.
const QString kReceipt = QStringLiteral("users/alice/treasuryGameRingRewards/doruzur_level-7-complete");

class DoruzurRewardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.requireBearerToken(QStringLiteral("token-alice"));
    rewards = std::make_unique<DoruzurRewards>(
        [this]() -> std::optional<QString> { return signedIn; },
        [this](QString uid) -> QCoro::Task<QString> {
          // Counted before the gate, so a test can wait for the number to rise and know that the
          // claim is now parked at its token.
          ++tokens;
          if (tokenGate) {
            auto waiting = tokenGate->wait();
            co_await std::move(waiting);
          }
          // Runs after the gate and before the token is handed over, which is the moment for a
          // test to change the account under a claim.
          if (onToken) onToken();
          // Null and blank differ here: a null token is replaced by one made from the account,
          // while a string of spaces is passed on as it is.
          co_return token.isNull() ? QStringLiteral("token-") + uid : token;
        },
        backend());
  }

  // The client builds the document path itself, so the base keeps only scheme, host and port. The
  // same clock drives the store and the client's time-outs.
  DoruzurRewardsBackend backend() {
    DoruzurRewardsBackend b;
    QUrl base = store.documentsRoot();
    base.setPath(QString());
    b.documentStoreBase = base;
    b.projectId = QString::fromLatin1(DocumentStoreServer::kProjectId);
    b.ssl = store.clientSslConfiguration();
    b.clock = &clock;
    return b;
  }

  QCoro::Task<DoruzurRewardDisposition> claim(std::optional<QString> uid = QStringLiteral("alice"),
                                              QString event = QStringLiteral("level-7-complete"), int rings = 10000,
                                              QString game = QStringLiteral("doruzur")) {
    return rewards->claim(std::move(uid), std::move(game), std::move(event), rings);
  }

  // The sentence of a failed claim, or "succeeded".
  QString failure(QCoro::Task<DoruzurRewardDisposition>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("succeeded");
  }

  // Starts from a receipt that matches the default claim and overwrites the given fields, so a
  // test can be wrong in one field at a time. With no argument the JSON is null, its items()
  // yields nothing, and the receipt stays exact.
  void putReceipt(ordered_json fields = {}) {
    ordered_json receipt = {{"rewardType", "treasuryGameEvent"},
                            {"gameId", "doruzur"},
                            {"eventId", "level-7-complete"},
                            {"rings", 10000},
                            {"awardedAt", orvo::test::firestoreTimestampValue(1767225600000000)}};
    for (const auto& [key, value] : fields.items()) receipt[key] = value;
    store.put(kReceipt, receipt);
  }

  // Returns -1 when the user document or the field is absent, which keeps that apart from a
  // balance of 0.
  qint64 ringCount() const {
    const orvo::test::StoredDocument* user = store.find(QStringLiteral("users/alice"));
    if (!user || !user->fields.contains("ringCount")) return -1;
    return orvo::test::firestorePlain(user->fields["ringCount"]).get<qint64>();
  }

  static TestResponse commitAnswer(ordered_json body) { return TestResponse::json(200, QByteArray::fromStdString(body.dump())); }

  // Declared before the store, which is built from it. The client comes last, so it is destroyed
  // first, while the clock, the store and the fields its closures read still exist.
  OrvoFakeClock clock;
  DocumentStoreServer store{clock};
  std::optional<QString> signedIn = QStringLiteral("alice");
  QString token;  // null: "token-" + uid
  int tokens = 0;
  std::optional<OrvoCompletion<void>> tokenGate;
  std::function<void()> onToken;
  std::unique_ptr<DoruzurRewards> rewards;
};

// An absent or empty account on either side gives signedOut, which is an answer and not an error.
// Two accounts that differ, or a reward outside the rules, throw instead.
TEST_F(DoruzurRewardsTest, SignedOutOrRefusedClaimsSendNothing) {
  for (const std::optional<QString>& uid : {std::optional<QString>(), std::optional<QString>(QString())}) {
    EXPECT_EQ(orvo::test::waitFor(claim(uid)), DoruzurRewardDisposition::signedOut);
  }
  signedIn.reset();
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::signedOut);
  signedIn = QString();
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::signedOut);

  signedIn = QStringLiteral("alice");
  EXPECT_EQ(failure(claim(QStringLiteral("bob"))), "The signed-in account changed. Reopen Doruzur.");

  struct Case {
    QString uid, event;
    int rings;
    QString game;
  };
  for (const Case& c : {Case{"alice", "level-0-complete", 10000, "doruzur"}, Case{"alice", "level-101-complete", 10000, "doruzur"},
                        Case{"alice", "level-07-complete", 10000, "doruzur"}, Case{"alice", "level-7-complete", 9999, "doruzur"},
                        Case{"alice", "level-7-complete", 10000, "zider"}, Case{"a/b", "level-7-complete", 10000, "doruzur"},
                        Case{".x", "level-7-complete", 10000, "doruzur"}}) {
    // Signed in as the very account that claims, so the mismatch check passes and the refusal
    // comes from the reward rules. This matters for the ids a/b and .x, which are refused for
    // their form.
    signedIn = c.uid;
    EXPECT_EQ(failure(claim(c.uid, c.event, c.rings, c.game)), "Invalid Doruzur level reward.")
        << c.uid.toStdString() << " " << c.event.toStdString();
  }
  // The refusals come before the token is asked for, and so before any request.
  EXPECT_EQ(tokens, 0);
  EXPECT_TRUE(store.requests().isEmpty());
}

// Level 100 is the highest accepted level. The balance goes from 5 to 10005, which shows that the
// rings are added and not written over it.
TEST_F(DoruzurRewardsTest, AClaimCommitsTheReceiptAndTheRingsOnce) {
  store.put(QStringLiteral("users/alice"), {{"ringCount", 5}});
  EXPECT_EQ(orvo::test::waitFor(claim(QStringLiteral("alice"), QStringLiteral("level-100-complete"))),
            DoruzurRewardDisposition::awarded);
  EXPECT_EQ(ringCount(), 10005);
  const orvo::test::StoredDocument* receipt =
      store.find(QStringLiteral("users/alice/treasuryGameRingRewards/doruzur_level-100-complete"));
  ASSERT_TRUE(receipt);
  const ordered_json plain = orvo::test::firestorePlainFields(receipt->fields);
  EXPECT_EQ(plain["rewardType"], "treasuryGameEvent");
  EXPECT_EQ(plain["eventId"], "level-100-complete");
  EXPECT_EQ(plain["rings"], 10000);
  EXPECT_TRUE(plain["awardedAt"].is_string());

  // What went out: the receipt read, then the two writes in order, each with the bearer.
  const QList<orvo::test::RecordedRequest> requests = store.requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "POST");
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("authorization"), "Bearer token-alice");
    EXPECT_EQ(request.header("content-type"), "application/json");
  }
  // Objects in ordered_json compare key by key in order, so this checks the order of the fields in
  // the request as well as their values.
  const ordered_json body = ordered_json::parse(requests[1].body.toStdString());
  const std::string root = "projects/orvo-test/databases/(default)/documents/";
  // The condition exists: false makes the store refuse a second receipt, and since both writes
  // share one commit, the rings are refused with it. The increment leaves the sum to the store, so
  // the client never has to read the balance. Integers travel as strings in Firestore's JSON.
  const ordered_json expected = ordered_json::parse(R"({"writes":[
    {"update":{"name":")" + root + R"(users/alice/treasuryGameRingRewards/doruzur_level-100-complete",
      "fields":{"rewardType":{"stringValue":"treasuryGameEvent"},"gameId":{"stringValue":"doruzur"},
                "eventId":{"stringValue":"level-100-complete"},"rings":{"integerValue":"10000"}}},
     "currentDocument":{"exists":false},
     "updateTransforms":[{"fieldPath":"awardedAt","setToServerValue":"REQUEST_TIME"}]},
    {"transform":{"document":")" + root + R"(users/alice",
      "fieldTransforms":[{"fieldPath":"ringCount","increment":{"integerValue":"10000"}}]}}]})");
  EXPECT_EQ(body, expected);

  // Again: the receipt answers, nothing more is added.
  EXPECT_EQ(orvo::test::waitFor(claim(QStringLiteral("alice"), QStringLiteral("level-100-complete"))),
            DoruzurRewardDisposition::alreadyAwarded);
  EXPECT_EQ(store.commits(), 1);
  EXPECT_EQ(ringCount(), 10005);
}

// A receipt that exists but differs in a detail is neither taken as proof of the award nor
// replaced. The claim fails and nothing is committed, so the balance cannot change.
TEST_F(DoruzurRewardsTest, ReceiptsMustMatchExactly) {
  putReceipt();
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::alreadyAwarded);
  EXPECT_EQ(store.count(QStringLiteral(":commit")), 0);

  const std::pair<const char*, ordered_json> cases[] = {
      {"fewer rings", {{"rings", 5000}}},
      {"an extra key in a value", {{"gameId", {{"stringValue", "doruzur"}, {"extra", true}}}}},
      {"another event", {{"eventId", "level-8-complete"}}},
      {"a time that is no timestamp", {{"awardedAt", "2026-01-01T00:00:00Z"}}},
  };
  for (const auto& [name, change] : cases) {
    putReceipt(change);
    EXPECT_EQ(failure(claim()), "Doruzur reward receipt did not match.") << name;
  }
  EXPECT_EQ(store.count(QStringLiteral(":commit")), 0);

  // A 404 that is not the store's document-not-found answer confirms nothing.
  store.remove(kReceipt);
  DocumentFault notFound;
  notFound.status = 404;
  notFound.rawBody = QByteArray("<html>gone</html>");
  store.setFault(kReceipt, notFound);
  EXPECT_EQ(failure(claim()), "Doruzur receipt absence was not confirmed.");
  // A refused read says nothing about whether the receipt exists, so the claim stops here and does
  // not go on to the commit.
  DocumentFault refused;
  refused.status = 403;
  store.setFault(kReceipt, refused);
  EXPECT_EQ(failure(claim()), "Doruzur reward request was not confirmed (HTTP 403).");
  EXPECT_EQ(store.count(QStringLiteral(":commit")), 0);
}

// Each handler only answers and stores nothing, so no receipt is left behind and the next case
// gets past the read to the commit again. The result has to hold a commit time and exactly two
// write results, each with its own time.
TEST_F(DoruzurRewardsTest, CommitAnswers) {
  const QString stamp = orvo::test::firestoreTimestamp(1767225600000000);
  const ordered_json write = {{"updateTime", stamp.toStdString()}};
  struct Case {
    const char* name;
    std::function<TestResponse(const DocumentStoreServer::OperationRequest&)> answer;
    QString expected;
  };
  const Case cases[] = {
      {"one write result",
       [&](const auto&) { return commitAnswer({{"commitTime", stamp.toStdString()}, {"writeResults", {write}}}); },
       "Doruzur reward writes were not confirmed."},
      {"a write without its time",
       [&](const auto&) {
         return commitAnswer({{"commitTime", stamp.toStdString()}, {"writeResults", {write, ordered_json::object()}}});
       },
       "Doruzur reward writes were not confirmed."},
      {"a commit time without Z",
       [&](const auto&) {
         return commitAnswer({{"commitTime", "2026-01-01T00:00:00.000000"}, {"writeResults", {write, write}}});
       },
       "Doruzur reward commit was not confirmed."},
      {"409 ALREADY_EXISTS and no receipt",
       [](const auto&) { return DocumentStoreServer::error(409, QStringLiteral("exists"), QStringLiteral("ALREADY_EXISTS")); },
       "Doruzur reward request was not confirmed (HTTP 409)."},
      {"another error status",
       [](const auto&) { return DocumentStoreServer::error(409, QStringLiteral("contended")); },
       "Doruzur reward request was not confirmed (HTTP 409)."},
      {"a body that is no JSON", [](const auto&) { return TestResponse::json(500, "oops"); },
       "Doruzur reward answer was not readable."},
      {"both confirmed", [&](const auto&) { return commitAnswer({{"commitTime", stamp.toStdString()}, {"writeResults", {write, write}}}); },
       "succeeded"},
  };
  for (const Case& c : cases) {
    store.setOperation(QStringLiteral("commit"), c.answer);
    EXPECT_EQ(failure(claim()), c.expected) << c.name;
  }

  // A receipt that appeared meanwhile (the store refuses the commit): already awarded.
  store.setOperation(QStringLiteral("commit"), [this](const auto&) {
    putReceipt();
    return DocumentStoreServer::error(409, QStringLiteral("exists"), QStringLiteral("ALREADY_EXISTS"));
  });
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::alreadyAwarded);
}

// A failed claim may still have landed, so the player must be able to claim again without being
// paid twice. The receipt settles it.
TEST_F(DoruzurRewardsTest, ALostAnswerIsSettledByTheRetry) {
  store.put(QStringLiteral("users/alice"), {{"ringCount", 0}});
  DocumentFault lost;
  // The store carries out the commit first and then answers 503, and only once. The balance is
  // already 10000 when the claim fails.
  lost.afterEffect = true;
  lost.status = 503;
  lost.times = 1;
  store.setFault(QStringLiteral(":commit"), lost);
  EXPECT_NE(failure(claim()), "succeeded");
  EXPECT_EQ(ringCount(), 10000) << "the commit landed";
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::alreadyAwarded);
  EXPECT_EQ(ringCount(), 10000);
  // The store's own refusal of a second commit counts the same way.
  store.remove(kReceipt);
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::awarded);
  putReceipt();
  DocumentFault missing;
  missing.status = 404;
  // Only the first read misses the receipt. The commit then fails on its exists: false condition,
  // the second read finds the receipt, and the balance stays at 20000.
  missing.times = 1;
  store.setFault(kReceipt, missing);
  EXPECT_EQ(orvo::test::waitFor(claim()), DoruzurRewardDisposition::alreadyAwarded)
      << "400 FAILED_PRECONDITION, then the receipt";
  EXPECT_EQ(ringCount(), 20000);
}

// These steps share one fixture, and the later waits depend on the number of tokens asked for so
// far: the account change is 1, the blank token 2, the gated claim 3, the stalled read 4 and the
// closing claim 5. Adding a claim in between moves the numbers awaited below.
TEST_F(DoruzurRewardsTest, AccountChangesTokensClosingAndTimeOuts) {
  // Another account signs in while the token is fetched.
  onToken = [this] { signedIn = QStringLiteral("bob"); };
  EXPECT_EQ(failure(claim()), "The signed-in account changed. Reopen Doruzur.");
  EXPECT_TRUE(store.requests().isEmpty());
  signedIn = QStringLiteral("alice");
  onToken = {};

  token = QStringLiteral("  ");
  EXPECT_EQ(failure(claim()), "Sign in to claim Doruzur Rings.");
  token = QString();

  // A token that never comes gives up after 15 s on the client's clock.
  tokenGate = OrvoCompletion<void>();
  bool done = false;
  QString message;
  // The closure outlives its coroutine, which reads the captures through it.
  auto runningBody = [&]() -> QCoro::Task<void> {
    try {
      co_await claim();
    } catch (const OrvoNetworkError& error) {
      message = error.kind() == OrvoNetworkError::Kind::Timeout ? QStringLiteral("timeout") : error.message();
    }
    done = true;
  };
  auto running = runningBody();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return tokens == 3; }));
  // One microsecond short of the limit. The wait that follows can never succeed; it just runs the
  // event loop for 30 ms so that a time-out firing too early would show.
  clock.advance(DoruzurRewards::kTimeoutMicros - 1);
  orvo::test::waitUntil([] { return false; }, 30);
  EXPECT_FALSE(done);
  clock.advance(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return done; }));
  EXPECT_EQ(message, "timeout");
  // Lets the abandoned token fetch finish. The claim that asked for it has already given up and
  // must not send its request now, which the request count at the end confirms.
  tokenGate->complete();
  tokenGate.reset();

  // An answer that never comes does the same.
  DocumentFault stall;
  stall.stall = true;
  store.setFault(kReceipt, stall);
  done = false;
  message.clear();
  auto stalledBody = [&]() -> QCoro::Task<void> {
    try {
      co_await claim();
    } catch (const OrvoNetworkError& error) {
      message = error.kind() == OrvoNetworkError::Kind::Timeout ? QStringLiteral("timeout") : error.message();
    }
    done = true;
  };
  auto stalled = stalledBody();
  // The clock may only move once the read has reached the store; otherwise the time-out would not
  // be that of a stalled answer.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return store.requests().size() == 1; }));
  clock.advance(DoruzurRewards::kTimeoutMicros);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return done; }));
  EXPECT_EQ(message, "timeout");
  store.clearFaults();

  // Closing: a claim in flight fails at its next check, later ones at once.
  tokenGate = OrvoCompletion<void>();
  QString inFlight;
  auto closingBody = [&]() -> QCoro::Task<void> {
    try {
      co_await claim();
      inFlight = QStringLiteral("succeeded");
    } catch (const OrvoError& error) {
      inFlight = error.message();
    }
  };
  auto closing = closingBody();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return tokens == 5; }));
  rewards->close();
  // Closing twice is allowed.
  rewards->close();
  EXPECT_TRUE(rewards->isClosed());
  tokenGate->complete();
  // Both ways out of the coroutine leave a text here, so an empty string means that it is still
  // running.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !inFlight.isEmpty(); }));
  EXPECT_EQ(inFlight, "The signed-in account changed. Reopen Doruzur.");
  EXPECT_EQ(failure(claim()), "Doruzur rewards are closed.");
  EXPECT_EQ(store.requests().size(), 1) << "only the stalled read went out";
}

}  // namespace
