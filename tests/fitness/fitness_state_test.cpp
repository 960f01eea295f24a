// The Fitness state as a value: its file form byte for byte, the reading rules with their
// sentences, and the operations the page applies (sets, finishing, locking a meal).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/fitness/orvo_fitness_state.h"
#include "app/fitness/orvo_fitness_store.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// Every record kind once, written as the store writes it.
const char* const kFullState =
    R"({"version":4,"workout":[{"exerciseId":"air_squat","sets":3,"completed":false,"completedSets":1,)"
    R"("prescription":{"kind":"repetitions","value":10}},{"exerciseId":"bear_crawl","sets":2,"completed":true,)"
    R"("completedSets":2,"prescription":{"kind":"distance","value":20}}],"workoutHistory":[{"completedAt":)"
    R"("2026-03-05T14:07:09.250123Z","items":[{"exerciseId":"forearm_plank","sets":1,"completed":true,)"
    R"("completedSets":1,"prescription":{"kind":"duration","value":30}}]}],"approvals":[{"mealId":)"
    R"("lunch:a+b+c+d+e","localDateKey":"2026-03-05","approvedAt":"2026-03-05T12:00:00.000Z"}],"activeMeal":)"
    R"({"id":"snack:apple+oats+rice","type":"snack","foodIdsByRole":{"choice 1":"apple","choice 2":"oats",)"
    R"("choice 3":"rice"},"lockedRoles":["choice 1","choice 3"],"generationIndex":2,"approved":false},)"
    R"("excludedFoodIds":["kale","tofu"],"excludedAllergens":["egg","milk"],"dailyPreparedMeals":[{"dayKey":)"
    R"("2026-03-05","slot":"snack2","recipe":{"id":"r1","title":"Oat cup","mealType":"snack","ingredients":)"
    R"(["oats"],"body":"Stir.","sourceBooks":[],"preparedAt":"2026-03-05T08:00:00.000Z"}}],"plannedMeals":)"
    R"([{"dayKey":"2026-03-05","slot":"snack1","meal":{"id":"snack:apple+oats+rice","type":"snack",)"
    R"("foodIdsByRole":{"choice 1":"apple","choice 2":"oats","choice 3":"rice"},"lockedRoles":[],)"
    R"("generationIndex":0,"approved":true},"ingredientNames":["Apple","Oats","Rice"]}],"personalMenu":)"
    R"([{"id":"r2","title":"Café bowl","mealType":"lunch","ingredients":["rice","beans"],"body":"Mix.",)"
    R"("sourceBooks":["Ruth"],"preparedAt":"2026-03-04T18:30:00.000Z"}]})";

// Every text given here must be valid JSON, since it passes the parser before any of the state's
// own reading rules see it.
OrvoFitnessState stateOf(const std::string& json) { return OrvoFitnessState::fromJson(OrvoJson::parse(json)); }

std::string encoded(const OrvoFitnessState& state) { return orvoJsonEncode(state.toJson()); }

// Turns a refusal into its sentence so that cases can be compared in a table. Only OrvoFormatError
// is caught; any other exception escapes and fails the test. The "<read>" result marks a text that
// was accepted, so a missing refusal shows up as a mismatch and not as an empty message.
QString formatSentence(const std::string& json) {
  try {
    stateOf(json);
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("<read>");
}

// The id is built from the type, so mealOf("dinner") has the id "dinner:a+b". The roles are fixed
// to "choice 1" and "choice 2", and a test that passes lockedRoles should name one of these.
OrvoStoredMeal mealOf(const char* type, QStringList lockedRoles = {}) {
  const QString name = QString::fromLatin1(type);
  return OrvoStoredMeal(name + QStringLiteral(":a+b"), name, {{"choice 1", "a"}, {"choice 2", "b"}},
                        std::move(lockedRoles), 0);
}

// Starts from the empty state and replaces the workout alone, so comparisons between two such
// states depend on nothing but the items.
OrvoFitnessState workoutOf(QList<OrvoWorkoutItem> items) { return OrvoFitnessState().copyWith({.workout = items}); }

}  // namespace

// The comparison is on the text and not on parsed values, so it also pins key order, spacing and
// how many fraction digits a time is written with: six for the history record and three for the
// approval.
TEST(FitnessStateFile, RoundTripsByteForByte) {
  const OrvoFitnessState state = stateOf(kFullState);
  EXPECT_EQ(encoded(state), kFullState);
  // The remainder by one million leaves the part below a second: ".250123" in the file must come
  // back as 250123, which a reader that stopped at milliseconds would turn into 250000.
  EXPECT_EQ(state.workoutHistory().at(0).completedAtMicros % 1000000, 250123);
  EXPECT_EQ(state.personalMenu().at(0).title(), QStringLiteral("Café bowl"));
}

