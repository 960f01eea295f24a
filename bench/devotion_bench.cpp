// Verse memorisation's start-up (the flat list of every lite-Bible verse, then the first
// collection) against a plain parse of the same bibledoc.json and a lower-case substring loop over
// its verses, and one word search against the same loop over lower-cased verses.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/devotion/remember_that_verse_repository.h"
#include "tests/support/orvo_wait.h"

namespace {

const QByteArray& liteBibleBytes() {
  static const QByteArray bytes = [] {
    QFile file(QStringLiteral(":/assets/bible/bibledoc.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

const std::vector<std::string> kPopular = {"love", "god", "lord", "faith", "hope", "peace", "life", "heart", "jesus", "rovoda"};

void BM_PageStartup(benchmark::State& state) {
  for (auto _ : state) {
    RememberThatVerseRepository repository;
    orvo::test::waitFor(repository.load());
    benchmark::DoNotOptimize(repository.category(VerseDiscoveryCategory::popular));
  }
}

// The anchor: the whole file parsed at once, every verse lower-cased and its popular terms counted.
void BM_ParseAndScanAnchor(benchmark::State& state) {
  for (auto _ : state) {
    const nlohmann::json bible = nlohmann::json::parse(liteBibleBytes().constData());
    int matched = 0;
    for (const auto& book : bible) {
      for (const auto& chapter : book) {
        for (const auto& verse : chapter) {
          const std::string lower = QString::fromStdString(verse.get<std::string>()).toLower().toStdString();
          for (const std::string& term : kPopular) {
            if (lower.find(term) != std::string::npos) {
              ++matched;
              break;
            }
          }
        }
      }
    }
    benchmark::DoNotOptimize(matched);
  }
}

RememberThatVerseRepository& loaded() {
  static RememberThatVerseRepository* repository = [] {
    auto* made = new RememberThatVerseRepository;
    orvo::test::waitFor(made->load());
    return made;
  }();
  return *repository;
}

void BM_Search(benchmark::State& state) {
  RememberThatVerseRepository& repository = loaded();
  for (auto _ : state) benchmark::DoNotOptimize(repository.search(QStringLiteral("love, one another")));
}

// The anchor: the same verses' reference and text lower-cased once, scanned for the three terms up
// to 250 hits.
void BM_SearchScanAnchor(benchmark::State& state) {
  std::vector<std::string> lower;
  for (const RememberedVerse& verse : loaded().allVerses()) {
    lower.push_back((verse.reference() + u' ' + verse.text).toLower().toStdString());
  }
  const std::vector<std::string> terms = {"love", "one", "another"};
  for (auto _ : state) {
    int hits = 0;
    for (const std::string& text : lower) {
      bool all = true;
      for (const std::string& term : terms) all = all && text.find(term) != std::string::npos;
      if (all && ++hits == 250) break;
    }
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_PageStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndScanAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchScanAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_PageStartup", "BM_ParseAndScanAnchor"}, {"BM_Search", "BM_SearchScanAnchor"}});
}
