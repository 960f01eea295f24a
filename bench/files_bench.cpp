// A folder of 10,000 entries listed into the folder page's view (the bounded listing: the first
// 500 visible entries, sorted, shown in the lazy list), against the same 500 entries read by
// QDirIterator and sorted (a floor: no rows). The whole folder walked keeping names exactly,
// against the same walk with Qt's decoding. And one frame of the orb canvas turning with 501 orbs, against 501 plain filled circles
// painted by QPainter at the same places and sizes.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <algorithm>

#include "app/files/orvo_orb_canvas.h"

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

// Exact names, as the folder page lists by default.
QCoro::Task<OrvoDirectoryListing> listNow(QString path) { co_return orvoListDirectory(path, OrvoEntryNames::exact); }

// Every one of the 10,000 names read and kept exactly (checked as UTF-8 first, escaped only when
// not), against the same walk decoding them as Qt does.
void visitAll(benchmark::State& state, OrvoEntryNames names) {
  const QString folder = bigFolder();
  for (auto _ : state) {
    qsizetype units = 0;
    orvoVisitDirectory(
        folder,
        [&](const OrvoDirectoryEntry& entry) {
          units += entry.path.size();
          return true;
        },
        names);
    benchmark::DoNotOptimize(units);
  }
}
void BM_VisitExactNames(benchmark::State& state) { visitAll(state, OrvoEntryNames::exact); }
void BM_VisitReplacedNames(benchmark::State& state) { visitAll(state, OrvoEntryNames::replaced); }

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

// The anchor: the same 500 entries the page keeps, read by QDirIterator and sorted folders first,
// names without case. It lays out no rows, so it is a floor for the page.
void BM_QDirEntryInfoList(benchmark::State& state) {
  const QString folder = bigFolder();
  for (auto _ : state) {
    QFileInfoList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot);
    while (entries.size() < OrvoDirectoryListing::kMaxEntries && it.hasNext()) {
      it.next();
      entries << it.fileInfo();
    }
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
      if (a.isDir() != b.isDir()) return a.isDir();
      return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    benchmark::DoNotOptimize(entries.size());
  }
}

// 501 folders, fitted into a 1280 x 720 view, as the canvas opens them.
std::unique_ptr<orvo::files::OrbCanvas> turningCanvas() {
  orvo::files::OrbCanvasConfig config;
  config.scopePath = QStringLiteral("/bench");
  QList<OrvoDirectoryEntry> folders;
  for (int i = 0; i < 501; ++i) folders << OrvoDirectoryEntry{QStringLiteral("/bench/folder %1").arg(i), OrvoEntryKind::directory};
  config.grouping = groupOrvoOrbDirectory(folders);
  auto canvas = std::make_unique<orvo::files::OrbCanvas>(config);
  canvas->resize(1280, 720);
  canvas->show();
  QCoreApplication::sendPostedEvents();
  return canvas;
}

void BM_OrbCanvasTurningFrame(benchmark::State& state) {
  auto canvas = turningCanvas();
  QImage frame(canvas->size(), QImage::Format_ARGB32_Premultiplied);
  double v = 0;
  for (auto _ : state) {
    v += 16.0 / orvo::files::OrbCanvas::kTurnMs;
    canvas->setRotation(v);
    canvas->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
  if (canvas->builtOrbs().size() != 501) state.SkipWithError("not every orb is in view");
}

// The anchor: the same circles, plain filled, on a plain background.
void BM_PlainCircles501(benchmark::State& state) {
  auto canvas = turningCanvas();
  QList<QRectF> circles;
  for (const QString& path : canvas->builtOrbs()) circles << *canvas->sphereRect(path);
  QImage frame(canvas->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor(0x09, 0x0F, 0x1D));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x15, 0x65, 0xC0));
    for (const QRectF& circle : circles) painter.drawEllipse(circle);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
}

BENCHMARK(BM_FolderPageListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbCanvasTurningFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCircles501)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QDirEntryInfoList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitExactNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitReplacedNames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_FolderPageListing", "BM_QDirEntryInfoList",
                                         "10,000-entry folder into the view (anchor: a floor, its 500 entries listed and sorted)"},
                                        {"BM_OrbCanvasTurningFrame", "BM_PlainCircles501", "orb canvas frame, 501 orbs"},
                                        {"BM_VisitExactNames", "BM_VisitReplacedNames",
                                         "10,000 names read exactly (anchor: decoded as Qt does)"}});
}
