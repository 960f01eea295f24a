/*
 * Keeps the board of a two-sided letter game, decides which placements are legal and picks the
 * computer's move. place and cpuMove both end in commit, which writes the letter, takes it from
 * the mover's pool and asks checkWord for a finished word before passing the turn. checkWord reads
 * the live board and rewrites the highlight, so cpuMove can try a letter by writing it into a
 * cell, scoring it and clearing the cell again.
 */
#include "app/games/alphabet_rules.h"

#include <cstdlib>

namespace {

// Row and column steps. Diagonals are read both ways, straight lines only rightwards and
// downwards.
constexpr std::array<std::pair<int, int>, 6> kAlphabetDirections{{{0, 1}, {1, 0}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

QStringList fullAlphabet() {
  QStringList letters;
  for (char c = 'A'; c <= 'Z'; ++c) letters << QString(QLatin1Char(c));
  return letters;
}

}  // namespace

AlphabetRules::AlphabetRules(QSet<QString> words) : words_(std::move(words)) {
  owners_.fill(-1);
  pools_ = {fullAlphabet(), fullAlphabet()};
}

bool AlphabetRules::over() const {
  if (word_) return true;
  for (const QString& letter : letters_) {
    if (letter.isEmpty()) return false;
  }
  return true;
}

std::optional<QString> AlphabetRules::checkWord() {
  highlight_.clear();
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      if (letters_[index(row, column)].isEmpty()) continue;
      for (const auto& [dr, dc] : kAlphabetDirections) {
        // The start is on the board and the line is straight, so testing the fourth cell covers
        // all four: rightwards, column 3 still fits (3 + 3 = 6), column 4 does not.
        if (!onBoard(row + 3 * dr, column + 3 * dc)) continue;
        QString text;
        QSet<int> cells;
        for (int step = 0; step < 4; ++step) {
          const QString& letter = letters_[index(row + step * dr, column + step * dc)];
          if (letter.isEmpty()) break;
          text += letter;
          cells.insert(index(row + step * dr, column + step * dc));
        }
        if (cells.size() == 4 && (words_.contains(text) || words_.contains(text.toLower()))) {
          highlight_ = cells;
          return text;
        }
      }
    }
  }
  return std::nullopt;
}

int AlphabetRules::occupiedNeighbours(int row, int column) const {
  int count = 0;
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) {
      if ((dr || dc) && onBoard(row + dr, column + dc) && !letters_[index(row + dr, column + dc)].isEmpty()) ++count;
    }
  }
  return count;
}

bool AlphabetRules::hasNeighbor(int row, int column) const { return occupiedNeighbours(row, column) > 0; }

bool AlphabetRules::boardEmpty() const {
  for (const QString& letter : letters_) {
    if (!letter.isEmpty()) return false;
  }
  return true;
}

void AlphabetRules::commit(int cell, const QString& letter) {
  letters_[cell] = letter;
  owners_[cell] = turn_;
  pools_[turn_].removeOne(letter);
  word_ = checkWord();
  if (word_) {
    // turn_ stays with the winner; only the other branch passes it on.
    winner_ = turn_;
  } else {
    turn_ = 1 - turn_;
  }
}

void AlphabetRules::cpuMove() {
  if (over()) return;
  int bestCell = -1;
  QString bestLetter;
  int bestScore = 0;
  const QStringList pool = pools_[turn_];
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const int cell = index(row, column);
      if (!letters_[cell].isEmpty()) continue;
      // Five points per occupied neighbour plus closeness to row 3 and column 3. An empty board
      // gives 0 + 3 + 3 = 6 at that cell, and as only a higher score replaces the best, the first
      // letter of the pool goes there.
      const int base = 5 * occupiedNeighbours(row, column) + (3 - std::abs(row - 3)) + (3 - std::abs(column - 3));
      for (const QString& letter : pool) {
        letters_[cell] = letter;
        const int score = base + (checkWord() ? 10000 : 0);
        letters_[cell].clear();
        if (bestCell < 0 || score > bestScore) {
          bestCell = cell;
          bestLetter = letter;
          bestScore = score;
        }
      }
    }
  }
  // The last trial may have left its cells highlighted; commit works them out afresh.
  highlight_.clear();
  if (bestCell < 0) return;
  commit(bestCell, bestLetter);
}

bool AlphabetRules::place(int row, int column, const QString& letter) {
  const QString upper = letter.toUpper();
  if (over() || !onBoard(row, column) || !letters_[index(row, column)].isEmpty()) return false;
  if (upper.isEmpty() || !pools_[turn_].contains(upper)) return false;
  if (!boardEmpty() && !hasNeighbor(row, column)) return false;
  commit(index(row, column), upper);
  return true;
}

AlphabetRules alphabetReply(AlphabetRules rules) {
  rules.cpuMove();
  return rules;
}
