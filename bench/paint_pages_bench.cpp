// One pointer move on the Zizerod Paint canvas holding 10,000 and 50,000 segments: the new segment
// is added to the canvas's kept image. The anchor is plain QPainter drawing that one segment on an
// image of the same size; the ratio stays flat as the painting grows, since a move paints only
// its own segment.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <memory>

#include "app/paint/pages/orvo_paint_canvas_layer.h"

namespace {

const QSize kView(1280, 800);
constexpr int kMoves = 2000;

PaintStroke benchSegment(int i) {
  PaintStroke stroke;
  const double x = (i * 7) % 1200 + 20;
  const double y = (i * 13) % 740 + 20;
  stroke.start = QPointF(x, y);
  stroke.end = QPointF(x + 3.5, y + 2.25);  // a pointer move's length
  stroke.color = QColor::fromRgba(0xFF2F77B4);
  stroke.size = 8;
  stroke.opacity = 1;
  stroke.glossy = true;
  return stroke;
}

OrvoPaintCanvasLayer::View benchView() { return {QColor::fromRgba(0xFF1C1814), true, QSizeF(kView), QPointF(0, 0), 1}; }

void BM_CanvasMove(benchmark::State& state) {
  auto strokes = std::make_shared<QList<PaintStroke>>();
  for (int i = 0; i < state.range(0); ++i) strokes->append(benchSegment(i));
  OrvoPaintCanvasLayer layer(strokes);
  layer.resize(kView);
  layer.setView(benchView());
  layer.bake(kView, 1);
  int i = 0;
  for (auto _ : state) {
    strokes->append(benchSegment(++i));
    layer.strokesAdded();
    benchmark::DoNotOptimize(layer.bake(kView, 1));
  }
  if (layer.rebuildCount() != 1) state.SkipWithError("a move rebuilt the whole canvas");
}

// The anchor: the same segment drawn with plain QPainter.
void BM_PlainSegment(benchmark::State& state) {
  QImage image(kView, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor::fromRgba(0xFF1C1814));
  int i = 0;
  for (auto _ : state) {
    const PaintStroke stroke = benchSegment(++i);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stroke.color, stroke.size, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QLineF(stroke.start, stroke.end));
  }
}

}  // namespace

BENCHMARK(BM_CanvasMove)->Arg(10000)->Arg(50000)->Iterations(kMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSegment)->Iterations(kMoves)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_CanvasMove/10000/iterations:2000", "BM_PlainSegment/iterations:2000", "one move, 10,000 segments"},
                            {"BM_CanvasMove/50000/iterations:2000", "BM_PlainSegment/iterations:2000", "one move, 50,000 segments"}});
}
