/*
 * Tests how pointer input, drag velocity and desktop accessibility settings reach widgets. The
 * router tests send synthetic touch, mouse and pen events to a real window and compare what two
 * nested listeners record, in order. The velocity tests feed timed samples to a fresh tracker for
 * each case. The settings tests first drive a fake desktop through the platform settings into a
 * media scope, then read the same kind of values over D-Bus from a fake portal, where answers
 * arrive later and must be waited for.
 */
#include <gtest/gtest.h>

#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QPointingDevice>
#include <array>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_velocity_tracker.h"
#include "tests/support/orvo_test_portal.h"
#include "tests/support/orvo_test_tablet.h"
#include "tests/support/orvo_wait.h"

namespace {

using Phase = OrvoPointerEvent::Phase;

// One event as one listener heard it; the order of these records is what shows that the inner area
// comes before the outer.
struct Heard {
  QString who;
  Phase phase;
  int pointer;
  QPoint at;  // in window coordinates
  bool touch;
};

// A window with a full-size area and an inner area at (100, 100) 200 x 200, both listening.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listeners are attached before the window is shown, and the wait for exposure comes last,
    // so that every test starts with a native window that can receive events.
    window.resize(600, 400);
    outer = new QWidget(&window);
    outer->setGeometry(0, 0, 600, 400);
    inner = new QWidget(outer);
    inner->setGeometry(100, 100, 200, 200);
    listen(outer, QStringLiteral("outer"));
    listen(inner, QStringLiteral("inner"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  void listen(QWidget* area, const QString& who) {
    new OrvoPointerListener(area, [this, who](const OrvoPointerEvent& e) {
      // Both areas record into one list, and mapping the global position back to the window lets
      // their points be compared whichever area heard the event.
      heard.append({who, e.phase, e.pointer, window.mapFromGlobal(e.globalPosition).toPoint(), e.touch});
      // Full events are kept for the outer area only, since an event over the inner area is heard
      // by both and would otherwise appear twice.
      if (who == QLatin1String("outer")) events.append(e);
    });
  }

  // The native window exists only once the widget has been shown, so this is of use after SetUp
  // and not before.
  QWindow* handle() { return window.windowHandle(); }

  std::string trace() const {
    // Indexed by the numeric value of the phase, so the names must stay in the order of the Phase
    // enumerators, and a new phase needs a name here. The table in the device test below follows
    // the same order.
    static const char* names[] = {"down", "move", "up", "cancel", "hover"};
    QStringList out;
    for (const Heard& h : heard) out << h.who + QLatin1Char(' ') + QLatin1String(names[int(h.phase)]);
    return out.join(QStringLiteral(", ")).toStdString();
  }

  QWidget window;
  // Both are freed through their Qt parents: the window deletes outer, and outer deletes inner.
  QWidget* outer = nullptr;
  QWidget* inner = nullptr;
  QList<Heard> heard;
  QList<OrvoPointerEvent> events;  // as the outer area heard them
};

TEST_F(RouterTest, ATouchIsHeardOnceInnermostFirstAndFollowedUntilItLifts) {
  // Static, so that the touch device is registered once and serves every run of this test in the
  // process.
  static QPointingDevice* screen = QTest::createTouchDevice();
  // Each statement sends its event at once, because the temporary sequence commits when it is
  // destroyed at the end of the statement.
  QTest::touchEvent(handle(), screen).press(3, QPoint(150, 150));
  // The inner area spans x from 100 to 299, so 400 is outside it; it must still hear the move and
  // the release because the touch began there.
  QTest::touchEvent(handle(), screen).move(3, QPoint(400, 150));
  QTest::touchEvent(handle(), screen).release(3, QPoint(500, 150));
  // No widget takes the touch, so Qt also makes mouse events of it: they are not heard again.
  EXPECT_EQ(trace(), std::string("inner down, outer down, inner move, outer move, inner up, outer up"));
  ASSERT_FALSE(heard.isEmpty());
  EXPECT_TRUE(heard.first().touch);
  EXPECT_EQ(heard.first().pointer, 3);
  EXPECT_EQ(heard.last().at, QPoint(500, 150)) << "followed outside the inner area";

  heard.clear();
  QTest::touchEvent(handle(), screen).press(4, QPoint(20, 20));
  QTest::touchEvent(handle(), screen).release(4, QPoint(20, 20));
  EXPECT_EQ(trace(), std::string("outer down, outer up")) << "a touch outside the inner area";
}

TEST_F(RouterTest, TheMouseIsOnePointerAndHoversOnlyOverAnArea) {
  // Puts the mouse at a known place outside the inner area first; whatever hovers this makes are
  // cleared, so the trace starts with the move onto the inner area.
  QTest::mouseMove(handle(), QPoint(50, 50));
  heard.clear();
  QTest::mouseMove(handle(), QPoint(150, 150));
  QTest::mousePress(handle(), Qt::LeftButton, {}, QPoint(150, 150));
  // A second button pressed while the first is held adds no down, and releasing it adds no up: the
  // pointer goes up only when the last button does. The move between them is therefore a move and
  // not a hover.
  QTest::mousePress(handle(), Qt::RightButton, {}, QPoint(150, 150));
  QTest::mouseMove(handle(), QPoint(160, 150));
  QTest::mouseRelease(handle(), Qt::RightButton, {}, QPoint(160, 150));
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, QPoint(160, 150));
  EXPECT_EQ(trace(), std::string("inner hover, outer hover, inner down, outer down, inner move, outer move, inner up, outer up"));
  ASSERT_FALSE(heard.isEmpty());
  EXPECT_EQ(heard.last().pointer, kOrvoMousePointerId);
  EXPECT_FALSE(heard.last().touch);
  EXPECT_EQ(heard.last().at, QPoint(160, 150));

  inner->hide();
  // Moves the mouse before clearing, so that a hover on the way to the click does not get into the
  // trace.
  QTest::mouseMove(handle(), QPoint(150, 150));
  heard.clear();
  QTest::mouseClick(handle(), Qt::LeftButton, {}, QPoint(150, 150));
  EXPECT_EQ(trace(), std::string("outer down, outer up")) << "a hidden area hears nothing";
}

TEST_F(RouterTest, EachPointerSaysItsDeviceButtonsAndPressure) {
  using D = OrvoPointerDevice;
  // One device's gesture and what the outer area should hear of it. The trace leaves hovers out,
  // and the device, pointer, buttons and pressure are those of the first event that remains, the
  // down.
  struct Case {
    const char* name;
    std::function<void(QWindow*)> drive;
    std::string trace;
    D device;
    int pointer;
    Qt::MouseButtons downButtons;
    double downPressure;
  };
  static QPointingDevice* screen = QTest::createTouchDevice();
  const QList<Case> cases = {
      {"touch", [](QWindow* w) {
         // The gestures in this table stay left of x = 100, so the inner area has no part in them.
         QTest::touchEvent(w, screen).press(5, QPoint(50, 50));
         QTest::touchEvent(w, screen).move(5, QPoint(60, 50));
         QTest::touchEvent(w, screen).release(5, QPoint(60, 50));
       }, "outer down, outer move, outer up", D::touch, 5, Qt::LeftButton, 1},
      {"secondary mouse button", [](QWindow* w) {
         QTest::mousePress(w, Qt::RightButton, {}, QPoint(50, 50));
         QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(50, 50));
       }, "outer down, outer up", D::mouse, kOrvoMousePointerId, Qt::RightButton, 1},
      // Nobody takes the tablet events, so Qt makes mouse events of them too: one pointer is heard.
      {"pen tip", [](QWindow* w) {
         orvo::test::TestPen pen;
         // The pressures differ at each step, so the expected 0.25 can only come from the press
         // and not from a later move.
         pen.press(w, QPointF(50, 50), 0.25);
         pen.move(w, QPointF(70, 50), 0.5);
         pen.move(w, QPointF(90, 50), 0.75);
         pen.release(w, QPointF(90, 50));
       }, "outer down, outer move, outer move, outer up", D::stylus, kOrvoStylusPointerId, Qt::LeftButton, 0.25},
      {"pen eraser end", [](QWindow* w) {
         // The flag turns the pen round: the pointer id stays that of the stylus, but the device
         // must be invertedStylus.
         orvo::test::TestPen eraser(true);
         eraser.press(w, QPointF(50, 50), 1);
         eraser.release(w, QPointF(50, 50));
       }, "outer down, outer up", D::invertedStylus, kOrvoStylusPointerId, Qt::LeftButton, 1},
  };
  for (const Case& c : cases) {
    heard.clear();
    events.clear();
    c.drive(handle());
    QStringList outer;
    for (const Heard& h : heard) {
      if (h.who == QLatin1String("outer") && h.phase != Phase::hover) outer << h.who + QLatin1Char(' ') + QLatin1String(std::array{"down", "move", "up", "cancel", "hover"}[int(h.phase)]);
    }
    EXPECT_EQ(outer.join(QStringLiteral(", ")).toStdString(), c.trace) << c.name;
    // Hovers may come before the press, and with them gone first() is the down event that the
    // checks below are about.
    events.removeIf([](const OrvoPointerEvent& e) { return e.phase == Phase::hover; });
    // Stops here if nothing was heard, since first() on an empty list is not allowed.
    ASSERT_FALSE(events.isEmpty()) << c.name;
    EXPECT_EQ(events.first().device, c.device) << c.name;
    EXPECT_EQ(events.first().pointer, c.pointer) << c.name;
    EXPECT_EQ(events.first().buttons, c.downButtons) << c.name;
    EXPECT_NEAR(events.first().pressure, c.downPressure, 1e-6) << c.name;
    EXPECT_EQ(events.first().isStylus(), c.device == D::stylus || c.device == D::invertedStylus) << c.name;
  }

