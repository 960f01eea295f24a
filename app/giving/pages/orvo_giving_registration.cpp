/*
 * Registers a factory that makes a new OrvoSoravelPage, without a parent, from the inputs it
 * receives.
 */
#include "app/giving/pages/orvo_giving_registration.h"

#include "app/giving/pages/orvo_soravel_page.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterGiving(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoSoravelPageInputs>([](const OrvoSoravelPageInputs& inputs) -> QWidget* { return new OrvoSoravelPage(inputs); });
}
