#include "app/files/orvo_files_registration.h"

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_orbs_screen.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/ports/orvo_root_ports.h"  // before the program pages, which use its ports
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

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
  // The Doda manager's neighbours register after this call, so they are read when a page is made.
  const OrvoShellRegistry* shell = &registry;
  registry.pages.set<OrvoFileOrbsScreenInputs>([shell](const OrvoFileOrbsScreenInputs& in) {
    auto services = std::make_shared<OrvoFileOrbServices>();
    services->neighbours = shell->fileOrbs;
    if (services->neighbours.helix) services->helix = services->neighbours.helix();
    services->makeSharedFiles = [shell](const OrvoSharedFilesPageInputs& page) { return shell->pages.make(page); };
    services->makeHelixVault = [shell](const OrvoHelixVaultPageInputs& page) { return shell->pages.make(page); };
    services->media = shell->fileMedia;
    orvo::files::FileOrbsInputs inputs;
    inputs.authController = in.auth;
    inputs.services = std::move(services);
    return orvo::files::orvoMakeFileOrbsPage(std::move(inputs));
  });
}
