// The Dovoz 3I client against the loopback Brain: the origin it accepts, the requests it sends,
// one request at a time with cancel freeing it, the sentences of the service's statuses, the byte
// budget, input refused before anything is sent, replies that belong to another run, the account
// check after every step, closing for good, and the deadlines on the injected clock.
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include "app/account/api/orvo_api_engine.h"
#include "app/common/orvo_json.h"
#include "tests/micro_3d/micro_3d_test_kit.h"

namespace micro_3d_client_test {
namespace {

using namespace micro_3d_kit;
using orvo::test::ChatRequest;
using orvo::test::TestGate;
using orvo::test::TestResponse;

// The base rig is constructed first, so makeClient() already has its brain, clock and token to
// work with. The client is a member of the derived struct and is therefore destroyed before the
// rig it talks to.
struct Client : BrainRig {
  std::unique_ptr<Dovoz3iClient> client = makeClient();

  // Runs one whole simulation and waits for its end, so it adds a request to the brain's log. A
  // test that compares request counts must take its starting count after this call.
  Dovoz3iExperience simulated() { return orvo::test::waitFor(client->simulate(whiteBloodCell())).experience(); }
  // Returns a copy, so a test can go on reading one request after later ones have been logged.
  ChatRequest last() const { return brain.requests().last(); }
};

// Each row goes through the static check and through the constructor, because the two must agree:
// an origin that the check refuses must also make the constructor throw.
TEST(Dovoz3iOrigin, OnlyTheChatBackendOrLoopbackHttp) {
  struct Case {
    const char* origin;
    bool accepted;
  };
  const Case cases[] = {
      {"https://brain.example", true},          {"https://brain.example:443/", true},
      {"https://BRAIN.example", true},          {"https://brain.example:8443", false},
      {"https://other.example", false},         {"http://brain.example", false},
      {"http://127.0.0.1:8080", true},          {"http://[::1]:9", true},
      {"http://localhost:8080", false},         {"http://10.0.0.2", false},
      {"https://user@brain.example", false},    {"https://brain.example/?q=1", false},
      {"https://brain.example/#top", false},    {"https://brain.example/api", false},
      {"ftp://brain.example", false},           {"", false},
  };
  for (const Case& c : cases) {
    const QUrl origin(QString::fromLatin1(c.origin));
    EXPECT_EQ(Dovoz3iClient::isAcceptedOrigin(origin, QStringLiteral("brain.example"), 443), c.accepted) << c.origin;
    Dovoz3iConnection connection;
    connection.origin = origin;
    connection.httpsHost = QStringLiteral("brain.example");
    try {
      Dovoz3iClient client([] { return std::optional<QString>(); }, QString(), {}, connection);
      // Reached when the constructor returned without throwing, so a refused origin that gets this
      // far fails the test here.
      EXPECT_TRUE(c.accepted) << c.origin;
    } catch (const OrvoArgumentError& error) {
      EXPECT_FALSE(c.accepted) << c.origin;
      EXPECT_EQ(error.message(), QStringLiteral("Invalid Dovoz 3I origin."));
    }
  }
}

TEST_F(Client, RequestsCarryTheServiceShape) {
  // The simulation comes first because reading back, interviewing and rating below all need the id
  // of a stored experience.
  const Dovoz3iExperience experience = simulated();
  ChatRequest sent = last();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, QStringLiteral("/dovoz3i/simulate"));
  // The comparison is byte for byte, so it fixes the key order and the spelling of numbers too: a
  // temperature sent as 37 instead of 37.0 would fail.
  EXPECT_EQ(sent.request.body, QByteArray(R"({"scenario":{"entity_id":"white-blood-cell","entity_name":"White blood cell",)"
                                          R"("environment":"Bloodstream","temperature_c":37.0,"ph":7.4,"frequency_hz":40.0,)"
                                          R"("qr_mode":false}})"));
  EXPECT_EQ(sent.request.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(sent.request.header("accept"), "application/json");
  EXPECT_EQ(sent.token, "token-ada");

  // Reading back needs both the entity id and the experience id, since both are segments of the
  // path.
  const Dovoz3iExperience again = orvo::test::waitFor(client->getExperience(QStringLiteral("white-blood-cell"), experience.id()));
  EXPECT_TRUE(again.sameRecord(experience));
  sent = last();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, QStringLiteral("/dovoz3i/entities/white-blood-cell/experiences/") + experience.id());
  EXPECT_EQ(sent.token, "token-ada");
  // The GET, which has no body to describe, carries the content type as well.
  EXPECT_EQ(sent.request.header("content-type"), "application/json; charset=utf-8");

