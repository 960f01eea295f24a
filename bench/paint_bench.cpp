// Painting 50,000 pencil and crayon segments against as many plain QPainter lines and ellipses;
// saving it through the store against nlohmann's encoding of the same document written with
// QSaveFile, and loading it against nlohmann's parse; the colour catalog's first load against
// reading its two files with QFile; and a rare-gem search over all 13 families against one pass
// over the 13 family files. The catalog's first load is also set against the same parse and
// indexing done plainly.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/common/orvo_clock.h"
#include "app/paint/colors/orvo_trinity_color_assets.h"
#include "app/paint/colors/orvo_trinity_color_catalog.h"
#include "app/paint/orvo_freehand_canvas_painter.h"
#include "app/paint/orvo_paint_slot_storage.h"
#include "app/paint/orvo_trinity_paint_store.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr int kSegments = 50000;

const OrvoPaintDocument& benchPainting() {
  static const OrvoPaintDocument document = [] {
    OrvoPaintDocument made;
    made.title = QStringLiteral("Bench");
    made.paletteName = QStringLiteral("Golden Harvest");
    made.canvasColor = QColor::fromRgba(0xFFFDFBF5);
    made.canvasSize = QSizeF(1024, 768);
    made.pixelRatio = 1;
    made.glossyBrush = false;
    made.canvasFrame = true;
    for (int i = 0; i < kSegments; ++i) {
      PaintStroke stroke;
      const double x = (i * 7) % 1000 + 10;
      const double y = (i * 13) % 740 + 10;
      stroke.start = QPointF(x, y);
      stroke.end = QPointF(x + 3.5, y + 2.25);  // a pointer move's length
      stroke.color = QColor::fromRgba(0xFF2F77B4);
      stroke.size = i % 2 ? 9 : 1;
      stroke.opacity = 0.8;
      stroke.finish = i % 2 ? PaintStrokeFinish::crayon : PaintStrokeFinish::pencil;
      made.strokes.append(stroke);
    }
    return made;
  }();
  return document;
}

void BM_PaintPencilAndCrayon(benchmark::State& state) {
  const OrvoPaintDocument& document = benchPainting();
  QImage image(1024, 768, QImage::Format_ARGB32_Premultiplied);
  const OrvoFreehandCanvasPainter canvas(std::make_shared<const QList<PaintStroke>>(document.strokes),
                                         document.canvasColor, false, true);
  for (auto _ : state) {
    QPainter painter(&image);
    canvas.paint(painter, document.canvasSize);
  }
}

// The anchor: one anti-aliased line and one ellipse per segment with plain QPainter.
void BM_PlainLinesAndEllipses(benchmark::State& state) {
  const OrvoPaintDocument& document = benchPainting();
  QImage image(1024, 768, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), document.canvasColor);
    for (const PaintStroke& stroke : document.strokes) {
      painter.setPen(QPen(stroke.color, stroke.size, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QLineF(stroke.start, stroke.end));
      painter.setPen(Qt::NoPen);
      painter.setBrush(stroke.color);
      painter.drawEllipse(stroke.end, 1.0, 1.0);
    }
  }
}

QTemporaryDir& benchFolder() {
  static QTemporaryDir dir;
  return dir;
}

OrvoTrinityPaintStore& benchStore() {
  static OrvoTrinityPaintStore store(
      QStringLiteral("bench"),
      {.storage = std::make_shared<OrvoPaintFileSlotStorage>(benchFolder().filePath(QStringLiteral("paint"))),
       .documents = {},
       .clock = nullptr});
  return store;
}

void BM_StoreSave(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvo::test::waitFor(benchStore().save(OrvoTrinityPaintStore::slotName(0), benchPainting())));
  }
}

// The anchor: the same document built as nlohmann JSON with the same fields, dumped, and written
// with QSaveFile (which syncs before its rename).
void BM_QSaveFileWrite(benchmark::State& state) {
  const OrvoPaintDocument& document = benchPainting();
  qint64 written = 0;
  for (auto _ : state) {
    nlohmann::ordered_json strokes = nlohmann::ordered_json::array();
    for (const PaintStroke& stroke : document.strokes) {
      strokes.push_back({{"sx", stroke.start.x()},
                         {"sy", stroke.start.y()},
                         {"ex", stroke.end.x()},
                         {"ey", stroke.end.y()},
                         {"color", static_cast<std::uint32_t>(stroke.color.rgba())},
                         {"size", stroke.size},
                         {"opacity", stroke.opacity},
                         {"isEraser", stroke.isEraser},
                         {"glossy", stroke.glossy},
                         {"finish", stroke.finish == PaintStrokeFinish::crayon ? "crayon" : "pencil"}});
    }
    const nlohmann::ordered_json object{{"version", 1},
                                        {"title", document.title.toStdString()},
                                        {"paletteName", document.paletteName.toStdString()},
                                        {"canvasColor", static_cast<std::uint32_t>(document.canvasColor.rgba())},
                                        {"canvasWidth", document.canvasSize.width()},
                                        {"canvasHeight", document.canvasSize.height()},
                                        {"pixelRatio", document.pixelRatio},
                                        {"glossyBrush", document.glossyBrush},
                                        {"canvasFrame", document.canvasFrame},
                                        {"strokes", std::move(strokes)}};
    const std::string text = object.dump();
    QSaveFile file(benchFolder().filePath(QStringLiteral("plain.json")));
    file.open(QIODevice::WriteOnly);
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) state.SkipWithError("not written");
    written += static_cast<qint64>(text.size());
  }
  state.SetBytesProcessed(written);
}

