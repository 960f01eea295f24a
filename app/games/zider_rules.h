// Zider's model: the hundred levels, a round's scoring and the field of threat spheres flying at
// Zider. No timers, drawing or input: the page steps the field and hands it taps already in field
// coordinates (a 400 x 400 world, origin top left, y down).
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QString>
#include <array>
#include <optional>

class GameRandom;

struct ZiderLevel {
  static constexpr int kLast = 100;

  int number = 1;
  int target = 7;      // deflections that protect the level
  int maxActive = 1;   // spheres on the field at once
  double speed = 0;    // of a new sphere, units per second
  double spawnInterval = 0;  // seconds
  int lives = 3;
  QString rank;

  // The level clamped to 1..100.
  static ZiderLevel at(int level);
  static int clamp(int level);
};

class ZiderRules {
 public:
  int level = 1;  // readers clamp it
  int lives = 0;
  int score = 0;
  int combo = 0;
  int bestCombo = 0;
  int deflected = 0;
  bool completed = false;

  // The descriptor of the clamped level, kept until the level changes.
  const ZiderLevel& rules() const;
  // Starts a round at the current level.
  void begin();
  // Scores one deflection (the field calls it).
  void deflect();
  bool playing() const { return lives > 0 && !completed; }

 private:
  mutable std::optional<ZiderLevel> descriptor_;
};

struct ZiderSphere {
  QPointF position;
  QPointF velocity;
  double radius = 15;
  double warningDelay = 0;
  double age = 0;
  bool deflected = false;

  bool inWarning() const { return age < warningDelay; }
  bool visible() const { return !inWarning(); }
  bool active() const { return visible() && !deflected; }
};

class ZiderField {
 public:
  static constexpr double kSize = 400;
  static constexpr double kSubStep = 1.0 / 30;
  static constexpr QPointF center{200, 200};
  static constexpr double bubbleRadius = 50;
  static const std::array<QPointF, 8>& spawnEdges();

  // A field for a round that `rules.begin()` has just reset; both outlive the field.
  ZiderField(ZiderRules& rules, GameRandom& random);

  // Advances by `seconds` (clamped to 0..2/15) in sub-steps of at most 1/30 s.
  void step(double seconds);
  // Deflects the active sphere nearest `point` within its radius + 24; true when one was.
  bool tap(const QPointF& point);
  // The active sphere nearest the centre (the older on a tie), or null.
  const ZiderSphere* nearestActiveSphere() const;
  // Spheres not deflected, in warning or not.
  int incoming() const;

  const ZiderRules& rules() const { return rules_; }
  const QList<ZiderSphere>& spheres() const { return spheres_; }
  // The list itself, for arranging a scene (previews, checks of the drawing).
  QList<ZiderSphere>& mutableSpheres() { return spheres_; }
  const std::optional<QPointF>& lastDeflection() const { return lastDeflection_; }
  double spawnTimer() const { return spawnTimer_; }

 private:
  void stepOnce(double dt);
  void spawn();

  ZiderRules& rules_;
  GameRandom& random_;
  QList<ZiderSphere> spheres_;
  std::optional<QPointF> lastDeflection_;
  double spawnTimer_ = 0;
};
