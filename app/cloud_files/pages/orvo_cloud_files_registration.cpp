/*
 * Puts the shared files page, the share dialog and the Cloud Orbit gateway within the shell's
 * reach by storing three functions in its registry. The functions keep a pointer to the registry
 * and read its Helix and page slots when they are called, not when they are stored. Backend
 * address and TLS settings come from the account controller's configuration, and the Helix facade
 * is passed on as an optional part.
 */
#include "app/cloud_files/pages/orvo_cloud_files_registration.h"

#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/pages/orvo_quorrel_cloud_orbit_gateway.h"
#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"
#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

// The Helix program's side, made when a page asks (null while it is not registered).
std::shared_ptr<OrvoHelixFacade> helixOf(const OrvoShellRegistry* shell) {
  return shell->fileOrbs.helix ? shell->fileOrbs.helix() : nullptr;
}

// auth is dereferenced at once, so callers test it for null first. shareHelixHooks is called in
// either case and gets a null facade while Helix is not registered.
orvo::cloud_files::ShareFileServices shareServices(const OrvoShellRegistry* shell, OrvoAuthController* auth) {
  orvo::cloud_files::ShareFileServices services;
  services.backend = OrvoOrbBackend::fromBuild(auth->config().functionsBaseUrl);
  services.backend.ssl = auth->config().sslConfiguration;
  orvo::cloud_files::shareHelixHooks(services, helixOf(shell));
  return services;
}

}  // namespace

void orvoRegisterCloudFiles(OrvoShellRegistry& registry) {
  // The stored functions capture this pointer, so the registry has to stay at its address for as
  // long as they can be called.
  const OrvoShellRegistry* shell = &registry;
  registry.pages.set<OrvoSharedFilesPageInputs>([shell](const OrvoSharedFilesPageInputs& in) -> QWidget* {
    orvo::cloud_files::QnmOrbsScreenServices services;
    // Without an account controller the backend keeps its default value and the page is still
    // made.
    if (in.authController) services.backend = shareServices(shell, in.authController).backend;
    services.helix = helixOf(shell);
    return new orvo::cloud_files::QnmOrbsScreen(in.authController, in.home, std::move(services));
  });
  registry.fileOrbs.showShareFile = [shell](QWidget* context, OrvoAuthController* auth, const QString& localFile) {
    if (auth) showOrvoShareFile(context, auth, std::nullopt, localFile, shareServices(shell, auth));
  };
  registry.fileOrbs.makeCloudGateway = [shell](OrvoAuthController* auth,
                                               const QString& home) -> std::shared_ptr<OrvoCloudOrbitGateway> {
    if (!auth) return nullptr;
    OrvoOrbBackend backend = OrvoOrbBackend::fromBuild(auth->config().functionsBaseUrl);
    if (!backend.isComplete()) return nullptr;  // a build without the cloud has no Cloud Orbits
    backend.ssl = auth->config().sslConfiguration;
    OrvoCloudOrbitServices services;
    services.helix = helixOf(shell);
    if (const std::shared_ptr<OrvoHelixFacade> helix = services.helix) {
      // The hook holds the facade by its own shared pointer. Without a facade it stays empty, so
      // users of the hook must test it before the call.
      services.helixCloudBytes = [helix](QWidget* context, OrvoAuthController* auth, OrvoHelixTarget target) {
        return helix->cloudBytes(context, auth, std::move(target));
      };
    }
    services.makeHelixVault = [shell](const OrvoHelixVaultPageInputs& page) { return shell->pages.make(page); };
    services.showShareCloudFile = [shell](QWidget* context, OrvoAuthController* owner, const OrvoOrbFile& file) {
      if (!owner) return;
      orvo::cloud_files::ShareFileServices share = shareServices(shell, owner);
      showOrvoShareFile(context, owner, file, std::nullopt, std::move(share));
    };
    return std::make_shared<OrvoQuorrelCloudOrbitGateway>(auth, home, std::move(backend), std::move(services));
  };
}
