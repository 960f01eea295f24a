/*
 * Drives the native 3D model screen from both ends: tests act on its widgets while ScriptedViewer
 * sits at the far end of the messenger and records what arrives. The screen fetches the model
 * through the cache, sends "open" once its area is wide enough, and then waits for a "ready" state
 * that carries its own owner number. The fixture adds a fake clock, which moves the eight- and
 * ten-second limits, and a log handler that fills gLog. Channel calls are queued, so tests settle
 * or wait before they read the recorded calls.
 */
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>

#include "app/library/orvo_codex_model_cache.h"
#include "app/library/pages/orvo_codex_model_screen.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/library/codex_model_builders.h"
#include "tests/library/pages/codex_reader_support.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using orvo::engine::BinaryMessenger;
using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;
using orvo::engine::MethodCall;
using orvo::engine::MethodChannel;
using orvo::engine::MethodResult;
using orvo::test::CodexLook;
using orvo::test::TestResponse;

// Global because Qt takes a plain function pointer as message handler, so the lambda that fills it
// cannot capture the fixture. The fixture's constructor clears it for each test.
QStringList gLog;

// The native side as a script: it records every call ("method key=value ...") and answers each with
// success, or with a platform error while failWith is set.
class ScriptedViewer {
 public:
  // Listens on the host end of the messenger, opposite the end given to the screen. It has to
  // exist before the screen opens its view, or the open call finds nobody to answer.
  explicit ScriptedViewer(BinaryMessenger& messenger) : channel_(messenger.hostEnd(), QStringLiteral("orvo/native_model")) {
    channel_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      // The line grows to the method and then " key=value" for each argument in the map's own
      // order, so a test can compare a whole call as one text, such as "visibility owner=3
      // visible=true".
      QString line = QString::fromStdString(call.method);
      arguments.append(call.arguments);
      if (const EncodableMap* map = call.arguments.asMap()) {
        for (const auto& entry : map->entries) {
          line += u' ' + QString::fromStdString(*entry.key.asString()) + u'=';
          // Each value is written by the branch for its type, and a value of another type leaves
          // just "key=". A double such as 1.25 is printed as "1.25".
          if (const auto number = entry.value.asInt()) line += QString::number(*number);
          if (const double* real = std::get_if<double>(&entry.value)) line += QString::number(*real);
          if (const bool* flag = std::get_if<bool>(&entry.value)) line += *flag ? QStringLiteral("true") : QStringLiteral("false");
          if (const std::string* text = entry.value.asString()) line += QString::fromStdString(*text);
        }
      }
      // Recorded before it is answered, so a refused call shows up in calls too.
      calls << line;
      if (failWith) {
        result->error(*failWith);
      } else {
        result->success();
      }
    });
  }
  // The handler captures this, and the messenger outlives the viewer, so without this step a later
  // call would run on a destroyed object.
  ~ScriptedViewer() { channel_.setMethodCallHandler({}); }

  // Cuts each line at its first space, which leaves the method names in the order of the calls.
  QStringList methods() const {
    QStringList names;
    for (const QString& call : calls) names << call.section(u' ', 0, 0);
    return names;
  }
  // Speaks for the native side and waits for the screen's answer, so a test can check the effect
  // right after it returns. The owner is passed in so that a state for a different view can be
  // sent too.
  void sendState(int owner, const std::string& state) {
    EncodableMap map{{EncodableValue("owner"), EncodableValue(owner)}, {EncodableValue("state"), EncodableValue(state)}};
    orvo::test::waitFor(channel_.invokeMethod("modelState", EncodableValue(std::move(map))));
  }

  QStringList calls;
  QList<EncodableValue> arguments;
  // Read at each call, so setting it after construction affects the calls that follow.
  std::optional<std::string> failWith;

 private:
  MethodChannel channel_;
};

