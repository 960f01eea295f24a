// One Rozezorir checkpoint on journals of 1, 10 and 60 MB (the whole file rewritten, with the
// changed-file check that reads it first), against a plain write, fsync and rename of the same bytes,
// and against that work with the file read and compared first, as the check must.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/trinity/orvo_rozezorir_store.h"
#include "tests/support/orvo_wait.h"

namespace {

struct RozezorirBenchJournal {
  QTemporaryDir home;
  RozezorirStore store;
  QByteArray bytes;  // the file as the last checkpoint left it

  explicit RozezorirBenchJournal(qint64 megabytes)
      : store(RozezorirStore::onDevice(QStringLiteral("uid-bench"), {{QStringLiteral("HOME"), home.path()}})) {
    orvo::test::waitFor(store.load());
    // Receipts of about 100 KB each, as large replies leave them.
    const QString receipt = QStringLiteral("{\"state\":\"done\",\"digest\":\"%1\",\"result\":\"%2\"}")
                                .arg(QString(64, 'a'), QString(100000, 'r'));
    for (int i = 0; qint64(i) * 100000 < megabytes * 1000000; ++i) {
      store.operations()->insert(QStringLiteral("run/@request/condense/op/%1").arg(i), receipt);
    }
    orvo::test::waitFor(store.checkpoint(QStringLiteral("run/@createdAt"), QStringLiteral("2026-01-01T00:00:00.000Z")));
    QFile file(store.path());
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    bytes = file.readAll();
  }
};

std::map<qint64, std::unique_ptr<RozezorirBenchJournal>> gJournals;

RozezorirBenchJournal& journal(qint64 megabytes) {
  auto& slot = gJournals[megabytes];
  if (!slot) slot = std::make_unique<RozezorirBenchJournal>(megabytes);
  return *slot;
}

void BM_RozezorirCheckpoint(benchmark::State& state) {
  RozezorirBenchJournal& j = journal(state.range(0));
  int n = 0;
  for (auto _ : state) {
    orvo::test::waitFor(j.store.checkpoint(QStringLiteral("run/op1"), QStringLiteral("done:%1").arg(++n)));
  }
}

void BM_PlainWriteSyncRename(benchmark::State& state) {
  RozezorirBenchJournal& j = journal(state.range(0));
  const QByteArray target = QFile::encodeName(j.home.path() + QStringLiteral("/plain.json"));
  const QByteArray pending = target + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, j.bytes.constData(), size_t(j.bytes.size())) != j.bytes.size() || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    if (::rename(pending.constData(), target.constData()) != 0) std::abort();
  }
}

// The write runs on a worker: CPU time is the process's, on both sides.
// The work a checkpoint must do, done plainly: the file read back and compared with the last text
// (the changed-file check), then the new text written, fsynced and renamed.
void BM_ReadCompareWriteSyncRename(benchmark::State& state) {
  RozezorirBenchJournal& j = journal(state.range(0));
  const QByteArray target = QFile::encodeName(j.home.path() + QStringLiteral("/plain-checked.json"));
  const QByteArray pending = target + ".tmp";
  {
    QFile first(QString::fromLocal8Bit(target));
    if (!first.open(QIODevice::WriteOnly) || first.write(j.bytes) != j.bytes.size()) std::abort();
  }
  for (auto _ : state) {
    QFile current(QString::fromLocal8Bit(target));
    if (!current.open(QIODevice::ReadOnly) || current.readAll() != j.bytes) std::abort();
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, j.bytes.constData(), size_t(j.bytes.size())) != j.bytes.size() || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    if (::rename(pending.constData(), target.constData()) != 0) std::abort();
  }
}

BENCHMARK(BM_RozezorirCheckpoint)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainWriteSyncRename)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadCompareWriteSyncRename)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(5)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<OrvoRatioPair> pairs;
  for (const char* size : {"1", "10", "60"}) {
    pairs.push_back({std::string("BM_RozezorirCheckpoint/") + size + "/iterations:5/process_time",
                     std::string("BM_PlainWriteSyncRename/") + size + "/iterations:5/process_time",
                     std::string("checkpoint on a ") + size + " MB journal"});
    pairs.push_back({std::string("BM_RozezorirCheckpoint/") + size + "/iterations:5/process_time",
                     std::string("BM_ReadCompareWriteSyncRename/") + size + "/iterations:5/process_time",
                     std::string("checkpoint on a ") + size + " MB journal against its required work"});
  }
  const int status = orvoRunBenchmarks(argc, argv, pairs);
  gJournals.clear();
  return status;
}
