/*
 * Exercises OrvoNavigator as a stack of routes: what push, pop, replace and remove do to the
 * stack, to observers, to route results, to visibility and to the keyboard focus. The stack tests
 * share a fixture with one shown navigator and a recording observer; the Escape, focus and dialog
 * tests build their own windows, some with one navigator nested in a page of another. A test wraps
 * a widget in a route, pushes it, acts on the stack and then compares route names from bottom to
 * top or the widget that has the focus. Focus checks first wait for an active window, and many
 * results are polled because they may need turns of the event loop.
 */
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_unclaimed_keys.h"
#include "tests/support/orvo_wait.h"

namespace {

// Records every observer call as one line, so a test can compare the whole sequence.
class RecordingObserver : public OrvoNavigatorObserver {
 public:
  // Lines are kept in order of arrival, so comparing the list also catches a missing, doubled or
  // reordered call.
  QStringList calls;
  void didPush(OrvoRoute* r, OrvoRoute* p) override { calls << "push " + name(r) + " over " + name(p); }
  void didPop(OrvoRoute* r, OrvoRoute* p) override { calls << "pop " + name(r) + " to " + name(p); }
  void didRemove(OrvoRoute* r, OrvoRoute* p) override { calls << "remove " + name(r) + " above " + name(p); }
  // The new route comes first in the arguments but last in the text: replacing c with c2 gives
  // "replace c by c2". Both arguments have the same type, so swapping them would still compile.
  void didReplace(OrvoRoute* n, OrvoRoute* o) override { calls << "replace " + name(o) + " by " + name(n); }

 private:
  // A null route becomes "-". The first push has nothing below it and so reads "push a over -".
  static QString name(OrvoRoute* r) { return r ? r->name() : QStringLiteral("-"); }
};

// The label carries the route's name as its text. Callers hand the new route to the navigator and
// don't delete it afterwards; a popped route is deleted by the navigator once it has left.
OrvoRoute* page(const QString& name, OrvoRouteKind kind = OrvoRouteKind::page) {
  return new OrvoRoute(new QLabel(name), name, kind);
}

// The order is that of routes(), bottom first, so the last name is the current route.
QStringList names(const OrvoNavigator& navigator) {
  QStringList out;
  for (auto* r : navigator.routes()) out << r->name();
  return out;
}

// Members are destroyed in reverse order: the observer goes first, while the navigator it is
// attached to still exists. That relies on an observer detaching itself when destroyed.
struct NavigatorTest : ::testing::Test {
  OrvoNavigator navigator;
  RecordingObserver observer;
  void SetUp() override {
    // The size has to be known for the barrier click, which needs a spot outside a 100 by 50
    // dialog. Showing the navigator matters too, since isVisible() on a route's widget is false
    // while an ancestor is hidden.
    navigator.resize(400, 300);
    navigator.addObserver(&observer);
    navigator.show();
  }
};

// The stack goes a; a b; a b c; a b c2; a c2; a. The refused second pop leaves no line in the
// observer's list, so six calls are expected for seven operations.
TEST_F(NavigatorTest, StackOperationsReportToObserversInOrder) {
  navigator.push(page("a"));
  navigator.push(page("b"));
  auto* c = page("c");
  navigator.push(c);
  navigator.replace(c, page("c2"));
  // Index 1 is b, in the middle of the stack, so this covers removing a route that isn't on top.
  // The observer is told the route beneath it, a.
  navigator.removeRoute(navigator.routes().at(1));
  EXPECT_TRUE(navigator.pop());
  EXPECT_FALSE(navigator.pop()) << "the last route stays";
  EXPECT_EQ(observer.calls, (QStringList{"push a over -", "push b over a", "push c over b", "replace c by c2",
                                          "remove b above a", "pop c2 to a"}));
  EXPECT_EQ(names(navigator), QStringList{"a"});
}

// The removal takes y off the top first, which leaves x as the current route, so the 42 given to
// pop() belongs to x. Both results are finished at once, without a turn of the event loop, and y's
// holds an invalid QVariant.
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
  // Indices 0, 1 and 2 are a, b and the dialog d. The list is taken before the pops and not used
  // after them, when its last two entries may point to deleted routes.
  const auto routes = navigator.routes();
  EXPECT_FALSE(routes[0]->widget()->isVisible());
  EXPECT_TRUE(routes[1]->widget()->isVisible());
  EXPECT_TRUE(routes[2]->widget()->isVisible());
  // Geometry is relative to the parent while rect() starts at 0,0, so equality means the page
  // fills the navigator from corner to corner.
  EXPECT_EQ(routes[1]->widget()->geometry(), navigator.rect());
  navigator.pop();
  navigator.pop();
  // Both the dialog and b have left by now, so a, hidden while b covered it, has to be shown
  // again.
  EXPECT_TRUE(navigator.currentRoute()->widget()->isVisible());
}

