// Tavrenta: reading a 3 MB shared list (parse and strict build of every entry and chart) against
// nlohmann's parse of the same bytes, and painting a 366-point price line against stroking a
// plain QPainterPath of the same points.
#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/finance/orvo_tavrenta.h"
#include "app/finance/pages/orvo_tavrenta_research.h"
#include "bench/orvo_ratio_reporter.h"

namespace {

OrvoJson benchAsset(int i) {
  OrvoJson chart = OrvoJson::array();
  for (int day = 0; day < 366; ++day) {
    chart.push_back(OrvoJson::array({1704067200000.0 + day * 86400000.0, 100.0 + (day * 37 + i) % 51}));
  }
  return {{"id", "asset-" + std::to_string(i)},
          {"name", "Asset " + std::to_string(i)},
          {"symbol", "A" + std::to_string(i)},
          {"kind", "stock"},
          {"currency", "USD"},
          {"price", 101.5},
          {"eligible", true},
          {"chart", chart},
          {"study", {{"historicalHits", 3}, {"historicalObserved", 5}, {"projectedGainPct", 12.5}}}};
}

// Entries shared out over the three lists until the reply is 3,000,000 bytes.
const QByteArray& benchReply() {
  static const QByteArray bytes = [] {
    OrvoJson projected = OrvoJson::array(), historical = OrvoJson::array(), stale = OrvoJson::array();
    const auto entry = [](int i) {
      return OrvoJson{{"asset", benchAsset(i)}, {"status", "active"}, {"key", "k" + std::to_string(i)}};
    };
    // As many entries as fit, at most 200 a list.
    const std::size_t each = orvoJsonEncode(entry(0)).size() + 1;
    const int count = std::min<int>(600, int(2900000 / each));
    for (int i = 0; i < count; ++i) (i % 3 == 0 ? projected : i % 3 == 1 ? historical : stale).push_back(entry(i));
    const OrvoJson reply = {{"rankings", {{"projected", projected}, {"historical", historical}}}, {"stale", stale}};
    QByteArray body = orvoJsonEncodeBytes(reply);
    body.append(std::max<qsizetype>(0, 3000000 - body.size()), ' ');
    return body;
  }();
  return bytes;
}

void BM_TavrentaReadReply(benchmark::State& state) {
  const QByteArray& bytes = benchReply();
  for (auto _ : state) {
    const OrvoJson reply = orvoJsonParseObject(bytes, QStringLiteral("Invalid market list."));
    benchmark::DoNotOptimize(TavrentaFeed::fromMap(reply).projected().size());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_TavrentaFromMap(benchmark::State& state) {
  const OrvoJson reply = orvoJsonParseObject(benchReply(), QStringLiteral("Invalid market list."));
  for (auto _ : state) benchmark::DoNotOptimize(TavrentaFeed::fromMap(reply).historical().size());
}

// The anchor: nlohmann's parse alone.
void BM_NlohmannParse3MB(benchmark::State& state) {
  const QByteArray& bytes = benchReply();
  for (auto _ : state) benchmark::DoNotOptimize(OrvoJson::parse(bytes.constData(), bytes.constData() + bytes.size()));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

const TavrentaAsset& benchChartAsset() {
  static const TavrentaAsset asset = TavrentaAsset::fromMap(benchAsset(7));
  return asset;
}

void BM_PricePainter366(benchmark::State& state) {
  QImage image(720, 180, QImage::Format_ARGB32_Premultiplied);
  const tavrenta::_PricePainter painter(benchChartAsset(), QColor(0x1E, 0x63, 0xC8));
  for (auto _ : state) {
    QPainter p(&image);
    painter.paint(p, image.size());
  }
}

// The anchor: the same points as a prepared path, stroked the same way.
void BM_PlainPath366(benchmark::State& state) {
  QImage image(720, 180, QImage::Format_ARGB32_Premultiplied);
  const QList<QPointF> points = tavrenta::_PricePainter(benchChartAsset(), Qt::black).line(image.size());
  for (auto _ : state) {
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1E, 0x63, 0xC8), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
  }
}

BENCHMARK(BM_TavrentaReadReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavrentaFromMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PricePainter366)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPath366)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_TavrentaReadReply", "BM_NlohmannParse3MB"},
                            {"BM_TavrentaFromMap", "BM_NlohmannParse3MB"},
                            {"BM_PricePainter366", "BM_PlainPath366"}});
}
