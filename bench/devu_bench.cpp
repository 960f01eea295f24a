// The Devu screen circle: 60 frames of the 112-pixel circle through its painter (geometry and
// gradients kept per size, ticks per motion value) against the same primitives drawn with nothing
// kept; and one circle frame over a 1280 × 800 home under the running show (only the circle's
// square is painted again, through the window's backing store) against one full repaint of that
// home.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QConicalGradient>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/device/orvo_glow_controller.h"
#include "app/device/pages/orvo_rgb_ultra_frame.h"
#include "app/theme/tamberlo_material.h"

namespace {

constexpr int kFrames = 60;
const QSizeF kCircle(112, 112);
const QSize kHome(1280, 800);

// Sound mode at a middling level, so every frame goes through the opacity layer too.
OrvoUltraPainter::Values frameValues(int frame) {
  OrvoUltraPainter::Values values;
  values.motion = double(frame) / (kFrames * 24.0);
  values.mode = OrvoGlowMode::sound;
  values.level = 0.5;
  return values;
}

void BM_CircleFrames(benchmark::State& state) {
  QImage image(kCircle.toSize(), QImage::Format_ARGB32_Premultiplied);
  const auto cache = OrvoUltraPainter::makeCache();
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      const OrvoUltraPainter painter(frameValues(frame), cache);
      image.fill(Qt::transparent);
      QPainter on(&image);
      on.setRenderHint(QPainter::Antialiasing);
      painter.paint(on, kCircle);
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

// The anchor: the sweep, highlight, ring and 96 ticks made and drawn anew for every frame.
void BM_CircleUncached(benchmark::State& state) {
  QImage image(kCircle.toSize(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    for (int frame = 0; frame < kFrames; ++frame) {
      const OrvoUltraPainter::Values values = frameValues(frame);
      image.fill(Qt::transparent);
      QImage layer(kCircle.toSize(), QImage::Format_ARGB32_Premultiplied);
      layer.fill(Qt::transparent);
      {
        QPainter on(&layer);
        on.setRenderHint(QPainter::Antialiasing);
        const QPointF center(56, 56);
        const double r = 56;
        QConicalGradient sweep(center, -360.0 * values.motion);
        for (int i = 0; i <= 12; ++i) sweep.setColorAt(1.0 - i / 12.0, QColor::fromHsvF(float((i % 12) * 30) / 360.0f, 0.88f, 1.0f));
        on.setPen(Qt::NoPen);
        on.setBrush(sweep);
        on.drawEllipse(center, r, r);
        QRadialGradient highlight(center, r);
        highlight.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.7f));
        highlight.setColorAt(0.55, QColor::fromRgbF(1, 1, 1, 0.08f));
        highlight.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        on.setBrush(highlight);
        on.drawEllipse(center, 0.94 * r, 0.94 * r);
        on.setBrush(Qt::NoBrush);
        on.setPen(QPen(QColor::fromRgba(0xFFFFF4DF), std::max(0.015 * r, 1.0)));
        on.drawEllipse(center, 0.97 * r, 0.97 * r);
        for (int i = 0; i < 96; ++i) {
          const double a = i * std::numbers::pi / 48.0 - 2 * std::numbers::pi * values.motion;
          const bool major = i % 8 == 0;
          on.setPen(QPen(QColor::fromRgbF(1, 1, 1, major ? 0.8f : 0.4f), std::max(0.006 * r, 0.7)));
          const QPointF d(std::cos(a), std::sin(a));
          on.drawLine(center + d * 0.86 * r, center + d * (major ? 0.93 : 0.90) * r);
        }
      }
      QPainter on(&image);
      on.setOpacity(0.775);
      on.drawImage(0, 0, layer);
    }
    benchmark::DoNotOptimize(image.constBits());
  }
}

struct NeverLit : OrvoGlowLights {
  QCoro::Task<void> acquire() override { co_return; }
  QCoro::Task<void> setColor(int) override { co_return; }
  QCoro::Task<void> release() override { co_return; }
};
struct Silent : OrvoGlowAudio {
  QCoro::Task<std::shared_ptr<OrvoGlowLevels>> start(bool) override { co_return std::make_shared<OrvoGlowLevels>(); }
  QCoro::Task<void> stop() override { co_return; }
};

// A home: the branded backdrop over the whole window, under the light-show frame with its circle
// placed as the Devu page places it.
struct Home {
  OrvoGlowController devu{std::make_shared<Silent>(), std::make_shared<NeverLit>()};
  QWidget* content = new QWidget;
  QWidget* place = new QWidget(content);
  OrvoRgbUltraFrame frame{&devu, new OrvoTamberloBackdrop(content), 112};
  Home() {
    place->setGeometry(584, 120, 112, 112);
    frame.resize(kHome);
    frame.show();
    while (!frame.windowHandle() || !frame.windowHandle()->isExposed()) QCoreApplication::processEvents();
    OrvoRgbUltraFrame::of(place)->link->setTarget(place);
    auto starting = devu.setEnabled(true, OrvoGlowMode::night);
    while (!devu.running()) QCoreApplication::processEvents();
    frame.repaint();  // every cache warm
  }
};

// One home for both measurements, so they paint the same widgets in the same state. It is freed
// before the application: widgets must not outlive it.
std::unique_ptr<Home>& homeSlot() {
  static std::unique_ptr<Home> home;
  return home;
}

Home& sharedHome() {
  if (!homeSlot()) homeSlot() = std::make_unique<Home>();
  return *homeSlot();
}

void BM_CircleOverHome(benchmark::State& state) {
  Home& home = sharedHome();
  OrvoRgbUltraCircle* circle = home.frame.circle();
  if (!circle) {
    state.SkipWithError("the circle is not shown");
    return;
  }
  const QRect square = circle->geometry();
  for (auto _ : state) {
    circle->markNeedsPaint();
    home.frame.repaint(square);
  }
}

void BM_HomeFullRepaint(benchmark::State& state) {
  Home& home = sharedHome();
  OrvoRgbUltraCircle* circle = home.frame.circle();
  const int before = circle ? circle->paintCount() : 0;
  for (auto _ : state) {
    if (circle) circle->markNeedsPaint();
    home.frame.repaint();
  }
  if (!circle || circle->paintCount() == before) state.SkipWithError("the home was not painted");
}

}  // namespace

BENCHMARK(BM_CircleFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CircleOverHome)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HomeFullRepaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int result = orvoRunBenchmarks(argc, argv,
                                       {{"BM_CircleFrames", "BM_CircleUncached", "60 circle frames"},
                                        {"BM_CircleOverHome", "BM_HomeFullRepaint", "a circle frame over the home"}});
  homeSlot().reset();
  return result;
}
