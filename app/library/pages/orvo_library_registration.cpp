#include "app/library/pages/orvo_library_registration.h"

#include "app/library/pages/orvo_codex_screen.h"
#include "app/library/pages/orvo_unity_learning_page.h"
#include "app/shell/ports/orvo_page_registry.h"
#include "app/shell/ports/orvo_program_pages.h"

void orvoRegisterLibrary(OrvoPageRegistry& registry) {
  registry.set<OrvoCodexScreenInputs>([](const OrvoCodexScreenInputs& inputs) -> QWidget* {
    return new OrvoCodexScreen(inputs.auth, inputs.owner);
  });
  registry.set<OrvoUnityLearningPageInputs>([](const OrvoUnityLearningPageInputs& inputs) -> QWidget* {
    return new OrvoUnityLearningPage(inputs.auth, inputs.uid);
  });
}
