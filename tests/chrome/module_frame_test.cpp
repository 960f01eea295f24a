/*
 * Checks the frame that sets a page on a card in a wide branded window, the chrome that swaps
 * tablet and phone arrangements around one content, and a page opened through the tab host. Most
 * tests build a small window, change its width or the tablet flag, and look at where the content
 * now stands and what it kept. The content stays the same widget throughout: it is moved between
 * parents, so typed text, focus and Tab order have to survive each move. Tests that need keyboard
 * focus first go through showActive, since Qt gives focus only inside an active window.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <limits>

#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_tab_stops.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace {

// A content page the user types into.
struct TypingPage {
  // Has no parent at first; the test hands it to a frame or a chrome. It has to be declared before
  // field, which takes it as parent while the members are initialised.
  QWidget* page = new QWidget;
  QLineEdit* field = new QLineEdit(page);
  TypingPage() {
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(field);
    layout->addStretch();
  }
};

template <typename T>
bool insideA(const QWidget* w) {
  return orvoFindAncestor<T>(w) != nullptr;
}

void showActive(QWidget& window) {
  window.show();
  window.activateWindow();
  // Without an active window hasFocus() stays false, and the focus checks would fail for a reason
  // outside the code under test.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST(ModuleFrame, WideLayoutNeedsABrandedLookAndAFiniteWidthOf760) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    bool branded;
    double width;
    bool wide;
  };
  // The limit itself counts as wide, 759.9 does not. Infinity is above 760 and still has to give
  // the plain layout, as there is no width to centre a card in; NaN gives it too.
  const Case cases[] = {{true, 760, true},   {true, 759.9, false}, {true, 1800, true},
                        {true, inf, false},  {false, 1800, false}, {true, std::nan(""), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(OrvoTamberloModuleFrame::usesWideLayout(c.branded, c.width), c.wide) << c.branded << " " << c.width;
  }
}

TEST(ModuleFrame, BrandedByPresentationScopeOrThemeExtension) {
  struct Case {
    const char* name;
    // A function instead of a widget, so that each scope is built inside the loop and freed at the
    // end of its turn.
    std::function<OrvoScopeWidget*()> scope;
    bool wide;
  };
  const Case cases[] = {
      {"presentation scope", [] { return new OrvoTamberloPresentation({}); }, true},
      {"branded theme only",
       [] { return new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, false)); },
       true},
      {"plain theme", [] { return new OrvoThemeScope(std::make_shared<OrvoThemeData>(OrvoThemeData::defaults())); },
       false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<OrvoScopeWidget> scope(c.scope());
    auto* frame = new OrvoTamberloModuleFrame(new QLabel("content"));
    scope->setChild(frame);
    // Well above 760, so only the look decides between the two layouts.
    scope->resize(900, 600);
    scope->show();
    EXPECT_EQ(frame->isWide(), c.wide) << c.name;
    EXPECT_EQ(insideA<OrvoTamberloSurface>(frame->child()), c.wide) << c.name;
  }
}

// Goes from narrow to wide and back while the user types. Moving a widget to a new parent in Qt
// hides it and takes its focus, so the frame has to give both back after each move.
TEST(ModuleFrame, CrossingTheThresholdKeepsTypedTextAndFocus) {
  OrvoTamberloPresentation window({});
  TypingPage content;
  auto* frame = new OrvoTamberloModuleFrame(content.page);
  window.setChild(frame);
  window.resize(700, 500);
  showActive(window);
  content.field->setFocus();
  QTest::keyClicks(content.field, "psalm");
  ASSERT_FALSE(frame->isWide());

  window.resize(900, 500);
  ASSERT_TRUE(frame->isWide());
  EXPECT_TRUE(insideA<OrvoTamberloSurface>(content.field));
  EXPECT_TRUE(insideA<OrvoTamberloBackdrop>(content.field));
  EXPECT_EQ(content.field->text(), "psalm");
  EXPECT_TRUE(content.field->hasFocus());
  // Typed without setting the focus again. The text at the end also shows that the cursor stayed
  // behind "psalm" and that nothing was selected, since typing would then have replaced it.
  QTest::keyClicks(content.field, " 23");

  window.resize(700, 500);
  EXPECT_FALSE(frame->isWide());
  // On the narrow layout nothing stands between frame and content, and the content fills the
  // frame.
  EXPECT_EQ(content.page->parentWidget(), frame);
  EXPECT_EQ(content.page->geometry(), frame->rect());
  EXPECT_TRUE(content.field->hasFocus());
  QTest::keyClicks(content.field, "!");
  EXPECT_EQ(content.field->text(), "psalm 23!");
}

TEST(ModuleFrame, CardIsLimitedToMaxWidthAndPlacedInsideThePadding) {
  OrvoTamberloPresentation window({});
  auto* content = new QLabel("content");
  auto* frame = new OrvoTamberloModuleFrame(content, {.maxWidth = 1040});
  window.setChild(frame);
  window.resize(1600, 900);
  window.show();
  auto* card = orvoFindAncestor<OrvoTamberloSurface>(content);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->borderRadius(), OrvoCornerRadii::all(24));
  EXPECT_TRUE(card->frost());
  // The card's rectangle in the frame's coordinates, whatever widgets lie between the two.
  const QRect r(card->mapTo(frame, QPoint(0, 0)), card->size());
  EXPECT_EQ(r.width(), 1040);
  EXPECT_EQ(r.left(), (1600 - 1040) / 2) << "top centre by default";
  EXPECT_EQ(r.top(), 20);
  // QRect::bottom() is the last row inside the rectangle, one less than the edge, hence the + 1.
  // The card reaches from 20 to 876.
  EXPECT_EQ(r.bottom() + 1, 900 - 24);

  window.resize(800, 900);
  EXPECT_EQ(card->width(), 800 - 48) << "narrower than maxWidth: the card takes what the padding leaves";

  // A content that cannot grow is centred when the frame asks for the centre.
  content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  frame->setOptions({.maxWidth = 1040, .padding = {28, 20, 28, 24}, .alignment = Qt::AlignCenter});
  window.resize(1600, 900);
  const int top = card->mapTo(frame, QPoint(0, 0)).y();
  // The padding of 20 above and 24 below leaves 856 of the 900, whose middle is at 20 + 428 = 448.
  // One pixel of slack covers the rounding to whole positions.
  EXPECT_NEAR(top + card->height() / 2.0, 20 + (900 - 44) / 2.0, 1.0);
  // The card takes the height of its content and not the 856 that are free.
  EXPECT_LT(card->height(), 200);
}

TEST(ModuleFrame, UnboundedWidthShowsThePlainLayout) {
  OrvoTamberloPresentation window({});
  auto* area = new QScrollArea;
  // The area leaves the frame at its own width instead of fitting it to the viewport. The frame is
  // 2000 wide under a branded scope and would be wide by those numbers alone, so it has to notice
  // that the width isn't bounded.
  area->setWidgetResizable(false);
  auto* frame = new OrvoTamberloModuleFrame(new QLabel("wide strip"));
  frame->resize(2000, 300);
  area->setWidget(frame);
  window.setChild(area);
  window.resize(1200, 400);
  window.show();
  EXPECT_FALSE(frame->isWide());
}

TEST(ModuleFrame, ClearsTheContentBackgroundOnlyOnTheCard) {
  struct Case {
    const char* name;
    std::function<QWidget*()> make;
    // Asks the content itself whether its background is off, as each of the three kinds keeps that
    // in a different way.
    std::function<bool(QWidget*)> cleared;
  };
  const Case cases[] = {
      {"coloured box", [] { return new OrvoColoredBox(Qt::red); },
       [](QWidget* w) { return static_cast<OrvoColoredBox*>(w)->isCleared(); }},
      {"decorated box", [] { return new OrvoDecoratedBox(OrvoBoxDecoration{QColor(Qt::red), std::nullopt, {}}); },
       [](QWidget* w) { return static_cast<OrvoDecoratedBox*>(w)->isCleared(); }},
      {"filled widget",
       [] {
         auto* w = new QWidget;
         w->setAutoFillBackground(true);
         return w;
       },
       [](QWidget* w) { return !w->autoFillBackground(); }},
  };
  for (const auto& c : cases) {
    // The run with false shows that the frame leaves the background alone unless asked. Both runs
    // go narrow, wide and narrow again, so a background that was cleared has to come back.
    for (bool clear : {false, true}) {
      OrvoTamberloPresentation window({});
      QWidget* content = c.make();
      window.setChild(new OrvoTamberloModuleFrame(content, {.clearChildBackground = clear}));
      window.resize(700, 500);
      window.show();
      EXPECT_FALSE(c.cleared(content)) << c.name << ": the narrow layout keeps it";
      window.resize(1000, 500);
      EXPECT_EQ(c.cleared(content), clear) << c.name;
      window.resize(700, 500);
      EXPECT_FALSE(c.cleared(content)) << c.name << ": back to narrow restores it";
    }
  }
}

TEST(ResponsiveChrome, SwitchesArrangementsAroundTheSameContent) {
  QWidget window;
  TypingPage content;
  // Turns null when the widget is destroyed, so the test can see that the old arrangement is gone
  // without touching freed memory.
  QPointer<QWidget> tabletArrangement;
  auto tablet = [&](QWidget* c) {
    auto* side = new QWidget;
    side->setObjectName("tablet");
    auto* layout = new QVBoxLayout(side);
    layout->addWidget(new QLabel("side panel"));
    layout->addWidget(c);
    tabletArrangement = side;
    return side;
  };
  // The builder reads this through a reference each time it is called, so changing it later
  // decides what the next switch to the phone gives.
  bool phoneGivesNone = true;
  auto phone = [&](QWidget* c) -> QWidget* {
    if (phoneGivesNone) return nullptr;
    auto* box = new OrvoColoredBox(Qt::black, c);
    box->setObjectName("phone");
    return box;
  };
  auto* chrome = new OrvoTamberloResponsiveChrome(false, content.page, tablet, phone, &window);
  window.resize(800, 600);
  // The window has no layout, so the chrome needs a size of its own.
  chrome->resize(800, 600);
  showActive(window);
  EXPECT_EQ(chrome->arrangement(), nullptr) << "a phone builder giving none shows the content alone";
  EXPECT_EQ(content.page->parentWidget(), chrome);
  content.field->setFocus();
  QTest::keyClicks(content.field, "john");

  chrome->setTablet(true);
  // The assertion stops the test here, because the lines below use the arrangement.
  ASSERT_NE(chrome->arrangement(), nullptr);
  EXPECT_EQ(chrome->arrangement()->objectName(), "tablet");
  EXPECT_TRUE(chrome->arrangement()->isAncestorOf(content.page));
  EXPECT_TRUE(content.field->hasFocus());
  EXPECT_EQ(chrome->arrangement()->geometry(), chrome->rect());

  phoneGivesNone = false;
  chrome->setTablet(false);
  // The content was a child of this arrangement and has to be taken out first, or Qt would delete
  // both together. No events run in between, so the deletion has to be done when setTablet
  // returns.
  EXPECT_TRUE(tabletArrangement.isNull()) << "the old arrangement goes, the content stays";
  EXPECT_EQ(chrome->arrangement()->objectName(), "phone");
  // A widget moved to a new parent is hidden until it is shown again.
  EXPECT_TRUE(content.page->isVisible());
  EXPECT_TRUE(content.field->hasFocus());
  QTest::keyClicks(content.field, " 3:16");
  EXPECT_EQ(content.field->text(), "john 3:16");
}

// In a narrow column the chrome is as tall as the wrapped text of what it shows needs at that
// width, past its own margins: the content alone or an arrangement around it, in a column or as a
// scroll view's whole content.
TEST(ResponsiveChrome, GivesWrappedTextItsHeightAtANarrowWidth) {
  const OrvoTamberloResponsiveChrome::Builder alone = [](QWidget*) -> QWidget* { return nullptr; };
  const OrvoTamberloResponsiveChrome::Builder framed = [](QWidget* content) -> QWidget* {
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    // The arrangement takes 24 of the width, so at 180 the text wraps at 156 and needs more lines
    // than it would alone.
    layout->setContentsMargins(12, 20, 12, 20);
    layout->addWidget(content);
    return frame;
  };
  const struct {
    const char* name;
    OrvoTamberloResponsiveChrome::Builder builder;
    QMargins margins;
    bool scrolled;
  } rows[] = {
      {"the content alone", alone, {}, false},
      {"an arrangement", framed, {}, false},
      {"with margins", alone, QMargins(10, 6, 14, 8), false},
      {"as a scroll view's content", framed, {}, true},
  };
  for (const auto& row : rows) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* text = new OrvoText(QStringLiteral("Your voice is heard while the ring turns; speak slowly and the words "
                                             "come into the message as you say them."));
    text->setWordWrap(true);
    // The tablet builder is empty because this test stays with the phone arrangement.
    auto* chrome = new OrvoTamberloResponsiveChrome(false, text, {}, row.builder);
    if (row.scrolled) {
      column->addWidget(new OrvoScrollView(chrome));
    } else {
      column->addWidget(chrome);
      // The stretch takes the spare height, so the chrome gets what it asks for. Without it the
      // chrome could fill the 600 and hide that it had asked for too little.
      column->addStretch(1);
    }
    window.resize(180, row.scrolled ? 90 : 600);
    window.show();
    // Given once it is laid out: the margins move what it holds and change the height it asks for.
    chrome->setContentsMargins(row.margins);
    // Polls because a changed margin or wrapped height reaches the parents through later layout
    // events. The width check keeps a text not yet laid out from passing.
    const bool whole = orvo::test::waitUntil(
        [&] { return text->width() > 0 && text->height() >= text->heightForWidth(text->width()); });
    EXPECT_TRUE(whole) << row.name << ": " << text->height() << " high of the " << text->heightForWidth(text->width())
                       << " its lines need at " << text->width();
    // With no arrangement the text stands in the chrome directly, so it is the widget that has to
    // fill the space inside the margins.
    QWidget* shown = chrome->arrangement() ? chrome->arrangement() : text;
    EXPECT_EQ(shown->geometry(), chrome->contentsRect()) << row.name << ": what is shown stands inside the margins";
  }
}

// Each switch wraps the content in a holder made apart; Tab must still reach the content between
// what stands above and below the chrome, not after everything else.
TEST(ResponsiveChrome, SwitchingArrangementsKeepsTheContentsPlaceInTheTabOrder) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  using orvo::test::namedLineEdit;
  column->addWidget(namedLineEdit("above"));
  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  inner->addWidget(namedLineEdit("first"));
  inner->addWidget(namedLineEdit("second"));
  // A plain holder on tablets, a scope on phones: both are made before they join the chrome.
  auto tablet = [](QWidget* c) -> QWidget* {
    auto* holder = new QWidget;
    (new QVBoxLayout(holder))->addWidget(c);
    return holder;
  };
  auto phone = [](QWidget* c) -> QWidget* { return new OrvoColoredBox(Qt::black, c); };
  auto* chrome = new OrvoTamberloResponsiveChrome(false, content, tablet, phone);
  column->addWidget(chrome);
  column->addWidget(namedLineEdit("below"));
  showActive(window);
  const QStringList order{"above", "first", "second", "below"};
  // The order before the first switch, so a failure further down is due to switching.
  ASSERT_EQ(orvo::test::tabStops(&window), order);
  // The chrome starts as a phone, so each of the three values is a real change. The last one
  // builds the tablet arrangement a second time.
  for (bool wide : {true, false, true}) {
    chrome->setTablet(wide);
    QCoreApplication::processEvents();
    EXPECT_EQ(orvo::test::tabStops(&window), order) << (wide ? "tablet" : "phone");
  }
}

// What a program's page looks like when the tab host opens it under the branded presentation.
TEST(SharedChrome, PageOpenedThroughTheTabHostShowsTheBrandedCard) {
  // Declared before the window, so it outlives the host that is given its address.
  OrvoFakeClock clock;
  OrvoTamberloPresentation window({.visualStyle = OrvoTamberloVisualStyle::royalLinen});
  OrvoRingPressTabHost::Inputs inputs;
  inputs.homeBuilder = [] { return new QLabel("home"); };
  inputs.clock = &clock;
  auto* host = new OrvoRingPressTabHost(std::move(inputs));
  window.setChild(host);
  window.resize(1280, 800);
  window.show();

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  OrvoAppBarConfig bar;
  bar.width = 1000;
  bar.title = new QLabel("Program");
  column->addWidget(new OrvoAppBar(bar));
  // Leaves the body empty below the bar, so the card's own surface shows there.
  column->addStretch();
  auto* frame = new OrvoTamberloModuleFrame(body);
  host->openDesktopRoute(new OrvoRoute(frame, "program"));
  // A picture taken during the transition could mix two pages, so the test waits until the routes
  // are settled and the frame is visible.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&window) && frame->isVisible(); }))
      << "past the page transition";

  ASSERT_TRUE(host->showsPage());
  ASSERT_TRUE(frame->isVisible());
  ASSERT_TRUE(frame->isWide());
  auto* backdrop = orvoFindAncestor<OrvoTamberloBackdrop>(body);
  ASSERT_NE(backdrop, nullptr);
  const QImage shot = frame->grab().toImage();
  // The backdrop's own image, compared with the picture of the frame at the same positions.
  const QImage& layer = backdrop->layer();
  // Around the card the backdrop shows; on the card its surface (not the backdrop) does.
  EXPECT_EQ(QColor(shot.pixel(6, 6)), QColor(layer.pixel(6, 6)));
  // A point given from the card's corner and turned into the frame's coordinates, since that is
  // what the picture uses.
  const QPoint onCard = orvoFindAncestor<OrvoTamberloSurface>(body)->mapTo(frame, QPoint(40, 300));
  EXPECT_NE(QColor(shot.pixel(onCard)), QColor(layer.pixel(onCard)));
  const auto& P = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false);
  const QColor card = shot.pixel(onCard);
  // Near the surface colour, not equal to it: the three channels together may differ by less than
  // 60, so 19 in each passes and 20 in each does not.
  EXPECT_LT(std::abs(card.red() - P.surface.red()) + std::abs(card.green() - P.surface.green()) +
                std::abs(card.blue() - P.surface.blue()),
            60)
      << "the card is drawn in the palette's surface role";
}

}  // namespace
