/*
 * Checks how an app bar and a corner header share out their space. The sizing rules are tried
 * first as static functions on bare numbers, then on real widgets, whose preferred height must be
 * applied before positions are read. A bar without a leading control gets its back button from the
 * navigator it sits in, so that test builds two pages and lets events run. The header tests look
 * at parent widgets to tell which children were wrapped and which were placed directly.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include "app/shell/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"

namespace {

// The button has no parent until the bar or header it is handed to takes it in.
QWidget* iconButton() { return new OrvoButton(OrvoButtonKind::icon, QString()); }

TEST(OrvoAppBar, IconsMoveBelowUnderTheirThreshold) {
  struct Case {
    int icons;
    double width;
    bool below;
    int height;
  };
  // The limits fit 256 plus 48 for each icon: 352 for two and 448 for four, and a width equal to
  // the limit still keeps the icons in the toolbar. Rows are 48 high, so five icons at three per
  // row need two rows, 96.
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

TEST(OrvoAppBar, ToolbarAndLeadingWidths) {
  EXPECT_EQ(OrvoAppBar::toolbarHeightFor(std::nullopt), 56);
  // 56 is the least height: 40 is raised to it, while 96 is kept.
  EXPECT_EQ(OrvoAppBar::toolbarHeightFor(40), 56);
  EXPECT_EQ(OrvoAppBar::toolbarHeightFor(96), 96);
  // 48 is the least width. With true as second argument the requested 84 gives way to 48.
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
  bar.resize(800, bar.preferredHeight());
  bar.show();
  EXPECT_EQ(bar.preferredHeight(), 56 + 48);
  EXPECT_FALSE(bar.iconsAreBelow());
  // mapTo gives the position within the bar even if the icon sits inside a wrapper.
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
  // The label is set only after the first bar was built, so it belongs to one bar alone.
  config.leading = new QLabel(QStringLiteral("x"));
  config.leadingWidth = 84;
  OrvoAppBar withLeading(config);
  EXPECT_EQ(withLeading.leadingSlotWidth(), 84);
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
  // The bar has to be inside the page before the push, since its route can only be found through
  // its parents.
  firstBar->setParent(firstPage);
  navigator.push(new OrvoRoute(firstPage, QStringLiteral("first")));
  auto* secondPage = new QWidget;
  auto* secondBar = makeBar();
  secondBar->setParent(secondPage);
  navigator.push(new OrvoRoute(secondPage, QStringLiteral("second")));
  // Both bars were made before their pages had a route, so the back button is looked for only
  // after events have run.
  QCoreApplication::processEvents();
  EXPECT_EQ(firstBar->leadingControl(), nullptr);
  ASSERT_NE(secondBar->leadingControl(), nullptr);
  auto* corner = qobject_cast<OrvoCornerControl*>(secondBar->leadingControl());
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(corner->child()->toolTip(), QStringLiteral("Back"));
  QTest::mouseClick(qobject_cast<QAbstractButton*>(corner->child()), Qt::LeftButton);
  // The click pops the second route, and the first page remains.
  EXPECT_EQ(navigator.routes().size(), 1);
}

TEST(OrvoCornerHeader, SplitsAtTheExpandingChild) {
  auto* back = new QToolButton;
  auto* title = new QLabel(QStringLiteral("Chat"));
  // The expanding policy marks the split: the title and what precedes it form the first row, and
  // what follows it goes below.
  title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* a = iconButton();
  auto* b = iconButton();
  OrvoCornerHeader header({back, title, a, b});
  header.resize(400, header.heightForWidth(400));
  header.show();
  EXPECT_TRUE(qobject_cast<OrvoCornerControl*>(back->parentWidget())) << "the back button is squared";
  EXPECT_EQ(title->parentWidget(), &header) << "the title is placed unchanged";
  // One 48-high row for back and title, one for the icons. QRect::right() is left + width - 1, so
  // 399 below is the edge of a header 400 wide.
  EXPECT_EQ(header.heightForWidth(400), 48 + 48);
  // The two icons sit in a right-aligned wrap under the row.
  EXPECT_EQ(b->parentWidget()->geometry().right(), 399);
  EXPECT_EQ(a->parentWidget()->geometry().top(), 48);
}

TEST(OrvoCornerHeader, WithoutAnExpandingChildSquaresEverythingButSpacers) {
  auto* text = new QLabel(QStringLiteral("Hi"));
  // A plain widget of fixed size counts as a spacer and stays a direct child, while the label gets
  // a square wrapper.
  auto* spacer = new QWidget;
  spacer->setFixedSize(10, 10);
  OrvoCornerHeader header({text, spacer});
  EXPECT_TRUE(qobject_cast<OrvoCornerControl*>(text->parentWidget()));
  EXPECT_EQ(spacer->parentWidget(), &header);
}

}  // namespace
