// The Rewards portal's one-second update with 48 hours of use, a click every 20 s (8,640 stretches
// of 15 s): the timeline's intervals, today's slices and the clock painted at 230 x 230, against
// std::sort of the same intervals and one QPainter::drawPie per slice on the same image.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <random>

#include "app/common/orvo_clock.h"
#include "app/rewards/orvo_rewards_clock.h"
#include "app/rewards/orvo_usage_timeline.h"

namespace {

// The history both benchmarks read, built once on first use. The clock is declared before the
// timeline because members are initialised in that order and the timeline is constructed from the
// clock.
struct Day {
  // 172,800,000,000 microseconds are 48 hours, so the clock starts two days before 18:00 on 5
  // March.
  OrvoFakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(18, 0)).toMSecsSinceEpoch() * 1000 - 172'800'000'000LL};
  OrvoUsageTimeline timeline{clock};
  Day() {
    // 48 × 3600 / 20 = 8,640 rounds of 20 seconds, which bring the clock to exactly 18:00. It
    // stands still from then on, so every measured iteration sees the same moment.
    for (int click = 0; click < 48 * 3600 / 20; ++click) {
      timeline.click();
      clock.advanceSeconds(20);
      timeline.tick();
    }
  }
  static Day& get() {
    static Day day;
    return day;
  }
};

void BM_PortalSecond(benchmark::State& state) {
  Day& day = Day::get();
  OrvoRewardsClockFace face;
  QImage image(230, 230, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const QList<OrvoUsageInterval> intervals = day.timeline.intervals();
    const OrvoRewardsClockPainter painter(&face, QDateTime::fromMSecsSinceEpoch(day.clock.nowMillis()), 2'000'000,
                                          5'400'000, intervals);
    image.fill(Qt::black);
    QPainter canvas(&image);
    painter.paint(canvas, QSizeF(230, 230));
    // Painting is ended before the pixels are read.
    canvas.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["intervals"] = double(day.timeline.intervals().size());
}
BENCHMARK(BM_PortalSecond)->Unit(benchmark::kMicrosecond);

void BM_SortAndPies(benchmark::State& state) {
  Day& day = Day::get();
  QList<OrvoUsageInterval> shuffled = day.timeline.intervals();
  // The fixed seed gives the same shuffled order for the same list on every run.
  std::mt19937 random(7);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(day.clock.nowMillis());
  // Counted outside the loop: the anchor draws as many pies as the clock face has slices, without
  // being timed for working them out.
  const qsizetype slices = orvoRewardsClockSlices(day.timeline.intervals(), now).size();
  QImage image(230, 230, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Each iteration has to sort the shuffled order again. The lists share their data until sort
    // asks for a writable iterator, so the copy is made, and timed, there.
    QList<OrvoUsageInterval> sorted = shuffled;
    std::sort(sorted.begin(), sorted.end(),
              [](const OrvoUsageInterval& a, const OrvoUsageInterval& b) { return a.start < b.start; });
    image.fill(Qt::black);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(QColor::fromRgba(0x66FFD700));
    // drawPie counts in sixteenths of a degree: 5,760 is a full circle and -16 is one degree
    // clockwise. Starts move on by a sixteenth of a degree and wrap, so slice 5,761 starts at 1.
    for (qsizetype i = 0; i < slices; ++i) canvas.drawPie(QRectF(13, 13, 204, 204), int(i % 5760), -16);
    canvas.end();
    benchmark::DoNotOptimize(sorted.constData());
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_SortAndPies)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_PortalSecond", "BM_SortAndPies", "portal second, 48 h of clicks every 20 s"}});
}
