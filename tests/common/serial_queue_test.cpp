#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <stdexcept>
#include <vector>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_serial_queue.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::waitUntil;

// One queued operation: logs its start, then waits for its gate and gives its value, or fails
// with its value as the error text.
struct QueuedStep {
  QString name;
  OrvoCompletion<void> gate;
  bool fails = false;
};

QCoro::Task<QString> runQueuedStep(OrvoSerialQueue& queue, const QString& key, QueuedStep& step, QStringList& log) {
  return queue.run<QString>(key, [&step, &log]() -> QCoro::Task<QString> {
    log << step.name + QStringLiteral(" starts");
    auto waiting = step.gate.wait();
    co_await std::move(waiting);
    log << step.name + QStringLiteral(" ends");
    if (step.fails) throw std::runtime_error(step.name.toStdString());
    co_return QString(step.name);
  });
}

// Runs a task on its own and keeps its outcome, "failed: <text>" for an error.
struct QueuedOutcome {
  bool done = false;
  QString text;
};

QCoro::Task<void> keepQueuedOutcome(QCoro::Task<QString> task, QueuedOutcome& outcome) {
  try {
    outcome.text = co_await std::move(task);
  } catch (const std::exception& error) {
    outcome.text = QStringLiteral("failed: ") + QString::fromUtf8(error.what());
  }
  outcome.done = true;
}

TEST(OrvoSerialQueue, OneKeyRunsInCallOrderAndAFailureDoesNotBlockTheNext) {
  OrvoSerialQueue queue;
  const QString key = QStringLiteral("/data/notes.json");
  std::vector<QueuedStep> steps{{QStringLiteral("a")}, {QStringLiteral("b"), {}, true}, {QStringLiteral("c")}};
  QStringList log;
  std::vector<QueuedOutcome> outcomes(steps.size());
  std::vector<QCoro::Task<void>> keeping;
  for (size_t i = 0; i < steps.size(); ++i) keeping.push_back(keepQueuedOutcome(runQueuedStep(queue, key, steps[i], log), outcomes[i]));

  EXPECT_EQ(log, QStringList{QStringLiteral("a starts")});
  EXPECT_TRUE(queue.isBusy(key));
  // Released out of order: each still waits for the one before it.
  steps[2].gate.complete();
  steps[1].gate.complete();
  steps[0].gate.complete();
  ASSERT_TRUE(waitUntil([&] { return outcomes[2].done; }));
  EXPECT_EQ(log, (QStringList{"a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
  EXPECT_EQ(outcomes[0].text, QStringLiteral("a"));
  EXPECT_EQ(outcomes[1].text, QStringLiteral("failed: b"));
  EXPECT_EQ(outcomes[2].text, QStringLiteral("c"));
  EXPECT_FALSE(queue.isBusy(key));
}

TEST(OrvoSerialQueue, TheEntryStaysWhileALaterStepIsQueuedAndOtherKeysDoNotWait) {
  OrvoSerialQueue queue;
  const QString key = QStringLiteral("/data/a.json");
  const QString other = QStringLiteral("/data/b.json");
  QueuedStep first{QStringLiteral("first")};
  QueuedStep second{QStringLiteral("second")};
  QueuedStep elsewhere{QStringLiteral("elsewhere")};
  QStringList log;
  QueuedOutcome a, b, c;
  auto keepA = keepQueuedOutcome(runQueuedStep(queue, key, first, log), a);
  auto keepB = keepQueuedOutcome(runQueuedStep(queue, key, second, log), b);
  auto keepC = keepQueuedOutcome(runQueuedStep(queue, other, elsewhere, log), c);
  EXPECT_TRUE(log.contains(QStringLiteral("elsewhere starts")));
  EXPECT_FALSE(log.contains(QStringLiteral("second starts")));

  first.gate.complete();
  ASSERT_TRUE(waitUntil([&] { return a.done && log.contains(QStringLiteral("second starts")); }));
  // The first step's end must not drop the entry the second one now holds: a third call would
  // otherwise run beside the second.
  EXPECT_TRUE(queue.isBusy(key));
  QueuedStep third{QStringLiteral("third")};
  QueuedOutcome d;
  auto keepD = keepQueuedOutcome(runQueuedStep(queue, key, third, log), d);
  third.gate.complete();
  EXPECT_FALSE(log.contains(QStringLiteral("third starts")));
  second.gate.complete();
  ASSERT_TRUE(waitUntil([&] { return d.done; }));
  EXPECT_LT(log.indexOf(QStringLiteral("second ends")), log.indexOf(QStringLiteral("third starts")));
  EXPECT_FALSE(queue.isBusy(key));
  EXPECT_TRUE(queue.isBusy(other));
  elsewhere.gate.complete();
  ASSERT_TRUE(waitUntil([&] { return c.done; }));
  EXPECT_FALSE(queue.isBusy(other));
}

}  // namespace
