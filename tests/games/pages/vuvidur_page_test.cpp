// Vuvidur: the arcade board's sizing and the painters' pixels, and the game page: classic and
// arcade rounds, keys, taps and swipes through the window, the full board, and the growth timer
// making up late ticks.
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <utility>

#include "app/common/orvo_error.h"
#include "app/games/pages/vuvidur_board.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/games/scripted_random.h"
#include "tests/support/orvo_spoken_texts.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::GamesPageTest;
using orvo::test::ScriptedRandom;

// Offsets are {row, column} and pair up with kLetters by index, so A is top left, B top right, C
// bottom left and D bottom right.
const QList<VuvidurOffset> kSquare = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
const QList<QChar> kLetters = {'A', 'B', 'C', 'D'};

// The image is cleared first because a new QImage holds undefined pixels, and the tests below
// compare single pixels between two separately painted images.
QImage paintBoard(const OrvoRepaintPainter& painter, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  painter.paint(p, QSizeF(size));
  return image;
}

// The finite cases fit 50 pixels being taken off each side before dividing by ten: 1280 x 720
// gives 1230 / 10 = 123 columns and 670 / 10 = 67 rows. 100 x 100 would give 5 and is raised to
// 12, while 4000 x 3000 is held to 256 x 192. A zero, infinite or NaN width gives the 10 x 18
// board.
TEST(VuvidurBoardArt, TheArcadeBoardHasTenPixelCellsWithinItsBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    QSizeF viewport;
    int columns, rows;
  } cases[] = {
      {{inf, 500}, 10, 18}, {{0, 500}, 10, 18},   {{300, 200}, 25, 15},   {{100, 100}, 12, 12},
      {{4000, 3000}, 256, 192}, {{1280, 720}, 123, 67}, {{std::nan(""), 300}, 10, 18},
  };
  for (const auto& c : cases) {
    const VuvidurGridDimensions grid = VuvidurGridDimensions::forViewport(c.viewport);
    EXPECT_EQ(grid.columns, c.columns) << c.viewport.width() << "x" << c.viewport.height();
    EXPECT_EQ(grid.rows, c.rows) << c.viewport.width() << "x" << c.viewport.height();
  }
}

// The cell is the smaller of width / columns and height / rows. For 400 x 540 that is min(40, 30)
// = 30, so the board is 300 wide and starts at (400 - 300) / 2 = 50. A negative or NaN width
// counts as nothing: the cell is 0 and the empty board sits halfway down, at y 270.
TEST(VuvidurBoardArt, FitCentresSquareCells) {
  const struct {
    QSizeF area;
    double cell;
    QRectF board;
  } cases[] = {
      {{300, 540}, 30, {0, 0, 300, 540}},
      {{400, 540}, 30, {50, 0, 300, 540}},
      {{-5, 540}, 0, {0, 270, 0, 0}},
      {{std::nan(""), 540}, 0, {0, 270, 0, 0}},
  };
  for (const auto& c : cases) {
    const VuvidurBoardGeometry geometry = VuvidurBoardGeometry::fit(c.area, 10, 18);
    EXPECT_EQ(geometry.cellSize, c.cell) << c.area.width();
    EXPECT_EQ(geometry.boardRect, c.board) << c.area.width();
  }
  // The failure line is reached only when fit() returns normally. Catching by hand rather than
  // with EXPECT_THROW lets the message be checked too.
  try {
    VuvidurBoardGeometry::fit({100, 100}, 0, 5);
    ADD_FAILURE() << "no columns";
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.message(), "Board dimensions must be positive");
  }
}

// A 10 x 18 board in a 300 x 540 area: 30-pixel cells.
struct BoardScene {
  // random has to stay declared before rules: members are built in declaration order, and the
  // constructor hands random to rules.
  ScriptedRandom random;
  VuvidurRules rules;
  explicit BoardScene(bool timed, int columns = 10, int rows = 18) : rules({"cat"}, random, columns, rows, timed) {}
};

