// The Diet tab: generation counts and seeds, ingredient locks across regenerations and
// exclusions, locking meals for days with the replace question, the day bounds, and restoring
// the stored meal at load.
#include "app/fitness/orvo_meal_generator.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "tests/fitness/pages/fitness_page_fixture.h"

using namespace orvo::test;

namespace {

// Adds the steps the Diet tests share on top of the page fixture. The helpers that assert must
// return void, and a failed ASSERT in them ends the helper but not the test that called it.
class FitnessMealsTest : public FitnessPageFixture {
 public:
  void openDiet() {
    open();
    chooseTab(1);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diet-generate")) != nullptr; }));
  }
  // Clicks and waits until whatever it started has been written.
  void clickAndSettle(const QString& name) {
    // Read before the click: a quick write could finish before a later reading, and the wait would
    // then never see the count rise.
    const int before = gate.finished();
    click(name);
    // Both conditions are needed. Right after the click no save may have begun, so pendingSaves()
    // could still be 0; and the gate counts a write as finished inside the writer, before the page
    // need have taken in the result. A click that writes nothing times out here, so use click()
    // for those.
    ASSERT_TRUE(waitUntil([&] { return gate.finished() > before && page->pendingSaves() == 0; })) << name.toStdString();
  }
  void generate() { clickAndSettle(QStringLiteral("diet-generate")); }
  QString dateButton() { return find<OrvoButton>(QStringLiteral("diet-plan-date"))->text(); }
};

TEST_F(FitnessMealsTest, GenerationsCountFromTheChipAndSeedWithToday) {
  openDiet();
  generate();
  generate();
  // The counter holds the next index to use. Two generations used 0 and 1, so it stands at 2 while
  // the meal shown carries 1.
  EXPECT_EQ(page->generationCounter(), 2);
  ASSERT_TRUE(page->suggestion().has_value());
  EXPECT_EQ(page->suggestion()->generationIndex, 1);
  const OrvoFoodCatalog catalog = OrvoFoodCatalog::fromAsset();
  OrvoMealInput input;
  // The fixture's clock is at 10 June 2026. The meal type is left at its default, which has to
  // agree with the page's starting breakfast, because the type is part of the id.
  input.seed = QStringLiteral("2026-06-10");
  input.generationIndex = 1;
  EXPECT_EQ(page->suggestion()->id, OrvoMealGenerator::generate(catalog, input).suggestion->id);
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("diet-generate"))->text(), QStringLiteral("Regenerate ingredients"));

  // Planning for tomorrow still seeds with today.
  click(QStringLiteral("diet-next-day"));
  click(QStringLiteral("diet-meal-type-breakfast"));
  // Breakfast was already the chosen type, yet pressing its chip starts over: the suggestion goes,
  // the counter returns to 0 and the ingredients disappear.
  ASSERT_TRUE(waitUntil([&] { return !page->suggestion().has_value(); }));
  EXPECT_EQ(page->generationCounter(), 0);
  EXPECT_EQ(find(QStringLiteral("diet-ingredients")), nullptr);
  generate();
  // The seed in this input is still 2026-06-10, although the meal is aimed at 2026-06-11. An equal
  // id therefore proves that the chosen day does not enter the seed.
  input.generationIndex = 0;
  EXPECT_EQ(page->suggestion()->id, OrvoMealGenerator::generate(catalog, input).suggestion->id);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("diet-lock-target"))->text(), QStringLiteral("Breakfast \u00b7 2026-06-11"));
}

