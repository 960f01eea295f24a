// Daily workouts: the count, sets and prescriptions of every level, distinct exercises drawn from
// the level's groups or the endurance pool, and the bounds every item must keep.
#include <gtest/gtest.h>

#include <QtCore/QSet>

#include "app/common/orvo_error.h"
#include "app/fitness/orvo_daily_workout_plan.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// Each row lists its names in tier order, base names first, because the group test works out a
// name's tier from its index here. Moving a name within a row changes the tier it is checked
// against.
const QStringList kGroupNames[4] = {
    {"air_squat", "squat_to_reach", "glute_bridge", "tibialis_raise", "reverse_lunge", "split_squat", "lateral_lunge",
     "bodyweight_single_leg_romanian_deadlift", "cossack_squat"},
    {"dead_bug", "bird_dog", "heel_tap", "forearm_plank", "reverse_crunch", "bicycle_crunch", "side_plank",
     "hollow_body_hold", "flutter_kick"},
    {"power_march", "lateral_step_jack", "skater_step", "jumping_jack", "jog_in_place", "fast_feet", "high_knees",
     "mountain_climber", "burpee"},
    {"scapular_push_up", "push_up", "plank_shoulder_tap", "pike_push_up", "close_grip_push_up", "hand_release_push_up"},
};

int groupOf(const QString& id) {
  for (int g = 0; g < 4; ++g) {
    if (kGroupNames[g].contains(id)) return g;
  }
  return -1;
}

const OrvoExercise& planExercise(const char* id) { return *OrvoExerciseCatalog::byId(QString::fromLatin1(id)); }

// Turns the outcome of validate into text, so one string comparison covers accepted and rejected
// items alike. An OrvoArgumentError gives its message and a normal return gives "<valid>"; another
// type of exception passes through and fails the test.
QString validationSentence(const OrvoWorkoutItem& item, const char* exerciseId) {
  try {
    item.validate(planExercise(exerciseId));
  } catch (const OrvoArgumentError& error) {
    return error.message();
  }
  return QStringLiteral("<valid>");
}

}  // namespace

TEST(DailyWorkoutPlan, EveryLevelGivesItsCountOfDistinctValidItems) {
  // The fixed seed gives the same engine output on every run. One engine serves all levels in
  // turn, so adding a draw or a level shifts what the later ones receive.
  std::mt19937_64 engine(97);
  for (const OrvoWorkoutLevel level : orvoWorkoutLevels()) {
    const OrvoWorkoutLevelInfo& info = orvoWorkoutLevelInfo(level);
    SCOPED_TRACE(info.label.toStdString());
    for (int draw = 0; draw < 50; ++draw) {
      const QList<OrvoWorkoutItem> items = OrvoDailyWorkoutPlan::generate(level, engine);
      ASSERT_EQ(items.size(), info.exerciseCount);
      QSet<QString> ids;
      for (const OrvoWorkoutItem& item : items) {
        const OrvoExercise* e = OrvoExerciseCatalog::byId(item.exerciseId());
        ASSERT_NE(e, nullptr);
        ids.insert(item.exerciseId());
        EXPECT_EQ(item.sets(), info.sets);
        EXPECT_EQ(item.storedCompletedSets(), 0);
        // An exercise that does not allow repetitions expects 30 at every level, so that condition
        // comes first. Jumping jacks have a count of their own, and the rest use the level's
        // repsPerSet.
        const qint64 expectedValue = !e->allows(OrvoPrescriptionKind::repetitions) ? 30
                                     : item.exerciseId() == QLatin1String("jumping_jack") ? info.jumpingJackRepetitions
                                                                                          : info.repsPerSet;
        // Repetitions win whenever the exercise allows them. Otherwise the kind is duration, even
        // for one that also allows distance, such as power_march.
        EXPECT_EQ(item.prescription().kind(), e->allows(OrvoPrescriptionKind::repetitions)
                                                  ? OrvoPrescriptionKind::repetitions
                                                  : OrvoPrescriptionKind::duration);
        EXPECT_EQ(item.prescription().value(), expectedValue);
        EXPECT_NO_THROW(item.validate(*e));
      }
      // The set drops repeats, so a plan of 5 with one id drawn twice would leave 4 here.
      EXPECT_EQ(ids.size(), info.exerciseCount) << "no exercise twice";
    }
  }
}

