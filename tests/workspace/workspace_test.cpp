/*
 * Drives the workspace and the route frame as real widgets and checks their sizes, visibility,
 * menu entries and painted pixels. Most tests make a recorder, build a workspace whose callbacks
 * write into it, place that in a presentation scope, then resize, show and click. The recorder is
 * declared before the widgets because their callbacks refer to it, so it is destroyed after them.
 * The top widget must be shown before visibility is read, since Qt reports a child as visible only
 * when its ancestors are shown.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_qt_printers.h"
#include "app/workspace/tamberlo_controls.h"
#include "app/workspace/tamberlo_workspace.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

struct Calls {
  int temple = 0, account = 0;
  QList<bool> night;
  QList<OrvoTamberloVisualStyle> styles;
};

// The lambdas hold calls by reference, so calls must outlive the workspace. The caller gets a bare
// pointer to hand to a scope or delete.
OrvoTamberloWorkspace* workspace(Calls& calls) {
  OrvoTamberloWorkspace::Inputs inputs;
  inputs.panes = new QWidget;
  inputs.scriptureCard = new QWidget;
  inputs.favoritesBar = new QWidget;
  // A fixed height makes the bottom edge predictable: in a window 479 high, the chats panel must
  // end at 479 - 77 = 402.
  inputs.favoritesBar->setFixedHeight(77);
  inputs.personaBar = new QWidget;
  inputs.onTempleSuite = [&calls] { ++calls.temple; };
  inputs.onAccount = [&calls] { ++calls.account; };
  return new OrvoTamberloWorkspace(std::move(inputs));
}

// The callbacks only record what was asked for. They change neither night nor the style, so the
// look stays as it is until a test calls setValues.
OrvoTamberloPresentation::Values values(Calls& calls, bool night = false) {
  OrvoTamberloPresentation::Values v;
  v.night = night;
  v.onNightChanged = [&calls](bool on) { calls.night.append(on); };
  v.onVisualStyleChanged = [&calls](OrvoTamberloVisualStyle style) { calls.styles.append(style); };
  return v;
}

}  // namespace

TEST(Workspace, LayoutRules) {
  struct Row {
    QSizeF size;
    double scale;
    bool wide, isShort, narrow;
    // scriptureWidth is 0 when the layout is not wide. Otherwise it is half of what two margins
    // and a gap of 16 leave: 900 gives (900 - 32 - 16) / 2 = 426, and the short 1280 window, with
    // margins of 8, gives 624.
    double margin, header, scriptureWidth;
  };
  // 899 and 900 sit on either side of the switch to two panels. At 1200 with scale 1.5 a layout is
  // wide and narrow at once, so the two flags are not opposites.
  const Row rows[] = {
      {{899, 700}, 1.0, false, false, true, 16, 56, 0},
      {{900, 700}, 1.0, true, false, false, 16, 64, 426},
      {{1280, 479}, 1.0, true, true, false, 8, 48, (1280 - 16 - 16) / 2.0},
      {{1200, 700}, 1.5, true, false, true, 16, 56 + 6, (1200 - 32 - 16) / 2.0},
      {{599, 700}, 1.0, false, false, true, 8, 56, 0},
  };
  for (const Row& row : rows) {
    const auto layout = OrvoTamberloWorkspace::layoutFor(row.size, row.scale);
    EXPECT_EQ(layout.wide, row.wide) << row.size.width();
    EXPECT_EQ(layout.isShort, row.isShort) << row.size.width();
    EXPECT_EQ(layout.narrow, row.narrow) << row.size.width();
    EXPECT_EQ(layout.margin, row.margin) << row.size.width();
    EXPECT_EQ(layout.headerHeight, row.header) << row.size.width();
    EXPECT_EQ(layout.scriptureWidth, row.scriptureWidth) << row.size.width();
  }
}

TEST(Workspace, PanelsAt899And900AndAShortWindow) {
  Calls calls;
  OrvoTamberloPresentation scope(values(calls));
  OrvoTamberloWorkspace* home = workspace(calls);
  scope.setChild(home);
  scope.resize(900, 700);
  scope.show();
  EXPECT_TRUE(home->scripturePanel()->isVisible());
  EXPECT_EQ(home->scripturePanel()->width(), 426);
  EXPECT_EQ(home->chatsPanel()->width(), 426);
  EXPECT_EQ(home->chatsPanel()->x(), 16 + 426 + 16);
  QWidget* card = home->scripturePanel()->child();
  scope.resize(899, 700);
  EXPECT_FALSE(home->scripturePanel()->isVisible());
  EXPECT_EQ(home->scripturePanel()->child(), card);  // kept, only hidden
  // With one panel left, the chats start at the left margin and fill the width between the
  // margins, 867.
  EXPECT_EQ(home->chatsPanel()->x(), 16);
  EXPECT_EQ(home->chatsPanel()->width(), 899 - 32);
  scope.resize(1280, 479);
  EXPECT_EQ(home->header()->height(), 48);
  EXPECT_FALSE(home->chatsTitle()->isVisible());
  EXPECT_EQ(home->chatsPanel()->y(), 48);  // no margin above the body
  EXPECT_EQ(home->chatsPanel()->y() + home->chatsPanel()->height(), 479 - 77);
}

TEST(Workspace, LargeTextTurnsTheHeaderNarrow) {
  Calls calls;
  OrvoTamberloPresentation scope(values(calls, true));
  auto* media = new OrvoMediaScope(static_cast<OrvoPlatformSettings*>(nullptr));
  media->setTextScale(1.5);
  OrvoTamberloWorkspace* home = workspace(calls);
  media->setChild(home);
  scope.setChild(media);
  scope.resize(1200, 700);
  scope.show();
  EXPECT_TRUE(home->scripturePanel()->isVisible());  // the body is still wide
  EXPECT_TRUE(home->optionsButton()->isVisible());
  EXPECT_FALSE(home->nightButton()->isVisible());
  // value_or(0) turns an unset size into 0, which fails the comparison instead of reading an empty
  // optional.
  EXPECT_EQ(home->wordmark()->effectiveStyle().size.value_or(0), 25);
  // Each pair holds the label shown and the id that chooseOption takes. Night is on here, so the
  // night entry offers the way back to day.
  const QList<QPair<QString, QString>> expected{{"Software sign in", "account"},
                                                {"Switch to day", "night"},
                                                {"Blue Linen", "linen"},
                                                {"Royal Glass", "glass"}};
  EXPECT_EQ(home->optionsEntries(), expected);
  for (const auto& entry : expected) home->chooseOption(entry.second);
  EXPECT_EQ(calls.account, 1);
  // The callback receives the state being asked for, not the present one: night is on, so the
  // request is false.
  EXPECT_EQ(calls.night, QList<bool>{false});
  EXPECT_EQ(calls.styles, (QList<OrvoTamberloVisualStyle>{OrvoTamberloVisualStyle::royalLinen,
                                                          OrvoTamberloVisualStyle::cloudWhite}));
}

// F9/F10 switch the night with a menu open: the menu shows the look it is now in, and its night
// item does what it says.
TEST(Workspace, AnOpenMenuFollowsASwitchOfTheLook) {
  Calls calls;
  OrvoTamberloPresentation scope(values(calls));
  OrvoTamberloWorkspace* home = workspace(calls);
  scope.setChild(home);
  scope.resize(420, 900);
  scope.show();
  home->optionsButton()->click();
  OrvoPopupMenu* options = home->optionsMenu();
  ASSERT_TRUE(options->isOpen());
  QTest::keyClick(options, Qt::Key_Down);
  ASSERT_EQ(options->highlightedIndex(), 1);
  EXPECT_EQ(options->items().at(1).label, "Switch to night");
  // The new values arrive while the menu is open. The highlight has to stay on the night entry,
  // because Return then acts on it, and an action kept from the day look would ask for true
  // instead of false.
  scope.setValues(values(calls, true));
  EXPECT_EQ(options->items().at(1).label, "Switch to day");
  EXPECT_EQ(options->highlightedIndex(), 1);
  QTest::keyClick(options, Qt::Key_Return);
  EXPECT_EQ(calls.night, QList<bool>{false});

  scope.resize(1280, 720);
  home->styleButton()->click();
  OrvoPopupMenu* styles = home->styleMenu();
  ASSERT_TRUE(styles->isOpen());
  // Night stays on, so the style is what differs from the values already set.
  OrvoTamberloPresentation::Values glass = values(calls, true);
  glass.visualStyle = OrvoTamberloVisualStyle::cloudWhite;
  scope.setValues(glass);
  EXPECT_FALSE(styles->items().at(0).checked);
  EXPECT_TRUE(styles->items().at(1).checked);
}

// Night and style requests go through the scope's callbacks, while temple and account use the
// workspace's own inputs. That is why the latter two still work here.
TEST(Workspace, WithoutAScopeOnlySignInIsOffered) {
  Calls calls;
  OrvoTamberloWorkspace* home = workspace(calls);
  home->resize(1280, 720);
  home->show();
  EXPECT_FALSE(home->nightButton()->isEnabled());
  EXPECT_FALSE(home->styleButton()->isEnabled());
  EXPECT_TRUE(home->accountButton()->isEnabled());
  EXPECT_EQ(home->optionsEntries(), (QList<QPair<QString, QString>>{{"Software sign in", "account"}}));
  home->templeButton()->click();
  home->accountButton()->click();
  EXPECT_EQ(calls.temple, 1);
  EXPECT_EQ(calls.account, 1);
  delete home;
}

TEST(RouteFrame, ItsThreeWays) {
  QStringList calls;
  OrvoTamberloPresentation scope(OrvoTamberloPresentation::Values{});
  auto* page = new QWidget;
  auto* frame = new OrvoTamberloRouteFrame(
      page, [&] { calls.append("home"); }, [&] { calls.append("temple"); }, [&] { calls.append("sign-in"); });
  scope.setChild(frame);
  scope.resize(800, 600);
  scope.show();
  EXPECT_EQ(frame->homeButton()->text(), "Home · Jesus");
  EXPECT_EQ(frame->homeButton()->objectName(), "tamberlo-route-home");
  frame->homeButton()->click();
  frame->templeButton()->click();
  frame->signInButton()->click();
  EXPECT_EQ(calls, (QStringList{"home", "temple", "sign-in"}));
  // The page leaves room above itself for the buttons, and its bottom edge meets the window's at
  // 600.
  EXPECT_GT(page->y(), 0);
  EXPECT_EQ(page->height() + page->y(), 600);
}

// The header keeps its Temple glow and its surface's edge between paints: after the window is
// resized, or the look switched, it shows what a header made in that state shows.
TEST(Workspace, TheHeaderLooksAsNewAfterAResizeOrALookSwitch) {
  struct State {
    QSize size;
    bool night;
    OrvoTamberloVisualStyle style;
  };
  struct Case {
    const char* name;
    State from, to;
  };
  // Each case changes one field of this state, so a failure points to one cause.
  const State day{{1280, 720}, false, OrvoTamberloVisualStyle::royalLinen};
  const Case cases[] = {
      {"wider", day, {{1500, 720}, false, OrvoTamberloVisualStyle::royalLinen}},
      {"night", day, {{1280, 720}, true, OrvoTamberloVisualStyle::royalLinen}},
      {"glass", day, {{1280, 720}, false, OrvoTamberloVisualStyle::cloudWhite}},
  };
  const auto header = [](Calls& calls, OrvoTamberloPresentation& scope, const State& state) {
    OrvoTamberloPresentation::Values v = values(calls, state.night);
    v.visualStyle = state.style;
    scope.setValues(v);
    scope.resize(state.size);
    // Handling one event can post others, such as layout requests and repaints, so several passes
    // run before the header is grabbed.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    OrvoTamberloPresentation changed(values(calls));
    OrvoTamberloWorkspace* home = workspace(calls);
    changed.setChild(home);
    changed.show();
    header(calls, changed, c.from);
    home->header()->grab();  // painted once in the first state
    header(calls, changed, c.to);
    const QImage shown = home->header()->grab().toImage();

    // This header is never grabbed in the from state, so its picture can hold nothing kept from
    // there. Any difference between the two images is then a leftover in the first header.
    OrvoTamberloPresentation fresh(values(calls));
    OrvoTamberloWorkspace* made = workspace(calls);
    fresh.setChild(made);
    fresh.show();
    header(calls, fresh, c.to);
    EXPECT_EQ(shown, made->header()->grab().toImage());
  }
}
