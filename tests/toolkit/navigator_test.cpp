#include <gtest/gtest.h>

#include <QtCore/QPropertyAnimation>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include "app/toolkit/orvo_navigator.h"

namespace {

// Records every observer call as one line, so a test can compare the whole sequence.
class RecordingObserver : public OrvoNavigatorObserver {
 public:
  QStringList calls;
  void didPush(OrvoRoute* r, OrvoRoute* p) override { calls << "push " + name(r) + " over " + name(p); }
  void didPop(OrvoRoute* r, OrvoRoute* p) override { calls << "pop " + name(r) + " to " + name(p); }
  void didRemove(OrvoRoute* r, OrvoRoute* p) override { calls << "remove " + name(r) + " above " + name(p); }
  void didReplace(OrvoRoute* n, OrvoRoute* o) override { calls << "replace " + name(o) + " by " + name(n); }

 private:
  static QString name(OrvoRoute* r) { return r ? r->name() : QStringLiteral("-"); }
};

OrvoRoute* page(const QString& name, OrvoRouteKind kind = OrvoRouteKind::page) {
  return new OrvoRoute(new QLabel(name), name, kind);
}

QStringList names(const OrvoNavigator& navigator) {
  QStringList out;
  for (auto* r : navigator.routes()) out << r->name();
  return out;
}

struct NavigatorTest : ::testing::Test {
  OrvoNavigator navigator;
  RecordingObserver observer;
  void SetUp() override {
    navigator.resize(400, 300);
    navigator.addObserver(&observer);
    navigator.show();
  }
};

TEST_F(NavigatorTest, StackOperationsReportToObserversInOrder) {
  navigator.push(page("a"));
  navigator.push(page("b"));
  auto* c = page("c");
  navigator.push(c);
  navigator.replace(c, page("c2"));
  navigator.removeRoute(navigator.routes().at(1));
  EXPECT_TRUE(navigator.pop());
  EXPECT_FALSE(navigator.pop()) << "the last route stays";
  EXPECT_EQ(observer.calls, (QStringList{"push a over -", "push b over a", "push c over b", "replace c by c2",
                                          "remove b above a", "pop c2 to a"}));
  EXPECT_EQ(names(navigator), QStringList{"a"});
}

TEST_F(NavigatorTest, PopCompletesTheRouteResultAndRemovalCompletesEmpty) {
  navigator.push(page("root"));
  auto popped = navigator.push(page("x"));
  auto removed = navigator.push(page("y"));
  navigator.removeRoute(navigator.currentRoute());
  navigator.pop(QVariant(42));
  ASSERT_TRUE(popped.isFinished());
  EXPECT_EQ(popped.result(), QVariant(42));
  ASSERT_TRUE(removed.isFinished());
  EXPECT_FALSE(removed.result().isValid());
}

TEST_F(NavigatorTest, OnlyTheTopPageAndModalsAboveItAreShown) {
  navigator.push(page("a"));
  navigator.push(page("b"));
  navigator.push(page("d", OrvoRouteKind::dialog));
  const auto routes = navigator.routes();
  EXPECT_FALSE(routes[0]->widget()->isVisible());
  EXPECT_TRUE(routes[1]->widget()->isVisible());
  EXPECT_TRUE(routes[2]->widget()->isVisible());
  EXPECT_EQ(routes[1]->widget()->geometry(), navigator.rect());
  navigator.pop();
  navigator.pop();
  EXPECT_TRUE(navigator.currentRoute()->widget()->isVisible());
}

TEST_F(NavigatorTest, PolitePopRespectsTheRouteAndBarrierTapDismisses) {
  navigator.push(page("a"));
  auto* stubborn = page("s");
  bool allow = false;
  stubborn->setWillPop([&] { return allow; });
  navigator.push(stubborn);
  EXPECT_FALSE(navigator.maybePop());
  allow = true;
  EXPECT_TRUE(navigator.maybePop());

  auto* dialog = page("d", OrvoRouteKind::dialog);
  dialog->widget()->setFixedSize(100, 50);
  auto result = navigator.push(dialog);
  QTest::mouseClick(navigator.childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(names(navigator), QStringList{"a"});
  EXPECT_TRUE(result.isFinished());
}

TEST_F(NavigatorTest, NamedRoutesAndPopUntil) {
  navigator.registerRoute("detail", [](const QVariant& args) { return page("detail:" + args.toString()); });
  navigator.push(page("home"));
  navigator.pushNamed("detail", "1");
  navigator.pushNamed("detail", "2");
  auto unknown = navigator.pushNamed("nowhere");
  EXPECT_TRUE(unknown.isFinished());
  EXPECT_EQ(names(navigator), (QStringList{"home", "detail:1", "detail:2"}));
  EXPECT_EQ(navigator.currentRoute()->arguments().toString(), "2");
  navigator.popUntil([](OrvoRoute* r) { return r->name() == "home"; });
  EXPECT_EQ(names(navigator), QStringList{"home"});
}

TEST_F(NavigatorTest, TransitionHookRunsOnEnterAndLeaveAndLeavingRouteIsDeletedAfterIt) {
  QList<bool> seen;
  navigator.setDefaultTransition([&](const OrvoTransitionContext& context) -> QAbstractAnimation* {
    seen << context.entering;
    auto* animation = new QPropertyAnimation(context.widget, "pos");
    animation->setDuration(30);
    animation->setStartValue(QPoint(context.entering ? 400 : 0, 0));
    animation->setEndValue(QPoint(context.entering ? 0 : 400, 0));
    return animation;
  });
  navigator.push(page("a"));
  navigator.push(page("b"));
  QPointer<OrvoRoute> b = navigator.currentRoute();
  navigator.pop();
  EXPECT_EQ(seen, (QList<bool>{true, true, false}));
  EXPECT_FALSE(b.isNull()) << "kept alive while it leaves";
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.isNull(); }, 2000));
}

