// Meals from a small catalog: the hash, the deterministic picks, locked roles, and the statuses
// with their messages in the order the rules check them.
#include <gtest/gtest.h>

#include "app/fitness/orvo_food_catalog.h"
#include "app/fitness/orvo_meal_generator.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// Seven foods in two diets; Date and Fig carry allergens through their names here.
const OrvoFoodCatalog& catalog() {
  // Parsed once, on the first call, and then shared by reference. Apple stands in both diets but
  // counts as one food, which makes seven distinct ids: a dinner of six leaves a single food
  // unused.
  static const OrvoFoodCatalog made = OrvoFoodCatalog::fromJsonString(R"({"diets":[
      {"id":"orchard","categories":{"Fruit":["Apple","Banana","Date","Fig","Grape"]}},
      {"id":"garden","categories":{"Veg":["Carrot","Kale"],"Fruit":["Apple"]}}]})");
  return made;
}

// Fills in the type, the fixed seed and the generation, and leaves locks, exclusions and required
// diets at their defaults. Two inputs made here differ just by type and generation, so any
// difference between their meals comes from those two.
OrvoMealInput inputOf(OrvoMealType type, qint64 generation = 0) {
  OrvoMealInput input;
  input.mealType = type;
  input.seed = QStringLiteral("2026-03-05");
  input.generationIndex = generation;
  return input;
}

// One diet with five foods sits between the meal sizes: enough for a snack of 3 or a lunch of 5,
// one short for a dinner of 6. The failure messages below rest on that count.
OrvoFoodCatalog fiveFoods() {
  return OrvoFoodCatalog::fromJsonString(R"({"diets":[{"id":"d","categories":{"A":["Rice","Beans","Kale","Leek","Milk"]}}]})");
}

}  // namespace

TEST(MealGenerator, HashIsThirtyOneBitFnv) {
  // 440920331 is 0x1A47E90B, the 32-bit FNV-1a value of "abc". Its top bit is already clear, so
  // this line alone could not tell 31 bits from 32; the bound on the next line does that.
  EXPECT_EQ(OrvoMealGenerator::hash(QStringLiteral("abc")), 440920331u);
  EXPECT_LT(OrvoMealGenerator::hash(QStringLiteral("snack|2026-03-05|0|choice 1")), 0x80000000u);
  // A letter outside ASCII has to reach the hash as itself and not be dropped or folded to its
  // base letter.
  EXPECT_NE(OrvoMealGenerator::hash(QStringLiteral("é")), OrvoMealGenerator::hash(QStringLiteral("e")));
}

