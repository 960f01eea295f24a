// The calendar page opened on a 31-day month (31 day rows with six slot buttons each) and painted
// offscreen, against a plain QWidget of 217 QPushButtons in a grid painted the same way.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QPushButton>

#include "app/common/orvo_clock.h"
#include "app/personal/orvo_simple_calendar.h"

namespace {

const QSize kPageSize(480, 3200);  // tall enough that every row is painted

void BM_PushButtonGridAnchor(benchmark::State& state) {
  QImage target(kPageSize, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QWidget page;
    auto* grid = new QGridLayout(&page);
    for (int row = 0; row < 31; ++row) {
      grid->addWidget(new QPushButton(QStringLiteral("Mon %1").arg(row + 1)), row, 0);
      for (int slot = 0; slot < 6; ++slot) grid->addWidget(new QPushButton(QString::number(slot + 1)), row, slot + 1);
    }
    page.resize(kPageSize);
    page.render(&target);
  }
}

void BM_CalendarMonth(benchmark::State& state) {
  QImage target(kPageSize, QImage::Format_ARGB32_Premultiplied);
  QTemporaryDir home;
  OrvoFakeClock clock(QDateTime(QDate(2025, 3, 12), QTime(12, 0)).toMSecsSinceEpoch() * 1000);
  const OrvoEnvironmentMap environment{{QStringLiteral("HOME"), home.path()}};
  for (auto _ : state) {
    OrvoSimpleCalendar page([] {}, nullptr, {.clock = &clock, .environment = environment});
    page.resize(kPageSize);
    page.render(&target);
  }
}

BENCHMARK(BM_PushButtonGridAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalendarMonth)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_CalendarMonth", "BM_PushButtonGridAnchor", "31-day month list built and painted"}});
}