// The tiles' letters are blitted from tiles drawn once, in a layer drawn once per change; each
// letter still reaches a screen reader where its tile lies, on both boards.
TEST(VuvidurBoardArt, EachTilesLetterIsSpokenWhereTheTileLies) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "arcade");
    BoardScene scene(true);
    // The piece's arguments after the letters are row, column and scale. With 30-pixel cells,
    // column 4 starts at x 120, so A is centred at 120 + 15 = 135.
    scene.rules.piece = VuvidurPiece(kSquare, kLetters, 0, 4, 1);
    // A locked letter in the bottom-left cell covers the settled tiles as well as the falling
    // piece; its centre is y 17 * 30 + 15 = 525.
    scene.rules.board[17][0] = QChar('Z');
    VuvidurBoard board(classic);
    board.setRules(&scene.rules);
    board.resize(300, 540);
    board.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&board));
    board.layer()->repaint();
    const QList<QPair<QString, QRect>> heard = orvo::test::spokenPaintedTexts(board.layer());
    const struct {
      QString letter;
      QPointF centre;  // of its 30-pixel cell
    } tiles[] = {{"Z", {15, 525}}, {"A", {135, 15}}, {"B", {165, 15}}, {"C", {135, 45}}, {"D", {165, 45}}};
    // Together with the lookup of each letter below, the exact count also rules out a letter being
    // spoken twice or an extra text being heard.
    ASSERT_EQ(heard.size(), std::size(tiles));
    for (const auto& tile : tiles) {
      const auto found = std::find_if(heard.cbegin(), heard.cend(), [&](const auto& h) { return h.first == tile.letter; });
      ASSERT_NE(found, heard.cend()) << tile.letter.toStdString();
      EXPECT_NEAR(QRectF(found->second).center().x(), tile.centre.x(), 3) << tile.letter.toStdString();
      EXPECT_NEAR(QRectF(found->second).center().y(), tile.centre.y(), 3) << tile.letter.toStdString();
    }
    // The piece falls a row: the cache is drawn anew and the letters follow.
    scene.rules.piece = VuvidurPiece(kSquare, kLetters, 1, 4, 1);
    // The rules object was changed in place, so the board gets the same pointer again. That call
    // has to count as a change even though the address is equal, or the old tiles would stay.
    board.setRules(&scene.rules);
    board.layer()->repaint();
    const QList<QPair<QString, QRect>> fallen = orvo::test::spokenPaintedTexts(board.layer());
    const auto a = std::find_if(fallen.cbegin(), fallen.cend(), [](const auto& h) { return h.first == QStringLiteral("A"); });
    ASSERT_NE(a, fallen.cend());
    EXPECT_NEAR(QRectF(a->second).center().y(), 45, 3);
  }
}

TEST(VuvidurBoardArt, AFallingPieceShowsWhereItLandsAndARestingOneDoesNot) {
  BoardScene scene(true);
  const QSize size(300, 540);
  // The baseline is painted before the test sets a piece, so a pixel that differs later comes from
  // the piece or its outline and not from the board's own lines.
  const QImage empty = paintBoard(VuvidurBoardPainter(&scene.rules), size);
  scene.rules.piece = VuvidurPiece(kSquare, kLetters, 0, 4, 1);
  // The square is two rows tall on an empty board of 18, so its top row comes to rest at 18 - 2 =
  // 16.
  ASSERT_EQ(vuvidurLandingRow(scene.rules), 16);
  const QImage falling = paintBoard(VuvidurBoardPainter(&scene.rules), size);
  // The outline's stroke on the landing tile's left edge (row 16, column 4: x 121..149).
  EXPECT_NE(falling.pixel(121, 16 * 30 + 15), empty.pixel(121, 16 * 30 + 15));
  EXPECT_NE(falling.pixel(124, 4), empty.pixel(124, 4)) << "the piece's own tile";
  // At row 16 the piece already stands where it would land, so the landing row equals its own row.
  scene.rules.piece = VuvidurPiece(kSquare, kLetters, 16, 4, 1);
  EXPECT_EQ(vuvidurLandingRow(scene.rules), 16);
  const QImage resting = paintBoard(VuvidurBoardPainter(&scene.rules), size);
  // The scan runs down the x where the outline's left stroke would be and stops at y 480, where
  // the piece itself begins. Steps of 7 do not divide the 30-pixel cell, so the samples fall at
  // varying heights within the rows.
  for (int y = 0; y < 16 * 30; y += 7) {
    ASSERT_EQ(resting.pixel(121, y), empty.pixel(121, y)) << "no outline above a resting piece, y " << y;
  }
}

