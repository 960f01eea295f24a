// The Zovud catalog filter per submit over 10,000 entries against a plain QString::contains loop
// over the same texts, and a 2 MiB catalog decoded and turned into entries against nlohmann's
// parse alone.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <nlohmann/json.hpp>

#include "app/library/orvo_codex_library.h"
#include "app/library/pages/orvo_codex_catalog_filter.h"

namespace {

OrvoJson catalogEntry(int i) {
  return {{"id", "r" + std::to_string(i)},
          {"title", "A Treatise of Faith and Hope, Volume " + std::to_string(i)},
          {"authors", {"John Owen", "Richard Baxter"}},
          {"description", "Sermons preached in the year " + std::to_string(1600 + i % 200) + " on grace and mercy."},
          {"keywords", {"Faith", "Grace", i % 7 == 0 ? "Exile" : "Hope"}}};
}

const QList<OrvoCodexCatalogSearchText>& searchTexts() {
  static const QList<OrvoCodexCatalogSearchText> texts = [] {
    QList<OrvoCodexCatalogSearchText> made;
    for (int i = 0; i < 10000; ++i) made.append(OrvoCodexCatalogSearchText(OrvoCodexEntry::fromJson(catalogEntry(i))));
    for (const auto& text : made) text.text();  // made once, as on the screen's first filter
    return made;
  }();
  return texts;
}

void BM_CodexFilter10k(benchmark::State& state) {
  const QString field = QStringLiteral("  grace EXILE ");
  for (auto _ : state) benchmark::DoNotOptimize(orvoCodexFilter(searchTexts(), field, false));
}

// The anchor: the two tokens looked up in the same texts by hand.
void BM_ContainsLoop10k(benchmark::State& state) {
  const QString grace = QStringLiteral("grace"), exile = QStringLiteral("exile");
  for (auto _ : state) {
    int found = 0;
    for (const auto& text : searchTexts()) found += text.text().contains(grace) && text.text().contains(exile);
    benchmark::DoNotOptimize(found);
  }
}

const QByteArray& catalog2MiB() {
  static const QByteArray bytes = [] {
    // The size is counted entry by entry (text plus its comma): encoding the whole list after each
    // push made the set-up quadratic.
    OrvoJson books = OrvoJson::array();
    std::size_t size = orvoJsonEncode(OrvoJson{{"books", OrvoJson::array()}}).size();
    int i = 0;
    while (size < 2u * 1024 * 1024 - 512) {
      OrvoJson entry = catalogEntry(i++);
      size += orvoJsonEncode(entry).size() + 1;
      books.push_back(std::move(entry));
    }
    return orvoJsonEncodeBytes(OrvoJson{{"books", books}});
  }();
  return bytes;
}

void BM_CatalogToEntries2MiB(benchmark::State& state) {
  const QByteArray& bytes = catalog2MiB();
  for (auto _ : state) {
    const OrvoJson reply = OrvoCodexLibrary::decodeJsonObject(bytes);
    QList<OrvoCodexEntry> entries;
    for (const OrvoJson* item : orvoCodexObjectList(reply, "books")) {
      entries << OrvoCodexEntry::fromJson(*item, QStringLiteral("restored"));
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The anchor: nlohmann's parse alone.
void BM_NlohmannParse2MiB(benchmark::State& state) {
  const QByteArray& bytes = catalog2MiB();
  for (auto _ : state) benchmark::DoNotOptimize(OrvoJson::parse(bytes.constData(), bytes.constData() + bytes.size()));
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

BENCHMARK(BM_CodexFilter10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsLoop10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogToEntries2MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse2MiB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_CodexFilter10k", "BM_ContainsLoop10k"},
                            {"BM_CatalogToEntries2MiB", "BM_NlohmannParse2MiB"}});
}