TEST_F(NavigatorTest, PolitePopRespectsTheRouteAndBarrierTapDismisses) {
  navigator.push(page("a"));
  auto* stubborn = page("s");
  bool allow = false;
  // The callback reads allow by reference at each request, so flipping the variable changes the
  // answer without touching the route. The route leaves the stack before the variable goes out of
  // scope.
  stubborn->setWillPop([&] { return allow; });
  navigator.push(stubborn);
  EXPECT_FALSE(navigator.maybePop());
  allow = true;
  EXPECT_TRUE(navigator.maybePop());

  auto* dialog = page("d", OrvoRouteKind::dialog);
  // Centred in 400 by 300, a 100 by 50 dialog starts near 150,125, so the point 5,5 lies well
  // outside it and hits what covers the page around it.
  dialog->widget()->setFixedSize(100, 50);
  auto result = navigator.push(dialog);
  // childAt() picks the topmost child at that point, and the click goes straight to it. The dialog
  // then leaves as in a pop: its name is gone from the stack and its result is finished.
  QTest::mouseClick(navigator.childAt(5, 5), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(names(navigator), QStringList{"a"});
  EXPECT_TRUE(result.isFinished());
}

TEST_F(NavigatorTest, NamedRoutesAndPopUntil) {
  // The factory gets the arguments and picks the route's own name, so two pushes of "detail" can
  // be told apart as "detail:1" and "detail:2".
  navigator.registerRoute("detail", [](const QVariant& args) { return page("detail:" + args.toString()); });
  navigator.push(page("home"));
  navigator.pushNamed("detail", "1");
  navigator.pushNamed("detail", "2");
  // A name without a factory pushes nothing and returns a result that is already finished, so a
  // caller waiting on it isn't left hanging.
  auto unknown = navigator.pushNamed("nowhere");
  EXPECT_TRUE(unknown.isFinished());
  EXPECT_EQ(names(navigator), (QStringList{"home", "detail:1", "detail:2"}));
  // The factory used the arguments only for the name, so finding "2" here means pushNamed() itself
  // stored them on the route.
  EXPECT_EQ(navigator.currentRoute()->arguments().toString(), "2");
  // Routes are popped from the top until the predicate accepts one, and the accepted route stays:
  // detail:2 and detail:1 go, home remains.
  navigator.popUntil([](OrvoRoute* r) { return r->name() == "home"; });
  EXPECT_EQ(names(navigator), QStringList{"home"});
}

TEST_F(NavigatorTest, TransitionHookRunsOnEnterAndLeaveAndLeavingRouteIsDeletedAfterIt) {
  // One entry per call of the hook: a enters, b enters, b leaves, hence true, true, false. Page a
  // is covered and uncovered in between without the hook being called for it.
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
  // The hook has already run for the exit, but its 30 ms animation cannot have ended because no
  // event loop has turned since. The route must outlive that animation, which works on its widget.
  EXPECT_FALSE(b.isNull()) << "kept alive while it leaves";
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.isNull(); }, 2000));
}

