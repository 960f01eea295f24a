// Our chess rules against the published move counts, the draws, and the Royal Chess layer: the
// player's moves with promotion, taking back a turn, and the computer's reply.
#include <gtest/gtest.h>

#include "app/games/chess_game.h"
#include "app/games/royal_chess_rules.h"

namespace {

// Checks the chess rules from positions written as FEN strings: position() turns a string into a
// game, and the tests ask that game for moves, counts or draw verdicts. Later tests drive
// RoyalChessRules, which names squares as text, lets the player move White only and answers for
// Black through reply(). A turn there is play() followed by reply(), and undoTurn() goes back to
// where White was to move. Restored positions are compared as whole FEN strings, so castling
// rights, the en passant square and the counters count too.
const QString kKiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// EXPECT stands here because a fatal ASSERT is only allowed in a function returning void. A
// refused FEN therefore marks the test as failed and the caller goes on with the start position.
ChessGame position(const QString& fen) {
  const std::optional<ChessGame> game = ChessGame::fromFen(fen);
  EXPECT_TRUE(game.has_value()) << fen.toStdString();
  return game.value_or(ChessGame());
}

// Perft counts the move sequences of a given length, so one missing or surplus move anywhere in
// the tree changes the number. From the start there are 20 first moves and 20 * 20 = 400 after
// Black's answer.
TEST(ChessGame, MoveCountsMatchThePublishedPerft) {
  struct Case {
    QString fen;
    std::vector<quint64> counts;
  };
  const Case cases[] = {
      {ChessGame().fen(), {20, 400, 8902, 197281}},
      {kKiwipete, {48, 2039, 97862}},
      // En passant, promotions and checks that pin.
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238}},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", {6, 264, 9467}},
  };
  for (const Case& c : cases) {
    ChessGame game = position(c.fen);
    for (size_t depth = 1; depth <= c.counts.size(); ++depth) {
      EXPECT_EQ(game.perft(int(depth)), c.counts[depth - 1]) << c.fen.toStdString() << " depth " << depth;
    }
    EXPECT_EQ(game.fen(), c.fen) << "make and undo restore the position";
  }
}

TEST(ChessGame, FenRoundTripsAndRefusesBadPositions) {
  EXPECT_EQ(ChessGame().fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(position(kKiwipete).fen(), kKiwipete);
  // In order: no text, a board without kings, seven ranks, a digit 9, a side called x, one field
  // too many, and a black king already attacked by the queen on e7 while White is to move.
  for (const char* bad : {"", "8/8/8/8/8/8/8/8 w - - 0 1", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
                          "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "4k3/8/8/8/8/8/8/4K3 x - - 0 1",
                          "4k3/8/8/8/8/8/8/3QK3 w - - 0 1 extra", "4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1"}) {
    EXPECT_FALSE(ChessGame::fromFen(bad).has_value()) << bad;
  }
}

TEST(ChessGame, CastlingIsRefusedOutOfAndThroughCheck) {
  struct Case {
    const char* fen;
    bool kingSide, queenSide;
  };
  const Case cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", true, true},
      {"r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", false, false},
      {"r3k2r/8/8/8/4r3/8/8/R3K2R w KQkq - 0 1", false, false},  // in check
      {"r3k2r/8/8/8/5r2/8/8/R3K2R w KQkq - 0 1", false, true},   // f1 attacked
      {"r3k2r/8/8/8/1r6/8/8/R3K2R w KQkq - 0 1", true, true},    // only b1 attacked: allowed
      {"r3k2r/8/8/8/8/8/8/RN2K1NR w KQkq - 0 1", false, false},  // blocked
  };
  for (const Case& c : cases) {
    const ChessGame game = position(c.fen);
    std::vector<int> targets;
    // Squares count from a1 = 0 along the first rank, so 4 is e1, 6 is g1 and 2 is c1. A king
    // steps only one square otherwise, so reaching g1 or c1 from e1 can only be castling.
    for (const ChessMove& move : game.movesFrom(4)) targets.push_back(move.to);
    const auto has = [&](int square) { return std::find(targets.begin(), targets.end(), square) != targets.end(); };
    EXPECT_EQ(has(6), c.kingSide) << c.fen;
    EXPECT_EQ(has(2), c.queenSide) << c.fen;
  }
}