  // A pen above the window without touching hovers, as a stylus.
  heard.clear();
  events.clear();
  orvo::test::TestPen pen;
  pen.hover(handle(), QPointF(40, 40));
  // Exactly one event: the hover must not be heard a second time as a mouse event.
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.first().phase, Phase::hover);
  EXPECT_EQ(events.first().device, D::stylus);
}

TEST_F(RouterTest, AListenerMadeBeforeItsWindowJoinsWhenShown) {
  QWidget later;
  later.resize(100, 100);
  int downs = 0;
  // The listener is made while the widget has no native window yet, so it can only hear the click
  // if it joins the window when that is shown. The comparison adds 1 for a down and 0 for other
  // phases.
  new OrvoPointerListener(&later, [&](const OrvoPointerEvent& e) { downs += e.phase == Phase::down; });
  later.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));
  QTest::mouseClick(later.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(downs, 1);
}

// The desktop's settings as a test sets them.
class FakeDesktop : public OrvoDesktopSettings {
 public:
  // An empty value means that the desktop says nothing about the setting, which differs from
  // saying false.
  std::optional<bool> animations;
  std::optional<bool> contrast;
  std::optional<bool> animationsEnabled() const override { return animations; }
  std::optional<bool> highContrast() const override { return contrast; }
  // Stores both values before announcing them once, so whoever reads on the signal sees the new
  // pair and a double change counts as one.
  void set(std::optional<bool> a, std::optional<bool> c) {
    animations = a;
    contrast = c;
    Q_EMIT changed();
  }
};