// The list fills in the order of the hook's calls: index 0 is a entering, 1 is b entering and 2 is
// b leaving. Two transitions running on the same route at once would work against each other.
TEST_F(NavigatorTest, ARouteThatLeavesWhileEnteringStopsItsEnteringTransition) {
  // Guarded pointers, because a stopped animation may already be deleted when the test looks at
  // it; null then counts as stopped.
  QList<QPointer<QAbstractAnimation>> started;
  navigator.setDefaultTransition([&](const OrvoTransitionContext&) -> QAbstractAnimation* {
    auto* animation = new QVariantAnimation;
    // A full second keeps b's entrance running when the pop follows at once. The animation has no
    // target and changes nothing on screen; only its state is of interest.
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

// Observer and navigator point at each other, so whichever dies first has to clear the other's
// pointer. The first half deletes the observer and then pushes; the second destroys the navigator
// in an inner scope and expects the observer's pointer to be null.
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

// Deleting a route that is still on the stack must act like a removal: the name goes, the result
// finishes so nobody waits on it, and the page below is shown again.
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
  // The request is counted before the answer is given, so refusals count as well.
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
  // This guard sits one level deeper than the refusing one, so the search has to go through the
  // page's whole widget tree and not only its direct children.
  auto* allowing = new Guard(true, new QWidget(top));
  navigator.push(new OrvoRoute(top, "top"));
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(refusing->asked, 1);
  EXPECT_EQ(allowing->asked, 1) << "every guard is asked, not only up to the first refusal";
  // With the refusing guard gone, only the allowing one is left to ask, and the same request now
  // pops the page.
  delete refusing;
  EXPECT_TRUE(navigator.maybePop());
  EXPECT_EQ(only->asked, 1) << "only the page on top is asked";

  // A guard on a page of a nested navigator answers to that navigator only.
  auto* nested = new OrvoNavigator;
  navigator.push(new OrvoRoute(nested, "nested"));
  // This guard would refuse if it were asked. The outer request still succeeds and the count stays
  // at 0, so the search stops at the nested navigator.
  auto* inner = new Guard(false);
  nested->push(new OrvoRoute(inner, "inner"));
  EXPECT_TRUE(navigator.maybePop());
  EXPECT_EQ(inner->asked, 0);
}

// Both lookups climb the parents of the widget: maybeOf() stops at the first navigator, rootOf()
// goes on to the last. Nothing is shown here, so they work before a window is visible, and a label
// without a parent gives null.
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

// An Escape that nothing in the window took is the back step of the top route of the innermost
// stack that has one, wherever the focus was left; a page that answers Escape itself comes first,
// whenever it started listening.
TEST(NavigatorEscape, AnEscapeNothingTookStepsBackTheInnermostStackThatCan) {
  // Sets up one window with the outer stack home, tab and, inside tab, the inner stack first,
  // second. Each case builds a new one, because an Escape may destroy pages.
  struct Screen {
    QWidget window;
    int keypadPresses = 0;
    // Has to be declared before field, which takes it as parent: members are initialized in order
    // of declaration.
    QWidget* second = new QWidget;
    QLineEdit* field = new QLineEdit(second);
    OrvoNavigator* outer = nullptr;
    OrvoNavigator* inner = nullptr;
    // The keypad's handler counts only Escape, and since the raised count is at least 1 it then
    // returns true, which claims the key. Other keys return false.
    explicit Screen(bool keypad) {
      // Listening before any stack exists, as a page built before its frame and tab.
      if (keypad) new OrvoUnclaimedKeys(second, [this](QKeyEvent* key) { return key->key() == Qt::Key_Escape && ++keypadPresses; });
      outer = new OrvoNavigator;
      inner = new OrvoNavigator;
      (new QVBoxLayout(&window))->addWidget(outer);
      outer->push(page("home"));
      outer->push(new OrvoRoute(inner, "tab"));
      inner->push(page("first"));
      inner->push(new OrvoRoute(second, "second"));
      window.resize(400, 300);
      window.show();
      // EXPECT and not ASSERT, since the fatal macros return from the function and GoogleTest
      // doesn't allow them in a constructor.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // A plain click goes to the window handle, so Qt finds the receiver itself. A held key is
    // three presses without a release, the last two marked as auto-repeat; only the first may take
    // a step.
    void escape(bool held) {
      if (!held) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        return;
      }
      for (bool autoRepeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
        // The receiver is looked up again for each press, because the first one may remove the
        // page that had the focus. Without a focus widget the window gets the key.
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &window, &press);
      }
    }
  };
  struct Case {
    const char* name;
    std::function<void(Screen&)> arrange;
    // The names expected afterwards, bottom first. The inner list is compared only while the outer
    // one still contains "tab".
    QStringList outer, inner;
    int presses = 1;
    bool held = false;
    bool keypad = false;
  };
  const auto nowhere = [](Screen&) {
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  };
  // Two presses show the handover between stacks: the first takes second off the inner stack,
  // which is then at its last page, so the next takes tab off the outer one and leaves home. With
  // the keypad neither stack moves, as the key was claimed before them.
  const Case cases[] = {
      {"no focus anywhere: the inner stack's page goes", nowhere, {"home", "tab"}, {"first"}},
      {"focus on a field that ignores Escape", [](Screen& s) { s.field->setFocus(); }, {"home", "tab"}, {"first"}},
      {"one step a press", nowhere, {"home"}, {}, 2},
      {"a held key takes one step", nowhere, {"home", "tab"}, {"first"}, 1, true},
      {"the inner stack at its first page: the outer steps back", [](Screen& s) { s.inner->pop(); }, {"home"}, {}},
      {"a dialog over the pages goes first", [](Screen& s) { s.outer->push(page("dialog", OrvoRouteKind::dialog)); },
       {"home", "tab"}, {"first", "second"}},
      {"a dialog only its buttons close keeps everything", [](Screen& s) {
         OrvoRoute* dialog = page("dialog", OrvoRouteKind::dialog);
         dialog->setBarrierDismissible(false);
         s.outer->push(dialog);
       }, {"home", "tab", "dialog"}, {"first", "second"}},
      {"a page that answers Escape itself", nowhere, {"home", "tab"}, {"first", "second"}, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(c.keypad);
    c.arrange(s);
    for (int i = 0; i < c.presses; ++i) s.escape(c.held);
    EXPECT_EQ(names(*s.outer), c.outer);
    // The inner stack leaves with its tab.
    if (c.outer.contains("tab")) {
      EXPECT_EQ(names(*s.inner), c.inner);
    }
    EXPECT_EQ(s.keypadPresses, c.keypad ? 1 : 0);
  }
}

// A stack that pushes while it cannot give the focus (hidden, or disabled as a tab that is still
// opening) gives it to the route as soon as it can, if that route is still on top then.
TEST(NavigatorFocus, APushedRouteTakesTheFocusOnceItsStackCanGiveIt) {
  // The actions work on the navigator's parent, so the navigator is hidden or disabled only
  // through its ancestor and has to notice the change from there.
  struct Case {
    const char* name;
    std::function<void(QWidget&)> block, unblock;
    bool coveredMeanwhile = false;
  };
  const auto disable = [](QWidget& holder) { holder.setEnabled(false); };
  const auto enable = [](QWidget& holder) { holder.setEnabled(true); };
  const auto hide = [](QWidget& holder) { holder.hide(); };
  const auto show = [](QWidget& holder) { holder.show(); };
  const auto nothing = [](QWidget&) {};
  const Case cases[] = {
      {"shown and enabled", nothing, nothing},
      {"disabled while it pushes", disable, enable},
      {"hidden while it pushes", hide, show},
      {"covered by a later page before it could take it", disable, enable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* holder = new QWidget(&window);
    holder->setGeometry(0, 40, 400, 260);
    auto* navigator = new OrvoNavigator(holder);
    navigator->resize(400, 260);
    navigator->push(page("home"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus starts outside the navigator, so finding it on the pushed page means the navigator
    // moved it there.
    other->setFocus();
    c.block(*holder);
    auto* pushed = new QLabel("pushed");
    navigator->push(new OrvoRoute(pushed, "pushed"));
    auto* later = new QLabel("later");
    // Neither page can take the focus while the stack is blocked. Once it is unblocked, the page
    // pushed last must have it, not the one that asked first.
    if (c.coveredMeanwhile) navigator->push(new OrvoRoute(later, "later"));
    c.unblock(*holder);
    EXPECT_TRUE(orvo::test::waitUntil([&] { return QApplication::focusWidget() == (c.coveredMeanwhile ? later : pushed); }))
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  }
}

// A page or dialog whose field is marked to take the focus at once has it there once shown, though
// the field was marked before it had a window; without a marked field the route's widget takes it.
TEST(NavigatorFocus, AFieldMarkedToTakeTheFocusAtOnceHasItOnceShown) {
  struct Case {
    const char* name;
    OrvoRouteKind kind;
    bool asks;
  };
  const Case cases[] = {
      {"a page whose field asks", OrvoRouteKind::page, true},
      {"a dialog whose field asks", OrvoRouteKind::dialog, true},
      {"a dialog whose field does not ask", OrvoRouteKind::dialog, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* opener = new QLineEdit(&window);
    auto* navigator = new OrvoNavigator(&window);
    navigator->setGeometry(0, 40, 400, 260);
    navigator->push(page("home"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    opener->setFocus();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Comes before the field in the tab order, so focus on the field is due to the mark and not to
    // its position. Without a mark the content widget itself is expected, not this button.
    auto* button = new QPushButton("first");
    auto* field = new QLineEdit;
    column->addWidget(button);
    column->addWidget(field);
    if (c.asks) orvoFocusAtOnce(field);
    navigator->push(new OrvoRoute(content, "opened", c.kind));
    QWidget* const expected = c.asks ? static_cast<QWidget*>(field) : content;
    EXPECT_TRUE(orvo::test::waitUntil([&] { return QApplication::focusWidget() == expected; }))
        << "focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
  }
}

// A dialog whose content grows after it opened (a note field taking a second line, a status
// line shown) grows with it, centred again; content in a scroll view stops inside the window and
// scrolls. Content that shrinks gives the room back.
TEST(NavigatorModal, ADialogFollowsItsContentsHeight) {
  for (const bool scrolled : {false, true}) {
    SCOPED_TRACE(scrolled ? "content in a scroll view" : "plain content");
    QWidget window;
    auto* navigator = new OrvoNavigator(&window);
    navigator->push(new OrvoRoute(new QWidget, "home"));
    navigator->resize(400, 600);
    window.resize(400, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* dialog = new QWidget;
    auto* column = new QVBoxLayout(dialog);
    // Without margins the dialog's height follows the growing widget alone, which keeps the
    // differences below simple.
    column->setContentsMargins(0, 0, 0, 0);
    auto* grower = new QWidget;
    grower->setFixedHeight(100);
    if (scrolled) {
      auto* content = new QWidget;
      auto* inner = new QVBoxLayout(content);
      inner->setContentsMargins(0, 0, 0, 0);
      inner->addWidget(grower);
      column->addWidget(new OrvoScrollView(content));
    } else {
      column->addWidget(grower);
    }
    navigator->push(new OrvoRoute(dialog, "dialog", OrvoRouteKind::dialog));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return dialog->isVisible() && dialog->height() >= 100; }));
    // The starting height is measured and not assumed to be 100, so the later checks compare
    // differences: growing the content from 100 to 300 must add at least 200.
    const int opened = dialog->height();
    // QRect::center() rounds to whole pixels, so an odd and an even height can differ by one
    // though both are centred.
    const auto centred = [&] { return std::abs(dialog->geometry().center().y() - navigator->rect().center().y()) <= 1; };
    EXPECT_LT(opened, 200);

    grower->setFixedHeight(300);
    EXPECT_TRUE(orvo::test::waitUntil([&] { return dialog->height() >= opened + 200; })) << dialog->height();
    EXPECT_TRUE(centred());
    if (scrolled) {
      // More than the 600 of the navigator, so the dialog has to stop growing at its edges and
      // leave the rest to the scroll view. Plain content isn't tested at this size.
      grower->setFixedHeight(2000);
      EXPECT_TRUE(orvo::test::waitUntil([&] { return dialog->height() > opened + 200; })) << dialog->height();
      EXPECT_LE(dialog->geometry().bottom(), navigator->rect().bottom());
      EXPECT_GE(dialog->geometry().top(), 0);
    }
    grower->setFixedHeight(100);
    // Exactly the starting height, not merely smaller: no room may be left over from the 300 or
    // 2000 before.
    EXPECT_TRUE(orvo::test::waitUntil([&] { return dialog->height() == opened; })) << dialog->height();
    EXPECT_TRUE(centred());
  }
}

// Tab and Shift+Tab walk the open dialog's controls round and round; the page under it, which
// the barrier covers, never takes the focus.
TEST(NavigatorFocus, TabStaysInsideTheOpenDialog) {
  QWidget window;
  auto* navigator = new OrvoNavigator(&window);
  auto* home = new QWidget;
  auto* homeField = new QLineEdit(home);
  navigator->push(new OrvoRoute(home, "home"));
  navigator->resize(400, 300);
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* dialog = new QWidget;
  auto* column = new QVBoxLayout(dialog);
  QLineEdit* fields[] = {new QLineEdit, new QLineEdit, new QLineEdit};
  for (QLineEdit* field : fields) column->addWidget(field);
  navigator->push(new OrvoRoute(dialog, "dialog", OrvoRouteKind::dialog));
  fields[0]->setFocus();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return fields[0]->hasFocus(); }));
  struct Step {
    bool back;
    QLineEdit* lands;
  };
  // Starting on field 0, Tab lands on 1, 2 and then wraps to 0; Shift+Tab wraps to 2, goes on to 1
  // and 0 and wraps to 2 again. Both ends are thus crossed, backwards twice.
  const Step steps[] = {{false, fields[1]}, {false, fields[2]}, {false, fields[0]}, {true, fields[2]},
                        {true, fields[1]},  {true, fields[0]},  {true, fields[2]}};
  for (const Step& step : steps) {
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier. The key goes to whatever has
    // the focus, so each step starts where the last one landed.
    QTest::keyClick(QApplication::focusWidget(), step.back ? Qt::Key_Backtab : Qt::Key_Tab,
                    step.back ? Qt::ShiftModifier : Qt::NoModifier);
    // Turns a widget into its index so a failure prints a readable number; 3 stands for a widget
    // that is none of the fields.
    const auto at = [&](QWidget* w) { return int(std::find(std::begin(fields), std::end(fields), w) - std::begin(fields)); };
    EXPECT_EQ(at(QApplication::focusWidget()), at(step.lands));
    EXPECT_FALSE(homeField->hasFocus());
  }
  // Once the dialog is gone the page's own order holds again.
  navigator->pop();
  homeField->setFocus();
  EXPECT_TRUE(orvo::test::waitUntil([&] { return homeField->hasFocus(); }));
}

// The control a route was opened from takes the focus back when the route leaves, however it
// leaves; Qt alone hands it to the next control in the chain, here the header's link before the
// navigator. When that control was hidden or rebuilt meanwhile, the page under the route takes
// it, also from a route that keeps the focus through its exit.
TEST(NavigatorFocus, TheControlARouteWasOpenedFromTakesTheFocusBack) {
  enum class Leave { pop, escape, remove };
  enum class Opener { kept, hidden, deleted };
  struct Case {
    const char* name;
    OrvoRouteKind kind;
    Leave leave;
    Opener opener = Opener::kept;
    bool animated = false;
  };
  const Case cases[] = {
      {"dialog popped", OrvoRouteKind::dialog, Leave::pop},
      {"dialog left by Escape", OrvoRouteKind::dialog, Leave::escape},
      {"sheet removed", OrvoRouteKind::sheet, Leave::remove},
      {"page popped", OrvoRouteKind::page, Leave::pop},
      {"page left by Escape", OrvoRouteKind::page, Leave::escape},
      {"opener hidden meanwhile", OrvoRouteKind::dialog, Leave::pop, Opener::hidden},
      {"opener rebuilt meanwhile, page leaves at once", OrvoRouteKind::page, Leave::pop, Opener::deleted},
      {"opener rebuilt meanwhile, page leaves with its exit", OrvoRouteKind::page, Leave::escape, Opener::deleted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* headerLink = new QLineEdit;
    column->addWidget(headerLink);
    auto* navigator = new OrvoNavigator;
    column->addWidget(navigator, 1);
    // Only with a transition does the leaving page stay visible for a while, here 200 ms, and
    // could hold on to the focus during its exit.
    if (c.animated) {
      navigator->setDefaultTransition([](const OrvoTransitionContext&) -> QAbstractAnimation* {
        auto* animation = new QVariantAnimation;
        animation->setDuration(200);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        return animation;
      });
    }
    auto* home = new QWidget;
    auto* homeColumn = new QVBoxLayout(home);
    // Stands before the opener, so a focus that merely went to the page's first control is
    // reported as "another".
    auto* first = new QLineEdit;
    // Guarded because one case deletes it while the route is open.
    QPointer<QLineEdit> opener = new QLineEdit;
    homeColumn->addWidget(first);
    homeColumn->addWidget(opener);
    navigator->push(new OrvoRoute(home, "home"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    opener->setFocus();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return opener->hasFocus(); }));
    QPointer<QWidget> shown = new QWidget;
    auto* field = new QLineEdit(shown);
    auto* route = new OrvoRoute(shown, "opened", c.kind);
    navigator->push(route);
    field->setFocus();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return field->hasFocus(); }));
    // The opener vanishes while the field on the new route has the focus, so nothing moves at this
    // moment; the navigator finds out only when it wants to give the focus back.
    if (c.opener == Opener::hidden) opener->hide();
    if (c.opener == Opener::deleted) delete opener;
    switch (c.leave) {
      case Leave::pop:
        navigator->pop();
        break;
      case Leave::escape:
        QTest::keyClick(field, Qt::Key_Escape);
        break;
      case Leave::remove:
        navigator->removeRoute(route);
        break;
    }
    // The route is off the stack at once, even in the animated case where its widget is still on
    // screen.
    ASSERT_EQ(navigator->routes().size(), 1);
    // Without a usable opener the page widget itself is expected, not one of the controls in it.
    QWidget* const expected = c.opener == Opener::kept ? opener.data() : home;
    const auto where = [&] {
      QWidget* w = QApplication::focusWidget();
      return w == expected ? "the expected one" : w == headerLink ? "the header" : w == field ? "the leaving route" : w ? "another" : "nothing";
    };
    // Already on the way out, not only once the route is gone.
    EXPECT_STREQ(where(), "the expected one");
    // The focus is checked again once the widget is hidden or deleted, because Qt moves the focus
    // by itself when the widget that holds it disappears.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !shown || !shown->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_STREQ(where(), "the expected one");
  }
}