class CodexModelScreenTest : public ::testing::Test, public orvo::test::CodexPageFixture {
 protected:
  CodexModelScreenTest() {
    // The messenger is set on the channel class, not on a screen, so it must be in place before a
    // screen is made. The destructor clears it while the messenger it points to still exists.
    OrvoCodexModelChannel::setMessenger(&messenger.appEnd());
    OrvoCodexModelCacheOptions options;
    // A new folder for each test means a model is not in the cache at first and has to be
    // downloaded, which the request counts rely on.
    options.directory = folder.path();
    cache = std::make_shared<OrvoCodexModelCache>(options);
    hosts.serveModel(QStringLiteral("lamp"), orvo::test::glbModel(orvo::test::glbDocument(4, nlohmann::ordered_json::array(), nullptr)));
    gLog.clear();
    // Qt messages go to gLog instead of the usual output until the destructor puts the previous
    // handler back.
    previousHandler_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { gLog << line; });
  }
  ~CodexModelScreenTest() override {
    // The window goes first, while the clock, cache and messenger its screen uses still exist.
    // Running events then lets its last channel calls leave before the messenger is unset.
    window.reset();
    QCoreApplication::processEvents();
    qInstallMessageHandler(previousHandler_);
    OrvoCodexModelChannel::setMessenger(nullptr);
    // These settings belong to one shared instance, so a test that turns animations off would
    // otherwise change the tests that run after it.
    OrvoPlatformSettings::instance().setDisableAnimations(false);
    OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
  }

  OrvoCodexModelScreen* open(QSize size = {640, 480}, const QString& name = QStringLiteral("lamp")) {
    // With the fake clock passed in, the screen's time limits move only when a test advances it.
    page = show(new OrvoCodexModelScreen(hosts.modelUrl(name), QStringLiteral("Bronze lamp"), cache, &clock),
                CodexLook::plain, size);
    return page;
  }
  // Opened is not ready: the view counts as opened before the viewer has reported "ready".
  bool opened() {
    return orvo::test::waitUntil([&] { return page->isOpened(); });
  }
  // Other Qt messages land in gLog as well, so only lines with the screen's own prefix are kept.
  QStringList modelLog() const { return gLog.filter(QStringLiteral("ORVO_NATIVE_MODEL")); }
  OrvoButton* button(const char* name) const { return page->findChild<OrvoButton*>(QLatin1String(name)); }
  // Lets queued channel calls and their answers go through.
  static void settle() {
    // Runs several rounds because handling one call can queue the next, and its answer too. The
    // fixed number suits checks that nothing more arrives, where there is no condition to wait
    // for.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  BinaryMessenger messenger;
  OrvoFakeClock clock;
  QTemporaryDir folder;
  std::shared_ptr<OrvoCodexModelCache> cache;
  OrvoCodexModelScreen* page = nullptr;

 private:
  QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(CodexModelScreenTest, AnInvalidUrlSaysSoAndSendsNothing) {
  // No call is expected; the viewer is there to show that none is sent.
  ScriptedViewer viewer(messenger);
  // The path and extension are those of a model and only the host differs, so it is the host that
  // gets the URL refused.
  page = show(new OrvoCodexModelScreen(QStringLiteral("https://elsewhere.test/artifacts/models/lamp.glb"),
                                       QStringLiteral("Lamp"), cache, &clock),
              CodexLook::plain, {640, 480});
  settle();
  const auto* message = page->findChild<OrvoText*>(QStringLiteral("artifact-model-message"));
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->text(), "Unsupported artifact model URL.");
  // The same URL would be refused again, so no retry is offered.
  EXPECT_FALSE(button("artifact-model-retry")->isVisible());
  EXPECT_TRUE(viewer.calls.isEmpty());
  EXPECT_EQ(hosts.artifacts.requestCount(), 0);
}

