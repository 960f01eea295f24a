// Painting the full page backdrop of each style, cold (a new backdrop: its layer is shared once
// painted), unseen (a size no backdrop has painted) and cached, and a frosted surface over it,
// against filling the same rectangle with one colour.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <map>

#include "app/theme/tamberlo_material.h"

namespace {

using Style = OrvoTamberloVisualStyle;

QSize sizeOf(const benchmark::State& state) { return state.range(0) == 0 ? QSize(1280, 720) : QSize(1920, 1080); }

struct Stage {
  OrvoTamberloPresentation scope;
  OrvoTamberloBackdrop* backdrop;
  QWidget* page = new QWidget;
  Stage(Style style, QSize size) : scope({.visualStyle = style}) {
    backdrop = new OrvoTamberloBackdrop(page);
    scope.setChild(backdrop);
    scope.resize(size);
  }
};

void paint(Stage& stage, QImage& target) {
  target.fill(Qt::transparent);
  stage.scope.render(&target);
}

void BM_FillAnchor(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&target);
    p.fillRect(target.rect(), QColor(0xF0, 0xEB, 0xDD));
    benchmark::ClobberMemory();
  }
}

void backdrop(benchmark::State& state, Style style, bool cached) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Stage warm(style, sizeOf(state));
  paint(warm, target);
  for (auto _ : state) {
    if (cached) {
      paint(warm, target);
    } else {
      Stage cold(style, sizeOf(state));
      paint(cold, target);
    }
    benchmark::ClobberMemory();
  }
}

// A new backdrop whose size and look no page has painted yet: every round is one pixel wider than
// the last, beyond what the shared layers keep, so the texture is really painted each time.
void backdropUnseen(benchmark::State& state, Style style) {
  QImage target(sizeOf(state) + QSize(64, 0), QImage::Format_ARGB32_Premultiplied);
  int round = 0;
  for (auto _ : state) {
    Stage fresh(style, sizeOf(state) + QSize(round++ % 64, 0));
    paint(fresh, target);
    benchmark::ClobberMemory();
  }
}

void BM_LinenCold(benchmark::State& s) { backdrop(s, Style::royalLinen, false); }
void BM_LinenUnseen(benchmark::State& s) { backdropUnseen(s, Style::royalLinen); }
void BM_GlassUnseen(benchmark::State& s) { backdropUnseen(s, Style::cloudWhite); }
void BM_LinenCached(benchmark::State& s) { backdrop(s, Style::royalLinen, true); }
void BM_GlassCold(benchmark::State& s) { backdrop(s, Style::cloudWhite, false); }
void BM_GlassCached(benchmark::State& s) { backdrop(s, Style::cloudWhite, true); }

// A frosted card over the glass backdrop, repainted with nothing changed behind it: no blur runs.
void BM_GlassFrostRepaint(benchmark::State& state) {
  QImage target(sizeOf(state), QImage::Format_ARGB32_Premultiplied);
  Stage stage(Style::cloudWhite, sizeOf(state));
  auto* card = new OrvoTamberloSurface(nullptr, stage.page);
  card->setFrost(true);
  card->setGeometry(80, 80, 480, 280);
  paint(stage, target);
  const int blurs = card->blurCount();
  for (auto _ : state) {
    paint(stage, target);
    benchmark::ClobberMemory();
  }
  if (card->blurCount() != blurs) state.SkipWithError("the frosted blur ran again");
}

#define SIZES ->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_FillAnchor) SIZES;
BENCHMARK(BM_LinenCold) SIZES;
BENCHMARK(BM_LinenCached) SIZES;
BENCHMARK(BM_LinenUnseen) SIZES;
BENCHMARK(BM_GlassUnseen) SIZES;
BENCHMARK(BM_GlassCold) SIZES;
BENCHMARK(BM_GlassCached) SIZES;
BENCHMARK(BM_GlassFrostRepaint) SIZES;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_LinenCold/0", "BM_FillAnchor/0", "BM_LinenCold 1280x720"},
                            {"BM_LinenCold/1", "BM_FillAnchor/1", "BM_LinenCold 1920x1080"},
                            {"BM_LinenUnseen/0", "BM_FillAnchor/0", "BM_LinenUnseen 1280x720"},
                            {"BM_LinenUnseen/1", "BM_FillAnchor/1", "BM_LinenUnseen 1920x1080"},
                            {"BM_GlassUnseen/0", "BM_FillAnchor/0", "BM_GlassUnseen 1280x720"},
                            {"BM_GlassUnseen/1", "BM_FillAnchor/1", "BM_GlassUnseen 1920x1080"},
                            {"BM_LinenCached/0", "BM_FillAnchor/0", "BM_LinenCached 1280x720"},
                            {"BM_LinenCached/1", "BM_FillAnchor/1", "BM_LinenCached 1920x1080"},
                            {"BM_GlassCold/0", "BM_FillAnchor/0", "BM_GlassCold 1280x720"},
                            {"BM_GlassCold/1", "BM_FillAnchor/1", "BM_GlassCold 1920x1080"},
                            {"BM_GlassCached/0", "BM_FillAnchor/0", "BM_GlassCached 1280x720"},
                            {"BM_GlassCached/1", "BM_FillAnchor/1", "BM_GlassCached 1920x1080"},
                            {"BM_GlassFrostRepaint/0", "BM_FillAnchor/0", "BM_GlassFrostRepaint 1280x720"},
                            {"BM_GlassFrostRepaint/1", "BM_FillAnchor/1", "BM_GlassFrostRepaint 1920x1080"}});
}
