// Switches on the home, by the interface thread's CPU time to the first frame after them: a tab
// switch between the home and an open page tab, and a style switch between Royal Linen and Cloud
// White. Each is measured against a repaint of the window in the state the switch lands in: the
// frame the switch has to paint anyway, so the ratio is what the switch adds to one frame.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

namespace {

const QSize kSize(1280, 720);

void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The page the second tab shows: a few lines of text.
QWidget* barePage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  for (int i = 0; i < 12; ++i) column->addWidget(new OrvoText(QStringLiteral("In the beginning was the Word, line %1").arg(i)));
  return page;
}

// The home on the tab host, as the host window shows it.
struct TabbedHome {
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  OrvoTamberloPresentation scope{OrvoTamberloPresentation::Values{}};
  OrvoRingPressTabHost* host = nullptr;
  QPointer<RealOrvoHome> home;
  QImage frame{kSize, QImage::Format_ARGB32_Premultiplied};

  TabbedHome() {
    auto registry = std::make_shared<OrvoShellRegistry>();
    registry->pages.set<OrvoLiteBibleInputs>([](const OrvoLiteBibleInputs&) { return barePage(); });
    OrvoRingPressTabHost::Inputs tabs;
    tabs.homeBuilder = [this, registry]() -> QWidget* {
      OrvoHomeShellInputs inputs;
      inputs.authController = auth.get();
      RealOrvoHomeServices services;
      services.registry = registry;
      auto* built = new RealOrvoHome(inputs, std::move(services));
      home = built;
      return built;
    };
    auto* messenger = new OrvoMessenger;
    host = new OrvoRingPressTabHost(std::move(tabs));
    messenger->setChild(host);
    scope.setChild(messenger);
    scope.resize(kSize);
    scope.show();
    for (int i = 0; i < 200 && !home; ++i) settle();
    // The scripture card's text loads once; every frame measured shows it.
    for (int i = 0; i < 400; ++i) settle();
    draw();
  }

  // A page tab after the home, then the home again in front.
  bool openPageTab() {
    if (!home) return false;
    QCoro::Task<void> opening = RealOrvoHomeOpeners(*home).openRingPressDestination(QStringLiteral("faith/bible"));
    if (!orvoPumpUntil([this] { return host->showsPage(); })) return false;
    settle();
    draw();
    host->showHome();
    settle();
    draw();
    return host->tabIds().size() == 2 && host->activeIndex() == 0;
  }

  void toggleTab() {
    if (host->activeIndex() == 0) {
      host->desktopForward();
    } else {
      host->showHome();
    }
  }

  void setStyle(OrvoTamberloVisualStyle style) {
    OrvoTamberloPresentation::Values values = scope.values();
    values.visualStyle = style;
    scope.setValues(values);
  }

  void draw() {
    frame.fill(Qt::transparent);
    scope.render(&frame);
  }
};

OrvoTamberloVisualStyle otherStyle(OrvoTamberloVisualStyle style) {
  return style == OrvoTamberloVisualStyle::royalLinen ? OrvoTamberloVisualStyle::cloudWhite
                                                      : OrvoTamberloVisualStyle::royalLinen;
}

// Arg 0: the switch, its first frame timed. Arg 1: the anchor, the switch made untimed and only
// the next repaint timed.
void BM_TabSwitch(benchmark::State& state) {
  TabbedHome tabbed;
  if (!tabbed.openPageTab()) {
    state.SkipWithError("the page tab did not open");
    return;
  }
  const bool anchor = state.range(0) == 1;
  int landed = 0;
  for (auto _ : state) {
    const int before = tabbed.host->activeIndex();
    if (anchor) {
      tabbed.toggleTab();
      settle();
      tabbed.draw();
    }
    const double start = orvoThreadCpuSeconds();
    if (!anchor) {
      tabbed.toggleTab();
      settle();
    }
    tabbed.draw();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    landed += tabbed.host->activeIndex() != before;
  }
  if (landed != state.iterations()) state.SkipWithError("a switch did not change the tab");
}

void BM_StyleSwitch(benchmark::State& state) {
  TabbedHome tabbed;
  if (!tabbed.home) {
    state.SkipWithError("the home did not start");
    return;
  }
  const bool anchor = state.range(0) == 1;
  int landed = 0;
  for (auto _ : state) {
    const OrvoTamberloVisualStyle next = otherStyle(tabbed.scope.visualStyle());
    if (anchor) {
      tabbed.setStyle(next);
      settle();
      tabbed.draw();
    }
    const double start = orvoThreadCpuSeconds();
    if (!anchor) {
      tabbed.setStyle(next);
      settle();
    }
    tabbed.draw();
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    landed += tabbed.scope.visualStyle() == next;
  }
  if (landed != state.iterations()) state.SkipWithError("a switch did not change the style");
}

BENCHMARK(BM_TabSwitch)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StyleSwitch)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The home reads its preferences under HOME: a private one for the run.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_TabSwitch/0/manual_time", "BM_TabSwitch/1/manual_time",
                             "tab switch to its first frame (anchor: a repaint of the tab it lands on)"},
                            {"BM_StyleSwitch/0/manual_time", "BM_StyleSwitch/1/manual_time",
                             "style switch to its first frame (anchor: a repaint in the new style)"}});
}