TEST(MealGenerator, PicksAreDeterministicPerSeedAndGeneration) {
  struct Case {
    OrvoMealType type;
    qint64 generation;
    const char* id;
  };
  // worked out by hand from the hash rule
  const Case cases[] = {
      {OrvoMealType::snack, 0, "snack:date+fig+banana"},
      {OrvoMealType::snack, 1, "snack:banana+grape+carrot"},
      {OrvoMealType::dinner, 0, "dinner:date+fig+carrot+kale+banana+grape"},
      {OrvoMealType::lunch, -3, "lunch:carrot+kale+date+grape+apple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const OrvoMealResult result = OrvoMealGenerator::generate(catalog(), inputOf(c.type, c.generation));
    // Must stop the test on failure, because the lines after it dereference the optional
    // suggestion.
    ASSERT_EQ(result.status, OrvoMealStatus::ready);
    EXPECT_EQ(result.suggestion->id, QString::fromLatin1(c.id));
    EXPECT_EQ(result.suggestion->generationIndex, c.generation);
    EXPECT_EQ(result.suggestion->components.size(), OrvoMealTypeRules::ingredientCount(c.type));
    EXPECT_TRUE(result.message.isEmpty());
    // A second run with an equal input must give an equal suggestion, so nothing may carry over
    // from one call to the next.
    EXPECT_EQ(OrvoMealGenerator::generate(catalog(), inputOf(c.type, c.generation)).suggestion, result.suggestion);
  }
  const OrvoMealResult snack = OrvoMealGenerator::generate(catalog(), inputOf(OrvoMealType::snack));
  QStringList roles;
  for (const OrvoMealComponent& component : snack.suggestion->components) roles.append(component.role);
  // Role names count from 1 while the component list counts from 0: "choice 1" is
  // components.at(0).
  EXPECT_EQ(roles, (QStringList{"choice 1", "choice 2", "choice 3"}));
  EXPECT_EQ(snack.suggestion->components.at(0).food.name, QStringLiteral("Date"));
}

TEST(MealGenerator, LockedFoodsStayInTheirRolesAndAreNeverDrawnAgain) {
  OrvoMealInput input = inputOf(OrvoMealType::snack, 1);
  // Without the lock, this seed and generation give banana+grape+carrot. With kale held in "choice
  // 2" the first food changes too, to apple, so a lock can alter the draws of the other roles and
  // does not merely overwrite its own.
  input.lockedFoodIds = {{"choice 2", "kale"}};
  const OrvoMealResult locked = OrvoMealGenerator::generate(catalog(), input);
  ASSERT_EQ(locked.status, OrvoMealStatus::ready);
  EXPECT_EQ(locked.suggestion->id, QStringLiteral("snack:apple+kale+carrot"));
  // The lock sits in the last role, so both earlier draws must already leave fig out. Generation 0
  // shows why: unlocked, it draws date+fig+banana, which would put fig in "choice 2" and again in
  // "choice 3".
  for (qint64 generation = 0; generation < 30; ++generation) {
    input.generationIndex = generation;
    input.lockedFoodIds = {{"choice 3", "fig"}};
    const OrvoMealResult result = OrvoMealGenerator::generate(catalog(), input);
    ASSERT_EQ(result.status, OrvoMealStatus::ready);
    EXPECT_EQ(result.suggestion->components.at(2).food.id, QStringLiteral("fig"));
    EXPECT_NE(result.suggestion->components.at(0).food.id, QStringLiteral("fig"));
    EXPECT_NE(result.suggestion->components.at(1).food.id, QStringLiteral("fig"));
  }
}

// Each input breaks a rule on the five-food catalog, and the exact message tells which rule
// answered first. Reordering the generator's checks can change the message even where the meal
// still fails.
TEST(MealGenerator, FailuresInRuleOrder) {
  struct Case {
    const char* name;
    OrvoMealInput input;
    OrvoMealStatus status;
    const char* message;
  };
  OrvoMealInput dinnerOfFive = inputOf(OrvoMealType::dinner);
  OrvoMealInput lockedExcluded = inputOf(OrvoMealType::dinner);
  // Two rules are broken at once: milk is locked but excluded, and a dinner of 6 has just four
  // foods left. The lock must be reported first, and by the role that fails, "choice 2", since
  // rice in "choice 1" is still allowed.
  lockedExcluded.lockedFoodIds = {{"choice 1", "rice"}, {"choice 2", "milk"}};
  lockedExcluded.excludedAllergens = {"milk"};
  OrvoMealInput lockedGone = inputOf(OrvoMealType::snack);
  // Bread is not among the five foods. A locked id the catalog lacks gets the same status and
  // sentence as an excluded one.
  lockedGone.lockedFoodIds = {{"choice 1", "bread"}};
  OrvoMealInput byId = inputOf(OrvoMealType::snack);
  // Five foods less these three leaves leek and milk, hence "only 2" in the message.
  byId.excludedFoodIds = {"rice", "beans", "kale"};
  OrvoMealInput byDiet = inputOf(OrvoMealType::snack);
  // The catalog's one diet is "d", so requiring another leaves 0 foods.
  byDiet.requiredDietIds = {"other"};
  OrvoMealInput strayLock = inputOf(OrvoMealType::lunch);
  // Kale is eligible and five foods match lunch's five ingredients, so neither the lock rule nor
  // the count rule applies. Lunch has no "choice 9", and the case ends in the general sentence.
  strayLock.lockedFoodIds = {{"choice 9", "kale"}};
  const Case cases[] = {
      {"dinner of five", dinnerOfFive, OrvoMealStatus::noEligibleMeal,
       "This meal needs 6 distinct ingredients, but only 5 match the current food needs."},
      {"excluded lock before the count", lockedExcluded, OrvoMealStatus::lockedFoodExcluded,
       "choice 2 is no longer eligible."},
      {"lock gone from the catalog", lockedGone, OrvoMealStatus::lockedFoodExcluded, "choice 1 is no longer eligible."},
      {"excluded ids", byId, OrvoMealStatus::noEligibleMeal,
       "This meal needs 3 distinct ingredients, but only 2 match the current food needs."},
      {"required diet", byDiet, OrvoMealStatus::noEligibleMeal,
       "This meal needs 3 distinct ingredients, but only 0 match the current food needs."},
      {"a lock outside the roles", strayLock, OrvoMealStatus::noEligibleMeal, "No eligible combination is available."},
  };
  const OrvoFoodCatalog five = fiveFoods();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrvoMealResult result = OrvoMealGenerator::generate(five, c.input);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.message, QString::fromLatin1(c.message));
    EXPECT_FALSE(result.suggestion);
  }
  // exactly as many eligible foods as the meal needs: all of them
  const OrvoMealResult lunch = OrvoMealGenerator::generate(five, inputOf(OrvoMealType::lunch));
  ASSERT_EQ(lunch.status, OrvoMealStatus::ready);
  QStringList ids;
  for (const OrvoMealComponent& component : lunch.suggestion->components) ids.append(component.food.id);
  // The order of the draws depends on the hash, so the ids are sorted before comparing. The full
  // list also shows that no food was used twice.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"beans", "kale", "leek", "milk", "rice"}));
}