// A control hidden or disabled while it has the focus, as when its page rebuilds its content,
// hands the focus to the page on top; Qt alone hands it to the next control in the window's
// chain, here the header's link before the navigator. Tab still walks out of the page as before.
TEST(NavigatorFocus, AControlHiddenOrDisabledUnderTheFocusHandsItToThePage) {
  enum class Change { rebuild, hideControl, hideLastControl, disableControl, tab };
  struct Case {
    const char* name;
    Change change;
    bool header;  // where the focus should land: the header's link, or else the page
  };
  const Case cases[] = {
      {"the page rebuilds its content", Change::rebuild, false},
      {"the control is hidden", Change::hideControl, false},
      {"the page's last control is hidden", Change::hideLastControl, false},
      {"the page's last control is disabled, as a refresh starts", Change::disableControl, false},
      {"Tab from the page's last control", Change::tab, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* headerLink = new QLineEdit;
    column->addWidget(headerLink);
    auto* navigator = new OrvoNavigator;
    column->addWidget(navigator, 1);
    navigator->push(page("home"));
    auto* shown = new QWidget;
    auto* shownColumn = new QVBoxLayout(shown);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    auto* first = new QLineEdit;
    auto* last = new QLineEdit;
    contentColumn->addWidget(first);
    contentColumn->addWidget(last);
    shownColumn->addWidget(content);
    navigator->push(new OrvoRoute(shown, "shown"));
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The first control has another one after it on the page, the last has none, so Qt's own
    // choice would differ: the neighbour in one case, a control outside the page in the other.
    QLineEdit* const focused = c.change == Change::rebuild || c.change == Change::hideControl ? first : last;
    focused->setFocus();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return focused->hasFocus(); }));
    switch (c.change) {
      case Change::rebuild: {
        auto* rebuilt = new QWidget;
        new QVBoxLayout(rebuilt);
        rebuilt->layout()->addWidget(new QLineEdit);
        // The new content, with a field that could take the focus, is already in place when the
        // old one is hidden. The page itself is still expected to get it.
        shownColumn->addWidget(rebuilt);
        content->hide();
        content->deleteLater();
        break;
      }
      case Change::hideControl:
      case Change::hideLastControl:
        focused->hide();
        break;
      case Change::disableControl:
        focused->setEnabled(false);
        break;
      case Change::tab:
        // A page, unlike an open dialog, doesn't keep Tab inside: from its last control the focus
        // goes round to the header's link. Handing it to the page here would trap keyboard users.
        QTest::keyClick(focused, Qt::Key_Tab);
        break;
    }
    QCoreApplication::processEvents();
    const auto where = [&] {
      QWidget* w = QApplication::focusWidget();
      return w == headerLink ? "the header" : w == shown ? "the page" : w ? "another" : "nothing";
    };
    EXPECT_STREQ(where(), c.header ? "the header" : "the page");
  }
}

