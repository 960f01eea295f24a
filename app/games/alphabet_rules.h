// Alphabet: a letter duel on 6 rows x 7 columns. Alpha (side 0, the player) and Bet (side 1, the
// computer) each own A-Z once and place one unused letter per turn; the first placement that
// completes a listed four-letter word wins, a full board without one is a draw. A plain value:
// the computer's turn runs on a copy.
#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <array>
#include <optional>

class AlphabetRules {
 public:
  static constexpr int kRows = 6;
  static constexpr int kColumns = 7;

  // `words`: the four-letter words, lower case.
  explicit AlphabetRules(QSet<QString> words);

  const QSet<QString>& words() const { return words_; }
  // The letter on a cell (upper case), empty for none.
  QString letter(int row, int column) const { return letters_[index(row, column)]; }
  // The side that placed a cell's letter, -1 for none.
  int owner(int row, int column) const { return owners_[index(row, column)]; }
  const QStringList& pool(int side) const { return pools_[side]; }
  int turn() const { return turn_; }
  void setTurn(int side) { turn_ = side; }
  const std::optional<QString>& word() const { return word_; }
  const std::optional<int>& winner() const { return winner_; }
  bool highlighted(int row, int column) const { return highlight_.contains(index(row, column)); }

  bool over() const;
  // The first four-letter word now on the board, in reading order, or none; its cells become the
  // highlight.
  std::optional<QString> checkWord();
  // The side to move places a letter by its own scoring (the computer's move).
  void cpuMove();
  // The side to move places `letter` on the cell; false (nothing changes) when the game is over,
  // the cell is off the board or taken, the side no longer holds the letter, or the board holds a
  // letter and the cell touches none.
  bool place(int row, int column, const QString& letter);
  bool hasNeighbor(int row, int column) const;

 private:
  static int index(int row, int column) { return row * kColumns + column; }
  static bool onBoard(int row, int column) { return row >= 0 && row < kRows && column >= 0 && column < kColumns; }
  int occupiedNeighbours(int row, int column) const;
  bool boardEmpty() const;
  // Puts the letter down for the side to move, then finds a word or passes the turn.
  void commit(int cell, const QString& letter);

  QSet<QString> words_;
  std::array<QString, kRows * kColumns> letters_;
  std::array<int, kRows * kColumns> owners_;
  std::array<QStringList, 2> pools_;
  int turn_ = 0;
  std::optional<QString> word_;
  std::optional<int> winner_;
  QSet<int> highlight_;
};

// The computer's move on its own copy: what the page's worker runs.
AlphabetRules alphabetReply(AlphabetRules rules);
