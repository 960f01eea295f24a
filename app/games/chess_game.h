// Our chess rules: the position, legal moves in a fixed generation order (castling through check
// refused, en passant under pins, promotion), make and undo, check, mate and the draws (stalemate,
// insufficient material, threefold repetition, fifty moves), and FEN for tests.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

enum class ChessColor { white, black };

struct ChessMove {
  int from = 0;  // square 0 = a1 … 63 = h8
  int to = 0;
  char promotion = 0;  // 'q', 'r', 'b', 'n' or 0
  bool operator==(const ChessMove&) const = default;
};

struct ChessPiece {
  char type = 0;  // 'p', 'n', 'b', 'r', 'q' or 'k'
  ChessColor color = ChessColor::white;
};

class ChessGame {
 public:
  // The standard starting position.
  ChessGame();
  // A position from FEN; none when the text is not a valid position.
  static std::optional<ChessGame> fromFen(const QString& fen);
  QString fen() const;

  static QString squareName(int square);
  // -1 for a name that is not a square.
  static int squareIndex(const QString& name);

  ChessColor turn() const { return turn_; }
  std::optional<ChessPiece> pieceAt(int square) const;

  // The legal moves of the side to move, in generation order.
  std::vector<ChessMove> moves() const;
  std::vector<ChessMove> movesFrom(int square) const;
  // Makes a legal move; false (nothing changes) for any other.
  bool play(const ChessMove& move);
  // Takes back the last move; false when there is none.
  bool undo();
  int historySize() const { return int(history_.size()); }

  bool inCheck() const;
  bool checkmate() const;
  bool stalemate() const;
  bool insufficientMaterial() const;
  bool threefoldRepetition() const;
  bool fiftyMoves() const { return halfmoves_ >= 100; }
  bool drawn() const;
  bool over() const { return checkmate() || drawn(); }

  // Leaf count of the move tree `depth` plies deep.
  quint64 perft(int depth);

  // Moves made without the legality check (the search only makes moves it generated).
  void makeUnchecked(const ChessMove& move);

 private:
  struct Undo {
    ChessMove move;
    int8_t captured = 0;
    bool enPassantCapture = false;
    int8_t movedPiece = 0;
    uint8_t castling = 0;
    int8_t enPassant = -1;
    int halfmoves = 0;
    int fullmoves = 1;
    quint64 key = 0;
  };

  void pseudoMoves(std::vector<ChessMove>& out, int onlyFrom = -1) const;
  bool attacked(int square, ChessColor by) const;
  int kingSquare(ChessColor color) const;
  quint64 computeKey() const;
  bool legalAfter(const ChessMove& move);

  std::array<int8_t, 64> board_{};  // 0 empty; 1..6 white P N B R Q K; -1..-6 black
  ChessColor turn_ = ChessColor::white;
  uint8_t castling_ = 0;  // 1 K, 2 Q, 4 k, 8 q
  int8_t enPassant_ = -1;
  int halfmoves_ = 0;
  int fullmoves_ = 1;
  quint64 key_ = 0;
  std::vector<Undo> history_;
};
