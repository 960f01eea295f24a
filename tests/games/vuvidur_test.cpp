// Vuvidur's model over a scripted source: pieces and their cells, spawning, row and word clears
// with their points, column settling, the wall kicks, timed growth and the word bonus, game over.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/common/orvo_error.h"
#include "app/games/vuvidur_rules.h"
#include "tests/games/scripted_random.h"

namespace {

using orvo::test::ScriptedRandom;

// The upright bar, four cells in one column. Its simple outline makes rows and columns easy to
// work out in the tests below.
const QList<VuvidurOffset>& bar() { return VuvidurRules::shapes().at(1); }

VuvidurPiece piece(int shape, const QString& letters, int row, int column, int scale = 1) {
  return VuvidurPiece(VuvidurRules::shapes().at(shape), QList<QChar>(letters.cbegin(), letters.cend()), row, column,
                      scale);
}

// Draws left unscripted give the upright bar of four E's.
struct Game {
  // Builds rules without starting them: a test calls begin() when it wants a piece.
  explicit Game(QSet<QString> words = {}, int columns = 10, int rows = 18, bool timed = false)
      : rules(std::move(words), random, columns, rows, timed) {}
  // Writes straight to the board, so nothing is locked, cleared or scored until a later drop, tick
  // or resolveBoard().
  void put(int row, int column, const QString& letters) {
    for (int i = 0; i < letters.size(); ++i) rules.board[row][column + i] = letters.at(i);
  }
  // Reads one column from top to bottom with a dot for each empty cell, so a test can compare a
  // whole column at once.
  QString column(int column) const {
    QString text;
    for (int row = 0; row < rules.rows(); ++row) text.append(rules.board.at(row).at(column).isNull() ? QChar('.') : rules.board.at(row).at(column));
    return text;
  }
  // Declared before rules, which is built with a reference to it.
  ScriptedRandom random;
  VuvidurRules rules;
};

TEST(VuvidurRulesTest, ArgumentErrorsNameTheirArgument) {
  struct Case {
    int columns;
    int rows;
    const char* argument;
  };
  ScriptedRandom random;
  // The last case is too small both ways and must name the columns, so they are checked first. A
  // tetromino can be four cells long, so 4 is the smallest size accepted.
  for (const Case& c : std::vector<Case>{{3, 18, "columns"}, {10, 3, "rows"}, {3, 3, "columns"}}) {
    try {
      VuvidurRules rules({}, random, c.columns, c.rows);
      ADD_FAILURE() << c.columns << "x" << c.rows;
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.argumentName(), c.argument);
      EXPECT_EQ(error.message(), "Must fit a tetromino");
    }
  }
  try {
    piece(0, "ABCD", 0, 0, 0);
    ADD_FAILURE() << "scale 0";
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.argumentName(), "scale");
    EXPECT_EQ(error.message(), "Must be positive");
  }
  EXPECT_NO_THROW(VuvidurRules({}, random, 4, 4));
}