TEST_F(FitnessMealsTest, ALockedIngredientStaysUntilItsAllergenIsExcluded) {
  openDiet();
  // Find a meal whose second ingredient carries an allergen, so excluding it matters.
  QString allergen;
  // The clock is fixed and each try raises the generation by one, so the search takes the same
  // path on each run with the same catalog. It stops on the first match, which leaves that meal on
  // the page for the steps below.
  for (int tries = 0; tries < 40 && allergen.isEmpty(); ++tries) {
    generate();
    const OrvoFood& second = page->suggestion()->components[1].food;
    if (!second.allergens.isEmpty()) allergen = second.allergens.first();
  }
  ASSERT_FALSE(allergen.isEmpty());
  const QString kept = page->suggestion()->components[1].food.id;
  // The widget name counts from 0 and the role from 1, so lock-1 belongs to "choice 2". Locking is
  // itself saved, hence the wait for a write.
  clickAndSettle(QStringLiteral("diet-ingredient-lock-1"));
  EXPECT_EQ(page->currentState().activeMeal()->lockedRoles(), QStringList{QStringLiteral("choice 2")});
  EXPECT_NE(button(QStringLiteral("Unlock choice 2")), nullptr);
  generate();
  EXPECT_EQ(page->suggestion()->components[1].food.id, kept);

  click(QStringLiteral("diet-food-needs"));
  clickAndSettle(QStringLiteral("diet-allergen-") + allergen);
  EXPECT_TRUE(page->currentState().excludedAllergens().contains(allergen));
  const QString shown = page->suggestion()->id;
  // Taken after the exclusion has been written, so any later difference could come just from the
  // refused generation.
  const QByteArray before = stateBytes();
  // A plain click, because the refusal writes nothing and clickAndSettle would wait in vain. The
  // sentence expected next is the generator's own for a locked food that is excluded.
  click(QStringLiteral("diet-generate"));
  ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("choice 2 is no longer eligible."); })) << snackText().toStdString();
  EXPECT_EQ(page->suggestion()->id, shown);
  EXPECT_EQ(stateBytes(), before);
}

TEST_F(FitnessMealsTest, LockingForTomorrowListsItUpcomingAndASecondLockAsksFirst) {
  openDiet();
  click(QStringLiteral("diet-next-day"));
  ASSERT_TRUE(waitUntil([&] { return dateButton() == QStringLiteral("Meal date: 2026-06-11"); }));
  generate();
  // Copied before locking, since the next generation replaces the suggestion and these names are
  // needed to tell the kept plan from the replaced one.
  const QStringList first = [&] {
    QStringList names;
    for (const OrvoMealComponent& c : page->suggestion()->components) names << c.food.name;
    return names;
  }();
  clickAndSettle(QStringLiteral("diet-lock-meal"));
  EXPECT_EQ(snackText(), QStringLiteral("Breakfast locked for 2026-06-11."));
  EXPECT_NE(find(QStringLiteral("planned-meal-2026-06-11-breakfast")), nullptr);
  EXPECT_NE(find(QStringLiteral("planned-day-2026-06-11")), nullptr);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("diet-section-title"))->text(), QStringLiteral("My Diet \u00b7 Selected day"));

  // A different breakfast for the same day: kept, then replaced.
  generate();
  click(QStringLiteral("diet-lock-meal"));
  click(QStringLiteral("Keep current"));
  // Declining saves nothing, so there is no write to wait for; the lock button being visible and
  // enabled again marks the end of the question.
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diet-lock-meal")) && find(QStringLiteral("diet-lock-meal"))->isEnabled(); }));
  EXPECT_EQ(page->currentState().plannedMealFor(QStringLiteral("2026-06-11"), OrvoDailyMealSlot::breakfast)->ingredientNames, first);
  click(QStringLiteral("diet-lock-meal"));
  // The second lock press just opens the question. The write belongs to "Replace", so the count is
  // taken between the two clicks.
  const int before = gate.finished();
  click(QStringLiteral("Replace"));
  ASSERT_TRUE(waitUntil([&] { return gate.finished() > before && page->pendingSaves() == 0; }));
  EXPECT_NE(page->currentState().plannedMealFor(QStringLiteral("2026-06-11"), OrvoDailyMealSlot::breakfast)->ingredientNames, first);
  ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Breakfast locked for 2026-06-11."); }));

  // Back on today the day is under "Upcoming planned days".
  click(QStringLiteral("diet-previous-day"));
  ASSERT_TRUE(waitUntil([&] { return dateButton() == QStringLiteral("Meal date: 2026-06-10 \u00b7 Today"); }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("diet-section-title"))->text(), QStringLiteral("My Diet \u00b7 Today"));
  // Today itself has no planned meal, so its empty note shows while tomorrow's plan is listed as
  // upcoming.
  EXPECT_NE(find(QStringLiteral("diet-selected-empty")), nullptr);
  EXPECT_NE(find(QStringLiteral("planned-day-2026-06-11")), nullptr);
  EXPECT_EQ(find(QStringLiteral("diet-upcoming-empty")), nullptr);
  EXPECT_EQ(OrvoFitnessStore::decode(stateBytes()), page->currentState());
}

