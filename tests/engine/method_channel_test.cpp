/*
 * Joins two method channels of the same name over one messenger, one on its app end and one on its
 * host end, and checks what a caller gets back. A handler is set on one end, then callChannel
 * turns the outcome of a call into an Answer whose kind tells success, error, not implemented and
 * no handler apart. Two tests await the reply in a coroutine instead, to see on which thread and
 * when the caller resumes, and the last sends raw bytes without a channel.
 */
#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <thread>
#include <QtTest/QTest>
#include "tests/support/orvo_channel_call.h"
#include "tests/support/orvo_wait.h"

#include "engine/method_channel.h"

using namespace orvo::engine;

namespace {

using Answer = orvo::test::ChannelAnswer;
using orvo::test::callChannel;

class MethodChannelTest : public ::testing::Test {
 protected:
  // Declared before the channels: members are built in this order and destroyed in reverse, so the
  // messenger outlives both of them.
  BinaryMessenger messenger;
  MethodChannel app{messenger.appEnd(), QStringLiteral("orvo/test")};
  MethodChannel host{messenger.hostEnd(), QStringLiteral("orvo/test")};
};

TEST_F(MethodChannelTest, AnswersEachKindOfReply) {
  host.setMethodCallHandler([](const MethodCall& c, std::unique_ptr<MethodResult> result) {
    if (c.method == "echo") {
      result->success(c.arguments);
    } else if (c.method == "fail") {
      result->error("vault", std::string("It failed."), EncodableValue(1));
    } else if (c.method == "throw") {
      // An exception that leaves the handler still answers the call: the code is then "error" and
      // the message is what().
      throw std::runtime_error("boom");
    } else if (c.method == "drop") {
      // the result is dropped unanswered
    } else {
      result->notImplemented();
    }
  });

  Answer echo = callChannel(app, "echo", EncodableValue("hi"));
  ASSERT_EQ(echo.kind, Answer::Success);
  EXPECT_EQ(echo.value, EncodableValue("hi"));

  Answer fail = callChannel(app, "fail");
  EXPECT_EQ(fail.kind, Answer::Error);
  EXPECT_EQ(fail.code, "vault");
  EXPECT_EQ(fail.message, "It failed.");

  Answer thrown = callChannel(app, "throw");
  EXPECT_EQ(thrown.kind, Answer::Error);
  EXPECT_EQ(thrown.code, "error");
  EXPECT_EQ(thrown.message, "boom");

  EXPECT_EQ(callChannel(app, "other").kind, Answer::NotImplemented);
  // Destroying the result unanswered completes the call too, so a forgetful handler cannot leave
  // its caller waiting.
  EXPECT_EQ(callChannel(app, "drop").kind, Answer::NotImplemented);
}

TEST_F(MethodChannelTest, NoHandlerIsItsOwnError) {
  EXPECT_EQ(callChannel(app, "load").kind, Answer::NoHandler);
  host.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  EXPECT_EQ(callChannel(app, "load").kind, Answer::Success);
  host.setMethodCallHandler({});
  EXPECT_EQ(callChannel(app, "load").kind, Answer::NoHandler);
}

TEST_F(MethodChannelTest, SidesDoNotAnswerThemselves) {
  // A handler on the app's side does not answer the app's own calls.
  app.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  EXPECT_EQ(callChannel(app, "x").kind, Answer::NoHandler);
}

TEST_F(MethodChannelTest, ReplyFromAnotherThreadArrivesOnTheUiThread) {
  // Moving the result in here keeps the call open after the handler returns; letting it be
  // destroyed there would answer the call as not implemented.
  std::shared_ptr<MethodResult> pending;
  host.setMethodCallHandler([&pending](const MethodCall&, std::unique_ptr<MethodResult> r) { pending = std::move(r); });
  QThread* uiThread = QThread::currentThread();
  QThread* answeredOn = nullptr;
  // The lambda is named: a coroutine made from a temporary closure would outlive its captures.
  const auto call = [&]() -> QCoro::Task<void> {
    co_await app.invokeMethod("slow");
    answeredOn = QThread::currentThread();
  };
  auto task = call();
  QTRY_VERIFY(pending != nullptr);
  std::thread other([&pending] { pending->success(EncodableValue(5)); });
  // The join comes before the event loop runs again, so success() has to return without waiting
  // for the UI thread.
  other.join();
  orvo::test::waitFor(std::move(task));
  EXPECT_EQ(answeredOn, uiThread);
}

TEST_F(MethodChannelTest, ReplyFromTheUiThreadResumesTheCallerAfterTheHandler) {
  bool handlerDone = false;
  host.setMethodCallHandler([&handlerDone](const MethodCall&, std::unique_ptr<MethodResult> r) {
    r->success(EncodableValue(1));
    handlerDone = true;  // the handler still runs here; the caller must not have resumed yet
  });
  bool doneWhenResumed = false;
  const auto call = [&]() -> QCoro::Task<void> {
    co_await app.invokeMethod("x");
    // If success() resumed the caller directly, this would run inside the handler and still read
    // false.
    doneWhenResumed = handlerDone;
  };
  orvo::test::waitFor(call());
  EXPECT_TRUE(doneWhenResumed);
}

TEST_F(MethodChannelTest, MalformedCallIsAnsweredWithAnError) {
  host.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  std::optional<QByteArray> reply;
  bool answered = false;
  // Tag 7 announces a string and 9 its length, but no bytes follow, so the method name cannot be
  // read.
  messenger.appEnd().send(QStringLiteral("orvo/test"), QByteArray("\x07\x09", 2), [&](std::optional<QByteArray> r) {
    reply = std::move(r);
    answered = true;
  });
  QTRY_VERIFY(answered);
  ASSERT_TRUE(reply);
  MethodReply decoded = StandardMethodCodec::decodeEnvelope(reinterpret_cast<const uint8_t*>(reply->constData()),
                                                            static_cast<std::size_t>(reply->size()));
  EXPECT_FALSE(decoded.success);
  EXPECT_EQ(decoded.errorCode, "malformed-call");
}

}  // namespace
