// The local corpus program run for real: the script under a temporary HOME, the request lines it
// receives, the replies and faults that end the context, and that every end kills the child.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <memory>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/trinity/trinity_local_context.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/corpus_test_kit.h"

namespace local_context_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::CorpusProgram;
using orvo::test::waitUntil;

// This text goes with a context that is closed for good. The other two reject a single query and
// leave the context open.
const QString kEnded = QStringLiteral("Local corpus session ended.");
const QString kUnavailable = QStringLiteral("Local corpus is unavailable.");
const QString kInvalid = QStringLiteral("Invalid corpus query.");

// Shared by the test and the running coroutine, so it outlives whichever of them finishes first.
struct Outcome {
  bool done = false;
  QString failure;  // empty on success
  Json value;
};

// Runs the query on its own; a free coroutine, so its arguments live in its frame.
QCoro::Task<void> record(QCoro::Task<Json> task, std::shared_ptr<Outcome> out) {
  // Only OrvoError becomes a failure text. Any other exception skips the line that sets done, so
  // the waiting test fails by timeout instead of passing quietly.
  try {
    out->value = co_await std::move(task);
  } catch (const OrvoError& error) {
    out->failure = error.message();
  }
  // Set last, so a test that sees done can read the failure and the value as final.
  out->done = true;
}

// Each test gets its own HOME with the script installed in it. The home is declared before the
// program because the program's folder is derived from it.
class LocalContextTest : public ::testing::Test {
 public:
  orvo::test::TempHome home;
  CorpusProgram program{home.home()};
  OrvoFakeClock clock;
  // The context asks for this through a callback, so a test switches accounts or signs out just by
  // assigning here, even while a query is running.
  QString signedIn = QStringLiteral("member-1");

  // The owner is fixed per context and independent of signedIn, which lets a test set up a
  // mismatch. The callback captures the fixture, so a context must not outlive its test.
  std::unique_ptr<TrinityLocalContext> make(const QString& owner = QStringLiteral("member-1"),
                                            std::optional<OrvoEnvironmentMap> environment = std::nullopt) {
    TrinityLocalContextOptions options;
    options.clock = &clock;
    options.environment = environment ? *environment : home.environment();
    return std::make_unique<TrinityLocalContext>([this]() { return signedIn; }, owner, options);
  }

  std::shared_ptr<Outcome> start(TrinityLocalContext& context, const QString& query) {
    auto out = std::make_shared<Outcome>();
    // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
    // without its handle. The query is therefore already under way when this returns, up to its
    // first suspension.
    record(context.selectRadevu(query), out);
    return out;
  }

  std::shared_ptr<Outcome> finish(TrinityLocalContext& context, const QString& query) {
    auto out = start(context, query);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a timeout the caller gets an outcome that is not done.
    EXPECT_TRUE(waitUntil([&]() { return out->done; }));
    return out;
  }
};

TEST_F(LocalContextTest, SendsOneRequestLinePerQueryToOneChildAndAnswersItsReplyUnchanged) {
  // Both variables are present while the context is made and the queries are issued, then removed
  // so that later tests do not inherit them. The child's logged environment must contain neither.
  qputenv("LD_PRELOAD", "/nonexistent/libshim.so");
  qputenv("LD_LIBRARY_PATH", "/nonexistent");
  auto context = make();
  // Both issued back to back: the second must wait for the first reply.
  auto first = start(*context, QStringLiteral("Discover useful websites for goals."));
  auto second = start(*context, QStringLiteral("Second question"));
  qunsetenv("LD_PRELOAD");
  qunsetenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(waitUntil([&]() { return first->done && second->done; }));
  ASSERT_EQ(first->failure, QString());
  ASSERT_EQ(second->failure, QString());
  // The ordered JSON type keeps members as they arrived, so comparing the dumped text also checks
  // their order and the extra "echo" member.
  EXPECT_EQ(first->value.dump(),
            R"({"personal_ul":["budgeting","gardening"],"personal_ul_word_count":42,"echo":"Discover useful websites for goals."})");
  EXPECT_EQ(second->value["echo"], "Second question");

  const auto requests = program.logged("request");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].dump(),
            R"({"owner":"firebase:member-1","message":"Discover useful websites for goals.","include_interest_keywords":true,"context_mode":"radevu"})");
  // The script watches its input for 0.2 seconds after each request before answering, so a second
  // line sent too early would be logged here.
  EXPECT_TRUE(program.logged("overlap").empty());

  const auto starts = program.logged("argv");
  ASSERT_EQ(starts.size(), 1u);  // one child for both
  EXPECT_EQ(starts[0].dump(), Json::array({program.script().toStdString(), "--serve"}).dump());
  const Json environment = program.logged("env").at(0);
  EXPECT_EQ(environment.value("PYTHONPATH", ""), (program.folder() + QStringLiteral("/runtime")).toStdString());
  EXPECT_EQ(environment.value("HOME", ""), home.home().toStdString());
  EXPECT_FALSE(environment.contains("LD_PRELOAD"));
  EXPECT_FALSE(environment.contains("LD_LIBRARY_PATH"));
  // The script logs its own pid, so equality shows that the context tracks the Python process
  // itself and not a launcher around it.
  EXPECT_EQ(context->processId(), program.pid());
  EXPECT_FALSE(context->isClosed());
}

