// The tile map of 1280 x 800 over tiles in the disk cache: one frame of a drag (the layer moved,
// tiles, markers and a 10,000- or 100,000-point route drawn) against QPainter::drawImage of the
// same decoded tiles plus one drawPolyline of the route; a zoom step and its frame against the
// same with the route projected anew; and opening the map from the cache against QImage::load of
// the same files. Frames are timed by the UI thread's CPU time.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <cmath>
#include <ctime>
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

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

MissionariesMapFields fields(int points = 10000) {
  MissionariesMapFields f;
  f.centerLatitude = kLatitude;
  f.centerLongitude = kLongitude;
  f.destinationLatitude = kLatitude + 0.004;
  f.destinationLongitude = kLongitude + 0.006;
  f.userLatitude = kLatitude - 0.001;
  f.userLongitude = kLongitude;
  // A winding line from the centre to the destination.
  for (int i = 0; i < points; ++i) {
    const double t = i / double(points - 1);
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
  MissionariesMap map(fields(int(state.range(0))));
  map.resize(kSize);
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  map.render(&frame);  // the first frame at this zoom
  const QPoint rest = map.layer()->pos();
  int step = 0;
  for (auto _ : state) {
    const double before = threadSeconds();
    // What a drag does each move: the layer follows the finger, nothing is rebuilt.
    map.layer()->move(rest + QPoint(step % 40, step % 25));
    ++step;
    map.render(&frame);
    state.SetIterationTime(threadSeconds() - before);
  }
  state.counters["tiles"] = double(map.tiles().size());
}

// A zoom step and the frame after it. The tiles of both zooms are in memory after the first
// round, so the step is the map's own work.
void BM_ZoomFrame(benchmark::State& state) {
  MissionariesMap map(fields(int(state.range(0))));
  map.resize(kSize);
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  map.render(&frame);
  int step = 0;
  for (auto _ : state) {
    const double before = threadSeconds();
    map.zoomBy(step++ % 2 == 0 ? -1 : 1);
    map.render(&frame);
    state.SetIterationTime(threadSeconds() - before);
  }
}

// The anchor of a zoom step: every other step decodes the cached tiles with QImage::load (the
// steps alternate between the cached zoom and one with no tiles), then the route is projected
// anew at the zoom and drawn with the tiles by one drawPolyline.
void BM_ProjectAndDraw(benchmark::State& state) {
  const MissionariesMapFields f = fields(int(state.range(0)));
  MissionariesMap map(f);
  map.resize(kSize);
  QList<std::pair<QPoint, QImage>> tiles;
  for (MissionariesMapTile* tile : map.tiles()) tiles.append({tile->geometry().topLeft() + map.layer()->pos(), tile->image()});
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  const int zoom = map.zoom();
  int step = 0;
  for (auto _ : state) {
    const double before = threadSeconds();
    if (step++ % 2 == 1) {
      for (const QString& file : cachedFiles()) {
        QImage image;
        image.load(file);
        benchmark::DoNotOptimize(image.width());
      }
    }
    QPolygonF line;
    line.reserve(f.route.size());
    for (const OrvoMapCoordinate& point : f.route) {
      line << MissionariesMap::project(zoom, point.latitude, point.longitude) - map.origin();
    }
    QPainter painter(&frame);
    for (const auto& [at, image] : tiles) painter.drawImage(at, image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::blue, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
    painter.end();
    state.SetIterationTime(threadSeconds() - before);
  }
}

void BM_DrawImages(benchmark::State& state) {
  MissionariesMap map(fields(int(state.range(0))));
  map.resize(kSize);
  QList<std::pair<QPoint, QImage>> tiles;
  for (MissionariesMapTile* tile : map.tiles()) tiles.append({tile->geometry().topLeft() + map.layer()->pos(), tile->image()});
  QPolygonF line;
  for (const QPointF& point : map.projectedRoute()) line << point - map.origin();
  QImage frame(kSize, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : state) {
    const double before = threadSeconds();
    QPainter painter(&frame);
    painter.translate(step % 40, step % 25);
    ++step;
    for (const auto& [at, image] : tiles) painter.drawImage(at, image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::blue, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(line);
    painter.end();
    state.SetIterationTime(threadSeconds() - before);
  }
}

void BM_OpenFromCache(benchmark::State& state) {
  for (auto _ : state) {
    // The tiles come from the files, not from the decoded ones the process keeps.
    state.PauseTiming();
    orvoSetMapTileConfig(OrvoMapTileConfig(orvoMapTileConfig()));
    state.ResumeTiming();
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

BENCHMARK(BM_DragFrame)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DrawImages)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZoomFrame)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProjectAndDraw)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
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
      {{"BM_DragFrame/10000/iterations:20/repeats:5/manual_time_median", "BM_DrawImages/10000/iterations:20/repeats:5/manual_time_median",
        "a drag frame of 1280 x 800 with a 10,000-point route"},
       {"BM_DragFrame/100000/iterations:20/repeats:5/manual_time_median", "BM_DrawImages/100000/iterations:20/repeats:5/manual_time_median",
        "a drag frame of 1280 x 800 with a 100,000-point route"},
       {"BM_ZoomFrame/100000/iterations:10/repeats:5/manual_time_median", "BM_ProjectAndDraw/100000/iterations:10/repeats:5/manual_time_median",
        "a zoom step and its frame with a 100,000-point route"},
       {"BM_OpenFromCache/iterations:5/repeats:5_median", "BM_LoadFiles/iterations:5/repeats:5_median",
        "opening the map from the disk cache"}});
}
