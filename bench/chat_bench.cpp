// The chat libraries: Vivor's context for a question over the shipped library, and Revoru Vuru's
// first request (the library parse the worker does, then one retrieval), each against a plain
// lower-case substring scan of the same text. Vivor runs on the interface thread, so its time
// must stay well under a 16 ms frame.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QFile>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/chat/orvo_chef_corpus.h"
#include "app/chat/vivor_corpus_retriever.h"
#include "app/common/orvo_json.h"

namespace {

const char kQuestion[] = "How should a shepherd care for the lost sheep of his flock?";
const char* const kQuestionWords[] = {"shepherd", "care", "lost", "sheep", "his", "flock"};
const char kMeal[] = "A warming chicken and leek soup with garlic";
const char* const kMealWords[] = {"warming", "chicken", "leek", "soup", "with", "garlic"};

QByteArray resource(const char* path) {
  QFile file(QString::fromLatin1(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray& vivorBytes() {
  static const QByteArray bytes = resource(kVivorLibraryPath);
  return bytes;
}

const QByteArray& chefBytes() {
  static const QByteArray bytes = resource(kOrvoChefLibraryPath);
  return bytes;
}

// The lower-cased text of every item's "content" (Vivor) or book's "content" (chef).
std::vector<std::string> lowerContents(const QByteArray& bytes, const char* list) {
  std::vector<std::string> texts;
  const OrvoJson root = orvoJsonParseOrNull(bytes);
  for (const OrvoJson& item : root[list]) {
    texts.push_back(QString::fromStdString(item["content"].get<std::string>()).toLower().toStdString());
  }
  return texts;
}

template <size_t N>
int scan(const std::vector<std::string>& texts, const char* const (&words)[N]) {
  int hits = 0;
  for (const std::string& text : texts) {
    for (const char* word : words) hits += text.find(word) != std::string::npos;
  }
  return hits;
}

void BM_VivorContext(benchmark::State& state) {
  const auto retriever = VivorCorpusRetriever::fromDecoded(orvoJsonParseOrNull(vivorBytes()));
  const QString question = QString::fromLatin1(kQuestion);
  for (auto _ : state) benchmark::DoNotOptimize(retriever->contextFor(question));
  state.counters["passages"] = static_cast<double>(retriever->passageCount());
}

// The anchor: each question word searched once in every lower-cased text of the library.
void BM_VivorScanAnchor(benchmark::State& state) {
  const std::vector<std::string> texts = lowerContents(vivorBytes(), "corpus");
  for (auto _ : state) benchmark::DoNotOptimize(scan(texts, kQuestionWords));
}

void BM_ChefFirstRequest(benchmark::State& state) {
  const QString meal = QString::fromLatin1(kMeal);
  for (auto _ : state) {
    const OrvoChefCorpus corpus = OrvoChefCorpus::parse(chefBytes());
    benchmark::DoNotOptimize(corpus.retrieveCreative(meal));
  }
}

// The anchor: the library decoded and lower-cased, then each meal word searched in every book.
void BM_ChefScanAnchor(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::string> texts = lowerContents(chefBytes(), "books");
    benchmark::DoNotOptimize(scan(texts, kMealWords));
  }
}

BENCHMARK(BM_VivorContext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VivorScanAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChefFirstRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChefScanAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_VivorContext", "BM_VivorScanAnchor", "Vivor contextFor", ""},
                            {"BM_ChefFirstRequest", "BM_ChefScanAnchor", "Revoru Vuru first request", ""}});
}
