// A full paint of the home (workspace, scripture card, persona bar, favourites bar over the
// backdrop) and the first frame after a night switch, against painting the bare backdrop at the
// same size in the same run.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include "app/account/orvo_auth_controller.h"
#include "app/shell/real_orvo_home.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

QSize sizeOf(const benchmark::State& state) { return state.range(0) == 0 ? QSize(1280, 720) : QSize(1920, 1080); }

void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// The bare backdrop: what every screen paints anyway.
struct Bare {
  OrvoTamberloPresentation scope{OrvoTamberloPresentation::Values{}};
  explicit Bare(QSize size) {
    scope.setChild(new OrvoTamberloBackdrop(new QWidget));
    scope.resize(size);
  }
};

struct Home {
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  OrvoTamberloPresentation scope{OrvoTamberloPresentation::Values{}};
  explicit Home(QSize size) {
    OrvoHomeShellInputs inputs;
    inputs.authController = auth.get();
    RealOrvoHomeServices services;
    services.registry = std::make_shared<OrvoShellRegistry>();
    scope.setChild(new OrvoTamberloBackdrop(new RealOrvoHome(inputs, std::move(services))));
    scope.resize(size);
    scope.show();
    // The scripture card's text loads once; the measured paints show Psalm 23.
    for (int i = 0; i < 400; ++i) settle();
  }
};

void render(QWidget& widget, QImage& target) {
  target.fill(Qt::transparent);
  widget.render(&target);
}

void BM_BareBackdrop(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Bare bare(sizeOf(state));
  render(bare.scope, target);
  for (auto _ : state) {
    render(bare.scope, target);
    benchmark::ClobberMemory();
  }
}

void BM_HomePaint(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Home home(sizeOf(state));
  render(home.scope, target);
  for (auto _ : state) {
    render(home.scope, target);
    benchmark::ClobberMemory();
  }
}

void BM_NightSwitchFirstFrame(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Home home(sizeOf(state));
  render(home.scope, target);
  bool night = false;
  for (auto _ : state) {
    night = !night;
    OrvoTamberloPresentation::Values values;
    values.night = night;
    home.scope.setValues(values);
    settle();
    render(home.scope, target);
    benchmark::ClobberMemory();
  }
}

#define SIZES ->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_BareBackdrop) SIZES;
BENCHMARK(BM_HomePaint) SIZES;
BENCHMARK(BM_NightSwitchFirstFrame) SIZES;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The home reads its preferences under HOME: a private one for the run.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_HomePaint/0", "BM_BareBackdrop/0", "BM_HomePaint 1280x720"},
                            {"BM_HomePaint/1", "BM_BareBackdrop/1", "BM_HomePaint 1920x1080"},
                            {"BM_NightSwitchFirstFrame/0", "BM_BareBackdrop/0", "BM_NightSwitchFirstFrame 1280x720"},
                            {"BM_NightSwitchFirstFrame/1", "BM_BareBackdrop/1", "BM_NightSwitchFirstFrame 1920x1080"}});
}
