// The Rozezorir job over a real account controller: one run at a time that later callers join,
// the pending id and the stored report, the account change that closes it, and the sentence a
// failed run leaves.
#include <QtCore/QPointer>

#include "app/account/orvo_auth_controller.h"
#include "app/trinity/orvo_rozezorir_job.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/trinity/rozezorir_test_kit.h"

namespace rozezorir_job_test {
namespace {

using namespace rozezorir_kit;
using orvo::test::ChatBackendServer;
using orvo::test::FakeFirebaseBackend;
using orvo::test::TestGate;
using orvo::test::TestResponse;

const QString kPassword = QStringLiteral("secret-pass1");

// Puts Rig on a real account controller, so the store's owner and the client's uid both come from
// the signed-in account. auth is declared before job, so it is destroyed after the job that holds
// a raw pointer to it.
struct Job : Rig {
  FakeFirebaseBackend firebase{clock};
  std::unique_ptr<OrvoAuthController> auth;
  std::unique_ptr<RozezorirJob> job;
  int closes = 0;
  int notices = 0;

  void SetUp() override {
    firebase.addAccount(QStringLiteral("ada@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
    firebase.addAccount(QStringLiteral("bea@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = firebase.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
    // Taken before makeJob opens the store, because the store's path and content depend on the
    // owner. openStore uses the same value, so rereads reach the job's file.
    owner = *auth->uid();
    // uidSource belongs to Rig and outlives auth. The QPointer turns null with the controller, so
    // a late call gives no uid instead of reading a dead object.
    QPointer<OrvoAuthController> controller(auth.get());
    uidSource = [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; };
  }
  void signIn(const char* who) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(who), kPassword))); }