TEST_F(LocalContextTest, RefusesBlankAndOverlongQueriesWithoutStartingTheProgram) {
  auto context = make();
  // A null string, a string of blanks that includes two non-ASCII ones, and a string one character
  // over the limit of 4000.
  for (const QString& query : {QString(), QStringLiteral(" \t\n\u3000\ufeff"), QString(4001, QLatin1Char('q'))}) {
    EXPECT_EQ(finish(*context, query)->failure, kInvalid) << query.size();
  }
  // No pid file means the script never ran. The same context then serves the longest allowed
  // query, so a refused query costs nothing.
  EXPECT_EQ(program.pid(), 0);
  EXPECT_FALSE(context->isClosed());

  const auto longest = finish(*context, QString(4000, QLatin1Char('q')));
  EXPECT_EQ(longest->failure, QString());
  ASSERT_EQ(program.logged("request").size(), 1u);
  EXPECT_EQ(program.logged("request")[0]["message"].get<std::string>().size(), 4000u);
}

// Each of these ends the context: the query fails, the child is killed, and the next query fails
// at once without a new child.
TEST_F(LocalContextTest, FaultyRepliesEndTheContextAndKillTheChild) {
  struct Row {
    const char* mode;
    bool accepted;
  };
  // The pad sizes sit on both sides of the limit: 1,048,576 bytes before the newline pass, one
  // more fails. "endless" never sends a newline, so it has to fail on length alone; the fake clock
  // stands still, so no timeout can end it instead.
  const Row rows[] = {
      {"pad:1048576", true}, {"pad:1048577", false}, {"endless", false}, {"error", false},
      {"badutf8", false},    {"array", false},       {"exit", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // The rows share one folder. Without removing these files, a row could read the pid of the
    // child before it and count that child's starts.
    QFile::remove(program.file("pid"));
    QFile::remove(program.file("log.jsonl"));
    program.setMode(QString::fromLatin1(row.mode));
    auto context = make();
    const auto out = finish(*context, QStringLiteral("Which sites?"));
    // Taken from the script's file, since the context reports 0 once it has closed.
    const qint64 pid = program.pid();
    if (row.accepted) {
      EXPECT_EQ(out->failure, QString());
      EXPECT_FALSE(context->isClosed());
      continue;
    }
    EXPECT_EQ(out->failure, kEnded);
    EXPECT_TRUE(context->isClosed());
    EXPECT_EQ(context->processId(), 0);
    EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); })) << pid;
    EXPECT_EQ(finish(*context, QStringLiteral("Again?"))->failure, kEnded);
    // Still one start after the second query, so a closed context does not launch a replacement.
    EXPECT_EQ(program.logged("argv").size(), 1u);
  }
}

