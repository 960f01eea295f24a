/*
 * Checks the helpers that run work on another thread and bring its value or its exception back to
 * the awaiter. Thread identity shows where the work ran, and semaphores hold a thread in place so
 * that a case does not depend on timing. Work held this way has to be released before anything
 * waits for its result.
 */
#include <gtest/gtest.h>

#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/common/orvo_error.h"
#include "app/common/orvo_worker.h"
#include "tests/support/orvo_wait.h"

namespace {

TEST(WorkerTest, WhatTheWorkThrowsReachesTheAwaiterAsItsOwnType) {
  // Not QException subclasses: QtConcurrent alone would turn these into QUnhandledException.
  auto formatFault = [] { throw OrvoFormatError(QStringLiteral("Bad record."), QStringLiteral("name")); };
  auto failingValue = [formatFault]() -> int {
    formatFault();
    return 1;
  };
  try {
    orvo::test::waitFor(orvoInBackground(std::move(failingValue)));
    // Reached only if the wait returns normally, which would mean that the exception was lost.
    ADD_FAILURE() << "no failure";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Bad record."));
    EXPECT_EQ(error.field(), QStringLiteral("name"));
  }
  auto failingVoid = [] { throw std::runtime_error("refused"); };
  try {
    orvo::test::waitFor(orvoInBackground(std::move(failingVoid)));
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "refused");
  }
}

TEST(WorkerTest, RunsOnTheChosenPoolOffTheCallersThread) {
  QThreadPool pool;
  QSemaphore release;
  // Holds its pool thread until released, so the active count can be seen at 1, then reports which
  // thread it ran on.
  auto blocked = [&release] {
    release.acquire();
    return QThread::currentThread();
  };
  auto running = orvoInBackground(&pool, blocked);
  EXPECT_TRUE(orvo::test::waitUntil([&pool] { return pool.activeThreadCount() == 1; }));
  release.release();
  EXPECT_NE(orvo::test::waitFor(std::move(running)), QThread::currentThread());
}

TEST(WorkerTest, BackgroundWorkGoesOnWhileQtsGlobalPoolIsBusy) {
  // Painting waits for the global pool's thread; the app's reads and decodes must not queue there,
  // nor wait behind what Qt runs there.
  QThreadPool* global = QThreadPool::globalInstance();
  const int threads = global->maxThreadCount();
  QSemaphore holding, release;
  for (int i = 0; i < threads; ++i) {
    global->start([&holding, &release] {
      holding.release();
      release.acquire();
    });
  }
  // Returns once every global thread has taken its blocking task, so the pool is known to be full
  // before the work starts.
  holding.acquire(threads);
  auto work = [] { return QThread::currentThread(); };
  QFuture<OrvoWorkerOutcome<QThread*>> future = orvoStartWorker(std::move(work));
  const bool finished = orvo::test::waitUntil([&future] { return future.isFinished(); });
  // Must come before the ASSERT, which leaves the function on failure: the blocked tasks refer to
  // the local semaphores and have to finish while those exist.
  release.release(threads);
  global->waitForDone();
  ASSERT_TRUE(finished);
  EXPECT_NE(future.result().take(), QThread::currentThread());
}

TEST(WorkerTest, AMoveOnlyValueArrivesAndASharedFutureGivesEveryAwaiterACopy) {
  auto make = [] { return std::make_unique<std::string>("peace"); };
  std::unique_ptr<std::string> made = orvo::test::waitFor(orvoInBackground(std::move(make)));
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, "peace");

  auto text = [] { return std::string("shared"); };
  QFuture<OrvoWorkerOutcome<std::string>> future = orvoStartWorker(std::move(text));
  future.waitForFinished();
  std::string first = future.result().take();
  // Changes only the first copy; the second take() must still give the original text.
  first += "!";
  EXPECT_EQ(future.result().take(), "shared");
}

}  // namespace
