/*
 * Runs OrvoApiEngine through its lanes, queue, deadlines, cancellation, phase timing and HTTP
 * access, first on a fake clock, then against local test servers. A test hands execute() a lane, a
 * coroutine body, a label and a deadline; the body may start during that call, and its value or
 * failure comes back through the returned task. waitFor unwraps the value or lets the exception
 * out, while failureOf gives the failure's message. With the fake clock a test has to advance time
 * before it waits for a sleeping job. Over the network, time is real, so the limits are kept short
 * and the event loop must turn.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>

#include "app/account/api/orvo_api_engine.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

namespace {

using namespace std::chrono_literals;
using orvo::test::failureOf;
using orvo::test::TestResponse;
using orvo::test::TestServer;

// The two lane names used here. Each lane has its own slots and queue, and an unknown name such as
// "background" is refused.
const QString kForeground = QStringLiteral("foreground");
const QString kImages = QStringLiteral("images");

// Jobs whose bodies sleep on a fake clock, so the test decides when they end.
class EngineWithFakeTime : public testing::Test {
 protected:
  // The defaults give three running and 32 waiting foreground jobs, so the 36th job at once is
  // refused. QueueHoldsThirtyTwoAndStartsThemInOrder counts on these numbers.
  std::unique_ptr<OrvoApiEngine> makeEngine(int foregroundLimit = 3, int queueLimit = 32) {
    OrvoApiEngineOptions options;
    options.foregroundLimit = foregroundLimit;
    options.queueLimit = queueLimit;
    // The engine gets the address of the fixture's clock. Tests keep their engine in a local
    // variable, so it is destroyed before the clock.
    options.clock = &clock;
    return std::make_unique<OrvoApiEngine>(options);
  }

  // A body that records its start and then sleeps.
  auto sleeper(int id, qint64 micros) {
    // The id is recorded before the first suspension, so `started` shows the real starting order.
    // After the sleep, `id` is read again through the lambda object, which therefore has to live
    // until the coroutine ends.
    return [this, id, micros](OrvoApiSession&) -> QCoro::Task<int> {
      started.push_back(id);
      co_await clock.sleep(micros);
      co_return id;
    };
  }

  // Lets bodies still asleep run to their end (after their engine is gone).
  void TearDown() override { clock.advanceSeconds(3600); }

  // Moves when a test advances it. As a fixture member it outlives the test body, so TearDown can
  // still wake jobs left asleep.
  OrvoFakeClock clock;
  // Ids of the bodies that began, in starting order and across both lanes. A job refused, or
  // cancelled while queued, leaves no id here.
  std::vector<int> started;
};

// {0, 32} fails on the foreground limit and {3, -1} on the queue limit, so each bound is tried
// with the other one valid.
TEST_F(EngineWithFakeTime, BoundsAreChecked) {
  for (auto [foreground, queue] : {std::pair{0, 32}, std::pair{3, -1}}) {
    try {
      makeEngine(foreground, queue);
      ADD_FAILURE() << foreground << "/" << queue << " accepted";
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("API engine bounds must be positive."));
    }
  }
  // Zero is a valid queue length: one job may run and none may wait. The smallest foreground limit
  // is one.
  EXPECT_NO_THROW(makeEngine(1, 0));
}

// A label starts with a lowercase ASCII letter and goes on with lowercase letters, digits, "_" or
// "-", up to 48 characters. "a" plus 47 times "z" makes 48 and passes; one more "z" makes 49 and
// fails.
TEST_F(EngineWithFakeTime, LabelsFollowTheirPattern) {
  struct Case {
    QString label;
    bool valid;
  };
  const Case cases[] = {
      {QStringLiteral("dovoz3i"), true},           {QStringLiteral("trinity-chat"), true},
      {QStringLiteral("a_b-9"), true},             {QStringLiteral("a") + QString(47, u'z'), true},
      {QStringLiteral("a") + QString(48, u'z'), false}, {QStringLiteral("3abc"), false},
      {QStringLiteral("Trinity"), false},          {QString(), false},
      {QStringLiteral("with space"), false},       {QStringLiteral("caf\u00e9"), false},
  };
  auto engine = makeEngine();
  for (const Case& c : cases) {
    EXPECT_EQ(orvoIsApiLabel(c.label), c.valid) << c.label.toStdString();
    if (!c.valid) {
      // execute() is evaluated before failureOf is entered, so the refusal has to travel inside
      // the returned task. If execute() threw directly, the exception would leave the test here.
      EXPECT_EQ(failureOf(engine->execute(kForeground, sleeper(0, 1), c.label, 1s)),
                QStringLiteral("Invalid API lane, label or deadline."));
    }
  }
  // The lane and the deadline are checked along with the label and share its message. Here the
  // label is valid, so the lane alone causes the refusal; in the next check it is the zero
  // deadline.
  EXPECT_EQ(failureOf(engine->execute(QStringLiteral("background"), sleeper(0, 1), QStringLiteral("job"), 1s)),
            QStringLiteral("Invalid API lane, label or deadline."));
  EXPECT_EQ(failureOf(engine->execute(kForeground, sleeper(0, 1), QStringLiteral("job"), 0ms)),
            QStringLiteral("Invalid API lane, label or deadline."));
  // Validation comes before the body is called, so none of the refused jobs left an id.
  EXPECT_TRUE(started.empty());
}

TEST_F(EngineWithFakeTime, SingleSlotWithoutQueueRefusesASecondJob) {
  auto engine = makeEngine(1, 0);
  auto first = engine->execute(kForeground, sleeper(1, 1000), QStringLiteral("dovoz3i"), 10s);
  // The first job already holds the one slot and the queue has no room, so the second is refused
  // at once instead of waiting.
  EXPECT_EQ(failureOf(engine->execute(kForeground, sleeper(2, 1000), QStringLiteral("dovoz3i"), 10s)),
            QStringLiteral("API queue is full."));
  // Exactly the 1000 microseconds the first body sleeps. Once it ends, its slot must be free for
  // the next job.
  clock.advance(1000);
  EXPECT_EQ(orvo::test::waitFor(std::move(first)), 1);
  // This body never suspends, so it can be waited for without moving the clock.
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, [](OrvoApiSession&) -> QCoro::Task<int> { co_return 3; },
                                                QStringLiteral("dovoz3i"), 10s)),
            3);
}

TEST_F(EngineWithFakeTime, QueueHoldsThirtyTwoAndStartsThemInOrder) {
  auto engine = makeEngine();
  std::vector<QCoro::Task<int>> tasks;
  // Three slots and 32 queue places take exactly 35 jobs: ids 0 to 2 run and 3 to 34 wait.
  for (int i = 0; i < 35; ++i) {
    tasks.push_back(engine->execute(kForeground, sleeper(i, 1000000), QStringLiteral("job"), 600s));
  }
  EXPECT_EQ(engine->runningCount(kForeground), 3);
  EXPECT_EQ(engine->queuedCount(kForeground), 32);
  EXPECT_EQ(failureOf(engine->execute(kForeground, sleeper(99, 1), QStringLiteral("job"), 600s)),
            QStringLiteral("API queue is full."));
  // The images lane has its own slots and queue.
  auto image = engine->execute(kImages, sleeper(100, 1), QStringLiteral("thumb"), 600s);

  // Each second ends the running jobs and starts the next ones, whose sleep begins at that moment.
  // Eleven rounds finish 33 jobs and the twelfth finishes the last two, so time moves in steps
  // rather than in one jump.
  for (int round = 0; round < 12; ++round) clock.advanceSeconds(1);
  std::vector<int> expected;
  for (int i = 0; i < 35; ++i) expected.push_back(i);
  std::vector<int> foregroundStarts;
  // Leaves out the image job, id 100, which started while foreground jobs were still queued. Id 99
  // was refused and never started.
  std::copy_if(started.begin(), started.end(), std::back_inserter(foregroundStarts), [](int id) { return id < 99; });
  EXPECT_EQ(foregroundStarts, expected);
  for (int i = 0; i < 35; ++i) EXPECT_EQ(orvo::test::waitFor(std::move(tasks[i])), i);
  EXPECT_EQ(orvo::test::waitFor(std::move(image)), 100);
}

// The one slot is busy for 10 s, so the second job spends its whole 2 s deadline in the queue. Its
// time runs from the execute() call, not from the start of its body.
TEST_F(EngineWithFakeTime, DeadlineCoversTimeInTheQueue) {
  auto engine = makeEngine(1, 4);
  auto running = engine->execute(kForeground, sleeper(1, 10000000), QStringLiteral("slow"), 60s);
  auto queued = engine->execute(kForeground, sleeper(2, 1), QStringLiteral("waiting"), 2s);
  clock.advanceSeconds(2);
  try {
    // Caught by its type instead of through failureOf, because the test also checks the duration,
    // which holds the deadline the job was given.
    orvo::test::waitFor(std::move(queued));
    FAIL() << "the queued job should have timed out";
  } catch (const OrvoApiTimeoutError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("API deadline exceeded."));
    EXPECT_EQ(error.duration(), 2s);
  }
  // Together with the 2 s above this makes 10 s, the full sleep of the running job.
  clock.advanceSeconds(8);
  EXPECT_EQ(orvo::test::waitFor(std::move(running)), 1);
  EXPECT_EQ(started, std::vector<int>{1}) << "an expired job never starts";

  const auto samples = engine->samples();
  // Samples are in the order in which jobs ended, so the expired job comes first although it was
  // submitted second.
  ASSERT_EQ(samples.size(), 2);
  EXPECT_EQ(samples[0].total, 2s);
  EXPECT_EQ(samples[0].queueWait, 2s) << "a job that never started waited its whole time";
  EXPECT_EQ(samples[1].total, 10s);
  EXPECT_EQ(samples[1].queueWait, 0s);
}

// A deadline ends the job, not the coroutine. The caller gets its failure at 1 s, while the body
// sleeps on until 5 s and then finds its session ended.
TEST_F(EngineWithFakeTime, RunningJobPastItsDeadlineFailsAndItsLateValueIsIgnored) {
  auto engine = makeEngine();
  bool bodyEnded = false;
  auto task = engine->execute(
      kForeground,
      [&](OrvoApiSession& session) -> QCoro::Task<int> {
        co_await clock.sleep(5000000);
        bodyEnded = true;
        // The session must still be usable by a body that outlives its job, since this is how the
        // body learns that its work is no longer wanted.
        EXPECT_TRUE(session.isEnded());
        co_return 7;
      },
      QStringLiteral("job"), 1s);
  clock.advanceSeconds(1);
  EXPECT_EQ(failureOf(std::move(task)), QStringLiteral("API deadline exceeded."));
  // The slot is given back at the deadline even though the body is still asleep, so runningCount
  // counts jobs and not live coroutines.
  EXPECT_EQ(engine->runningCount(kForeground), 0) << "the slot is free again";
  // Brings the clock to 5 s, where the body wakes up. The 7 it returns has nobody left to receive
  // it.
  clock.advanceSeconds(4);
  EXPECT_TRUE(bodyEnded);
}

TEST_F(EngineWithFakeTime, CancelRouteTakesOnlyThatLabel) {
  // With one foreground slot, job 1 runs while 2, 3 and 4 wait. The images lane has slots of its
  // own, so job 5 starts at once despite carrying the cancelled label.
  auto engine = makeEngine(1, 8);
  auto chatRunning = engine->execute(kForeground, sleeper(1, 1000000), QStringLiteral("trinity-chat"), 60s);
  auto chatQueued = engine->execute(kForeground, sleeper(2, 1000000), QStringLiteral("trinity-chat"), 60s);
  auto other = engine->execute(kForeground, sleeper(3, 1000000), QStringLiteral("trinity-internet"), 60s);
  auto chatLater = engine->execute(kForeground, sleeper(4, 1000000), QStringLiteral("trinity-chat"), 60s);
  auto image = engine->execute(kImages, sleeper(5, 1000000), QStringLiteral("trinity-chat"), 60s);

  engine->cancelRoute(QStringLiteral("trinity-chat"));
  // Job 3 starts within the cancelRoute call, before the clock moves. Job 2 was ahead of it but
  // never starts, so the freed slot must not go to a queued job that is itself being cancelled.
  EXPECT_EQ(started, (std::vector<int>{1, 5, 3})) << "the freed slot goes to the job that was not cancelled";
  // A QCoro task can be moved but not copied, so the loop goes over pointers and moves each task
  // out when it is checked.
  for (auto* task : {&chatRunning, &chatQueued, &chatLater}) {
    EXPECT_EQ(failureOf(std::move(*task)), QStringLiteral("API request cancelled."));
  }
  clock.advanceSeconds(1);
  EXPECT_EQ(orvo::test::waitFor(std::move(other)), 3);
  EXPECT_EQ(orvo::test::waitFor(std::move(image)), 5) << "cancelRoute leaves the images lane alone";
}

TEST_F(EngineWithFakeTime, CancelLaneAndClose) {
  // The limit of one applies to the foreground lane. The images lane runs two jobs here, so 1 and
  // 2 start, 3 waits and 4 starts in its own lane.
  auto engine = makeEngine(1, 8);
  auto a = engine->execute(kImages, sleeper(1, 1000000), QStringLiteral("a"), 60s);
  auto b = engine->execute(kImages, sleeper(2, 1000000), QStringLiteral("b"), 60s);
  auto c = engine->execute(kImages, sleeper(3, 1000000), QStringLiteral("c"), 60s);
  auto d = engine->execute(kForeground, sleeper(4, 1000000), QStringLiteral("d"), 60s);
  // An unknown lane throws from the call itself, unlike execute(), which reports a bad lane
  // through its task.
  EXPECT_THROW(engine->cancelLane(QStringLiteral("nope")), OrvoArgumentError);
  engine->cancelLane(kImages);
  for (auto* task : {&a, &b, &c}) EXPECT_EQ(failureOf(std::move(*task)), QStringLiteral("API request cancelled."));
  // Job 3 never started: cancelling the lane takes its waiting jobs along with the running ones.
  EXPECT_EQ(started, (std::vector<int>{1, 2, 4}));

  // Closing cancels the job that is still running, and a second close() has no further effect.
  engine->close();
  engine->close();
  EXPECT_EQ(failureOf(std::move(d)), QStringLiteral("API request cancelled."));
  // After close() new work is refused with a message of its own, so a caller can tell a closed
  // engine from a cancelled job.
  EXPECT_EQ(failureOf(engine->execute(kForeground, sleeper(5, 1), QStringLiteral("e"), 60s)),
            QStringLiteral("API engine is closed."));
}

TEST_F(EngineWithFakeTime, BodyFailuresReachTheCaller) {
  auto engine = makeEngine();
  const auto failing = [](OrvoApiSession&) -> QCoro::Task<int> {
    throw OrvoStateError(QStringLiteral("Phone identity changed."));
    // Never reached, but a co_return is what makes this lambda a coroutine. Without it the
    // exception would leave the call directly, as in the second case below.
    co_return 0;
  };
  EXPECT_EQ(failureOf(engine->execute(kForeground, failing, QStringLiteral("job"), 1s)),
            QStringLiteral("Phone identity changed."));
  // Not a coroutine: it throws before any task exists.
  const std::function<QCoro::Task<int>(OrvoApiSession&)> throwsAtOnce = [](OrvoApiSession&) -> QCoro::Task<int> {
    throw OrvoStateError(QStringLiteral("at once"));
  };
  EXPECT_EQ(failureOf(engine->execute(kForeground, throwsAtOnce, QStringLiteral("job"), 1s)), QStringLiteral("at once"));
  // Both kinds of failure must give their slot back; a leaked one would lower the lane's capacity
  // for good.
  EXPECT_EQ(engine->runningCount(kForeground), 0);
}

// A job may use eight different phase names. "connect" and p2 to p8 fill them, p9 is refused, and
// a name already in use can be timed again.
TEST_F(EngineWithFakeTime, PhasesAreTimedAndLimited) {
  auto engine = makeEngine();
  QString ninth;
  auto task = engine->execute(
      kForeground,
      [&](OrvoApiSession& session) -> QCoro::Task<int> {
        // Tasks are named before co_await: GCC 12 may destroy temporaries of a co_await twice.
        const auto wait = [&]() -> QCoro::Task<void> { co_await clock.sleep(1000000); };
        const auto nothing = []() -> QCoro::Task<void> { co_return; };
        const QString connect = QStringLiteral("connect");
        // Both rounds use one name, so their times add up: 1 s and 1 s become a single entry of 2
        // s, not two entries.
        for (int round = 0; round < 2; ++round) {
          auto timed = session.phase(connect, wait);
          co_await timed;
        }
        for (int i = 2; i <= 8; ++i) {
          auto quick = session.phase(QStringLiteral("p%1").arg(i), nothing);
          co_await quick;
        }
        try {
          // The try block covers both the call and the await, so the refusal is caught whichever
          // of them raises it. The body then carries on, as a refused phase does not end the job.
          auto ninthPhase = session.phase(QStringLiteral("p9"), nothing);
          co_await ninthPhase;
        } catch (const OrvoArgumentError& error) {
          ninth = error.message();
        }
        // A phase passes on the value of the work it times, so the 5 from the inner coroutine
        // becomes the result of the whole job.
        auto again = session.phase(QStringLiteral("p8"), []() -> QCoro::Task<int> { co_return 5; });
        co_return co_await again;
      },
      QStringLiteral("job"), 60s);
  // The second sleep begins when the first has ended, so each second is advanced on its own.
  clock.advanceSeconds(1);
  clock.advanceSeconds(1);
  EXPECT_EQ(orvo::test::waitFor(std::move(task)), 5);
  EXPECT_EQ(ninth, QStringLiteral("Invalid or excessive API phase labels."));
  const auto samples = engine->samples();
  ASSERT_EQ(samples.size(), 1);
  // Eight entries: p9 added none, and the second use of p8 went into the entry it already had.
  ASSERT_EQ(samples[0].phases.size(), 8u);
  EXPECT_EQ(samples[0].phases[0], std::make_pair(QStringLiteral("connect"), OrvoApiDuration(2s)));
  EXPECT_EQ(samples[0].total, 2s);
}

// The deadline falls inside a phase. The phase is booked with the 3 s it had run when the job
// ended, not with the 5 s its own work takes.
TEST_F(EngineWithFakeTime, EndingAJobBooksItsRunningPhase) {
  auto engine = makeEngine();
  QString phaseFailure;
  auto task = engine->execute(
      kForeground,
      [&](OrvoApiSession& session) -> QCoro::Task<int> {
        try {
          auto upload = session.phase(QStringLiteral("upload"), [&]() -> QCoro::Task<void> { co_await clock.sleep(5000000); });
          co_await upload;
        } catch (const OrvoStateError& error) {
          phaseFailure = error.message();
        }
        co_return 0;
      },
      QStringLiteral("job"), 3s);
  clock.advanceSeconds(3);
  EXPECT_EQ(failureOf(std::move(task)), QStringLiteral("API deadline exceeded."));
  // Reaches the 5 s at which the inner sleep ends. The sample must not grow by these two seconds,
  // since it was closed with the job.
  clock.advanceSeconds(2);
  EXPECT_EQ(phaseFailure, QStringLiteral("API request ended."));
  const auto samples = engine->samples();
  ASSERT_EQ(samples.size(), 1);
  EXPECT_EQ(samples[0].phases, (OrvoApiPhaseTotals{{QStringLiteral("upload"), OrvoApiDuration(3s)}}));
}

TEST_F(EngineWithFakeTime, KeepsOnlyTheNewestSamples) {
  auto engine = makeEngine();
  // Runs six jobs more than the list holds, one after another, and the number of samples has to
  // stop at the limit.
  for (int i = 0; i < OrvoApiEngine::kSampleLimit + 6; ++i) {
    orvo::test::waitFor(engine->execute(kForeground, [](OrvoApiSession&) -> QCoro::Task<int> { co_return 1; },
                                        QStringLiteral("job"), 1s));
  }
  EXPECT_EQ(engine->samples().size(), OrvoApiEngine::kSampleLimit);
}

// ---- against a loopback server ----

class EngineOverHttp : public testing::Test {
 protected:
  // No fake clock is set, so deadlines and time-outs pass in real time. A test shortens the limit
  // it wants to see act and leaves the others long.
  std::unique_ptr<OrvoApiEngine> makeEngine(std::chrono::milliseconds idleTimeout = 30s,
                                            std::chrono::milliseconds connectTimeout = 20s) {
    OrvoApiEngineOptions options;
    options.requests.idleTimeout = idleTimeout;
    options.requests.connectTimeout = connectTimeout;
    options.requests.network.allowLoopbackHttp = true;  // the server speaks plain http
    return std::make_unique<OrvoApiEngine>(options);
  }

  // The normal way through a session: open the request, wait for the response head, then read the
  // body up to `maximum` bytes. The status is stored before the body is read, so it is known even
  // when reading fails; the pointer has to stay valid until then.
  static auto fetch(QUrl url, qint64 maximum, int* status = nullptr) {
    return [url, maximum, status](OrvoApiSession& session) -> QCoro::Task<QByteArray> {
      auto request = session.open("GET", url);
      auto response = co_await session.receive(request);
      if (status) *status = response->statusCode();
      co_return co_await session.read(response, maximum);
    };
  }

  // Turns the event loop for up to 500 rounds of about 5 ms, roughly 2.5 s, so that network events
  // can be handled. It gives up silently, which is why callers check the condition again
  // afterwards.
  void waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }

  // A body written in pieces of `pieceBytes` with `gapMs` between them.
  static TestResponse inPieces(QByteArray body, qint64 pieceBytes, int gapMs = 0, bool chunked = false) {
    TestResponse response = TestResponse::text(200, std::move(body));
    response.pieceBytes = pieceBytes;
    response.pieceGapMs = gapMs;
    response.chunked = chunked;
    return response;
  }
  // The head and the first bytes of a 100-byte body, then silence.
  static TestResponse stalledBody() {
    // "partial" is 7 bytes and the filler 93, which makes 100. The stall after 7 bytes therefore
    // comes right after that word, with the head already delivered.
    TestResponse response = TestResponse::text(200, "partial" + QByteArray(93, 'x'));
    response.stallAfterBodyBytes = 7;
    return response;
  }
  static TestResponse silent() {
    TestResponse response;
    // Not even the head is sent, so a body hangs in receive(). With stalledBody it gets past
    // receive() and hangs in read().
    response.stallBeforeHead = true;
    return response;
  }

  // Lives as long as the fixture, so it is still there while a test's engine shuts down its
  // connections.
  TestServer server{TestServer::Mode::PlainHttp};
};

TEST_F(EngineOverHttp, ReadsSlowChunkedAndPlainBodies) {
  server.route("GET", "/plain", TestResponse::text(200, "hello"));
  // Five pieces of 1000 bytes with 30 ms between them, so the body cannot arrive in one go and has
  // to be put together.
  server.route("GET", "/slow", inPieces(QByteArray(5000, 'x'), 1000, 30));
  server.route("GET", "/chunked", inPieces("abcdef", 2, 20, true));
  server.route("GET", "/missing", TestResponse::text(404, "not here"));
  auto engine = makeEngine();
  int status = 0;
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/plain"), 100, &status),
                                                QStringLiteral("job"), 10s)),
            QByteArray("hello"));
  EXPECT_EQ(status, 200);
  // The budget equals the body's size, here 5000 and below 6 for "abcdef", so a body that just
  // fits must pass whether it is sent plain or chunked.
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/slow"), 5000), QStringLiteral("job"), 10s)),
            QByteArray(5000, 'x'));
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kImages, fetch(server.url("/chunked"), 6), QStringLiteral("job"), 10s)),
            QByteArray("abcdef"));
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/missing"), 100, &status),
                                                QStringLiteral("job"), 10s)),
            QByteArray("not here"));
  EXPECT_EQ(status, 404) << "an HTTP error status is an answer, not a failure";
  // A 400 with a JSON body is handed over like the 404 above: the status and the full text, with
  // no exception.
  server.route("GET", "/refused", TestResponse::json(400, R"({"detail":"no"})"));
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/refused"), 100, &status),
                                                QStringLiteral("job"), 10s)),
            QByteArray(R"({"detail":"no"})"));
  EXPECT_EQ(status, 400);
}

TEST_F(EngineOverHttp, BodyCutShortIsAFailureNotAShortAnswer) {
  TestResponse cut = TestResponse::text(200, QByteArray(1000, 'c'));
  // 300 of the promised 1000 bytes arrive. The budget of 5000 is well above both, so the failure
  // can come from nothing but the broken transfer.
  cut.dropAfterBodyBytes = 300;
  server.route("GET", "/cut", cut);
  auto engine = makeEngine();
  try {
    const QByteArray body =
        orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/cut"), 5000), QStringLiteral("job"), 10s));
    ADD_FAILURE() << "a body of " << body.size() << " bytes was taken for the whole answer";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Network);
  }
}

TEST_F(EngineOverHttp, ByteBudgetAcceptsExactlyTheMaximum) {
  constexpr qint64 kMax = 1048576;
  // The pieces are 1048576 / 8 = 131072 bytes. The exact body takes eight of them; the longer ones
  // need a ninth that holds a single byte.
  server.route("GET", "/exact", inPieces(QByteArray(kMax, 'x'), kMax / 8));
  server.route("GET", "/over", inPieces(QByteArray(kMax + 1, 'x'), kMax / 8));
  // A chunked body does not announce its length, so the excess can be found only by counting what
  // arrives. That is why this form is tried beside the plain one.
  server.route("GET", "/over-chunked", inPieces(QByteArray(kMax + 1, 'x'), kMax / 8, 0, true));
  auto engine = makeEngine();
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/exact"), kMax), QStringLiteral("job"), 20s))
                .size(),
            kMax);
  for (const QString& path : {QStringLiteral("/over"), QStringLiteral("/over-chunked")}) {
    try {
      orvo::test::waitFor(engine->execute(kForeground, fetch(server.url(path), kMax), QStringLiteral("job"), 20s));
      ADD_FAILURE() << path.toStdString() << " was accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("API payload exceeds its byte budget."));
    }
  }
  // A negative budget is an argument error, kept apart from the format error for a body that is
  // too long.
  EXPECT_THROW(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/exact"), -1), QStringLiteral("job"), 20s)),
               OrvoArgumentError);
}

TEST_F(EngineOverHttp, StalledBodyEndsAtTheDeadlineAndDropsTheConnection) {
  server.route("GET", "/stall", stalledBody());
  auto engine = makeEngine();
  // The idle time is 30 s here, so the 300 ms deadline is what ends the job.
  EXPECT_EQ(failureOf(engine->execute(kForeground, fetch(server.url("/stall"), 1000), QStringLiteral("job"), 300ms)),
            QStringLiteral("API deadline exceeded."));
  // The server notices the closed connection a little later than the caller gets its failure, so
  // this has to be waited for.
  waitUntil([&] { return server.abandoned() == 1; });
  EXPECT_EQ(server.abandoned(), 1);
}

// The connection time must stop counting once the connection stands. The first answer takes 300
// ms, past the 100 ms to connect but within the 600 ms of silence.
TEST_F(EngineOverHttp, SilenceLongerThanTheConnectionTimeButWithinTheIdleTimeIsWaitedFor) {
  // The time-outs scaled down: 100 ms to connect, 600 ms of silence, a 10 s deadline.
  TestResponse late = TestResponse::text(200, "late");
  late.delayBeforeHeadMs = 300;
  server.route("GET", "/late", late);
  TestResponse trickle = TestResponse::text(200, QByteArray(5, 't'));
  trickle.pieceBytes = 1;
  // Four gaps of 250 ms add up to more than the idle time, so this passes only if each byte
  // received starts the idle time afresh.
  trickle.pieceGapMs = 250;  // 1 s in all, never 600 ms without a byte
  server.route("GET", "/trickle", trickle);
  auto engine = makeEngine(600ms, 100ms);
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/late"), 100), QStringLiteral("job"), 10s)),
            QByteArray("late"));
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/trickle"), 100), QStringLiteral("job"), 10s)),
            QByteArray(5, 't'));
}

TEST_F(EngineOverHttp, ConnectionThatNeverCompletesEndsAtTheConnectionTime) {
  // A peer that takes the connection but never completes the TLS handshake.
  QTcpServer mute;
  // The system completes the TCP connection for a listening socket by itself. Nothing here ever
  // reads from it, so the client's TLS greeting stays unanswered.
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
  auto engine = makeEngine(30s, 150ms);
  QUrl url(QStringLiteral("https://127.0.0.1/x"));
  url.setPort(mute.serverPort());
  const QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  try {
    orvo::test::waitFor(engine->execute(kForeground, fetch(url, 100), QStringLiteral("job"), 10s));
    FAIL() << "a handshake that never ends was answered";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Timeout);
  }
  // Well below the 10 s deadline and the 30 s idle time, so neither of them can have ended the
  // wait; the 150 ms connection time did.
  EXPECT_LT(started.elapsed(), 5000);
}

TEST_F(EngineOverHttp, IdleTimeoutEndsAStalledTransfer) {
  server.route("GET", "/silent", silent());
  // The idle time of 200 ms runs out long before the 10 s deadline. The failure is then a network
  // error of kind Timeout, not the engine's deadline error.
  auto engine = makeEngine(200ms);
  try {
    orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/silent"), 1000), QStringLiteral("job"), 10s));
    FAIL() << "a silent server was answered";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Timeout);
    EXPECT_FALSE(error.message().contains(QStringLiteral("127.0.0.1"))) << "no address in the sentence";
  }
}

TEST_F(EngineOverHttp, RedirectsAreNotFollowed) {
  TestResponse moved = TestResponse::text(302, {});
  moved.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/plain")});
  server.route("GET", "/moved", moved);
  // The redirect's target exists on purpose: following it would give a 200 and a second request,
  // and both checks below would fail.
  server.route("GET", "/plain", TestResponse::text(200, "hello"));
  auto engine = makeEngine();
  int status = 0;
  orvo::test::waitFor(engine->execute(kForeground, fetch(server.url("/moved"), 100, &status), QStringLiteral("job"), 10s));
  EXPECT_EQ(status, 302);
  EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(EngineOverHttp, PlainHttpOnlyToLoopbackAndOnlyWhenAllowed) {
  // The body opens a request and never waits for an answer, so a refusal here comes from open()
  // itself, before any exchange with a server.
  const auto open = [](OrvoApiEngine& engine, QUrl url) {
    return engine.execute(
        kForeground,
        [url](OrvoApiSession& session) -> QCoro::Task<int> {
          session.open("GET", url);
          co_return 1;
        },
        QStringLiteral("job"), 1s);
  };
  auto allowing = makeEngine();
  QUrl byName = server.url("/x");
  byName.setHost(QStringLiteral("localhost"));  // a name, which may resolve anywhere
  for (const QUrl& url : {QUrl(QStringLiteral("http://example.org/x")), byName, QUrl(QStringLiteral("http://127.0.0.2/x"))}) {
    try {
      orvo::test::waitFor(open(*allowing, url));
      ADD_FAILURE() << "plain http was opened to " << url.toString().toStdString();
    } catch (const OrvoNetworkError& error) {
      EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Insecure);
    }
  }
  // Default options do not allow plain http, so the server's own address is refused here, while
  // the engine with the option opens the same one.
  OrvoApiEngine strict;
  EXPECT_THROW(orvo::test::waitFor(open(strict, server.url("/x"))), OrvoNetworkError);
  EXPECT_EQ(orvo::test::waitFor(open(*allowing, server.url("/x"))), 1);
}

TEST_F(EngineOverHttp, RefusedConnectionIsANetworkFailure) {
  // Only the port differs from an allowed address, so the request passes the plain-http check and
  // fails when it connects.
  QUrl closed = server.url("/x");
  closed.setPort(1);  // nothing listens on port 1
  auto engine = makeEngine();
  EXPECT_THROW(orvo::test::waitFor(engine->execute(kForeground, fetch(closed, 100), QStringLiteral("job"), 10s)),
               OrvoNetworkError);
}

TEST_F(EngineOverHttp, CancelByLabelAbortsOpenRequestsAndResponses) {
  server.route("GET", "/silent", silent());
  server.route("GET", "/stall", stalledBody());
  auto engine = makeEngine();
  QStringList bodyFailures;
  // Notes what the body itself sees and throws it on. The inner lambda refers to locals of the
  // test, so these must outlive the bodies; `path` is copied because it is gone once this call
  // returns.
  const auto watched = [&](QString path) {
    return [&, path](OrvoApiSession& session) -> QCoro::Task<QByteArray> {
      try {
        auto request = session.open("GET", server.url(path));
        auto response = co_await session.receive(request);
        co_return co_await session.read(response, 1000);
      } catch (const OrvoError& error) {
        bodyFailures << error.message();
        throw;
      }
    };
  };
  auto waitingForHeaders = engine->execute(kForeground, watched("/silent"), QStringLiteral("trinity-chat"), 10s);
  auto readingBody = engine->execute(kForeground, watched("/stall"), QStringLiteral("trinity-chat"), 10s);
  auto other = engine->execute(kForeground, watched("/stall"), QStringLiteral("trinity-internet"), 10s);
  // All three requests must have reached the server before the cancel. Otherwise one could be
  // dropped before it was sent, and the count of abandoned connections would be too low.
  waitUntil([&] { return server.requestCount() == 3; });
  ASSERT_EQ(server.requestCount(), 3);

  engine->cancelRoute(QStringLiteral("trinity-chat"));
  EXPECT_EQ(failureOf(std::move(waitingForHeaders)), QStringLiteral("API request cancelled."));
  EXPECT_EQ(failureOf(std::move(readingBody)), QStringLiteral("API request cancelled."));
  // The callers read "cancelled" while the bodies read "ended": waiting for a head and reading a
  // body are both broken off with the same session error.
  EXPECT_EQ(bodyFailures, (QStringList{QStringLiteral("API request ended."), QStringLiteral("API request ended.")}));
  // Two and not three, because the request with the other label stays open and its job keeps its
  // slot.
  waitUntil([&] { return server.abandoned() == 2; });
  EXPECT_EQ(server.abandoned(), 2);
  EXPECT_EQ(engine->runningCount(kForeground), 1);
  // Ends the third job while the locals its body refers to still exist.
  engine->cancelRoute(QStringLiteral("trinity-internet"));
  EXPECT_EQ(failureOf(std::move(other)), QStringLiteral("API request cancelled."));
}

TEST_F(EngineOverHttp, BodyOutlivingItsJobIsRefusedNewRequests) {
  server.route("GET", "/plain", TestResponse::text(200, "hello"));
  auto engine = makeEngine();
  QString late;
  auto task = engine->execute(
      kForeground,
      [&](OrvoApiSession& session) -> QCoro::Task<int> {
        // Sleeps 200 ms of real time against a deadline of 50 ms, so the session has ended by the
        // time the body goes on.
        co_await OrvoClock::system().sleep(200000);
        try {
          session.open("GET", server.url("/plain"));
        } catch (const OrvoStateError& error) {
          late = error.message();
        }
        co_return 2;
      },
      QStringLiteral("job"), 50ms);
  EXPECT_EQ(failureOf(std::move(task)), QStringLiteral("API deadline exceeded."));
  // Besides getting the message, this keeps `late`, the session's engine and the server alive
  // until the body has woken up and used them.
  waitUntil([&] { return !late.isEmpty(); });
  EXPECT_EQ(late, QStringLiteral("API request ended."));
  // open() must refuse before anything is sent, so the server has not seen a single request.
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace

namespace {

// Over TLS, trusting only the test server's own authority.
class EngineOverHttps : public testing::Test {
 protected:
  std::unique_ptr<OrvoApiEngine> makeEngine(bool trusted = true) {
    OrvoApiEngineOptions options;
    // With `trusted` false the default TLS settings stay, which do not know the authority behind
    // the test server's certificate.
    if (trusted) options.requests.network.ssl = server.clientSslConfiguration();
    return std::make_unique<OrvoApiEngine>(options);
  }

  static auto fetch(QUrl url, qint64 maximum) {
    return [url, maximum](OrvoApiSession& session) -> QCoro::Task<QByteArray> {
      auto request = session.open("GET", url);
      auto response = co_await session.receive(request);
      co_return co_await session.read(response, maximum);
    };
  }

  // Built without a mode, unlike the plain http fixture's server; this one speaks TLS, so
  // allowLoopbackHttp is not needed.
  orvo::test::TestServer server;
};

TEST_F(EngineOverHttps, ReadsWithinBudgetAndStopsAtTheDeadline) {
  server.route("GET", QStringLiteral("/body"), orvo::test::TestResponse::text(200, QByteArray(4096, 'y')));
  orvo::test::TestResponse stalled = orvo::test::TestResponse::text(200, QByteArray(4096, 'z'));
  stalled.stallAfterBodyBytes = 100;
  server.route("GET", QStringLiteral("/stall"), stalled);
  auto engine = makeEngine();
  EXPECT_EQ(orvo::test::waitFor(engine->execute(kForeground, fetch(server.url(QStringLiteral("/body")), 4096),
                                                QStringLiteral("job"), 10s)),
            QByteArray(4096, 'y'));
  // The same 4096-byte body with a budget one byte smaller, which pins down the limit over TLS
  // too.
  EXPECT_EQ(failureOf(engine->execute(kForeground, fetch(server.url(QStringLiteral("/body")), 4095),
                                      QStringLiteral("job"), 10s)),
            QStringLiteral("API payload exceeds its byte budget."));
  // 8192 is more than the whole body, so the budget plays no part and the deadline has to end the
  // read after the first 100 bytes.
  EXPECT_EQ(failureOf(engine->execute(kImages, fetch(server.url(QStringLiteral("/stall")), 8192),
                                      QStringLiteral("job"), 300ms)),
            QStringLiteral("API deadline exceeded."));
}

TEST_F(EngineOverHttps, UntrustedServerIsANetworkFailure) {
  server.route("GET", QStringLiteral("/body"), orvo::test::TestResponse::text(200, "x"));
  auto engine = makeEngine(false);
  try {
    orvo::test::waitFor(engine->execute(kForeground, fetch(server.url(QStringLiteral("/body")), 10),
                                        QStringLiteral("job"), 10s));
    FAIL() << "an untrusted certificate was accepted";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Network);
  }
  // Certificates are checked during the handshake, before any HTTP is sent, so the server must
  // have received no request.
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
