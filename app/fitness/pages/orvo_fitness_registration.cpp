#include "app/fitness/pages/orvo_fitness_registration.h"

#include "app/fitness/pages/orvo_fitness_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterFitness(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoFitnessPageInputs>(
      [](const OrvoFitnessPageInputs& inputs) -> QWidget* { return new OrvoFitnessPage(inputs.now); });
}
