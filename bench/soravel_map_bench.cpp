// The World Giving map over the shipped outlines: the first load (read, parse, build the paths)
// against orvoJsonParse of the same file; a full paint at zoom 1 and 6 against plain
// QPainter::fillPath and strokePath of the same paths with the same outline pen under the same
// transform (the map's work done plainly), with fillPath alone kept as the floor; a tap against
// contains over every shape.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/giving/pages/soravel_map.h"

namespace {

// 900 by 450 pixels over 360 by 180 degrees is 2.5 pixels to a degree on both axes.
const QSize kSize(900, 450);

// Turns the event loop until the task has delivered its value. The coroutine owns the task and
// writes through references into this frame, so the function may not return before the flag is
// set.
template <typename T>
T wait(QCoro::Task<T>&& task) {
  std::optional<T> value;
  bool done = false;
  [](QCoro::Task<T> running, std::optional<T>& into, bool& finished) -> QCoro::Task<void> {
    into.emplace(co_await std::move(running));
    finished = true;
  }(std::move(task), value, done);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return std::move(*value);
}

// Gives empty bytes when the resource cannot be opened.
QByteArray worldBytes() {
  QFile file(QStringLiteral(":/") + QLatin1String(kSoravelWorldAsset));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The static holds the outlines for the whole run, also after the first-load benchmark has made
// the loader forget its own. That keeps loops over *shapes() valid once the returned handle is
// gone.
SoravelShapes shapes() {
  static const SoravelShapes loaded = wait(SoravelShape::load());
  return loaded;
}

// One country per coded outline at its box's centre, and a few islands without an outline.
SoravelCountries countries() {
  static const SoravelCountries made = [] {
    QList<SoravelCountry> list;
    for (const SoravelShape& shape : *shapes()) {
      // An outline without a code has nothing to name a country by.
      if (shape.code.isEmpty()) continue;
      SoravelCountry country;
      country.code = shape.code;
      country.name = shape.code;
      // Paths are in degrees, x for longitude and y for latitude, so the centre of the box can be
      // used as it is.
      country.longitude = shape.path.boundingRect().center().x();
      country.latitude = shape.path.boundingRect().center().y();
      list << country;
    }
    // Code, longitude, latitude: west and south are negative.
    for (const auto& [code, longitude, latitude] : {std::tuple{"KI", -157.0, 1.9}, std::tuple{"TV", 179.2, -8.5},
                                                    std::tuple{"MV", 73.5, 4.2}, std::tuple{"SG", 103.8, 1.35}}) {
      SoravelCountry island;
      island.code = QString::fromLatin1(code);
      island.name = island.code;
      island.longitude = longitude;
      island.latitude = latitude;
      list << island;
    }
    return std::make_shared<const QList<SoravelCountry>>(list);
  }();
  return made;
}

// Zoom about the map's centre.
QTransform view(double zoom) {
  // The shift keeps the centre in place. At zoom 6 it is 450 × (1 - 6) = -2250 across, and the
  // middle column goes to 6 × 450 - 2250 = 450 again. At zoom 1 this is the identity.
  return QTransform(zoom, 0, 0, zoom, kSize.width() / 2.0 * (1 - zoom), kSize.height() / 2.0 * (1 - zoom));
}

void BM_FirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    // Without this, later passes could be answered from the load before and would not measure a
    // first one.
    soravelForgetLoadsForTests();
    const SoravelShapes loaded = wait(SoravelShape::load());
    benchmark::DoNotOptimize(loaded->size());
  }
}

void BM_ParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    // The bytes are read inside the loop because the load on the other side reads the file too.
    const OrvoJson document = orvoJsonParse(worldBytes(), QStringLiteral("bench"));
    benchmark::DoNotOptimize(document.size());
  }
}

void BM_Paint(benchmark::State& state) {
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  const SoravelCountries list = countries();
  // Both sets are gathered before the loop, so a timed pass holds the painting alone.
  QSet<QString> countryCodes, shapeCodes;
  for (const SoravelCountry& country : *list) countryCodes.insert(country.code);
  for (const SoravelShape& shape : *shapes()) shapeCodes.insert(shape.code);
  const double zoom = double(state.range(0));
  // One painter, with one resources object, serves all the passes of a run.
  const SoravelWorldPainter painter{list, shapes(), QStringLiteral("BR"), zoom, std::make_shared<SoravelMapPaintResources>(),
                                    std::make_shared<const QSet<QString>>(countryCodes),
                                    std::make_shared<const QSet<QString>>(shapeCodes)};
  for (auto _ : state) {
    QPainter canvas(&image);
    canvas.setTransform(view(zoom));
    // The size is the unzoomed one, as the zoom already sits in the canvas transform.
    painter.paint(canvas, QSizeF(kSize));
  }
}