TEST(DailyWorkoutPlan, GroupLevelsTakeOneFromEachGroupBeforeASecond) {
  struct Case {
    OrvoWorkoutLevel level;
    QList<int> perGroup;  // sorted counts per group
    int maxTier;          // 0 base, 1 second, 2 third
  };
  // In each row the largest and smallest count differ by one, the result of serving every group
  // before giving seconds. Hard, for example, makes 7 exercises: one from each of the four groups,
  // then a second from three of them.
  const Case cases[] = {
      {OrvoWorkoutLevel::easy, {0, 1, 1, 1}, 0},
      {OrvoWorkoutLevel::intermediate, {1, 1, 1, 2}, 1},
      {OrvoWorkoutLevel::hard, {1, 2, 2, 2}, 2},
      {OrvoWorkoutLevel::extreme, {2, 2, 3, 3}, 2},
  };
  // Both arrays are cumulative limits into the rows of kGroupNames. In the first row indexes 0 to
  // 3 are base, 4 to 6 second tier and 7 to 8 third.
  const int baseSizes[4] = {4, 3, 4, 1};
  const int secondSizes[4] = {7, 6, 6, 3};
  std::mt19937_64 engine(2026);
  for (const Case& c : cases) {
    SCOPED_TRACE(orvoWorkoutLevelName(c.level).toStdString());
    QSet<QString> seen;
    for (int draw = 0; draw < 200; ++draw) {
      // The parentheses matter: they make four zeros, while braces would make the two elements 4
      // and 0.
      QList<int> counts(4, 0);
      const QList<OrvoWorkoutItem> items = OrvoDailyWorkoutPlan::generate(c.level, engine);
      for (const OrvoWorkoutItem& item : items) {
        const int g = groupOf(item.exerciseId());
        ASSERT_GE(g, 0) << item.exerciseId().toStdString();
        const int position = int(kGroupNames[g].indexOf(item.exerciseId()));
        // For example, push_up is at index 1 of the last row: 1 is not below 1 but is below 3, so
        // its tier is 1. It may appear from intermediate upwards but not in an easy plan.
        const int tier = position < baseSizes[g] ? 0 : position < secondSizes[g] ? 1 : 2;
        EXPECT_LE(tier, c.maxTier) << item.exerciseId().toStdString();
        ++counts[g];
        seen.insert(item.exerciseId());
      }
      std::sort(counts.begin(), counts.end());
      EXPECT_EQ(counts, c.perGroup);
    }
    // 12 is 4 + 3 + 4 + 1, the sum of baseSizes. Easy plans are held to tier 0, so reaching 12
    // shows that each base name came up in the 200 plans.
    if (c.level == OrvoWorkoutLevel::easy) {
      EXPECT_EQ(seen.size(), 12) << "every base name is drawn sometime";
    }
  }
}