// Samples as (milliseconds, x, y).
struct VelocityCase {
  const char* name;
  QList<std::array<double, 3>> samples;
  // In pixels per second, while the samples are in milliseconds: -5 pixels in 50 ms is -100.
  QPointF expected;
};

TEST(VelocityTracker, FitsALineThroughTheLast100Milliseconds) {
  const QList<VelocityCase> cases = {
      {"no samples", {}, {0, 0}},
      {"one sample", {{0, 5, 5}}, {0, 0}},
      {"steady to the right", {{0, 0, 0}, {10, 10, 0}, {20, 20, 0}}, {1000, 0}},
      {"up and to the left", {{0, 0, 0}, {50, -5, -10}}, {-100, -200}},
      {"one time stamp", {{7, 0, 0}, {7, 30, 30}}, {0, 0}},
      // A slow drag that ends in a flick: only the flick's samples are within the window.
      {"old samples drop out", {{0, 0, 0}, {500, 5, 0}, {600, 6, 0}, {770, 20, 0}, {780, 30, 0}, {790, 40, 0}}, {1000, 0}},
      {"a gap leaves one sample", {{0, 0, 0}, {101, 100, 0}}, {0, 0}},
      {"time running back starts afresh", {{1000, 0, 0}, {1010, 50, 0}, {5, 0, 0}, {15, 0, 3}}, {0, 300}},
      {"noisy line", {{0, 0, 0}, {10, 1, 0}, {20, 1, 0}, {30, 3, 0}}, {90, 0}},
  };
  for (const VelocityCase& c : cases) {
    OrvoVelocityTracker tracker;
    // The tracker takes microseconds, hence the factor of 1000.
    for (const auto& s : c.samples) tracker.add(qint64(s[0] * 1000), QPointF(s[1], s[2]));
    // The velocity is the slope of a least-squares line, not last minus first. For the noisy line
    // the mean is 15 ms and 1.25 pixels, the slope is 45 / 500 = 0.09 pixels per ms, so 90 a
    // second; the end points alone would give 100.
    const QPointF v = tracker.velocity();
    EXPECT_NEAR(v.x(), c.expected.x(), 1e-6) << c.name;
    EXPECT_NEAR(v.y(), c.expected.y(), 1e-6) << c.name;
  }
}

