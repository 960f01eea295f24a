/*
 * Drives a tab host that keeps home in its first tab and gives each opened page a tab and a
 * navigator of its own, and then checks a few helpers used beside it. Opening a page drops the
 * tabs ahead of the current one, while back and forward only move the active index. Page tabs are
 * retired by number, by time in the background or by a change of account, and the future from
 * opening a page then finishes. Pages reach their tab after the opening call returns, so the tests
 * let events run before looking; time passes only when the fake clock is advanced. Swipes and
 * hovering are sent to the native window, and the last tests cover a binding without a host, the
 * ink colour for an accent and the page transition.
 */
#include <gtest/gtest.h>

#include <QtCore/QAbstractAnimation>
#include <QtCore/QFuture>
#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtTest/QTest>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_wait.h"

namespace {

// Several passes, because handling one event can post another that only a later pass delivers.
void settle() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

class TabHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OrvoRingPressTabHost::Inputs inputs;
    inputs.homeBuilder = [] { return new QWidget; };
    // The identity key comes from its own source; the controller only says when to ask again.
    inputs.identityKey = [this] { return uid; };
    inputs.account = account.get();
    inputs.clock = &clock;
    host = std::make_unique<OrvoRingPressTabHost>(std::move(inputs));
    host->resize(1000, 700);
    host->show();
    // Touch and mouse input is sent to the native window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    settle();
  }

  // Opens a page from the page shown last (the active tab), as a page's own push would.
  QFuture<QVariant> openFromActive(const QString& name) {
    auto* route = new OrvoRoute(new QWidget, name);
    // The active navigator does not stack the route on its own page: the host opens a new tab for
    // it. The future finishes when the page is popped or its tab is retired.
    auto future = host->navigatorOf(host->tabIds().at(host->activeIndex()))->push(route);
    settle();
    return future;
  }

  // Opens from whatever is shown and does not go home first, so a caller who means home must call
  // showHome() before it.
  QFuture<QVariant> openFromHome(const QString& name) {
    auto future = host->openDesktopRoute(new OrvoRoute(new QWidget, name));
    settle();
    return future;
  }

  QString shownPageName() const {
    if (!host->showsPage()) return QStringLiteral("home");
    auto* nav = host->navigatorOf(host->tabIds().at(host->activeIndex()));
    return nav->currentRoute()->name();
  }

  // Input goes to the window, as the window system delivers it.
  QWindow* window() const { return host->windowHandle(); }
  static QPointingDevice* screen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
  }
  // A drag from `from` to `to`; the mouse's time stamps follow `ms`, a finger's the real time.
  void drag(bool finger, QPoint from, QPoint to, int ms = 300) {
    if (finger) {
      QTest::touchEvent(window(), screen()).press(1, from);
      QTest::touchEvent(window(), screen()).move(1, (from + to) / 2);
      QTest::touchEvent(window(), screen()).release(1, to);
    } else {
      QTest::mousePress(window(), Qt::LeftButton, {}, from);
      QTest::mouseMove(window(), (from + to) / 2);
      // The last argument is a delay that moves the event's time stamp on, which is how a slow
      // swipe is made without waiting.
      QTest::mouseRelease(window(), Qt::LeftButton, {}, to, ms);
    }
    settle();
  }

  OrvoFakeClock clock;
  std::optional<QString> uid;
  std::unique_ptr<OrvoAuthController> account = OrvoAuthController::signedOut();
  // Declared last and so destroyed first, while the clock, the identity key and the account it
  // refers to still exist.
  std::unique_ptr<OrvoRingPressTabHost> host;
};

TEST_F(TabHostTest, KeepsHomeAndTheTenNewestPages) {
  QList<QFuture<QVariant>> results;
  // Each page is opened from the one before it, so no forward tabs are dropped and only the limit
  // can remove a page.
  for (int i = 1; i <= 12; ++i) results.append(openFromActive(QStringLiteral("p%1").arg(i)));
  // Home and ten pages; p1 and p2 are the two that had to go.
  EXPECT_EQ(host->tabIds().size(), 11);
  EXPECT_EQ(shownPageName(), QStringLiteral("p12"));
  // The two oldest page tabs were retired and answered none.
  EXPECT_TRUE(results[0].isFinished());
  EXPECT_TRUE(results[1].isFinished());
  EXPECT_FALSE(results[2].isFinished());
  // An invalid QVariant is the answer of a page that closed without a result.
  EXPECT_FALSE(results[0].result().isValid());

  host->showHome();
  EXPECT_EQ(shownPageName(), QStringLiteral("home"));
  openFromHome(QStringLiteral("fresh"));
  EXPECT_EQ(host->tabIds().size(), 2) << "opening from home drops every page tab";
  // p12 was the newest page and within the limit, but it lay ahead of home and went with the other
  // forward tabs.
  EXPECT_TRUE(results[11].isFinished());
}

