#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "app/common/orvo_clock.h"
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

// A fake clock that counts what reaches it once it has taken the place of an earlier one.
class SuccessorClock : public OrvoFakeClock {
 public:
  explicit SuccessorClock(int* touches = nullptr) : touches_(touches) {}
  TimerId schedule(qint64 delayMicros, std::function<void()> callback) override {
    note();
    return OrvoFakeClock::schedule(delayMicros, std::move(callback));
  }
  void cancel(TimerId id) override {
    note();
    OrvoFakeClock::cancel(id);
  }

 private:
  void note() {
    if (touches_) ++*touches_;
  }
  int* touches_;
};

// A clock's memory, reused by a successor once the first clock is destroyed (as a later test's
// fixture reuses a freed one).
struct ClockPlace {
  ClockPlace() : clock(new (bytes) SuccessorClock) {}
  ~ClockPlace() { clock->~SuccessorClock(); }
  void replace(int* touches) {
    clock->~SuccessorClock();
    clock = new (bytes) SuccessorClock(touches);
  }
  alignas(SuccessorClock) unsigned char bytes[sizeof(SuccessorClock)];
  SuccessorClock* clock;
};

TEST(WithinTest, AnswersWhichCameFirstAndLeavesNoTimerBehind) {
  for (const bool gateFirst : {true, false}) {
    OrvoFakeClock clock;
    OrvoCompletion<void> gate;
    auto within = orvoWithin(clock, 1000, gate);
    EXPECT_EQ(clock.pendingTimers(), 1);
    if (gateFirst) {
      gate.complete();
    } else {
      clock.advance(1000);
    }
    EXPECT_EQ(orvo::test::waitFor(std::move(within)), gateFirst);
    EXPECT_EQ(clock.pendingTimers(), 0) << gateFirst;
  }
}

TEST(ClockGoneTest, AWaitWhoseGateCompletesAfterItsClockLeavesTheClockAlone) {
  // A request outlives the owner of the clock it was given; the clock now in its place stays untouched.
  ClockPlace place;
  OrvoCompletion<int> gate;
  auto within = orvoWithin(*place.clock, 1000, gate);
  int touches = 0;
  place.replace(&touches);
  gate.complete(7);
  EXPECT_TRUE(orvo::test::waitFor(std::move(within)));
  EXPECT_EQ(touches, 0);
}

TEST(ClockGoneTest, AClockTimerDeletedAfterItsClockLeavesTheClockAlone) {
  ClockPlace place;
  auto timer = std::make_unique<OrvoClockTimer>(*place.clock);
  timer->start(1000);
  int touches = 0;
  place.replace(&touches);
  timer.reset();
  EXPECT_EQ(touches, 0);
}

}  // namespace
