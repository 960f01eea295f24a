/*
 * Exercises the policies laid over navigation and scrolling: an observer that trims a navigator's
 * older pages, scroll physics that follow the desktop's animation setting, and a theme with
 * finger-sized controls. The history tests push named routes and compare the names left after
 * event processing, because trimming runs in a later pass of the event loop and not inside push.
 * The scrolling tests send touch or mouse input to a real exposed window, so that gesture
 * recognition and the physics are tested together. Desktop stands in for the system setting in
 * both scrolling parts; ownership moves into the settings object, and a raw pointer stays behind
 * to flip the value.
 */
#include <gtest/gtest.h>

#include <QtGui/QPointingDevice>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/chrome/orvo_navigation_policies.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/support/orvo_wait.h"

namespace {

OrvoRoute* page(const QString& name, OrvoRouteKind kind = OrvoRouteKind::page) {
  return new OrvoRoute(new QLabel(name), name, kind);
}

QStringList names(const QList<OrvoRoute*>& routes) {
  QStringList out;
  for (auto* r : routes) out << r->name();
  return out;
}

// Builds the expected names: numbered({1, 3}) gives "p1", "p3", matching what pushPages names its
// pages.
QStringList numbered(std::initializer_list<int> numbers) {
  QStringList out;
  for (int n : numbers) out << QString("p%1").arg(n);
  return out;
}

struct BoundedHistory : ::testing::Test {
  OrvoNavigator navigator;
  // The limit of 10 leaves out the first page, so eleven pages may stand before a trim is due.
  OrvoBoundedNavigationObserver observer{10};
  void SetUp() override {
    navigator.resize(200, 200);
    navigator.addObserver(&observer);
  }
  // Both ends are inclusive. No events are processed between the pushes, so a trim that falls due
  // stays pending until the test calls processEvents.
  void pushPages(int from, int to) {
    for (int i = from; i <= to; ++i) navigator.push(page(QString("p%1").arg(i)));
  }
};

TEST_F(BoundedHistory, TwelfthPageRemovesTheSecondAfterTheFrame) {
  pushPages(1, 11);
  EXPECT_FALSE(observer.trimScheduled()) << "eleven pages are allowed";
  pushPages(12, 12);
  EXPECT_TRUE(observer.trimScheduled());
  EXPECT_EQ(navigator.routes().size(), 12) << "nothing is removed within the frame";
  QCoreApplication::processEvents();
  EXPECT_FALSE(observer.trimScheduled());
  EXPECT_EQ(names(navigator.routes()), numbered({1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(names(observer.history()), names(navigator.routes()));
}

// Fifteen pages are four over the eleven allowed, so one trim takes p2 to p5. The first page stays
// as the root, whatever the excess.
TEST_F(BoundedHistory, PagesPushedInOneFrameAreTrimmedTogether) {
  pushPages(1, 15);
  QCoreApplication::processEvents();
  EXPECT_EQ(names(navigator.routes()), numbered({1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// Twelve pages count here, so only p2 goes and eleven stay in the history. The backstop lies below
// p1, yet p1 still counts as the first page; p2 is removed, not p1.
TEST_F(BoundedHistory, ModalsAndTheBackstopAreNeverCountedOrRemoved) {
  navigator.push(page(kOrvoRingPressBackstopRoute));
  pushPages(1, 5);
  navigator.push(page("dialog", OrvoRouteKind::dialog));
  navigator.push(page("sheet", OrvoRouteKind::sheet));
  pushPages(6, 12);
  QCoreApplication::processEvents();
  const QStringList left = names(navigator.routes());
  EXPECT_TRUE(left.contains(kOrvoRingPressBackstopRoute));
  EXPECT_TRUE(left.contains("dialog"));
  EXPECT_TRUE(left.contains("sheet"));
  EXPECT_FALSE(left.contains("p2"));
  EXPECT_EQ(observer.history().size(), 11);
}

TEST_F(BoundedHistory, RepushMovesToNewestAndReplaceKeepsThePlace) {
  pushPages(1, 3);
  OrvoRoute* first = navigator.routes().at(0);
  observer.didPush(first, nullptr);  // a page counted again moves to the newest place
  EXPECT_EQ(names(observer.history()), numbered({2, 3, 1}));
  // didPush was called on the observer alone, so the navigator still holds p1, p2, p3 in that
  // order and index 1 is p2. Its replacement takes over p2's place at the front of the history.
  navigator.replace(navigator.routes().at(1), page("p2b"));
  EXPECT_EQ(names(observer.history()), (QStringList{"p2b", "p3", "p1"}));
  // Index 2 is p3. A dialog is not counted, so the entry disappears instead of being renamed.
  navigator.replace(navigator.routes().at(2), page("modal", OrvoRouteKind::dialog));
  EXPECT_EQ(names(observer.history()), (QStringList{"p2b", "p1"}));
  // The dialog is on top and was never in the history, so popping it changes nothing there;
  // removing p1 at index 0 then leaves p2b.
  navigator.pop();
  navigator.removeRoute(navigator.routes().at(0));
  EXPECT_EQ(names(observer.history()), QStringList{"p2b"});
}

TEST_F(BoundedHistory, DetachedObserverStopsTrimming) {
  // The twelfth page has already scheduled a trim when the observer is detached, so this covers a
  // pending trim and not only future ones.
  pushPages(1, 12);
  navigator.removeObserver(&observer);
  QCoreApplication::processEvents();
  EXPECT_EQ(navigator.routes().size(), 12);
}

// A desktop whose animations a test turns off.
class Desktop : public OrvoDesktopSettings {
 public:
  std::optional<bool> animationsEnabled() const override { return enabled_; }
  std::optional<bool> highContrast() const override { return std::nullopt; }
  void turnAnimationsOff() {
    // Set before the signal, so that a listener reading animationsEnabled() while handling it gets
    // the new value.
    enabled_ = false;
    Q_EMIT changed();
  }

 private:
  // Empty until a test turns animations off: the desktop gives no answer, and the physics then do
  // not reduce motion.
  std::optional<bool> enabled_;
};

TEST(ScrollPhysics, FlingIsCappedAndReduceMotionStopsWhereTheFingerLifted) {
  OrvoScrollPhysics physics;
  EXPECT_DOUBLE_EQ(physics.ballisticVelocity(5000), 2400);
  EXPECT_DOUBLE_EQ(physics.ballisticVelocity(-5000), -2400);
  EXPECT_DOUBLE_EQ(physics.ballisticVelocity(800), 800);
  OrvoScrollPhysics reduced(true);
  EXPECT_DOUBLE_EQ(reduced.ballisticVelocity(1500), 0);
  const auto ancestor = std::make_shared<const OrvoScrollPhysics>();
  // The result keeps the flag of the physics it is called on and takes the ancestor as its parent;
  // comparing shared pointers checks that it is the same object, not an equal copy.
  const OrvoScrollPhysics applied = reduced.applyTo(ancestor);
  EXPECT_TRUE(applied.reduceMotion());
  EXPECT_EQ(applied.parent(), ancestor);

  auto owned = std::make_unique<Desktop>();
  // Taken before the move, and valid for as long as the settings object owns the desktop.
  Desktop* desktop = owned.get();
  OrvoPlatformSettings settings(std::move(owned));
  OrvoMediaScope media(&settings);
  auto* list = new QLabel;
  media.setChild(list);
  EXPECT_FALSE(OrvoScrollBehavior::physicsFor(list).reduceMotion());
  desktop->turnAnimationsOff();
  EXPECT_TRUE(OrvoScrollBehavior::physicsFor(list).reduceMotion());
  EXPECT_TRUE(OrvoScrollBehavior::physicsFor(list).parent() != nullptr);
  // With no media scope above it, a widget gets physics without reduced motion.
  QLabel alone;
  EXPECT_FALSE(OrvoScrollBehavior::physicsFor(&alone).reduceMotion());
}

// A long list in a window, scrolled by the app's behaviour under a desktop the test controls.
class ScrollingList : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<Desktop>();
    desktop = owned.get();
    settings = std::make_unique<OrvoPlatformSettings>(std::move(owned));
    window = std::make_unique<OrvoMediaScope>(settings.get());
    area = new QScrollArea;
    auto* rows = new QWidget;
    // Far taller than the 500 px window, so neither a drag nor a fling can reach the end and hide
    // a difference.
    rows->setFixedSize(280, 20000);
    area->setWidget(rows);
    window->setChild(area);
    window->resize(300, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    OrvoScrollBehavior::apply(area);
  }

  int position() const { return area->verticalScrollBar()->value(); }

  // A quick upward flick of a finger; answers the position when it lifted.
  int flick() {
    static QPointingDevice* screen = QTest::createTouchDevice();
    QWindow* w = window->windowHandle();
    // Eight moves of 45 px carry the finger from y = 450 to y = 90, which is still inside the
    // window.
    QPoint at(150, 450);
    QTest::touchEvent(w, screen).press(1, at);
    for (int i = 0; i < 8; ++i) {
      // Real time must pass, because speed is measured from the touch time stamps; 45 px in about
      // 8 ms is fast enough to count as a fling.
      QTest::qWait(8);
      at.ry() -= 45;
      QTest::touchEvent(w, screen).move(1, at);
    }
    QTest::touchEvent(w, screen).release(1, at);
    QCoreApplication::processEvents();
    return position();
  }

  Desktop* desktop = nullptr;
  // Declared before the window, so it is destroyed after the scope that was given its address.
  std::unique_ptr<OrvoPlatformSettings> settings;
  std::unique_ptr<OrvoMediaScope> window;
  QScrollArea* area = nullptr;
};

TEST_F(ScrollingList, FingersDragAndFlingTheList) {
  const int lifted = flick();
  // The finger travels 360 px; asking for only 100 leaves room for the distance a recogniser uses
  // up before it starts.
  EXPECT_GT(lifted, 100) << "the finger dragged the list";
  orvo::test::waitUntil([&] { return position() > lifted; });
  EXPECT_GT(position(), lifted) << "with animations the list flings on";
}

TEST_F(ScrollingList, WithoutAnimationsAFlingEndsWhereTheFingerLifted) {
  desktop->turnAnimationsOff();
  const int lifted = flick();
  EXPECT_GT(lifted, 100) << "the finger dragged the list";
  QTest::qWait(300);  // time for a wrong fling
  EXPECT_EQ(position(), lifted);
}

TEST_F(ScrollingList, TheMouseButtonDoesNotDragIt) {
  // The pointer covers 350 px, about as far as the flick, so only the kind of input differs from
  // the finger tests.
  QWindow* w = window->windowHandle();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(150, 450));
  // Real pauses between the moves, as a hand makes them: a drag recogniser times them.
  for (int y = 420; y >= 100; y -= 40) {
    QTest::qWait(10);
    QTest::mouseMove(w, QPoint(150, y), 10);
  }
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(150, 100), 10);
  QTest::qWait(200);  // time for a wrong scroll
  EXPECT_EQ(position(), 0);
}

TEST(FingerTheme, TouchSizedControlsOnACopy) {
  auto base = std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults());
  const auto finger = orvoFingerTheme(base);
  EXPECT_NE(finger, base);
  for (const OrvoButtonStyle* style : {&finger->iconButton, &finger->textButton, &finger->filledButton,
                                       &finger->elevatedButton, &finger->outlinedButton}) {
    EXPECT_EQ(*style->padding, (OrvoInsets{12, 8, 12, 8}));
    EXPECT_EQ(*style->minimumSize, QSizeF(48, 48));
    EXPECT_EQ(*style->iconSize, 24);
  }
  EXPECT_EQ(*finger->appBar.toolbarHeight, 56);
  EXPECT_EQ(*finger->chip.padding, (OrvoInsets{10, 6, 10, 6}));
  // The base still has no toolbar height after the call, so the finger sizes were written to the
  // copy alone.
  EXPECT_FALSE(base->appBar.toolbarHeight.has_value());
}

}  // namespace
