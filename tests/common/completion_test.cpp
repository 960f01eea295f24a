#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <stdexcept>
#include <string>

#include "app/common/orvo_completion.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::waitUntil;

TEST(CompletionTest, EveryWaiterGetsItsOwnCopyOfTheFirstOutcome) {
  OrvoCompletion<std::string> completion;
  std::string first;
  std::string second;
  bool resumedInsideComplete = false;
  auto waiter = [completion](std::string& out) -> QCoro::Task<void> {
    std::string value = co_await completion.wait();
    value += "!";  // one waiter's copy must not change the other's
    out = value;
  };
  auto a = waiter(first);
  auto b = waiter(second);
  EXPECT_TRUE(completion.complete(std::string("peace")));
  resumedInsideComplete = !first.empty();
  EXPECT_FALSE(completion.complete(std::string("later")));
  EXPECT_FALSE(completion.fail(std::make_exception_ptr(std::runtime_error("late"))));
  EXPECT_FALSE(resumedInsideComplete);
  ASSERT_TRUE(waitUntil([&] { return !first.empty() && !second.empty(); }));
  EXPECT_EQ(first, "peace!");
  EXPECT_EQ(second, "peace!");
  // A waiter that comes after the end gets the outcome at once.
  EXPECT_EQ(orvo::test::waitFor(completion.wait()), "peace");
  EXPECT_FALSE(completion.hasFailed());
}

TEST(CompletionTest, AFailureReachesEveryWaiterAndASharedTaskRunsOnce) {
  int runs = 0;
  auto failing = [&runs]() -> QCoro::Task<int> {
    ++runs;
    co_await OrvoCompletion<void>::completed().wait();
    throw std::runtime_error("refused");
  };
  OrvoCompletion<int> shared = orvoShareTask(failing());
  for (int i = 0; i < 2; ++i) {
    try {
      orvo::test::waitFor(shared.wait());
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "refused");
    }
  }
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(shared.hasFailed());
  OrvoCompletion<int> copy = shared;
  EXPECT_TRUE(copy.isSameAs(shared));
  EXPECT_FALSE(OrvoCompletion<int>().isSameAs(shared));
}

TEST(CompletionTest, AVoidCompletionCanStartComplete) {
  OrvoCompletion<void> done = OrvoCompletion<void>::completed();
  EXPECT_TRUE(done.isDone());
  orvo::test::waitFor(done.wait());
  EXPECT_FALSE(done.complete());
}

}  // namespace