void BM_StoreLoad(benchmark::State& state) {
  orvo::test::waitFor(benchStore().save(OrvoTrinityPaintStore::slotName(1), benchPainting()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvo::test::waitFor(benchStore().load(OrvoTrinityPaintStore::slotName(1))));
  }
}

// The anchor: nlohmann's parse of the same bytes alone.
void BM_NlohmannParse(benchmark::State& state) {
  const QByteArray bytes = OrvoTrinityPaintStore::encode(benchPainting());
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size()));
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_CatalogFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    OrvoTrinityColorCatalog::Loader loader(orvoTrinityColorResourceAssets());
    benchmark::DoNotOptimize(orvo::test::waitFor(loader.load()));
  }
}

// The anchor: reading the dictionary and the manifest with QFile.
void BM_QFileReads(benchmark::State& state) {
  orvoTrinityColorResourceAssets();  // registers the resources
  for (auto _ : state) {
    for (const char* name : {":/assets/trinity/colors/dictionary.json", ":/assets/trinity/colors/manifest.json"}) {
      QFile file(QString::fromLatin1(name));
      file.open(QIODevice::ReadOnly);
      benchmark::DoNotOptimize(file.readAll());
    }
  }
}

// The same work done plainly: both files read and parsed, then each word list lower-cased, split
// into tokens and indexed by token and by entry, and the normalization table read into a hash.
void BM_ParseAndIndexCatalog(benchmark::State& state) {
  orvoTrinityColorResourceAssets();  // registers the resources
  for (auto _ : state) {
    QByteArray bytes[2];
    int at = 0;
    for (const char* name : {":/assets/trinity/colors/dictionary.json", ":/assets/trinity/colors/manifest.json"}) {
      QFile file(QString::fromLatin1(name));
      file.open(QIODevice::ReadOnly);
      bytes[at++] = file.readAll();
    }
    const auto dictionary = nlohmann::json::parse(bytes[0].constData(), bytes[0].constData() + bytes[0].size());
    const auto manifest = nlohmann::json::parse(bytes[1].constData(), bytes[1].constData() + bytes[1].size());
    QHash<char32_t, QString> normalization;
    for (const auto& [key, value] : dictionary["normalization"].items()) {
      normalization.insert(QString::fromStdString(key).toUcs4().value(0), QString::fromStdString(value.get<std::string>()));
    }
    qsizetype tokens = 0;
    for (const char* list : {"holy", "playful", "gems"}) {
      QHash<QString, qsizetype> names;
      std::map<QString, std::vector<qsizetype>> words;
      qsizetype i = 0;
      for (const auto& entry : dictionary[list]) {
        const QString text = QString::fromStdString(entry.get<std::string>()).toLower();
        names.insert(text, i);
        for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) words[token].push_back(i);
        ++i;
      }
      tokens += qsizetype(words.size());
    }
    benchmark::DoNotOptimize(tokens + manifest.size() + normalization.size());
  }
}

std::shared_ptr<OrvoTrinityColorCatalog> benchCatalog() {
  static const std::shared_ptr<OrvoTrinityColorCatalog> catalog = orvo::test::waitFor(OrvoTrinityColorCatalog::load());
  return catalog;
}

// Three rare words together: the scan walks every block of every family, and few colours are read.
void BM_RareGemSearch(benchmark::State& state) {
  const auto catalog = benchCatalog();
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvo::test::waitFor(catalog->search(QStringLiteral("painite zany blessed"))));
  }
}

// The anchor: one pass over every colour of the 13 hue families' files, the families the search
// walks (about 5.6 MB each).
void BM_FamiliesPass(benchmark::State& state) {
  QList<QByteArray> families;
  for (int f = 0; f < OrvoTrinityColorCatalog::kFamilies; ++f) {
    families << orvoTrinityColorResourceAssets()
                    ->read(QStringLiteral("family-%1.bin").arg(f, 2, 10, QLatin1Char('0')), 64 << 20)
                    .bytes;
    if (families.last().isEmpty()) state.SkipWithError("a family file is missing");
  }
  for (auto _ : state) {
    quint64 sum = 0;
    for (const QByteArray& bytes : families) {
      const auto* values = reinterpret_cast<const unsigned char*>(bytes.constData());
      for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) sum += values[i] | (values[i + 1] << 8) | (values[i + 2] << 16);
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_PaintPencilAndCrayon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLinesAndEllipses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSave)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QSaveFileWrite)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogFirstLoad)->Unit(benchmark::kMicrosecond);
// The load reads and parses on workers: CPU time is the process's, on both sides.
BENCHMARK(BM_CatalogFirstLoad)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndIndexCatalog)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QFileReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RareGemSearch)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamiliesPass)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_PaintPencilAndCrayon", "BM_PlainLinesAndEllipses"},
                            {"BM_StoreSave/process_time", "BM_QSaveFileWrite/process_time", "BM_StoreSave"},
                            {"BM_StoreLoad", "BM_NlohmannParse"},
                            {"BM_CatalogFirstLoad", "BM_QFileReads"},
                            {"BM_CatalogFirstLoad/process_time", "BM_ParseAndIndexCatalog/process_time",
                             "catalog first load against the same work done plainly"},
                            {"BM_RareGemSearch/process_time", "BM_FamiliesPass/process_time", "rare-gem search over 13 families"}});
}
