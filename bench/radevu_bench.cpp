// One Vovevi stamp on a history of 50,000 entries: markOpened reads the stored file, merges the
// change into it, writes it atomically and reads it back (reusing the entries it parsed before),
// against nlohmann's parse and dump of the same file.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/trinity/radevu_controller.h"
#include "app/trinity/radevu_file_store.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr int kEntries = 50000;
std::unique_ptr<QTemporaryDir> gFolder;
const QString kOwner = QStringLiteral("bench-member");

QString urlOf(int i) { return QStringLiteral("https://site%1.example.com/guide?topic=%1").arg(i); }

QString historyPath() { return RadevuFileStore::pathFor(gFolder->path() + QStringLiteral("/orvo"), kOwner); }

QByteArray historyBytes() {
  OrvoJson entries = OrvoJson::array();
  const std::string why(400, 'w');
  for (int i = 0; i < kEntries; ++i) {
    entries.push_back({{"url", urlOf(i).toStdString()},
                       {"title", "Website " + std::to_string(i)},
                       {"why", why},
                       {"discoveredAt", "2026-01-01T00:00:00.000Z"},
                       {"openedAt", nullptr},
                       {"disposedAt", nullptr},
                       {"bookmarked", false}});
  }
  return orvoJsonEncodeBytes(
      OrvoJson{{"protocol", "trinity.radevu.history.v1"}, {"owner", kOwner.toStdString()}, {"entries", entries}});
}

void putHistory(const QByteArray& bytes) {
  orvoEnsurePrivateDirectory(QFileInfo(historyPath()).path());
  orvoAtomicWriteFile(historyPath(), bytes);
}

void BM_RadevuStamp(benchmark::State& state) {
  static OrvoFakeClock clock;
  putHistory(historyBytes());
  RadevuController controller(
      kOwner, []() { return kOwner; },
      RadevuFileStore::onDevice(kOwner, {{QStringLiteral("XDG_DATA_HOME"), gFolder->path()}}),
      [](QList<RadevuEntry>) -> QCoro::Task<QList<RadevuSite>> { co_return QList<RadevuSite>(); }, &clock);
  orvo::test::waitFor(controller.recommendations());
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto reserved = orvo::test::waitFor(controller.next(urlOf(next++ % kEntries)));
    if (!reserved) state.SkipWithError("nothing reserved");
    state.ResumeTiming();
    orvo::test::waitFor(controller.markOpened());
  }
}

// The anchor: the same file parsed and written out by nlohmann alone.
void BM_NlohmannParseDumpHistory(benchmark::State& state) {
  const QByteArray bytes = historyBytes();
  for (auto _ : state) {
    const OrvoJson parsed = OrvoJson::parse(bytes.constData(), bytes.constData() + bytes.size());
    benchmark::DoNotOptimize(parsed.dump());
  }
}

// The store reads, merges and writes on workers: CPU time is the process's, on both sides.
BENCHMARK(BM_RadevuStamp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_NlohmannParseDumpHistory)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gFolder = std::make_unique<QTemporaryDir>();
  const int status = orvoRunBenchmarks(
      argc, argv, {{"BM_RadevuStamp/process_time", "BM_NlohmannParseDumpHistory/process_time",
                      "one stamp on 50,000 history entries"}});
  gFolder.reset();
  return status;
}
