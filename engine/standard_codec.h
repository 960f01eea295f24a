// The standard message codec and the standard method codec, byte for byte as host and app speak them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/encodable_value.h"

namespace orvo::engine {

// Malformed bytes: truncation, an unknown tag, a bad size, trailing bytes or invalid UTF-8.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ByteBuffer = std::vector<uint8_t>;

class StandardMessageCodec {
 public:
  static ByteBuffer encode(const EncodableValue& value);
  // Throws CodecError; the whole buffer must be exactly one value.
  static EncodableValue decode(const uint8_t* data, std::size_t size);
  static EncodableValue decode(const ByteBuffer& bytes) { return decode(bytes.data(), bytes.size()); }

  // Lower-level pieces the method codec shares; alignment is relative to the start of `out`.
  static void writeValue(ByteBuffer& out, const EncodableValue& value);
  static void writeSize(ByteBuffer& out, std::size_t size);
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// A decoded reply envelope: success with a value, or an error with code, message and details.
struct MethodReply {
  bool success = true;
  EncodableValue value;
  std::string errorCode;
  std::optional<std::string> errorMessage;
  EncodableValue errorDetails;
};

class StandardMethodCodec {
 public:
  static ByteBuffer encodeMethodCall(const MethodCall& call);
  static MethodCall decodeMethodCall(const uint8_t* data, std::size_t size);
  static MethodCall decodeMethodCall(const ByteBuffer& bytes) { return decodeMethodCall(bytes.data(), bytes.size()); }

  static ByteBuffer encodeSuccessEnvelope(const EncodableValue& value);
  static ByteBuffer encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                                        const EncodableValue& details = {});
  static MethodReply decodeEnvelope(const uint8_t* data, std::size_t size);
  static MethodReply decodeEnvelope(const ByteBuffer& bytes) { return decodeEnvelope(bytes.data(), bytes.size()); }
};

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const uint8_t* data, std::size_t size);

}  // namespace orvo::engine
