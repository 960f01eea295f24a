// Royal Chess: the player has White, the computer answers with Black by a shallow alpha-beta
// search over material, mobility and check. Promotion is always to a queen.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <optional>

#include "app/games/chess_game.h"

class RoyalChessRules {
 public:
  static constexpr double kMate = 10000;

  // A new game in the standard starting position.
  RoyalChessRules() = default;
  explicit RoyalChessRules(ChessGame game) : game_(std::move(game)) {}

  const ChessGame& game() const { return game_; }

  bool over() const { return game_.over(); }
  bool check() const { return game_.inCheck(); }
  bool checkmate() const { return game_.checkmate(); }
  bool whiteToMove() const { return game_.turn() == ChessColor::white; }
  // The piece's letter, upper case for White, or none.
  std::optional<QString> pieceAt(const QString& square) const;
  // Targets of White's legal moves from the square; empty when over or Black is to move.
  QSet<QString> destinations(const QString& square) const;
  // White's move, a promotion always to a queen; false when over, Black is to move or illegal.
  bool play(const QString& from, const QString& to);
  // Takes back the last move, and one more when Black is then to move: a whole turn.
  void undoTurn();
  // Black's move; false when there is none to make.
  bool reply();

  // The board symbol of a piece letter ("♔" for "K").
  static QString symbol(const QString& letter);

 private:
  double search(int depth, double alpha, double beta);
  double evaluate(const std::vector<ChessMove>& legal);

  ChessGame game_;
};
