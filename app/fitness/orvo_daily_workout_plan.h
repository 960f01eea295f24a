// A day's workout for a chosen level: distinct exercises of the built-in catalog, each with a
// prescription and sets that follow from the level. Every call draws afresh; the returned items
// are new values the caller owns.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <random>

#include "app/fitness/orvo_exercise_catalog.h"
#include "app/fitness/orvo_fitness_state.h"

enum class OrvoWorkoutLevel { easy, intermediate, hard, extreme, crucified, eternal };

struct OrvoWorkoutLevelInfo {
  QString label;
  int exerciseCount;
  int sets;
  int repsPerSet;
  int jumpingJackRepetitions;
};

const OrvoWorkoutLevelInfo& orvoWorkoutLevelInfo(OrvoWorkoutLevel level);
QString orvoWorkoutLevelName(OrvoWorkoutLevel level);  // "easy", ...
QList<OrvoWorkoutLevel> orvoWorkoutLevels();           // in order

class OrvoDailyWorkoutPlan {
 public:
  // A new engine from std::random_device for every call, so two plans usually differ.
  static QList<OrvoWorkoutItem> generate(OrvoWorkoutLevel level);
  // The same draw on the caller's engine (tests seed it). Throws OrvoStateError "Not enough
  // distinct bodyweight exercises." when the endurance pool is too small for the level.
  static QList<OrvoWorkoutItem> generate(OrvoWorkoutLevel level, std::mt19937_64& engine);

  // One validated item of the exercise for the level, with 0 completed sets.
  static OrvoWorkoutItem item(const OrvoExercise& exercise, OrvoWorkoutLevel level);
  // The exercises the crucified and eternal levels draw from, in catalog order.
  static QList<const OrvoExercise*> endurancePool();
};