  // Afterwards Rig's own client is null, and Rig::run would build a second one beside the job.
  // Tests that use the job go through runJob.
  void makeJob() {
    makeClient();
    // The job owns the client; the rig keeps only the store.
    std::shared_ptr<RozezorirClient> shared(client.release());
    job = std::make_unique<RozezorirJob>(auth.get(), shared, uidSource, [this] { ++closes; }, *store, &clock);
    QObject::connect(job.get(), &RozezorirJob::changed, [this] { ++notices; });
  }
  // The callback keeps heard as a raw pointer, so the list must outlive the run it listens to.
  QCoro::Task<QString> runJob(const QString& id, QStringList* heard = nullptr, const QString& journal = kJournal) {
    return job->run(id, journal, [heard](QString sentence) {
      if (heard) *heard << sentence;
    });
  }
  // The envelope carries the report id, so id must be that of the run being answered. The server
  // keeps the reply back until the gate is released, which holds a run at a known step.
  TestResponse held(const char* id, std::shared_ptr<TestGate> gate, Json response) {
    TestResponse answer = ChatBackendServer::reply(backend.envelope({{"reportId", id}}, std::move(response)));
    answer.heldBy = std::move(gate);
    return answer;
  }
};

TEST_F(Job, ASecondCallerJoinsTheRunUnderWay) {
  makeJob();
  auto gate = std::make_shared<TestGate>();
  backend.answer("section/A/", held("r1", gate, {{"section", "Section A"}, {"note", "n"}}), 1);
  QStringList first, second;
  const OrvoCompletion<QString> one = orvoShareTask(runJob("r1", &first));
  // Once the section request has arrived, the run is known to be stopped at the gate, so the
  // checks below cannot race its end.
  ASSERT_TRUE(waitUntil([&] { return backend.count("section/A/") == 1; }));
  EXPECT_TRUE(job->isRunning());
  EXPECT_EQ(job->progress(), "Writing the full section for Issue A…");
  const OrvoCompletion<QString> two = orvoShareTask(runJob("r1", &second));
  // Checked without waiting: a joining caller hears the current sentence at once.
  EXPECT_EQ(second, QStringList({"Writing the full section for Issue A…"}));
  EXPECT_EQ(outcomeOf(runJob("r2")), "Your current Rozezorir report is still running.");
  // Joining takes the same id and the same journal. Here r1 with one character more is refused
  // just as r2 is.
  EXPECT_EQ(outcomeOf(runJob("r1", nullptr, kJournal + "!")), "Your current Rozezorir report is still running.");
  // Pending while it runs, so a restart finds it.
  EXPECT_EQ(openStore().pendingId(), QStringLiteral("r1"));
  gate->release();
  EXPECT_EQ(outcomeOf(one.wait()), "ok:Your personal report.");
  EXPECT_EQ(outcomeOf(two.wait()), "ok:Your personal report.");
  EXPECT_EQ(backend.count("report//"), 1);
  EXPECT_FALSE(job->isRunning());
  EXPECT_GE(notices, 3);
  EXPECT_TRUE(first.contains("Putting your personal report together…"));
  // The joiner heard the sentence current when it joined and nothing later, while the first caller
  // also heard the closing one.
  EXPECT_EQ(second.size(), 1);
}

TEST_F(Job, AFinishedReportGoesToTheHeadAndReplacesItsEarlierCopy) {
  makeJob();
  const RozezorirReport old{"r1", "Old text", "2026-01-01T09:00:00.000", "", "complete", "[]", "{}"};
  const RozezorirReport other{"r0", "Other", "2026-01-01T08:00:00.000", "", "complete", "[]", "{}"};
  ASSERT_EQ(outcomeOf(store->save("", {old, other}, std::nullopt)), "ok");
  // A gap in the plan is what makes the completion checked below "partial" although the run
  // succeeds.
  backend.plan["gaps"] = Json::array({{{"issueIds", {"A"}}, {"reason", "No resource for this."}}});
  backend.chat().route(QStringLiteral("/unused"), ChatBackendServer::reply(Json::object()));
  EXPECT_EQ(outcomeOf(runJob("r1")), "ok:Your personal report.");
  const RozezorirStore reread = openStore();
  // From [old r1, r0] to [new r1, r0]: still two reports, not three.
  ASSERT_EQ(reread.reports().size(), 2);
  const RozezorirReport& fresh = reread.reports()[0];
  EXPECT_EQ(fresh.id, "r1");
  EXPECT_EQ(fresh.text, "Your personal report.");
  EXPECT_EQ(fresh.topics, "Issue A\nIssue B");
  EXPECT_EQ(fresh.completion, "partial");
  EXPECT_EQ(parsed(fresh.recommendations), backend.plan["recommendations"]);
  EXPECT_EQ(fresh.usage, "{}");
  EXPECT_TRUE(orvoParseIso8601(fresh.createdAt).has_value());
  EXPECT_EQ(reread.reports()[1], other);
  EXPECT_EQ(reread.pendingId(), std::nullopt);
  // The draft was saved as empty above, so this text was put there by the run.
  EXPECT_EQ(reread.draft(), kJournal);
}

TEST_F(Job, AnotherAccountClosesTheJob) {
  makeJob();
  auto gate = std::make_shared<TestGate>();
  backend.answer("section/A/", held("r1", gate, {{"section", "Section A"}, {"note", "n"}}), 1);
  const OrvoCompletion<QString> running = orvoShareTask(runJob("r1"));
  ASSERT_TRUE(waitUntil([&] { return backend.count("section/A/") == 1; }));
  const int before = notices;
  signIn("bea");
  EXPECT_TRUE(job->isClosed());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(outcomeOf(running.wait()), kUnknown);
  // Closing reports itself through the close callback and sends no changed signal.
  EXPECT_EQ(notices, before);
  EXPECT_EQ(outcomeOf(runJob("r1")), "Sign in to resume Rozezorir.");
  job->close();
  EXPECT_EQ(closes, 1);
  // Released only now, so the run above ended without its reply.
  gate->release();
}

TEST_F(Job, AFailedRunLeavesItsSentence) {
  makeJob();
  const struct {
    const char* key;
    QString lastError;
  } rows[] = {
      {"status//", "The report paused. Your saved run can be checked again."},
      {"report//", kUnknown},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    backend.answer(row.key, ChatBackendServer::stalled(), 1);
    // A new id for each row, t0 then t1, keeps the second run clear of what the first one
    // journaled. It also shows that a failed run left pending does not block the next.
    const QString id = QStringLiteral("t%1").arg(n++);
    const OrvoCompletion<QString> running = orvoShareTask(runJob(id));
    // The fake clock moves only by hand. Jumping before the request has arrived and a timer is set
    // could leave nothing to end the stalled wait.
    ASSERT_TRUE(waitUntil([&] { return backend.count(row.key) == 1 && clock.pendingTimers() > 0; }));
    clock.advanceSeconds(300);
    outcomeOf(running.wait());
    EXPECT_EQ(job->lastError(), row.lastError);
    EXPECT_EQ(openStore().pendingId(), id);
  }
}

TEST_F(Job, WithoutPrivateStorageNothingIsSent) {
  makeJob();
  RozezorirStore::failPermissionsForTests(true);
  const QString outcome = outcomeOf(runJob("r1"));
  // The switch is static, so it reaches every store in the process and must be off again before
  // other tests run.
  RozezorirStore::failPermissionsForTests(false);
  EXPECT_EQ(outcome, "Private journal storage is unavailable.");
  EXPECT_EQ(job->lastError(), "Private journal storage is unavailable.");
  // Not even a status request goes out: the journal has to be writable first.
  EXPECT_EQ(backend.requests().size(), 0);
}

}  // namespace
}  // namespace rozezorir_job_test
