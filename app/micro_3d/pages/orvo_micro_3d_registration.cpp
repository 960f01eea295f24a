/*
 * Binds the Science Center page to its inputs type; each request builds a page from copied
 * options.
 */
#include "app/micro_3d/pages/orvo_micro_3d_registration.h"

#include "app/ports/orvo_shell_registry.h"

void orvoRegisterMicro3d(OrvoShellRegistry& registry, OrvoScienceCenterOptions options) {
  registry.pages.set<OrvoScienceCenterPageInputs>([options](const OrvoScienceCenterPageInputs& inputs) -> QWidget* {
    return new OrvoScienceCenterPage(inputs, options);
  });
}