  // The spaces around the question are there to be trimmed: the body checked below holds "Why so
  // fast?" alone.
  const Dovoz3iAnswer answer = orvo::test::waitFor(client->interview(experience, QStringLiteral("  Why so fast?  ")));
  EXPECT_EQ(last().path, QStringLiteral("/dovoz3i/entities/white-blood-cell/experiences/") + experience.id() + "/interview");
  EXPECT_EQ(last().request.body, QByteArray(R"({"question":"Why so fast?"})"));
  EXPECT_EQ(answer.memoryIds(), QStringList{experience.id()});

  orvo::test::waitFor(client->query(QStringLiteral("What was seen?"), whiteBloodCell()));
  // A query takes just the entity id and the environment from the scenario; temperature, ph and
  // frequency stay behind. The limit of 10 is added by the client, as the caller passes none.
  EXPECT_EQ(last().request.body,
            QByteArray(R"({"entity_id":"white-blood-cell","environment":"Bloodstream","question":"What was seen?","limit":10})"));

  // The rating comes back as a new experience value carrying the signal, which is why the result
  // is checked and not the experience passed in.
  const Dovoz3iExperience rated = orvo::test::waitFor(client->feedback(experience, QStringLiteral("useful")));
  EXPECT_EQ(rated.userSignal(), QStringLiteral("useful"));
  EXPECT_EQ(last().request.body, QByteArray(R"({"signal":"useful"})"));

  const Dovoz3iStatus status = orvo::test::waitFor(client->status());
  EXPECT_EQ(status.storageBackend(), QStringLiteral("memory"));
  EXPECT_EQ(last().method, "GET");
  EXPECT_EQ(last().path, QStringLiteral("/dovoz3i/model/status"));
  EXPECT_FALSE(client->isBusy());
}

TEST_F(Client, OneRequestAtATimeAndCancelFreesTheClient) {
  auto gate = std::make_shared<TestGate>();
  // The gate keeps the reply back, so the request stays in flight for as long as the test needs
  // it.
  brain.hold("simulate", gate, 1);
  const OrvoCompletion<Dovoz3iSimulation> first = orvoShareTask(client->simulate(whiteBloodCell()));
  // Without this wait the checks below could run before the request had reached the brain, and the
  // count of 1 would depend on timing.
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  EXPECT_TRUE(client->isBusy());
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("A Dovoz 3I request is already running."));
  // Still one request: the second call was turned down inside the client and did not reach the
  // brain.
  EXPECT_EQ(brain.requests().size(), 1);

  client->cancel();
  // The client is free as soon as cancel() returns, before the cancelled call's own outcome has
  // been collected.
  EXPECT_FALSE(client->isBusy());
  EXPECT_EQ(outcomeOf(first.wait()), QStringLiteral("API request cancelled."));
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("ok"));
  gate->release();
}

// After a cancel the flag belongs to the request that follows: a third one while it runs is
// refused by the client itself, and the cancelled one's late end does not free the client.
TEST_F(Client, TheRequestAfterACancelHoldsTheClientUntilItEnds) {
  auto gate = std::make_shared<TestGate>();
  // Both simulations are held, the one to be cancelled and its successor, so the second cannot
  // finish before the checks on it are done.
  brain.hold("simulate", gate, 2);
  const OrvoCompletion<Dovoz3iSimulation> first = orvoShareTask(client->simulate(whiteBloodCell()));
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  // The next request starts before the cancelled one has wound down.
  client->cancel();
  // Started before first.wait(), so the first call's ending falls while the second one holds the
  // client.
  const OrvoCompletion<Dovoz3iSimulation> second = orvoShareTask(client->simulate(whiteBloodCell()));
  EXPECT_TRUE(client->isBusy());
  EXPECT_EQ(outcomeOf(first.wait()), QStringLiteral("API request cancelled."));
  // The cancelled call has ended by now. If its cleanup lowered the flag without regard to who
  // holds it, the client would look free here while the second request is still running.
  EXPECT_TRUE(client->isBusy());
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("A Dovoz 3I request is already running."));
  // The refusal is checked on both sides of this wait: while the second request may still be on
  // its way, and once the brain has it.
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 2; }));
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("A Dovoz 3I request is already running."));
  EXPECT_TRUE(client->isBusy());

  gate->release();
  EXPECT_EQ(outcomeOf(second.wait()), QStringLiteral("ok"));
  EXPECT_FALSE(client->isBusy());
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("ok"));
}