TEST_F(LocalContextTest, NoReplyWithinSixtySecondsEndsTheContext) {
  program.setMode(QStringLiteral("silence"));
  auto context = make();
  const qint64 begin = clock.nowMicros();
  auto out = start(*context, QStringLiteral("Anything?"));
  // Both conditions are needed: the request shows that the child is waiting in silence, and the
  // timer has to be set before the clock is advanced, or the jump would not fire it.
  ASSERT_TRUE(waitUntil([&]() { return program.logged("request").size() == 1 && clock.pendingTimers() > 0; }));
  // The clock has not moved since the start, so the deadline is exactly 60,000,000 microseconds
  // after it.
  EXPECT_EQ(clock.nextDueMicros(), begin + 60LL * 1000 * 1000);
  const qint64 pid = program.pid();
  clock.advanceSeconds(60);
  ASSERT_TRUE(waitUntil([&]() { return out->done; }));
  EXPECT_EQ(out->failure, QStringLiteral("Local corpus did not answer in time."));
  EXPECT_TRUE(context->isClosed());
  EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); }));
}

TEST_F(LocalContextTest, ALineWhileNoQueryWaitsEndsTheContext) {
  program.setMode(QStringLiteral("unsolicited"));
  auto context = make();
  EXPECT_EQ(finish(*context, QStringLiteral("First"))->failure, QString());
  const qint64 pid = program.pid();
  // The script holds its extra line back until this file exists. Creating it only after the first
  // reply was taken guarantees that the line arrives while no query waits.
  program.release();
  ASSERT_TRUE(waitUntil([&]() { return context->isClosed(); }));
  EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); }));
  EXPECT_EQ(finish(*context, QStringLiteral("Second"))->failure, kEnded);
}

// Between queries a part line may grow only to the idle limit, far below a reply's.
TEST_F(LocalContextTest, APartLineOverTheIdleLimitEndsTheContext) {
  // One byte over the limit and no newline, after which the script sleeps. Neither a complete line
  // nor the child's exit can be what closes the context.
  program.setMode(QStringLiteral("trailing:%1").arg(TrinityLocalContext::kIdleLineLimit + 1));
  auto context = make();
  EXPECT_EQ(finish(*context, QStringLiteral("First"))->failure, QString());
  const qint64 pid = program.pid();
  program.release();
  ASSERT_TRUE(waitUntil([&]() { return context->isClosed(); }));
  EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); }));
}

TEST_F(LocalContextTest, AnotherAccountSignedInWhileTheChildStartsKillsIt) {
  auto context = make();
  auto out = start(*context, QStringLiteral("Which sites?"));
  const qint64 pid = context->processId();  // started, not yet reported as running
  ASSERT_GT(pid, 0);
  // Changed before the event loop runs again, so the child's start is reported under the other
  // account. The context has to notice that before it writes the query, hence the empty request
  // log.
  signedIn = QStringLiteral("member-2");
  ASSERT_TRUE(waitUntil([&]() { return out->done; }));
  EXPECT_EQ(out->failure, kEnded);
  EXPECT_TRUE(context->isClosed());
  EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); }));
  EXPECT_TRUE(program.logged("request").empty());
}

TEST_F(LocalContextTest, EndingTheSessionKillsARunningChild) {
  struct Row {
    const char* name;
    std::function<void(LocalContextTest&, TrinityLocalContext&)> end;
  };
  const Row rows[] = {
      {"another account", [](LocalContextTest& test, TrinityLocalContext&) { test.signedIn = QStringLiteral("member-2"); }},
      {"signed out", [](LocalContextTest& test, TrinityLocalContext&) { test.signedIn.clear(); }},
      {"closed", [](LocalContextTest&, TrinityLocalContext& context) { context.close(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Earlier rows leave another account or none signed in, and the first query of each row needs
    // the owner.
    signedIn = QStringLiteral("member-1");
    auto context = make();
    ASSERT_EQ(finish(*context, QStringLiteral("First"))->failure, QString());
    const qint64 pid = context->processId();
    row.end(*this, *context);
    EXPECT_EQ(finish(*context, QStringLiteral("Second"))->failure, kEnded);
    EXPECT_TRUE(context->isClosed());
    EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); }));
  }

  // Closed while a reply is awaited: that query fails at once.
  signedIn = QStringLiteral("member-1");
  program.setMode(QStringLiteral("silence"));
  auto context = make();
  auto out = start(*context, QStringLiteral("Anything?"));
  // The log is not cleared in this test. Each of the three rows logged its "First" query and none
  // logged its "Second", so this request is the fourth.
  ASSERT_TRUE(waitUntil([&]() { return program.logged("request").size() == 4; }));
  const qint64 pid = context->processId();
  // Destroys the context while the query is still waiting. The pid was read before, and the
  // outcome is held separately, so both can still be checked.
  context.reset();
  ASSERT_TRUE(waitUntil([&]() { return out->done; }));
  EXPECT_EQ(out->failure, kEnded);
  EXPECT_TRUE(waitUntil([&]() { return CorpusProgram::gone(pid); }));
}

