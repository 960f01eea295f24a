// The sealed edition: the seal check and the full load against sha256sum of the same file, and a
// search for a common word against a plain lower-case substring scan over the same verses.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bible/orx_bible.h"

namespace {

const QByteArray& editionBytes() {
  static const QByteArray bytes = [] {
    QFile file(QStringLiteral(":/assets/bible/orx_complete.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

void BM_SealCheck(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(QCryptographicHash::hash(editionBytes(), QCryptographicHash::Sha256).toHex());
  }
}

void BM_LoadAndSeal(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OrxBible::fromBytes(editionBytes()));
}

// The anchor of both: the system's sha256sum over the same file.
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
BENCHMARK(BM_SearchCommonWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubstringScanAnchor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_SealCheck", "BM_Sha256sumAnchor"},
                            {"BM_LoadAndSeal", "BM_Sha256sumAnchor"},
                            {"BM_SearchCommonWord", "BM_SubstringScanAnchor"}});
}