TEST_F(Client, EveryOtherStatusThan200HasItsSentence) {
  const QString again = QStringLiteral("Sign in again to use the Dovoz 3I Brain.");
  const QString unavailable = QStringLiteral("The Dovoz 3I Brain is unavailable. Try again later.");
  const QString other = QStringLiteral("The Dovoz 3I request could not be completed.");
  // Success means exactly 200, so 201 gets the general sentence, the same as 500. 401 and 403 ask
  // for a new sign-in, 404 and 503 both read as unavailable, and 429 has a sentence of its own.
  const std::pair<int, QString> cases[] = {
      {201, other},       {401, again},  {403, again}, {404, unavailable}, {429, QStringLiteral("The Dovoz 3I Brain is busy. Try again later.")},
      {500, other},       {503, unavailable},
  };
  for (const auto& [status, sentence] : cases) {
    // The body is well-formed JSON in each row, so the sentence has to come from the status. The
    // closing 1 spends the scripted reply on a single request, leaving the next row a clean start.
    brain.answer("status", TestResponse::json(status, R"({"provider":"p"})"), 1);
    EXPECT_EQ(outcomeOf(client->status()), sentence) << status;
  }
  // A redirect is refused too, and its target never hears the token.
  TestResponse moved = TestResponse::json(302, "{}");
  // The target lies on the same brain, so a client that followed the redirect would leave an
  // /elsewhere entry in the log searched below.
  moved.headers.append({"Location", brain.baseUrl().toString().toUtf8() + "/elsewhere"});
  brain.answer("status", moved, 1);
  EXPECT_EQ(outcomeOf(client->status()), other);
  for (const ChatRequest& request : brain.requests()) EXPECT_NE(request.path, QStringLiteral("/elsewhere"));
  EXPECT_FALSE(client->isBusy());
}

TEST_F(Client, RepliesAreReadUpToOneMebibyte) {
  // 1048576 is 1024 * 1024 bytes. A reply of exactly that size is read, and one byte more fails on
  // the budget.
  brain.pad("status", 1048576, 1);
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("ok"));
  brain.pad("status", 1048577, 1);
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("API payload exceeds its byte budget."));
  // The byte c3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte, so the text
  // is broken although its JSON punctuation is complete.
  brain.answer("status", TestResponse::json(200, "{\"provider\":\"caf\xc3(\"}"), 1);
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("The Dovoz 3I Brain sent an unreadable reply."));
  // This one parses as JSON and fails a step later, where the reader wants an object and finds a
  // list.
  brain.answer("status", TestResponse::json(200, "[1,2]"), 1);
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("Invalid Dovoz 3I object."));
}

TEST_F(Client, BadInputIsRefusedBeforeAnythingIsSent) {
  const Dovoz3iExperience experience = simulated();
  // Counted after the simulation above, so any increase would come from the refused calls.
  const qsizetype sent = brain.requests().size();
  const QString longer = QStringLiteral("Enter a longer question.");
  const QString entity = QStringLiteral("Invalid entity identifier.");
  const QString text = QStringLiteral("Invalid Dovoz 3I text.");
  // The question is judged after trimming: " x " leaves one character and is too short, while four
  // spaces leave nothing and count as invalid text. 1001 characters are too many. Entity ids may
  // not hold capitals, double hyphens or a closing hyphen, and the slash in "exp/1" would split
  // the path the id is put into. The calls are wrapped in lambdas so that they run one by one in
  // the loop.
  const std::pair<std::function<QString()>, QString> cases[] = {
      {[&] { return outcomeOf(client->query(QStringLiteral(" x "), whiteBloodCell())); }, longer},
      {[&] { return outcomeOf(client->query(QStringLiteral("    "), whiteBloodCell())); }, text},
      {[&] { return outcomeOf(client->query(QString(1001, u'q'), whiteBloodCell())); }, text},
      {[&] { return outcomeOf(client->interview(experience, QStringLiteral("?"))); }, longer},
      {[&] { return outcomeOf(client->getExperience(QStringLiteral("White-blood-cell"), experience.id())); }, entity},
      {[&] { return outcomeOf(client->getExperience(QStringLiteral("white--blood-cell"), experience.id())); }, entity},
      {[&] { return outcomeOf(client->getExperience(QStringLiteral("white-blood-cell-"), experience.id())); }, entity},
      {[&] { return outcomeOf(client->getExperience(QStringLiteral("white-blood-cell"), QStringLiteral("exp/1"))); },
       QStringLiteral("Invalid experience identifier.")},
      {[&] { return outcomeOf(client->feedback(experience, QStringLiteral("great"))); }, QStringLiteral("Invalid quality rating.")},
  };
  for (const auto& [run, sentence] : cases) EXPECT_EQ(run(), sentence);
  EXPECT_EQ(brain.requests().size(), sent);
  EXPECT_FALSE(client->isBusy());
}