TEST_F(TabHostTest, BackAndForwardWalkTheHistory) {
  openFromActive(QStringLiteral("a"));
  openFromActive(QStringLiteral("b"));
  auto c = openFromActive(QStringLiteral("c"));
  host->desktopForward();
  EXPECT_EQ(shownPageName(), QStringLiteral("c")) << "forward at the last tab does nothing";

  // Two steps from "c" lead past "b" to "a"; the tabs stay, which is why forward works again
  // below.
  host->desktopBack();
  host->desktopBack();
  EXPECT_EQ(shownPageName(), QStringLiteral("a"));
  host->desktopForward();
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
  host->desktopBack();

  // Opening from "a" drops the forward tabs "b" and "c" at once.
  openFromActive(QStringLiteral("d"));
  // Home, "a" and "d".
  EXPECT_EQ(host->tabIds().size(), 3);
  EXPECT_TRUE(c.isFinished());
  EXPECT_EQ(shownPageName(), QStringLiteral("d"));

  host->showHome();
  host->desktopBack();
  EXPECT_EQ(shownPageName(), QStringLiteral("home")) << "back at home does nothing";
}

TEST_F(TabHostTest, PoppingTheFirstPageGoesBackWithItsResult) {
  openFromActive(QStringLiteral("a"));
  auto b = openFromActive(QStringLiteral("b"));
  // Index 0 is home, 1 is "a" and 2 is "b".
  auto* nav = host->navigatorOf(host->tabIds().at(2));
  // "b" is the only page in its tab. The pop delivers 42 and moves the host back, but does not
  // destroy the page, so its future is finished while the page can still be shown again.
  EXPECT_TRUE(nav->maybePop(QVariant(42)));
  EXPECT_EQ(shownPageName(), QStringLiteral("a"));
  ASSERT_TRUE(b.isFinished());
  EXPECT_EQ(b.result().toInt(), 42);
  host->desktopForward();
  EXPECT_EQ(shownPageName(), QStringLiteral("b")) << "the page stays reachable by forward";
}

TEST_F(TabHostTest, PushFromAnInactiveTabIsRefused) {
  openFromActive(QStringLiteral("a"));
  // The id is kept because the tab is addressed later, when it is no longer the active one.
  int firstTab = host->tabIds().at(1);
  openFromActive(QStringLiteral("b"));
  // The guarded pointer becomes null when the widget is deleted, which is how the test sees that
  // the refused route was disposed of.
  QPointer<QWidget> page = new QWidget;
  auto refused = host->navigatorOf(firstTab)->push(new OrvoRoute(page, QStringLiteral("late")));
  // The refusal shows at once in a finished, empty future. The page is checked only after events
  // have run, so its deletion may come later.
  EXPECT_TRUE(refused.isFinished());
  EXPECT_FALSE(refused.result().isValid());
  settle();
  EXPECT_TRUE(page.isNull()) << "the refused route is disposed";
  EXPECT_EQ(host->tabIds().size(), 3);
}

TEST_F(TabHostTest, BackgroundTabRetiresAfterTenMinutes) {
  openFromActive(QStringLiteral("a"));
  openFromActive(QStringLiteral("b"));
  host->desktopBack();  // "b" is now in the background
  // The clock counts microseconds, so this is 599 s, one short of the ten minutes allowed.
  clock.advance(599'000'000);
  EXPECT_EQ(host->tabIds().size(), 3);
  host->desktopForward();  // returning cancels its timer; "a" starts its own
  // Now 601 s after "b" was left: it would be gone if coming back had not cancelled its timer. "a"
  // has been in the background for 2 s.
  clock.advance(2'000'000);
  EXPECT_EQ(host->tabIds().size(), 3);
  // Brings "a" to 602 s in the background, past the limit, while "b" is shown and has no timer
  // running.
  clock.advance(600'000'000);
  EXPECT_EQ(host->tabIds().size(), 2) << "tab 'a' left for 600 s is gone";
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
}

