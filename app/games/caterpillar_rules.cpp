/*
 * Moves a caterpillar over a grid one cell per step, grows it on food and derives growth stage,
 * wing size and step time from the meal count. turn only records a wish in direction or
 * queuedTurn; step uses it up, tests for a crash and then shifts the body. After step returns ate
 * there is no food until placeFood is called, which picks a free cell or throws
 * CaterpillarGardenComplete.
 */
#include "app/games/caterpillar_rules.h"

#include <QtCore/QSet>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/games/game_random.h"

QString caterpillarDirectionName(CaterpillarDirection direction) {
  switch (direction) {
    case CaterpillarDirection::up: return QStringLiteral("up");
    case CaterpillarDirection::down: return QStringLiteral("down");
    case CaterpillarDirection::left: return QStringLiteral("left");
    case CaterpillarDirection::right: return QStringLiteral("right");
  }
  return {};
}

CaterpillarDirection caterpillarOpposite(CaterpillarDirection direction) {
  switch (direction) {
    case CaterpillarDirection::up: return CaterpillarDirection::down;
    case CaterpillarDirection::down: return CaterpillarDirection::up;
    case CaterpillarDirection::left: return CaterpillarDirection::right;
    case CaterpillarDirection::right: return CaterpillarDirection::left;
  }
  return direction;
}

CaterpillarCell caterpillarNeighbour(const CaterpillarCell& cell, CaterpillarDirection direction) {
  switch (direction) {
    case CaterpillarDirection::up: return {cell.column, cell.row - 1};
    case CaterpillarDirection::down: return {cell.column, cell.row + 1};
    case CaterpillarDirection::left: return {cell.column - 1, cell.row};
    case CaterpillarDirection::right: return {cell.column + 1, cell.row};
  }
  return cell;
}

CaterpillarGardenComplete::CaterpillarGardenComplete() : OrvoStateError(QStringLiteral("Garden complete")) {}

QString CaterpillarGardenComplete::typeName() const { return QStringLiteral("CaterpillarGardenComplete"); }

CaterpillarRules::CaterpillarRules(GameRandom& random, int columns, int rows)
    : random_(&random), columns_(columns), rows_(rows) {
  // With 4 columns the head starts in column 2 and the tail in column 0; fewer would put the tail
  // off the grid. The checks come before reset, which lays the body without testing it.
  if (columns < 4) throw OrvoArgumentError(QStringLiteral("columns"), QStringLiteral("The garden needs at least 4 columns"));
  if (rows < 1) throw OrvoArgumentError(QStringLiteral("rows"), QStringLiteral("The garden needs at least 1 row"));
  reset();
}

int CaterpillarRules::lengthCap() const {
  // In 64 bits: an arcade garden may be sized from a huge viewport.
  const qint64 cells = qint64(columns_) * rows_;
  return int(std::max<qint64>(3, cells / 40));
}

bool CaterpillarRules::contains(const CaterpillarCell& cell) const {
  return cell.column >= 0 && cell.column < columns_ && cell.row >= 0 && cell.row < rows_;
}

void CaterpillarRules::reset() {
  const int column = columns_ / 2;
  const int row = rows_ / 2;
  body = {{column, row}, {column - 1, row}, {column - 2, row}};
  direction = heading = CaterpillarDirection::right;
  queuedTurn.reset();
  meals = 0;
  food.reset();
  placeFood();
}

CaterpillarResult CaterpillarRules::step() {
  const CaterpillarDirection move = direction;
  heading = move;
  // The queued turn becomes the direction of the following step; this step still uses move.
  direction = queuedTurn.value_or(direction);
  queuedTurn.reset();

  const CaterpillarCell head = caterpillarNeighbour(body.first(), move);
  const bool eats = food && *food == head;
  // At the cap a meal still counts, but the tail is dropped as on a plain move. The default 18 x
  // 24 garden caps at 432 / 40 = 10 cells.
  const bool grows = eats && body.size() < lengthCap();
  // The tail leaves its cell in this step unless the body grows, so the head may follow into it.
  const qsizetype blocked = grows ? body.size() : body.size() - 1;
  if (!contains(head) || std::find(body.cbegin(), body.cbegin() + blocked, head) != body.cbegin() + blocked)
    return CaterpillarResult::crashed;

  body.prepend(head);
  if (!grows) body.removeLast();
  if (!eats) return CaterpillarResult::moved;
  ++meals;
  food.reset();
  return CaterpillarResult::ate;
}