TEST_F(Client, AReplyOfAnotherRunIsRefused) {
  // The genuine record that the later replies are held against; the edits below touch replies and
  // leave this value alone.
  const Dovoz3iExperience experience = simulated();
  const auto simulate = [&] { return outcomeOf(client->simulate(whiteBloodCell())); };
  const auto readBack = [&] { return outcomeOf(client->getExperience(QStringLiteral("white-blood-cell"), experience.id())); };
  const auto rate = [&] { return outcomeOf(client->feedback(experience, QStringLiteral("useful"))); };
  const QString saved = QStringLiteral("The saved experience does not match this run.");
  const QString rating = QStringLiteral("The quality rating does not match this experience.");
  // The endpoint names the reply to be altered, and run must be the call that fetches it;
  // otherwise the edit would wait unused and the call would succeed.
  struct Case {
    const char* endpoint;
    Dovoz3iBrain::Edit edit;
    std::function<QString()> run;
    QString expected;
  };
  // The simulation is compared with the scenario sent, so 38.0 against 37.0 is refused. A
  // read-back must agree with the known experience in id and scenario. A rating must carry the
  // signal just sent and the content hash of the rated experience.
  const Case cases[] = {
      {"simulate", [](Json& r) { r["experience"]["scenario"]["temperature_c"] = 38.0; }, simulate,
       QStringLiteral("The returned scenario does not match this run.")},
      {"experience", [](Json& r) { r["id"] = "exp-other"; }, readBack, saved},
      {"experience",
       [](Json& r) {
         // Name and id change together because a record whose id does not follow from its name is
         // refused while being read. As a consistent pair it gets past that and fails on the
         // comparison with this run.
         r["scenario"]["entity_name"] = "Red blood cell";
         r["scenario"]["entity_id"] = "red-blood-cell";
       },
       readBack, saved},
      {"feedback", [](Json& r) { r["user_signal"] = "questionable"; }, rate, rating},
      {"feedback", [](Json& r) { r["content_hash"] = "another"; }, rate, rating},
  };
  for (const Case& c : cases) {
    // The edit applies to one reply, so each row starts from unaltered answers.
    brain.alter(QString::fromLatin1(c.endpoint), c.edit, 1);
    EXPECT_EQ(c.run(), c.expected) << c.endpoint;
  }
  // Unaltered, each of them is accepted.
  EXPECT_EQ(simulate(), QStringLiteral("ok"));
  EXPECT_EQ(readBack(), QStringLiteral("ok"));
}