TEST(ChessGame, EnPassantIsRefusedWhenItUncoversTheKing) {
  // Taking on d6 would remove both pawns from the fifth rank at once and open the line from the
  // rook on h5 to the king on a5.
  ChessGame game = position("8/8/8/K2pP2r/8/8/8/7k w - d6 0 1");
  const std::vector<ChessMove> moves = game.movesFrom(ChessGame::squareIndex("e5"));
  for (const ChessMove& move : moves) EXPECT_NE(ChessGame::squareName(move.to), "d6");
  // With the king on a1 nothing is uncovered. The taken pawn stands on d5, not on the target d6,
  // so both play() and undo() have to handle a third square.
  ChessGame free = position("8/8/8/3pP3/8/8/8/K6k w - d6 0 1");
  ASSERT_TRUE(free.play({ChessGame::squareIndex("e5"), ChessGame::squareIndex("d6"), 0}));
  EXPECT_FALSE(free.pieceAt(ChessGame::squareIndex("d5")).has_value()) << "the passed pawn is taken";
  free.undo();
  EXPECT_EQ(free.fen(), "8/8/8/3pP3/8/8/8/K6k w - d6 0 1");
}

TEST(ChessGame, Draws) {
  EXPECT_TRUE(position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1").stalemate());
  EXPECT_TRUE(position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1").drawn());
  // Bare kings, a single knight, and bishops on g6 and f3, which are both light squares.
  for (const char* fen : {"8/8/4k3/8/8/4K3/8/8 w - - 0 1", "8/8/4k3/8/8/4KN2/8/8 w - - 0 1",
                          "8/8/4k1b1/8/8/4KB2/8/8 w - - 0 1"}) {
    EXPECT_TRUE(position(fen).insufficientMaterial()) << fen;
  }
  // A pawn can promote, two knights still count as enough, and the bishops on d6 and f3 stand on
  // squares of different colours.
  for (const char* fen : {"8/8/4k3/8/8/4KP2/8/8 w - - 0 1", "8/8/4k3/8/8/3NKN2/8/8 w - - 0 1",
                          "8/8/3bk3/8/8/4KB2/8/8 w - - 0 1"}) {
    EXPECT_FALSE(position(fen).insufficientMaterial()) << fen;
  }
  // The fifth FEN field counts half-moves, so 100 is fifty moves by each side. The rook keeps the
  // material rule from deciding this case.
  EXPECT_TRUE(position("4k3/8/8/8/8/8/8/R3K3 w - - 100 80").fiftyMoves());
  EXPECT_TRUE(position("4k3/8/8/8/8/8/8/R3K3 w - - 100 80").drawn());

  ChessGame game;
  // A failed ASSERT inside the lambda leaves only the lambda, so the rest of the test would still
  // run.
  const auto knight = [&](const char* from, const char* to) {
    ASSERT_TRUE(game.play({ChessGame::squareIndex(from), ChessGame::squareIndex(to), 0}));
  };
  // Four knight moves bring back the same position with the same castling rights. It has occurred
  // once before round 0, twice before round 1 and three times after the loop.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(game.threefoldRepetition()) << round;
    knight("g1", "f3");
    knight("g8", "f6");
    knight("f3", "g1");
    knight("f6", "g8");
  }
  EXPECT_TRUE(game.threefoldRepetition()) << "the start position for the third time";
  EXPECT_TRUE(game.drawn());
  EXPECT_FALSE(game.checkmate());
}

QString symbolAt(const RoyalChessRules& rules, const char* square) {
  const std::optional<QString> piece = rules.pieceAt(square);
  return piece ? RoyalChessRules::symbol(*piece) : QString();
}

TEST(RoyalChess, PiecesDestinationsAndPromotionToAQueen) {
  RoyalChessRules rules;
  EXPECT_EQ(symbolAt(rules, "e1"), "♔");
  EXPECT_EQ(symbolAt(rules, "d8"), "♛");
  EXPECT_FALSE(rules.pieceAt("e4").has_value());
  EXPECT_EQ(rules.destinations("g1"), (QSet<QString>{"f3", "h3"}));
  EXPECT_TRUE(rules.destinations("e7").isEmpty()) << "Black's pieces have none";
  EXPECT_FALSE(rules.play("e2", "e5"));
  EXPECT_TRUE(rules.play("e2", "e4"));
  EXPECT_TRUE(rules.destinations("d2").isEmpty()) << "none while Black is to move";
  EXPECT_FALSE(rules.play("d2", "d4")) << "White waits for the reply";

  // play() takes only two squares, so a pawn reaching the last rank becomes a queen without being
  // asked.
  RoyalChessRules promotion(position("8/P6k/8/8/8/8/8/K7 w - - 0 1"));
  ASSERT_TRUE(promotion.play("a7", "a8"));
  EXPECT_EQ(promotion.pieceAt("a8"), "Q");
}

TEST(RoyalChess, UndoTakesBackAWholeTurn) {
  RoyalChessRules rules;
  ASSERT_TRUE(rules.play("e2", "e4"));
  rules.undoTurn();
  EXPECT_EQ(rules.game().fen(), ChessGame().fen()) << "a move still waiting for its answer alone";
  ASSERT_TRUE(rules.play("d2", "d4"));
  ASSERT_TRUE(rules.reply());
  EXPECT_TRUE(rules.whiteToMove());
  rules.undoTurn();
  EXPECT_EQ(rules.game().fen(), ChessGame().fen()) << "the player's move and the answer together";
  rules.undoTurn();
  EXPECT_EQ(rules.game().fen(), ChessGame().fen()) << "nothing to take back";
}

TEST(RoyalChess, TheReplyMatesInOneAndNeverMovesForWhite) {
  // The pawns on f2, g2 and h2 shut in their own king, so the rook mates on a1.
  RoyalChessRules mate(position("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1"));
  EXPECT_FALSE(mate.checkmate());
  ASSERT_TRUE(mate.reply());
  EXPECT_EQ(mate.pieceAt("a1"), "r");
  EXPECT_TRUE(mate.checkmate());
  EXPECT_TRUE(mate.check()) << "a mated side is in check";
  EXPECT_TRUE(mate.over());
  EXPECT_TRUE(mate.destinations("g1").isEmpty());
  EXPECT_FALSE(mate.play("g1", "f1"));

  RoyalChessRules start;
  EXPECT_FALSE(start.reply()) << "White is to move";
  RoyalChessRules stalemated(position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"));
  EXPECT_FALSE(stalemated.reply());

  // A hanging queen is taken.
  RoyalChessRules hanging(position("4k3/8/8/3Q4/8/8/3r4/4K3 b - - 0 1"));
  ASSERT_TRUE(hanging.reply());
  // Only Black has moved since the setup, so a queen gone from d5 must have been captured.
  EXPECT_NE(hanging.pieceAt("d5"), "Q");
}

TEST(RoyalChess, CheckIsOnlyForTheSideToMove) {
  RoyalChessRules rules(position("4k3/8/8/8/8/8/4r3/K7 w - - 0 1"));
  EXPECT_FALSE(rules.check());
  // The rook attacks along the first rank, but a2 and b2 are free, so this is check and not mate.
  RoyalChessRules checked(position("4k3/8/8/8/8/8/8/K3r3 w - - 0 1"));
  EXPECT_TRUE(checked.check());
  EXPECT_FALSE(checked.checkmate());
}

}  // namespace
