/*
 * Exercises the location service, its polling watches and the cell-tower reader on a fake clock,
 * with hardware reads and process runs scripted by the tests. A read is started as a task that
 * stores its value in a shared slot. The test then answers the hardware or moves the clock, and
 * waits for the slot before comparing a short text form of the result. Counting hardware calls and
 * recorded process runs shows when reads were shared, refused or answered from a kept value.
 * Answers have to follow the read they belong to, since answering an empty queue fails the test.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_location_service.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace {

using R = OrvoLocationResult;

// The tests compare these sentences whole, so a change of wording in the service has to be made
// here too.
const QString kDenied = QStringLiteral("Location access is off for this app.");
const QString kInvalid = QStringLiteral("GPS returned an invalid fix.");
const QString kStale = QStringLiteral("GPS fix is stale.");
const QString kCell = QStringLiteral("Cell-tower location is unavailable.");

// Runs a task on its own and keeps its value for the test to look at.
template <typename T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task) {
  // The slot is shared between the caller and the coroutine below, so it outlives whichever of
  // them ends first.
  auto out = std::make_shared<std::optional<T>>();
  // The lambda captures nothing and takes the task and the slot as parameters. Parameters are kept
  // in the coroutine's frame, while captures would die with the temporary lambda at the end of
  // this statement.
  [](QCoro::Task<T> running, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
    // The slot is filled only once the task has a value, so has_value() doubles as the sign that
    // the read ended. A task that throws leaves it empty.
    into->emplace(co_await std::move(running));
  }(std::move(task), out);
  return out;
}

// Waits for the slot that started() returned. An ASSERT cannot be used in a function that returns
// a value, so a read that did not end is reported by the EXPECT and yields a default T.
template <typename T>
T finished(const std::shared_ptr<std::optional<T>>& out) {
  EXPECT_TRUE(orvo::test::waitUntil([&] { return out->has_value(); }));
  return out->value_or(T{});
}

// Folds a result into one string so a single comparison covers either outcome: latitude 10 and
// longitude -157.8 give "fix 10,-157.8", and a result without a fix gives its message.
QString describe(const R& result) {
  if (result.fix) return QStringLiteral("fix %1,%2").arg(result.fix->latitude).arg(result.fix->longitude);
  return result.message.value_or(QStringLiteral("(no message)"));
}

// A hardware reader whose reads wait until the test answers them, oldest first.
struct HeldHardware {
  // Counts reads when they start, not when they are answered, so a test can check that a read was
  // shared while it still waits.
  int calls = 0;
  std::deque<OrvoCompletion<R>> pending;
  // The returned reader keeps a pointer to this object, which therefore has to outlive the
  // services using it.
  OrvoLocationHardwareReader reader() {
    return [this]() -> QCoro::Task<R> {
      ++calls;
      OrvoCompletion<R> answer;
      // One copy goes into the queue and the coroutine waits on its own, so this relies on copies
      // of a completion sharing one state.
      pending.push_back(answer);
      co_return co_await answer.wait();
    };
  }
  void answer(R result) {
    ASSERT_FALSE(pending.empty());
    OrvoCompletion<R> next = pending.front();
    // Taken off the queue before completing, so the queue is already settled if the completion
    // sets off another read.
    pending.pop_front();
    next.complete(result);
  }
};

// The service is declared last because it is built from the hardware reader and the clock, and so
// it is also destroyed before them.
class LocationServiceTest : public ::testing::Test {
 protected:
  OrvoLocationFix fixAt(qint64 micros, double latitude = 21.3, double longitude = -157.8, double accuracy = 12) const {
    return OrvoLocationFix{latitude, longitude, accuracy, micros, OrvoLocationSource::gps};
  }
  // Stamped with the fake clock's present time, so its age is zero and the latitude is what tells
  // one answer from another.
  R fresh(double latitude = 21.3) const { return OrvoLocationResults::ready(fixAt(clock.nowMicros(), latitude)); }

  OrvoFakeClock clock;
  HeldHardware hardware;
  OrvoLocationService service{hardware.reader(), &clock};
};

// The grant belongs to another id. A call count of zero shows the refusal comes before the reader
// is asked, not after its answer.
TEST_F(LocationServiceTest, UngrantedIdsAreDeniedWithoutTouchingTheHardware) {
  service.setPermission(QStringLiteral("missionaries"));
  const R result = finished(started(service.read(QStringLiteral("helix"))));
  EXPECT_EQ(result.status, OrvoLocationStatus::permissionDenied);
  EXPECT_EQ(result.message, kDenied);
  EXPECT_EQ(hardware.calls, 0);
}

TEST_F(LocationServiceTest, OverlappingReadsOfDifferentIdsShareOneHardwareRead) {
  service.setPermission(QStringLiteral("missionaries"));
  service.setPermission(QStringLiteral("velmor-maps"));
  auto first = started(service.read(QStringLiteral("missionaries")));
  auto second = started(service.read(QStringLiteral("velmor-maps")));
  // Both reads have started by now, yet the second joined the first, so one answer is enough to
  // end both.
  EXPECT_EQ(hardware.calls, 1);
  hardware.answer(fresh(10));
  EXPECT_EQ(describe(finished(first)), "fix 10,-157.8");
  EXPECT_EQ(describe(finished(second)), "fix 10,-157.8");

  // Once it has ended, the next read asks the hardware again instead of reusing it.
  auto third = started(service.read(QStringLiteral("missionaries")));
  EXPECT_EQ(hardware.calls, 2);
  hardware.answer(fresh(11));
  EXPECT_EQ(describe(finished(third)), "fix 11,-157.8");
}

TEST_F(LocationServiceTest, AGrantRenewedDuringAReadDeniesThatIdOnly) {
  service.setPermission(QStringLiteral("missionaries"));
  service.setPermission(QStringLiteral("velmor-maps"));
  auto renewed = started(service.read(QStringLiteral("missionaries")));
  auto other = started(service.read(QStringLiteral("velmor-maps")));
  // Granting the same id again while its read waits makes that read's answer count for nothing,
  // although the id holds a grant before and after. The other id joined the same hardware read and
  // still gets the fix.
  service.setPermission(QStringLiteral("missionaries"));
  hardware.answer(fresh());
  EXPECT_EQ(describe(finished(renewed)), kDenied);
  EXPECT_EQ(finished(other).status, OrvoLocationStatus::ready);
}

TEST_F(LocationServiceTest, DisposeDeniesReadsInProgressAndLater) {
  service.setPermission(QStringLiteral("missionaries"));
  auto waiting = started(service.read(QStringLiteral("missionaries")));
  service.dispose();
  // A repeated dispose must do no harm.
  service.dispose();
  hardware.answer(fresh());
  EXPECT_EQ(describe(finished(waiting)), kDenied);
  // A grant after dispose does not bring the service back: the read is denied and the call count
  // stays at the one from before.
  service.setPermission(QStringLiteral("missionaries"));
  EXPECT_EQ(describe(finished(started(service.read(QStringLiteral("missionaries"))))), kDenied);
  EXPECT_EQ(hardware.calls, 1);
}

// A read whose service and clock went while the hardware was busy ends at the hardware's answer
// without asking the gone clock the time.
TEST(LocationServiceLifetimeTest, AReadThatOutlivesItsClockEndsAtTheHardwaresAnswer) {
  HeldHardware hardware;
  auto clock = std::make_unique<OrvoFakeClock>();
  auto service = std::make_unique<OrvoLocationService>(hardware.reader(), clock.get());
  service->setPermission(QStringLiteral("missionaries"));
  auto waiting = started(service->read(QStringLiteral("missionaries")));
  // Taken while the clock still exists, because the answer below needs a current timestamp.
  const qint64 now = clock->nowMicros();
  // The service holds a plain pointer to the clock, so it goes first.
  service.reset();
  clock.reset();
  hardware.answer(OrvoLocationResults::ready(OrvoLocationFix{21.3, -157.8, 12, now, OrvoLocationSource::gps}));
  EXPECT_NE(finished(waiting).status, OrvoLocationStatus::ready);
}

TEST(LocationServiceValidationTest, FixesAreCheckedForRangeAndAge) {
  OrvoFakeClock clock;
  const qint64 now = clock.nowMicros();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The offset is in microseconds from now: negative means an older fix, positive one from the
  // future.
  const auto fix = [now](qint64 offset, double latitude, double longitude, double accuracy) {
    return OrvoLocationResults::ready(OrvoLocationFix{latitude, longitude, accuracy, now + offset, OrvoLocationSource::gps});
  };
  struct Case {
    const char* name;
    // Holds a whole reader instead of a result, so that a reader that throws fits in the same
    // table.
    std::function<QCoro::Task<R>()> hardware;
    OrvoLocationStatus status;
    QString shown;
  };
  const auto answering = [](R result) {
    return [result]() -> QCoro::Task<R> {
      R copy = result;
      co_return copy;
    };
  };
  // Limits are inclusive: latitude 90 and longitude -180 pass while 90.0001 does not, and an age
  // of 30'000'000 microseconds passes while one more is stale, in either direction. Accuracy 0 is
  // accepted from GPS, unlike in the cell-tower cases further down.
  const std::vector<Case> cases = {
      {"edges of the range", answering(fix(0, 90, -180, 5)), OrvoLocationStatus::ready, "fix 90,-180"},
      {"latitude past 90", answering(fix(0, 90.0001, 0, 5)), OrvoLocationStatus::unavailable, kInvalid},
      {"longitude past 180", answering(fix(0, 0, 180.5, 5)), OrvoLocationStatus::unavailable, kInvalid},
      {"NaN accuracy", answering(fix(0, 1, 1, nan)), OrvoLocationStatus::unavailable, kInvalid},
      {"negative accuracy", answering(fix(0, 1, 1, -1)), OrvoLocationStatus::unavailable, kInvalid},
      {"accuracy 0 from GPS", answering(fix(0, 1, 2, 0)), OrvoLocationStatus::ready, "fix 1,2"},
      {"exactly 30 s old", answering(fix(-30'000'000, 1, 2, 5)), OrvoLocationStatus::ready, "fix 1,2"},
      {"30 s and 1 us old", answering(fix(-30'000'001, 1, 2, 5)), OrvoLocationStatus::stale, kStale},
      {"30 s and 1 us ahead", answering(fix(30'000'001, 1, 2, 5)), OrvoLocationStatus::stale, kStale},
      {"ready without a fix", answering(R{OrvoLocationStatus::ready, std::nullopt, std::nullopt}),
       OrvoLocationStatus::unavailable, kInvalid},
      {"another status passes unchanged", answering(OrvoLocationResult::withoutHardware()),
       OrvoLocationStatus::unavailable, *OrvoLocationResult::withoutHardware().message},
      {"a failing reader", []() -> QCoro::Task<R> {
         throw OrvoStateError(QStringLiteral("gone"));
         // Not reached, but it makes the lambda a coroutine, so the exception travels through the
         // task instead of leaving the call itself.
         co_return R{};
       },
       OrvoLocationStatus::unavailable, QStringLiteral("GPS is temporarily unavailable.")},
  };
  for (const Case& c : cases) {
    // A new service for each case keeps grants and running reads apart. The shared clock is not
    // advanced, so the offsets from now stay exact.
    OrvoLocationService service(c.hardware, &clock);
    service.setPermission(QStringLiteral("helix"));
    const R result = finished(started(service.read(QStringLiteral("helix"))));
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(describe(result), c.shown) << c.name;
    // A result carries either a fix or a message, not both and not neither.
    EXPECT_EQ(result.fix.has_value(), !result.message.has_value()) << c.name;
  }
}

class LocationWatchTest : public LocationServiceTest {
 protected:
  // Watches read under this id, so without the grant the polls would end in a denial before
  // reaching the hardware.
  void SetUp() override { service.setPermission(QStringLiteral("velmor-maps")); }
  std::unique_ptr<OrvoLocationWatch> watching() {
    std::unique_ptr<OrvoLocationWatch> watch = service.watch();
    // Connected before the test calls listen(), so the first delivery is not missed. Watches made
    // here share one list, so two of them add two entries for one hardware answer.
    QObject::connect(watch.get(), &OrvoLocationWatch::result, [this](const R& result) { delivered.append(describe(result)); });
    return watch;
  }
  // Lets queued resumptions run, so a delivery that should not happen has had its chance.
  void settle() {
    // Several rounds, because one resumed coroutine may queue the next.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QStringList delivered;
};

TEST_F(LocationWatchTest, PollsAtOnceAndEveryTwoSecondsWhileListened) {
  auto watch = watching();
  EXPECT_EQ(hardware.calls, 0);  // idle until listened
  watch->listen();
  EXPECT_EQ(hardware.calls, 1);
  hardware.answer(fresh(1));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return delivered.size() == 1; }));

  // One microsecond short of the interval brings no poll, and the single microsecond that follows
  // brings it.
  clock.advance(OrvoLocationService::kPollIntervalMicros - 1);
  EXPECT_EQ(hardware.calls, 1);
  clock.advance(1);
  EXPECT_EQ(hardware.calls, 2);
  // A tick while this watch's poll still runs is skipped.
  clock.advance(OrvoLocationService::kPollIntervalMicros);
  EXPECT_EQ(hardware.calls, 2);
  // A result without a fix is delivered as well, so listeners learn that the position went stale.
  hardware.answer(R{OrvoLocationStatus::stale, kStale, std::nullopt});
  ASSERT_TRUE(orvo::test::waitUntil([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, QStringList({"fix 1,-157.8", kStale}));

  watch->cancel();
  EXPECT_EQ(clock.pendingTimers(), 0);  // the shared timer went with the last listener
  // Resuming a cancelled watch must not start it again, even over ten intervals.
  watch->resume();
  clock.advance(10 * OrvoLocationService::kPollIntervalMicros);
  EXPECT_EQ(hardware.calls, 2);
}

TEST_F(LocationWatchTest, APausedPollIsDroppedAndResumingPollsAgainWhenItEnds) {
  auto watch = watching();
  watch->listen();
  watch->pause();
  watch->resume();  // the first poll still waits: no second one beside it
  EXPECT_EQ(hardware.calls, 1);
  // This answers the poll that was paused. Its result is dropped, and its end starts the poll that
  // the resume asked for, hence the second call.
  hardware.answer(fresh(1));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return hardware.calls == 2; }));
  settle();
  EXPECT_TRUE(delivered.isEmpty());
  hardware.answer(fresh(2));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return delivered.size() == 1; }));
  EXPECT_EQ(delivered.first(), "fix 2,-157.8");

  // Paused while idle, a resume polls at once.
  watch->pause();
  watch->resume();
  EXPECT_EQ(hardware.calls, 3);
}

TEST_F(LocationWatchTest, WatchesShareOneTimerAndStopDeliveringAfterDispose) {
  auto first = watching();
  auto second = watching();
  first->listen();
  second->listen();
  EXPECT_EQ(hardware.calls, 1);  // both polls joined one hardware read
  EXPECT_EQ(clock.pendingTimers(), 1);
  hardware.answer(fresh(1));
  // Two deliveries from one hardware read, one for each watch.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return delivered.size() == 2; }));

  // The second watch still listens, so the shared timer stays and the next interval brings one
  // more read.
  first->pause();
  EXPECT_EQ(clock.pendingTimers(), 1);
  clock.advance(OrvoLocationService::kPollIntervalMicros);
  EXPECT_EQ(hardware.calls, 2);
  // Disposed while that read waits: the timer goes at once and the late answer reaches nobody.
  service.dispose();
  EXPECT_EQ(clock.pendingTimers(), 0);
  hardware.answer(fresh(2));
  settle();
  EXPECT_EQ(delivered.size(), 2);
  first->resume();
  EXPECT_EQ(hardware.calls, 2);
}

TEST_F(LocationWatchTest, ReadsUnderTheMapsPermissionOnly) {
  // The fixture's own service already has the maps grant from SetUp, so a second one is needed
  // that holds a different grant.
  OrvoLocationService other(hardware.reader(), &clock);
  other.setPermission(QStringLiteral("missionaries"));
  std::unique_ptr<OrvoLocationWatch> watch = other.watch();
  QObject::connect(watch.get(), &OrvoLocationWatch::result, [this](const R& result) { delivered.append(describe(result)); });
  watch->listen();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return delivered.size() == 1; }));
  EXPECT_EQ(delivered.first(), kDenied);
  EXPECT_EQ(hardware.calls, 0);
}

// The cell-tower reader over a scripted process runner.
class CellReaderTest : public ::testing::Test {
 protected:
  // Builds a reader whose runner records each spec before answering. The environment is fetched
  // through a callback, so a test can change it between two reads of the same reader.
  OrvoCellLocationReader reader(std::function<OrvoProcessResult()> answer) {
    return OrvoCellLocationReader(
        [this, answer](OrvoProcessSpec spec) -> QCoro::Task<OrvoProcessResult> {
          specs.append(spec);
          co_return answer();
        },
        &clock, [this] { return environment; });
  }
  static OrvoProcessResult output(const QByteArray& json, int exitCode = 0) {
    OrvoProcessResult run;
    run.outcome = OrvoProcessResult::Outcome::Exited;
    run.exitCode = exitCode;
    run.standardOutput = json;
    return run;
  }
  // Changes are appended before the closing brace and so must begin with a comma. A changed key
  // then appears twice, and the tests rely on the later one winning: ',"latitude":21' turns 21.3
  // into 21.
  QByteArray answer(const QByteArray& changes = {}) const {
    QByteArray base = R"({"status":"ready","source":"cellTower","latitude":21.3,"longitude":-157.8,"accuracyMeters":400,)"
                      R"("timestamp":"2026-01-01T00:00:00Z")";
    return base + changes + "}";
  }

  OrvoFakeClock clock;
  OrvoEnvironmentMap environment{{QStringLiteral("HOME"), QStringLiteral("/home/ada")}};
  QList<OrvoProcessSpec> specs;
};

TEST_F(CellReaderTest, AcceptsOnlyCompleteValidFreshAnswers) {
  struct Case {
    const char* name;
    OrvoProcessResult run;
    QString shown;
  };
  const QString fix = QStringLiteral("fix 21.3,-157.8");
  // The clock starts at 2026-01-01T00:00:00Z. 10:00:20 at +10:00 is 00:00:20Z, 20 s ahead and
  // accepted, while 23:59:29Z the day before is 31 s old and refused. The timed-out case carries a
  // good answer to show that the outcome is checked as well as the output.
  const std::vector<Case> cases = {
      {"a good answer", output(answer()), fix},
      {"integers widened", output(answer(R"(,"latitude":21,"accuracyMeters":1)")), "fix 21,-157.8"},
      {"an offset makes it UTC", output(answer(R"(,"timestamp":"2026-01-01T10:00:20+10:00")")), fix},
      {"accuracy 0", output(answer(R"(,"accuracyMeters":0)")), kCell},
      {"another status", output(answer(R"(,"status":"searching")")), kCell},
      {"another source", output(answer(R"(,"source":"gps")")), kCell},
      {"a non-zero exit", output(answer(), 1), kCell},
      {"a latitude as text", output(answer(R"(,"latitude":"21.3")")), kCell},
      {"latitude past 90", output(answer(R"(,"latitude":91)")), kCell},
      {"31 s old", output(answer(R"(,"timestamp":"2025-12-31T23:59:29Z")")), kCell},
      {"an unreadable time", output(answer(R"(,"timestamp":"yesterday")")), kCell},
      {"no object", output("[1,2]"), kCell},
      {"nothing printed", output(""), kCell},
      {"a number beyond double", output(answer(R"(,"latitude":1e400)")), kCell},
      {"timed out", OrvoProcessResult{OrvoProcessResult::Outcome::TimedOut, -1, answer(), {}}, kCell},
      {"not started", OrvoProcessResult{}, kCell},
  };
  for (const Case& c : cases) {
    // A new reader for each case, since a reader keeps its answer and would give the first one
    // again.
    OrvoCellLocationReader cell = reader([run = c.run] { return run; });
    const R result = finished(started(cell.read()));
    EXPECT_EQ(describe(result), c.shown) << c.name;
    if (result.fix) {
      EXPECT_EQ(result.fix->source, OrvoLocationSource::cellTower) << c.name;
    }
  }
  ASSERT_FALSE(specs.isEmpty());
  EXPECT_EQ(specs.first().program, "/usr/bin/python3");
  EXPECT_EQ(specs.first().arguments, QStringList({"/home/ada/.local/libexec/orvo-cell-location.py"}));
  EXPECT_EQ(specs.first().timeoutMs, 14000);
  EXPECT_LE(specs.first().outputCap, 64 * 1024);
}

TEST_F(CellReaderTest, KeepsEveryAnswerTwentySecondsAndSharesARunningRead) {
  int runs = 0;
  // The output is unreadable on purpose: a failed answer is kept as long as a good one.
  OrvoCellLocationReader cell = reader([&runs] {
    ++runs;
    return output("not json");
  });
  EXPECT_EQ(describe(finished(started(cell.read()))), kCell);
  // One microsecond before the lifetime ends the kept answer still serves, and at exactly the
  // lifetime the process runs again.
  clock.advance(OrvoCellLocationReader::kAnswerLifetimeMicros - 1);
  EXPECT_EQ(describe(finished(started(cell.read()))), kCell);
  EXPECT_EQ(runs, 1);
  clock.advance(1);
  finished(started(cell.read()));
  EXPECT_EQ(runs, 2);
  // A clock set back before the answer does not keep it.
  clock.setWallClock(clock.nowMicros() - 1'000'000);
  finished(started(cell.read()));
  EXPECT_EQ(runs, 3);

  HeldHardware held;
  int heldRuns = 0;
  OrvoCellLocationReader slow(
      [&](OrvoProcessSpec) -> QCoro::Task<OrvoProcessResult> {
        ++heldRuns;
        // The first call makes the reader and the second starts a read. The value is ignored; the
        // wait just holds the run open until the test answers.
        co_await held.reader()();
        co_return output(answer());
      },
      &clock, [this] { return environment; });
  // The clock was moved above, so it is set to the time inside the answer, which makes that
  // answer's age zero.
  clock.setWallClock(*orvoParseIso8601(u"2026-01-01T00:00:00Z"));
  auto one = started(slow.read());
  auto two = started(slow.read());
  EXPECT_EQ(heldRuns, 1);
  held.answer(R{});
  EXPECT_EQ(describe(finished(one)), "fix 21.3,-157.8");
  EXPECT_EQ(describe(finished(two)), "fix 21.3,-157.8");
}

TEST_F(CellReaderTest, WithoutAnAbsoluteHomeNothingRunsAndNothingIsKept) {
  for (const QString& home : {QString(), QStringLiteral("relative/home")}) {
    environment = {{QStringLiteral("HOME"), home}};
    OrvoCellLocationReader cell = reader([] { return output("{}"); });
    EXPECT_EQ(describe(finished(started(cell.read()))), kCell) << home.toStdString();
    environment = {{QStringLiteral("HOME"), QStringLiteral("/home/ada")}};
    // The message is the same with and without a home, because "{}" is refused too. The count of
    // specs is what shows that the first read ran nothing and the second one did.
    EXPECT_EQ(describe(finished(started(cell.read()))), kCell);
    EXPECT_EQ(specs.size(), 1) << "the failure without a home was not kept";
    specs.clear();
  }
}

// The real interpreter with a script in a temporary home.
TEST(CellReaderScriptTest, RunsThePhonesScriptUnderPython) {
  if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) GTEST_SKIP() << "no /usr/bin/python3 here";
  orvo::test::TempHome home;
  ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral(".local/libexec"))));
  QFile script(home.path(QStringLiteral(".local/libexec/orvo-cell-location.py")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script reports latitude 0 if it finds LD_PRELOAD in its environment, so the expected 40.5
  // also proves that the variable was not passed on.
  script.write(
      "import json, os\n"
      "leaked = 'LD_PRELOAD' in os.environ\n"
      "print(json.dumps({'status': 'ready', 'source': 'cellTower', 'latitude': 40.5 if not leaked else 0,\n"
      "                  'longitude': -74.25, 'accuracyMeters': 850, 'timestamp': '2026-01-01T00:00:05Z'}))\n");
  script.close();
  qputenv("LD_PRELOAD", "");
  OrvoFakeClock clock;
  // No runner and no environment are given, so the reader falls back on its own.
  OrvoCellLocationReader reader({}, &clock);
  const R result = finished(started(reader.read()));
  // Removed before the assertions, so a failing one cannot leave it set for later tests.
  qunsetenv("LD_PRELOAD");
  EXPECT_EQ(describe(result), "fix 40.5,-74.25");
  ASSERT_TRUE(result.fix);
  EXPECT_EQ(result.fix->accuracyMeters, 850);
  // The script's time is five seconds past the fake clock's start, and it is kept as given instead
  // of being replaced by the time of reading.
  EXPECT_EQ(result.fix->timestampMicros, clock.nowMicros() + 5'000'000);
}

}  // namespace
