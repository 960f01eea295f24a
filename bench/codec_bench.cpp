// Encoding and decoding a typical method call. The decode is measured against the same decode
// written plainly for this one message's shape (a method name and a map of text keys to texts and
// doubles, with the same bounds and UTF-8 checks); memcpy of the bytes is printed as a floor.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <cstring>
#include <utility>
#include <variant>

#include "engine/standard_codec.h"

using namespace orvo::engine;

namespace {

// Times encoding and decoding of one sample method call beside two simpler anchors. typicalCall
// supplies the same two texts and four doubles to every benchmark; the decode and copy benchmarks
// encode it once before their loops, so that step is not timed. plainDecode drives a PlainReader,
// whose cursor only moves forwards, and its result is checked once before timing starts. main
// pairs the benchmarks by their registered names, so renaming a function means changing its row
// there too.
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

// The floor: copying the encoded bytes into a fresh buffer.
void BM_MemcpyAnchor(benchmark::State& state) {
  ByteBuffer bytes = StandardMethodCodec::encodeMethodCall(typicalCall());
  for (auto _ : state) {
    // The allocation stays inside the loop, so the floor counts it along with the copy.
    ByteBuffer copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}

// What a decoder that knows the message's shape would do: the same reads, checks and strings.
struct PlainCall {
  std::string method;
  std::vector<std::pair<std::string, std::variant<std::string, double>>> arguments;
};

// A cursor over bytes it does not own, so the buffer must outlive the reader. Each read checks the
// remaining length before touching the data and throws CodecError if it is too short.
class PlainReader {
 public:
  explicit PlainReader(const ByteBuffer& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  bool atEnd() const { return at_ == size_; }
  uint8_t byte() {
    need(1);
    return data_[at_++];
  }
  // Sizes below 254 fit in the first byte; 254 is followed by two bytes and 255 by four. On a
  // little-endian machine the bytes 254, 44, 1 give 44 + 256 = 300.
  std::size_t size() {
    const uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return read<uint16_t>();
    return read<uint32_t>();
  }
  template <typename T>
  T read() {
    need(sizeof(T));
    T value;
    // Copying instead of casting the pointer keeps the read valid at unaligned offsets.
    std::memcpy(&value, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::string text() {
    if (byte() != 7) throw CodecError("Expected a string");
    return textBody();
  }
  // Separate from text() because plainDecode has already consumed a value's tag by the time it
  // knows the value is a string.
  std::string textBody() {
    const std::size_t n = size();
    need(n);
    if (!isValidUtf8(data_ + at_, n)) throw CodecError("Invalid UTF-8 in string");
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  double number() {
    // Doubles start at a multiple of 8 counted from the start of the message: at offset 13, 13 % 8
    // is 5, so 3 bytes are skipped to reach 16.
    if (at_ % 8) {
      need(8 - at_ % 8);
      at_ += 8 - at_ % 8;
    }
    return read<double>();
  }

 private:
  void need(std::size_t n) const {
    // at_ never passes size_, so this subtraction cannot wrap, whereas at_ + n could for a huge n.
    if (n > size_ - at_) throw CodecError("Message truncated");
  }
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

PlainCall plainDecode(const ByteBuffer& bytes) {
  PlainReader reader(bytes);
  PlainCall call;
  call.method = reader.text();
  if (reader.byte() != 13) throw CodecError("Expected a map");
  const std::size_t n = reader.size();
  call.arguments.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = reader.text();
    const uint8_t tag = reader.byte();
    if (tag == 6) {
      call.arguments.emplace_back(std::move(key), reader.number());
    } else if (tag == 7) {
      call.arguments.emplace_back(std::move(key), reader.textBody());
    } else {
      throw CodecError("Unexpected value");
    }
  }
  if (!reader.atEnd()) throw CodecError("Trailing bytes after method call");
  return call;
}

void BM_PlainDecodeAnchor(benchmark::State& state) {
  ByteBuffer bytes = StandardMethodCodec::encodeMethodCall(typicalCall());
  if (plainDecode(bytes).arguments.size() != 6) state.SkipWithError("the plain decode misread the call");
  for (auto _ : state) benchmark::DoNotOptimize(plainDecode(bytes));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EncodeCall);
BENCHMARK(BM_DecodeCall);
BENCHMARK(BM_PlainDecodeAnchor);
BENCHMARK(BM_MemcpyAnchor);

}  // namespace

int main(int argc, char** argv) {
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_EncodeCall", "BM_MemcpyAnchor", "", "calls"},
                            {"BM_DecodeCall", "BM_PlainDecodeAnchor", "", "calls"},
                            {"BM_DecodeCall", "BM_MemcpyAnchor", "BM_DecodeCall (memcpy is a floor)", "calls"}});
}