TEST(PlatformSettings, FollowTheDesktopAndReachTheMediaScope) {
  auto owned = std::make_unique<FakeDesktop>();
  // Ownership moves into the settings below, so this plain pointer is kept to change the desktop
  // afterwards; it is good only as long as the settings live.
  FakeDesktop* desktop = owned.get();
  // Set before the settings are made and without a signal, so the first check shows that the
  // starting value is read as well as later changes.
  desktop->animations = false;
  OrvoPlatformSettings settings(std::move(owned));
  EXPECT_TRUE(settings.disableAnimations());
  EXPECT_FALSE(settings.highContrast()) << "what the desktop does not say stays off";

  OrvoMediaScope scope(&settings);
  auto* page = new QWidget;
  scope.setChild(page);
  EXPECT_TRUE(OrvoMediaScope::disableAnimationsOf(page));
  int changes = 0;
  QObject::connect(&scope, &OrvoScopeWidget::changed, [&] { ++changes; });
  EXPECT_FALSE(OrvoMediaScope::highContrastOf(page));
  // Animations come back and contrast goes on in one announcement, so the scope must report one
  // change and not two.
  desktop->set(true, true);
  EXPECT_FALSE(OrvoMediaScope::disableAnimationsOf(page));
  EXPECT_TRUE(settings.highContrast());
  EXPECT_TRUE(OrvoMediaScope::highContrastOf(page));
  EXPECT_EQ(changes, 1);
  desktop->set(true, false);
  EXPECT_FALSE(OrvoMediaScope::highContrastOf(page));
  EXPECT_EQ(changes, 2) << "a change of contrast alone reaches the pages";
  // When the desktop stops saying anything, both settings fall back to off instead of keeping
  // their last values.
  desktop->set(std::nullopt, std::nullopt);
  EXPECT_FALSE(settings.disableAnimations());
  EXPECT_FALSE(settings.highContrast());
  // A widget with no media scope above it gets the default, false.
  QWidget alone;
  EXPECT_FALSE(OrvoMediaScope::highContrastOf(&alone));

  OrvoPlatformSettings silent;
  EXPECT_FALSE(silent.disableAnimations());
}

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so machines without a bus report a skip
    // and not a failure.
    if (!portal.isRunning()) GTEST_SKIP() << "no D-Bus daemon here";
  }
  // Waits until the source has asked for every key it reads and taken in every answer (each
  // call's watcher goes once its answer is handled).
  void settle(const QObject* source, int reads = 4) {
    // The reads are awaited first, because an empty list of watchers could also mean that the
    // calls have not been made yet. The count runs over the portal's whole life, so a test with
    // several sources passes the running total.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return portal.readCount() >= reads; }));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return source->findChildren<QDBusPendingCallWatcher*>().isEmpty(); }));
  }
  orvo::test::FakeSettingsPortal portal;
};

