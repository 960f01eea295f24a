#include "app/files/orvo_files_registration.h"

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/shell/ports/orvo_shell_registry.h"

void orvoRegisterFiles(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoFileManagerPageInputs>([](const OrvoFileManagerPageInputs& in) {
    OrvoFileManagerInputs inputs;
    inputs.authController = in.authController;
    inputs.openers = in.media;
    return orvoMakeFileManagerPage(std::move(inputs));
  });
  registry.pages.set<OrvoFileViewerPageInputs>([](const OrvoFileViewerPageInputs& in) -> QWidget* {
    return new OrvoFileViewerScreen(in.path, {}, in.authController, in.media);
  });
}