TEST_F(FitnessMealsTest, TheMealDaysStopAtTheirBounds) {
  struct Case {
    QDate today;
    const char* disabled;
    const char* enabled;
  };
  // Today is placed on the first and then the last allowed day. At each end the button leading
  // outward is disabled and the one leading back inward still works.
  for (const Case& c : {Case{QDate(1900, 1, 1), "diet-previous-day", "diet-next-day"},
                        Case{QDate(2200, 12, 31), "diet-next-day", "diet-previous-day"}}) {
    SCOPED_TRACE(c.disabled);
    clock = QDateTime(c.today, QTime(12, 0));
    openDiet();
    EXPECT_FALSE(find(QString::fromUtf8(c.disabled))->isEnabled());
    EXPECT_TRUE(find(QString::fromUtf8(c.enabled))->isEnabled());
    // Removes the page before the next round moves the clock it reads; openDiet() then builds a
    // new one.
    window.reset();
  }
}

TEST_F(FitnessMealsTest, TheStoredMealComesBackOnlyWhenEveryFoodIsStillThere) {
  const OrvoFoodCatalog catalog = OrvoFoodCatalog::fromAsset();
  OrvoMealInput input;
  input.mealType = OrvoMealType::lunch;
  input.seed = QStringLiteral("2026-06-01");
  input.generationIndex = 4;
  const OrvoMealSuggestion lunch = *OrvoMealGenerator::generate(catalog, input).suggestion;
  QList<OrvoStoredMeal::RoleFood> foods;
  // Stored meals keep role and food id pairs, not the foods, which is why a restored meal depends
  // on the catalog still having each id.
  for (const OrvoMealComponent& c : lunch.components) foods.append({c.role, c.food.id});
  struct Case {
    const char* name;
    bool missing;
  };
  for (const Case c : {Case{"all foods", false}, Case{"one food gone", true}}) {
    SCOPED_TRACE(c.name);
    QList<OrvoStoredMeal::RoleFood> stored = foods;
    // One unknown id among the five is enough to withhold the whole meal; it is not restored with
    // a gap.
    if (c.missing) stored[2].second = QStringLiteral("no_such_food");
    OrvoFitnessState::Changes changes;
    changes.activeMeal = OrvoStoredMeal(lunch.id, QStringLiteral("lunch"), stored, {}, 4);
    // Must come before openDiet(), because the page reads the file while it loads.
    writeState(OrvoFitnessState().copyWith(changes));
    openDiet();
    EXPECT_EQ(page->mealType(), OrvoMealType::lunch);
    // The stored index is 4, so the next generation is 5. The type and the counter come back in
    // both cases; just the suggestion depends on the foods.
    EXPECT_EQ(page->generationCounter(), 5);
    EXPECT_EQ(page->suggestion().has_value(), !c.missing);
    EXPECT_EQ(find(QStringLiteral("diet-ingredients")) != nullptr, !c.missing);
    EXPECT_TRUE(find<OrvoChip>(QStringLiteral("diet-meal-type-lunch"))->isSelected());
    window.reset();
  }
}

}  // namespace
