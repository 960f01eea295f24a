/*
 * Connects the Helix dialogs and the vault page to the shell by putting two factories into the
 * registry, one for the facade of the file screens and one for the page. Both keep a pointer to
 * the registry, which must therefore outlive them, and read its hooks when they are called and not
 * at registration. The facade passes each call on with a copy of its environment. The vault page
 * gets its sharing and import services as closures that hold such a copy too.
 */
#include "app/helix/pages/orvo_helix_registration.h"

#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/pages/orvo_cloud_orbit_screen.h"
#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/helix/pages/orvo_helix_vault_page.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

// Its methods are plain functions that hand back the task of the function they call. That function
// takes the environment by value, so a running operation does not need the facade to stay alive.
class HelixFacade final : public OrvoHelixFacade {
 public:
  explicit HelixFacade(OrvoHelixEnvironment environment) : environment_(std::move(environment)) {}

  QCoro::Task<void> openLocal(QWidget* context, OrvoAuthController* auth, QString file) override {
    return orvoOpenHelixLocal(context, auth, std::move(file), environment_);
  }
  QCoro::Task<std::optional<OrvoHelixTarget>> chooseFile(QWidget* context, OrvoAuthController* auth, QList<OrvoHelixChoice> choices,
                                                         OrvoStorageValidation validateStorage,
                                                         std::function<QCoro::Task<void>(QString file)> importLocal) override {
    // The two callbacks swap places here: the facade takes validateStorage before importLocal, the
    // chooser takes them the other way round.
    return showOrvoHelixFileChooser(context, auth, std::move(choices), std::move(importLocal), std::move(validateStorage),
                                    environment_);
  }
  QCoro::Task<bool> cloudImport(QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                OrvoStorageValidation validateStorage) override {
    // Passing no pending entry starts a new import. Resuming an unfinished one goes through the
    // vault page's importFile below.
    return showOrvoHelixCloudImport(context, auth, std::move(file), std::move(home), std::nullopt, std::move(validateStorage),
                                    environment_);
  }
  QCoro::Task<std::optional<QByteArray>> cloudBytes(QWidget* context, OrvoAuthController* auth, OrvoHelixTarget target) override {
    return orvoHelixCloudBytes(context, auth, std::move(target), environment_);
  }
  QCoro::Task<std::optional<QByteArray>> localBytes(QWidget* context, OrvoAuthController* auth, QString file) override {
    return orvoHelixLocalBytes(context, auth, std::move(file), environment_);
  }

 private:
  OrvoHelixEnvironment environment_;
};

// The vault page as both callers open it: without a chooser of their own (the Doda screen) it
// chooses with the cloud orbits' phone-file picker at the home folder.
QWidget* makeVaultPage(OrvoHelixVaultPageInputs inputs, OrvoHelixEnvironment environment) {
  if (!inputs.pickFile) {
    // Copied out because inputs is moved into the page at the end, while the picker runs later.
    const QString home = inputs.home;
    inputs.pickFile = [home](QWidget* context) { return orvo::cloud_files::pickCloudUploadFile(context, home); };
  }
  OrvoHelixVaultPageServices services;
  services.environment = environment;
  // Returns the task and is not a coroutine itself. With a co_await in it, the captured
  // environment would be read from the closure after the wait, and the closure would have to live
  // that long.
  services.shareFile = [environment](QWidget* context, OrvoAuthController* auth, OrvoOrbFile file) -> QCoro::Task<void> {
    orvo::cloud_files::ShareFileServices share;
    // Without an account the backend keeps its default. With one, the address and the TLS settings
    // come from the same configuration.
    if (auth) {
      share.backend = OrvoOrbBackend::fromBuild(auth->config().functionsBaseUrl);
      share.backend.ssl = auth->config().sslConfiguration;
    }
    // Lets the share dialog get the plain bytes of a protected cloud file through Helix
    // verification.
    share.helixCloudBytes = [environment](QWidget* at, OrvoAuthController* owner, OrvoHelixTarget target) {
      return orvoHelixCloudBytes(at, owner, std::move(target), environment);
    };
    return showOrvoShareFile(context, auth, std::move(file), std::nullopt, std::move(share));
  };
  services.importFile = [environment](QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                      std::optional<nlohmann::ordered_json> pending) {
    // No storage validation is supplied on this path, so a default-constructed one is passed. The
    // pending entry goes through, which lets the page resume an unfinished import.
    return showOrvoHelixCloudImport(context, auth, std::move(file), std::move(home), std::move(pending), {}, environment);
  };
  return new OrvoHelixVaultPage(std::move(inputs), std::move(services));
}

}  // namespace

std::shared_ptr<OrvoHelixFacade> orvoMakeHelixFacade(OrvoHelixEnvironment environment) {
  return std::make_shared<HelixFacade>(std::move(environment));
}

void orvoRegisterHelix(OrvoShellRegistry& registry) {
  const OrvoShellRegistry* shell = &registry;
  OrvoHelixEnvironment environment;
  // The home's location factory, read at each check: empty until the device program registers.
  environment.makeLocation = [shell]() -> std::unique_ptr<OrvoLocationServicePort> {
    // Calling an empty std::function would throw, so it is tested first. Null is the agreed value
    // for a device without location hardware.
    return shell->home.makeLocationService ? shell->home.makeLocationService() : nullptr;
  };
  // The media hooks are read when a file page asks, so the order of registration does not matter.
  registry.fileOrbs.helix = [shell, environment] {
    // The media hooks are fixed in this copy, so a facade already handed out does not see later
    // changes to them. The location factory is still looked up at each check.
    OrvoHelixEnvironment current = environment;
    current.media = shell->fileMedia;
    return orvoMakeHelixFacade(std::move(current));
  };
  registry.pages.set<OrvoHelixVaultPageInputs>([shell, environment](const OrvoHelixVaultPageInputs& inputs) -> QWidget* {
    OrvoHelixEnvironment current = environment;
    current.media = shell->fileMedia;
    return makeVaultPage(inputs, std::move(current));
  });
}
