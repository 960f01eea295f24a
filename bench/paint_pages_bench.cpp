// One pointer move on the Zizerod Paint canvas holding 10,000 and 50,000 segments: the new segment
// is added to the canvas's kept image. The anchor is plain QPainter drawing that one segment on an
// image of the same size; the ratio stays flat as the painting grows, since a move paints only
// its own segment.
//
// The rebuild after a zoom, and an undo and redo of a 64-segment stroke, on canvases of 10,000 and
// 50,000 pencil, crayon and ink segments: the UI thread's CPU time from the change until the new
// picture is in place. The anchor draws the same segments with plain QPainter on the UI thread,
// the way a canvas that keeps nothing would after each change.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <array>
#include <ctime>
#include <memory>

#include "app/paint/orvo_freehand_canvas_painter.h"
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

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

PaintStroke mixedSegment(int i) {
  PaintStroke stroke = benchSegment(i);
  stroke.glossy = i % 4 == 0;
  stroke.finish = std::array{PaintStrokeFinish::ink, PaintStrokeFinish::pencil, PaintStrokeFinish::crayon}[i % 3];
  return stroke;
}

std::shared_ptr<QList<PaintStroke>> mixedPainting(qsizetype count) {
  auto strokes = std::make_shared<QList<PaintStroke>>();
  for (int i = 0; i < count; ++i) strokes->append(mixedSegment(i));
  return strokes;
}

// Paints as a shown canvas does, then lets the workers' rebuild land, blocked (not spinning) on
// the event loop while they draw.
void paintUntilShown(OrvoPaintCanvasLayer& layer) {
  layer.prepare(kView, 1);
  while (layer.rebuilding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  layer.prepare(kView, 1);
}

void BM_CanvasZoom(benchmark::State& state) {
  const auto strokes = mixedPainting(state.range(0));
  OrvoPaintCanvasLayer layer(strokes);
  layer.resize(kView);
  auto view = benchView();
  layer.setView(view);
  layer.bake(kView, 1);
  double wall = 0;
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer shown;
    shown.start();
    const double before = threadSeconds();
    view.scale = view.scale == 1 ? 1.25 : 1;
    layer.setView(view);
    paintUntilShown(layer);
    state.SetIterationTime(threadSeconds() - before);
    wall += shown.nsecsElapsed() * 1e-6;
    ++n;
  }
  state.counters["shown_ms"] = wall / std::max(n, 1);
}

void BM_CanvasUndoRedo(benchmark::State& state) {
  const auto strokes = mixedPainting(state.range(0));
  OrvoPaintCanvasLayer layer(strokes);
  layer.resize(kView);
  layer.setView(benchView());
  layer.bake(kView, 1);
  const QList<PaintStroke> lastStroke = strokes->mid(strokes->size() - 64);
  bool undone = false;
  for (auto _ : state) {
    const double before = threadSeconds();
    if (undone) {
      strokes->append(lastStroke);
    } else {
      strokes->resize(strokes->size() - lastStroke.size());
    }
    undone = !undone;
    layer.invalidate();
    paintUntilShown(layer);
    state.SetIterationTime(threadSeconds() - before);
  }
}

// The anchor: every segment drawn again, finishes and all, by the canvas painter into a plain
// image on the UI thread.
void BM_PlainRedraw(benchmark::State& state) {
  const auto strokes = mixedPainting(state.range(0));
  const OrvoFreehandCanvasPainter canvas(strokes, QColor::fromRgba(0xFF1C1814), false, false);
  for (auto _ : state) {
    const double before = threadSeconds();
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.paint(painter, QSizeF(kView));
    painter.end();
    state.SetIterationTime(threadSeconds() - before);
  }
}

}  // namespace

BENCHMARK(BM_CanvasZoom)->Arg(10000)->Arg(50000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasUndoRedo)->Arg(10000)->Arg(50000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRedraw)->Arg(10000)->Arg(50000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CanvasMove)->Arg(10000)->Arg(50000)->Iterations(kMoves)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSegment)->Iterations(kMoves)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_CanvasMove/10000/iterations:2000", "BM_PlainSegment/iterations:2000", "one move, 10,000 segments"},
                            {"BM_CanvasMove/50000/iterations:2000", "BM_PlainSegment/iterations:2000", "one move, 50,000 segments"},
                            {"BM_CanvasZoom/10000/iterations:10/manual_time", "BM_PlainRedraw/10000/iterations:10/manual_time",
                             "zoom, UI thread, 10,000 segments"},
                            {"BM_CanvasZoom/50000/iterations:10/manual_time", "BM_PlainRedraw/50000/iterations:10/manual_time",
                             "zoom, UI thread, 50,000 segments"},
                            {"BM_CanvasUndoRedo/10000/iterations:20/manual_time", "BM_PlainRedraw/10000/iterations:10/manual_time",
                             "undo or redo, UI thread, 10,000 segments"},
                            {"BM_CanvasUndoRedo/50000/iterations:20/manual_time", "BM_PlainRedraw/50000/iterations:10/manual_time",
                             "undo or redo, UI thread, 50,000 segments"}});
}
