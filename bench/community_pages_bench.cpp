// Twenty animated-emoji bubbles on screen, all on the one 350 ms frame clock, for 10 s, against the
// same twenty bubbles standing still with their glyphs repainted once a tick on a 350 ms timer:
// the CPU time the process spends in each case (the cross-fades and the shared clock against a
// plain repaint of the same glyphs at the same rate).
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <ctime>
#include <memory>

#include "app/community/pages/orvo_animated_emoji.h"
#include "app/community/pages/qnm_message_bubble.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

constexpr int kBubbles = 20;
constexpr int kRunMs = 10'000;

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void runBubbles(benchmark::State& state, bool animated) {
  orvoLoadFonts();
  OrvoPlatformSettings::instance().setDisableAnimations(!animated);
  auto window = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  QList<QnmMessageBubble*> bubbles;
  for (int i = 0; i < kBubbles; ++i) {
    OrvoSocialMessage message;
    message.id = QStringLiteral("m%1").arg(i);
    message.text = QStringLiteral("EMOJI:😊|😉|😊|😂|🥰");
    message.senderName = QStringLiteral("Ana");
    auto* bubble = new QnmMessageBubble({message});
    grid->addWidget(bubble, i / 5, i % 5);
    bubbles << bubble;
  }
  window->setChild(page);
  window->resize(900, 720);
  window->show();
  QTimer still;
  still.setInterval(350);
  QObject::connect(&still, &QTimer::timeout, [&] {
    for (QnmMessageBubble* bubble : bubbles) bubble->animatedEmoji()->update();
  });
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  for (auto _ : state) {
    if (!animated) still.start();
    const double before = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(kRunMs, &loop, &QEventLoop::quit);
    loop.exec();
    state.SetIterationTime(processCpuSeconds() - before);
    still.stop();
  }
  state.counters["animating"] = double(bubbles.first()->animatedEmoji()->isAnimating());
  OrvoPlatformSettings::instance().setDisableAnimations(false);
}

void BM_StillBubblesAnchor(benchmark::State& state) { runBubbles(state, false); }
void BM_AnimatedBubbles(benchmark::State& state) { runBubbles(state, true); }

BENCHMARK(BM_StillBubblesAnchor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedBubbles)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_AnimatedBubbles/iterations:1/manual_time", "BM_StillBubblesAnchor/iterations:1/manual_time",
                             "twenty animated bubbles for 10 s, CPU"}});
}
