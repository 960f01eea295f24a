/*
 * Runs real system programs through the process runner and checks the result it hands back. How a
 * child ended is reported as an outcome in that result, including a program that cannot be
 * started; a program given without a path is a caller's mistake and throws. The programs used have
 * to exist at these absolute paths.
 */
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include "app/common/orvo_error.h"
#include "app/common/orvo_process.h"
#include "tests/support/orvo_wait.h"

namespace {

using Outcome = OrvoProcessResult::Outcome;

// Blocks until the child has ended; an exception from the runner passes through to the test.
OrvoProcessResult run(OrvoProcessSpec spec) { return orvo::test::waitFor(orvoRunProcess(std::move(spec))); }

TEST(OrvoProcess, RunsWithoutAShellAndCapturesOutput) {
  // A shell would expand "$HOME" and ";": the argument arrives literally.
  const OrvoProcessResult echo = run({.program = "/bin/echo", .arguments = {"$HOME;", "x"}});
  EXPECT_TRUE(echo.succeeded());
  EXPECT_EQ(echo.standardOutput, "$HOME; x\n");

  // cat ends only at the end of its input, so this also shows that the input is closed once the
  // text is written.
  const OrvoProcessResult cat = run({.program = "/bin/cat", .standardInput = "piped"});
  EXPECT_EQ(cat.standardOutput, "piped");

  const OrvoProcessResult failing = run({.program = "/bin/sh", .arguments = {"-c", "echo oops >&2; exit 3"}});
  EXPECT_EQ(failing.outcome, Outcome::Exited);
  EXPECT_EQ(failing.exitCode, 3);
  EXPECT_EQ(failing.standardError, "oops\n");

  EXPECT_EQ(run({.program = "/no/such/program"}).outcome, Outcome::FailedToStart);
  EXPECT_THROW(run({.program = "echo"}), OrvoArgumentError);
}

TEST(OrvoProcess, CleansTheLoaderVariables) {
  QProcessEnvironment environment;
  environment.insert("LD_PRELOAD", "/tmp/evil.so");
  environment.insert("LD_LIBRARY_PATH", "/tmp");
  environment.insert("KEEP", "1");
  const OrvoProcessResult env = run({.program = "/usr/bin/env", .environment = environment});
  // env prints all it was given, so the exact match also shows that nothing was inherited from the
  // test process.
  EXPECT_EQ(env.standardOutput, "KEEP=1\n");
  EXPECT_FALSE(orvoCleanedEnvironment(environment).contains("LD_PRELOAD"));
}

TEST(OrvoProcess, StopsOnTimeOutAndOnOversizeOutput) {
  QElapsedTimer timer;
  timer.start();
  const OrvoProcessResult slow = run({.program = "/bin/sleep", .arguments = {"30"}, .timeoutMs = 200});
  EXPECT_EQ(slow.outcome, Outcome::TimedOut);
  // A child that ignores SIGTERM is killed after the grace period.
  const OrvoProcessResult stubborn = run({.program = "/bin/sh",
                                          .arguments = {"-c", "trap '' TERM; while :; do sleep 0.05; done"},
                                          .timeoutMs = 200,
                                          .killGraceMs = 300});
  EXPECT_EQ(stubborn.outcome, Outcome::TimedOut);
  // Covers both runs above, which need about 200 ms and 200 + 300 ms. Waiting for the 30-second
  // sleep would break it.
  EXPECT_LT(timer.elapsed(), 10000);

  const OrvoProcessResult chatty = run({.program = "/usr/bin/yes", .outputCap = 1000});
  EXPECT_EQ(chatty.outcome, Outcome::OutputTooLarge);
  // yes never stops by itself; what is kept is cut to exactly the cap.
  EXPECT_EQ(chatty.standardOutput.size(), 1000);
}

}  // namespace