// A page holds the focus once it is pushed, though it takes none by click or Tab; a sheet opened
// over it from the outer stack, as the window's sheets are, gives it back to that page, not to the
// outer stack's page that holds the inner one.
TEST(NavigatorFocus, APageThatHeldTheFocusTakesItBackFromASheetOfTheOuterStack) {
  QWidget window;
  auto* outer = new OrvoNavigator(&window);
  auto* tabs = new QWidget;
  auto* inner = new OrvoNavigator(tabs);
  outer->push(new OrvoRoute(tabs, "tabs"));
  auto* home = new QWidget;
  // Gives the page a control that could take the focus, so the last check tells the page itself
  // from a child of it.
  new QLineEdit(home);
  inner->push(new OrvoRoute(home, "home"));
  outer->resize(400, 300);
  inner->resize(400, 300);
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // setFocus() works whatever the focus policy, which only governs Tab, click and wheel, so a
  // plain QWidget can hold the focus.
  home->setFocus();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return home->hasFocus(); }));
  QPointer<QWidget> sheet = new QWidget;
  auto* field = new QLineEdit(sheet);
  // The sheet goes on the outer stack while the focus is inside the inner one, so the outer
  // navigator has to remember a widget that belongs to another navigator's page.
  outer->push(new OrvoRoute(sheet, "sheet", OrvoRouteKind::sheet));
  field->setFocus();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClick(field, Qt::Key_Escape);
  // Waits for both the stack and the widget, as a route may leave the stack before its sheet is
  // hidden or deleted.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return outer->routes().size() == 1 && (!sheet || !sheet->isVisible()); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(home->hasFocus()) << "focus on " << (QApplication::focusWidget() == tabs ? "the outer page" : "another");
}

}  // namespace
