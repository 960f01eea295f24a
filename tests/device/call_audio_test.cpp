/*
 * Exercises the call-audio process runner and the router that queues commands on it. The runner
 * tests start real children through sh, so pipes, exit codes and signals are genuine, while the
 * timeout test replaces time with a fake clock it moves by hand. The router test starts no
 * process: it passes in its own coroutine as the runner and holds the first command open to
 * observe the order.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <csignal>
#include <cerrno>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_call_audio.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

QString shell() { return QStandardPaths::findExecutable(QStringLiteral("sh")); }

TEST(CallAudioProcessTest, KeepsTheFirstMebibyteOfEachStreamAndDecodesLeniently) {
  struct Case {
    const char* name;
    const char* script;
    int exitCode;
    qsizetype outSize;
    qsizetype errSize;
    QString outStart;
  };
  // Sizes count UTF-16 units of the decoded text, not bytes. In the invalid UTF-8 case, octal 377
  // can't occur in UTF-8 and 303 opens a sequence that never finishes, so each becomes one U+FFFD:
  // 1 + 2 + 1 = 4.
  const Case cases[] = {
      // Both streams far past the cap: a runner that drained only one would stall the child.
      {"2 MiB on each stream", "head -c 2097152 /dev/zero | tr '\\000' a; head -c 2097152 /dev/zero >&2", 0, 1048576,
       1048576, QStringLiteral("aaaa")},
      {"invalid UTF-8", "printf '\\377ok\\303'; printf 'x' >&2; exit 3", 3, 4, 1, QStringLiteral("\uFFFDok\uFFFD")},
      {"silent", "exit 0", 0, 0, 0, QString()},
  };
  for (const Case& c : cases) {
    const OrvoCallAudioProcessResult result =
        orvo::test::waitFor(runCallAudioProcess(shell(), {QStringLiteral("-c"), QString::fromLatin1(c.script)}));
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(result.standardOutput.size(), c.outSize) << c.name;
    EXPECT_EQ(result.standardError.size(), c.errSize) << c.name;
    EXPECT_TRUE(result.standardOutput.startsWith(c.outStart)) << c.name;
    EXPECT_GT(result.processId, 0) << c.name;
  }
}

TEST(CallAudioProcessTest, AHangingCommandIsKilledAfterFourSeconds) {
  OrvoFakeClock clock;
  QTemporaryDir dir;
  const QString pidFile = dir.filePath(QStringLiteral("pid"));
  // The child writes its own id first, so the test can look for it afterwards; it would sleep far
  // longer than the test waits.
  auto running = runCallAudioProcess(
      shell(), {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pidFile)}, clock);
  // Waiting for both conditions ensures that the timeout is armed and the id is written before
  // time moves. Because of exec, sleep keeps the shell's id, so the probes below reach the process
  // that hangs.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return clock.pendingTimers() == 1 && QFileInfo(pidFile).size() > 0; }));
  EXPECT_EQ(*clock.nextDueMicros() - clock.nowMicros(), 4000000);
  QFile file(pidFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing; it only reports whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  bool done = false;
  QString failure;
  // The coroutine reaches its captures through this closure, so the lambda needs a name that
  // outlives the task; a temporary would leave them dangling.
  const auto watcher = [&]() -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (const OrvoFormatError& error) {
      failure = error.message();
    }
    done = true;
  };
  auto watching = watcher();
  // One millisecond short of the 4000 ms limit, to catch a timeout that fires early.
  clock.advanceMillis(3999);
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  clock.advanceMillis(1);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return done; }));
  EXPECT_EQ(failure, "Call audio routing timed out.");
  errno = 0;
  // An unreaped child would still accept signal 0, so ESRCH shows it was both killed and reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(clock.pendingTimers(), 0);  // the bounded wait after the kill ended with the process
}

TEST(CallAudioProcessTest, StartFailures) {
  // A bare program name is rejected as an argument error, even though sh exists; an absolute path
  // that can't be started is a state error.
  EXPECT_THROW(orvo::test::waitFor(runCallAudioProcess(QStringLiteral("sh"), {})), OrvoArgumentError);
  EXPECT_THROW(orvo::test::waitFor(runCallAudioProcess(QStringLiteral("/nonexistent/amixer"), {})), OrvoStateError);
}

TEST(CallAudioRouterTest, RunsItsCommandsOneAfterAnother) {
  QStringList started;
  OrvoCompletion<void> firstMayEnd;
  OrvoCallAudioRouter router([&](QString program, QStringList) -> QCoro::Task<OrvoCallAudioProcessResult> {
    started << program;
    if (program == QStringLiteral("/first")) co_await firstMayEnd.wait();
    co_return OrvoCallAudioProcessResult{0, program, {}, 1};
  });
  EXPECT_FALSE(router.speakerRouted());
  EXPECT_FALSE(router.microphoneRouted());
  auto first = router.run(QStringLiteral("/first"), {});
  auto second = router.run(QStringLiteral("/second"), {});
  ASSERT_TRUE(orvo::test::waitUntil([&] { return started.size() == 1; }));
  // Gives the second command a chance to start wrongly while the first is still held.
  QCoreApplication::processEvents();
  EXPECT_EQ(started, QStringList{"/first"});
  firstMayEnd.complete();
  EXPECT_EQ(orvo::test::waitFor(std::move(second)).standardOutput, "/second");
  EXPECT_EQ(orvo::test::waitFor(std::move(first)).standardOutput, "/first");
  EXPECT_EQ(started, (QStringList{"/first", "/second"}));
}

}  // namespace
