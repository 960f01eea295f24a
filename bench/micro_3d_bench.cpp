// The Dovoz 3I chamber: 600 frames of the chamber layer at 1,120 x 230 (a new painter per frame,
// its cache redrawn and blitted) against a plain widget drawing the same 4 rings and 22 dots with
// QPainter in its paintEvent. Each frame is the widget rendered into one target image.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/micro_3d/pages/micro_3d_page.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "bench/orvo_ratio_reporter.h"

namespace {

constexpr int kFrames = 600;
const QColor kColor(0x1F, 0x58, 0x98);

// The anchor: the same shapes straight onto the widget.
class PlainChamber : public QWidget {
 public:
  double progress = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
      const double t = std::fmod(i / 4.0 + progress, 1.0);
      QColor ring = kColor;
      ring.setAlphaF(float((1 - t) * 0.55));
      painter.setPen(QPen(ring, 1.5));
      painter.drawEllipse(centre, 42 + 95 * t, 42 + 95 * t);
    }
    QColor dot = kColor;
    dot.setAlphaF(0.6f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    for (int i = 0; i < 22; ++i) {
      const double angle = 2 * std::numbers::pi * (i / 22.0 + progress);
      const double orbit = 72 + 20 * (i % 4);
      painter.drawEllipse(centre + QPointF(orbit * std::cos(angle), orbit * std::sin(angle)), 2.0 + i % 3, 2.0 + i % 3);
    }
  }
};

void BM_ChamberLayer600Frames(benchmark::State& state) {
  OrvoRepaintLayer layer;
  layer.resize(1120, 230);
  QImage target(layer.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      layer.setPainter(std::make_shared<ChamberPainter>(double(frame) / kFrames, kColor));
      target.fill(Qt::transparent);
      static_cast<QWidget&>(layer).render(&target);  // the layer has a render() of its own
    }
  }
  if (layer.paintCount() < kFrames) state.SkipWithError("the layer did not draw every frame");
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_PlainPainter600Frames(benchmark::State& state) {
  PlainChamber plain;
  plain.resize(1120, 230);
  QImage target(plain.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      plain.progress = double(frame) / kFrames;
      target.fill(Qt::transparent);
      plain.render(&target);
    }
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_ChamberLayer600Frames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPainter600Frames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_ChamberLayer600Frames", "BM_PlainPainter600Frames"}});
}
