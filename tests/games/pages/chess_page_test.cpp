// Royal Chess on the page: selecting and moving, Black's answer 250 ms later, taking back a turn,
// and a restart or pause dropping a pending answer.
#include "app/games/pages/seven_game_controls.h"
#include "app/toolkit/orvo_button.h"
#include "tests/games/pages/games_page_support.h"

namespace {

using orvo::test::GamesPageTest;

// Turns square names into taps on the page's grid and reads pieces back from the page's own game,
// so a test checks what a tap did rather than what was drawn. A game must be open before tap() or
// at() is used.
class ChessPageTest : public GamesPageTest {
 protected:
  void tap(const char* square) {
    // Row 0 is rank 8, so White sits at the bottom: "e2" gives column 4 and row 8 - 2 = 6, "a8"
    // gives column 0 and row 0. The name must be a lower-case file and a single-digit rank.
    const int column = square[0] - 'a', row = 8 - (square[1] - '0');
    ASSERT_TRUE(page->grid());
    click(page->grid()->cell(row, column));
  }
  QString at(const char* square) const { return page->chess()->pieceAt(square).value_or(QString()); }
};

TEST(SevenGameButton, ReadsAsAButtonOverItsPanel) {
  // The panel fill is close to the page behind it; the outline in the action colour marks the edge.
  SevenGameColors colors;
  colors.panel = QColor(0xFA, 0xF6, 0xEA);
  colors.action = QColor(0x17, 0x3F, 0x99);
  std::unique_ptr<OrvoButton> button(sevenGameButton(colors, QStringLiteral("Start"), [] {}));
  button->resize(160, 64);
  const QImage shot = button->grab().toImage();
  const QColor edge = shot.pixelColor(1, 32), inside = shot.pixelColor(12, 32);
  // The panel differs from the action colour by 227 in red and 81 in blue, 308 in all, so a
  // missing outline lands far above 60 while a softened edge still passes.
  EXPECT_LT(std::abs(edge.blue() - colors.action.blue()) + std::abs(edge.red() - colors.action.red()), 60)
      << edge.name().toStdString();
  EXPECT_LT(std::abs(inside.red() - colors.panel.red()), 8) << inside.name().toStdString();
}

TEST_F(ChessPageTest, WhiteMovesAndBlackAnswers250MsLater) {
  open(GameKind::chess);
  clickButton("games-start");
  EXPECT_EQ(page->summary(), "White plays Black");
  tap("e7");
  EXPECT_FALSE(page->square()) << "a Black piece selects nothing";
  tap("e4");
  EXPECT_FALSE(page->square()) << "an empty square selects nothing";
  tap("e2");
  EXPECT_EQ(page->square(), "e2");
  EXPECT_TRUE(page->grid()->cell(4, 4)->fill() != page->grid()->cell(4, 3)->fill()) << "e4 is lit as a destination";
  EXPECT_EQ(page->grid()->cell(6, 4)->label(), "♙");
  tap("e5");
  EXPECT_EQ(page->square(), "e2") << "a tap elsewhere keeps the selection";
  tap("e4");
  EXPECT_EQ(at("e4"), "P");
  EXPECT_TRUE(page->chessReplyDue());
  EXPECT_FALSE(page->chess()->whiteToMove());
  // 249 ms and then 1 ms bracket the delay; a single step of 250 ms would also accept an answer
  // that came too early.
  advance(249);
  EXPECT_FALSE(page->chess()->whiteToMove());
  advance(1);
  EXPECT_TRUE(page->chess()->whiteToMove());
  EXPECT_FALSE(page->chessReplyDue());
}

TEST_F(ChessPageTest, UndoTakesBackTheMoveBeforeTheAnswerAndTheWholeTurnAfter) {
  open(GameKind::chess);
  clickButton("games-start");
  tap("d2");
  tap("d4");
  clickButton("games-undo");
  // A FEN string also holds the side to move, the castling rights and the move counters, so this
  // checks more than the pieces.
  EXPECT_EQ(page->chess()->game().fen(), ChessGame().fen());
  advance(1000);
  EXPECT_EQ(page->chess()->game().fen(), ChessGame().fen()) << "the answer was cancelled";
  tap("g1");
  tap("f3");
  advance(250);
  ASSERT_TRUE(page->chess()->whiteToMove());
  // Two half-moves, White's and Black's, must be on record here, or the single undo below would
  // not show that it takes back both.
  ASSERT_EQ(page->chess()->game().historySize(), 2);
  clickButton("games-undo");
  EXPECT_EQ(page->chess()->game().fen(), ChessGame().fen());
}

TEST_F(ChessPageTest, ARestartOrPauseDropsAPendingAnswer) {
  open(GameKind::chess);
  clickButton("games-start");
  tap("e2");
  tap("e4");
  clickButton("games-start");
  advance(500);
  EXPECT_EQ(page->chess()->game().fen(), ChessGame().fen()) << "the old answer never lands on the new board";
  tap("e2");
  tap("e4");
  clickButton("games-pause");
  advance(500);
  EXPECT_FALSE(page->chess()->whiteToMove()) << "no answer while paused";
  clickButton("games-pause");
  advance(250);
  EXPECT_TRUE(page->chess()->whiteToMove()) << "Resume asks for the answer again";
}

TEST_F(ChessPageTest, CheckCheckmateAndPromotion) {
  // The rook mates on a8 because the king on g8 is shut in by its own pawns on f7, g7 and h7.
  services.chessPosition = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1";
  open(GameKind::chess);
  clickButton("games-start");
  tap("a1");
  tap("a8");
  EXPECT_EQ(page->summary(), "Checkmate");
  EXPECT_FALSE(page->chessReplyDue());
  advance(500);
  EXPECT_EQ(at("a8"), "R") << "no answer after mate; the board stays";
  EXPECT_FALSE(page->over()) << "the round never ends by itself";
  clickButton("games-undo");
  EXPECT_EQ(page->summary(), "White plays Black");

  // The rook on h8 commands the whole eighth rank, so the king on e8 can only step to d7, e7 or
  // f7. Whichever it picks, a8 stays free for the pawn.
  services.chessPosition = "4k3/P7/8/8/8/8/8/4K2R w - - 0 1";
  open(GameKind::chess);
  clickButton("games-start");
  tap("h1");
  tap("h8");
  EXPECT_EQ(page->summary(), "Check");
  advance(250);
  tap("a7");
  tap("a8");
  EXPECT_EQ(at("a8"), "Q") << "a pawn on the last rank becomes a queen";
}

}  // namespace

namespace {

TEST(GameGrid, CellSizesFollowTheTextScaleAndTheWideLayout) {
  struct Case {
    double scale;
    bool wide;
    std::optional<int> width;
    int columns;
    int size;
  };
  // In the wide layout the width is shared out: 968 / 10 = 96.8 gives 96, 400 / 8 = 50 is raised
  // to 56 and 2000 / 8 = 250 is held at 96. With no width known the size is 56.
  const Case cases[] = {
      {1.0, false, 968, 10, 56}, {2.0, false, 968, 10, 64}, {1.0, true, 968, 10, 96},
      {1.0, true, 400, 8, 56},   {1.0, true, 2000, 8, 96},  {1.0, true, std::nullopt, 8, 56},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GameLetterGrid::cellSizeFor(c.scale, c.wide, c.width, c.columns), c.size) << c.scale << " " << c.columns;
  }
}

}  // namespace
