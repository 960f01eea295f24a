/*
 * Runs the falling-piece round: spawn() places a lettered piece, move(), rotate() and drop() steer
 * it, and lock() writes it into the board, resolves rows and words, then spawns the next. The
 * falling piece is kept apart from the board until it locks, so fits() never collides with the
 * piece itself. begin() must run before there is anything to steer. Played time and word clears
 * feed the size of the next spawn through activeSeconds and spawnBoost; a piece already falling
 * keeps its scale.
 */
#include "app/games/vuvidur_rules.h"

#include <algorithm>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/games/game_random.h"

VuvidurPiece::VuvidurPiece(QList<VuvidurOffset> shape, QList<QChar> letters, int row, int column, int scale)
    : shape_(std::move(shape)), letters_(std::move(letters)), row_(row), column_(column), scale_(scale) {
  if (scale < 1) throw OrvoArgumentError(QStringLiteral("scale"), QStringLiteral("Must be positive"));
  // Compares the members, because the parameters have been moved from by now.
  if (letters_.size() != shape_.size())
    throw OrvoArgumentError(QStringLiteral("letters"), QStringLiteral("Must give one letter per cell"));
}

// At scale 2 the shape cell (1, 0) covers (2, 0), (2, 1), (3, 0) and (3, 1).
QList<VuvidurOffset> VuvidurPiece::occupiedCells() const {
  QList<VuvidurOffset> cells;
  cells.reserve(shape_.size() * scale_ * scale_);
  for (const VuvidurOffset& cell : shape_)
    for (int j = 0; j < scale_; ++j)
      for (int k = 0; k < scale_; ++k) cells.append({scale_ * cell.row + j, scale_ * cell.column + k});
  return cells;
}

VuvidurPiece VuvidurPiece::movedTo(int row, int column) const {
  return VuvidurPiece(shape_, letters_, row, column, scale_);
}

const QList<QList<VuvidurOffset>>& VuvidurRules::shapes() {
  static const QList<QList<VuvidurOffset>> all{
      {{0, 0}, {0, 1}, {1, 0}, {1, 1}},  // square
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}},  // upright bar
      {{0, 0}, {1, 0}, {1, 1}, {1, 2}},  // J
      {{0, 1}, {1, 0}, {1, 1}, {1, 2}},  // T
      {{0, 1}, {0, 2}, {1, 0}, {1, 1}},  // S
      {{0, 0}, {0, 1}, {1, 1}, {1, 2}},  // Z
  };
  return all;
}

// A letter's number of repeats is its weight, since spawn() draws positions uniformly.
const QString& VuvidurRules::letterBag() {
  static const QString bag = QStringLiteral("EEEEEEEEAAAARRRRIIIIOOOOTTTNNNSSLLCCUDPMHGBFYVKJXQZ");
  return bag;
}

// Keeps a pointer to random, which must outlive this object. The board is built first, so a size
// that is too small throws before the rest is set up.
VuvidurRules::VuvidurRules(QSet<QString> dictionary, GameRandom& random, int columns, int rows, bool timedGrowth)
    : board(emptyBoard(columns, rows)),
      dictionary_(std::move(dictionary)),
      random_(&random),
      columns_(columns),
      rows_(rows),
      timedGrowth_(timedGrowth) {}

QList<QList<QChar>> VuvidurRules::emptyBoard(int columns, int rows) {
  if (columns < 4) throw OrvoArgumentError(QStringLiteral("columns"), QStringLiteral("Must fit a tetromino"));
  if (rows < 4) throw OrvoArgumentError(QStringLiteral("rows"), QStringLiteral("Must fit a tetromino"));
  return QList<QList<QChar>>(rows, QList<QChar>(columns));
}

void VuvidurRules::begin() {
  board = emptyBoard(columns_, rows_);
  piece.reset();
  activeSeconds = 0;
  spawnBoost = 1;
  bonusCount = 0;
  bonusUntil = 0;
  bonusText.clear();
  level = 1;
  lines = 0;
  score = 0;
  wordStreak = 0;
  wordsFound = 0;
  over = false;
  lastWords.clear();
  // Comes last because the spawn reads activeSeconds and spawnBoost, which must already be reset.
  spawn();
}

void VuvidurRules::tick() {
  if (over || !piece) return;
  if (!move(1, 0)) lock();
}

