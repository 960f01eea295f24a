#include <gtest/gtest.h>

#include <QtTest/QTest>
#include "tests/support/orvo_wait.h"

#include "engine/engine.h"
#include "engine/method_channel.h"

using namespace orvo::engine;

namespace {

QStringList gSeenArguments;
MessengerEnd* gAppMessenger = nullptr;

// The app's root, counting the paints it gets.
class CountingRoot : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

QWidget* testEntry(const AppLaunch& launch) {
  gSeenArguments = launch.arguments;
  gAppMessenger = launch.messenger;
  return new CountingRoot;
}

EngineProject testProject() {
  EngineProject project = EngineProject::fromFolder(QStringLiteral("data"));
  project.entryPointArguments = {QStringLiteral("--one"), QString()};
  project.inProcessEntryPoint = &testEntry;
  return project;
}

TEST(Engine, ViewFiresItsNextFrameCallbackOnce) {
  EngineViewController controller(320, 200, testProject());
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_NE(controller.view(), nullptr);
  EXPECT_EQ(controller.view()->size(), QSize(320, 200));
  ASSERT_NE(controller.view()->root(), nullptr);
  EXPECT_EQ(gSeenArguments, (QStringList{QStringLiteral("--one"), QString()}));

  int fired = 0;
  controller.engine()->setNextFrameCallback([&fired] { ++fired; });
  controller.forceRedraw();  // hidden: the frame is rendered off screen
  QTRY_COMPARE(fired, 1);
  auto* root = static_cast<CountingRoot*>(controller.view()->root());
  EXPECT_EQ(root->paints, 0) << "the app paints once it is on screen, not for the hidden frame";

  controller.view()->show();
  controller.forceRedraw();
  QTRY_VERIFY(root->paints >= 1);  // on screen the app paints
  QTest::qWait(50);  // time for a wrong second callback
  EXPECT_EQ(fired, 1);
}

TEST(Engine, MethodCallRoundTripsBetweenAppAndHost) {
  EngineViewController controller(100, 100, testProject());
  MethodChannel host(controller.engine()->hostMessenger(), QStringLiteral("orvo/session_vault"));
  host.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "load") {
      result->success(EncodableValue("stored"));
    } else {
      result->notImplemented();
    }
  });
  ASSERT_NE(gAppMessenger, nullptr);
  MethodChannel app(*gAppMessenger, QStringLiteral("orvo/session_vault"));
  EXPECT_EQ(orvo::test::waitFor(app.invokeMethod("load")), EncodableValue("stored"));
  EXPECT_THROW(orvo::test::waitFor(app.invokeMethod("other")), NotImplementedError);
}

TEST(Engine, PluginRegistrarsAreKeptByName) {
  EngineViewController controller(100, 100, testProject());
  Engine* engine = controller.engine();
  PluginRegistrar& first = engine->pluginRegistrar(QStringLiteral("connectivity"));
  engine->pluginRegistrar(QStringLiteral("webrtc"));
  EXPECT_EQ(&engine->pluginRegistrar(QStringLiteral("connectivity")), &first);
  EXPECT_EQ(engine->registeredPlugins(), (QStringList{QStringLiteral("connectivity"), QStringLiteral("webrtc")}));
}

TEST(Engine, MissingAppLibraryGivesNoEngine) {
  EngineProject project = EngineProject::fromFolder(QStringLiteral("/nonexistent-orvo-data"));
  EngineViewController controller(100, 100, project);
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
}

}  // namespace
