// The games menu: its eight entries, the list or the tablet catalogue by presentation and width,
// the catalogue's columns and tile heights by width and text scale, and the page each entry opens.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/games/living_bible/living_bible_page.h"
#include "app/games/pages/doruzur_game.h"
#include "app/games/pages/orvo_lite_three_games.h"
#include "app/games/pages/seven_game_page.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

// Each test builds its own menu by calling open(), as there is no SetUp. The widgets nest as
// window, media scope, a presentation when branded, navigator, then the route with the menu. The
// raw pointers point into that tree, so they hold only until the next open().
class GamesMenuTest : public ::testing::Test {
 protected:
  // May be called again within a test: assigning the new window deletes the old one and its
  // children, so tiles taken from an earlier menu must not be kept. A failed ASSERT in here leaves
  // only this helper, not the test that called it.
  void open(bool branded, QSize size) {
    window = std::make_unique<QWidget>();
    media = new OrvoMediaScope(window.get());
    navigator = new OrvoNavigator;
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      media->setChild(presentation);
      presentation->setChild(navigator);
    } else {
      media->setChild(navigator);
    }
    menu = new OrvoLiteThreeGames;
    navigator->push(new OrvoRoute(menu));
    window->resize(size);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    resize(size);
  }
  // No layout ties the scope to the window, so its geometry is set by hand. The width then has to
  // travel down to the menu, and the wait is for the menu's own width because that is what the
  // layout checks depend on.
  void resize(QSize size) {
    window->resize(size);
    media->setGeometry(window->rect());
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::processEvents();
      return menu->width() == size.width();
    })) << menu->width() << " for " << size.width();
    QCoreApplication::processEvents();
  }
  // Matches the title exactly and gives nullptr when no tile bears it.
  _GameTile* tile(const QString& title) const {
    for (_GameTile* tile : menu->tiles()) {
      if (tile->title() == title) return tile;
    }
    return nullptr;
  }
  QWidget* topPage() const { return navigator->currentRoute()->widget(); }

  std::unique_ptr<QWidget> window;
  OrvoMediaScope* media = nullptr;
  OrvoNavigator* navigator = nullptr;
  QPointer<OrvoLiteThreeGames> menu;
};

// On a phone at the largest text size every tile's blurb reads in full.
TEST_F(GamesMenuTest, OnAPhoneEveryBlurbReadsInFull) {
  PhoneRig phone(1.5);
  auto* shown = new OrvoLiteThreeGames;
  ASSERT_TRUE(phone.show(shown));
  // Waiting for the full count keeps the loop below from passing on an empty or half-built list.
  ASSERT_TRUE(waitUntil([&] { return shown->tiles().size() == _releasedGameCatalog().size(); }));
  for (_GameTile* tile : shown->tiles()) {
    SCOPED_TRACE(tile->title().toStdString());
    EXPECT_EQ(subtitleShortfall(tile->findChild<OrvoListRow*>()), "");
  }
}

TEST_F(GamesMenuTest, EightReleasedGamesInOrder) {
  QStringList titles;
  for (const GameCatalogEntry& entry : _releasedGameCatalog()) titles << entry.title;
  EXPECT_EQ(titles, QStringList({"Doruzur", "The Living Bible", "Memory", "Alphabet", "Words and Weapons", "Vuvidur",
                                 "Caterpillar", "Zider"}));
  EXPECT_EQ(&_releasedGameCatalog(), &_releasedGameCatalog()) << "built once";
  EXPECT_TRUE(_releasedGameCatalog()[1].blurb.contains(QChar(0x2019)));
  // Doruzur carries no kind because it opens a page of its own, DoruzurShellPage, while Zider, the
  // last entry, names one of the seven games.
  EXPECT_FALSE(_releasedGameCatalog()[0].kind);
  EXPECT_EQ(_releasedGameCatalog()[7].kind, GameKind::zider);

  open(false, QSize(500, 900));
  QStringList shown;
  for (_GameTile* tile : menu->tiles()) shown << tile->title();
  EXPECT_EQ(shown, titles) << "Royal Chess has no row";
}

TEST_F(GamesMenuTest, TheCatalogueNeedsABrandedScreenAtLeast760Wide) {
  struct Case {
    bool branded;
    int width;
    bool wide;
  };
  // The pairs hold one condition fixed while the other changes: 759 against 760 when branded, then
  // 760 and even 1400 without branding, where width alone must not bring the catalogue.
  for (const Case c : {Case{true, 759, false}, Case{true, 760, true}, Case{false, 760, false}, Case{false, 1400, false}}) {
    open(c.branded, QSize(c.width, 900));
    EXPECT_EQ(menu->isWideLayout(), c.wide) << c.branded << " " << c.width;
    for (_GameTile* tile : menu->tiles()) EXPECT_EQ(tile->isWide(), c.wide) << tile->title().toStdString();
  }
  // The same window across the line switches at once.
  open(true, QSize(900, 900));
  EXPECT_TRUE(menu->isWideLayout());
  // This resizes the menu already on show instead of opening another, so the switch back to the
  // list is tested on a live layout.
  resize(QSize(700, 900));
  EXPECT_FALSE(menu->isWideLayout());
  EXPECT_EQ(menu->tiles().size(), 8);
}

