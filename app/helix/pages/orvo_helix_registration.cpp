#include "app/helix/pages/orvo_helix_registration.h"

#include "app/helix/pages/orvo_helix_pages.h"
#include "app/shell/ports/orvo_shell_registry.h"

namespace {

class HelixFacade final : public OrvoHelixFacade {
 public:
  explicit HelixFacade(OrvoHelixEnvironment environment) : environment_(std::move(environment)) {}

  QCoro::Task<void> openLocal(QWidget* context, OrvoAuthController* auth, QString file) override {
    return orvoOpenHelixLocal(context, auth, std::move(file), environment_);
  }
  QCoro::Task<std::optional<OrvoHelixTarget>> chooseFile(QWidget* context, OrvoAuthController* auth, QList<OrvoHelixChoice> choices,
                                                         OrvoStorageValidation validateStorage,
                                                         std::function<QCoro::Task<void>(QString file)> importLocal) override {
    return showOrvoHelixFileChooser(context, auth, std::move(choices), std::move(importLocal), std::move(validateStorage),
                                    environment_);
  }
  QCoro::Task<bool> cloudImport(QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                OrvoStorageValidation validateStorage) override {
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

}  // namespace

std::shared_ptr<OrvoHelixFacade> orvoMakeHelixFacade(OrvoHelixEnvironment environment) {
  return std::make_shared<HelixFacade>(std::move(environment));
}

void orvoRegisterHelix(OrvoShellRegistry& registry) {
  const OrvoShellRegistry* shell = &registry;
  OrvoHelixEnvironment environment;
  // The home's location factory, read at each check: empty until the device program registers.
  environment.makeLocation = [shell]() -> std::unique_ptr<OrvoLocationServicePort> {
    return shell->home.makeLocationService ? shell->home.makeLocationService() : nullptr;
  };
  // The media hooks are read when a file page asks, so the order of registration does not matter.
  registry.fileOrbs.helix = [shell, environment] {
    OrvoHelixEnvironment current = environment;
    current.media = shell->fileMedia;
    return orvoMakeHelixFacade(std::move(current));
  };
}
