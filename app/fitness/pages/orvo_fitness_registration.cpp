/*
 * Plugs the fitness feature into the shell registry by storing two callbacks, one that builds the
 * page and one that draws a workout plan as plain rows, so nothing is built or drawn until the
 * shell calls them.
 */
#include "app/fitness/pages/orvo_fitness_registration.h"

#include "app/fitness/orvo_daily_workout_plan.h"
#include "app/fitness/orvo_exercise_catalog.h"
#include "app/fitness/pages/orvo_fitness_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterFitness(OrvoShellRegistry& registry) {
  // Only the clock is handed over, and the page starts without a parent.
  registry.pages.set<OrvoFitnessPageInputs>(
      [](const OrvoFitnessPageInputs& inputs) -> QWidget* { return new OrvoFitnessPage(inputs.now); });
  // A report's workout resource: a fresh plan, each exercise by its display name.
  registry.rozezorir.workoutPlan = [](OrvoRozezorirWorkoutLevel level) {
    QList<OrvoRozezorirWorkoutItem> items;
    // Any level other than easy draws an intermediate plan.
    const OrvoWorkoutLevel drawn =
        level == OrvoRozezorirWorkoutLevel::easy ? OrvoWorkoutLevel::easy : OrvoWorkoutLevel::intermediate;
    for (const OrvoWorkoutItem& item : OrvoDailyWorkoutPlan::generate(drawn)) {
      const OrvoExercise* exercise = OrvoExerciseCatalog::byId(item.exerciseId());
      // An id the catalog doesn't know is shown as the name itself, so the row is kept and the
      // null pointer is never read.
      items.append({exercise ? exercise->name : item.exerciseId(), int(item.sets()),
                    orvoPrescriptionKindName(item.prescription().kind()), item.prescription().value()});
    }
    return items;
  };
}
