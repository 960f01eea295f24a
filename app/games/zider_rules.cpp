/*
 * Runs the round's numbers and moves the spheres. A level number yields a descriptor of target,
 * speed, spawn pace and lives, which both the scoring and the field read. The field advances in
 * small steps: spheres wait out a warning, fly at the centre, and cost a life on contact, while a
 * tap turns the nearest one away and scores it. Field and rules share one rules object, so begin
 * must reset it before the field is built. Once lives run out or the target is met, stepping and
 * tapping do nothing.
 */
#include "app/games/zider_rules.h"

#include <QtCore/QLineF>
#include <algorithm>
#include <cmath>

#include "app/games/game_random.h"

namespace {

// Each bound is the last level of its rank, one below the next entry of ZiderRankMilestone::all().
QString rankAt(int level) {
  if (level <= 10) return QStringLiteral("ZIDER FRIEND");
  if (level <= 25) return QStringLiteral("GENTLE GUARDIAN");
  if (level <= 45) return QStringLiteral("SPHERE DEFENDER");
  if (level <= 65) return QStringLiteral("ELEMENT WARDEN");
  if (level <= 85) return QStringLiteral("ZIDER CHAMPION");
  if (level <= 99) return QStringLiteral("UNPOPPABLE");
  return QStringLiteral("ETERNAL GUARDIAN");
}

double length(const QPointF& p) { return std::hypot(p.x(), p.y()); }

}  // namespace

int ZiderLevel::clamp(int level) { return std::clamp(level, 1, kLast); }

// Difficulty as formulas of the clamped level. Level 1 asks for 7 deflections with one sphere at a
// time, level 100 for 57 with seven. Integer division makes steps: the second sphere comes at
// level 9, where (9 + 7) / 16 + 1 = 2.
ZiderLevel ZiderLevel::at(int level) {
  const int n = clamp(level);
  ZiderLevel out;
  out.number = n;
  out.target = n / 2 + 7;
  out.maxActive = std::min((n + 7) / 16 + 1, 7);
  out.speed = 2.15 * n + 105;
  out.spawnInterval = std::max(1.55 - 0.009 * n, 0.52);
  out.lives = n <= 10 ? 3 : n <= 40 ? 2 : 1;
  out.rank = rankAt(n);
  return out;
}

const ZiderLevel& ZiderRules::rules() const {
  const int n = ZiderLevel::clamp(level);
  // Compares with the clamped number, so level 150 does not rebuild the cached level 100 on each
  // call. The returned reference points into this cache and shows other values after a level
  // change and the next call.
  if (!descriptor_ || descriptor_->number != n) descriptor_ = ZiderLevel::at(n);
  return *descriptor_;
}

void ZiderRules::begin() {
  // Clamped in place first, so later readers of level see the number that is really played.
  level = ZiderLevel::clamp(level);
  lives = rules().lives;
  deflected = bestCombo = combo = score = 0;
  completed = false;
}

// The combo grows before scoring, so the fifth save in a row already earns 200: five saves give 4
// * 100 + 200 = 600. After completion or the last life nothing is counted.
void ZiderRules::deflect() {
  if (!playing()) return;
  ++combo;
  bestCombo = std::max(bestCombo, combo);
  score += std::min(combo / 5 + 1, 12) * 100;
  ++deflected;
  completed = deflected >= rules().target;
}

// Four corners and four side middles, clockwise from the top left, each 22 units outside the
// field.
const std::array<QPointF, 8>& ZiderField::spawnEdges() {
  static const std::array<QPointF, 8> edges{QPointF(-22, -22), QPointF(200, -22), QPointF(422, -22),
                                            QPointF(422, 200),  QPointF(422, 422), QPointF(200, 422),
                                            QPointF(-22, 422),  QPointF(-22, 200)};
  return edges;
}

// The timer starts at 65 % of the interval, so the first sphere comes after the remaining 35 %,
// about 0.54 s at level 1.
ZiderField::ZiderField(ZiderRules& rules, GameRandom& random)
    : rules_(rules), random_(random), spawnTimer_(0.65 * rules.rules().spawnInterval) {}

void ZiderField::step(double seconds) {
  if (!rules_.playing()) return;
  // A NaN or infinite time counts as 0, and a long pause moves the field by at most 4 / 30 s.
  double remaining = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, 4 * kSubStep);
  if (remaining == 0) {
    stepOnce(0);
    return;
  }
  while (remaining > 0 && rules_.playing()) {
    const double dt = std::min(remaining, kSubStep);
    stepOnce(dt);
    remaining -= dt;
    // Subtraction can leave a tiny rest; dropping it avoids one more, meaningless sub-step.
    if (remaining < 1e-7) remaining = 0;
  }
}

