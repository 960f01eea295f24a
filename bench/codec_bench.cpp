// Encoding and decoding a typical method call, against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/standard_codec.h"

using namespace orvo::engine;

namespace {

MethodCall typicalCall() {
  EncodableMap args{{EncodableValue("ownerToken"), EncodableValue("media-7f3a9c")},
                    {EncodableValue("url"), EncodableValue("file:///home/user/Videos/sermon.mp4")},
                    {EncodableValue("left"), EncodableValue(12.5)},
                    {EncodableValue("top"), EncodableValue(84.0)},
                    {EncodableValue("width"), EncodableValue(640.0)},
                    {EncodableValue("height"), EncodableValue(360.0)}};
  return {"open", EncodableValue(std::move(args))};
}

void BM_EncodeCall(benchmark::State& state) {
  MethodCall call = typicalCall();
  for (auto _ : state) benchmark::DoNotOptimize(StandardMethodCodec::encodeMethodCall(call));
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeCall(benchmark::State& state) {
  ByteBuffer bytes = StandardMethodCodec::encodeMethodCall(typicalCall());
  for (auto _ : state) benchmark::DoNotOptimize(StandardMethodCodec::decodeMethodCall(bytes));
  state.SetItemsProcessed(state.iterations());
}

// The anchor: copying the encoded bytes into a fresh buffer.
void BM_MemcpyAnchor(benchmark::State& state) {
  ByteBuffer bytes = StandardMethodCodec::encodeMethodCall(typicalCall());
  for (auto _ : state) {
    ByteBuffer copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EncodeCall);
BENCHMARK(BM_DecodeCall);
BENCHMARK(BM_MemcpyAnchor);

// Prints each benchmark's time as a ratio to the anchor after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) times_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double anchor = 0;
    for (const auto& [name, t] : times_)
      if (name == "BM_MemcpyAnchor") anchor = t;
    if (anchor <= 0) return;
    for (const auto& [name, t] : times_) {
      if (name == "BM_MemcpyAnchor") continue;
      std::printf("%s: %.0f calls/s, ratio to memcpy %.2f\n", name.c_str(), 1e9 / t, t / anchor);
    }
  }

 private:
  std::vector<std::pair<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
