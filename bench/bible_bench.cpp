// The sealed edition: the seal check against sha256sum of the same file; the full load against the
// same work done plainly (the digest, one JSON parse and a map of every verse by its key); and a
// search for a common word against a plain lower-case substring scan over the same verses.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/bible/orx_bible.h"
#include "app/common/orvo_asset_bytes.h"

namespace {

const QByteArray& editionBytes() {
  static const QByteArray bytes = [] {
    QFile file(QStringLiteral(":/assets/bible/orx_complete.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

void BM_SealCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orvoSha256Hex(editionBytes()));
}

void BM_LoadAndSeal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OrxBible::fromBytes(editionBytes()));
}

// The load's anchor: the digest, one parse of the JSON, and every verse's text kept under its key
// and in its chapter's list, with no checks beyond what the parser does.
void BM_PlainLoadAnchor(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(orvoSha256Hex(editionBytes()));
    const nlohmann::json root = nlohmann::json::parse(editionBytes().constData(), editionBytes().constData() + editionBytes().size());
    std::unordered_map<std::string, std::string> verses;
    std::vector<std::vector<std::string>> chapters;
    verses.reserve(31434);
    for (const auto& book : root["books"]) {
      const std::string b = std::to_string(book["book_number"].get<int>());
      for (const auto& chapter : book["chapters"]) {
        const std::string c = b + ':' + std::to_string(chapter["chapter"].get<int>()) + ':';
        auto& list = chapters.emplace_back();
        for (const auto& verse : chapter["verses"]) {
          const std::string& text = verse["text"].get_ref<const std::string&>();
          list.push_back(text);
          verses.emplace(c + std::to_string(verse["verse"].get<int>()), text);
        }
      }
    }
    benchmark::DoNotOptimize(verses.size());
  }
}

// The seal check's anchor: the system's sha256sum over the same file.
void BM_Sha256sumAnchor(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/orx_complete.json");
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(editionBytes());
  file.close();
  for (auto _ : state) {
    QProcess process;
    process.start(QStringLiteral("/usr/bin/sha256sum"), {path});
    process.waitForFinished();
    benchmark::DoNotOptimize(process.readAllStandardOutput());
  }
}

void BM_SearchCommonWord(benchmark::State& state) {
  const auto bible = OrxBible::fromBytes(editionBytes());
  for (auto _ : state) benchmark::DoNotOptimize(bible->search(QStringLiteral("love")));
}

// The anchor: the same verses lower-cased once, scanned with std::string::find up to 120 hits.
void BM_SubstringScanAnchor(benchmark::State& state) {
  const auto bible = OrxBible::fromBytes(editionBytes());
  std::vector<std::string> lower;
  for (const OrxVerse& verse : bible->verses()) lower.push_back(verse.text.toLower().toStdString());
  for (auto _ : state) {
    int hits = 0;
    for (const std::string& text : lower) {
      if (text.find("love") != std::string::npos && ++hits == 120) break;
    }
    benchmark::DoNotOptimize(hits);
  }
}

BENCHMARK(BM_SealCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sumAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoadAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubstringScanAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_SealCheck", "BM_Sha256sumAnchor"},
                            {"BM_LoadAndSeal", "BM_PlainLoadAnchor"},
                            {"BM_SearchCommonWord", "BM_SubstringScanAnchor"}});
}
