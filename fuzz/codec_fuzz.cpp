// libFuzzer target: the decoders must reject malformed bytes with CodecError, never crash.
#include <cstddef>
#include <cstdint>

#include "engine/standard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvo::engine;
  try {
    EncodableValue value = StandardMessageCodec::decode(data, size);
    // Whatever decodes must also encode.
    (void)StandardMessageCodec::encode(value);
  } catch (const CodecError&) {
  }
  try {
    (void)StandardMethodCodec::decodeMethodCall(data, size);
  } catch (const CodecError&) {
  }
  try {
    (void)StandardMethodCodec::decodeEnvelope(data, size);
  } catch (const CodecError&) {
  }
  return 0;
}
