// One frame of the turning loader (rotate every vertex of the shipped model, sort, shade, project
// and fill into 88 x 88) against filling the same triangles already projected and sorted.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/bible/loader/orvo_zurev_loader.h"

namespace {

constexpr QSizeF kBox(88, 88);

// The model is read and parsed on the first call only; both benchmarks share the one constant
// mesh.
std::shared_ptr<const ZurevMesh> shippedMesh() {
  static const std::shared_ptr<const ZurevMesh> mesh = [] {
    QFile file(QStringLiteral(":/assets/common/zurev.glb"));
    file.open(QIODevice::ReadOnly);
    return std::make_shared<const ZurevMesh>(ZurevMesh::parse(file.readAll()));
  }();
  return mesh;
}

QImage target() {
  QImage image(kBox.toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

void BM_FillProjectedAnchor(benchmark::State& state) {
  std::vector<ZurevFrameTriangle> triangles;
  // Projected once, before the loop, so the anchor times only the filling. The angle 0.7 is also
  // where the loader benchmark starts.
  ZurevPainter{shippedMesh(), 0.7, QColor(0xFF2457FF)}.project(kBox, triangles);
  QImage image = target();
  for (auto _ : state) {
    QPainter p(&image);
    // Antialiasing must match the setting in the loader benchmark, or the two would compare
    // different fills.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const ZurevFrameTriangle& triangle : triangles) {
      p.setBrush(triangle.fill);
      p.drawConvexPolygon(triangle.corners, 3);
    }
    // Makes the compiler treat the pixels as observed, so the drawing cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.counters["triangles"] = double(triangles.size());
}

void BM_LoaderFrame(benchmark::State& state) {
  const auto mesh = shippedMesh();
  // One image serves all frames and is not cleared between them, as in the anchor, so neither side
  // times a clear.
  QImage image = target();
  double angle = 0.7;
  for (auto _ : state) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    ZurevPainter{mesh, angle, QColor(0xFF2457FF)}.paint(p, kBox);
    // After 100 frames the angle has gone from 0.7 to about 1.7, so the sort meets changing
    // depths.
    angle += 0.01;  // each frame turns a little, as on screen
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FillProjectedAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoaderFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin while being constructed. A
  // value already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_LoaderFrame", "BM_FillProjectedAnchor", "loader frame 88x88"}});
}
