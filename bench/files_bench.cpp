// A folder of 10,000 entries listed into the folder page's view (the bounded listing: the first
// 500 visible entries, sorted, shown in the lazy list), against QDir::entryInfoList of the same
// folder.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include "app/files/orvo_file_manager_screen.h"
#include "app/files/system/orvo_file_system.h"
#include "app/toolkit/orvo_lists.h"

namespace {

const QString& bigFolder() {
  static QTemporaryDir dir;
  static const QString path = [] {
    for (int i = 0; i < 10000; ++i) {
      QFile file(dir.filePath(QStringLiteral("entry-%1.txt").arg(i, 5, 10, QLatin1Char('0'))));
      file.open(QIODevice::WriteOnly);
    }
    return dir.path();
  }();
  return path;
}

QCoro::Task<OrvoDirectoryListing> listNow(QString path) { co_return orvoListDirectory(path); }

void BM_FolderPageListing(benchmark::State& state) {
  const QString folder = bigFolder();
  OrvoFileManagerInputs inputs;
  inputs.loadDirectory = &listNow;
  for (auto _ : state) {
    OrvoDirectoryScreen page(QStringLiteral("Big"), folder, inputs);
    page.resize(1280, 720);
    page.show();
    QCoreApplication::sendPostedEvents();
    if (page.state() != OrvoDirectoryScreen::State::listed || page.list()->count() != 500) state.SkipWithError("not listed");
    benchmark::DoNotOptimize(page.list()->builtRowCount());
  }
}

// The anchor: Qt's own listing of the same folder, folders first and names without case.
void BM_QDirEntryInfoList(benchmark::State& state) {
  const QString folder = bigFolder();
  for (auto _ : state) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    benchmark::DoNotOptimize(entries.size());
  }
}

BENCHMARK(BM_FolderPageListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QDirEntryInfoList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_FolderPageListing", "BM_QDirEntryInfoList", "10,000-entry folder into the view"}});
}
