/*
 * Runs the application's startup and checks what it chooses, where it keeps its files and what it
 * leaves behind. Some tests start an OrvoAppRun with a made-up environment and fake services, so
 * that each choice can be read off the run or the fixture. The others go through the real entry
 * point with an in-process messenger and look at the widget it returns. Destroying that widget
 * ends the run, after which the host's messenger and first-frame gate must see nothing more from
 * it.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_preferences.h"
#include "app/chrome/orvo_appearance.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/shell/orvo_app_main.h"
#include "app/shell/orvo_shell_wiring.h"
#include "app/toolkit/orvo_first_frame.h"
#include "app/toolkit/orvo_image_cache.h"
#include "engine/binary_messenger.h"
#include "engine/engine.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  // Both controller factories return a signed-out controller, so startup goes the same way after
  // either. Only the name each one adds to the shared list tells which was called.
  OrvoStartupSources sources(OrvoEnvironmentMap environment) {
    OrvoStartupSources s;
    s.environment = std::move(environment);
    s.workingDirectory = QStringLiteral("/work/dir");
    s.signedOut = [this] {
      made << "signedOut";
      return OrvoAuthController::signedOut();
    };
    s.create = [this] {
      made << "create";
      return OrvoAuthController::signedOut();
    };
    return s;
  }
  VelmorOsPinephoneApp::Services services() {
    VelmorOsPinephoneApp::Services s;
    // The coroutine hands out a plain pointer to the fixture's preferences, which outlive the runs
    // because those are locals of the tests.
    OrvoPreferences* store = &preferences;
    s.openPreferences = [store]() -> QCoro::Task<OrvoPreferences*> { co_return store; };
    return s;
  }

  // Declared before the preferences, whose file path is built from it.
  TempHome home;
  OrvoPreferences preferences{home.path("preferences.json")};
  QStringList made;
};

TEST_F(StartupTest, OnlyTestModeTruePicksTheSignedOutController) {
  // The value must be exactly "true": another case, a leading space or "1" all select the normal
  // controller, as does an unset variable.
  const std::pair<std::optional<QString>, QString> rows[] = {
      {QStringLiteral("true"), "signedOut"}, {QStringLiteral("1"), "create"}, {QStringLiteral("TRUE"), "create"},
      {QStringLiteral(" true"), "create"},   {std::nullopt, "create"},
  };
  for (const auto& [value, expected] : rows) {
    // Cleared for each row, so the comparison below also proves that one factory ran, once, and
    // the other not at all.
    made.clear();
    OrvoEnvironmentMap environment{{"HOME", home.home()}};
    if (value) environment.insert("ORVO_TEST_MODE", *value);
    OrvoAppRun run;
    orvo::test::waitFor(run.start(sources(environment), services()));
    EXPECT_EQ(made, QStringList({expected})) << value.value_or("unset").toStdString();
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(run.root()->parentWidget(), &run);
  }
}

TEST_F(StartupTest, TheTextSizeFileLiesUnderHomeOrElseTheWorkingDirectory) {
  struct Row {
    OrvoEnvironmentMap environment;
    QString file;
  };
  // HOME is used when set, USERPROFILE when it is the one given, and the working directory from
  // sources() when there is neither.
  const Row rows[] = {
      {{{"HOME", "/home/ada"}}, "/home/ada/.local/share/orvo/text-size"},
      {{{"USERPROFILE", "/profiles/ada"}}, "/profiles/ada/.local/share/orvo/text-size"},
      {{}, "/work/dir/.local/share/orvo/text-size"},
  };
  for (const Row& row : rows) {
    OrvoAppRun run;
    orvo::test::waitFor(run.start(sources(row.environment), services()));
    ASSERT_NE(run.textSize(), nullptr);
    EXPECT_EQ(run.textSize()->file(), row.file);
  }
  // Opening a file for writing does not create its folders, so they are made first. The number is
  // written with a line end, which the reader has to accept.
  QDir().mkpath(home.path(".local/share/orvo"));
  QFile file(home.path(".local/share/orvo/text-size"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("1.3\n");
  file.close();
  OrvoAppRun run;
  orvo::test::waitFor(run.start(sources({{"HOME", home.home()}}), services()));
  EXPECT_DOUBLE_EQ(run.textSize()->value(), 1.3);
}

TEST_F(StartupTest, TheImageCacheIsBoundedBeforeTheRootIsBuilt) {
  // Starts from limits that differ from the expected ones, so the values seen below can only have
  // been set by the run.
  OrvoImageCache::instance().setMaximumSize(1000);
  OrvoImageCache::instance().setMaximumSizeBytes(1 << 30);
  std::optional<std::pair<int, qint64>> seen;
  auto s = services();
  // The builder serves as a probe: it runs while the root is being built, notes the cache limits
  // at that moment and supplies no home widget.
  s.homeBuilder = [&seen](const OrvoHomeShellInputs&) -> QWidget* {
    seen = {OrvoImageCache::instance().maximumSize(), OrvoImageCache::instance().maximumSizeBytes()};
    return nullptr;
  };
  OrvoAppRun run;
  orvo::test::waitFor(run.start(sources({}), std::move(s)));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->first, 56);
  // 28 * 1024 * 1024 bytes.
  EXPECT_EQ(seen->second, 29360128);
}

TEST_F(StartupTest, TheRootIsInPlaceWhenTheEntryPointReturns) {
  orvo::engine::BinaryMessenger messenger;
  orvo::engine::AppLaunch launch;
  launch.messenger = &messenger.appEnd();
  std::unique_ptr<QWidget> shown(orvo::shell::orvoAppMain(launch));
  ASSERT_NE(shown, nullptr);
  // No events are processed between the entry point's return and this lookup, so the root cannot
  // come from later work.
  auto* root = shown->findChild<VelmorOsPinephoneApp*>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->windowTitle(), "TAMBERLO");
  EXPECT_EQ(PinephonePlatformInfo::current().operatingSystem, "linux");
  EXPECT_FALSE(PinephonePlatformInfo::current().nativeLinux);
}

// The run hands the host's first-frame gate to the parts that hold the first frame, each hold
// bounded, and takes it back when it ends.
TEST_F(StartupTest, TheRunHoldsTheFirstFrameThroughTheHostsGateWhileItLives) {
  class Gate : public orvo::engine::FirstFrameGate {
   public:
    // Ids count up from 1 with the length of the list. Clearing the list therefore restarts them,
    // which the test below relies on.
    int holdFirstFrame(int limitMs) override {
      limits.push_back(limitMs);
      return int(limits.size());
    }
    void releaseFirstFrame(int id) override { released.push_back(id); }
    std::vector<int> limits, released;
  } gate;
  orvo::engine::BinaryMessenger messenger;
  orvo::engine::AppLaunch launch;
  launch.messenger = &messenger.appEnd();
  launch.firstFrame = &gate;
  auto shown = std::unique_ptr<QWidget>(orvo::shell::orvoAppMain(launch));
  ASSERT_NE(shown, nullptr);
  // Forgets the holds taken during startup, so the next one is the only entry and gets id 1.
  gate.limits.clear();
  gate.released.clear();
  std::optional<OrvoFirstFrameHold> hold;
  hold.emplace();
  ASSERT_EQ(gate.limits.size(), 1u);
  EXPECT_GT(gate.limits[0], 0);
  EXPECT_LE(gate.limits[0], 1000) << "a late part never keeps the window away for long";
  hold.reset();
  EXPECT_EQ(gate.released, std::vector<int>{1});
  // Whatever the home held is released or runs out in the host; once the run is gone nothing
  // reaches its gate.
  shown.reset();
  // The list still has the earlier hold in it. Once emptied, any entry would mean that the new
  // hold reached the gate of the ended run.
  gate.limits.clear();
  hold.emplace();
  hold.reset();
  EXPECT_TRUE(gate.limits.empty());
}

// A run leaves nothing hooked to the host's messenger once it ends: a channel still listening
// would answer the host for a run that is gone, and the next wiring would unhook it from a
// messenger that may no longer exist.
TEST_F(StartupTest, AnEndedRunLeavesNoChannelOnTheMessenger) {
  // Lives outside the block, so it is still there to be asked after the run has ended.
  orvo::engine::BinaryMessenger messenger;
  {
    orvo::engine::AppLaunch launch;
    launch.messenger = &messenger.appEnd();
    std::unique_ptr<QWidget> shown(orvo::shell::orvoAppMain(launch));
    ASSERT_NE(shown, nullptr);
  }
  for (const char* channel : {"orvo/native_apps", "orvo/youtube_player", "orvo/terminal"}) {
    SCOPED_TRACE(channel);
    bool answered = false;
    // Starts with a value, so an empty reply at the end must have come from the callback and not
    // from the initial state.
    std::optional<QByteArray> reply = QByteArray("unset");
    // The length is given because the message contains a zero byte, at which a plain C string
    // would end.
    messenger.hostEnd().send(QString::fromLatin1(channel), QByteArray("\x07\x00", 2), [&](std::optional<QByteArray> bytes) {
      reply = std::move(bytes);
      answered = true;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(reply.has_value());
  }
  OrvoShellRegistry wired;
  orvoWireShell(wired, nullptr);
}

}  // namespace
}  // namespace orvo::test