TEST_F(CodexModelScreenTest, TheViewOpensOnlyOnceTheAreaIsTwoHundredWide) {
  ScriptedViewer viewer(messenger);
  // One pixel below the limit: the model is fetched and the status reaches "Opening", yet nothing
  // is sent. Widening the window to 200 is then enough to open the view.
  open({199, 480});
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->status() == "Opening native 3D artifact…"; }));
  settle();
  EXPECT_TRUE(viewer.calls.isEmpty());
  window->resize(200, 480);
  ASSERT_TRUE(opened());
  ASSERT_FALSE(viewer.calls.isEmpty());
  const QWidget* area = page->findChild<QWidget*>(QStringLiteral("artifact-model-viewport"));
  const QPoint at = area->mapToGlobal(QPoint(0, 0));
  // The call carries the area's corner in global coordinates, its size, and the path of the cached
  // file rather than the URL.
  EXPECT_EQ(viewer.calls.first(), QStringLiteral("open owner=%1 path=%2 x=%3 y=%4 width=200 height=%5")
                                      .arg(page->owner())
                                      .arg(cache->cachePath(hosts.modelUrl(QStringLiteral("lamp"))))
                                      .arg(at.x())
                                      .arg(at.y())
                                      .arg(area->height()));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return viewer.methods().size() >= 2; }));
  settle();
  // One visibility call and no more: an update sent without a change would show up here as an
  // extra entry.
  EXPECT_EQ(viewer.methods(), (QStringList{"open", "visibility"}));
  EXPECT_EQ(viewer.calls.last(), QStringLiteral("visibility owner=%1 visible=true").arg(page->owner()));
}

TEST_F(CodexModelScreenTest, CoveringReturningAndResizingKeepTheNativeViewInStep) {
  ScriptedViewer viewer(messenger);
  open();
  ASSERT_TRUE(opened());
  settle();
  viewer.calls.clear();
  auto* cover = new QWidget;
  // A pushed route covers the screen without destroying it, so the native view must be hidden and
  // not closed.
  navigator->push(new OrvoRoute(cover, QStringLiteral("cover")));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !viewer.calls.isEmpty(); }));
  settle();
  EXPECT_EQ(viewer.calls, QStringList{QStringLiteral("visibility owner=%1 visible=false").arg(page->owner())});
  viewer.calls.clear();
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return viewer.calls.contains(QStringLiteral("visibility owner=%1 visible=true").arg(page->owner())); }));
  settle();
  viewer.calls.clear();
  window->resize(700, 520);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return viewer.methods().contains("resize"); }));
  // The very first call after the clear already has the new width, so no call with an older size
  // comes before it.
  EXPECT_TRUE(viewer.calls.first().contains(QStringLiteral("width=700")));
}

// The bar's title is a text like every other title: it grows with the text size, and where the bar
// on a phone is too narrow it ends with "…" inside its box, its whole text its name and tooltip.
TEST_F(CodexModelScreenTest, TheTitleFollowsTheTextSizeAndEndsWithAnEllipsisInANarrowBar) {
  // Long enough to be cut at both text sizes on a phone.
  const QString name = QStringLiteral("Bronze lamp from the treasury of the northern kingdom, restored and lit");
  QMap<double, double> pixels;
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    orvo::test::PhoneRig rig(scale);
    auto* screen = new OrvoCodexModelScreen(hosts.modelUrl(QStringLiteral("lamp")), name, cache, &clock);
    ASSERT_TRUE(rig.show(screen));
    auto* title = screen->findChild<OrvoText*>(QStringLiteral("artifact-model-title"));
    ASSERT_TRUE(title);
    // The shown text differs from the name only after the bar has cut it, so this also waits for
    // the layout to be done.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return title->isVisible() && title->text() != name; }));
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width());
    // A text can fit its label while the label itself runs past the window, so the right edge is
    // checked in window coordinates.
    EXPECT_LE(title->mapTo(&rig.window, QPoint(title->width(), 0)).x(), rig.window.width());
    EXPECT_GE(title->height(), title->fontMetrics().height());
    EXPECT_EQ(title->accessibleName(), name);
    ASSERT_TRUE(OrvoTooltip::of(title));
    EXPECT_EQ(OrvoTooltip::of(title)->message(), name);
    pixels[scale] = QFontInfo(title->font()).pixelSize();
  }
  // One pixel is allowed for rounding: a title of 20 pixels at scale 1.0 may have 29 to 31 at 1.5.
  EXPECT_NEAR(pixels[1.5], pixels[1.0] * 1.5, 1.0);
}

