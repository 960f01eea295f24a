// The tile map of 1280 x 800 over tiles in the disk cache: one frame of a drag (the layer moved,
// tiles, markers and a 10,000-point route drawn) against QPainter::drawImage of the same decoded
// tiles plus one drawPolyline; and opening the map from the cache against QImage::load of the
// same files.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <cmath>
#include <memory>

#include "app/maps/pages/orvo_map_tiles.h"
#include "app/maps/pages/orvo_missionaries_map.h"

namespace {

const QSize kSize(1280, 800);
constexpr double kLatitude = 21.3069;
constexpr double kLongitude = -157.8583;

QTemporaryDir& cacheRoot() {
  static QTemporaryDir dir;
  return dir;
}

OrvoEnvironmentMap environment() { return {{QStringLiteral("XDG_CACHE_HOME"), cacheRoot().path()}}; }

MissionariesMapFields fields() {
  MissionariesMapFields f;
  f.centerLatitude = kLatitude;
  f.centerLongitude = kLongitude;
  f.destinationLatitude = kLatitude + 0.004;
  f.destinationLongitude = kLongitude + 0.006;
  f.userLatitude = kLatitude - 0.001;
  f.userLongitude = kLongitude;
  // A winding line from the centre to the destination.
  for (int i = 0; i < 10000; ++i) {
    const double t = i / 9999.0;
    f.route.append({kLatitude + 0.004 * t + 0.0005 * std::sin(t * 60), kLongitude + 0.006 * t});
  }
  return f;
}

// Every tile the map shows, written to the cache once.
QStringList& cachedFiles() {
  static QStringList files;
  return files;
}

void fillCache() {
  MissionariesMap probe(fields());
  probe.resize(kSize);
  probe.setFields(fields());  // a hidden map lays out on its owner's next redraw
  for (MissionariesMapTile* tile : probe.tiles()) {
    const QString path = *orvoMapTileCachePath(environment(), tile->zoom(), tile->column(), tile->row());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((tile->column() * 37 + tile->row() * 11) % 360, 90, 230));
    QPainter painter(&image);
    for (int line = 0; line < 256; line += 16) painter.drawLine(0, line, 255, 255 - line);
    painter.end();
    image.save(path, "PNG");
    cachedFiles().append(path);
  }
}

void BM_DragFrame(benchmark::State& state) {
  MissionariesMap map(fields());
  map.resize(kSize);
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  const QPoint rest = map.layer()->pos();
  int step = 0;
  for (auto _ : state) {
    // What a drag does each move: the layer follows the finger, nothing is rebuilt.
    map.layer()->move(rest + QPoint(step % 40, step % 25));
    ++step;
    map.render(&frame);
  }
  state.counters["tiles"] = double(map.tiles().size());
}

void BM_DrawImages(benchmark::State& state) {
  MissionariesMap map(fields());
  map.resize(kSize);
  QList<std::pair<QPoint, QImage>> tiles;
  for (MissionariesMapTile* tile : map.tiles()) tiles.append({tile->geometry().topLeft() + map.layer()->pos(), tile->image()});
  QPolygonF line;
  for (const QPointF& point : map.projectedRoute()) line << point - map.origin();
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    QPainter painter(&frame);
    painter.translate(step % 40, step % 25);
    ++step;
    for (const auto& [at, image] : tiles) painter.drawImage(at, image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::blue, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
  }
}

void BM_OpenFromCache(benchmark::State& state) {
  for (auto _ : state) {
    auto map = std::make_unique<MissionariesMap>(fields());
    map->resize(kSize);
    map->setFields(fields());
    int shown = 0;
    for (MissionariesMapTile* tile : map->tiles()) shown += tile->state() == MissionariesMapTile::State::shown ? 1 : 0;
    benchmark::DoNotOptimize(shown);
  }
}

void BM_LoadFiles(benchmark::State& state) {
  for (auto _ : state) {
    for (const QString& file : cachedFiles()) {
      QImage image;
      image.load(file);
      benchmark::DoNotOptimize(image.width());
    }
  }
}

BENCHMARK(BM_DragFrame)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawImages)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenFromCache)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  OrvoMapTileConfig config;  // no tile server: every tile comes from the cache
  config.environment = environment();
  orvoSetMapTileConfig(config);
  fillCache();
  return orvoRunBenchmarks(
      argc, argv,
      {{"BM_DragFrame/iterations:20/repeats:5_median", "BM_DrawImages/iterations:20/repeats:5_median",
        "a drag frame of 1280 x 800 with a 10,000-point route"},
       {"BM_OpenFromCache/iterations:5/repeats:5_median", "BM_LoadFiles/iterations:5/repeats:5_median",
        "opening the map from the disk cache"}});
}