TEST(VuvidurBoardArt, AGrownPieceIsFourLargeTilesAndLocksAsSixtyFourSmallOnes) {
  BoardScene scene(true, 16, 16);
  const QSize size(480, 480);  // 30-pixel cells
  // Scale 4 turns each offset into a 4 x 4 block: A covers rows 0 to 3 and columns 4 to 7, which
  // is x 120 to 240, and B begins at x 240.
  scene.rules.piece = VuvidurPiece(kSquare, kLetters, 0, 4, 4);
  const QImage image = paintBoard(VuvidurBoardPainter(&scene.rules), size);
  const QRgb board = 0xFF10254B;
  // Each 4 x 4 block is one tile: gold across its middle, with a gap only at the block's edge.
  for (QPoint middle : {QPoint(4 * 30 + 10, 60), QPoint(8 * 30 + 10, 60), QPoint(4 * 30 + 10, 180), QPoint(8 * 30 + 10, 180)}) {
    EXPECT_NE(image.pixel(middle), board) << middle.x() << "," << middle.y();
  }
  // x 150 is the border between columns 4 and 5, inside A's block, where four separate small tiles
  // would leave a gap.
  EXPECT_NE(image.pixel(5 * 30, 60), board) << "no cell edge inside a block";
  // x 240 is the border between A and B. y 15 is the middle of row 0, away from the line the timed
  // board draws along each row.
  EXPECT_EQ(image.pixel(8 * 30, 15), board) << "the gap between two blocks";
  // Each of the four letters fills 4 x 4 cells, which makes 64. The two blocks side by side cover
  // 8 of the 16 columns, so the drop completes no row.
  scene.rules.drop();
  int letters = 0;
  for (const QList<QChar>& row : scene.rules.board) {
    // An empty cell is a null QChar, so this adds one for each cell holding a letter.
    for (QChar c : row) letters += !c.isNull();
  }
  EXPECT_EQ(letters, 64);
}

TEST(VuvidurBoardArt, OnlyTheClassicBoardOutlinesEmptyCells) {
  const QSize size(300, 540);
  // x 1 is just inside column 0, and y 165 is halfway down row 5, so only a vertical cell edge can
  // colour this pixel and not a row line.
  const QPoint edge(1, 30 * 5 + 15);  // the left edge of an empty cell in row 5
  BoardScene timed(true), classic(false);
  const QImage timedImage = paintBoard(VuvidurBoardPainter(&timed.rules), size);
  EXPECT_EQ(timedImage.pixel(edge), 0xFF10254Bu) << "no outline on the timed board";
  EXPECT_NE(timedImage.pixel(15, 30 * 5), 0xFF10254Bu) << "but a line along the row";
  // The same painter is used with untimed rules here, so the outline depends on the rules' timed
  // flag and not only on which painter is chosen.
  EXPECT_NE(paintBoard(VuvidurBoardPainter(&classic.rules), size).pixel(edge), 0xFF10254Bu);
  EXPECT_NE(paintBoard(VuvidurClassicPainter(&classic.rules), size).pixel(edge), 0xFF10254Bu);
}

// A clock whose timers can be held up, as a busy event loop would.
class HeldClock : public OrvoFakeClock {
 public:
  bool held = false;
  // The hold is checked when a timer comes due, not when it is scheduled, so setting held also
  // catches timers that are already waiting. The clock's time still moves on meanwhile, which is
  // what makes the callbacks late.
  TimerId schedule(qint64 delayMicros, std::function<void()> callback) override {
    return OrvoFakeClock::schedule(delayMicros, [this, callback = std::move(callback)] {
      if (held) {
        late.append(callback);
      } else {
        callback();
      }
    });
  }
  void release() {
    held = false;
    // The list is emptied before the callbacks run. A callback may schedule new timers, and
    // anything that reaches late during the loop must not change the list being walked.
    const QList<std::function<void()>> run = std::exchange(late, {});
    for (const auto& callback : run) callback();
  }

 private:
  // Callbacks that came due while held, in the order they came due; release() runs them in that
  // order.
  QList<std::function<void()>> late;
};

class VuvidurPageTest : public GamesPageTest {
 protected:
  // branded must be settled before this runs, because it decides the window size that the base
  // SetUp then finds. The held clock replaces the services' clock afterwards, and still before a
  // test opens the page.
  void SetUp() override {
    services.random = random;
    if (!branded) windowSize = QSize(700, 1700);  // the whole windowed board in view
    GamesPageTest::SetUp();
    services.clock = &held;
  }
  void startRound() {
    open(GameKind::vuvidur);
    clickButton("games-start");
    settle();
    ASSERT_TRUE(page->vuvidur());
    ASSERT_TRUE(page->vuvidur()->piece);
  }
  // The page hands out its rules as const; the cast lets a test set up the live board directly.
  // The rules are fetched from the page on each call, so a reference should not be kept across a
  // restart.
  VuvidurRules& rules() const { return const_cast<VuvidurRules&>(*page->vuvidur()); }
  QWidget* named(const QString& name) const { return page->findChild<QWidget*>(name); }
  // The page runs on held, so time has to be moved on that clock; advancing another one would
  // leave the piece hanging.
  void heldAdvance(int ms) {
    held.advanceMillis(ms);
    settle();
  }
  HeldClock held;
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
};

