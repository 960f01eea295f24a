// The pipeline's order of history writes around overlapping chat requests, and what reaches the
// caller when requests fail, turns move on or writers fail.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QStringList>

#include "app/chat/orvo_chat_pipeline.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "tests/chat/chat_test_support.h"

using orvo::test::launch;
using orvo::test::waitUntil;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own pipeline, an
// empty history and a turn that counts as current.
class ChatPipelineTest : public ::testing::Test {
 protected:
  OrvoChatPipeline pipeline;
  QStringList history;
  // Turns read this flag through the fixture each time they are asked, so changing it in mid-test
  // also affects a request already under way.
  bool current = true;

  // A request whose answer comes when the test completes `gate`; its writes go to `history`.
  OrvoChatPipeline::Request<QString> turn(const QString& name, OrvoCompletion<QString> gate) {
    OrvoChatPipeline::Request<QString> parts;
    // The gate is captured by copy, yet completing the test's own object releases this wait, so
    // copies share one outcome. A gate completed before launch works too.
    parts.request = [gate]() { return gate.wait(); };
    parts.isCurrent = [this]() { return current; };
    // The co_return makes this lambda a coroutine. Its captures live in the lambda object, not in
    // the coroutine frame, so a co_await added here would need that object to outlive the
    // suspension.
    parts.persistUser = [this, name]() -> QCoro::Task<void> {
      history.append(QStringLiteral("user ") + name);
      co_return;
    };
    parts.persistAnswer = [this](const QString& answer) -> QCoro::Task<void> {
      history.append(QStringLiteral("answer ") + answer);
      co_return;
    };
    return parts;
  }
};

TEST_F(ChatPipelineTest, OverlappingRequestsWriteUserAnswerUserAnswer) {
  OrvoCompletion<QString> first;
  OrvoCompletion<QString> second;
  auto one = launch(pipeline.request(turn(QStringLiteral("1"), first)));
  auto two = launch(pipeline.request(turn(QStringLiteral("2"), second)));
  // The second request is asked at once and answers first; its writes still wait for the first's.
  second.complete(QStringLiteral("2"));
  ASSERT_TRUE(waitUntil([&] { return two->done; }));
  EXPECT_EQ(*two->value, QStringLiteral("2"));
  // "user 1" is written while its request is still open, but "user 2" is held back even though the
  // second caller already has its answer.
  EXPECT_EQ(history, QStringList{QStringLiteral("user 1")});
  first.complete(QStringLiteral("1"));
  // Both conditions are needed: a caller can have its answer before the queued writes have run, as
  // the second one did above.
  ASSERT_TRUE(waitUntil([&] { return one->done && history.size() == 4; }));
  EXPECT_EQ(history, (QStringList{"user 1", "answer 1", "user 2", "answer 2"}));
}

TEST_F(ChatPipelineTest, AFailedRequestWritesTheUserMessageOnlyAndFailsWithItsOwnError) {
  OrvoCompletion<QString> failing;
  auto one = launch(pipeline.request(turn(QStringLiteral("1"), failing)));
  failing.fail(std::make_exception_ptr(OrvoNetworkError(OrvoNetworkError::Kind::Timeout,
                                                        QStringLiteral("Chat request timed out."))));
  ASSERT_TRUE(waitUntil([&] { return one->done; }));
  // The caller sees the kind and text of the request's own error, not a general pipeline failure.
  EXPECT_EQ(one->failureText(), QStringLiteral("OrvoNetworkError(timeout): Chat request timed out."));
  // The next request is not held back by the failed one.
  OrvoCompletion<QString> next;
  next.complete(QStringLiteral("2"));
  auto two = launch(pipeline.request(turn(QStringLiteral("2"), next)));
  ASSERT_TRUE(waitUntil([&] { return two->done && history.size() == 3; }));
  // The failed turn keeps its user line without an answer, so three entries are expected instead
  // of four.
  EXPECT_EQ(history, (QStringList{"user 1", "user 2", "answer 2"}));
}

TEST_F(ChatPipelineTest, ATurnThatMovedOnAnswersNoneWritesNoAnswerButRunsTheBackgroundWork) {
  OrvoCompletion<QString> gate;
  OrvoChatPipeline::Request<QString> parts = turn(QStringLiteral("1"), gate);
  QStringList background;
  parts.afterAnswer = [&background](const QString& answer) -> QCoro::Task<void> {
    background.append(answer);
    co_return;
  };
  auto one = launch(pipeline.request(parts));
  // Waiting for the user line makes sure the turn was current when it began and is overtaken only
  // while its answer is pending.
  ASSERT_TRUE(waitUntil([&] { return history.size() == 1; }));
  current = false;
  gate.complete(QStringLiteral("late"));
  ASSERT_TRUE(waitUntil([&] { return one->done; }));
  EXPECT_FALSE(one->failure);
  ASSERT_TRUE(one->value.has_value());
  // There are two layers of optional: the outer one says the task finished with a result, the
  // empty inner one that the caller gets no answer.
  EXPECT_FALSE(one->value->has_value());
  EXPECT_EQ(background, QStringList{QStringLiteral("late")});
  // Gives a wrongly queued answer write a chance to run before its absence is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(history, QStringList{QStringLiteral("user 1")});
}

TEST_F(ChatPipelineTest, FailingWritersAndBackgroundWorkNeverReachTheCaller) {
  OrvoCompletion<QString> gate;
  gate.complete(QStringLiteral("1"));
  OrvoChatPipeline::Request<QString> parts = turn(QStringLiteral("1"), gate);
  parts.persistUser = []() -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("History is offline."));
    // Never reached, but it keeps the lambda a coroutine, so the exception is stored in the task
    // instead of leaving the call directly.
    co_return;
  };
  parts.afterAnswer = [](const QString&) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("Background failed."));
    co_return;
  };
  // A check that throws counts as "no longer current" for the caller.
  auto one = launch(pipeline.request(parts));
  ASSERT_TRUE(waitUntil([&] { return one->done && history.size() == 1; }));
  EXPECT_FALSE(one->failure);
  EXPECT_EQ(*one->value, std::optional<QString>(QStringLiteral("1")));
  // The failed user write does not stop the answer write that follows it.
  EXPECT_EQ(history, QStringList{QStringLiteral("answer 1")});

  OrvoCompletion<QString> next;
  next.complete(QStringLiteral("2"));
  // A check that throws counts as "no longer current".
  OrvoChatPipeline::Request<QString> throwing = turn(QStringLiteral("2"), next);
  throwing.isCurrent = []() -> bool { throw OrvoStateError(QStringLiteral("No pane.")); };
  auto two = launch(pipeline.request(throwing));
  ASSERT_TRUE(waitUntil([&] { return two->done; }));
  EXPECT_FALSE(two->failure);
  EXPECT_FALSE(two->value->has_value());
  QCoreApplication::processEvents();
  // Neither "user 2" nor "answer 2" was added: with a throwing check even the user message stays
  // unwritten, unlike a turn overtaken after it began.
  EXPECT_EQ(history, QStringList{QStringLiteral("answer 1")});
}

}  // namespace
