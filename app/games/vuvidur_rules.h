// Vuvidur's model: lettered tetrominoes fall into a grid; full rows clear as usual, and every word
// of two or three letters reading across or down among the settled letters clears and scores. In
// the timed-growth variant (the large arcade board) pieces double in size every 30 played seconds
// and a word clear makes the next piece three or four times as large. No timers, keys or drawing.
#pragma once

#include <QtCore/QChar>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <optional>

class GameRandom;

struct VuvidurOffset {
  int row = 0;
  int column = 0;

  friend bool operator==(const VuvidurOffset&, const VuvidurOffset&) = default;
};

class VuvidurPiece {
 public:
  // Argument errors: a scale below 1 ("Must be positive"), letters not one per shape cell.
  VuvidurPiece(QList<VuvidurOffset> shape, QList<QChar> letters, int row, int column, int scale = 1);

  // In unit cells relative to the origin; offsets may be negative after a rotation.
  const QList<VuvidurOffset>& shape() const { return shape_; }
  // Letter i belongs to shape cell i.
  const QList<QChar>& letters() const { return letters_; }
  int row() const { return row_; }
  int column() const { return column_; }
  // Side of the block of board cells one shape cell covers.
  int scale() const { return scale_; }

  // Every board cell covered, relative to the origin: scale x scale per shape cell, in shape order.
  QList<VuvidurOffset> occupiedCells() const;
  VuvidurPiece movedTo(int row, int column) const;

 private:
  QList<VuvidurOffset> shape_;
  QList<QChar> letters_;
  int row_;
  int column_;
  int scale_;
};

class VuvidurRules {
 public:
  static constexpr int kDefaultColumns = 10;
  static constexpr int kDefaultRows = 18;
  static constexpr double kGrowthSeconds = 30;
  static constexpr double kBonusSeconds = 3;
  static const QList<QList<VuvidurOffset>>& shapes();
  static const QString& letterBag();

  // `dictionary` holds lower-case words of two or three letters. A board below 4 x 4 is an
  // argument error ("Must fit a tetromino"). No piece until begin().
  VuvidurRules(QSet<QString> dictionary, GameRandom& random, int columns = kDefaultColumns,
               int rows = kDefaultRows, bool timedGrowth = false);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  bool timedGrowth() const { return timedGrowth_; }
  const QSet<QString>& dictionary() const { return dictionary_; }

  // The round's state. Readers are the board and the page; a test may arrange a scene.
  QList<QList<QChar>> board;  // rows from the top; a null QChar is an empty cell
  std::optional<VuvidurPiece> piece;
  double activeSeconds = 0;
  int spawnBoost = 1;
  int bonusCount = 0;
  double bonusUntil = 0;
  QString bonusText;
  int level = 1;
  int lines = 0;
  int score = 0;
  int wordStreak = 0;
  int wordsFound = 0;
  bool over = false;
  QString lastWords;  // of the latest word clear, joined by " · "

  // An empty board, every counter reset, the first piece.
  void begin();
  // One row down, locking the piece when it cannot fall.
  void tick();
  // Takes the moved piece when it fits; moving down never locks.
  bool move(int rows, int columns);
  // A quarter turn clockwise, kicked sideways by up to two shape cells.
  void rotate();
  // Falls as far as it fits, 2 points per row, and locks.
  void drop();
  // Played time of the timed variant; ignores values that are not finite and positive.
  void advanceActiveTime(double seconds);
  int pieceScale() const;
  int nextSpawnScale() const;
  // The bonus text while it shows, else empty.
  QString bonusAnnouncement() const;
  // The falling piece's letter where it covers the cell, else the board's; null when empty.
  QChar cell(int row, int column) const;
  // Clears full rows, then words, then settles every column.
  void resolveBoard();
  bool fits(const VuvidurPiece& candidate) const;

 private:
  static QList<QList<QChar>> emptyBoard(int columns, int rows);
  int scaleCap() const;
  void spawn();
  void lock();
  void clearRows();
  void clearWords();

  QSet<QString> dictionary_;
  GameRandom* random_;
  int columns_;
  int rows_;
  bool timedGrowth_;
};