TEST_F(VuvidurPageTest, AClassicRoundFallsEvery720MillisecondsAndSpeaksItsPiece) {
  startRound();
  EXPECT_EQ(rules().columns(), 10);
  EXPECT_FALSE(rules().timedGrowth());
  EXPECT_TRUE(page->vuvidurFitted());
  EXPECT_EQ(page->summary(), "Points 0 · Lines 0 · Words 0 · Level 1");
  QWidget* field = named("vuvidur-playfield");
  ASSERT_TRUE(field);
  const int row = rules().piece->row();
  EXPECT_EQ(field->accessibleName(),
            QStringLiteral("Vuvidur board, active piece at row %1, column %2").arg(row + 1).arg(rules().piece->column() + 1));
  // 719 ms and then 1 ms pin the interval from both sides: the piece must not fall early and must
  // fall exactly at 720.
  heldAdvance(719);
  EXPECT_EQ(rules().piece->row(), row);
  heldAdvance(1);
  EXPECT_EQ(rules().piece->row(), row + 1);
  // Rows are spoken counting from one, so the piece now at index row + 1 is announced as row + 2.
  EXPECT_TRUE(field->accessibleName().contains(QStringLiteral("row %1,").arg(row + 2)));
}

TEST_F(VuvidurPageTest, KeysActOnPressAndRepeatAndAPausedBoardStillTakesThem) {
  startRound();
  const int column = rules().piece->column();
  // sendKey gives false for a key the game consumed and true for one it left alone, as Q shows
  // below.
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Left));
  // The last argument marks the press as an auto-repeat, which moves the piece again just as a
  // fresh press does.
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Left, true));
  EXPECT_EQ(rules().piece->column(), column - 2) << "once per press and once per repeat";
  EXPECT_FALSE(sendKey(QEvent::KeyRelease, Qt::Key_Left));
  EXPECT_EQ(rules().piece->column(), column - 2);
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_D));
  EXPECT_EQ(rules().piece->column(), column - 1);
  EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Q)) << "not a game key";
  const int before = rules().score;
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Space));
  EXPECT_GT(rules().score, before) << "Space drops";

  clickButton("games-pause");
  ASSERT_TRUE(page->paused());
  const QList<VuvidurOffset> shape = rules().piece->shape();
  // Up is swallowed so that it does not reach anything else, yet the unchanged shape shows that it
  // has no effect on a paused round.
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Up)) << "consumed while paused";
  EXPECT_EQ(rules().piece->shape(), shape);
}

TEST_F(VuvidurPageTest, SwipesDropMoveOrRotateByTheirSpeed) {
  startRound();
  // A drop rebuilds the page around the board: the playfield is looked up afresh.
  auto field = [this] { return named("vuvidur-playfield"); };
  ASSERT_TRUE(field());
  // Each drag makes five steps of 10 ms, so the speed is the distance over 50 ms: 50 pixels give
  // 1,000 px/s and 25 give 500. Of the two downward swipes only the faster one drops the piece.
  const QPointF middle(field()->width() / 2.0, field()->height() / 3.0);
  drag(field(), middle, {0, 50}, 5, 10);  // 1,000 px/s down
  EXPECT_GT(rules().score, 0) << "dropped";
  const int dropped = rules().score;
  const int fresh = rules().piece->row();
  drag(field(), middle, {0, 25}, 5, 10);  // 500 px/s down
  EXPECT_EQ(rules().piece->row(), fresh + 1);
  // The unchanged score separates a single step down from a drop, which earns points.
  EXPECT_EQ(rules().score, dropped);
  const QList<VuvidurOffset> shape = rules().piece->shape();
  drag(field(), middle, {0, -15}, 5, 10);  // 300 px/s up
  EXPECT_NE(rules().piece->shape(), shape) << "rotated";
  const int column = rules().piece->column();
  // The slight 2 pixels down check that the larger, sideways part of the movement decides the
  // direction.
  drag(field(), middle, {20, 2}, 5, 10);  // 400 px/s right
  EXPECT_EQ(rules().piece->column(), column + 1);
  const QList<VuvidurOffset> turned = rules().piece->shape();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow(field(), middle));
  settle();
  EXPECT_NE(rules().piece->shape(), turned) << "a tap rotates";
}

