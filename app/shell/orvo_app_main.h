// The app's entry point: start-up in its fixed order, then the root component.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/shell/velmor_os_pinephone_app.h"

class OrvoAppearanceController;
class OrvoAuthController;
class OrvoTextSizeController;
struct OrvoServiceSettings;

namespace orvo::engine {
struct AppLaunch;
}

// What start-up reads from its surroundings; the defaults are the process's.
struct OrvoStartupSources {
  OrvoEnvironmentMap environment;  // the raw process environment
  QString workingDirectory;
  std::function<std::unique_ptr<OrvoAuthController>()> signedOut;  // OrvoAuthController::signedOut
  std::function<std::unique_ptr<OrvoAuthController>()> create;     // OrvoAuthController::create over the vault
};

// The widget the engine shows. It owns the controllers start-up makes, which belong to the run and
// outlive the root.
class OrvoAppRun : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoAppRun(QWidget* parent = nullptr);
  ~OrvoAppRun() override;

  // The start-up steps in order; the root is shown only after the last one.
  QCoro::Task<void> start(OrvoStartupSources sources, VelmorOsPinephoneApp::Services services);

  VelmorOsPinephoneApp* root() const { return root_; }
  OrvoAuthController* authController() const { return auth_.get(); }
  OrvoTextSizeController* textSize() const { return textSize_.get(); }
  OrvoAppearanceController* appearance() const { return appearance_.get(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<OrvoAuthController> auth_;
  std::unique_ptr<OrvoAppearanceController> appearance_;
  std::unique_ptr<OrvoTextSizeController> textSize_;
  QPointer<VelmorOsPinephoneApp> root_;
};

namespace orvo::shell {

QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch);
// The same start-up with the signed-out account controller made by `signedOut` (a test's, over its
// own backend) instead of the build's.
QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch, std::function<std::unique_ptr<OrvoAuthController>()> signedOut);
// And with the outside services' addresses `addresses` gives in place of the build's (a test's
// loopback servers). Fixed for the run.
QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch, std::function<std::unique_ptr<OrvoAuthController>()> signedOut,
                     const OrvoServiceSettings& addresses);

}  // namespace orvo::shell