// An absent meal is written as null and an empty list as [], so a written file holds the full set
// of keys even when there is nothing to store.
TEST(FitnessStateFile, EmptyStateHasEveryKeyInOrder) {
  EXPECT_EQ(encoded(OrvoFitnessState()),
            R"({"version":4,"workout":[],"workoutHistory":[],"approvals":[],"activeMeal":null,"excludedFoodIds":[],)"
            R"("excludedAllergens":[],"dailyPreparedMeals":[],"plannedMeals":[],"personalMenu":[]})");
}

// The input holds unsorted lists with repeats. Reading drops the repeats but keeps the order of
// first appearance; sorting is applied by toJson alone, so the accessors and the written form are
// checked separately.
TEST(FitnessStateFile, SetsAreWrittenSortedAndReadInFileOrder) {
  const OrvoFitnessState state = stateOf(
      R"({"version":2,"excludedFoodIds":["tofu","Kale","apple","tofu"],"excludedAllergens":["milk","egg"],)"
      R"("activeMeal":{"id":"x","type":"lunch","foodIdsByRole":{"choice 2":"b","choice 1":"a"},)"
      R"("lockedRoles":["choice 2","choice 1","choice 2"],"generationIndex":1}})");
  // The second "tofu" is dropped and the first keeps its place at the front.
  EXPECT_EQ(state.excludedFoodIds(), (QStringList{"tofu", "Kale", "apple"}));
  EXPECT_EQ(state.excludedAllergens(), (QStringList{"milk", "egg"}));
  ASSERT_TRUE(state.activeMeal());
  EXPECT_EQ(state.activeMeal()->lockedRoles(), (QStringList{"choice 2", "choice 1"}));
  const OrvoJson written = state.toJson();
  // "Kale" comes first because a capital K has a lower code than any small letter; an order that
  // ignored case would put "apple" first.
  EXPECT_EQ(written["excludedFoodIds"], OrvoJson::parse(R"(["Kale","apple","tofu"])"));  // code-unit order
  EXPECT_EQ(written["excludedAllergens"], OrvoJson::parse(R"(["egg","milk"])"));
  EXPECT_EQ(written["activeMeal"]["lockedRoles"], OrvoJson::parse(R"(["choice 1","choice 2"])"));
  // the role map keeps its own order
  EXPECT_EQ(written["activeMeal"]["foodIdsByRole"].dump(), R"({"choice 2":"b","choice 1":"a"})");
}

// A key that is missing and a key that is null must mean the same thing, and the older version
// numbers 1 and 3 must still be accepted.
TEST(FitnessStateFile, OlderFilesWithMissingAndNullKeysReadAsEmpty) {
  for (const char* json : {R"({"version":1})", R"({"version":3,"workout":null,"activeMeal":null,"plannedMeals":null})"}) {
    SCOPED_TRACE(json);
    EXPECT_EQ(stateOf(json), OrvoFitnessState());
  }
}

