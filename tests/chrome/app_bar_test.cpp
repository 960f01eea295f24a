/*
 * Checks how the app bar arranges and colours its title, icons and text actions, when it adds a
 * back button, and how the 48-pixel corner square and the corner header place their children. The
 * width rules are tried as plain numbers first, then on real widgets. A typical test fills a
 * config with new widgets, builds the bar from it, puts it under a theme scope, page or window
 * where one matters, and reads geometry, effective styles or grabbed pixels. Layout and route
 * changes arrive through events, so those tests process events or wait before they read the
 * result.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_tab_stops.h"

namespace {

// The button has neither icon nor parent: these tests need only its size, and the bar or header it
// is handed to places it.
QWidget* iconButton() { return new OrvoButton(OrvoButtonKind::icon, QString()); }

// The cases fit a threshold of 256 plus 48 for each icon: two icons need 256 + 96 = 352 and four
// need 256 + 192 = 448. The exact width still fits; anything less moves the icons.
TEST(OrvoAppBar, IconsMoveBelowUnderTheirThreshold) {
  struct Case {
    int icons;
    double width;
    bool below;
    int height;
  };
  // Heights are rows times 48. Two bare squares take 96 and would fit into 100, so the three rows
  // expected there (144) show that a row needs more width than its squares alone.
  const Case cases[] = {
      {1, 40, false, 0},    // a single icon never moves
      {2, 351.9, true, 48}, {2, 352, false, 0},  {4, 447, true, 48},
      {4, 448, false, 0},   {3, 100, true, 144},  // one icon per row at width 100
      {3, 60, true, 144},   // still one per row, never zero
      {5, 200, true, 96},   // three per row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OrvoAppBar::iconsBelow(c.icons, c.width), c.below) << c.icons << " icons at " << c.width;
    EXPECT_EQ(OrvoAppBar::iconsHeight(c.icons, c.width), c.height) << c.icons << " icons at " << c.width;
  }
}

// A requested toolbar height can only raise the 56, so 40 gives 56 and 96 gives 96. The leading
// width has a floor of 48 in the same way, and a true second argument brings even 84 back to 48.
TEST(OrvoAppBar, ToolbarAndLeadingWidths) {
  EXPECT_EQ(OrvoAppBar::toolbarHeightFor(std::nullopt), 56);
  EXPECT_EQ(OrvoAppBar::toolbarHeightFor(40), 56);
  EXPECT_EQ(OrvoAppBar::toolbarHeightFor(96), 96);
  EXPECT_EQ(OrvoAppBar::leadingWidthFor(30, false), 48);
  EXPECT_EQ(OrvoAppBar::leadingWidthFor(84, false), 84);
  EXPECT_EQ(OrvoAppBar::leadingWidthFor(84, true), 48);
}

TEST(OrvoAppBar, TextActionGetsItsOwnRow) {
  OrvoAppBarConfig config;
  config.width = 800;
  config.title = new QLabel(QStringLiteral("Title"));
  auto* text = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Save"));
  auto* icon = iconButton();
  config.actions = {text, icon};
  OrvoAppBar bar(config);
  // No layout manages this bar, so the test gives it the height it asks for; otherwise the second
  // row might have no room.
  bar.resize(800, bar.preferredHeight());
  bar.show();
  EXPECT_EQ(bar.preferredHeight(), 56 + 48);
  EXPECT_FALSE(bar.iconsAreBelow());
  // Mapped to the bar, because the icon's own geometry is relative to its parent, which may be a
  // wrapper inside the bar.
  EXPECT_LT(icon->mapTo(&bar, QPoint(0, 0)).y(), 56) << "the icon stays in the toolbar";
  EXPECT_GE(text->geometry().top(), 56);
  EXPECT_GE(text->minimumSize().height(), 48);
  EXPECT_GE(text->minimumSize().width(), 48);
}

TEST(OrvoAppBar, PlainBarIsFiftySixHigh) {
  OrvoAppBarConfig config;
  config.width = 300;
  OrvoAppBar bar(config);
  EXPECT_EQ(bar.preferredHeight(), 56);
  config.leading = new QLabel(QStringLiteral("x"));
  config.leadingWidth = 84;
  OrvoAppBar withLeading(config);
  EXPECT_EQ(withLeading.leadingSlotWidth(), 84);
}

// A title the largest text size makes taller than the bar (a heading of two lines) makes the bar
// taller instead of being cut at its edge, also when its text grows after the bar was shown;
// a title that fits leaves the bar at its height.
TEST(OrvoAppBar, GrowsToATitleTallerThanItsToolbar) {
  struct Case {
    const char* name;
    int pixels;
    bool grows;
  };
  // A 22-pixel font fits into the 56 of the toolbar; a line of 66-pixel text cannot.
  const Case cases[] = {{"ordinary", 22, false}, {"large", 66, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* title = new QLabel(QStringLiteral("Quenmar"));
    OrvoAppBarConfig config;
    config.width = 400;
    config.title = title;
    OrvoAppBar bar(config);
    // The bar is sized and shown while the title still has its first font, so any growth has to
    // come from the font change below.
    bar.resize(400, bar.preferredHeight());
    bar.show();
    QFont font = title->font();
    font.setPixelSize(c.pixels);
    title->setFont(font);
    // The bar hears of the new hint through a posted layout request.
    const bool tall = QTest::qWaitFor([&] { return bar.height() >= title->sizeHint().height(); }, 1000);
    EXPECT_TRUE(tall);
    EXPECT_EQ(bar.height() > 56, c.grows) << bar.height();
    const QRect inBar(title->mapTo(&bar, QPoint()), title->size());
    EXPECT_TRUE(bar.rect().contains(inBar)) << inBar.y() << "+" << inBar.height() << " in " << bar.height();
    // Growing the bar is not enough: the title itself must get its full height, or its text would
    // still be cut.
    EXPECT_GE(title->height(), title->sizeHint().height());
  }
}

TEST(OrvoAppBar, ImpliesABackButtonOnlyAboveAnotherRoute) {
  OrvoNavigator navigator;
  navigator.resize(400, 300);
  navigator.show();
  auto makeBar = [] {
    OrvoAppBarConfig config;
    config.width = 400;
    return new OrvoAppBar(config);
  };
  auto* firstPage = new QWidget;
  auto* firstBar = makeBar();
  // The bar joins its page before the push, so that it sits inside the route by the time it is
  // shown and looks for one below.
  firstBar->setParent(firstPage);
  navigator.push(new OrvoRoute(firstPage, QStringLiteral("first")));
  auto* secondPage = new QWidget;
  auto* secondBar = makeBar();
  secondBar->setParent(secondPage);
  navigator.push(new OrvoRoute(secondPage, QStringLiteral("second")));
  QCoreApplication::processEvents();
  // The first route has nothing beneath it to go back to, so its bar gets no button.
  EXPECT_EQ(firstBar->leadingControl(), nullptr);
  ASSERT_NE(secondBar->leadingControl(), nullptr);
  auto* corner = qobject_cast<OrvoCornerControl*>(secondBar->leadingControl());
  ASSERT_NE(corner, nullptr);
  ASSERT_NE(OrvoTooltip::of(corner->child()), nullptr);
  EXPECT_EQ(OrvoTooltip::of(corner->child())->message(), QStringLiteral("Back"));
  // The tooltip and the click belong to the button inside the corner square, not to the square.
  // Clicking it has to pop the second route, leaving one.
  QTest::mouseClick(qobject_cast<QAbstractButton*>(corner->child()), Qt::LeftButton);
  EXPECT_EQ(navigator.routes().size(), 1);
}

// The back button is made when the bar is shown, after the page's own controls: Tab must still
// reach it before the bar's actions and the page below.
TEST(OrvoAppBar, TheImpliedBackButtonComesFirstInTheTabOrder) {
  OrvoNavigator navigator;
  navigator.resize(400, 300);
  navigator.show();
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("first")));
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  OrvoAppBarConfig config;
  config.width = 400;
  auto* action = new OrvoButton(OrvoButtonKind::icon, QString());
  action->setObjectName("action");
  config.actions = {action};
  column->addWidget(new OrvoAppBar(config));
  auto* field = new QLineEdit;
  field->setObjectName("field");
  column->addWidget(field);
  navigator.push(new OrvoRoute(page, QStringLiteral("second")));
  // The back button does not exist until the bar has been shown, so the pending events must run
  // before it can be looked up and named.
  QCoreApplication::processEvents();
  auto* bar = page->findChild<OrvoAppBar*>();
  ASSERT_NE(bar->leadingControl(), nullptr);
  QWidget* back = qobject_cast<OrvoCornerControl*>(bar->leadingControl())->child();
  // The tab stops are compared by object name, so the button needs one like the two named above.
  back->setObjectName("back");
  EXPECT_EQ(orvo::test::tabStops(page), (QStringList{"back", "action", "field"}));
}

// The largest difference in any one channel, not their sum: (10, 20, 30) against (14, 18, 30)
// gives 4.
int channelDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

TEST(OrvoAppBar, WearsEveryBrandedLook) {
  for (auto style : {OrvoTamberloVisualStyle::royalLinen, OrvoTamberloVisualStyle::cloudWhite}) {
    for (bool night : {false, true}) {
      const auto& P = OrvoTamberloPalette::of(style, night);
      const QString look = orvoTamberloVisualStyleText(style) + (night ? " by night" : " by day");
      // A new scope for each round, so no look inherits widgets or theme state from the one
      // before.
      OrvoThemeScope scope(OrvoTamberloPresentation::themeFor(style, night));
      OrvoAppBarConfig config;
      auto* title = new QLabel(QStringLiteral("Title"));
      config.title = title;
      auto* star = new OrvoButton(OrvoButtonKind::icon, QString());
      config.actions = {star};
      auto* bar = new OrvoAppBar(config);
      scope.setChild(bar);
      scope.resize(400, bar->preferredHeight());
      scope.show();
      // The two styles take their bar text from different palette entries, so a bar that used one
      // entry for both would fail in one of them.
      const QColor ink = style == OrvoTamberloVisualStyle::cloudWhite ? P.ink : P.onPrimary;
      EXPECT_EQ(bar->backgroundColor(), P.topbar) << look.toStdString();
      EXPECT_EQ(title->font().family(), QStringLiteral("Libre Caslon Display")) << look.toStdString();
      EXPECT_EQ(title->font().pixelSize(), 24) << look.toStdString();
      EXPECT_EQ(title->palette().color(QPalette::WindowText), ink) << look.toStdString();
      // Actions without a colour of their own wear the bar's foreground, readable on the bar.
      EXPECT_EQ((*star->effectiveStyle().foregroundColor)(OrvoStates{}), ink) << look.toStdString();

      const QImage shot = bar->grab().toImage();
      EXPECT_EQ(QColor(shot.pixel(300, 10)), P.topbar) << look.toStdString();
      // The bottom line: the border at 65 % over 0.7 of the last pixel row.
      const QColor line = orvoLerpColor(P.topbar, P.border, 0.65 * 0.7);
      // The factor 0.65 * 0.7 = 0.455 takes a channel from 200 in the bar and 100 in the border to
      // about 154. The tolerance of 12 leaves room for rounding and antialiasing.
      EXPECT_LE(channelDistance(QColor(shot.pixel(300, shot.height() - 1)), line), 12) << look.toStdString();
      // Needed beside the tolerance: where bar and border differ by 26 or less in each channel,
      // the blend moves by less than 12, and a missing line would pass the check above.
      EXPECT_NE(QColor(shot.pixel(300, shot.height() - 1)), P.topbar) << look.toStdString();

      auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(bar->graphicsEffect());
      ASSERT_NE(shadow, nullptr) << look.toStdString();
      EXPECT_EQ(shadow->color(), orvoWithOpacity(P.ink, 0.1)) << look.toStdString();
    }
  }
}

TEST(OrvoAppBar, ABrandedTextTitleWearsTheBarsStyleThroughThemeChanges) {
  OrvoThemeScope scope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, false));
  OrvoAppBarConfig config;
  auto* title = new OrvoText(QStringLiteral("Sign in"));
  config.title = title;
  scope.setChild(new OrvoAppBar(config));
  EXPECT_EQ(title->font().family(), QStringLiteral("Libre Caslon Display"));
  EXPECT_EQ(title->font().pixelSize(), 24);
  const auto& night = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::cloudWhite, true);
  // Without an animation the new theme applies at once, so the next checks read its final colours
  // and not a blend.
  scope.setAnimationDuration(0);
  scope.setTheme(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, true));
  EXPECT_EQ(title->font().pixelSize(), 24) << "the text's own restyle keeps the bar's style";
  EXPECT_EQ(title->palette().color(QPalette::WindowText), night.ink);

  // A title with a style of its own keeps what it sets.
  OrvoAppBarConfig own;
  auto* small = new OrvoText(QStringLiteral("Small"));
  OrvoTextStyle size;
  size.size = 15;
  // Only the size is set. The bar's style has to fill in the rest field by field, which is why the
  // font family below is still the branded one.
  small->setStyleOverride(size);
  own.title = small;
  auto* other = new OrvoAppBar(own);
  // Parented to the scope without replacing its child, so the first bar stays in place while this
  // one still finds the branded theme.
  other->setParent(&scope);
  EXPECT_EQ(small->font().pixelSize(), 15);
  EXPECT_EQ(small->font().family(), QStringLiteral("Libre Caslon Display"));
}

TEST(OrvoAppBar, OutsideABrandedLookTheToolkitDefaultsApply) {
  OrvoThemeScope scope(std::make_shared<const OrvoThemeData>(OrvoThemeData::defaults()));
  OrvoAppBarConfig config;
  config.title = new QLabel(QStringLiteral("Title"));
  config.backgroundColor = QColor(Qt::red);
  auto* bar = new OrvoAppBar(config);
  scope.setChild(bar);
  EXPECT_EQ(bar->backgroundColor(), QColor(Qt::red)) << "a colour passed in wins";
  EXPECT_EQ(bar->foregroundColor(), scope.theme()->colorScheme.onSurface);
  EXPECT_EQ(bar->titleTextStyle().size, scope.theme()->textTheme.titleLarge.size);
  // The branded looks put a drop shadow here, so this also shows that the effect is not installed
  // regardless of the theme.
  EXPECT_EQ(bar->graphicsEffect(), nullptr) << "no elevation, no shadow";
}

TEST(OrvoAppBar, ATextActionKeepsItsOwnStyle) {
  auto* save = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Save"));
  OrvoButtonStyle own;
  // Colour and padding are set but no minimum size, so the merged style must keep the first two
  // and add the bar's 48 by 48.
  own.foregroundColor = orvoAllStates(QColor(Qt::red));
  own.padding = OrvoInsets::all(3);
  save->setStyleOverride(own);
  OrvoAppBarConfig config;
  config.width = 400;
  config.actions = {save};
  OrvoAppBar bar(config);
  const OrvoButtonStyle style = save->effectiveStyle();
  // The fields are optionals that are dereferenced below; an empty one must end the test here.
  ASSERT_TRUE(style.foregroundColor && style.padding && style.minimumSize);
  EXPECT_EQ((*style.foregroundColor)(OrvoStates{}), QColor(Qt::red));
  EXPECT_EQ(*style.padding, OrvoInsets::all(3));
  EXPECT_EQ(*style.minimumSize, QSizeF(48, 48));
}

// A page that gives a bar button a style of its own later (a finish that follows the look), or
// squares the button itself, still leaves it in the bar's ink: in looks whose action colour is the
// bar's own colour, the theme's colour would vanish into the bar.
TEST(OrvoAppBar, ButtonsKeepTheBarsInkWhateverTheirPageSetsLater) {
  const auto& P = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false);
  // The test means something only while these two colours are equal: if the palette changed, a
  // button in the theme's action colour would no longer vanish into the bar.
  ASSERT_EQ(P.action, P.topbar) << "the look this guards";
  OrvoThemeScope scope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false));
  scope.setAnimationDuration(0);
  auto* restyled = new OrvoButton(OrvoButtonKind::icon, QString());
  auto* squared = new OrvoButton(OrvoButtonKind::icon, QString());
  auto* own = new OrvoButton(OrvoButtonKind::icon, QString());
  OrvoButtonStyle red;
  red.foregroundColor = orvoAllStates(QColor(Qt::red));
  own->setStyleOverride(red);
  OrvoAppBarConfig config;
  config.title = new QLabel(QStringLiteral("Title"));
  // The page has already wrapped the second button, so the bar must look inside the corner square
  // to reach the button it has to colour.
  config.actions = {restyled, new OrvoCornerControl(squared, 48), own};
  auto* bar = new OrvoAppBar(config);
  scope.setChild(bar);
  scope.resize(600, bar->preferredHeight());
  scope.show();
  // This style names no foreground. Setting it after the bar was built replaces the button's
  // override, and the bar's ink must survive that.
  OrvoButtonStyle shape;
  shape.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), std::nullopt});
  restyled->setStyleOverride(shape);
  // The foreground is a function of the button's states, so the state of interest is passed in;
  // the default is a button with no state set.
  const auto ink = [](OrvoButton* b, OrvoStates states = {}) { return (*b->effectiveStyle().foregroundColor)(states); };
  EXPECT_EQ(ink(restyled), P.onPrimary) << "a later style of the page keeps the bar's ink";
  EXPECT_EQ(ink(squared), P.onPrimary) << "a button the page squared wears the bar's ink";
  EXPECT_EQ(ink(own), QColor(Qt::red)) << "a colour of the button's own wins";
  restyled->setEnabled(false);
  EXPECT_EQ(ink(restyled, OrvoState::disabled), orvoWithOpacity(P.onPrimary, 0.38));

  // The bar's ink follows the theme.
  const auto& glass = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::cloudWhite, true);
  scope.setTheme(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, true));
  EXPECT_EQ(ink(squared), glass.ink);
  // The disabled ink must be derived from the current theme on each change; an ink stored when the
  // bar was built would still be the old look's.
  EXPECT_EQ(ink(restyled, OrvoState::disabled), orvoWithOpacity(glass.ink, 0.38));
}

// Every icon control lies within its 48-pixel square, even one whose style asks for a larger
// target or a larger icon; a text control that needs more keeps its room.
TEST(OrvoCornerControl, KeepsAnIconControlInsideItsSquare) {
  struct Case {
    const char* what;
    QSizeF minimum;
    double icon;
  };
  // The first case exceeds the square by its minimum size, the second has an icon that leaves only
  // 6 pixels on each side of 48, and the third is the ordinary control for comparison.
  const Case cases[] = {{"a 72-pixel target", {72, 72}, 28}, {"a 36-pixel icon", {40, 40}, 36}, {"a plain icon", {40, 40}, 24}};
  for (const Case& c : cases) {
    auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
    button->setIconName(QStringLiteral("info_outline"));
    OrvoButtonStyle style;
    style.minimumSize = c.minimum;
    style.iconSize = c.icon;
    button->setStyleOverride(style);
    OrvoCornerControl corner(button, 48);
    corner.show();
    EXPECT_EQ(button->geometry(), QRect(0, 0, 48, 48)) << c.what;
  }
  auto* label = new QLabel(QStringLiteral("A long label"));
  OrvoCornerControl corner(label, 48);
  corner.show();
  EXPECT_GE(label->width(), label->minimumSizeHint().width()) << "text keeps its room";
}

TEST(OrvoAppBar, FollowsTheWindowWidth) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  // With default margins the bar would be narrower than the window, and the widths below would no
  // longer be the bar's own.
  column->setContentsMargins(0, 0, 0, 0);
  OrvoAppBarConfig config;
  config.title = new QLabel(QStringLiteral("Title"));
  for (int i = 0; i < 4; ++i) config.actions.append(iconButton());
  auto* bar = new OrvoAppBar(config);
  column->addWidget(bar);
  // The stretch takes the spare height of the window, so the bar keeps the height it asks for.
  column->addStretch();
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(bar->iconsAreBelow());
  EXPECT_EQ(bar->height(), 56);
  // Four icons need 448: below that they move under the toolbar.
  window.resize(440, 300);
  QCoreApplication::processEvents();
  // The config sets no width here, so the bar has to take it from its actual size.
  EXPECT_EQ(bar->barWidth(), 440);
  EXPECT_TRUE(bar->iconsAreBelow());
  EXPECT_EQ(bar->height(), 56 + 48);
  EXPECT_GE(config.actions.last()->mapTo(bar, QPoint(0, 0)).y(), 56);
  // Widening must undo the move completely: the icons return to the toolbar and the extra row's 48
  // pixels go away.
  window.resize(600, 300);
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->iconsAreBelow());
  EXPECT_EQ(bar->height(), 56);
  EXPECT_LT(config.actions.last()->mapTo(bar, QPoint(0, 0)).y(), 56);
}

TEST(OrvoCornerHeader, SplitsAtTheExpandingChild) {
  auto* back = new QToolButton;
  auto* title = new QLabel(QStringLiteral("Chat"));
  // The expanding size policy marks the split: the back button before it shares its row, and the
  // icons after it go into the wrap below.
  title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* a = iconButton();
  auto* b = iconButton();
  OrvoCornerHeader header({back, title, a, b});
  header.resize(400, header.heightForWidth(400));
  header.show();
  EXPECT_TRUE(qobject_cast<OrvoCornerControl*>(back->parentWidget())) << "the back button is squared";
  EXPECT_EQ(title->parentWidget(), &header) << "the title is placed unchanged";
  // One row of 48 for the back button and title, and one for the wrap, where two icons fit side by
  // side at this width.
  EXPECT_EQ(header.heightForWidth(400), 48 + 48);
  // The two icons sit in a right-aligned wrap under the row.
  EXPECT_EQ(b->parentWidget()->geometry().right(), 399);
  EXPECT_EQ(a->parentWidget()->geometry().top(), 48);
}

// The header is neither shown nor resized, so the wrapping must already be done when its
// constructor returns.
TEST(OrvoCornerHeader, WithoutAnExpandingChildSquaresEverythingButSpacers) {
  auto* text = new QLabel(QStringLiteral("Hi"));
  auto* spacer = new QWidget;
  spacer->setFixedSize(10, 10);
  OrvoCornerHeader header({text, spacer});
  EXPECT_TRUE(qobject_cast<OrvoCornerControl*>(text->parentWidget()));
  EXPECT_EQ(spacer->parentWidget(), &header);
}

}  // namespace