bool VuvidurRules::move(int rowOffset, int columnOffset) {
  if (over || !piece) return false;
  // Tries the step on a copy, so a refused move leaves the piece untouched.
  VuvidurPiece moved = piece->movedTo(piece->row() + rowOffset, piece->column() + columnOffset);
  if (!fits(moved)) return false;
  piece = std::move(moved);
  return true;
}

void VuvidurRules::rotate() {
  if (over || !piece) return;
  QList<VuvidurOffset> turned;
  // Turns within a 3 x 3 box: the T's tip (0, 1) goes to (1, 2). The bar's fourth cell (3, 0) lies
  // outside that box and lands at (0, -1). Cell order is kept, so each letter travels with its
  // cell.
  for (const VuvidurOffset& cell : piece->shape()) turned.append({cell.column, 2 - cell.row});
  // Tried in this order: in place, one left, one right, two left, two right. A kick is a whole
  // shape cell, so at scale 2 it shifts two board columns. When nothing fits, the piece stays as
  // it was.
  for (int kick : {0, -1, 1, -2, 2}) {
    VuvidurPiece candidate(turned, piece->letters(), piece->row(), piece->column() + kick * piece->scale(),
                           piece->scale());
    if (fits(candidate)) {
      piece = std::move(candidate);
      return;
    }
  }
}

void VuvidurRules::drop() {
  if (over || !piece) return;
  while (move(1, 0)) score += 2;
  lock();
}

void VuvidurRules::advanceActiveTime(double seconds) {
  if (!timedGrowth_ || over || !std::isfinite(seconds) || seconds <= 0) return;
  // The ceiling keeps the sum finite however often time is added.
  activeSeconds = std::min(activeSeconds + seconds, 1e12);
}

int VuvidurRules::scaleCap() const {
  const int limit = std::min(columns_, rows_) / 4;
  int cap = 1;
  while (cap <= limit / 2) cap *= 2;
  return cap;
}

int VuvidurRules::pieceScale() const {
  if (!timedGrowth_) return 1;
  const int cap = scaleCap();
  // The small addend lets many short steps that sum to a hair under 30 seconds still count as a
  // full period. 65 seconds give two doublings, so scale 4 if the cap allows it.
  const double doublings = std::floor((activeSeconds + 1e-9) / kGrowthSeconds);
  int scale = 1;
  // Stopping at the cap also keeps the loop short and the int from overflowing after a very long
  // time.
  for (double n = 0; n < doublings && scale < cap; ++n) scale *= 2;
  return std::min(scale, cap);
}

// The boost can give a scale that is no power of two: 2 times 3 is 6, unless the cap is lower.
int VuvidurRules::nextSpawnScale() const { return std::min(pieceScale() * spawnBoost, scaleCap()); }

QString VuvidurRules::bonusAnnouncement() const {
  return bonusCount > 0 && activeSeconds < bonusUntil ? bonusText : QString();
}

QChar VuvidurRules::cell(int row, int column) const {
  // The piece comes first because its letters are not on the board until it locks.
  if (piece) {
    const int scale = piece->scale();
    for (qsizetype i = 0; i < piece->shape().size(); ++i) {
      const int top = piece->row() + scale * piece->shape().at(i).row;
      const int left = piece->column() + scale * piece->shape().at(i).column;
      if (row >= top && row < top + scale && column >= left && column < left + scale) return piece->letters().at(i);
    }
  }
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return {};
  return board.at(row).at(column);
}

bool VuvidurRules::fits(const VuvidurPiece& candidate) const {
  for (const VuvidurOffset& offset : candidate.occupiedCells()) {
    const int row = candidate.row() + offset.row;
    const int column = candidate.column() + offset.column;
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
    if (!board.at(row).at(column).isNull()) return false;
  }
  return true;
}

void VuvidurRules::spawn() {
  // Read before the reset below, so a boost is spent on exactly one piece.
  const int scale = nextSpawnScale();
  spawnBoost = 1;
  const QList<VuvidurOffset>& shape = shapes().at(random_->nextInt(int(shapes().size())));
  QList<QChar> letters;
  for (int i = 0; i < shape.size(); ++i) letters.append(letterBag().at(random_->nextInt(int(letterBag().size()))));
  // Centres a box four shape cells wide: with 10 columns the piece starts at column 3 at scale 1
  // and at column 1 at scale 2. The scale cap keeps this from going negative.
  VuvidurPiece spawned(shape, letters, 0, (columns_ - 4 * scale) / 2, scale);
  if (fits(spawned)) {
    piece = std::move(spawned);
  } else {
    // A blocked spawn ends the round; the piece is cleared so that nothing can be moved any more.
    over = true;
    piece.reset();
  }
}