void BM_FillPaths(benchmark::State& state) {
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  const double zoom = double(state.range(0));
  // The step added last acts first on a point: y is flipped, then the origin moves to the top left
  // corner, then degrees become pixels. Longitude 0, latitude 0 goes to (180, 90) and then to
  // (450, 225), the middle of the image.
  QTransform projection;
  projection.scale(kSize.width() / 360.0, kSize.height() / 180.0);
  projection.translate(180, 90);
  projection.scale(1, -1);
  for (auto _ : state) {
    QPainter canvas(&image);
    canvas.setTransform(view(zoom));
    // The background is filled while the canvas still counts in pixels, before the projection is
    // added. It also covers what the last pass drew.
    canvas.fillRect(QRect(QPoint(0, 0), kSize), QColor(0x16274A));
    canvas.setRenderHint(QPainter::Antialiasing);
    // With true the projection is combined with the zoom instead of replacing it: degrees become
    // map pixels first and are zoomed after.
    canvas.setTransform(projection, true);
    for (const SoravelShape& shape : *shapes()) canvas.fillPath(shape.path, QColor(0x375B8A));
  }
}

// The same paths filled and outlined with a 0.25-degree round-joined pen, every shape, nothing
// skipped.
void BM_FillAndStrokePaths(benchmark::State& state) {
  QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
  const double zoom = double(state.range(0));
  QTransform projection;
  projection.scale(kSize.width() / 360.0, kSize.height() / 180.0);
  projection.translate(180, 90);
  projection.scale(1, -1);
  // The width is in degrees, since the pen is scaled with the paths: 0.25 × 2.5 is about 0.6
  // pixels at zoom 1 and 3.75 at zoom 6.
  QPen outline(QColor(0x6794A0), 0.25);
  outline.setJoinStyle(Qt::RoundJoin);
  for (auto _ : state) {
    QPainter canvas(&image);
    canvas.setTransform(view(zoom));
    canvas.fillRect(QRect(QPoint(0, 0), kSize), QColor(0x16274A));
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setTransform(projection, true);
    for (const SoravelShape& shape : *shapes()) {
      canvas.fillPath(shape.path, QColor(0x375B8A));
      // Stroked right after its own fill, so a shape's outline lies over its own colour.
      canvas.strokePath(shape.path, outline);
    }
  }
}

// Taps on a grid over the map, land and sea alike.
QList<QPointF> taps() {
  QList<QPointF> points;
  // x takes 20 values, 5 to 860, and y takes 10, 5 to 410, which makes 200 points.
  for (int x = 5; x < kSize.width(); x += 45) {
    for (int y = 5; y < kSize.height(); y += 45) points << QPointF(x, y);
  }
  return points;
}

void BM_Tap(benchmark::State& state) {
  const QList<QPointF> points = taps();
  const SoravelCountries list = countries();
  for (auto _ : state) {
    // One pass is the whole grid, so the reported time is for 200 taps, as it is for the anchor.
    for (const QPointF& point : points) benchmark::DoNotOptimize(soravelCountryAt(*list, point, *shapes(), QSizeF(kSize), 1));
  }
}

void BM_ContainsEveryShape(benchmark::State& state) {
  const QList<QPointF> points = taps();
  for (auto _ : state) {
    for (const QPointF& point : points) {
      // The projection undone by hand: the tap at (5, 5) becomes longitude -178, latitude 88.
      const QPointF degrees(point.x() / kSize.width() * 360 - 180, 90 - point.y() / kSize.height() * 180);
      int hits = 0;
      // Goes on after a hit, so the cost does not depend on where in the list the match lies.
      for (const SoravelShape& shape : *shapes()) hits += shape.path.contains(degrees) ? 1 : 0;
      benchmark::DoNotOptimize(hits);
    }
  }
}

BENCHMARK(BM_FirstLoad)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);
// Each Arg is a zoom and adds /1 or /6 to the name, ahead of the iteration count. The names in
// main depend on that order.
BENCHMARK(BM_Paint)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FillPaths)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FillAndStrokePaths)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Tap)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ContainsEveryShape)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Must be set before the application object, which picks its platform plugin as it is built.
  // Painting goes to images, so no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Each entry is matched by its full name, so a change to an Arg, Iterations or Repetitions above
  // has to be made here as well.
  return orvoRunBenchmarks(
      argc, argv,
      {{"BM_FirstLoad/iterations:5/repeats:5_median", "BM_ParseOnly/iterations:5/repeats:5_median", "first load of the outlines"},
       {"BM_Paint/1/iterations:10/repeats:5_median", "BM_FillAndStrokePaths/1/iterations:10/repeats:5_median", "full paint at zoom 1"},
       {"BM_Paint/6/iterations:10/repeats:5_median", "BM_FillAndStrokePaths/6/iterations:10/repeats:5_median", "full paint at zoom 6"},
       {"BM_Paint/1/iterations:10/repeats:5_median", "BM_FillPaths/1/iterations:10/repeats:5_median", "full paint at zoom 1, against the fills' floor"},
       {"BM_Paint/6/iterations:10/repeats:5_median", "BM_FillPaths/6/iterations:10/repeats:5_median", "full paint at zoom 6, against the fills' floor"},
       {"BM_Tap/iterations:20/repeats:5_median", "BM_ContainsEveryShape/iterations:20/repeats:5_median", "a tap (grid of 200)"}});
}
