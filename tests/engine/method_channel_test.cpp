#include <gtest/gtest.h>

#include <QtCore/QThread>
#include <thread>
#include <QtTest/QTest>
#include "tests/support/orvo_wait.h"

#include "engine/method_channel.h"

using namespace orvo::engine;

namespace {

// Runs a call to completion on the event loop and reports what came back.
struct Outcome {
  std::optional<EncodableValue> value;
  std::string errorKind;
  std::string code;
  std::optional<std::string> message;
};

Outcome call(MethodChannel& channel, const std::string& method, EncodableValue args = {}) {
  Outcome outcome;
  try {
    outcome.value = orvo::test::waitFor(channel.invokeMethod(method, std::move(args)));
  } catch (const PlatformError& e) {
    outcome.errorKind = "platform";
    outcome.code = e.code();
    outcome.message = e.message();
  } catch (const MissingHandlerError&) {
    outcome.errorKind = "missing";
  } catch (const NotImplementedError&) {
    outcome.errorKind = "not-implemented";
  }
  return outcome;
}

class MethodChannelTest : public ::testing::Test {
 protected:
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
      throw std::runtime_error("boom");
    } else if (c.method == "drop") {
      // the result is dropped unanswered
    } else {
      result->notImplemented();
    }
  });

  Outcome echo = call(app, "echo", EncodableValue("hi"));
  ASSERT_TRUE(echo.value);
  EXPECT_EQ(*echo.value, EncodableValue("hi"));

  Outcome fail = call(app, "fail");
  EXPECT_EQ(fail.errorKind, "platform");
  EXPECT_EQ(fail.code, "vault");
  EXPECT_EQ(fail.message, std::optional<std::string>("It failed."));

  Outcome thrown = call(app, "throw");
  EXPECT_EQ(thrown.errorKind, "platform");
  EXPECT_EQ(thrown.code, "error");
  EXPECT_EQ(thrown.message, std::optional<std::string>("boom"));

  EXPECT_EQ(call(app, "other").errorKind, "not-implemented");
  EXPECT_EQ(call(app, "drop").errorKind, "not-implemented");
}

TEST_F(MethodChannelTest, NoHandlerIsItsOwnError) {
  EXPECT_EQ(call(app, "load").errorKind, "missing");
  host.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  EXPECT_TRUE(call(app, "load").value);
  host.setMethodCallHandler({});
  EXPECT_EQ(call(app, "load").errorKind, "missing");
}

TEST_F(MethodChannelTest, SidesDoNotAnswerThemselves) {
  // A handler on the app's side does not answer the app's own calls.
  app.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  EXPECT_EQ(call(app, "x").errorKind, "missing");
}

TEST_F(MethodChannelTest, ReplyFromAnotherThreadArrivesOnTheUiThread) {
  std::shared_ptr<MethodResult> pending;
  host.setMethodCallHandler([&pending](const MethodCall&, std::unique_ptr<MethodResult> r) { pending = std::move(r); });
  QThread* uiThread = QThread::currentThread();
  QThread* answeredOn = nullptr;
  auto task = [&]() -> QCoro::Task<void> {
    co_await app.invokeMethod("slow");
    answeredOn = QThread::currentThread();
  }();
  QTRY_VERIFY(pending != nullptr);
  std::thread other([&pending] { pending->success(EncodableValue(5)); });
  other.join();
  orvo::test::waitFor(std::move(task));
  EXPECT_EQ(answeredOn, uiThread);
}

TEST_F(MethodChannelTest, MalformedCallIsAnsweredWithAnError) {
  host.setMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> r) { r->success(); });
  std::optional<QByteArray> reply;
  bool answered = false;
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
