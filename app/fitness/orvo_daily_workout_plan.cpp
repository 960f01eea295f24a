/*
 * Turns a workout level into a list of exercises with sets and amounts. The four lower levels take
 * names in turn from four fixed groups, which byName resolves to catalog entries; the two upper
 * levels draw straight from the filtered endurance pool. Both routes end in item, which reads the
 * level's row for the amounts and validates the result. The exercise pointers used on the way
 * point into the catalog's static list, so nothing here owns or frees them.
 */
#include "app/fitness/orvo_daily_workout_plan.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <algorithm>
#include <array>

#include "app/common/orvo_error.h"

namespace {

// Rows are found by the enum's numeric value, so they must stay in the order of OrvoWorkoutLevel.
// The Hard row, for example, means 7 exercises of 3 sets with 30 repetitions each, or 40 for
// jumping jacks.
const std::array<OrvoWorkoutLevelInfo, 6>& levelTable() {
  static const std::array<OrvoWorkoutLevelInfo, 6> table = {{
      {QStringLiteral("Easy"), 3, 1, 10, 20},
      {QStringLiteral("Intermediate"), 5, 2, 20, 30},
      {QStringLiteral("Hard"), 7, 3, 30, 40},
      {QStringLiteral("Extreme"), 10, 5, 40, 50},
      {QStringLiteral("Crucified"), 20, 10, 50, 75},
      {QStringLiteral("Eternal"), 40, 20, 60, 100},
  }};
  return table;
}

struct SlotGroup {
  std::initializer_list<const char*> base;
  std::initializer_list<const char*> secondTier;
  std::initializer_list<const char*> thirdTier;
};

// The names must match the catalog's spelling exactly, since byName does not normalise them. No
// name stands in two groups, which keeps a plan free of repeats. The last group is the smallest,
// with 1, 3 or 6 names depending on the tiers in use.
const SlotGroup kGroups[] = {
    {{"Air Squat", "Squat to Reach", "Glute Bridge", "Tibialis Raise"},
     {"Reverse Lunge", "Split Squat", "Lateral Lunge"},
     {"Bodyweight Single-leg Romanian Deadlift", "Cossack Squat"}},
    {{"Dead Bug", "Bird-dog", "Heel Tap"},
     {"Forearm Plank", "Reverse Crunch", "Bicycle Crunch"},
     {"Side Plank", "Hollow Body Hold", "Flutter Kick"}},
    {{"Power March", "Lateral Step Jack", "Skater Step", "Jumping Jack"},
     {"Jog in Place", "Fast Feet"},
     {"High Knees", "Mountain Climber", "Burpee"}},
    {{"Scapular Push-up"},
     {"Push-up", "Plank Shoulder Tap"},
     {"Pike Push-up", "Close-grip Push-up", "Hand-release Push-up"}},
};

// These are ids as idOf forms them, not display names. An entry that matches no id excludes
// nothing and raises no error.
const char* const kEnduranceExcluded[] = {
    "shrimp_squat", "reverse_nordic_curl", "single_leg_glute_bridge", "single_leg_calf_raise", "arch_body_hold",
    "tuck_l_sit_hold", "ski_abs", "lateral_bound", "nordic_hamstring_curl", "copenhagen_adduction_hold",
    "archer_push_up", "sphinx_push_up", "pseudo_planche_push_up", "squat_jump", "decline_push_up", "incline_push_up",
    "rear_foot_elevated_split_squat", "hamstring_walkout"};

const OrvoExercise& byName(const QString& name) {
  static const QHash<QString, const OrvoExercise*> index = [] {
    QHash<QString, const OrvoExercise*> byName;
    for (const OrvoExercise& exercise : OrvoExerciseCatalog::all()) byName.insert(exercise.name, &exercise);
    return byName;
  }();
  const OrvoExercise* exercise = index.value(name, nullptr);
  if (!exercise) throw OrvoStateError(QStringLiteral("Not enough distinct bodyweight exercises."));
  return *exercise;
}

}  // namespace

const OrvoWorkoutLevelInfo& orvoWorkoutLevelInfo(OrvoWorkoutLevel level) { return levelTable()[size_t(level)]; }

QString orvoWorkoutLevelName(OrvoWorkoutLevel level) {
  return orvoWorkoutLevelInfo(level).label.toLower();
}

QList<OrvoWorkoutLevel> orvoWorkoutLevels() {
  return {OrvoWorkoutLevel::easy,    OrvoWorkoutLevel::intermediate, OrvoWorkoutLevel::hard,
          OrvoWorkoutLevel::extreme, OrvoWorkoutLevel::crucified,    OrvoWorkoutLevel::eternal};
}