TEST_F(Client, AGoodReplyAfterAnAccountChangeFails) {
  auto gate = std::make_shared<TestGate>();
  brain.hold("simulate", gate, 1);
  const OrvoCompletion<Dovoz3iSimulation> running = orvoShareTask(client->simulate(whiteBloodCell()));
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  // The account changes while the reply is held, so a perfectly good reply arrives for someone who
  // is no longer signed in.
  signedIn = QStringLiteral("uid-bea");
  gate->release();
  EXPECT_EQ(outcomeOf(running.wait()), kEnded);
  EXPECT_FALSE(client->isBusy());
  // And nothing more goes out for the old account.
  EXPECT_EQ(outcomeOf(client->status()), kEnded);
  // The status call above was refused before sending, which leaves the simulation as the single
  // request.
  EXPECT_EQ(brain.requests().size(), 1);

  // The check comes as soon as the head is in: a refusal for the old account reads as the change.
  signedIn = QStringLiteral("uid-ada");
  // Read by its status alone, a 503 would give the "unavailable" sentence. Getting kEnded instead
  // shows that the account is checked before the status is judged.
  TestResponse refused = TestResponse::json(503, "{}");
  refused.heldBy = gate = std::make_shared<TestGate>();
  brain.answer("status", refused, 1);
  const OrvoCompletion<Dovoz3iStatus> refusing = orvoShareTask(client->status());
  // The request reaches the brain, so the earlier change did not close the client: it serves again
  // once its own account is back.
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 1; }));
  signedIn = QStringLiteral("uid-bea");
  gate->release();
  EXPECT_EQ(outcomeOf(refusing.wait()), kEnded);

  // A client made while nobody was signed in serves no one.
  signedIn.reset();
  // The temporary client lives to the end of the full expression, long enough for outcomeOf to see
  // the call through.
  EXPECT_EQ(outcomeOf(makeClient(QString())->status()), kEnded);
  EXPECT_EQ(brain.requests().size(), 2);
}

TEST_F(Client, ClosedForGood) {
  // Closing twice must be harmless, and the second call changes nothing that is checked below.
  client->close();
  client->close();
  EXPECT_TRUE(client->isClosed());
  EXPECT_EQ(outcomeOf(client->simulate(whiteBloodCell())), kEnded);
  EXPECT_EQ(outcomeOf(client->status()), kEnded);
  EXPECT_EQ(brain.requests().size(), 0);
  // Not even the token was asked for, so the closed check comes ahead of the sign-in step.
  EXPECT_EQ(tokenAsks, 0);
}

TEST_F(Client, ClosingEndsTheRunningRequest) {
  auto gate = std::make_shared<TestGate>();
  brain.hold("status", gate, 1);
  const OrvoCompletion<Dovoz3iStatus> running = orvoShareTask(client->status());
  ASSERT_TRUE(waitUntil([&] { return brain.count("status") == 1; }));
  // Destroys the client with its request in flight. The shared completion lives outside the
  // client, so the outcome can still be read, and it must be a cancellation instead of a wait
  // without end.
  client.reset();
  EXPECT_EQ(outcomeOf(running.wait()), QStringLiteral("API request cancelled."));
  gate->release();
}

TEST_F(Client, TheDeadlineAndTheTokenWaitRunOnTheClock) {
  auto gate = std::make_shared<TestGate>();
  brain.hold("simulate", gate, 1);
  const OrvoCompletion<Dovoz3iSimulation> slow = orvoShareTask(client->simulate(whiteBloodCell()));
  ASSERT_TRUE(waitUntil([&] { return brain.count("simulate") == 1; }));
  // The deadline for a simulation is 180 seconds: at 179 the call is still open, and the one
  // second added next ends it without any real waiting.
  clock.advanceSeconds(179);
  EXPECT_FALSE(slow.isDone());
  clock.advanceSeconds(1);
  EXPECT_EQ(outcomeOf(slow.wait()), QStringLiteral("API deadline exceeded."));
  gate->release();

  // From here on the token callback waits, so the next request stops before it has anything to
  // send.
  tokenGate.emplace();
  const OrvoCompletion<Dovoz3iStatus> waiting = orvoShareTask(client->status());
  // The simulation made the first ask, so the second belongs to this status call. The clock may
  // move only once that wait has begun.
  ASSERT_TRUE(waitUntil([&] { return tokenAsks == 2; }));
  clock.advanceSeconds(20);
  // outcomeOf would give just the sentence. The exception is caught here to read its duration,
  // which tells the 20-second token wait from the 180-second deadline.
  try {
    orvo::test::waitFor(waiting.wait());
    ADD_FAILURE() << "the token wait never ended";
  } catch (const OrvoApiTimeoutError& error) {
    EXPECT_EQ(error.duration(), std::chrono::seconds(20));
  }
  EXPECT_EQ(brain.count("status"), 0);

  tokenGate.reset();
  // A token of spaces counts as no token, so the call ends with the sign-in sentence and the brain
  // still sees no status request.
  token = QStringLiteral("  ");
  EXPECT_EQ(outcomeOf(client->status()), QStringLiteral("Sign in to use the Dovoz 3I Brain."));
  EXPECT_EQ(brain.count("status"), 0);
}

}  // namespace
}  // namespace micro_3d_client_test