void ZiderField::stepOnce(double dt) {
  // Runs backwards so that removeAt shifts just spheres already visited. A sphere still in warning
  // ages but neither moves nor hits.
  for (qsizetype i = spheres_.size() - 1; i >= 0; --i) {
    ZiderSphere& sphere = spheres_[i];
    sphere.age += dt;
    if (sphere.inWarning()) continue;
    sphere.position += sphere.velocity * dt;
    const QPointF p = sphere.position;
    // A deflected sphere cannot hit the bubble again. Others touch at 50 plus 72 % of their
    // radius, 60.8 for a radius of 15; outside contact, a sphere is dropped once it is 80 units
    // beyond the field.
    if (sphere.deflected || length(p - center) > bubbleRadius + 0.72 * sphere.radius) {
      if (p.x() < -80 || p.x() > 480 || p.y() < -80 || p.y() > 480) spheres_.removeAt(i);
      continue;
    }
    spheres_.removeAt(i);
    if (rules_.playing()) {
      --rules_.lives;
      rules_.combo = 0;
    }
    if (rules_.lives < 1) {
      spheres_.clear();
      return;
    }
  }
  spawnTimer_ += dt;
  const ZiderLevel& level = rules_.rules();
  if (spawnTimer_ < level.spawnInterval) return;
  // Deflected spheres count until they have left. The timer is not reset here, so a waiting sphere
  // appears in the first step with a free place.
  if (spheres_.size() >= level.maxActive) return;
  spawnTimer_ = 0;
  spawn();
}

void ZiderField::spawn() {
  const ZiderLevel& level = rules_.rules();
  const QPointF edge = spawnEdges()[random_.nextInt(int(spawnEdges().size()))];
  // Separate declarators fix the order of the draws, which keeps a repeatable random source
  // repeatable. A draw of 0.5 adds no drift.
  const double u1 = random_.nextDouble(), u2 = random_.nextDouble(), u3 = random_.nextDouble();
  const QPointF toCenter = center - edge;
  ZiderSphere sphere;
  sphere.position = edge;
  sphere.velocity = toCenter / length(toCenter) * level.speed + QPointF((u1 - 0.5) * 24, (u2 - 0.5) * 24);
  sphere.radius = 15 + 6 * u3;
  sphere.warningDelay = std::max(0.7 - 0.003 * level.number, 0.34);
  spheres_.append(sphere);
}

bool ZiderField::tap(const QPointF& point) {
  // Cleared first, so a tap that misses leaves no old position behind.
  lastDeflection_.reset();
  if (!rules_.playing()) return false;
  ZiderSphere* chosen = nullptr;
  double best = 0;
  for (ZiderSphere& sphere : spheres_) {
    if (!sphere.active()) continue;
    const double distance = length(sphere.position - point);
    if (distance > sphere.radius + 24) continue;
    if (!chosen || distance < best) {  // strictly nearer: the older wins a tie
      chosen = &sphere;
      best = distance;
    }
  }
  if (!chosen) return false;
  // Read before the list may be cleared below, since chosen points into it.
  lastDeflection_ = chosen->position;
  const QPointF outward = chosen->position - center;
  // Sends the sphere outward, plus a push away from the finger: a tap 4 units left of its middle
  // adds 20 to the rightward speed. The small minimum avoids dividing by zero at the centre.
  chosen->velocity = outward / std::max(length(outward), 0.0001) * (310 + 1.8 * rules_.rules().number) +
                     (chosen->position - point) * 5;
  chosen->deflected = true;
  rules_.deflect();
  if (rules_.completed) spheres_.clear();
  return true;
}

// The pointer leads into the sphere list and must not be kept across a step or a tap.
const ZiderSphere* ZiderField::nearestActiveSphere() const {
  const ZiderSphere* nearest = nullptr;
  double best = 0;
  for (const ZiderSphere& sphere : spheres_) {
    if (!sphere.active()) continue;
    const double distance = length(sphere.position - center);
    if (!nearest || distance < best) {
      nearest = &sphere;
      best = distance;
    }
  }
  return nearest;
}

int ZiderField::incoming() const {
  return int(std::count_if(spheres_.begin(), spheres_.end(), [](const ZiderSphere& s) { return !s.deflected; }));
}
