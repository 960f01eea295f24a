// The Fitness state file with a long history: load of 1,000 finished workouts of 40 items against
// nlohmann's parse of the same bytes, and the save after one set tap against a plain write, fsync
// and rename of the same bytes, and against the state's JSON built, printed and written that way.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <unistd.h>

#include "app/common/orvo_json.h"
#include "app/fitness/orvo_fitness_store.h"

namespace {

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

template <typename T>
T finish(QCoro::Task<T>&& task) {
  QEventLoop loop;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  auto runner = [&]() -> QCoro::Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      value = true;
    } else {
      value = co_await std::move(task);
    }
    done = true;
    loop.quit();
  };
  auto running = runner();
  if (!done) loop.exec();
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

QList<OrvoWorkoutItem> workoutOf(int count, int completed) {
  static const char* const ids[] = {"air_squat", "push_up", "forearm_plank", "bear_crawl", "jumping_jack"};
  QList<OrvoWorkoutItem> items;
  for (int i = 0; i < count; ++i) {
    const QString id = QString::fromLatin1(ids[i % 5]) + QLatin1Char('_') + QString::number(i);
    items.append(OrvoWorkoutItem(id, i % 2 ? OrvoPrescription(OrvoDuration(30)) : OrvoPrescription(OrvoRepetitions(20)),
                                 10, completed));
  }
  return items;
}

const OrvoFitnessState& longHistory() {
  static const OrvoFitnessState state = [] {
    QList<OrvoCompletedWorkout> history;
    const QList<OrvoWorkoutItem> finished = workoutOf(40, 10);
    for (int i = 0; i < 1000; ++i) history.append({1767225600000000 + qint64(i) * 86400000123, finished});
    return OrvoFitnessState().copyWith({.workout = workoutOf(40, 3), .workoutHistory = history});
  }();
  return state;
}

const QString& stateFile() {
  static const QString file = [] {
    const QString path = folder().filePath("fitness/state.json");
    finish(OrvoFitnessStore(path).save(longHistory()));
    return path;
  }();
  return file;
}

void BM_StoreLoad(benchmark::State& state) {
  OrvoFitnessStore store(stateFile());
  for (auto _ : state) benchmark::DoNotOptimize(finish(store.load()).workoutHistory().size());
  state.SetBytesProcessed(state.iterations() * QFileInfo(stateFile()).size());
}

// The anchor: the same bytes read and parsed by nlohmann alone.
void BM_ReadAndParse(benchmark::State& state) {
  const QString path = stateFile();
  for (auto _ : state) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
  }
  state.SetBytesProcessed(state.iterations() * QFileInfo(stateFile()).size());
}

// Set taps while the page is open; its first save (the history not yet written by this store)
// goes before the timing and costs what BM_EncodeWriteFsyncRename does.
void BM_SetTapSave(benchmark::State& state) {
  OrvoFitnessStore store(folder().filePath("tap/state.json"));
  OrvoFitnessState current = longHistory();
  finish(store.save(current));
  int tap = 0;
  for (auto _ : state) {
    current = ++tap % 2 ? current.completeSet("push_up_1") : current.undoSet("push_up_1");
    finish(store.save(current));
  }
}

bool plainWrite(const QByteArray& path, const QByteArray& bytes) {
  const QByteArray pending = path + ".tmp";
  const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  ::fsync(fd);
  ::close(fd);
  ::rename(pending.constData(), path.constData());
  return written;
}

// The anchor: the bytes of such a state written, fsynced and renamed, without encoding or the chain.
void BM_PlainWriteFsyncRename(benchmark::State& state) {
  const QByteArray bytes = OrvoFitnessStore::encode(longHistory().completeSet("push_up_1"));
  const QByteArray path = QFile::encodeName(folder().filePath("plain.json"));
  for (auto _ : state) {
    if (!plainWrite(path, bytes)) state.SkipWithError("write");
  }
}

// The whole canonical rewrite done plainly: the state's JSON built, printed and written as above.
void BM_EncodeWriteFsyncRename(benchmark::State& state) {
  OrvoFitnessState current = longHistory();
  const QByteArray path = QFile::encodeName(folder().filePath("encoded.json"));
  int tap = 0;
  for (auto _ : state) {
    current = ++tap % 2 ? current.completeSet("push_up_1") : current.undoSet("push_up_1");
    if (!plainWrite(path, orvoJsonEncodeBytes(current.toJson()))) state.SkipWithError("write");
  }
}

// The store works on a worker thread: CPU time is the process's, on both sides.
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SetTapSave)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EncodeWriteFsyncRename)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_StoreLoad/process_time", "BM_ReadAndParse/process_time"},
                            {"BM_SetTapSave/process_time", "BM_PlainWriteFsyncRename/process_time"},
                            {"BM_SetTapSave/process_time", "BM_EncodeWriteFsyncRename/process_time",
                             "BM_SetTapSave against the canonical rewrite done plainly"}});
}
