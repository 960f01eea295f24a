// Parsing and validating a 1 MiB news edition (every value rule and the topic filter included)
// against nlohmann's parse of the same text alone.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/media/orvo_news_edition.h"

namespace {

constexpr qint64 kNow = 1767621600000000;  // 2026-01-05T14:00:00Z

// Ten articles of long paragraphs, filled up to just under the 1 MiB cap.
const QString& editionText() {
  // Built once. The sentence has 72 characters, so a paragraph stops at 23 of them, 1,656
  // characters; 600 paragraphs give 993,600, which leaves room for the JSON syntax and other
  // fields below 1,048,576. Longer paragraphs or more articles must stay within that margin.
  static const QString text = [] {
    const std::string sentence = "Neighbours gathered at dawn to rebuild the chapel roof and share bread. ";
    nlohmann::ordered_json articles = nlohmann::ordered_json::array();
    for (int a = 0; a < 10; ++a) {
      nlohmann::ordered_json paragraphs = nlohmann::ordered_json::array();
      for (int p = 0; p < 60; ++p) {
        std::string paragraph;
        while (paragraph.size() < 1650) paragraph += sentence;
        paragraphs.push_back(paragraph);
      }
      // The index keeps each article's id, headline and source address distinct.
      articles.push_back({{"id", "story-" + std::to_string(a)},
                          {"contentMode", "summary"},
                          {"headline", "Volunteers rebuild chapel " + std::to_string(a)},
                          {"publisher", "Valley Herald"},
                          {"sourceUrl", "https://news.example.org/story/" + std::to_string(a)},
                          {"collectedAt", "2026-01-05T13:00:00Z"},
                          {"author", "Ana Ruiz"},
                          {"publishedAt", "2026-01-05T12:00:00Z"},
                          {"paragraphs", paragraphs}});
    }
    const nlohmann::ordered_json edition{
        {"version", 1}, {"editionId", "bench"}, {"generatedAt", "2026-01-05T12:00:00Z"}, {"articles", articles}};
    return QString::fromStdString(edition.dump());
  }();
  return text;
}

void BM_NewsEditionParse1MiB(benchmark::State& state) {
  // Fetched before the loop, so building the text is not timed.
  const QString& text = editionText();
  // The fixed time, in microseconds, is an hour after the articles' collection time, so the result
  // does not depend on the day of the run.
  for (auto _ : state) benchmark::DoNotOptimize(OrvoNewsEdition::parseText(text, kNow).articles.size());
  // A QString's size counts UTF-16 units, so the text is converted to get its length in bytes.
  state.SetBytesProcessed(state.iterations() * text.toUtf8().size());
}

// The anchor: nlohmann's parse alone of the same bytes.
void BM_NlohmannParseEdition1MiB(benchmark::State& state) {
  // Converted once outside the loop, so the anchor times the parse and the release of its result,
  // not the copy.
  const std::string bytes = editionText().toStdString();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(bytes));
  state.SetBytesProcessed(state.iterations() * qint64(bytes.size()));
}

BENCHMARK(BM_NewsEditionParse1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseEdition1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // These strings must match the names of the functions registered above, so rename them together.
  return orvoRunBenchmarks(argc, argv, {{"BM_NewsEditionParse1MiB", "BM_NlohmannParseEdition1MiB"}});
}
