// Encoding and decoding a typical method call, against memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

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

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_EncodeCall", "BM_MemcpyAnchor", "", "calls"},
                            {"BM_DecodeCall", "BM_MemcpyAnchor", "", "calls"}});
}
