// The saved-tube notes file at its size limit: 200 notes of 80,000 characters, near 16 MiB.
// loadAll (streamed read, strict decoding of every note, sort) against nlohmann's parse of the same
// bytes; a save of the 200th note (read, validate, write, fsync, rename) against a plain write,
// fsync and rename of the resulting bytes, and against that work with the parse and the dump a
// save must also do.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <fcntl.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/trinity/orvo_trinity_tube_store.h"
#include "tests/support/orvo_wait.h"

namespace {

std::unique_ptr<QTemporaryDir> gFolder;
const QString kUid = QStringLiteral("bench-reader");

QString noteId(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

OrvoDarirarOdadNoteStore benchStore() {
  static OrvoFakeClock clock;
  return OrvoDarirarOdadNoteStore::onDevice(kUid, [] { return true; },
                                            {{QStringLiteral("XDG_DATA_HOME"), gFolder->path()}}, &clock);
}

QByteArray notebookOf(int count) {
  OrvoJson notes = OrvoJson::array();
  const std::string text(80000, 'w');
  for (int i = 0; i < count; ++i) {
    notes.push_back({{"id", noteId(i).toStdString()},
                     {"toolId", "darirar-odad"},
                     {"title", "Reading " + std::to_string(i)},
                     {"text", text},
                     {"createdAt", "2026-01-01T00:00:00.000Z"}});
  }
  return orvoJsonEncodeBytes(OrvoJson{{"schemaVersion", 1}, {"ownerUid", kUid.toStdString()}, {"notes", notes}});
}

const QByteArray& full() {
  static const QByteArray bytes = notebookOf(200);
  return bytes;
}

const QByteArray& almostFull() {
  static const QByteArray bytes = notebookOf(199);
  return bytes;
}

void putNotebook(const QByteArray& bytes) {
  const QString file = benchStore().notesFile();
  orvoEnsurePrivateDirectory(QFileInfo(file).path());
  orvoAtomicWriteFile(file, bytes);
}

void BM_TubeLoadAll(benchmark::State& state) {
  putNotebook(full());
  const OrvoDarirarOdadNoteStore store = benchStore();
  for (auto _ : state) {
    const QList<OrvoProductivityNote> notes = orvo::test::waitFor(store.loadAll());
    if (notes.size() != 200) state.SkipWithError("not 200 notes");
  }
  state.SetBytesProcessed(state.iterations() * full().size());
}

// The anchor: nlohmann's parse of the bytes alone.
void BM_NlohmannParseTubes(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(OrvoJson::parse(full().constData(), full().constData() + full().size()));
  }
  state.SetBytesProcessed(state.iterations() * full().size());
}

void BM_TubeSave200th(benchmark::State& state) {
  const OrvoDarirarOdadNoteStore store = benchStore();
  const QString text(80000, QLatin1Char('w'));
  for (auto _ : state) {
    state.PauseTiming();
    putNotebook(almostFull());
    state.ResumeTiming();
    orvo::test::waitFor(store.save(noteId(199), text, QStringLiteral("Reading 199")));
  }
}

// The anchor: the same bytes written, flushed and renamed over the file.
void BM_PlainWriteFsyncRename(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(gFolder->filePath("plain.json"));
  const QByteArray pending = path + ".pending";
  for (auto _ : state) {
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, full().constData(), static_cast<size_t>(full().size())) != full().size()) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(pending.constData(), path.constData());
  }
}

// The work a save must do, done plainly: the stored file parsed, the new note appended, the
// document dumped, written, flushed and renamed over the file.
void BM_ParseDumpWriteFsyncRename(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(gFolder->filePath("plain-save.json"));
  const QByteArray pending = path + ".pending";
  const std::string text(80000, 'w');
  for (auto _ : state) {
    OrvoJson document = OrvoJson::parse(almostFull().constData(), almostFull().constData() + almostFull().size());
    document["notes"].push_back({{"id", noteId(199).toStdString()},
                                 {"toolId", "darirar-odad"},
                                 {"title", "Reading 199"},
                                 {"text", text},
                                 {"createdAt", "2026-01-01T00:00:00.000Z"}});
    const std::string bytes = document.dump();
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, bytes.data(), bytes.size()) != qint64(bytes.size())) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(pending.constData(), path.constData());
  }
}

BENCHMARK(BM_TubeLoadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseTubes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TubeSave200th)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteFsyncRename)->Unit(benchmark::kMillisecond);
// The store reads, decodes and writes on workers: CPU time is the process's, on both sides.
BENCHMARK(BM_TubeLoadAll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_NlohmannParseTubes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_TubeSave200th)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ParseDumpWriteFsyncRename)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  gFolder = std::make_unique<QTemporaryDir>();
  const int status = orvoRunBenchmarks(argc, argv,
                                       {{"BM_TubeLoadAll", "BM_NlohmannParseTubes", "loadAll of 200 notes near 16 MiB"},
                                        {"BM_TubeSave200th", "BM_PlainWriteFsyncRename", "save of the 200th note"},
                                        {"BM_TubeLoadAll/process_time", "BM_NlohmannParseTubes/process_time",
                                         "loadAll of 200 notes, CPU"},
                                        {"BM_TubeSave200th/process_time", "BM_ParseDumpWriteFsyncRename/process_time",
                                         "save of the 200th note against its required work, CPU"}});
  gFolder.reset();
  return status;
}