TEST_F(TabHostTest, AccountChangeClosesEveryPage) {
  auto a = openFromActive(QStringLiteral("a"));
  // The signal only makes the host read the key again. The key is still empty, as it was at the
  // start, so the page stays.
  Q_EMIT account->changed();
  EXPECT_EQ(host->tabIds().size(), 2) << "a notification without a uid change keeps everything";
  // Changing the key closes nothing by itself; the host notices at the signal on the next line.
  uid = QStringLiteral("uid-2");
  Q_EMIT account->changed();
  settle();
  EXPECT_EQ(host->tabIds().size(), 1);
  EXPECT_EQ(shownPageName(), QStringLiteral("home"));
  EXPECT_TRUE(a.isFinished());
}

TEST_F(TabHostTest, FingerAndMouseSwipesThroughTheWindowNavigate) {
  struct Case {
    const char* name;
    QPoint from;
    QPoint to;
    int ms;
    const char* expected;
  };
  // The rows show on which side of each limit a swipe falls: 80 px of travel is enough and 60 is
  // not; 30 px of vertical drift passes and 60 does not; 500 ms is quick enough and 950 is not; a
  // start at x = 20 is at the edge and one at x = 40 is not.
  const Case cases[] = {
      {"left swipe goes back", {20, 300}, {100, 330}, 500, "a"},
      {"too much vertical travel", {20, 300}, {100, 360}, 500, "b"},
      {"too short", {20, 300}, {80, 300}, 500, "b"},
      {"too slow", {20, 300}, {120, 300}, 950, "b"},
      {"not at an edge", {40, 300}, {200, 300}, 300, "b"},
  };
  openFromActive(QStringLiteral("a"));
  openFromActive(QStringLiteral("b"));
  for (bool finger : {false, true}) {
    for (const auto& c : cases) {
      // A finger's time stamps are the real time: its slow swipe is left to the mouse.
      if (finger && c.ms > 900) continue;
      drag(finger, c.from, c.to, c.ms);
      EXPECT_EQ(shownPageName(), QString::fromLatin1(c.expected)) << c.name << (finger ? " (finger)" : " (mouse)");
      // Only the first row leaves "b"; going forward again gives the next row the same starting
      // point.
      if (shownPageName() != QStringLiteral("b")) host->desktopForward();
    }
    // A right-edge swipe goes forward.
    host->desktopBack();
    // The window is 1000 px wide, so the swipe starts 10 px from the right edge and travels 90 px
    // inwards.
    drag(finger, {990, 300}, {900, 300});
    EXPECT_EQ(shownPageName(), QStringLiteral("b")) << (finger ? "finger" : "mouse");
  }

  // A second finger going down cancels the swipe.
  QTest::touchEvent(window(), screen()).press(1, {20, 300});
  // The first finger is reported as stationary in the same event, so the device holds two points
  // at once.
  QTest::touchEvent(window(), screen()).stationary(1).press(2, {500, 300});
  // The first finger ends 100 px from its start, which would have gone back to "a" had it been
  // alone.
  QTest::touchEvent(window(), screen()).release(1, {120, 300}).release(2, {500, 300});
  settle();
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
}

TEST_F(TabHostTest, ATouchInsideAnExclusionIsNoSwipe) {
  openFromActive(QStringLiteral("a"));
  auto* page = new QWidget;
  auto* exclusion = new OrvoShellGestureExclusion(page);
  exclusion->setChild(new QWidget);  // a game board
  // No layout places the exclusion, so it is sized by hand. It covers x from 0 to 499, and with
  // that the whole swipe from 20 to 120.
  exclusion->setGeometry(0, 0, 500, 700);
  host->openDesktopRoute(new OrvoRoute(page, QStringLiteral("b")));
  settle();
  ASSERT_EQ(shownPageName(), QStringLiteral("b"));
  // A hidden exclusion does not block a swipe, as the end of this test shows, so the checks below
  // mean something only while it is visible.
  ASSERT_TRUE(exclusion->isVisible());
  drag(true, {20, 300}, {120, 300});
  EXPECT_EQ(shownPageName(), QStringLiteral("b")) << "finger";
  drag(false, {20, 300}, {120, 300});
  EXPECT_EQ(shownPageName(), QStringLiteral("b")) << "mouse";
  exclusion->hide();
  drag(true, {20, 300}, {120, 300});
  EXPECT_EQ(shownPageName(), QStringLiteral("a")) << "the same swipe outside an exclusion goes back";
}