TEST_F(LocalContextTest, WithoutAnAccountNothingStarts) {
  // The context has no owner although an account is signed in. That closes it, unlike a missing
  // program, which only makes the query fail.
  auto context = make(QString());
  EXPECT_EQ(finish(*context, QStringLiteral("Which sites?"))->failure, kEnded);
  EXPECT_TRUE(context->isClosed());
  EXPECT_EQ(program.pid(), 0);
}

TEST_F(LocalContextTest, RunsOnlyAProgramOfTheUsersOwnUnderAnAbsoluteHome) {
  using Arrange = std::function<void(const CorpusProgram&, OrvoEnvironmentMap&)>;
  const auto chmodPath = [](const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); };
  // Each row spoils one thing in a working install, where the folder is 0700 and the script 0600.
  // The modes 0664 and 0770 add write access for the group, and 0606 adds it for everyone else.
  const std::pair<const char*, Arrange> rows[] = {
      {"no HOME", [](const CorpusProgram&, OrvoEnvironmentMap& env) { env.remove(QStringLiteral("HOME")); }},
      {"empty HOME", [](const CorpusProgram&, OrvoEnvironmentMap& env) { env[QStringLiteral("HOME")] = QString(); }},
      {"relative HOME",
       [](const CorpusProgram&, OrvoEnvironmentMap& env) { env[QStringLiteral("HOME")] = QStringLiteral("home/member"); }},
      {"group-writable script", [chmodPath](const CorpusProgram& p, OrvoEnvironmentMap&) { chmodPath(p.script(), 0664); }},
      {"world-writable script", [chmodPath](const CorpusProgram& p, OrvoEnvironmentMap&) { chmodPath(p.script(), 0606); }},
      {"group-writable folder", [chmodPath](const CorpusProgram& p, OrvoEnvironmentMap&) { chmodPath(p.folder(), 0770); }},
      {"no script", [](const CorpusProgram& p, OrvoEnvironmentMap&) { QFile::remove(p.script()); }},
      {"a folder in its place",
       [](const CorpusProgram& p, OrvoEnvironmentMap&) {
         // The file has to go first, because mkpath cannot create a folder where a file of that
         // name exists.
         QFile::remove(p.script());
         QDir().mkpath(p.script());
       }},
  };
  for (const auto& [name, arrange] : rows) {
    SCOPED_TRACE(name);
    // A new HOME per row, so the damage done by one row does not carry over to the next.
    orvo::test::TempHome other;
    const CorpusProgram installed(other.home());
    OrvoEnvironmentMap environment = other.environment();
    arrange(installed, environment);
    auto context = make(QStringLiteral("member-1"), environment);
    EXPECT_EQ(finish(*context, QStringLiteral("Which sites?"))->failure, kUnavailable);
    // The context stays open, since no child was started and no session has ended.
    EXPECT_FALSE(context->isClosed());
    EXPECT_EQ(installed.pid(), 0);
  }
}

// The script writes 32 × 65,536 = 2,097,152 bytes to standard error before it replies. A pipe
// nobody empties would fill up and block it there, so receiving the reply at all shows that the
// output is taken away or discarded.
TEST_F(LocalContextTest, StandardErrorNeitherMixesWithRepliesNorStopsTheChild) {
  program.setMode(QStringLiteral("stderr"));
  auto context = make();
  const auto out = finish(*context, QStringLiteral("Which sites?"));
  EXPECT_EQ(out->failure, QString());
  EXPECT_EQ(out->value["personal_ul_word_count"], 42);
}

}  // namespace
}  // namespace local_context_test
