// Opening a launcher destination through the home's route layer, to the first painted frame of
// the framed page in its new tab, against pushing the same bare page onto a plain stacked widget
// and painting it.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>

#include <qcoro/qcorotask.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

const QSize kSize(1280, 720);

// Handling one event can post others, so several passes are made to let such follow-up work run
// too.
void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The page both sides open: a few lines of text.
QWidget* barePage() {
  // Returned without a parent, so whoever receives it has to take it over or delete it. The lines
  // of text become its children through the layout.
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  for (int i = 0; i < 12; ++i) column->addWidget(new OrvoText(QStringLiteral("In the beginning was the Word, line %1").arg(i)));
  return page;
}

// A complete home inside its tab host, built from the services it needs. auth is declared before
// scope and so is destroyed after it, which keeps the plain pointer given to the home valid while
// the widgets are torn down.
struct TabbedHome {
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  OrvoTamberloPresentation scope{OrvoTamberloPresentation::Values{}};
  OrvoRingPressTabHost* host = nullptr;
  QPointer<RealOrvoHome> home;

  TabbedHome() {
    auto registry = std::make_shared<OrvoShellRegistry>();
    // Registers the bare page as the Bible page's builder, so both benchmarks open the same
    // content and the difference lies in the route around it.
    registry->pages.set<OrvoLiteBibleInputs>([](const OrvoLiteBibleInputs&) { return barePage(); });
    OrvoRingPressTabHost::Inputs tabs;
    // Captures this, so the object must stay where it was built for as long as the host may call
    // the builder.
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
    // The home may be built only on a later turn of the event loop. The wait gives up after 200
    // rounds, so the caller has to test home before using it.
    for (int i = 0; i < 200 && !home; ++i) settle();
  }
};

void render(QWidget& widget, QImage& target) {
  // Clears the last frame first, because widgets that leave areas unpainted would otherwise show
  // it through.
  target.fill(Qt::transparent);
  widget.render(&target);
}

void BM_BarePageOnStack(benchmark::State& state) {
  QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
  QStackedWidget stack;
  stack.resize(kSize);
  // An empty page to fall back on, so every iteration starts from the same stack once its page is
  // removed.
  stack.addWidget(new QWidget);
  stack.show();
  settle();
  for (auto _ : state) {
    QWidget* page = barePage();
    stack.addWidget(page);
    stack.setCurrentWidget(page);
    render(stack, target);
    benchmark::ClobberMemory();
    state.PauseTiming();
    // removeWidget only takes the page out of the stack and does not delete it, hence the delete.
    // Both are outside the timing.
    stack.removeWidget(page);
    delete page;
    state.ResumeTiming();
  }
}

void BM_OpenRingPressDestination(benchmark::State& state) {
  QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
  TabbedHome tabbed;
  if (!tabbed.home) {
    state.SkipWithError("the home did not start");
    return;
  }
  for (auto _ : state) {
    // The task is kept for the whole iteration but not awaited. The loop below watches the host
    // instead, so timing follows the page's appearance and not the end of the opener.
    QCoro::Task<void> opening = RealOrvoHomeOpeners(*tabbed.home).openRingPressDestination(QStringLiteral("faith/bible"));
    // The tab's page stack takes the route on the next turns of the event loop.
    while (!tabbed.host->showsPage()) QCoreApplication::processEvents();
    // One more turn lets work posted while the page appeared run before it is painted.
    QCoreApplication::processEvents();
    render(tabbed.scope, target);
    benchmark::ClobberMemory();
    state.PauseTiming();
    // Without the return to the home, showsPage() would still be true in the next iteration and
    // the wait above would end before anything had opened.
    tabbed.host->showHome();
    settle();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_BarePageOnStack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenRingPressDestination)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  // Set before the application is created, so whatever looks up HOME finds the temporary folder.
  // That folder is declared before app and is removed after it.
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_OpenRingPressDestination", "BM_BarePageOnStack", "Favourite to its framed page's first frame"}});
}