void VuvidurRules::lock() {
  // Refers into piece, so all letters must be written before the reset. The caller guarantees that
  // a piece is present, and its cells were checked by fits() when it was last placed.
  const VuvidurPiece& locked = *piece;
  const int scale = locked.scale();
  for (qsizetype i = 0; i < locked.shape().size(); ++i)
    for (int j = 0; j < scale; ++j)
      for (int k = 0; k < scale; ++k)
        board[locked.row() + scale * locked.shape().at(i).row + j][locked.column() + scale * locked.shape().at(i).column + k] =
            locked.letters().at(i);
  piece.reset();
  resolveBoard();
  spawn();
}

void VuvidurRules::resolveBoard() {
  // Full rows go first, so their letters can no longer form words.
  clearRows();
  clearWords();
}

void VuvidurRules::clearRows() {
  QList<QList<QChar>> kept;
  for (const QList<QChar>& row : std::as_const(board))
    if (std::any_of(row.cbegin(), row.cend(), [](QChar letter) { return letter.isNull(); })) kept.append(row);
  const int cleared = int(board.size() - kept.size());
  if (cleared == 0) return;
  // Empty rows on top replace the cleared ones, so the board keeps its height and the rest moves
  // down.
  board = QList<QList<QChar>>(cleared, QList<QChar>(columns_)) + kept;
  lines += cleared;
  // Grows with the square: two rows at once give 2000, two single rows 1000.
  score += 500 * cleared * cleared;
  level = lines / 8 + 1;
}

void VuvidurRules::clearWords() {
  QStringList found;
  // Cells are only marked during the scan, so overlapping and crossing words can share letters and
  // all count.
  QList<QList<bool>> marked(rows_, QList<bool>(columns_, false));
  QSet<QString> keys;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      if (board.at(row).at(column).isNull()) continue;
      for (int length : {3, 2}) {
        for (const VuvidurOffset step : {VuvidurOffset{0, 1}, VuvidurOffset{1, 0}}) {
          QString letters;
          QList<VuvidurOffset> cells;
          for (int r = row, c = column; letters.size() < length && r < rows_ && c < columns_ && !board.at(r).at(c).isNull();
               r += step.row, c += step.column) {
            letters.append(board.at(r).at(c));
            cells.append({r, c});
          }
          if (letters.size() != length || !dictionary_.contains(letters.toLower())) continue;
          // The same letters read across and down from one cell share a key, so they count once.
          const QString key = QStringLiteral("%1:%2:%3").arg(row).arg(column).arg(letters);
          if (keys.contains(key)) continue;
          keys.insert(key);
          found.append(letters);
          for (const VuvidurOffset& cell : cells) marked[cell.row][cell.column] = true;
        }
      }
    }
  }
  if (found.isEmpty()) {
    // A lock without a word ends the streak, even if it cleared rows. Returning here also skips
    // the settling, so gaps under letters stay until a word clears.
    wordStreak = 0;
    return;
  }
  ++wordStreak;
  wordsFound += int(found.size());
  lastWords = found.join(QStringLiteral(" · "));
  if (timedGrowth_) {
    // One word makes the next piece three times as large, several at once four times. A larger
    // boost still waiting is not lowered.
    spawnBoost = std::max(spawnBoost, found.size() == 1 ? 3 : 4);
    ++bonusCount;
    bonusText = QStringLiteral("BONUS · %1× SHAPE").arg(spawnBoost);
    bonusUntil = activeSeconds + kBonusSeconds;
  }
  for (const QString& word : std::as_const(found))
    score += 4 * ((word.size() == 3 ? 150 : 100) + 10 * std::min(wordStreak, 20));

  for (int row = 0; row < rows_; ++row)
    for (int column = 0; column < columns_; ++column)
      if (marked.at(row).at(column)) board[row][column] = QChar();
  // Every column settles, also those that lost no letter; no cascades after.
  for (int column = 0; column < columns_; ++column) {
    QList<QChar> letters;
    for (int row = 0; row < rows_; ++row)
      if (!board.at(row).at(column).isNull()) letters.append(board.at(row).at(column));
    // Letters keep their order and sink to the bottom: three letters in 18 rows fill rows 15 to
    // 17.
    const int top = rows_ - int(letters.size());
    for (int row = 0; row < rows_; ++row) board[row][column] = row < top ? QChar() : letters.at(row - top);
  }
}
