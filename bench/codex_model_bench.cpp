// Completing a 32 MiB model whose 32 textures are all inlined (the container walk, the document
// and every texture's chunk checks) against zlib's crc32 over the same bytes plus one copy of them:
// the least any check that reads every byte once must do.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <qcoro/qcorotask.h>
#include <zlib.h>

#include "app/library/orvo_codex_library.h"
#include "app/library/orvo_codex_model_cache.h"
#include "tests/library/codex_model_builders.h"

namespace {

const QByteArray& model() {
  static const QByteArray bytes = [] {
    constexpr int kTextures = 32;
    constexpr qsizetype kTextureBytes = 1048000;
    QByteArray binary;
    nlohmann::ordered_json views = nlohmann::ordered_json::array();
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    for (int i = 0; i < kTextures; ++i) {
      const QByteArray png = orvo::test::codexPng(1024, 1024, kTextureBytes);
      views.push_back({{"buffer", 0}, {"byteOffset", binary.size()}, {"byteLength", png.size()}});
      images.push_back({{"mimeType", "image/png"}, {"bufferView", i}});
      binary += orvo::test::paddedBinary(png);
    }
    return orvo::test::glbModel(orvo::test::glbDocument(binary.size(), views, images), binary);
  }();
  return bytes;
}

const QString kUrl = QStringLiteral("https://artifacts.test/artifacts/models/bench.glb");

void BM_CompleteInlinedModel32MiB(benchmark::State& state) {
  OrvoCodexModelCache cache(OrvoCodexModelCacheOptions{QStringLiteral("/nonexistent"), 33554432, 30000, 30000});
  for (auto _ : state) {
    OrvoCodexModelCache::Completed completed = QCoro::waitFor(cache.completeModel(kUrl, model()));
    if (completed.changed) state.SkipWithError("the model was changed");
    benchmark::DoNotOptimize(completed.bytes.constData());
  }
  state.SetBytesProcessed(state.iterations() * model().size());
}

void BM_ZlibCrcAndCopy32MiB(benchmark::State& state) {
  const QByteArray& bytes = model();
  for (auto _ : state) {
    const QByteArray copy(bytes.constData(), bytes.size());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(copy.constData()), uInt(copy.size()));
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}

// The checks run on workers: CPU time is the process's, on both sides.
BENCHMARK(BM_CompleteInlinedModel32MiB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ZlibCrcAndCopy32MiB)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  OrvoCodexConfig config;
  config.artifactHost = QStringLiteral("artifacts.test");
  OrvoCodexLibrary::setConfiguration(config);
  if (model().size() > 33554432) return 1;
  return orvoRunBenchmarks(argc, argv, {{"BM_CompleteInlinedModel32MiB/process_time", "BM_ZlibCrcAndCopy32MiB/process_time"}});
}