TEST(VuvidurRulesTest, APieceCoversScaleByScaleBlocksInShapeOrder) {
  const VuvidurPiece square = piece(0, "ABCD", 5, 6, 2);
  const QList<VuvidurOffset> cells = square.occupiedCells();
  ASSERT_EQ(cells.size(), 16);
  // Each shape cell becomes a block of scale × scale cells, listed together before the next: at
  // scale 2 the second cell, one column to the right, starts at column 2. Letters can then be
  // matched to blocks by position.
  EXPECT_EQ(cells.mid(0, 4), (QList<VuvidurOffset>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  EXPECT_EQ(cells.mid(4, 4), (QList<VuvidurOffset>{{0, 2}, {0, 3}, {1, 2}, {1, 3}}));

  Game game({}, 20, 20);
  // The piece is put in place without being locked, and cell() shows it over the board. Row 6,
  // column 9 is offset (1, 3) from its corner, which lies in the second block, so B.
  game.rules.piece = square;
  EXPECT_EQ(game.rules.cell(5, 6), 'A');
  EXPECT_EQ(game.rules.cell(6, 9), 'B');
  EXPECT_EQ(game.rules.cell(8, 7), 'C');
  EXPECT_EQ(game.rules.cell(8, 8), 'D');
  EXPECT_TRUE(game.rules.cell(4, 6).isNull());
  game.put(0, 0, "Q");
  EXPECT_EQ(game.rules.cell(0, 0), 'Q');
}

TEST(VuvidurRulesTest, NothingMovesBeforeBeginAndThePieceSpawnsFromTheDraws) {
  Game game;
  EXPECT_FALSE(game.rules.piece);
  game.rules.tick();
  game.rules.rotate();
  game.rules.drop();
  EXPECT_FALSE(game.rules.move(1, 0));
  EXPECT_FALSE(game.rules.piece);
  EXPECT_EQ(game.rules.score, 0);

  // The first draw picks the shape and the next four pick letters, in cell order.
  game.random.ints = {3, 0, 50, 8, 12};  // the T; E, Z, A, R
  game.rules.begin();
  ASSERT_TRUE(game.rules.piece);
  EXPECT_EQ(game.rules.piece->shape(), VuvidurRules::shapes().at(3));
  EXPECT_EQ(game.rules.piece->letters(), (QList<QChar>{'E', 'Z', 'A', 'R'}));
  EXPECT_EQ(game.rules.piece->row(), 0);
  EXPECT_EQ(game.rules.piece->column(), 3);
  EXPECT_EQ(game.rules.piece->scale(), 1);
  EXPECT_TRUE(game.rules.move(0, -3));
  EXPECT_FALSE(game.rules.move(0, -1));
  EXPECT_EQ(game.rules.piece->column(), 0);
}

// Rows cleared at once score 500 times their square: 500, 2000, 4500 and 8000. The level is 1 plus
// the lines divided by 8, rounded down, so 6 + 2 lines give level 2 and 7 + 4 lines give level 2
// as well.
TEST(VuvidurRulesTest, RowClearsScoreBySquaresAndEveryEighthLineRaisesTheLevel) {
  struct Case {
    int rows;
    int linesBefore;
    int points;
    int level;
  };
  for (const Case& c : std::vector<Case>{{1, 0, 500, 1}, {2, 6, 2000, 2}, {3, 0, 4500, 1}, {4, 7, 8000, 2}}) {
    Game game;
    game.rules.begin();
    game.rules.lines = c.linesBefore;
    // The bottom four rows are full but for column 0; those above the cleared ones also lack column 1.
    for (int row = 14; row < 18; ++row) {
      game.put(row, 1, "QQQQQQQQQ");
      // The second gap keeps a row from being completed by the bar, so exactly c.rows rows clear.
      if (row < 18 - c.rows) game.rules.board[row][1] = QChar();
    }
    game.rules.piece = piece(1, "XXXX", 0, 0);
    game.rules.drop();
    // The bar falls from row 0 to row 14, which gives 2 × 14 = 28 points before the row clears.
    EXPECT_EQ(game.rules.score, 2 * 14 + c.points) << c.rows;
    EXPECT_EQ(game.rules.lines, c.linesBefore + c.rows) << c.rows;
    EXPECT_EQ(game.rules.level, c.level) << c.rows;
    // The bar's cells in the rows that stay sink to the bottom. With one row cleared, 15 dots are
    // followed by three X.
    EXPECT_EQ(game.column(0), QString(18 - (4 - c.rows), '.') + QString(4 - c.rows, 'X')) << c.rows;
  }
}

TEST(VuvidurRulesTest, AHardDropScoresTwoPerRowAndTickLocksOnlyWhenItCannotFall) {
  Game game;
  game.rules.begin();
  game.put(12, 3, "Q");
  game.rules.piece = piece(0, "XXXX", 0, 3);
  // The letter at row 12 stops the square on rows 10 and 11: ten rows at two points each.
  game.rules.drop();
  EXPECT_EQ(game.rules.score, 20);
  EXPECT_EQ(game.rules.board.at(10).at(3), 'X');
  EXPECT_EQ(game.rules.board.at(11).at(4), 'X');

  game.rules.piece = piece(0, "YYYY", 15, 0);
  // The square's lower half moves to row 17, the last one, and is not yet locked. The second tick
  // finds no room below and locks it. Falling by ticks adds no points.
  game.rules.tick();
  EXPECT_EQ(game.rules.piece->row(), 16);
  EXPECT_TRUE(game.rules.board.at(17).at(0).isNull());
  game.rules.tick();
  EXPECT_EQ(game.rules.board.at(17).at(0), 'Y');
  EXPECT_EQ(game.rules.score, 20);
}

TEST(VuvidurRulesTest, WordsClearScoreWithTheStreakAndGrowTheNextPieceOnTheTimedBoard) {
  Game game({"cat", "at"}, 40, 40, true);
  game.rules.begin();
  // The bar lands on rows 36 to 39 with its T beside these letters, so the bottom row reads CAT,
  // which also holds AT.
  game.put(39, 0, "CA");
  game.put(20, 30, "Q");  // a column that loses no letter still settles
  game.rules.piece = piece(1, "QQQT", 0, 2);
  game.rules.drop();
  EXPECT_EQ(game.rules.lastWords, "CAT · AT");
  EXPECT_EQ(game.rules.wordsFound, 2);
  EXPECT_EQ(game.rules.wordStreak, 1);
  // The drop gives 2 × 36. The words fit 4 × (50 per letter + 10 per streak step): 4 × 160 = 640
  // and 4 × 110 = 440. Both use streak 1, since the streak counts locks with a word and not words.
  EXPECT_EQ(game.rules.score, 2 * 36 + 640 + 440);
  EXPECT_EQ(game.column(0), QString(40, '.'));
  // The T goes with the word and the three letters above it fall one row.
  EXPECT_EQ(game.column(2), QString(37, '.') + "QQQ");
  EXPECT_EQ(game.column(30), QString(39, '.') + "Q");
  ASSERT_TRUE(game.rules.piece);
  EXPECT_EQ(game.rules.piece->scale(), 4);
  // The start column fits (columns − 4 × scale) / 2: (40 − 16) / 2 = 12, just as (10 − 4) / 2 = 3
  // for the unscaled piece above.
  EXPECT_EQ(game.rules.piece->column(), 12);
  // The boost is used up by the piece that has just appeared, so the one after it is back to
  // normal size.
  EXPECT_EQ(game.rules.spawnBoost, 1);
  EXPECT_EQ(game.rules.bonusCount, 1);
  EXPECT_EQ(game.rules.bonusAnnouncement(), "BONUS · 4× SHAPE");
  // The announcement lasts three seconds of active time: it is still there at 2.5 and gone once
  // the next half second is added.
  game.rules.advanceActiveTime(2.5);
  EXPECT_EQ(game.rules.bonusAnnouncement(), "BONUS · 4× SHAPE");
  game.rules.advanceActiveTime(0.5);
  EXPECT_EQ(game.rules.bonusAnnouncement(), "");

  // A lock without a word ends the streak and keeps the words on show.
  game.rules.drop();
  EXPECT_EQ(game.rules.wordStreak, 0);
  EXPECT_EQ(game.rules.lastWords, "CAT · AT");
}

TEST(VuvidurRulesTest, OneWordGivesAThreefoldPieceAndAWordReadBothWaysCountsOnce) {
  Game game({"at"}, 40, 40, true);
  game.rules.begin();
  game.put(38, 5, "AT");
  // The A now has a T to its right and another below, so the word can be read twice from one
  // start.
  game.put(39, 5, "T");
  game.rules.wordStreak = 25;
  // Called directly, without a lock, so no new piece uses up the boost before it is checked.
  game.rules.resolveBoard();
  EXPECT_EQ(game.rules.wordsFound, 1);
  EXPECT_EQ(game.rules.lastWords, "AT");
  // The streak goes from 25 to 26 but counts as 20 at most: 4 × (100 + 200) = 1200.
  EXPECT_EQ(game.rules.score, 4 * (100 + 10 * 20));
  EXPECT_EQ(game.column(5), QString(39, '.') + "T") << "the second reading's cells stay";
  EXPECT_EQ(game.rules.nextSpawnScale(), 3);
  EXPECT_EQ(game.rules.bonusText, "BONUS · 3× SHAPE");

  Game small({"at"}, 10, 18, true);
  small.rules.begin();
  small.put(17, 0, "AT");
  small.rules.resolveBoard();
  EXPECT_EQ(small.rules.bonusText, "BONUS · 3× SHAPE");
  // The text announces the boost that was earned, while the size is held to what a board ten
  // columns wide allows.
  EXPECT_EQ(small.rules.nextSpawnScale(), 2) << "the boost stays within the board's cap";
}

TEST(VuvidurRulesTest, RotationTurnsClockwiseAndKicksOffTheWall) {
  struct Case {
    const char* name;
    bool blockKick;
    int column;
  };
  for (const Case& c : std::vector<Case>{{"plus one", false, 1}, {"plus two", true, 2}}) {
    Game game;
    game.rules.begin();
    // The turned bar reaches one column to the left of its own. Shifted by one it covers columns 0
    // to 3, which this letter blocks, so it needs the shift by two and covers 1 to 4.
    if (c.blockKick) game.put(5, 0, "Q");
    game.rules.piece = piece(1, "ABCD", 5, 0);
    game.rules.rotate();
    EXPECT_EQ(game.rules.piece->column(), c.column) << c.name;
    EXPECT_EQ(game.rules.piece->shape(), (QList<VuvidurOffset>{{0, 2}, {0, 1}, {0, 0}, {0, -1}})) << c.name;
    EXPECT_EQ(game.rules.cell(5, c.column + 2), 'A') << c.name;
    EXPECT_EQ(game.rules.cell(5, c.column - 1), 'D') << c.name;
  }
  Game walled;
  walled.rules.begin();
  walled.put(5, 0, "QQ");
  walled.put(5, 5, "Q");
  walled.rules.piece = piece(1, "ABCD", 5, 0);
  // Frees the cell where the bar itself stands. The letter left in column 1 blocks the shifts by
  // one and by two, and the one in column 5 would block a shift by three. A failed turn must leave
  // the shape as it was.
  walled.rules.board[5][0] = QChar();
  walled.rules.rotate();
  EXPECT_EQ(walled.rules.piece->shape(), bar()) << "no position fits";
}

TEST(VuvidurRulesTest, TimedPiecesDoubleEveryThirtySecondsUpToTheBoardsCap) {
  struct Case {
    int columns;
    int rows;
    double seconds;
    int scale;
  };
  // The size is 1 doubled once per full 30 seconds, so 29.9 still gives 1 and 90 gives 8. The caps
  // fit the largest power of two whose four-cell length fits the shorter side: 2 for 10, 8 for 40
  // and 16 for 67.
  const std::vector<Case> cases{{10, 18, 0, 1},      {10, 18, 30, 2},     {10, 18, 1e12, 2},
                                {40, 40, 29.9, 1},   {40, 40, 30, 2},     {40, 40, 60, 4},
                                {40, 40, 90, 8},     {40, 40, 150, 8},    {123, 67, 120, 16},
                                {123, 67, 1e12, 16}};
  for (const Case& c : cases) {
    Game game({}, c.columns, c.rows, true);
    game.rules.begin();
    game.rules.advanceActiveTime(c.seconds);
    EXPECT_EQ(game.rules.pieceScale(), c.scale) << c.columns << "x" << c.rows << " " << c.seconds;
  }
  Game game({}, 40, 40, true);
  game.rules.begin();
  // Zero, negative and non-finite steps must leave the time untouched; a single NaN added to it
  // would spoil every later sum.
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) game.rules.advanceActiveTime(bad);
  EXPECT_EQ(game.rules.activeSeconds, 0);
  // Time stops at 1e12, so even an enormous step leaves a finite value to work out the size from.
  game.rules.advanceActiveTime(2e12);
  EXPECT_EQ(game.rules.activeSeconds, 1e12);
}

TEST(VuvidurRulesTest, TheClassicBoardNeverGrowsNorAnnouncesABonus) {
  Game game({"at"});
  game.rules.begin();
  game.rules.advanceActiveTime(100);
  EXPECT_EQ(game.rules.activeSeconds, 0);
  // Words are still found on the untimed board; the larger piece and its announcement are what it
  // leaves out.
  game.put(17, 0, "AT");
  game.rules.resolveBoard();
  EXPECT_EQ(game.rules.wordsFound, 1);
  EXPECT_EQ(game.rules.nextSpawnScale(), 1);
  EXPECT_EQ(game.rules.bonusCount, 0);
  EXPECT_EQ(game.rules.bonusAnnouncement(), "");
}

TEST(VuvidurRulesTest, APieceThatCannotSpawnEndsTheRoundUntilTheNextBegin) {
  Game game;
  game.rules.begin();
  // The next bar appears in column 3 over rows 0 to 3, so this letter blocks it.
  game.put(2, 3, "Q");
  game.rules.piece = piece(1, "XXXX", 14, 0);
  // The bar already rests on the last row, so this tick locks it and tries to bring in the next
  // piece, which ends the round.
  game.rules.tick();
  EXPECT_TRUE(game.rules.over);
  EXPECT_FALSE(game.rules.piece);
  EXPECT_FALSE(game.rules.move(1, 0));
  // A new round also empties the board: the X locked at the bottom of column 0 is gone, and so is
  // the letter that blocked the start.
  game.rules.begin();
  EXPECT_FALSE(game.rules.over);
  ASSERT_TRUE(game.rules.piece);
  EXPECT_TRUE(game.rules.board.at(17).at(0).isNull());
}

}  // namespace
