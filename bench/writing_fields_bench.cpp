// The writing layer's work on every frame and every second: one glow frame at 1920x1080 against one
// full-size radial-gradient fill, and the host's scan of 2,000 widgets holding 50 fields against
// QObject::findChildren over the same tree.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/common/orvo_clock.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/writing/orvo_vavu_ruvez_adaptive_text_engine.h"
#include "app/writing/orvo_vavu_ruvez_host.h"
#include "app/writing/orvo_vavu_ruvez_motion.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "tests/support/orvo_wait.h"

namespace {

const QSize kScreen(1920, 1080);

void BM_GlowFrame(benchmark::State& state) {
  QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    orvoVavuRuvezPaint(painter, kScreen, 0.5, 1, nullptr);
  }
}

// The anchor: one radial gradient over the whole frame.
void BM_RadialFill(benchmark::State& state) {
  QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QRadialGradient gradient(QPointF(960, 54), 0.65 * 1080);
    gradient.setColorAt(0, QColor(245, 243, 238, 4));
    gradient.setColorAt(1, QColor(245, 243, 238, 0));
    painter.fillRect(QRect(QPoint(0, 0), kScreen), gradient);
  }
}

class InstantEngine : public OrvoVavuRuvezTextEngine {
 public:
  QCoro::Task<OrvoVavuRuvezResult> correct(QString text, OrvoVavuRuvezContext) override {
    co_return OrvoVavuRuvezResult::settled(text.size());
  }
};

// 2,000 widgets: 50 rows of 38 plain widgets and one field each, under a host in a shown window.
struct Tree {
  Tree() : engine(instant, presence, std::nullopt) {
    orvo::test::waitFor(engine.observeTyping(0));
    host = new OrvoVavuRuvezHost(true, engine, presence, clock, settings, &window);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    for (int row = 0; row < 50; ++row) {
      auto* line = new QWidget;
      for (int i = 0; i < 38; ++i) new QWidget(line);
      column->addWidget(line);
      column->addWidget(new QLineEdit);
    }
    host->setChild(page);
    window.resize(1280, 720);
    host->resize(1280, 720);
    window.show();
    QCoreApplication::processEvents();
  }
  OrvoFakeClock clock;
  OrvoPlatformSettings settings;
  InstantEngine instant;
  OrvoVavuRuvezPresence presence;
  OrvoVavuRuvezAdaptiveTextEngine engine;
  QWidget window;
  OrvoVavuRuvezHost* host;
};

void BM_HostScan(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) tree.clock.advance(OrvoVavuRuvezHost::kScanMicros);  // one scan a second
}

// The anchor: every widget under the host, found once.
void BM_FindChildren(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) benchmark::DoNotOptimize(tree.host->findChildren<QWidget*>());
}

BENCHMARK(BM_GlowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadialFill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindChildren)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_GlowFrame", "BM_RadialFill", "glow frame at 1920x1080"},
                            {"BM_HostScan", "BM_FindChildren", "scan of 2,000 widgets and 50 fields"}});
}