TEST_F(GamesMenuTest, ColumnsAndTileHeightsFollowWidthAndTextScale) {
  struct Case {
    double width, scale;
    int columns;
  };
  // A column needs 360 of width times the text scale, with at least one column and at most three.
  // At 1.5 that is 540, so 1080 gives two and 1620 three. A scale below 1 counts as 1: at 0.9 a
  // column of 324 would already fit twice into 719, yet one is expected.
  for (const Case c : {Case{719, 1, 1}, Case{720, 1, 2}, Case{1079, 1, 2}, Case{1080, 1, 3}, Case{5000, 1, 3},
                       Case{200, 1, 1}, Case{719, 0.9, 1}, Case{720, 0.9, 2}, Case{1080, 0.9, 3}, Case{719, 1.5, 1},
                       Case{1080, 1.5, 2}, Case{1620, 1.5, 3}}) {
    EXPECT_EQ(OrvoLiteThreeGames::columnsFor(c.width, c.scale), c.columns) << c.width << " at " << c.scale;
  }
  // The heights follow 160 + 170 × scale: 313 at 0.9, 330 at 1 and 415 at 1.5. Unlike the columns,
  // they do shrink below scale 1.
  EXPECT_DOUBLE_EQ(OrvoLiteThreeGames::tileHeightFor(0.9), 313);
  EXPECT_DOUBLE_EQ(OrvoLiteThreeGames::tileHeightFor(1), 330);
  EXPECT_DOUBLE_EQ(OrvoLiteThreeGames::tileHeightFor(1.5), 415);

  // At the window: three columns of tiles 415 high at text scale 1.5 on a wide screen.
  open(true, QSize(1700, 1000));
  media->setTextScale(1.5);
  // The width differs from the 1700 it opened with, so the wait in resize() cannot be met by the
  // old layout. It also stays above the 1620 that three columns need at this scale.
  resize(QSize(1720, 1000));
  // Tiles of one column share their x, so the number of distinct values is the number of columns.
  QSet<int> columns;
  for (_GameTile* tile : menu->tiles()) {
    columns << tile->x();
    EXPECT_EQ(tile->height(), 415);
  }
  EXPECT_EQ(columns.size(), 3);
}

TEST_F(GamesMenuTest, NoCardRunsUnderTheScrollBar) {
  for (QSize size : {QSize(1280, 720), QSize(420, 900)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    open(true, size);
    auto* scroll = menu->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(waitStill(menu->tiles().last()));
    ASSERT_TRUE(waitStill(bar));
    // Tiles, viewport and bar have different parents, so their rectangles can be compared only
    // once all are mapped to the window.
    const auto inWindow = [&](const QWidget* widget) { return QRect(widget->mapTo(window.get(), QPoint()), widget->size()); };
    const QRect view = inWindow(scroll->viewport());
    const QRect barArea = inWindow(bar);
    // The cards keep the same margin on both sides: none is laid out under the bar.
    int left = view.right(), right = view.left();
    // left starts at the view's right edge and right at its left edge, so the first tile replaces
    // both and the loop ends with the outermost card edges.
    for (_GameTile* tile : menu->tiles()) {
      left = std::min(left, inWindow(tile).left());
      right = std::max(right, inWindow(tile).right());
    }
    EXPECT_NEAR(left - view.left(), view.right() - right, 1) << "the right column is pushed under the bar";
    for (_GameTile* tile : menu->tiles()) {
      const QRect card = inWindow(tile);
      EXPECT_GE(card.left(), view.left()) << tile->title().toStdString();
      EXPECT_LE(card.right(), view.right()) << tile->title().toStdString() << " is cut by the view's edge";
      // A hidden bar takes no room, so its rectangle says nothing about where cards may lie.
      if (bar->isVisible()) {
        EXPECT_LT(card.right(), barArea.left()) << tile->title().toStdString() << " runs under the scroll bar";
      }
    }
  }
}

TEST_F(GamesMenuTest, EachEntryOpensItsPage) {
  open(false, QSize(500, 900));
  // tap() and pop() change the current route at once, so topPage() is read here without a wait,
  // unlike after the mouse click at the end.
  tile("The Living Bible")->tap();
  EXPECT_TRUE(qobject_cast<LivingBiblePage*>(topPage()));
  navigator->pop();
  tile("Memory")->tap();
  auto* seven = qobject_cast<SevenGamePage*>(topPage());
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->objectName(), "games-page-memory");
  navigator->pop();
  tile("Doruzur")->tap();
  auto* doruzur = qobject_cast<DoruzurShellPage*>(topPage());
  ASSERT_TRUE(doruzur);
  EXPECT_FALSE(doruzur->rewards()) << "the menu of games/menu has no account controller to hand on";

  // A tap through the window opens the tile's page too.
  navigator->pop();
  // The click needs more than the current route: the tile must be there and visible again, or the
  // press would not land on it.
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    return topPage() == menu.data() && tile("Alphabet") && tile("Alphabet")->isVisible();
  }));
  _GameTile* alphabet = tile("Alphabet");
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, alphabet->mapTo(window.get(), alphabet->rect().center()));
  ASSERT_TRUE(waitUntil([&] {
    QCoreApplication::processEvents();
    return qobject_cast<SevenGamePage*>(topPage()) != nullptr;
  }));
  EXPECT_EQ(topPage()->objectName(), "games-page-alphabet");
}

}  // namespace
}  // namespace orvo::test
