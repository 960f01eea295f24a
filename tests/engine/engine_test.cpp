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

FirstFrameGate* gFirstFrame = nullptr;

QWidget* testEntry(const AppLaunch& launch) {
  gSeenArguments = launch.arguments;
  gFirstFrame = launch.firstFrame;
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

// Runs what is queued now; a callback that was not released stays unfired however often this runs.
void runQueuedEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The app keeps the first frame back for what it must show: the frame's callback waits until every
// hold is released or has run out of time, and only the first frame can be held.
TEST(Engine, AHeldFirstFrameWaitsForEveryHoldOrItsLimit) {
  constexpr int kLong = 60000;
  struct Row {
    const char* what;
    std::vector<int> limits;  // one hold each
    int releasedBeforeFrame;  // the first this many holds are released before the frame
    int releasedAfterFrame;   // then this many more, one at a time, checking before each
    bool firesAtOnce;         // once the frame is produced (after the releases before it)
  } rows[] = {
      {"no hold", {}, 0, 0, true},
      {"one hold, released", {kLong}, 0, 1, false},
      {"two holds wait for both", {kLong, kLong}, 0, 2, false},
      {"a hold released before the frame", {kLong}, 1, 0, true},
      {"a hold that is never released runs out", {20}, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EngineViewController controller(100, 100, testProject());
    Engine* engine = controller.engine();
    std::vector<int> holds;
    for (int limit : row.limits) {
      holds.push_back(engine->holdFirstFrame(limit));
      EXPECT_NE(holds.back(), 0);
    }
    int fired = 0;
    engine->setNextFrameCallback([&fired] { ++fired; });
    for (int i = 0; i < row.releasedBeforeFrame; ++i) engine->releaseFirstFrame(holds[i]);
    controller.forceRedraw();
    if (row.firesAtOnce) {
      ASSERT_TRUE(orvo::test::waitUntil([&] { return fired == 1; }));
      continue;
    }
    for (int i = row.releasedBeforeFrame; i < row.releasedBeforeFrame + row.releasedAfterFrame; ++i) {
      runQueuedEvents();
      EXPECT_EQ(fired, 0) << "hold " << i << " is still open";
      engine->releaseFirstFrame(holds[i]);
      engine->releaseFirstFrame(holds[i]);  // a second release of the same hold changes nothing
    }
    ASSERT_TRUE(orvo::test::waitUntil([&] { return fired == 1; }));
    runQueuedEvents();
    EXPECT_EQ(fired, 1);

    // The first frame is out: a hold now is none, and the next frame's callback does not wait.
    EXPECT_EQ(engine->holdFirstFrame(kLong), 0);
    engine->setNextFrameCallback([&fired] { ++fired; });
    controller.forceRedraw();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return fired == 2; }));
  }
}

TEST(Engine, TheAppIsGivenTheFirstFrameGate) {
  EngineViewController controller(100, 100, testProject());
  EXPECT_EQ(gFirstFrame, controller.engine());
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