TEST(DailyWorkoutPlan, EndurancePoolHoldsFortyNineAndNeverAnExcludedId) {
  const QList<const OrvoExercise*> pool = OrvoDailyWorkoutPlan::endurancePool();
  EXPECT_EQ(pool.size(), 49);
  const QStringList excluded = {"shrimp_squat", "reverse_nordic_curl", "single_leg_glute_bridge", "single_leg_calf_raise",
                                "arch_body_hold", "tuck_l_sit_hold", "ski_abs", "lateral_bound",
                                "nordic_hamstring_curl", "copenhagen_adduction_hold", "archer_push_up",
                                "sphinx_push_up", "pseudo_planche_push_up", "squat_jump", "decline_push_up",
                                "incline_push_up", "rear_foot_elevated_split_squat", "hamstring_walkout"};
  std::mt19937_64 engine(7);
  QSet<QString> drawn;
  for (int draw = 0; draw < 1000; ++draw) {
    const OrvoWorkoutLevel level = draw % 2 ? OrvoWorkoutLevel::crucified : OrvoWorkoutLevel::eternal;
    for (const OrvoWorkoutItem& item : OrvoDailyWorkoutPlan::generate(level, engine)) {
      ASSERT_FALSE(excluded.contains(item.exerciseId())) << item.exerciseId().toStdString();
      drawn.insert(item.exerciseId());
    }
  }
  EXPECT_EQ(drawn.size(), 49);

  // item builds the entry for a given exercise and level without an engine, so exact values can be
  // checked. Jumping jacks grow with the level, 20, 75 and 100 here, while exercises without
  // repetitions stay at 30.
  const OrvoWorkoutItem jack = OrvoDailyWorkoutPlan::item(planExercise("jumping_jack"), OrvoWorkoutLevel::crucified);
  EXPECT_EQ(jack.prescription(), OrvoRepetitions(75));
  EXPECT_EQ(OrvoDailyWorkoutPlan::item(planExercise("jumping_jack"), OrvoWorkoutLevel::eternal).prescription(),
            OrvoRepetitions(100));
  EXPECT_EQ(OrvoDailyWorkoutPlan::item(planExercise("bear_crawl"), OrvoWorkoutLevel::crucified).prescription(),
            OrvoDuration(30));
  EXPECT_EQ(OrvoDailyWorkoutPlan::item(planExercise("forearm_plank"), OrvoWorkoutLevel::crucified).prescription(),
            OrvoDuration(30));
  EXPECT_EQ(OrvoDailyWorkoutPlan::item(planExercise("power_march"), OrvoWorkoutLevel::easy).prescription(), OrvoDuration(30));
  EXPECT_EQ(OrvoDailyWorkoutPlan::item(planExercise("jumping_jack"), OrvoWorkoutLevel::easy).prescription(),
            OrvoRepetitions(20));
}

TEST(DailyWorkoutPlan, UnseededCallsDiffer) {
  // Forty of 49 in drawn order: two equal plans in a row would mean the engine is not fresh.
  EXPECT_NE(OrvoDailyWorkoutPlan::generate(OrvoWorkoutLevel::eternal),
            OrvoDailyWorkoutPlan::generate(OrvoWorkoutLevel::eternal));
}

TEST(WorkoutItemValidation, ChecksFitThenSetsThenValue) {
  struct Case {
    OrvoWorkoutItem item;
    const char* exerciseId;
    const char* sentence;
  };
  // Rows that break several rules show the order of the checks. squat_jump with duration 0 and 0
  // sets breaks all three and reports the fit; bear_crawl with distance 0 and 100 sets reports the
  // sets. An air_squat item fails against squat_jump on its id, since squat_jump does accept
  // repetitions. The upper limits are 99 sets and a duration of 86400, both still valid.
  const Case cases[] = {
      {OrvoWorkoutItem("squat_jump", OrvoDuration(30), 1), "squat_jump", "This measurement does not fit the exercise."},
      {OrvoWorkoutItem("air_squat", OrvoRepetitions(10), 1), "squat_jump", "This measurement does not fit the exercise."},
      {OrvoWorkoutItem("bear_crawl", OrvoDistance(0), 100), "bear_crawl", "Sets must be 1–99."},
      {OrvoWorkoutItem("squat_jump", OrvoDuration(0), 0), "squat_jump", "This measurement does not fit the exercise."},
      {OrvoWorkoutItem("air_squat", OrvoRepetitions(10), 100), "air_squat", "Sets must be 1–99."},
      {OrvoWorkoutItem("air_squat", OrvoRepetitions(10), 0), "air_squat", "Sets must be 1–99."},
      {OrvoWorkoutItem("forearm_plank", OrvoDuration(86401), 99), "forearm_plank",
       "Prescription must be positive and bounded."},
      {OrvoWorkoutItem("forearm_plank", OrvoDuration(0), 1), "forearm_plank", "Prescription must be positive and bounded."},
      {OrvoWorkoutItem("forearm_plank", OrvoDuration(86400), 99), "forearm_plank", "<valid>"},
      {OrvoWorkoutItem("bear_crawl", OrvoDistance(1), 1), "bear_crawl", "<valid>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.exerciseId().toStdString() + " " + c.sentence);
    EXPECT_EQ(validationSentence(c.item, c.exerciseId), QString::fromUtf8(c.sentence));
  }
}