TEST_F(NavigatorTest, ARouteThatLeavesWhileEnteringStopsItsEnteringTransition) {
  QList<QPointer<QAbstractAnimation>> started;
  navigator.setDefaultTransition([&](const OrvoTransitionContext&) -> QAbstractAnimation* {
    auto* animation = new QVariantAnimation;
    animation->setDuration(1000);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    started << animation;
    return animation;
  });
  navigator.push(page("a"));
  navigator.push(page("b"));
  ASSERT_EQ(started.size(), 2);
  ASSERT_EQ(started[1]->state(), QAbstractAnimation::Running);
  navigator.pop();
  ASSERT_EQ(started.size(), 3);
  EXPECT_TRUE(started[1].isNull() || started[1]->state() == QAbstractAnimation::Stopped) << "b's entering transition";
  EXPECT_EQ(started[2]->state(), QAbstractAnimation::Running) << "b's leaving transition";
}

TEST_F(NavigatorTest, ObserverDetachesOnEitherSideDestroyed) {
  auto* extra = new RecordingObserver;
  navigator.addObserver(extra);
  EXPECT_EQ(extra->navigator(), &navigator);
  delete extra;
  navigator.push(page("a"));  // must not call the deleted observer
  {
    RecordingObserver outlives;
    {
      OrvoNavigator inner;
      inner.addObserver(&outlives);
    }
    EXPECT_EQ(outlives.navigator(), nullptr);
  }
}

TEST_F(NavigatorTest, ARouteDeletedByItsOwnerLeavesTheStack) {
  navigator.push(page("a"));
  auto* doomed = page("b");
  auto result = navigator.push(doomed);
  delete doomed;
  EXPECT_EQ(names(navigator), QStringList{"a"});
  EXPECT_TRUE(result.isFinished());
  EXPECT_TRUE(navigator.currentRoute()->widget()->isVisible());
}

// A widget that handles back itself and counts what it heard.
class Guard : public QLabel, public OrvoPopGuard {
 public:
  Guard(bool allow, QWidget* parent = nullptr) : QLabel("guard", parent), allow(allow) {}
  bool pageWillPop() override {
    ++asked;
    return allow;
  }
  bool allow;
  int asked = 0;
};

TEST_F(NavigatorTest, PopGuardsHearEveryBackRequestEvenOnTheLastRoute) {
  auto* only = new Guard(false);
  navigator.push(new OrvoRoute(only, "only"));
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(only->asked, 1) << "a page that handles back itself hears it though nothing could be popped";

  auto* top = new QWidget;
  auto* refusing = new Guard(false, top);
  auto* allowing = new Guard(true, new QWidget(top));
  navigator.push(new OrvoRoute(top, "top"));
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(refusing->asked, 1);
  EXPECT_EQ(allowing->asked, 1) << "every guard is asked, not only up to the first refusal";
  delete refusing;
  EXPECT_TRUE(navigator.maybePop());
  EXPECT_EQ(only->asked, 1) << "only the page on top is asked";

  // A guard on a page of a nested navigator answers to that navigator only.
  auto* nested = new OrvoNavigator;
  navigator.push(new OrvoRoute(nested, "nested"));
  auto* inner = new Guard(false);
  nested->push(new OrvoRoute(inner, "inner"));
  EXPECT_TRUE(navigator.maybePop());
  EXPECT_EQ(inner->asked, 0);
}

TEST(NavigatorLookup, OfFindsNearestAndRootFindsOutermost) {
  OrvoNavigator outer;
  auto* inner = new OrvoNavigator;
  outer.push(new OrvoRoute(inner, "tab"));
  auto* label = new QLabel("x");
  inner->push(new OrvoRoute(label, "p"));
  EXPECT_EQ(OrvoNavigator::maybeOf(label), inner);
  EXPECT_EQ(OrvoNavigator::rootOf(label), &outer);
  QLabel alone;
  EXPECT_EQ(OrvoNavigator::maybeOf(&alone), nullptr);
}

}  // namespace