TEST(FitnessStateFile, WorkoutItemsOfEveryVersion) {
  // The fields text is spliced into a workout item. The stored value is the count as it was read,
  // while completedSets is that count held between 0 and sets; the two differ whenever a file
  // holds a count outside that range.
  struct Case {
    const char* fields;
    qint64 sets;
    qint64 stored;
    qint64 completedSets;
  };
  // Without "completedSets" the count follows "completed": true gives all the sets, false gives 0.
  // Missing "sets" reads as 1. Fractions are cut off, not rounded, so 2.9 sets become 2 and 7.5
  // completed become 7, which is then clamped to 2. A stored -2 is kept as it is but counts as 0.
  const Case cases[] = {
      {R"("completed":true,"sets":3)", 3, 3, 3},
      {R"("completed":false,"sets":3)", 3, 0, 0},
      {R"("completed":true)", 1, 1, 1},
      {R"("sets":4,"completed":true,"completedSets":2)", 4, 2, 2},
      {R"("sets":2.9,"completedSets":7.5)", 2, 7, 2},
      {R"("sets":3,"completedSets":-2)", 3, -2, 0},
      {R"("sets":0,"completedSets":1)", 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    // The prescription value goes through the same cut: 30.7 must read as 30 in each case,
    // whatever the version's item fields look like.
    const OrvoFitnessState state = stateOf(std::string(R"({"version":1,"workout":[{"exerciseId":"air_squat",)") +
                                           c.fields + R"(,"prescription":{"kind":"duration","value":30.7}}]})");
    const OrvoWorkoutItem& item = state.workout().at(0);
    EXPECT_EQ(item.sets(), c.sets);
    EXPECT_EQ(item.storedCompletedSets(), c.stored);
    EXPECT_EQ(item.completedSets(), c.completedSets);
    EXPECT_EQ(item.prescription(), OrvoDuration(30));
  }
}

// Each case breaks a text in one or more places and names the sentence expected. Where two rules
// are broken at once, the sentence shows which check runs first, so reordering the checks in the
// reader can fail this test.
TEST(FitnessStateFile, ReadingRulesFailWithTheirSentences) {
  // Readable on its own, with sets and completion left to their defaults. In the case that uses
  // it, the bare 3 that follows in the array is therefore what causes the refusal.
  const std::string item = R"({"exerciseId":"a","prescription":{"kind":"repetitions","value":1}})";
  // Both meals leave out "lockedRoles" and "approved", which are optional. "generationIndex" is
  // not: a case below drops it from a similar meal and expects a refusal.
  const std::string lunch = R"({"id":"lunch:a","type":"lunch","foodIdsByRole":{"choice 1":"a"},"generationIndex":0})";
  const std::string snack = R"({"id":"snack:a","type":"snack","foodIdsByRole":{"choice 1":"a"},"generationIndex":0})";
  const std::string recipe =
      R"({"id":"r","title":"t","mealType":"snack","ingredients":[],"body":"b","sourceBooks":[],"preparedAt":"2026-01-01T00:00:00Z"})";
  // The arguments are inserted as raw JSON, so callers supply the quotes themselves. That is what
  // lets one case pass 20240301 as a number where a text is required.
  auto planned = [&](const std::string& day, const std::string& slot, const std::string& meal, const std::string& names) {
    return R"({"version":4,"plannedMeals":[{"dayKey":)" + day + R"(,"slot":)" + slot + R"(,"meal":)" + meal +
           R"(,"ingredientNames":)" + names + "}]}";
  };
  // Takes the inside of the record without its braces, so a case can leave out a whole key, as the
  // one without a recipe does.
  auto daily = [&](const std::string& fields) { return R"({"version":4,"dailyPreparedMeals":[{)" + fields + "}]}"; };
  struct Case {
    std::string json;
    const char* sentence;
  };
  // The date is checked before the slot is matched to the meal: "2024-02-30" with a lunch in the
  // dinner slot breaks both rules and reports the date. An unknown slot name has a sentence of its
  // own, and "snack" is unknown because the slots are snack1 and snack2. The value 1e300 is valid
  // JSON but far outside a 64-bit integer, so it has to be refused and not converted.
  const Case cases[] = {
      {R"({"version":5})", "Unsupported Fitness state."},
      {R"({"version":"4"})", "Unsupported Fitness state."},
      {R"({"workout":[]})", "Unsupported Fitness state."},
      {R"({"version":4,"workout":[{"exerciseId":"a","prescription":{"kind":"weight","value":1}}]})",
       "Unknown workout prescription."},
      {planned(R"("2024-02-30")", R"("dinner")", lunch, R"(["A"])"), "Invalid planned meal date."},
      {planned(R"("2024-03-01T00:00:00")", R"("lunch")", lunch, R"(["A"])"), "Invalid planned meal date."},
      {planned(R"("2024-1-1")", R"("lunch")", lunch, R"(["A"])"), "Invalid planned meal date."},
      {planned("20240301", R"("lunch")", lunch, R"(["A"])"), "Invalid planned meal date."},
      {planned(R"("2024-03-01")", R"("brunch")", lunch, R"(["A"])"), "Invalid planned meal slot."},
      {planned(R"("2024-03-01")", R"("dinner")", lunch, R"(["A"])"), "Invalid planned meal ingredients or slot."},
      {planned(R"("2024-03-01")", R"("snack")", snack, R"(["A"])"), "Invalid planned meal slot."},
      {planned(R"("2024-03-01")", R"("lunch")", lunch, "[]"), "Invalid planned meal ingredients or slot."},
      {planned(R"("2024-03-01")", R"("lunch")", lunch, R"(["A"," \t"])"), "Invalid planned meal ingredients or slot."},
      {daily(R"("dayKey":" ","slot":"lunch","recipe":)" + recipe), "Invalid daily prepared meal."},
      {daily(R"("dayKey":"2024-03-01","slot":"lunch")"), "Invalid daily prepared meal."},
      {daily(R"("dayKey":"2024-03-01","slot":"supper","recipe":)" + recipe), "Invalid daily meal slot."},
      {daily(R"("dayKey":"2024-03-01","slot":"lunch","recipe":{"id":"r"})"), "Invalid prepared recipe."},
      {R"({"version":4,"personalMenu":[{"id":" "}]})", "Invalid prepared recipe."},
      // shape failures carry the generic sentence; loading replaces them all
      {R"({"version":4,"workout":[)" + item + R"(,3]})", "Invalid Fitness state."},
      {R"({"version":4,"workout":[{"exerciseId":"a","sets":1e300,"prescription":{"kind":"duration","value":1}}]})",
       "Invalid Fitness state."},
      {R"({"version":4,"workoutHistory":[{"completedAt":"yesterday","items":[]}]})", "Invalid Fitness state."},
      {R"({"version":4,"workoutHistory":[{"completedAt":"2026-01-01T00:00:00Z"}]})", "Invalid Fitness state."},
      {R"({"version":4,"excludedAllergens":["milk",1]})", "Invalid Fitness state."},
      {R"({"version":4,"activeMeal":{"id":"x","type":"lunch","foodIdsByRole":{},"lockedRoles":[]}})",
       "Invalid Fitness state."},
      {R"({"version":4,"activeMeal":{"id":"x","type":"lunch","foodIdsByRole":{"choice 1":1},"generationIndex":0}})",
       "Invalid Fitness state."},
      {R"({"version":4,"approvals":[{"mealId":"m","localDateKey":"d","approvedAt":"soon"}]})", "Invalid Fitness state."},
  };
  for (const Case& c : cases) {
    // All cases share one expectation line, so the trace is what tells which text failed.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(formatSentence(c.json), QString::fromLatin1(c.sentence));
  }
  // the same planned meal with a valid day, slot and names reads
  EXPECT_EQ(stateOf(planned(R"("2024-02-29")", R"("snack2")", snack, R"(["Apple"])")).plannedMeals().size(), 1);
}

// Counting a set starts from the clamped count, not the stored one, and moves by exactly one. The
// stored value can therefore pass either end by one step at most, however often the same button is
// pressed.
TEST(FitnessStateSets, CountsMoveFromTheClampedValueAndNeverOutsideIt) {
  // "air_squat" appears twice on purpose, once untouched and once already finished, because set
  // changes go by exercise id and must reach both items.
  const OrvoFitnessState start = workoutOf({OrvoWorkoutItem("air_squat", OrvoRepetitions(10), 2),
                                            OrvoWorkoutItem("heel_tap", OrvoRepetitions(10), 1),
                                            OrvoWorkoutItem("air_squat", OrvoDuration(30), 3, 3)});
  // Two sets are open in the first item, one in the second and none in the finished third: 2 + 1 +
  // 0.
  EXPECT_EQ(start.remainingWorkoutSets(), 3);

  // The first item goes from 0 to 1 and the third from 3 to 4, while the item with another id
  // stays equal to what it was.
  const OrvoFitnessState once = start.completeSet("air_squat");
  EXPECT_EQ(start.workout().at(0).storedCompletedSets(), 0) << "the original state is left alone";
  EXPECT_EQ(once.workout().at(0).storedCompletedSets(), 1);
  EXPECT_EQ(once.workout().at(2).storedCompletedSets(), 4) << "a finished item stores sets + 1";
  EXPECT_EQ(once.workout().at(1), start.workout().at(1));
  // The third item's stored 4 is clamped to 3 before subtracting, so it adds 0 and not -1: 1 + 1 +
  // 0.
  EXPECT_EQ(once.remainingWorkoutSets(), 2);

  // From a stored 1 the first call gives 2. The second starts at 2 and gives 3, which reads back
  // as 2 because the item has two sets.
  const OrvoFitnessState beyond = once.completeSet("air_squat").completeSet("air_squat");
  EXPECT_EQ(beyond.workout().at(0).storedCompletedSets(), 3);
  EXPECT_EQ(beyond.workout().at(0).completedSets(), 2);
  // The file gets the clamped count, so a stored 3 of 2 is written as 2 and the extra step does
  // not survive a save and load.
  const OrvoJson written = beyond.toJson()["workout"][0];
  EXPECT_EQ(written["completedSets"], 2);
  EXPECT_EQ(written["completed"], true);
  EXPECT_EQ(beyond.remainingWorkoutSets(), 1);

  // undoing from the stored 3 starts at the clamped 2
  EXPECT_EQ(beyond.undoSet("air_squat").workout().at(0).storedCompletedSets(), 1);
  // Undoing with nothing done stores 0 - 1 = -1. It still reads as 0, and the open sets stay at 3
  // instead of growing to 4.
  const OrvoFitnessState untouched = start.undoSet("heel_tap");
  EXPECT_EQ(untouched.workout().at(1).storedCompletedSets(), -1);
  EXPECT_EQ(untouched.workout().at(1).completedSets(), 0);
  EXPECT_EQ(untouched.remainingWorkoutSets(), 3);
  // An id that is not in the workout changes nothing and raises no error.
  EXPECT_EQ(start.completeSet("burpee"), start);
}

TEST(FitnessStateSets, FinishingNeedsEveryItemComplete) {
  // A fixed time in microseconds, the unit of completedAtMicros, keeps the test independent of the
  // clock.
  const qint64 at = 1767225600000000;
  // Finishing too early is a state error, not a format error, so this catches a different type
  // from formatSentence. Both return statements must have the same type, since the lambda's return
  // type is deduced from them.
  auto finishSentence = [&](const OrvoFitnessState& state) {
    try {
      state.finishWorkout(at);
    } catch (const OrvoStateError& error) {
      return error.message();
    }
    return QStringLiteral("<finished>");
  };
  // An empty workout has no incomplete item, yet it must not count as finished; a plain "all items
  // complete" test would let it through.
  EXPECT_FALSE(OrvoFitnessState().canFinishWorkout());
  EXPECT_EQ(finishSentence(OrvoFitnessState()), QStringLiteral("Every workout item must be complete."));
  // Item "a" is done at 1 of 1 and "b" stands at 1 of 2, so a single open set is enough to refuse.
  const OrvoFitnessState half =
      workoutOf({OrvoWorkoutItem("a", OrvoRepetitions(5), 1, 1), OrvoWorkoutItem("b", OrvoRepetitions(5), 2, 1)});
  EXPECT_EQ(finishSentence(half), QStringLiteral("Every workout item must be complete."));
  // With 0 of 0 a bare comparison of completed against sets would succeed, so zero sets needs its
  // own rule.
  EXPECT_EQ(finishSentence(workoutOf({OrvoWorkoutItem("z", OrvoRepetitions(5), 0, 0)})),
            QStringLiteral("Every workout item must be complete."))
      << "an item without sets is never complete";

  const OrvoFitnessState done = half.completeSet("b");
  // Finishing empties the workout, so the same items have to be put back with copyWith before a
  // second finish is possible. The history written by the first finish must survive that copy.
  const OrvoFitnessState earlier = done.finishWorkout(at - 1);
  const OrvoFitnessState finished = earlier.copyWith({.workout = done.workout()}).finishWorkout(at);
  EXPECT_TRUE(finished.workout().isEmpty());
  ASSERT_EQ(finished.workoutHistory().size(), 2);
  // Records are appended, so the last one carries the later time; the first finish used at - 1.
  EXPECT_EQ(finished.workoutHistory().last().completedAtMicros, at);
  EXPECT_EQ(finished.workoutHistory().last().items, done.workout());
}

TEST(FitnessStateMeals, LockingChecksTheSlotAndReplacesAtTheEnd) {
  // Catches OrvoError without naming a narrower kind, so these checks pin the sentence and leave
  // open which kind of failure carries it. The lambda is generic because each lock closure has its
  // own type.
  auto lockSentence = [](auto lock) {
    try {
      lock();
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("<locked>");
  };
  // lockMeal returns a new state, which is why the calls can be chained and why base stays usable
  // for all the refusals below. The false argument forbids replacing a meal that already holds the
  // slot. A meal of type "snack" fits a numbered snack slot.
  const OrvoFitnessState base = OrvoFitnessState()
                                    .lockMeal("2024-03-01", {"Apple", "Oats"}, mealOf("dinner"), false,
                                              OrvoDailyMealSlot::dinner)
                                    .lockMeal("2024-03-01", {"Apple", "Oats"}, mealOf("snack"), false,
                                              OrvoDailyMealSlot::snack2);
  ASSERT_EQ(base.plannedMeals().size(), 2);
  // Same day and same slot as the first meal in base, with replacing forbidden. The sentence names
  // both the slot and the day.
  EXPECT_EQ(lockSentence([&] { base.lockMeal("2024-03-01", {"Rice"}, mealOf("dinner"), false, OrvoDailyMealSlot::dinner); }),
            QStringLiteral("dinner is already locked for 2024-03-01."));
  // The day 2024-03-02 is still free, so this refusal comes from putting a lunch in the dinner
  // slot and not from a slot already taken. The next check does the same with a snack slot.
  EXPECT_EQ(lockSentence([&] { base.lockMeal("2024-03-02", {"Rice"}, mealOf("lunch"), false, OrvoDailyMealSlot::dinner); }),
            QStringLiteral("Invalid planned meal ingredients or slot."));
  EXPECT_EQ(lockSentence([&] { base.lockMeal("2024-03-02", {"Rice"}, mealOf("lunch"), false, OrvoDailyMealSlot::snack1); }),
            QStringLiteral("Invalid planned meal ingredients or slot."));
  EXPECT_EQ(lockSentence([&] { base.lockMeal("2024-02-30", {"Rice"}, mealOf("lunch"), false, OrvoDailyMealSlot::lunch); }),
            QStringLiteral("Invalid planned meal date."));
  // One empty name is enough to refuse the list, as with the blank name among the reading rules.
  EXPECT_EQ(lockSentence([&] { base.lockMeal("2024-03-02", {""}, mealOf("lunch"), false, OrvoDailyMealSlot::lunch); }),
            QStringLiteral("Invalid planned meal ingredients or slot."));

  // With true the old dinner is removed and the new one appended, so the count stays at 2 but the
  // order changes from dinner, snack2 to snack2, dinner.
  const OrvoFitnessState replaced =
      base.lockMeal("2024-03-01", {"Rice"}, mealOf("dinner", {"choice 2"}), true, OrvoDailyMealSlot::dinner);
  ASSERT_EQ(replaced.plannedMeals().size(), 2);
  EXPECT_EQ(replaced.plannedMeals().at(0).slot, OrvoDailyMealSlot::snack2);
  EXPECT_EQ(replaced.plannedMeals().at(1).ingredientNames, QStringList{"Rice"});
  // Looking the slot up by day must find the new meal with its own locked role, not the one it
  // replaced, which had none.
  EXPECT_EQ(replaced.plannedMealFor("2024-03-01", OrvoDailyMealSlot::dinner)->meal.lockedRoles(),
            QStringList{"choice 2"});
  // A day without a meal gives an empty result and no error, so callers must test it before
  // dereferencing.
  EXPECT_FALSE(replaced.plannedMealFor("2024-03-02", OrvoDailyMealSlot::dinner));
}

TEST(FitnessStateMeals, CopyWithKeepsWhatItCannotReplace) {
  const OrvoFitnessState full = stateOf(kFullState);
  // A field set to an empty list differs from a field left out: the workout is cleared, while
  // everything not named here is carried over. The repeated "soy" is dropped, as it would be on
  // reading.
  const OrvoFitnessState changed =
      full.copyWith({.workout = QList<OrvoWorkoutItem>{}, .excludedAllergens = QStringList{"soy", "soy", "fish"}});
  EXPECT_TRUE(changed.workout().isEmpty());
  EXPECT_EQ(changed.excludedAllergens(), (QStringList{"soy", "fish"}));
  EXPECT_EQ(changed.approvals(), full.approvals());
  EXPECT_EQ(changed.excludedFoodIds(), full.excludedFoodIds());
  EXPECT_EQ(changed.dailyPreparedMeals(), full.dailyPreparedMeals());
  EXPECT_EQ(changed.activeMeal(), full.activeMeal());
  EXPECT_EQ(changed.workoutHistory(), full.workoutHistory());
  // The new roles replace the old ones and are not added to them: "choice 1" and "choice 3" were
  // locked before, and only "choice 2" is afterwards.
  const OrvoStoredMeal relocked = full.activeMeal()->copyWith({"choice 2"});
  EXPECT_EQ(relocked.lockedRoles(), QStringList{"choice 2"});
  EXPECT_EQ(relocked.foodIdsByRole(), full.activeMeal()->foodIdsByRole());
  EXPECT_EQ(relocked.generationIndex(), 2);
}
