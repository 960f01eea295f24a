// The in-call panel over a 430 × 860 calls page: a frame of the open panel (the cached blur, the
// tint and twelve keys) against drawImage of a pre-blurred backdrop plus twelve plain keys, and the
// first open (the page pictured and blurred, then the frame) against the toolkit blur of that
// picture alone.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include "app/phone/pages/orvo_calls_page.h"
#include "app/phone/pages/orvo_in_call_glass_panel.h"
#include "app/toolkit/orvo_blur.h"

namespace {

const QSize kPage(430, 860);

// A page like the calls page behind the panel: a header strip and the dial keys.
struct Page {
  QWidget root;
  // A child of root, and so a sibling of the panel that openPanel adds later: the panel stacks
  // above it, and a picture of content does not include the panel.
  QWidget* content = new QWidget(&root);
  Page() {
    root.resize(kPage);
    content->setGeometry(QRect(QPoint(0, 0), kPage));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 120, 16, 120);
    column->addWidget(new orvo_lite::KeyGrid(QStringLiteral("bench-dial-"), [](QString) {}));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(0xFF13233E));
    content->setPalette(palette);
  }
  // The panel belongs to root and goes with the Page, unless the caller deletes it first as
  // BM_FirstOpen does.
  OrvoInCallGlassPanel* openPanel() {
    OrvoInCallGlassPanelInputs inputs;
    inputs.peer = QStringLiteral("+12125550199");
    inputs.backdrop = content;
    auto* panel = new OrvoInCallGlassPanel(std::move(inputs), &root);
    panel->setGeometry(root.rect());
    panel->show();
    return panel;
  }
};

void BM_PlainFrameAnchor(benchmark::State& state) {
  QImage target(kPage, QImage::Format_ARGB32_Premultiplied);
  QImage backdrop(kPage, QImage::Format_ARGB32_Premultiplied);
  backdrop.fill(QColor::fromRgba(0xFF13233E));
  // Blurred once before the loop, so a timed frame pays only for drawing the finished picture.
  const QImage blurred = orvoBlurred(backdrop, OrvoInCallGlassPanel::kBlurSigma);
  QFont font;
  font.setPixelSize(32);
  for (auto _ : state) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPoint(0, 0), blurred);
    p.setFont(font);
    for (int i = 0; i < 12; ++i) {
      // Three columns by four rows: key 7 is column 1, row 2, so its corner is at x 165, y 320.
      const QRectF key(40 + (i % 3) * 125, 120 + (i / 3) * 100, 115, 90);
      p.setBrush(QColor(255, 255, 255, 26));
      p.drawRoundedRect(key, 30, 30);
      p.drawText(key, Qt::AlignCenter, QString::number(i));
    }
    benchmark::ClobberMemory();
  }
}

void BM_OpenPanelFrame(benchmark::State& state) {
  Page page;
  OrvoInCallGlassPanel* panel = page.openPanel();
  QImage target(kPage, QImage::Format_ARGB32_Premultiplied);
  // This untimed render takes the first-frame work out of the loop. The count is read after it, so
  // a blur during a timed frame shows up as a difference below and fails the run.
  panel->render(&target);
  const int blurs = panel->blurCount();
  for (auto _ : state) {
    panel->render(&target);
    benchmark::ClobberMemory();
  }
  if (panel->blurCount() != blurs) state.SkipWithError("the page behind was blurred again");
}

void BM_BlurAnchor(benchmark::State& state) {
  Page page;
  // Starts 30 pixels in and reaches the right edge (30 + 400 = 430). The grab is untimed, so the
  // loop measures the blur alone.
  const QImage picture = page.content->grab(QRect(30, 0, 400, kPage.height())).toImage();
  for (auto _ : state) {
    QImage blurred = orvoBlurred(picture, OrvoInCallGlassPanel::kBlurSigma);
    benchmark::DoNotOptimize(blurred);
  }
}

void BM_FirstOpen(benchmark::State& state) {
  Page page;
  QImage target(kPage, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    OrvoInCallGlassPanel* panel = page.openPanel();
    panel->render(&target);
    benchmark::ClobberMemory();
    // Deleting the panel stays out of the measured time, but must happen each round: the next one
    // needs a new panel, and old ones would pile up under root. The counter keeps the last panel's
    // count.
    state.PauseTiming();
    state.counters["blurs"] = panel->blurCount();
    delete panel;
    state.ResumeTiming();
  }
}

// Each pair in main needs the same unit on both sides, since the ratio divides the adjusted times
// as they are. Options that add a suffix to the name, such as Iterations, need the same change in
// main, or the ratio is silently left out.
BENCHMARK(BM_PlainFrameAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenPanelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurAnchor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin on construction; a value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_OpenPanelFrame", "BM_PlainFrameAnchor", "open panel frame"},
                            {"BM_FirstOpen", "BM_BlurAnchor", "first open"}});
}
