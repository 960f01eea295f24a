// Atomic replace of a 64 KiB record against the same write, fsync, rename and folder fsync, and strict
// field-by-field reading of a 5 MiB JSON document against nlohmann's parse alone.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"

namespace {

// Measures two helpers, a durable file replace and a strict JSON reader, each next to a plain
// equivalent. Both write benchmarks put the same record into one temporary folder, so they run on
// the same file system, and the folder is removed when the program exits. Both JSON benchmarks
// read one generated document, built on first use and kept for the rest of the run. The strict
// reader names every key of that document's entries, so the generator and the reader must change
// together.
QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

const QByteArray& record64k() {
  static const QByteArray bytes(64 * 1024, 'r');
  return bytes;
}

void BM_AtomicReplace64K(benchmark::State& state) {
  const QString path = folder().filePath("atomic.json");
  for (auto _ : state) orvoAtomicWriteFile(path, record64k());
}

// The anchor: the same durable replace written plainly: write, fsync, rename, fsync of the folder.
void BM_PlainWriteRename64K(benchmark::State& state) {
  const QByteArray path = QFile::encodeName(folder().filePath("plain.json"));
  // The pending file sits beside its target because rename cannot move a file across file systems.
  const QByteArray pending = path + ".pending";
  const QByteArray folderName = QFile::encodeName(folder().path());
  for (auto _ : state) {
    const int fd = ::open(pending.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, record64k().constData(), static_cast<size_t>(record64k().size())) < 0) state.SkipWithError("write");
    // Flushing before the rename keeps the final name from pointing at data that has not reached
    // the disk after a crash.
    if (::fsync(fd) != 0) state.SkipWithError("fsync");
    ::close(fd);
    ::rename(pending.constData(), path.constData());
    // The rename changes the folder's own entries, which syncing the file does not cover, so the
    // folder is opened and synced as well.
    const int folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

const QByteArray& document5m() {
  static const QByteArray bytes = [] {
    OrvoJson entries = OrvoJson::array();
    std::string text(180, 'w');
    int i = 0;
    while (true) {
      entries.push_back({{"id", "entry-" + std::to_string(i)},
                         {"title", "Title " + std::to_string(i)},
                         {"text", text},
                         {"count", i},
                         {"ratio", i * 0.5},
                         {"done", i % 2 == 0},
                         {"tags", {"a", "b", "c"}}});
      // Encoding the whole list is costly, so its size is measured only after each 1000 entries.
      // The list therefore ends on a multiple of 1000 and can overshoot 5 MiB by part of a batch.
      if (++i % 1000 == 0 && orvoJsonEncode(entries).size() >= 5u * 1024 * 1024) break;
    }
    return orvoJsonEncodeBytes(OrvoJson{{"version", 1}, {"entries", entries}});
  }();
  return bytes;
}

void BM_StrictRead5MiB(benchmark::State& state) {
  const QByteArray& bytes = document5m();
  for (auto _ : state) {
    const OrvoJson document = orvoJsonParseObject(bytes, QStringLiteral("Invalid document."));
    const OrvoJsonFields top(document, QStringLiteral("Invalid document."));
    top.integer("version", 1, 1);
    // Adding every field into one sum gives each read a visible use. Entry 3 contributes 7 + 7 +
    // 180 for its texts, 3 for count, 1 for the ratio 1.5 cut to a whole number, 0 for done and 3
    // for its tags: 201.
    qint64 sum = 0;
    for (const OrvoJson& entry : top.array("entries")) {
      const OrvoJsonFields fields(entry, QStringLiteral("Invalid document."));
      fields.requireExactKeys({"id", "title", "text", "count", "ratio", "done", "tags"});
      sum += fields.text("id", {.maxLength = 64, .nonBlank = true}).size();
      sum += fields.text("title", {.maxLength = 200}).size();
      sum += fields.text("text", {.maxLength = 4000}).size();
      sum += fields.integer("count", 0);
      sum += static_cast<qint64>(fields.number("ratio"));
      sum += fields.boolean("done");
      sum += fields.textList("tags", {.maxLength = 40}, 20).size();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The anchor: nlohmann's parse alone.
void BM_NlohmannParse5MiB(benchmark::State& state) {
  const QByteArray& bytes = document5m();
  // The pointer pair lets the parser read the bytes in place, without first copying them into a
  // string.
  for (auto _ : state) benchmark::DoNotOptimize(OrvoJson::parse(bytes.constData(), bytes.constData() + bytes.size()));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_AtomicReplace64K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainWriteRename64K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrictRead5MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse5MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_AtomicReplace64K", "BM_PlainWriteRename64K"},
                            {"BM_StrictRead5MiB", "BM_NlohmannParse5MiB"}});
}
