/*
 * Lets White move by square names and answers as Black with a fixed-depth minimax search, all on
 * the one ChessGame in game_. After play() succeeds, reply() tries each legal answer and scores it
 * through search(), which ends in evaluate(). Scores are seen from Black's side throughout, so
 * Black maximises and White minimises. The search makes and takes back moves on game_ itself, so
 * every trial move needs its undo() before the next one is tried.
 */
#include "app/games/royal_chess_rules.h"

#include <algorithm>
#include <limits>

namespace {

double pieceValue(char type) {
  switch (type) {
    case 'p': return 1.0;
    case 'n': return 3.2;
    case 'b': return 3.3;
    case 'r': return 5.0;
    case 'q': return 9.0;
  }
  return 0.0;
}

// What the search needs of a position, from one move generation.
struct ChessStatus {
  bool check = false;
  bool mate = false;
  bool drawn = false;
};

ChessStatus statusOf(const ChessGame& game, const std::vector<ChessMove>& legal) {
  ChessStatus status;
  status.check = game.inCheck();
  status.mate = status.check && legal.empty();
  // Mate takes precedence, so a mating move that also completes the fifty-move count is not a
  // draw. No legal move without check is stalemate.
  status.drawn = !status.mate && ((!status.check && legal.empty()) || game.fiftyMoves() ||
                                  game.insufficientMaterial() || game.threefoldRepetition());
  return status;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

std::optional<QString> RoyalChessRules::pieceAt(const QString& square) const {
  const std::optional<ChessPiece> piece = game_.pieceAt(ChessGame::squareIndex(square));
  if (!piece) return std::nullopt;
  const QString letter(QLatin1Char(piece->type));
  return piece->color == ChessColor::white ? letter.toUpper() : letter;
}

QSet<QString> RoyalChessRules::destinations(const QString& square) const {
  QSet<QString> out;
  if (!whiteToMove() || over()) return out;
  for (const ChessMove& move : game_.movesFrom(ChessGame::squareIndex(square))) out.insert(ChessGame::squareName(move.to));
  return out;
}

bool RoyalChessRules::play(const QString& from, const QString& to) {
  if (!whiteToMove() || over()) return false;
  const int fromSquare = ChessGame::squareIndex(from), toSquare = ChessGame::squareIndex(to);
  if (fromSquare < 0 || toSquare < 0) return false;
  const std::optional<ChessPiece> piece = game_.pieceAt(fromSquare);
  // Either end row counts, as index / 8 gives 0 or 7 there; game_.play() still decides whether the
  // move is legal.
  const bool promotes = piece && piece->type == 'p' && (toSquare / 8 == 7 || toSquare / 8 == 0);
  return game_.play({fromSquare, toSquare, promotes ? 'q' : char(0)});
}

void RoyalChessRules::undoTurn() {
  game_.undo();
  // After a full turn the first undo leaves Black to move, so White's move goes too. If Black had
  // not answered yet, one undo is enough.
  if (!whiteToMove()) game_.undo();
}

bool RoyalChessRules::reply() {
  if (whiteToMove()) return false;
  const std::vector<ChessMove> legal = game_.moves();
  const ChessStatus status = statusOf(game_, legal);
  if (status.mate || status.drawn) return false;
  std::vector<std::pair<ChessMove, double>> scored;
  scored.reserve(legal.size());
  for (const ChessMove& move : legal) {
    game_.makeUnchecked(move);
    // The mating move stays on the board as Black's answer, so this exit skips the undo.
    if (game_.checkmate()) return true;  // mate in one: played at once
    // Each root move gets the full window, which keeps the scores exact and comparable. Depth 2
    // adds one White and one Black move to the one just made.
    scored.emplace_back(move, search(2, -kInfinity, kInfinity));
    game_.undo();
  }
  if (scored.empty()) return false;
  // Equal scores keep the move generator's order, so the choice among them is repeatable.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  game_.makeUnchecked(scored.front().first);
  return true;
}

double RoyalChessRules::search(int depth, double alpha, double beta) {
  const std::vector<ChessMove> legal = game_.moves();
  const ChessStatus status = statusOf(game_, legal);
  if (depth == 0 || status.mate || status.drawn) return evaluate(legal);
  const bool black = !whiteToMove();
  double best = black ? -kInfinity : kInfinity;
  for (const ChessMove& move : legal) {
    game_.makeUnchecked(move);
    const double score = search(depth - 1, alpha, beta);
    game_.undo();
    if (black) {
      best = std::max(best, score);
      alpha = std::max(alpha, best);
    } else {
      best = std::min(best, score);
      beta = std::min(beta, best);
    }
    // The other side already has a choice at least as good elsewhere, so the remaining moves
    // cannot change the result.
    if (alpha >= beta) break;
  }
  return best;
}

double RoyalChessRules::evaluate(const std::vector<ChessMove>& legal) {
  const ChessStatus status = statusOf(game_, legal);
  const bool black = !whiteToMove();
  // The side to move is the one mated, hence the minus for Black.
  if (status.mate) return black ? -kMate : kMate;
  if (status.drawn) return 0;
  double material = 0;
  for (int square = 0; square < 64; ++square) {
    const std::optional<ChessPiece> piece = game_.pieceAt(square);
    if (piece) material += piece->color == ChessColor::black ? pieceValue(piece->type) : -pieceValue(piece->type);
  }
  // Only the side to move is counted: 20 legal moves are worth 0.24 to it, far less than a pawn.
  const double mobility = 0.012 * double(legal.size()) * (black ? 1 : -1);
  const double check = status.check ? (black ? 0.45 : -0.45) : 0;
  return material + mobility - check;
}

QString RoyalChessRules::symbol(const QString& letter) {
  static const QHash<QString, QString> symbols{{"K", "♔"}, {"Q", "♕"}, {"R", "♖"}, {"B", "♗"}, {"N", "♘"}, {"P", "♙"},
                                               {"k", "♚"}, {"q", "♛"}, {"r", "♜"}, {"b", "♝"}, {"n", "♞"}, {"p", "♟"}};
  return symbols.value(letter);
}