TEST_F(VuvidurPageTest, ADropThatFillsTheBoardSavesTheBestThenEndsTheRound) {
  startRound();
  // Letters everywhere below the top rows, with no word and one gap per row.
  for (int r = 8; r < rules().rows(); ++r) {
    // The gap moves one column per row: row 8 is open at column 8, row 12 at column 2. No row is
    // full to begin with, so none can be cleared just by being there.
    for (int c = 0; c < rules().columns(); ++c) rules().board[r][c] = c == (r % rules().columns()) ? QChar() : QChar('q');
  }
  // Dropping stops as soon as the round ends; the limit of 12 keeps a round that never ends from
  // hanging the test.
  for (int i = 0; i < 12 && page->live(); ++i) sendKey(QEvent::KeyPress, Qt::Key_Space);
  ASSERT_TRUE(page->over());
  EXPECT_EQ(page->message(), "The letter board is full");
  EXPECT_GT(page->records().value("vuvidur_best"), 0);
  EXPECT_EQ(page->records().value("vuvidur_best"), rules().score);
}

class VuvidurArcadeTest : public VuvidurPageTest {
 protected:
  // These must be set before the parent SetUp, which would otherwise choose the tall 700 x 1700
  // window.
  void SetUp() override {
    branded = true;
    windowSize = QSize(1280, 720);
    VuvidurPageTest::SetUp();
  }
};

TEST_F(VuvidurArcadeTest, TheArcadeSwapsInATimedBoardThatNarrowingKeeps) {
  startRound();
  ASSERT_TRUE(named("vuvidur-fullscreen"));
  QWidget* field = named("vuvidur-playfield");
  ASSERT_TRUE(field);
  ASSERT_TRUE(rules().timedGrowth());
  // The expected grid comes from the playfield's own size, not the window's, since the surrounding
  // controls take part of the 1280 x 720.
  const VuvidurGridDimensions expected = VuvidurGridDimensions::forViewport(QSizeF(field->size()));
  EXPECT_EQ(rules().columns(), expected.columns);
  EXPECT_EQ(rules().rows(), expected.rows);
  EXPECT_TRUE(named("vuvidur-level-bar"));
  EXPECT_EQ(named("vuvidur-level-bar")->accessibleName(), "Level 1, 0 of 8 rows toward the next level");
  const int row = rules().piece->row();
  // 700 ms are 14 ticks of 50 ms, still short of 720. The 15th tick reaches 750, so the fall shows
  // there, and activeSeconds reads 15 * 0.05 = 0.75.
  heldAdvance(700);
  EXPECT_EQ(rules().piece->row(), row);
  heldAdvance(50);
  EXPECT_EQ(rules().piece->row(), row + 1) << "a row every 720 ms, counted on 50 ms ticks";
  EXPECT_NEAR(rules().activeSeconds, 0.75, 1e-9);

  // The address is kept so that the check after the resize proves it is the same round and not a
  // new one of equal size.
  const VuvidurRules* arcade = page->vuvidur();
  resizeWindow({700, 1300});
  EXPECT_FALSE(named("vuvidur-fullscreen"));
  EXPECT_EQ(page->vuvidur(), arcade) << "the round keeps its large board";
  auto* canvas = page->findChild<VuvidurBoard*>();
  ASSERT_TRUE(canvas);
  EXPECT_TRUE(dynamic_cast<const VuvidurBoardPainter*>(canvas->layer()->painter())) << "drawn by the board canvas";
}

TEST_F(VuvidurArcadeTest, AHeldUpGrowthTickMakesUpTheTimeItMissed) {
  startRound();
  ASSERT_TRUE(rules().timedGrowth());
  heldAdvance(100);
  const double before = rules().activeSeconds;
  held.held = true;
  heldAdvance(200);
  // Exact equality is right here, because nothing may have been added to the value while the ticks
  // were held.
  EXPECT_EQ(rules().activeSeconds, before) << "no tick ran";
  held.release();
  settle();
  // The whole 200 ms is counted once on release, although no tick ran on time.
  EXPECT_NEAR(rules().activeSeconds, before + 0.2, 1e-9);
  heldAdvance(50);
  // One more normal tick adds just 0.05, so the time made up is not counted again and the timer
  // keeps its pace.
  EXPECT_NEAR(rules().activeSeconds, before + 0.25, 1e-9);
}

}  // namespace