TEST_F(PortalTest, ReadsTheDesktopsAnimationAndContrastSettings) {
  struct Case {
    const char* name;
    // Each entry is a settings group, a key in it and the value the portal will answer with.
    QList<std::tuple<const char*, const char*, QVariant>> values;
    std::optional<bool> animations;
    std::optional<bool> contrast;
  };
  const Case cases[] = {
      {"nothing set", {}, std::nullopt, std::nullopt},
      {"GNOME animations off", {{"org.gnome.desktop.interface", "enable-animations", false}}, false, std::nullopt},
      {"KDE animation factor 0", {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", 0.0}}, false, std::nullopt},
      {"KDE animation factor 0.5", {{"org.kde.kdeglobals.KDE", "AnimationDurationFactor", 0.5}}, true, std::nullopt},
      {"portal contrast high", {{"org.freedesktop.appearance", "contrast", QVariant::fromValue(1u)}}, std::nullopt, true},
      {"GNOME high contrast", {{"org.gnome.desktop.a11y.interface", "high-contrast", true}}, std::nullopt, true},
      {"portal contrast wins over GNOME",
       {{"org.freedesktop.appearance", "contrast", QVariant::fromValue(0u)},
        {"org.gnome.desktop.a11y.interface", "high-contrast", true}},
       std::nullopt, false},
  };
  // Grows by the four reads of each new source: the second case waits for 8, the third for 12.
  int reads = 0;
  for (const Case& c : cases) {
    // The values are in place before the source exists, so this test covers the first read and not
    // the following of changes.
    for (const auto& [group, key, value] : c.values) portal.setValue(group, key, value, false);
    auto source = orvoPortalDesktopSettings(portal.clientBus());
    reads += 4;
    settle(source.get(), reads);
    EXPECT_EQ(source->animationsEnabled(), c.animations) << c.name;
    EXPECT_EQ(source->highContrast(), c.contrast) << c.name;
    // Empties the portal so that one case's values do not answer the next case's reads.
    portal.clear();
  }
}

TEST_F(PortalTest, FollowsChangesTheDesktopAnnounces) {
  std::unique_ptr<OrvoDesktopSettings> source = orvoPortalDesktopSettings(portal.clientBus());
  // Taken before the move, since settle needs the object itself to look for its pending calls.
  const QObject* reading = source.get();
  OrvoPlatformSettings settings(std::move(source));
  // The first answers must be in before anything changes; otherwise the new value could arrive
  // through a first read and the test would not show that announcements are followed.
  settle(reading);
  EXPECT_FALSE(settings.disableAnimations());
  portal.setValue("org.gnome.desktop.interface", "enable-animations", false);
  // The announcement crosses the bus, so the new value shows up only after the event loop has run;
  // the wait ends as soon as it does.
  EXPECT_TRUE(QTest::qWaitFor([&] { return settings.disableAnimations(); }, 5000));
  portal.setValue("org.gnome.desktop.interface", "enable-animations", true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !settings.disableAnimations(); }, 5000));
  // Keys the system does not read change nothing.
  portal.setValue("org.gnome.desktop.interface", "color-scheme", QStringLiteral("prefer-dark"));
  QTest::qWait(50);  // time for a wrong change
  EXPECT_FALSE(settings.disableAnimations());
}

TEST(PortalSettings, WithoutABusTheDesktopSaysNothing) {
  // No connection was ever opened under this name, so the object is a disconnected one. The source
  // must still be made, and it answers with empty values rather than false.
  auto source = orvoPortalDesktopSettings(QDBusConnection(QStringLiteral("orvo-no-such-bus")));
  EXPECT_EQ(source->animationsEnabled(), std::nullopt);
  EXPECT_EQ(source->highContrast(), std::nullopt);
}

}  // namespace
