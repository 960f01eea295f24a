/*
 * Checks the frame around a phone page: where its colours come from, how the home bar is laid out,
 * and how a back request reaches the page's handler. A helper builds the scaffold with handlers
 * that only count, so a test can tell that back was handled while the route stayed in place.
 * Requests come in through a navigator, a tab host or the Escape key, and the handler is expected
 * to run only while its page is on top. Pages arrive and leave through transitions, so the tests
 * wait for the routes to settle before they send a request.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/common/orvo_clock.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_ui_wait.h"

namespace {

struct Counts {
  int back = 0;
  int home = 0;
};

// Fills in a body when the caller gave none and replaces both handlers with counting ones, so
// handlers set in the fields are lost. The handlers hold a reference to counts, which must still
// exist whenever one of them runs.
OrvoPhoneScaffold* scaffold(Counts& counts, OrvoPhoneScaffold::Fields fields = {}) {
  if (!fields.child) fields.child = new QLabel("body");
  fields.onBack = [&counts] { ++counts.back; };
  fields.onHome = [&counts] { ++counts.home; };
  return new OrvoPhoneScaffold(std::move(fields));
}

TEST(PhoneScaffold, ColoursComeFromThePaletteThenTheCallerThenTheTheme) {
  const auto& P = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, true);
  auto theme = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
  theme->scaffoldBackgroundColor = QColor(1, 2, 3);
  // Declared outside the loop, so that it outlives the scopes that are given its address.
  OrvoAppearanceController appearance;
  const QColor given(0x20, 0x30, 0x40), givenBar(0x50, 0x60, 0x70);

  // What stands between the root theme and the page; it decides which source of colours wins.
  enum class Above { presentation, appearance, nothing };
  struct Case {
    const char* name;
    Above above;
    bool callerColours;
    QColor background, bar, line;
    int weight;
  };
  // The last row expects fixed colours although the root theme sets a background of (1, 2, 3): the
  // theme is consulted only under an appearance scope. The same scope turns the bar line from
  // white to gold and the label weight from 900 to 700. The lines use QColor::fromRgba because the
  // plain constructor from a number drops the alpha, here 0x33, or 51 of 255.
  const Case cases[] = {
      {"palette wins over the caller", Above::presentation, true, P.background, P.surface, P.border, 900},
      {"caller colours", Above::nothing, true, given, givenBar, QColor::fromRgba(0x33FFFFFF), 900},
      {"caller colours, refined", Above::appearance, true, given, givenBar, QColor::fromRgba(0x33F4C95D), 700},
      {"refined theme", Above::appearance, false, QColor(1, 2, 3), theme->colorScheme.surface,
       QColor::fromRgba(0x33F4C95D), 700},
      {"fixed defaults", Above::nothing, false, QColor(0xFF070B18), QColor(0xFF10254B), QColor::fromRgba(0x33FFFFFF),
       900},
  };
  for (const auto& c : cases) {
    // Made before the root scope in each round, so it is destroyed after the widgets whose
    // handlers refer to it.
    Counts counts;
    OrvoPhoneScaffold::Fields fields;
    if (c.callerColours) {
      fields.backgroundColor = given;
      fields.barColor = givenBar;
    }
    OrvoThemeScope root(theme);
    auto* page = scaffold(counts, fields);
    if (c.above == Above::presentation) {
      auto* presentation = new OrvoTamberloPresentation({.night = true});
      presentation->setChild(page);
      root.setChild(presentation);
    } else if (c.above == Above::appearance) {
      auto* scope = new OrvoAppearanceScope(&appearance);
      scope->setChild(page);
      root.setChild(scope);
    } else {
      root.setChild(page);
    }
    EXPECT_EQ(page->pageBackground(), c.background) << c.name;
    EXPECT_EQ(page->barBackground(), c.bar) << c.name;
    EXPECT_EQ(page->barLine(), c.line) << c.name;
    const auto style = page->homeButton()->effectiveStyle();
    EXPECT_EQ(style.textStyle->weight, c.weight) << c.name;
    // The button's fill has two sources only: the palette's primary under a presentation and the
    // fixed gold otherwise. Colours given by the caller do not reach it.
    const QColor fill = c.above == Above::presentation ? P.primary : QColor(0xFFF4C95D);
    // The style holds a function from widget states to a colour; the empty argument asks for the
    // resting state.
    EXPECT_EQ((*style.backgroundColor)({}), fill) << c.name;
  }
}

TEST(PhoneScaffold, HomeBarHoldsOneFullWidthButton) {
  Counts counts;
  QWidget window;
  auto* page = scaffold(counts, {.homeLabel = "HOME", .homeSemanticLabel = "Return home"});
  page->setParent(&window);
  page->resize(400, 700);
  window.resize(400, 700);
  window.show();
  auto* button = page->homeButton();
  // Asserted, because the button is null when the home bar is off and the lines below dereference
  // it.
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->objectName(), "orvo-phone-home");
  EXPECT_EQ(button->text(), "HOME");
  EXPECT_EQ(button->accessibleName(), "Return home");
  EXPECT_EQ(button->height(), 60);
  // The 400 px page less 12 px on either side leaves 376.
  EXPECT_EQ(button->width(), 400 - 24);
  EXPECT_EQ(button->mapTo(page, QPoint(0, 0)), QPoint(12, 8));
  // 8 px above the button, 60 for the button and 10 below make a bar of 78, which is also where
  // the body starts.
  EXPECT_EQ(page->homeBar()->height(), 8 + 60 + 10);
  EXPECT_EQ(page->child()->geometry().top(), page->homeBar()->height()) << "the body takes the rest";
  // QRect::bottom() is the last row inside the rectangle, so a page 700 high ends at 699.
  EXPECT_EQ(page->child()->geometry().bottom(), 699);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(counts.home, 1);

  // A label longer than the bar is cut, and does not widen the page.
  Counts more;
  // Eighty wide letters need far more than 200 px, so the minimum width would grow with them if
  // the label were not cut.
  auto* narrow = scaffold(more, {.homeLabel = QString(80, QChar('W'))});
  EXPECT_LT(narrow->minimumSizeHint().width(), 200);
  // It was never given a parent, so the test has to delete it.
  delete narrow;
}

TEST(PhoneScaffold, WithoutTheHomeBarOnlyTheBodyShows) {
  Counts counts;
  auto* page = scaffold(counts, {.showHome = false});
  OrvoNavigator navigator;
  navigator.resize(400, 600);
  navigator.push(new OrvoRoute(page, "tool"));
  navigator.show();
  EXPECT_EQ(page->homeButton(), nullptr);
  EXPECT_EQ(page->child()->geometry(), page->rect());
  // The answer is false although the handler ran, so a caller cannot learn from the result whether
  // back was handled.
  EXPECT_FALSE(navigator.maybePop());
  EXPECT_EQ(counts.back, 1) << "back handling stays without the bar";
}

TEST(PhoneScaffold, BackRunsTheHandlerOnlyOnThePageOnScreen) {
  OrvoFakeClock clock;
  OrvoRingPressTabHost::Inputs inputs;
  inputs.homeBuilder = [] { return new QLabel("home"); };
  // The clock is never advanced here, so the first tab cannot be retired for its age while it
  // waits in the background.
  inputs.clock = &clock;
  OrvoRingPressTabHost host(std::move(inputs));
  host.resize(1000, 700);
  host.show();

  Counts first, second;
  host.openDesktopRoute(new OrvoRoute(scaffold(first), "first"));
  // Remembered now, because opening the second page moves the active index to another tab.
  const int firstTab = host.tabIds().at(host.activeIndex());
  host.openDesktopRoute(new OrvoRoute(scaffold(second), "second"));
  // Each page arrives in its tab's stack after the opening returns.
  const auto top = [&](int tab) { return host.navigatorOf(tab)->currentRoute()->name(); };
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
    return top(firstTab) == "first" && top(host.tabIds().at(host.activeIndex())) == "second" &&
           orvo::test::routesSettled(&host);
  }));

  // The request goes to the active tab, so only the second page's counter moves.
  host.requestDesktopBack();
  EXPECT_EQ(second.back, 1);
  EXPECT_EQ(host.navigatorOf(host.tabIds().at(host.activeIndex()))->currentRoute()->name(), "second")
      << "the program handles back itself; the page is not popped";

  // The first page is a retained background tab now: a back request there is ignored.
  EXPECT_FALSE(host.navigatorOf(firstTab)->maybePop());
  // maybePop was called on the first page's own navigator, where that page is on top; being in a
  // background tab is what keeps its handler from running.
  EXPECT_EQ(first.back, 0);
  EXPECT_EQ(host.navigatorOf(firstTab)->currentRoute()->name(), "first");
}

// A back handler that pops its own page (a program's usual back step, also behind its own back
// button) is the page's answer: the page goes, once.
TEST(PhoneScaffold, ABackHandlerThatPopsItsOwnPageLeavesOnce) {
  OrvoNavigator navigator;
  navigator.resize(400, 600);
  navigator.show();
  // Gives the page something to return to, so that the pop inside its handler can take effect.
  navigator.push(new OrvoRoute(new QLabel("home"), "home"));
  int backs = 0;
  QPointer<OrvoNavigator> guard(&navigator);
  OrvoPhoneScaffold::Fields fields;
  fields.child = new QLabel("body");
  // Runs inside the maybePop called below and calls maybePop again on the same navigator. That
  // inner call has to pop the page and not ask the handler a second time, or the two would call
  // each other without end.
  fields.onBack = [&backs, guard] {
    ++backs;
    if (guard) guard->maybePop();
  };
  navigator.push(new OrvoRoute(new OrvoPhoneScaffold(std::move(fields)), "page"));
  // Back is requested only after the page has finished arriving, so an unfinished transition plays
  // no part in the result.
  ASSERT_TRUE(orvo::test::waitUntilSettled(
      [&] { return navigator.routes().size() == 2 && orvo::test::routesSettled(&navigator); }));
  navigator.maybePop();
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return navigator.routes().size() == 1; }));
  // One call shows that the inner request did not come back to the handler.
  EXPECT_EQ(backs, 1);
}

// Escape reaches the back handler of the page on screen through its window, wherever the focus
// was left, unless something on the way took it or the page is not the one on top.
TEST(PhoneScaffold, EscapeAtTheWindowRunsTheBackOfThePageOnScreen) {
  struct Screen {
    QWidget window;
    OrvoNavigator* navigator = new OrvoNavigator;
    Counts counts, inner;
    OrvoPhoneScaffold* page = nullptr;
    // Must be declared before the two fields below: members are initialised in this order, and
    // both take it as their parent.
    QWidget* body = new QWidget;
    QLineEdit* field = new QLineEdit(body);
    OrvoSearchField* search = new OrvoSearchField(QString(), body);
    Screen() {
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(navigator);
      navigator->push(new OrvoRoute(new QLabel("home"), "home"));
      auto* rows = new QVBoxLayout(body);
      rows->addWidget(field);
      rows->addWidget(search);
      page = scaffold(counts, {.child = body});
      navigator->push(new OrvoRoute(page, "program"));
      window.resize(420, 700);
      window.show();
      // Keyboard focus depends on an active window, so the keys wait for it. These checks are
      // EXPECT because a failing gtest ASSERT returns from its function, which a constructor does
      // not allow.
      EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
      EXPECT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&window); }));
    }
    void escape(bool repeat = false) {
      if (!repeat) {
        // Sent to the native window, which passes the key to whichever widget has the focus, or to
        // the window itself when none has.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        return;
      }
      // A held key: one press, then presses that repeat it.
      for (bool autoRepeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
        // Looked up again for each press, because the first one may move the focus. With no focus
        // the event goes to the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QApplication::sendEvent(target, &press);
      }
    }
  };
  struct Case {
    const char* name;
    std::function<void(Screen&)> arrange;
    int backs;       // the page's back handler
    int innerBacks;  // a scaffold shown inside the page
    // Sends three key presses, of which the last two are marked as repeats; one back step is still
    // expected.
    bool repeat = false;
    // The search field uses up the first Escape to clear its text, so that case needs two presses
    // for one back step.
    int presses = 1;
  };
  const Case cases[] = {
      {"focus on a field of the page", [](Screen& s) { s.field->setFocus(); }, 1, 0},
      {"no focus anywhere", [](Screen&) {
         // The focus is dropped altogether, so the key must find the page through the window.
         if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
       }, 1, 0},
      {"a held key leaves one screen", [](Screen& s) { s.field->setFocus(); }, 1, 0, true},
      {"a search field with text clears itself first", [](Screen& s) {
         s.search->setText("abc");
         s.search->lineEdit()->setFocus();
       }, 1, 0, false, 2},
      {"a dialog over the page", [](Screen& s) {
         auto* box = new QLineEdit;
         (void)orvoShowDialog(s.page, box);
         ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&s.window); }));
         // Focus is inside the dialog, above the program page, so the Escape must not count for
         // the page underneath.
         box->setFocus();
       }, 0, 0},
      {"a later page over it", [](Screen& s) {
         s.navigator->push(new OrvoRoute(new QLabel("later"), "later"));
         ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&s.window); }));
       }, 0, 0},
      {"a scaffold inside the page answers for it", [](Screen& s) {
         auto* inner = scaffold(s.inner, {.showHome = false});
         s.body->layout()->addWidget(inner);
         // Shown at once and not left to the layout's deferred show, because the key follows
         // without a wait. Focus stays on the outer page's field, yet the inner scaffold is the
         // one that answers.
         inner->show();
         s.field->setFocus();
       }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case keeps focus, routes and counts from carrying over into the next.
    Screen s;
    c.arrange(s);
    for (int i = 0; i < c.presses; ++i) s.escape(c.repeat);
    EXPECT_EQ(s.counts.back, c.backs);
    EXPECT_EQ(s.inner.back, c.innerBacks);
    // Index 0 is home and index 1 the program page, also when a dialog or a later page lies above
    // it. The size check keeps a wrongly popped page from causing an out-of-range access.
    EXPECT_EQ(s.navigator->routes().size() >= 2 ? s.navigator->routes().at(1)->name() : QString(), "program")
        << "the program steps back itself; the page stays";
  }
}

}  // namespace