TEST_F(CodexModelScreenTest, WithoutANativeViewerRetryUsesANewOwnerAndTheCachedModel) {
  open();
  const auto* message = page->findChild<OrvoText*>(QStringLiteral("artifact-model-message"));
  // No viewer is registered yet, so the open call goes unanswered by a native side, and the screen
  // fails with the message for a device without one.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->hasFailed(); }));
  EXPECT_EQ(message->text(), "The native 3D viewer is unavailable on this device.");
  OrvoButton* retry = button("artifact-model-retry");
  ASSERT_TRUE(retry->isVisible());
  // Taken after the failure, when the model is already in the cache, so the retry must leave this
  // count as it is.
  const int downloads = hosts.artifacts.requestCount();
  const int firstOwner = page->owner();

  ScriptedViewer viewer(messenger);
  click(retry);
  ASSERT_TRUE(opened());
  // A new owner number keeps states meant for the failed view apart from those of the new one.
  EXPECT_GT(page->owner(), firstOwner);
  // The open reaches the viewer after the page has it; the failed view's close may come first.
  const auto opens = [&] { return viewer.calls.filter(QRegularExpression(QStringLiteral("^open "))); };
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !opens().isEmpty(); }));
  EXPECT_TRUE(opens().first().startsWith(QStringLiteral("open owner=%1 ").arg(page->owner()))) << viewer.calls.join(u'|').toStdString();
  EXPECT_EQ(hosts.artifacts.requestCount(), downloads);
}

TEST_F(CodexModelScreenTest, ReadinessComesFromTheCurrentOwnerOnly) {
  ScriptedViewer viewer(messenger);
  open();
  ASSERT_TRUE(opened());
  // A state for another owner must change nothing, not even the status text.
  viewer.sendState(page->owner() + 100, "ready");
  EXPECT_FALSE(page->isReady());
  EXPECT_EQ(page->status(), "Opening native 3D artifact…");
  viewer.sendState(page->owner(), "ready");
  EXPECT_TRUE(page->isReady());
  EXPECT_EQ(page->status(), "");
  // Nine seconds is past the eight-second limit, so "ready" must have ended the wait for it.
  clock.advanceSeconds(9);
  EXPECT_FALSE(page->hasFailed());
  EXPECT_TRUE(modelLog().isEmpty());
}

TEST_F(CodexModelScreenTest, NoReadyWithinEightSecondsFailsAndLogsTheTimeout) {
  ScriptedViewer viewer(messenger);
  open();
  ASSERT_TRUE(opened());
  // The limit is exact: at 7999 ms the screen still waits, and one more millisecond makes 8000 and
  // fails it.
  clock.advanceMillis(7999);
  EXPECT_FALSE(page->hasFailed());
  clock.advanceMillis(1);
  EXPECT_TRUE(page->hasFailed());
  EXPECT_EQ(page->findChild<OrvoText*>(QStringLiteral("artifact-model-message"))->text(),
            "The native 3D artifact is unavailable on this device.");
  EXPECT_EQ(modelLog(), QStringList{"ORVO_NATIVE_MODEL error:readiness-timeout"});
  settle();
  // Running out of time also closes the native view instead of leaving it open behind the message.
  EXPECT_EQ(viewer.methods().last(), "close");
}