TEST_F(TabHostTest, EdgeButtonsFollowTheHover) {
  auto* back = host->findChild<OrvoButton*>(QStringLiteral("desktop-history-back"));
  auto* forward = host->findChild<OrvoButton*>(QStringLiteral("desktop-history-forward"));
  ASSERT_TRUE(back && forward);
  // Moves the pointer along one height in window coordinates; only the distance from the side
  // edges matters here.
  auto move = [this](int x) { QTest::mouseMove(window(), QPoint(x, 300)); };
  move(5);
  // -1 is the left edge, 1 the right and 0 neither. The edge is reported even at home, where there
  // is nothing to go back to and the button stays hidden.
  EXPECT_EQ(host->hoverEdge(), -1);
  EXPECT_FALSE(back->isVisible()) << "no back button at the home tab";
  openFromActive(QStringLiteral("a"));
  // The pointer has not moved since x = 5: opening a page is enough to bring the button up.
  EXPECT_TRUE(back->isVisible());
  move(50);
  EXPECT_EQ(host->hoverEdge(), -1) << "the band widens to 56 once near the edge";
  // 60 is outside the widened band of 56, so the hover ends.
  move(60);
  EXPECT_EQ(host->hoverEdge(), 0);
  EXPECT_FALSE(back->isVisible());
  // Going back to home leaves "a" ahead, which is what lets the forward button appear at the right
  // edge.
  host->desktopBack();
  move(995);
  EXPECT_EQ(host->hoverEdge(), 1);
  EXPECT_TRUE(forward->isVisible());
  // The click goes to the window, so the button's centre is first mapped into the host's
  // coordinates.
  QTest::mouseClick(window(), Qt::LeftButton, {}, forward->mapTo(host.get(), forward->rect().center()));
  EXPECT_EQ(shownPageName(), QStringLiteral("a"));
  ASSERT_TRUE(OrvoTooltip::of(forward) && OrvoTooltip::of(back));
  EXPECT_EQ(OrvoTooltip::of(forward)->message(), QStringLiteral("Forward"));
  EXPECT_EQ(OrvoTooltip::of(back)->message(), QStringLiteral("Back to previous page"));
  EXPECT_TRUE(back->toolTip().isEmpty()) << "no stock tooltip";
}

TEST(TabHostLook, EdgePanelsWearTheSurfaceColour) {
  const OrvoTheme theme = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false);
  OrvoThemeScope scope(theme);
  OrvoFakeClock clock;
  OrvoRingPressTabHost::Inputs inputs;
  inputs.homeBuilder = [] { return new QWidget; };
  inputs.clock = &clock;
  auto* host = new OrvoRingPressTabHost(std::move(inputs));
  scope.setChild(host);
  scope.resize(800, 600);
  scope.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
  host->openDesktopRoute(new OrvoRoute(new QWidget, QStringLiteral("a")));
  settle();
  // The back panel shows only while the pointer is near the left edge, so it has to hover before
  // the picture is taken.
  QTest::mouseMove(scope.windowHandle(), QPoint(4, 300));
  auto* back = host->findChild<OrvoButton*>(QStringLiteral("desktop-history-back"));
  ASSERT_TRUE(back && back->isVisible());
  QWidget* panel = back->parentWidget();
  EXPECT_EQ(panel->size(), QSize(52, 76));
  const QImage shot = scope.grab(QRect(panel->mapTo(&scope, QPoint(0, 0)), panel->size())).toImage();
  // The panel touches the left edge of the screen, so (4, 4) lies in its outer top corner and is
  // filled.
  EXPECT_EQ(QColor(shot.pixel(4, 4)), theme->colorScheme.surface) << "the corner at the screen edge is square";
  // The panel is 52 px wide, so (50, 1) lies at the very tip of its inner top corner, which the
  // rounding leaves unpainted.
  EXPECT_NE(QColor(shot.pixel(50, 1)), theme->colorScheme.surface) << "the corner towards the centre is round";
}

TEST_F(TabHostTest, ScopesTellPagesWhetherTheyAreShown) {
  auto* homeScope = OrvoRingPressScope::maybeOf(host->homeLayer());
  ASSERT_NE(homeScope, nullptr);
  EXPECT_TRUE(homeScope->visible());
  // homeCovered() and the home scope's visible() are opposites here, and both turn over when a
  // page opens.
  EXPECT_FALSE(host->homeCovered()->value());
  openFromActive(QStringLiteral("a"));
  EXPECT_TRUE(host->homeCovered()->value());
  EXPECT_FALSE(homeScope->visible());
  auto* nav = host->navigatorOf(host->tabIds().at(1));
  auto* pageScope = OrvoRingPressScope::maybeOf(nav->currentRoute()->widget());
  ASSERT_NE(pageScope, nullptr);
  EXPECT_TRUE(pageScope->visible());
  EXPECT_FALSE(pageScope->covered()->value());
  // Pages share the host's own binding object and do not get one each.
  EXPECT_EQ(pageScope->binding(), host->binding());
}

