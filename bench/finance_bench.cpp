// Tavrenta: reading a 3 MB shared list (parse and strict build of every entry and chart) against
// nlohmann's parse of the same bytes, painting a 366-point price line against stroking a plain
// QPainterPath of the same points, and opening a Portfolio record full of formula reports against
// nlohmann's parse of its text.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <memory>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/finance/orvo_tavrenta.h"
#include "app/finance/orvo_tavrenta_saved.h"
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

// A formula report of the Portfolio's shape: 130 formulas with small operand maps, four ratings.
OrvoJson benchFormulaReport(const OrvoJson& evidence) {
  OrvoJson formulas = OrvoJson::array();
  for (int id = 1; id <= 130; ++id) {
    formulas.push_back({{"id", id},
                        {"name", "Formula " + std::to_string(id)},
                        {"category", "Statements"},
                        {"expression", "operating income / revenue"},
                        {"status", "calculated"},
                        {"value", id * 0.25},
                        {"unit", id % 2 ? "fraction" : "x"},
                        {"inputs", {{"revenue", 1000 + id}, {"operatingIncome", 120.5}, {"period", "FY2025"}}},
                        {"missing", OrvoJson::array()},
                        {"reason", ""}});
  }
  OrvoJson ratings = OrvoJson::array();
  for (const char* horizon : {"long_term", "mid_term", "swing", "day"}) {
    ratings.push_back({{"horizon", horizon},
                       {"verdict", "thumbs_down"},
                       {"label", "Not yet"},
                       {"reason", "Evidence as disclosed."},
                       {"formulaIds", OrvoJson::array({41, 42})},
                       {"criteria", OrvoJson::array({{{"label", "Margin"}, {"passed", true}, {"detail", "Above 10%"}}})}});
  }
  return {{"schema", 1},
          {"kind", "formulas"},
          {"evidence", evidence},
          {"generatedAt", "2026-01-02T00:00:00Z"},
          {"methodology", "Dated statements, fixed arithmetic."},
          {"data",
           {{"status", "available"},
            {"asOf", "2025-12-31"},
            {"period", "FY2025"},
            {"units", "USD"},
            {"sources", OrvoJson::array({{{"title", "Annual report"}, {"url", "https://filings.example/a"}}})},
            {"reason", ""}}},
          {"formulas", formulas},
          {"ratings", ratings},
          {"explanation",
           {{"summary", "A steady company."},
            {"formulaNotes", OrvoJson::array()},
            {"ratingNotes", OrvoJson::array()},
            {"limitations", OrvoJson::array({"Statements are a year old."})}}}};
}

// Items with formula reports until the record is as large as the preference file can hold it:
// the record is stored as one escaped text inside the 8 MiB preference file.
const QString& benchPortfolioText() {
  static const QString text = [] {
    OrvoJson items = OrvoJson::array();
    for (int i = 0;; ++i) {
      OrvoJson asset = benchAsset(i);
      asset["source"] = "exchange";
      const OrvoJson evidence = *tavrentaEvidence(asset, QStringLiteral("active"));
      OrvoJson formulas = OrvoJson::array();
      for (int n = 0; n < 4; ++n) formulas.push_back({{"savedAt", "2026-01-02T03:04:05.000Z"}, {"data", benchFormulaReport(evidence)}});
      items.push_back({{"asset", asset},
                       {"status", "active"},
                       {"savedAt", "2026-01-01T00:00:00.000Z"},
                       {"reports", OrvoJson::array()},
                       {"formulaReports", formulas}});
      const OrvoJson record = {{"schema", 1}, {"entries", items}};
      // The preference file holds the record as a JSON string: its escaped form must fit.
      if (orvoJsonEncode(OrvoJson(orvoJsonEncode(record))).size() > 8000000) {
        items.erase(items.end() - 1);
        break;
      }
    }
    return QString::fromStdString(orvoJsonEncode(OrvoJson{{"schema", 1}, {"entries", items}}));
  }();
  return text;
}

struct BenchStore {
  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  BenchStore() {
    preferences = std::make_unique<OrvoPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    QCoro::waitFor(preferences->setString(TavrentaSaved::keyFor(QStringLiteral("uid-1")), benchPortfolioText()));
  }
};

QCoro::Task<qsizetype> benchOpenedItems(OrvoPreferences* preferences) {
  auto opening = TavrentaSaved::open(QStringLiteral("uid-1"), preferences);
  const TavrentaSaved saved = co_await std::move(opening);
  co_return saved.entries().size();
}

// Opening: the queue, a reload of the preference file, and every item and report checked.
void BM_TavrentaSavedOpen(benchmark::State& state) {
  static BenchStore store;
  for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(benchOpenedItems(store.preferences.get())));
  state.SetBytesProcessed(state.iterations() * benchPortfolioText().toUtf8().size());
}

// The anchor: nlohmann's parse of the record's text alone.
void BM_NlohmannParsePortfolio(benchmark::State& state) {
  const std::string text = benchPortfolioText().toStdString();
  for (auto _ : state) benchmark::DoNotOptimize(OrvoJson::parse(text));
  state.SetBytesProcessed(state.iterations() * text.size());
}

BENCHMARK(BM_TavrentaReadReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TavrentaFromMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PricePainter366)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPath366)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TavrentaSavedOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParsePortfolio)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Opening the Portfolio waits on the event loop.
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_TavrentaReadReply", "BM_NlohmannParse3MB"},
                            {"BM_TavrentaFromMap", "BM_NlohmannParse3MB"},
                            {"BM_PricePainter366", "BM_PlainPath366"},
                            {"BM_TavrentaSavedOpen", "BM_NlohmannParsePortfolio"}});
}
