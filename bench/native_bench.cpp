// Professor Vaderez's material over 20 generated books of about 1 MB each: the first question of a
// run (reading and splitting every book, then choosing) and a later one (choosing only), against a
// plain case-insensitive QString::contains loop over the same paragraphs for the question's words.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <random>

#include <nlohmann/json.hpp>

#include "app/native/orvo_vaderez_material_loader.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr const char* kQuestion = "How should a family budget its savings for the winter";
// "should" is not in the shelf's vocabulary, so that search runs to the end of every paragraph,
// while the other four words can stop at a match.
const QStringList kWords{"should", "family", "budget", "savings", "winter"};

// Builds the books on disk and keeps the same paragraphs in memory, so the loader and the plain
// loop work over equal text. The directory is deleted with the object.
struct Shelf {
  QTemporaryDir dir;
  QStringList paragraphs;
  Shelf() {
    QDir(dir.path()).mkpath("zul_books");
    // The fixed seed gives the same books on every run, which keeps results comparable.
    std::mt19937 random(11);
    const QStringList vocabulary{"grace", "harvest", "ledger", "steward", "winter", "coin",  "family", "field",
                                 "promise", "budget", "mercy", "barn",  "savings", "debt", "season", "labour"};
    nlohmann::ordered_json index = nlohmann::ordered_json::object();
    for (int book = 0; book < 20; ++book) {
      // The number in hexadecimal, padded to 16 digits: book 10 becomes 000000000000000a. The
      // index key and the file name must both use this identity.
      const std::string identity = QStringLiteral("%1").arg(book, 16, 16, QLatin1Char('0')).toStdString();
      index["zul:" + identity] = "Book " + std::to_string(book);
      nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
      qsizetype bytes = 0;
      while (bytes < 1'000'000) {
        QString text;
        for (int para = 0; para < 4; ++para) {
          QString paragraph;
          for (int word = 0; word < 40; ++word) paragraph += vocabulary[random() % vocabulary.size()] + u' ';
          paragraphs << paragraph;
          text += paragraph + QStringLiteral("\n\n");
        }
        // Counts characters, which equal bytes for this ASCII text; the JSON around them is left
        // out. A book passes 1,000,000 by less than one block.
        bytes += text.size();
        blocks.push_back({{"type", "paragraph"}, {"text", text.toStdString()}});
      }
      QFile file(dir.path() + "/zul_books/" + QString::fromStdString(identity) + ".json");
      file.open(QIODevice::WriteOnly);
      file.write(QByteArray::fromStdString(nlohmann::ordered_json{{"blocks", blocks}}.dump()));
    }
    QFile file(dir.path() + "/zul_books/index.json");
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(index.dump()));
  }
  // The shelf is generated on the first call and then shared. Each benchmark calls this before its
  // timed loop, so the generation is not measured.
  static Shelf& get() {
    static Shelf shelf;
    return shelf;
  }
};

void BM_FirstQuestion(benchmark::State& state) {
  Shelf& shelf = Shelf::get();
  for (auto _ : state) {
    // Bundle and loader are made anew inside the timed loop, so nothing they hold carries over
    // from the previous iteration.
    OrvoVaderezMaterialLoader loader(std::make_shared<OrvoAssetBundle>(shelf.dir.path()));
    benchmark::DoNotOptimize(orvo::test::waitFor(loader.payload(kQuestion)));
  }
}
BENCHMARK(BM_FirstQuestion)->Unit(benchmark::kMillisecond);

void BM_LaterQuestion(benchmark::State& state) {
  Shelf& shelf = Shelf::get();
  OrvoVaderezMaterialLoader loader(std::make_shared<OrvoAssetBundle>(shelf.dir.path()));
  // This untimed question does the first-time work, leaving only later questions in the loop.
  orvo::test::waitFor(loader.payload(kQuestion));
  for (auto _ : state) benchmark::DoNotOptimize(orvo::test::waitFor(loader.payload(kQuestion)));
}
BENCHMARK(BM_LaterQuestion)->Unit(benchmark::kMillisecond);

void BM_ContainsLoop(benchmark::State& state) {
  const QStringList& paragraphs = Shelf::get().paragraphs;
  for (auto _ : state) {
    int hits = 0;
    for (const QString& paragraph : paragraphs) {
      // A word counts once per paragraph however often it occurs, so a paragraph adds at most 5.
      for (const QString& word : kWords) hits += paragraph.contains(word, Qt::CaseInsensitive) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.counters["paragraphs"] = double(paragraphs.size());
}
BENCHMARK(BM_ContainsLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_FirstQuestion", "BM_ContainsLoop", "first question, 20 books of 1 MB"},
                            {"BM_LaterQuestion", "BM_ContainsLoop", "later question, 20 books of 1 MB"}});
}
