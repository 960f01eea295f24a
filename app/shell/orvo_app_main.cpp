#include "app/shell/orvo_app_main.h"

#include <QtCore/QDir>
#include <QtCore/QThreadPool>
#include <QtGui/QPalette>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_asset_bundles.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/chrome/orvo_appearance.h"
#include "app/shell/orvo_service_settings.h"
#include "app/shell/orvo_shell_wiring.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/pinephone_platform.h"
#include "app/toolkit/orvo_first_frame.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "engine/engine.h"

OrvoAppRun::OrvoAppRun(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("orvoRoot"));
  // Until the root is in place the window shows the root's background.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(0xFF070B18));
  setPalette(palette);
}

OrvoAppRun::~OrvoAppRun() {
  // The root uses the run's controllers up to its last step.
  delete root_.data();
}

QCoro::Task<void> OrvoAppRun::start(OrvoStartupSources sources, VelmorOsPinephoneApp::Services services) {
  QPointer<OrvoAppRun> self(this);
  // 1. The toolkit: its fonts and its platform source.
  orvoLoadFonts();
  OrvoPlatformSettings::instance();
  // 2. The image cache's bounds, before any image decodes.
  configurePinephoneImageCache();
  // 3. The platform facts.
  const PinephonePlatformInfo platform = PinephonePlatformInfo::current();
  // 4. The account controller; the saved-session restore runs on in the background.
  const OrvoEnvironmentMap environment = orvoDesktopEnvironment(sources.environment);
  if (environment.value(QStringLiteral("ORVO_TEST_MODE")) == QLatin1String("true")) {
    auth_ = sources.signedOut();
  } else {
    auth_ = sources.create();
  }
  // 5. The appearance.
  auto appearance = co_await OrvoAppearanceController::restore();
  if (!self) co_return;
  appearance_ = std::move(appearance);
  // 6. The text size, from HOME (or the working directory).
  auto textSize = co_await OrvoTextSizeController::restore(OrvoTextSizeController::fileFor(environment, sources.workingDirectory));
  if (!self) co_return;
  textSize_ = std::move(textSize);
  // 7. The root.
  VelmorOsPinephoneApp::Inputs inputs;
  inputs.platform = platform;
  inputs.shell = true;
  inputs.authController = auth_.get();
  inputs.profile = PinephonePerformanceProfile::efficiency();
  inputs.caffeinateController = &OrvoUnavailableCaffeinateController::instance();
  inputs.textSize = textSize_.get();
  inputs.appearance = appearance_.get();
  root_ = new VelmorOsPinephoneApp(std::move(inputs), std::move(services), this);
  root_->setGeometry(rect());
  root_->show();
  root_->setFocus();
}

void OrvoAppRun::resizeEvent(QResizeEvent*) {
  if (root_) root_->setGeometry(rect());
}

namespace orvo::shell {

namespace {

// How long the window's first frame may wait for a part still loading (the scripture card's
// chapter). A normal start has the chapter well before its widgets are built; a slow or failing
// load past this shows the window without it, and the part fills in on screen.
constexpr int kFirstFrameWaitMs = 400;

// The card awaits the same load and reports its failure.
QCoro::Task<void> preloadBible() {
  try {
    co_await OrvoBibleRepository::shared().load();
  } catch (...) {
  }
}

QCoro::Task<void> startRun(QPointer<OrvoAppRun> run, OrvoStartupSources sources, VelmorOsPinephoneApp::Services services) {
  try {
    co_await run->start(std::move(sources), std::move(services));
  } catch (...) {
    orvoLog("Startup", QStringLiteral("start-up failed: ") + orvoFailureTypeName(std::current_exception()));
  }
}

}  // namespace

QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch) { return orvoAppMain(launch, {}); }

QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch, std::function<std::unique_ptr<OrvoAuthController>()> signedOut) {
  return orvoAppMain(launch, std::move(signedOut), OrvoServiceSettings{});
}

QWidget* orvoAppMain(const orvo::engine::AppLaunch& launch, std::function<std::unique_ptr<OrvoAuthController>()> signedOut,
                     const OrvoServiceSettings& addresses) {
  // The large assets (Bible, study modules, fonts, colours) live in bundles beside the library.
  orvoRegisterAssetBundles(launch.assetFolder);
  // The home's scripture chapter is what its first frame waits for longest: its load starts before
  // anything is built, so the worker reads it while the widgets are made.
  preloadBible();
  if (orvo::engine::FirstFrameGate* gate = launch.firstFrame) {
    orvoSetFirstFrameGate({[gate] { return gate->holdFirstFrame(kFirstFrameWaitMs); },
                           [gate](int id) { gate->releaseFirstFrame(id); }});
  }
  // The raster engine splits each large fill over Qt's global pool and waits for the parts. The
  // app's work has a pool of its own, so one helper thread serves the splits: a frame no longer
  // starts and wakes a thread per core for its fills.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  auto* run = new OrvoAppRun;
  orvo::engine::MessengerEnd* messenger = launch.messenger;
  OrvoStartupSources sources;
  sources.environment = orvoProcessEnvironment();
  sources.workingDirectory = QDir::currentPath();
  sources.signedOut = [] { return OrvoAuthController::signedOut(); };
  if (signedOut) sources.signedOut = std::move(signedOut);
  sources.create = [messenger] {
    return messenger ? OrvoAuthController::create(*messenger) : OrvoAuthController::signedOut();
  };
  auto registry = std::make_shared<OrvoShellRegistry>();
  orvoWireShell(*registry, messenger, addresses);
  // The host's messenger outlives the run; the process-wide channels must not outlive its use.
  QObject::connect(run, &QObject::destroyed, [] {
    orvoUnwireShell();
    orvoSetFirstFrameGate({});
  });
  VelmorOsPinephoneApp::Services services;
  services.neighbours = registry->root;
  services.homeBuilder = [registry](const OrvoHomeShellInputs& inputs) -> QWidget* {
    RealOrvoHomeServices home;
    home.registry = registry;
    return new RealOrvoHome(inputs, std::move(home));
  };
  services.messenger = messenger;
  // Every step finishes at once on this build, so the root is in place before the first frame.
  startRun(run, std::move(sources), std::move(services));
  return run;
}

}  // namespace orvo::shell
