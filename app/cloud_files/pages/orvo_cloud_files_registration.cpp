#include "app/cloud_files/pages/orvo_cloud_files_registration.h"

#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/pages/orvo_quorrel_cloud_orbit_gateway.h"
#include "app/shell/ports/orvo_shell_registry.h"

void orvoRegisterCloudFiles(OrvoShellRegistry& registry) {
  const OrvoShellRegistry* shell = &registry;
  registry.fileOrbs.makeCloudGateway = [shell](OrvoAuthController* auth,
                                               const QString& home) -> std::shared_ptr<OrvoCloudOrbitGateway> {
    if (!auth) return nullptr;
    OrvoOrbBackend backend = OrvoOrbBackend::fromBuild(auth->config().functionsBaseUrl);
    if (!backend.isComplete()) return nullptr;  // a build without the cloud has no Cloud Orbits
    backend.ssl = auth->config().sslConfiguration;
    OrvoCloudOrbitServices services;
    if (shell->fileOrbs.helix) services.helix = shell->fileOrbs.helix();
    services.makeHelixVault = [shell](const OrvoHelixVaultPageInputs& page) { return shell->pages.make(page); };
    return std::make_shared<OrvoQuorrelCloudOrbitGateway>(auth, home, std::move(backend), std::move(services));
  };
}