TEST(RingPressBinding, AnswersFalseWithoutAHost) {
  OrvoRingPressBinding binding;
  QPointer<QWidget> page = new QWidget;
  // The binding takes the page over even when it refuses it: the widget is already deleted when
  // the call returns.
  EXPECT_FALSE(binding.openPage(page));
  EXPECT_TRUE(page.isNull());
  EXPECT_FALSE(orvo::test::waitFor(binding.popPage()));

  // The local's address is all that is passed; its value is never used.
  int dummy = 0;
  binding.setNativeSurfaceActive(&dummy, true);
  EXPECT_FALSE(binding.nativeSurfaceActive()->value()) << "the flag follows after the current task";
  settle();
  EXPECT_TRUE(binding.nativeSurfaceActive()->value());
  binding.setNativeSurfaceActive(&dummy, false);
  settle();
  EXPECT_FALSE(binding.nativeSurfaceActive()->value());

  OrvoRingPressController controller;
  // Removing an id that was never added is answered with false.
  EXPECT_FALSE(controller.remove(QStringLiteral("ring")));
}

TEST(OrvoDesign, AccentInk) {
  struct Case {
    QRgb colour;
    QColor ink;
  };
  // Pale accents take black ink and dark ones white: the gold F4C95D counts as pale, the navy
  // 10254B as dark.
  const Case cases[] = {{0xFFFFFFFF, Qt::black}, {0xFFF4C95D, Qt::black}, {0xFF000000, Qt::white},
                        {0xFF10254B, Qt::white}};
  for (const auto& c : cases) EXPECT_EQ(orvoAccentInk(QColor::fromRgba(c.colour)), c.ink) << std::hex << c.colour;
}

TEST(OrvoDesign, SpiritRouteFadesFrom84Percent) {
  QWidget host;
  host.resize(400, 300);
  auto* page = new QWidget;
  OrvoRoute* route = orvoSpiritRoute(page, QVariant(QStringLiteral("settings")));
  EXPECT_EQ(route->arguments().toString(), QStringLiteral("settings"));
  EXPECT_TRUE(route->isPageRoute());
  // No navigator takes part: the page is placed in a plain widget and the transition is called
  // directly, so the test controls the time.
  page->setParent(&host);
  page->resize(400, 300);
  // The last value in the braces is true for a push and false for a pop.
  QAbstractAnimation* animation = route->transition()({route, page, &host, true});
  ASSERT_NE(animation, nullptr);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  // The starting state is applied when the animation is created, before it runs, so no frame shows
  // the page at full opacity.
  EXPECT_NEAR(effect->opacity(), 0.84, 1e-9);
  // 1.8 % of 300 is 5.4, which rounds to 5.
  EXPECT_EQ(page->y(), 5);  // 1.8 % of 300, rounded
  EXPECT_EQ(animation->duration(), kOrvoSpiritPushMs);
  // Deleting the animation leaves the opacity effect on the page; the checks below keep reading
  // the same effect while later transitions drive it.
  delete animation;
  QAbstractAnimation* pop = route->transition()({route, page, &host, false});
  EXPECT_EQ(pop->duration(), kOrvoSpiritPopMs);
  // The ease-in curve bends the falling value: at half time 0.5³ of the way is left.
  pop->setCurrentTime(kOrvoSpiritPopMs / 2);
  // 0.5³ is 0.125, so the opacity at half time is 0.84 + 0.02 = 0.86.
  EXPECT_NEAR(effect->opacity(), 0.84 + 0.16 * 0.125, 1e-3);
  pop->setCurrentTime(kOrvoSpiritPopMs);
  EXPECT_NEAR(effect->opacity(), 0.84, 1e-9);
  delete pop;
  QAbstractAnimation* push = route->transition()({route, page, &host, true});
  push->setCurrentTime(kOrvoSpiritPushMs / 2);
  // The push has covered 1 - 0.5³ = 0.875 of its way at half time, which gives an opacity of 0.98.
  EXPECT_NEAR(effect->opacity(), 0.84 + 0.16 * 0.875, 1e-3) << "ease out: most of the way at half time";
  delete push;
  delete route;
}

}  // namespace
