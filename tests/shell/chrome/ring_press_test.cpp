/*
 * Exercises a tab host that keeps a home tab and a row of page tabs with back and forward history,
 * then a few parts that work without it. Pages are pushed through the navigator of the active tab,
 * and each push returns a future that finishes when the page is closed or refused. Input events go
 * straight to the host with made-up timestamps, while background time runs on a fake clock, so no
 * test waits in real time. Tab index 0 is home, and pages follow in the order they were opened.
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

#include "app/common/orvo_clock.h"
#include "app/shell/chrome/orvo_design.h"
#include "app/shell/chrome/orvo_ring_press.h"
#include "app/shell/chrome/orvo_shell_gesture_exclusion.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_wait.h"

namespace {

void settle() {
  // Handling one event can post another, so a single round might return with follow-up work still
  // queued.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// A change-notifying stand-in for the account controller.
class FakeAccount : public QObject {
  Q_OBJECT
 public:
  // Changing this alone tells nobody. Tests call notify() separately, which lets them announce a
  // change without a new uid.
  std::optional<QString> uid;
  void notify() { Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();
};

class TabHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OrvoRingPressTabHost::Inputs inputs;
    inputs.homeBuilder = [] { return new QWidget; };
    // The uid is read at the time of the call, so the host sees the value a test has set since.
    inputs.identityKey = [this] { return account.uid; };
    inputs.accountNotifier = &account;
    inputs.clock = &clock;
    host = std::make_unique<OrvoRingPressTabHost>(std::move(inputs));
    // The swipe and hover tests depend on this width: x = 990 is near the right edge because the
    // host is 1000 wide.
    host->resize(1000, 700);
    host->show();
    settle();
  }

  // Opens a page from the page shown last (the active tab), as a page's own push would.
  QFuture<QVariant> openFromActive(const QString& name) {
    // The push goes to the navigator of the active tab, yet the page ends up in a tab of its own.
    // This works from home too, as the home tab also has a navigator.
    auto* route = new OrvoRoute(new QWidget, name);
    auto future = host->navigatorOf(host->tabIds().at(host->activeIndex()))->push(route);
    settle();
    return future;
  }

  QFuture<QVariant> openFromHome(const QString& name) {
    // This goes through the host and not through a tab's navigator, the way a page is opened from
    // home.
    auto future = host->openDesktopRoute(new OrvoRoute(new QWidget, name));
    settle();
    return future;
  }

  QString shownPageName() const {
    if (!host->showsPage()) return QStringLiteral("home");
    auto* nav = host->navigatorOf(host->tabIds().at(host->activeIndex()));
    return nav->currentRoute()->name();
  }

  // The duration of a swipe is taken from these timestamps, so the fake clock need not move. A
  // release reports no button as still held, as a real one would.
  void mouse(QEvent::Type type, QPointF at, qint64 ms) {
    QMouseEvent event(type, at, at, host->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    event.setTimestamp(static_cast<quint64>(ms));
    QApplication::sendEvent(host.get(), &event);
  }

  void touch(QEvent::Type type, QList<std::pair<int, QEventPoint::State>> ids, QPointF at, qint64 ms) {
    // The device is static so that it is registered once and shared by all touch events. The
    // points of one event all lie at the same position.
    static QPointingDevice* device = QTest::createTouchDevice();
    QList<QEventPoint> points;
    for (auto [id, state] : ids) points.append(QEventPoint(id, state, at, host->mapToGlobal(at)));
    QTouchEvent event(type, device, Qt::NoModifier, points);
    event.setTimestamp(static_cast<quint64>(ms));
    QApplication::sendEvent(host.get(), &event);
  }

  // Members are destroyed in reverse order, so the host goes first, while the clock and account it
  // points to still exist.
  OrvoFakeClock clock;
  FakeAccount account;
  std::unique_ptr<OrvoRingPressTabHost> host;
};

TEST_F(TabHostTest, KeepsHomeAndTheTenNewestPages) {
  QList<QFuture<QVariant>> results;
  // Home plus ten pages make 11 tabs. Opening p11 retires p1 and opening p12 retires p2, so
  // results[2], the future of p3, is the oldest one still open.
  for (int i = 1; i <= 12; ++i) results.append(openFromActive(QStringLiteral("p%1").arg(i)));
  EXPECT_EQ(host->tabIds().size(), 11);
  EXPECT_EQ(shownPageName(), QStringLiteral("p12"));
  // The two oldest page tabs were retired and answered none.
  EXPECT_TRUE(results[0].isFinished());
  EXPECT_TRUE(results[1].isFinished());
  EXPECT_FALSE(results[2].isFinished());
  // A page closed without an answer finishes its future with an invalid QVariant.
  EXPECT_FALSE(results[0].result().isValid());

  host->showHome();
  EXPECT_EQ(shownPageName(), QStringLiteral("home"));
  openFromHome(QStringLiteral("fresh"));
  EXPECT_EQ(host->tabIds().size(), 2) << "opening from home drops every page tab";
  // Index 11 is p12, the page shown last, so even the newest tab is closed.
  EXPECT_TRUE(results[11].isFinished());
}

TEST_F(TabHostTest, BackAndForwardWalkTheHistory) {
  openFromActive(QStringLiteral("a"));
  openFromActive(QStringLiteral("b"));
  auto c = openFromActive(QStringLiteral("c"));
  host->desktopForward();
  EXPECT_EQ(shownPageName(), QStringLiteral("c")) << "forward at the last tab does nothing";

  host->desktopBack();
  host->desktopBack();
  EXPECT_EQ(shownPageName(), QStringLiteral("a"));
  host->desktopForward();
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
  // Back at "a" once more, with "b" and "c" still ahead in the history.
  host->desktopBack();

  // Opening from "a" drops the forward tabs "b" and "c" at once.
  openFromActive(QStringLiteral("d"));
  // Home, "a" and "d" remain.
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
  // Index 2 is "b", after home and "a". It is the first page of its tab, so popping it cannot
  // reveal another page there; the host steps back instead and keeps the tab.
  auto* nav = host->navigatorOf(host->tabIds().at(2));
  EXPECT_TRUE(nav->maybePop(QVariant(42)));
  EXPECT_EQ(shownPageName(), QStringLiteral("a"));
  ASSERT_TRUE(b.isFinished());
  EXPECT_EQ(b.result().toInt(), 42);
  host->desktopForward();
  // The future was answered with 42 already, although the page itself lives on.
  EXPECT_EQ(shownPageName(), QStringLiteral("b")) << "the page stays reachable by forward";
}

TEST_F(TabHostTest, PushFromAnInactiveTabIsRefused) {
  openFromActive(QStringLiteral("a"));
  int firstTab = host->tabIds().at(1);
  openFromActive(QStringLiteral("b"));
  // QPointer turns null when the widget is deleted, which is how the disposal is seen below.
  QPointer<QWidget> page = new QWidget;
  // The page behind this navigator is no longer shown, so the push must answer at once with an
  // invalid result and add no tab.
  auto refused = host->navigatorOf(firstTab)->push(new OrvoRoute(page, QStringLiteral("late")));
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
  // The clock counts microseconds, so this is 599 s, one second short of the limit.
  clock.advance(599'000'000);
  EXPECT_EQ(host->tabIds().size(), 3);
  host->desktopForward();  // returning cancels its timer; "a" starts its own
  // At 601 s "b" would be gone had its timer not been cancelled. The timer of "a" started at 599 s
  // and is due at 1199 s, so the next step, to 1201 s, retires it. Home has been in the background
  // too but is kept.
  clock.advance(2'000'000);
  EXPECT_EQ(host->tabIds().size(), 3);
  clock.advance(600'000'000);
  EXPECT_EQ(host->tabIds().size(), 2) << "tab 'a' left for 600 s is gone";
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
}

TEST_F(TabHostTest, AccountChangeClosesEveryPage) {
  auto a = openFromActive(QStringLiteral("a"));
  account.notify();
  EXPECT_EQ(host->tabIds().size(), 2) << "a notification without a uid change keeps everything";
  // The new uid takes effect with the notification, when the host compares it with the one it
  // knew.
  account.uid = QStringLiteral("uid-2");
  account.notify();
  settle();
  EXPECT_EQ(host->tabIds().size(), 1);
  EXPECT_EQ(shownPageName(), QStringLiteral("home"));
  EXPECT_TRUE(a.isFinished());
}

TEST_F(TabHostTest, EdgeSwipes) {
  struct Case {
    const char* name;
    QPointF from;
    QPointF to;
    qint64 ms;
    const char* expected;
  };
  // Each refused row breaks one condition and meets the others. The second row covers the same 80
  // px as the first but drifts 60 px instead of 30, the fourth is wide enough but takes 950 ms,
  // and the last is wide and quick but starts 40 px in.
  const Case cases[] = {
      {"left swipe goes back", {20, 300}, {100, 330}, 500, "a"},
      {"too much vertical travel", {20, 300}, {100, 360}, 500, "b"},
      {"too short", {20, 300}, {80, 300}, 500, "b"},
      {"too slow", {20, 300}, {120, 300}, 950, "b"},
      {"not at an edge", {40, 300}, {200, 300}, 300, "b"},
  };
  openFromActive(QStringLiteral("a"));
  openFromActive(QStringLiteral("b"));
  qint64 t = 1000;
  for (const auto& c : cases) {
    mouse(QEvent::MouseButtonPress, c.from, t);
    mouse(QEvent::MouseButtonRelease, c.to, t + c.ms);
    settle();
    EXPECT_EQ(shownPageName(), QString::fromLatin1(c.expected)) << c.name;
    // A successful swipe leaves "a" on screen, so the next row has to be put back on "b" before it
    // starts.
    if (shownPageName() != QStringLiteral("b")) host->desktopForward();
    t += 5000;
  }

  // A right-edge swipe goes forward.
  host->desktopBack();
  // A leftward pull of 90 px in 300 ms from the right edge, the mirror image of the swipe that
  // goes back.
  mouse(QEvent::MouseButtonPress, {990, 300}, t);
  mouse(QEvent::MouseButtonRelease, {900, 300}, t + 300);
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
  t += 5000;

  // A second finger going down cancels the swipe.
  touch(QEvent::TouchBegin, {{1, QEventPoint::Pressed}}, {20, 300}, t);
  touch(QEvent::TouchUpdate, {{1, QEventPoint::Stationary}, {2, QEventPoint::Pressed}}, {500, 300}, t + 100);
  // The first finger goes from x = 20 to 120 in 300 ms, which alone would count as a swipe back.
  // Only the second finger explains why "b" stays.
  touch(QEvent::TouchEnd, {{1, QEventPoint::Released}, {2, QEventPoint::Released}}, {120, 300}, t + 300);
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
}

TEST_F(TabHostTest, TouchInsideAnExclusionIsNoSwipe) {
  openFromActive(QStringLiteral("a"));
  openFromActive(QStringLiteral("b"));
  // The gesture host passes the id of a pointer pressed inside an exclusion on to the tab host,
  // which then ignores that pointer's swipe.
  auto* gestureHost = new OrvoShellGestureHost([this](int id) { host->excludePointer(id); }, host.get());
  auto* exclusion = new OrvoShellGestureExclusion;
  auto* board = new QWidget;
  exclusion->setChild(board);
  gestureHost->setChild(exclusion);
  // It covers the whole host, so the press at x = 20 lies on the board and at the left edge at
  // once.
  gestureHost->setGeometry(host->rect());
  gestureHost->show();
  gestureHost->raise();
  settle();

  QMouseEvent press(QEvent::MouseButtonPress, {20, 300}, {20, 300}, board->mapToGlobal(QPointF(20, 300)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
  press.setTimestamp(1000);
  // The press goes to the board so that it passes the exclusion first. The release goes straight
  // to the host and completes a movement of 100 px in 300 ms that would otherwise go back to "a".
  QApplication::sendEvent(board, &press);
  mouse(QEvent::MouseButtonRelease, {120, 300}, 1300);
  EXPECT_EQ(shownPageName(), QStringLiteral("b"));
}

TEST_F(TabHostTest, EdgeButtonsFollowTheHover) {
  auto* back = host->findChild<QToolButton*>(QStringLiteral("desktop-history-back"));
  auto* forward = host->findChild<QToolButton*>(QStringLiteral("desktop-history-forward"));
  ASSERT_TRUE(back && forward);
  auto move = [this](int x) {
    QMouseEvent event(QEvent::MouseMove, QPointF(x, 300), QPointF(x, 300), host->mapToGlobal(QPointF(x, 300)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QApplication::sendEvent(host.get(), &event);
  };
  // hoverEdge() is -1 at the left edge, 1 at the right edge and 0 in between.
  move(5);
  EXPECT_EQ(host->hoverEdge(), -1);
  EXPECT_FALSE(back->isVisible()) << "no back button at the home tab";
  openFromActive(QStringLiteral("a"));
  // The pointer has not moved since x = 5, so opening a page must itself refresh the buttons.
  EXPECT_TRUE(back->isVisible());
  move(50);
  EXPECT_EQ(host->hoverEdge(), -1) << "the band widens to 56 once near the edge";
  // 60 lies outside the widened band of 56, so the hover ends.
  move(60);
  EXPECT_EQ(host->hoverEdge(), 0);
  EXPECT_FALSE(back->isVisible());
  // Back at home, "a" lies ahead in the history, which gives the forward button something to open.
  host->desktopBack();
  move(995);
  EXPECT_EQ(host->hoverEdge(), 1);
  EXPECT_TRUE(forward->isVisible());
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(shownPageName(), QStringLiteral("a"));
  EXPECT_EQ(forward->toolTip(), QStringLiteral("Forward"));
  EXPECT_EQ(back->toolTip(), QStringLiteral("Back to previous page"));
}

TEST_F(TabHostTest, ScopesTellPagesWhetherTheyAreShown) {
  auto* homeScope = OrvoRingPressScope::maybeOf(host->homeLayer());
  ASSERT_NE(homeScope, nullptr);
  EXPECT_TRUE(homeScope->visible());
  EXPECT_FALSE(host->homeCovered()->value());
  openFromActive(QStringLiteral("a"));
  // The scope fetched earlier is read again without a new lookup, so it has to follow the host's
  // state by itself.
  EXPECT_TRUE(host->homeCovered()->value());
  EXPECT_FALSE(homeScope->visible());
  auto* nav = host->navigatorOf(host->tabIds().at(1));
  auto* pageScope = OrvoRingPressScope::maybeOf(nav->currentRoute()->widget());
  ASSERT_NE(pageScope, nullptr);
  EXPECT_TRUE(pageScope->visible());
  EXPECT_FALSE(pageScope->covered()->value());
  EXPECT_EQ(pageScope->binding(), host->binding());
}

TEST(RingPressBinding, AnswersFalseWithoutAHost) {
  OrvoRingPressBinding binding;
  QPointer<QWidget> page = new QWidget;
  EXPECT_FALSE(binding.openPage(page));
  // With no host to show it, the binding deletes the page it was given, before any events run.
  EXPECT_TRUE(page.isNull());
  EXPECT_FALSE(orvo::test::waitFor(binding.popPage()));

  // Only the address counts: it stands for the owner that claims the surface and must be the same
  // when the claim is withdrawn.
  int dummy = 0;
  binding.setNativeSurfaceActive(&dummy, true);
  EXPECT_FALSE(binding.nativeSurfaceActive()->value()) << "the flag follows after the current task";
  settle();
  EXPECT_TRUE(binding.nativeSurfaceActive()->value());
  binding.setNativeSurfaceActive(&dummy, false);
  settle();
  EXPECT_FALSE(binding.nativeSurfaceActive()->value());

  OrvoRingPressController controller;
  EXPECT_FALSE(controller.remove(QStringLiteral("ring")));
}

TEST(OrvoDesign, AccentInk) {
  struct Case {
    QRgb colour;
    QColor ink;
  };
  // The colours are written as alpha, red, green, blue. Light accents take black ink and dark ones
  // white.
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
  page->setParent(&host);
  page->resize(400, 300);
  // The transition is called directly, without a navigator. The last value is true for a push and
  // false for a pop.
  QAbstractAnimation* animation = route->transition()({route, page, &host, true});
  ASSERT_NE(animation, nullptr);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  // The start values are in place as soon as the animation is made, before it runs, so the page
  // cannot flash at full opacity first.
  EXPECT_NEAR(effect->opacity(), 0.84, 1e-9);
  EXPECT_EQ(page->y(), 5);  // 1.8 % of 300, rounded
  EXPECT_EQ(animation->duration(), kOrvoSpiritPushMs);
  // With no navigator to do it, the test deletes the animation itself, and does so before asking
  // for a second one on the same page.
  delete animation;
  QAbstractAnimation* pop = route->transition()({route, page, &host, false});
  EXPECT_EQ(pop->duration(), kOrvoSpiritPopMs);
  delete pop;
  delete route;
}

}  // namespace

#include "ring_press_test.moc"
