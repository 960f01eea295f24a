#include "app/files/orvo_files_registration.h"

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/shell/ports/orvo_shell_registry.h"

namespace {

// The caller's hooks when it gave any, else the media programs' from the registry.
OrvoFileMediaHooks mediaHooks(const OrvoFileMediaHooks& given, const OrvoShellRegistry& registry) {
  return given.isPlayableMedia || given.openMedia ? given : registry.fileMedia;
}

}  // namespace

void orvoRegisterFiles(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoFileManagerPageInputs>([&registry](const OrvoFileManagerPageInputs& in) {
    OrvoFileManagerInputs inputs;
    inputs.authController = in.authController;
    inputs.openers = mediaHooks(in.media, registry);
    return orvoMakeFileManagerPage(std::move(inputs));
  });
  registry.pages.set<OrvoFileViewerPageInputs>([&registry](const OrvoFileViewerPageInputs& in) -> QWidget* {
    return new OrvoFileViewerScreen(in.path, {}, in.authController, mediaHooks(in.media, registry));
  });
}