void CaterpillarRules::turn(CaterpillarDirection requested, bool buffered) {
  if (!buffered) {
    // Checked against the last step, not the pending direction: when heading right, up followed by
    // left keeps up, since left would turn back into the neck.
    if (requested == caterpillarOpposite(heading)) return;
    direction = requested;
    queuedTurn.reset();
    return;
  }
  // When heading right, up then left sets direction to up and queues left, so the body goes up one
  // cell and then left. Further turns are dropped until step empties the queue.
  if (requested == direction || requested == caterpillarOpposite(direction) || queuedTurn) return;
  if (direction == heading)
    direction = requested;
  else
    queuedTurn = requested;
}

CaterpillarCell CaterpillarRules::placeFood() {
  const qint64 cells = qint64(columns_) * rows_;
  QSet<qint64> occupied;
  // body is public and may hold repeated or outside cells; the set and the contains test keep free
  // equal to the number of cells the walk below can take.
  for (const CaterpillarCell& cell : body)
    if (contains(cell)) occupied.insert(cell.column + qint64(columns_) * cell.row);
  const qint64 free = cells - occupied.size();
  if (free <= 0) throw CaterpillarGardenComplete();
  // GameRandom draws ints; a garden of more than 2^31 cells is beyond any viewport.
  qint64 skip = random_->nextInt(int(std::min<qint64>(free, std::numeric_limits<int>::max())));
  for (qint64 number = 0; number < cells; ++number) {
    if (occupied.contains(number)) continue;
    // skip counts the free cells still to pass. In an 18-column garden number 20 is column 2, row
    // 1.
    if (skip-- == 0) {
      food = CaterpillarCell{int(number % columns_), int(number / columns_)};
      return *food;
    }
  }
  throw CaterpillarGardenComplete();  // unreachable: `free` counts the cells walked
}

const QList<int>& CaterpillarRules::growthThresholds() {
  static const QList<int> thresholds{0, 10, 30, 60, 100, 150, 210, 280, 360, 450};
  return thresholds;
}

int CaterpillarRules::growthStage() const {
  const QList<int>& thresholds = growthThresholds();
  int stage = 1;
  // 35 meals reach 10 and 30 but not 60, so i = 2 is the last hit and the stage is 3.
  for (int i = 1; i < thresholds.size(); ++i)
    if (thresholds.at(i) <= meals) stage = i + 1;
  return stage;
}

std::optional<int> CaterpillarRules::nextGrowthMeal() const {
  const int stage = growthStage();
  if (stage >= kStages) return std::nullopt;
  return growthThresholds().at(stage);
}

double CaterpillarRules::wingProgress() const { return std::clamp((growthStage() - 1) / 4.0, 0.0, 1.0); }

int CaterpillarRules::stepInterval(bool fullscreen) const {
  const double base = fullscreen ? 110 : 210;
  const double early = fullscreen ? 6 : 12;
  const double late = fullscreen ? 2 : 4;
  const int stage = growthStage();
  const double stagePart = std::min(stage - 1, 4) * early + std::max(stage - 5, 0) * late;
  const int start = growthThresholds().at(stage - 1);
  const std::optional<int> next = nextGrowthMeal();
  // Blends towards the next stage so the interval does not jump when it starts. Windowed with 20
  // meals: stage 2, (20 - 10) / (30 - 10) = 0.5, so 210 - 12 - 0.5 * 12 = 192.
  const double within = next ? double(meals - start) / (*next - start) : 0.0;
  const double slope = stage < 5 ? early : late;
  return int(std::lround(base - stagePart - within * slope));
}