QList<const OrvoExercise*> OrvoDailyWorkoutPlan::endurancePool() {
  QList<const OrvoExercise*> pool;
  for (const OrvoExercise& exercise : OrvoExerciseCatalog::all()) {
    // The words must equal the catalog's category texts; martial arts and band exercises drop out
    // here.
    const bool category = exercise.category == QLatin1String("Conditioning") ||
                          exercise.category == QLatin1String("Cardio") || exercise.category == QLatin1String("Abs");
    const bool excluded = std::any_of(std::begin(kEnduranceExcluded), std::end(kEnduranceExcluded),
                                      [&](const char* id) { return exercise.id == QLatin1String(id); });
    const bool countable =
        exercise.allows(OrvoPrescriptionKind::repetitions) || exercise.allows(OrvoPrescriptionKind::duration);
    if (category && !excluded && countable) pool.append(&exercise);
  }
  return pool;
}

QList<OrvoWorkoutItem> OrvoDailyWorkoutPlan::generate(OrvoWorkoutLevel level) {
  std::random_device device;
  std::mt19937_64 engine((quint64(device()) << 32) ^ device());
  return generate(level, engine);
}

QList<OrvoWorkoutItem> OrvoDailyWorkoutPlan::generate(OrvoWorkoutLevel level, std::mt19937_64& engine) {
  const OrvoWorkoutLevelInfo& info = orvoWorkoutLevelInfo(level);
  QList<OrvoWorkoutItem> items;
  items.reserve(info.exerciseCount);

  if (level == OrvoWorkoutLevel::crucified || level == OrvoWorkoutLevel::eternal) {
    QList<const OrvoExercise*> pool = endurancePool();
    // Shuffling the whole pool and taking its front gives distinct exercises without a check for
    // repeats.
    std::shuffle(pool.begin(), pool.end(), engine);
    if (pool.size() < info.exerciseCount) {
      throw OrvoStateError(QStringLiteral("Not enough distinct bodyweight exercises."));
    }
    for (int i = 0; i < info.exerciseCount; ++i) items.append(item(*pool.at(i), level));
    return items;
  }

  std::array<QStringList, 4> groups;
  for (size_t g = 0; g < groups.size(); ++g) {
    auto append = [&](std::initializer_list<const char*> names) {
      for (const char* name : names) groups[g].append(QString::fromLatin1(name));
    };
    append(kGroups[g].base);
    // Tiers add up rather than replace one another: easy has the base names only, intermediate two
    // tiers, hard and extreme all three.
    if (level != OrvoWorkoutLevel::easy) append(kGroups[g].secondTier);
    if (level == OrvoWorkoutLevel::hard || level == OrvoWorkoutLevel::extreme) append(kGroups[g].thirdTier);
    std::shuffle(groups[g].begin(), groups[g].end(), engine);
  }
  std::array<size_t, 4> order = {0, 1, 2, 3};
  std::shuffle(order.begin(), order.end(), engine);
  // The groups take turns in the shuffled order. With the order 2, 0, 3, 1 and five exercises, the
  // picks come from groups 2, 0, 3, 1, 2. Extreme's ten picks take at most 3 from one group,
  // within the 6 names of the smallest.
  for (int i = 0; i < info.exerciseCount; ++i) {
    QStringList& group = groups[order[size_t(i % 4)]];
    if (group.isEmpty()) throw OrvoStateError(QStringLiteral("Not enough distinct bodyweight exercises."));
    items.append(item(byName(group.takeLast()), level));
  }
  return items;
}

// Repetitions win whenever the exercise allows them. Otherwise the amount is a duration of 30 at
// every level, and only the number of sets follows the level. An exercise that allows neither kind
// fails in validate.
OrvoWorkoutItem OrvoDailyWorkoutPlan::item(const OrvoExercise& exercise, OrvoWorkoutLevel level) {
  const OrvoWorkoutLevelInfo& info = orvoWorkoutLevelInfo(level);
  const OrvoPrescription prescription =
      exercise.allows(OrvoPrescriptionKind::repetitions)
          ? OrvoPrescription(OrvoRepetitions(exercise.id == QLatin1String("jumping_jack") ? info.jumpingJackRepetitions
                                                                                          : info.repsPerSet))
          : OrvoPrescription(OrvoDuration(30));
  OrvoWorkoutItem made(exercise.id, prescription, info.sets, 0);
  made.validate(exercise);
  return made;
}

// The checks run in order and the first failure throws. A wrong exercise and a kind it does not
// allow share one error; both ends of the ranges, 1 and 99 sets or 1 and 86400 as value, are
// accepted.
void OrvoWorkoutItem::validate(const OrvoExercise& exercise) const {
  if (exerciseId_ != exercise.id || !exercise.allows(prescription_.kind())) {
    throw OrvoArgumentError(QStringLiteral("prescription"), QStringLiteral("This measurement does not fit the exercise."));
  }
  if (sets_ < 1 || sets_ > 99) throw OrvoArgumentError(QStringLiteral("sets"), QStringLiteral("Sets must be 1–99."));
  if (prescription_.value() < 1 || prescription_.value() > 86400) {
    throw OrvoArgumentError(QStringLiteral("value"), QStringLiteral("Prescription must be positive and bounded."));
  }
}
