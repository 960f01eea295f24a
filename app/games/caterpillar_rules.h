// Caterpillar's model: a caterpillar crawls one cell per step over a grid garden towards a leaf;
// meals raise a growth stage (1..10) that thickens it, grows its wings and shortens the step. The
// body stops growing at a cap so the garden never fills. No timer, drawing or storage: the page
// steps it, keeps the score and draws it.
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

#include "app/common/orvo_error.h"

class GameRandom;

struct CaterpillarCell {
  int column = 0;  // 0 at the left edge
  int row = 0;     // 0 at the top edge

  friend bool operator==(const CaterpillarCell&, const CaterpillarCell&) = default;
};

inline size_t qHash(const CaterpillarCell& cell, size_t seed = 0) noexcept {
  return qHashMulti(seed, cell.column, cell.row);
}

enum class CaterpillarDirection { up, down, left, right };

// "up", "down", "left", "right": the words the playfield's label uses.
QString caterpillarDirectionName(CaterpillarDirection direction);
CaterpillarDirection caterpillarOpposite(CaterpillarDirection direction);
// The cell one step from `cell` in `direction`.
CaterpillarCell caterpillarNeighbour(const CaterpillarCell& cell, CaterpillarDirection direction);

enum class CaterpillarResult { moved, ate, crashed };

// Every cell of the garden is taken; the page ends the round as if the caterpillar had crashed.
class CaterpillarGardenComplete : public OrvoStateError {
 public:
  CaterpillarGardenComplete();
  QString typeName() const override;
};

class CaterpillarRules {
 public:
  static constexpr int kDefaultColumns = 18;
  static constexpr int kDefaultRows = 24;
  static constexpr int kStages = 10;

  // Fails with an argument error when the garden cannot hold the three-cell start (fewer than 4
  // columns or 1 row). Places the first leaf.
  explicit CaterpillarRules(GameRandom& random, int columns = kDefaultColumns, int rows = kDefaultRows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The larger of 3 and a fortieth of the garden.
  int lengthCap() const;
  bool contains(const CaterpillarCell& cell) const;

  // The round's state. Readers are the painters and controls; a test may arrange a scene.
  QList<CaterpillarCell> body;  // head first
  std::optional<CaterpillarCell> food;
  int meals = 0;
  CaterpillarDirection heading = CaterpillarDirection::right;    // of the last step
  CaterpillarDirection direction = CaterpillarDirection::right;  // of the next step
  std::optional<CaterpillarDirection> queuedTurn;                // for the step after next

  // Three cells in the middle row heading right, a fresh leaf.
  void reset();
  CaterpillarResult step();
  // Unbuffered (pad, swipes) turns are checked against the heading and win at once; buffered
  // (keyboard) turns are checked against the pending direction and queue one more behind it.
  void turn(CaterpillarDirection requested, bool buffered);
  // A uniformly chosen free cell becomes the leaf; throws CaterpillarGardenComplete when none is
  // free, leaving the leaf as it was.
  CaterpillarCell placeFood();

  int growthStage() const;
  // The meal count where the next stage starts; none at the last stage.
  std::optional<int> nextGrowthMeal() const;
  // 0 at stage 1 up to 1 from stage 5 on.
  double wingProgress() const;
  // Milliseconds between two steps; the full-screen arcade garden runs faster.
  int stepInterval(bool fullscreen) const;

  // The meal count where each stage starts, stage 1 first.
  static const QList<int>& growthThresholds();

 private:
  GameRandom* random_;
  int columns_;
  int rows_;
};