TEST_F(CodexModelScreenTest, NativeAndPlatformErrorCodesAreLoggedOnlyInTheirForm) {
  // A code is logged only when it fits a narrow form: "gl-context" does, while capital letters or
  // 49 letters in a row do not. The screen fails with the same text in each row, so a code that
  // does not fit costs only the log line.
  struct Case {
    std::string state;
    QStringList logged;
  } cases[] = {{"error:gl-context", {"ORVO_NATIVE_MODEL error:gl-context"}},
               {"error:GlContext", {}},
               {"error:" + std::string(49, 'a'), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    gLog.clear();
    ScriptedViewer viewer(messenger);
    open();
    ASSERT_TRUE(opened());
    viewer.sendState(page->owner(), c.state);
    EXPECT_TRUE(page->hasFailed());
    EXPECT_EQ(page->status(), "The native 3D artifact is unavailable on this device.");
    EXPECT_EQ(modelLog(), c.logged);
    // The window goes while this row's viewer is still registered, so its last calls do not reach
    // the viewer of the next row.
    window.reset();
    settle();
  }
  gLog.clear();
  ScriptedViewer refusing(messenger);
  // Here the open call itself is refused, which has a status text of its own. The platform's code
  // is logged without the "error:" prefix, and its underscore is accepted.
  refusing.failWith = "viewer_busy";
  open();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->hasFailed(); }));
  EXPECT_EQ(page->status(), "Could not open the native 3D artifact.");
  EXPECT_EQ(modelLog(), QStringList{"ORVO_NATIVE_MODEL viewer_busy"});
}

TEST_F(CodexModelScreenTest, APinchZoomsOnlyBeyondTheDeadBandAndWithinTheClamp) {
  ScriptedViewer viewer(messenger);
  // Wide enough for two touch points 500 pixels to either side of the centre.
  open({1200, 700});
  ASSERT_TRUE(opened());
  settle();
  viewer.calls.clear();
  static QPointingDevice* device = QTest::createTouchDevice();
  QWindow* handle = window->windowHandle();
  const QWidget* area = page->findChild<QWidget*>(QStringLiteral("artifact-model-viewport"));
  // Touch points are given in window coordinates, so the centre is mapped from the model area.
  const QPoint centre = area->mapTo(window.get(), area->rect().center());
  // The points are 1000 apart, so moving one by a pixel gives 1001/1000, a change that lies within
  // the dead band and must send nothing.
  const QPoint left = centre - QPoint(500, 0), right = centre + QPoint(500, 0);
  QTest::touchEvent(handle, device).press(0, left).press(1, right);
  QTest::touchEvent(handle, device).stationary(0).move(1, right + QPoint(1, 0));  // 1.001
  settle();
  // Lifting both fingers ends this pinch, so the next one is measured from its own starting
  // distance.
  QTest::touchEvent(handle, device).release(0, left).release(1, right + QPoint(1, 0));
  settle();
  EXPECT_FALSE(viewer.methods().contains("zoom")) << viewer.calls.join(u'\n').toStdString();
  // From 400 apart to 800 apart in one update: 2.0, sent as the clamp's 1.25.
  QTest::touchEvent(handle, device).press(0, centre - QPoint(200, 0)).press(1, centre + QPoint(200, 0));
  QTest::touchEvent(handle, device).move(0, centre - QPoint(400, 0)).move(1, centre + QPoint(400, 0));
  // Released where the last move ended, so the release adds no change of scale and exactly one
  // zoom is expected.
  QTest::touchEvent(handle, device).release(0, centre - QPoint(400, 0)).release(1, centre + QPoint(400, 0));
  settle();
  const QStringList zooms = viewer.calls.filter(QStringLiteral("zoom"));
  ASSERT_EQ(zooms.size(), 1) << viewer.calls.join(u'\n').toStdString();
  EXPECT_EQ(zooms.first(), QStringLiteral("zoom owner=%1 scale=1.25").arg(page->owner()));

  // A double tap resets the view.
  viewer.calls.clear();
  QTest::mouseDClick(handle, Qt::LeftButton, {}, centre);
  settle();
  EXPECT_EQ(viewer.methods().count("reset"), 1) << viewer.calls.join(u'\n').toStdString();
}

