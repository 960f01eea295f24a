// The media picker opening a folder of 10,000 files (the bounded listing, the playable-media
// filter and the rows shown in the lazy list), against the same 500 entries read by QDirIterator,
// filtered and sorted (a floor: no rows).
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/files/system/orvo_file_system.h"
#include "app/media/pages/orvo_media_picker_screen.h"
#include "app/toolkit/orvo_lists.h"

namespace {

// Every third file is a song; the others are notes the picker leaves out.
const QString& songFolder() {
  static QTemporaryDir dir;
  static const QString path = [] {
    for (int i = 0; i < 10000; ++i) {
      QFile file(dir.filePath(QStringLiteral("track-%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 3 ? "txt" : "mp3")));
      file.open(QIODevice::WriteOnly);
    }
    return dir.path();
  }();
  return path;
}

QCoro::Task<OrvoDirectoryListing> listSongsNow(QString path) { co_return orvoListDirectory(path); }

void BM_PickerOpensFolder(benchmark::State& state) {
  const QString folder = songFolder();
  for (auto _ : state) {
    OrvoMediaPickerInputs inputs;
    inputs.homePath = folder;
    inputs.startPath = folder;
    inputs.loadDirectory = &listSongsNow;
    OrvoMediaPickerScreen picker(std::move(inputs));
    picker.resize(1280, 720);
    picker.show();
    QCoreApplication::sendPostedEvents();
    if (picker.listState() != OrvoMediaPickerScreen::ListState::shown || picker.shownEntries().isEmpty()) {
      state.SkipWithError("not listed");
    }
    benchmark::DoNotOptimize(picker.findChild<OrvoLazyList*>()->builtRowCount());
  }
}

// The anchor: the same 500 entries the picker keeps, read by QDirIterator, the songs among them
// kept and sorted. It lays out no rows, so it is a floor for the picker.
void BM_QDirEntryList(benchmark::State& state) {
  const QString folder = songFolder();
  for (auto _ : state) {
    QStringList songs;
    int seen = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (seen < OrvoDirectoryListing::kMaxEntries && it.hasNext()) {
      it.next();
      ++seen;
      if (it.fileInfo().isDir() || it.fileName().endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) songs << it.fileName();
    }
    songs.sort(Qt::CaseInsensitive);
    benchmark::DoNotOptimize(songs.size());
  }
}

BENCHMARK(BM_PickerOpensFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDirEntryList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_PickerOpensFolder", "BM_QDirEntryList", "media picker on 10,000 files (anchor: a floor, its 500 entries listed, filtered and sorted)"}});
}