TEST_F(CodexModelScreenTest, ARotationRunsTenSecondsAndNeedsAnimations) {
  ScriptedViewer viewer(messenger);
  open();
  ASSERT_TRUE(opened());
  viewer.sendState(page->owner(), "ready");
  OrvoButton* rotate = button("artifact-model-rotate");
  // The button is awaited rather than assumed, as it is not usable until the screen has handled
  // "ready".
  ASSERT_TRUE(orvo::test::waitUntil([&] { return rotate->isEnabled(); }));
  EXPECT_EQ(rotate->accessibleName(), "Rotate for 10 seconds");
  click(rotate);
  settle();
  EXPECT_TRUE(page->isSpinning());
  EXPECT_EQ(rotate->accessibleName(), "Rotation stops automatically");
  EXPECT_TRUE(viewer.calls.contains(QStringLiteral("spin owner=%1 enabled=true").arg(page->owner())));
  // The screen ends the rotation by its own clock and says so with a spin call, so the stop does
  // not depend on the viewer.
  clock.advanceSeconds(10);
  settle();
  EXPECT_FALSE(page->isSpinning());
  EXPECT_EQ(viewer.calls.last(), QStringLiteral("spin owner=%1 enabled=false").arg(page->owner()));

  // Animations switched off mid-rotation end it at once; the button stays off while they are.
  click(rotate);
  settle();
  ASSERT_TRUE(page->isSpinning());
  OrvoPlatformSettings::instance().setDisableAnimations(true);
  settle();
  EXPECT_FALSE(page->isSpinning());
  EXPECT_EQ(viewer.calls.last(), QStringLiteral("spin owner=%1 enabled=false").arg(page->owner()));
  EXPECT_FALSE(rotate->isEnabled());
  // Only rotation depends on animations; resetting the view stays possible.
  EXPECT_TRUE(button("artifact-model-reset")->isEnabled());
  const int sent = int(viewer.calls.size());
  // Called past the disabled button: rotate() has to check the setting itself and send nothing.
  page->rotate();
  settle();
  EXPECT_EQ(viewer.calls.size(), sent);
}

TEST_F(CodexModelScreenTest, LeavingClosesTheNativeViewOncePerOwner) {
  // Still downloading: only "close".
  {
    // The enclosing block ends this viewer before the next one registers on the same channel.
    ScriptedViewer viewer(messenger);
    auto gate = std::make_shared<orvo::test::TestGate>();
    TestResponse held = orvo::test::CodexHosts::binary(
        orvo::test::glbModel(orvo::test::glbDocument(4, nlohmann::ordered_json::array(), nullptr)));
    // The gate holds back the answer, so the download is sure to be still running when the screen
    // goes; the request count shows that it has begun.
    held.heldBy = gate;
    hosts.serveModel(QStringLiteral("slow"), held);
    open({640, 480}, QStringLiteral("slow"));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return hosts.artifacts.requestCount() == 1; }));
    // Read now, because the page is gone once the window is reset.
    const int owner = page->owner();
    window.reset();
    settle();
    // No view was opened, so there is none to hide and no "visibility" call comes before the
    // close.
    EXPECT_EQ(viewer.calls, QStringList{QStringLiteral("close owner=%1").arg(owner)});
    // The held answer arrives after the screen is destroyed, so the test also covers a download
    // that ends too late.
    gate->release();
    settle();
  }
  // Opened: "visibility" false, then "close"; a failure afterwards sends no second "close".
  ScriptedViewer viewer(messenger);
  open();
  ASSERT_TRUE(opened());
  settle();
  const int owner = page->owner();
  viewer.calls.clear();
  window.reset();
  settle();
  // The comparison is exact, so the order counts: the view is hidden first and closed after that.
  EXPECT_EQ(viewer.calls, (QStringList{QStringLiteral("visibility owner=%1 visible=false").arg(owner),
                                       QStringLiteral("close owner=%1").arg(owner)}));
  viewer.calls.clear();
  open();
  ASSERT_TRUE(opened());
  viewer.sendState(page->owner(), "error:lost");
  settle();
  window.reset();
  settle();
  // The error has already closed the view, so destroying the window must not send "close" for the
  // same owner again.
  EXPECT_EQ(viewer.calls.filter(QStringLiteral("close")).size(), 1);
}

}  // namespace
