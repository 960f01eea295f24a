/*
 * Pins the binary message format byte for byte and checks that damaged input is refused. One table
 * of values and their expected bytes drives both encoding and decoding, so the two directions are
 * held to the same format and not merely to each other. Further tables feed truncated, oversized
 * or otherwise broken input to the decoders, which must throw CodecError. The method codec tests
 * then build on the same value format, for calls and for reply envelopes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/standard_codec.h"

using namespace orvo::engine;

namespace {

// Cuts each int to its low byte, so tags, sizes and character literals can stand in one list.
ByteBuffer bytes(std::initializer_list<int> values) {
  ByteBuffer out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

ByteBuffer concat(std::initializer_list<ByteBuffer> parts) {
  ByteBuffer out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The parentheses matter: they ask for count copies of value, where braces could be read as a list
// of two bytes.
ByteBuffer repeat(uint8_t value, std::size_t count) { return ByteBuffer(count, value); }

struct EncodeCase {
  const char* name;
  EncodableValue value;
  ByteBuffer expected;
};

// Sizes up to 253 take one byte; 254 announces a 16-bit size and 255 a 32-bit one, low byte first,
// so 65536 is 255, 0, 0, 1, 0. Padding is counted from the start of the message, not from the
// value. In the list of "ab" and 2.0 the bytes up to tag 6 fill offsets 0 to 6, one zero fills
// offset 7, and the double starts at 8. A lone double has its tag at 0 and needs seven zeros.
std::vector<EncodeCase> encodeCases() {
  return {
      {"null", EncodableValue(), bytes({0})},
      {"true", EncodableValue(true), bytes({1})},
      {"false", EncodableValue(false), bytes({2})},
      {"int32", EncodableValue(int32_t{-2}), bytes({3, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"small int64 becomes int32", EncodableValue(int64_t{7}), bytes({3, 7, 0, 0, 0})},
      {"int64", EncodableValue(int64_t{0x100000000LL}), bytes({4, 0, 0, 0, 0, 1, 0, 0, 0})},
      {"float64 aligned after the tag", EncodableValue(1.0),
       bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"string", EncodableValue("hé"), bytes({7, 3, 'h', 0xC3, 0xA9})},
      {"empty string", EncodableValue(""), bytes({7, 0})},
      {"string of 253 bytes keeps a one-byte size", EncodableValue(std::string(253, 'a')),
       concat({bytes({7, 253}), repeat('a', 253)})},
      {"string of 254 bytes takes the 16-bit size", EncodableValue(std::string(254, 'a')),
       concat({bytes({7, 254, 254, 0}), repeat('a', 254)})},
      {"string of 65536 bytes takes the 32-bit size", EncodableValue(std::string(65536, 'a')),
       concat({bytes({7, 255, 0, 0, 1, 0}), repeat('a', 65536)})},
      {"uint8 list", EncodableValue(std::vector<uint8_t>{1, 2}), bytes({8, 2, 1, 2})},
      {"int32 list aligned to 4", EncodableValue(std::vector<int32_t>{1}), bytes({9, 1, 0, 0, 1, 0, 0, 0})},
      {"int64 list aligned to 8", EncodableValue(std::vector<int64_t>{1}),
       bytes({10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
      {"float64 list aligned to 8", EncodableValue(std::vector<double>{1.0}),
       bytes({11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
      {"float32 list aligned to 4", EncodableValue(std::vector<float>{1.0f}),
       bytes({14, 1, 0, 0, 0, 0, 0x80, 0x3F})},
      {"list", EncodableValue(EncodableList{EncodableValue(1), EncodableValue()}), bytes({12, 2, 3, 1, 0, 0, 0, 0})},
      {"float64 aligned after a string", EncodableValue(EncodableList{EncodableValue("ab"), EncodableValue(2.0)}),
       bytes({12, 2, 7, 2, 'a', 'b', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0x40})},
      {"nested maps keep insertion order",
       EncodableValue(EncodableMap{{EncodableValue("z"), EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue(true)}})},
                                   {EncodableValue("b"), EncodableValue(false)}}),
       bytes({13, 2, 7, 1, 'z', 13, 1, 7, 1, 'a', 1, 7, 1, 'b', 2})},
  };
}

TEST(StandardMessageCodec, EncodesEachTagAndSizeForm) {
  for (const auto& c : encodeCases()) {
    EXPECT_EQ(StandardMessageCodec::encode(c.value), c.expected) << c.name;
  }
}

TEST(StandardMessageCodec, DecodesWhatItEncodes) {
  for (const auto& c : encodeCases()) {
    // Decodes the table's bytes rather than the encoder's output, so a mistake made alike in both
    // directions still shows.
    EncodableValue decoded = StandardMessageCodec::decode(c.expected);
    // An int64 that fits comes back as int32, as it was sent.
    if (std::holds_alternative<int64_t>(c.value) && std::holds_alternative<int32_t>(decoded)) {
      // The two sides hold different integer types here, so the numbers are compared instead of
      // the values.
      EXPECT_EQ(decoded.asInt(), c.value.asInt()) << c.name;
      continue;
    }
    EXPECT_EQ(decoded, c.value) << c.name;
  }
}

TEST(StandardMessageCodec, KeepsSpecialDoubles) {
  for (double v : {0.0, -0.0, 1e-7, 88.0, std::numeric_limits<double>::infinity()}) {
    auto decoded = StandardMessageCodec::decode(StandardMessageCodec::encode(EncodableValue(v)));
    EXPECT_EQ(std::get<double>(decoded), v);
    // 0.0 and -0.0 compare equal, so a lost sign would pass the check above.
    EXPECT_EQ(std::signbit(std::get<double>(decoded)), std::signbit(v));
  }
  // NaN is not equal even to itself, so it cannot join the loop.
  auto nan = StandardMessageCodec::decode(StandardMessageCodec::encode(EncodableValue(std::nan(""))));
  EXPECT_TRUE(std::isnan(std::get<double>(nan)));
}

struct MalformedCase {
  const char* name;
  ByteBuffer input;
};

// Sizes and counts are claims the decoder must hold against the bytes that are left. The int64
// list claims 0x0FFFFFFF items, its padding ends at offset 8, and the message ends there as well.
// A message is also exactly one value: in the last row the first 0 is a whole null, and the second
// makes the input invalid.
TEST(StandardMessageCodec, RejectsMalformedInput) {
  std::vector<MalformedCase> cases = {
      {"empty", {}},
      {"unknown tag", bytes({5})},
      {"tag past the table", bytes({15})},
      {"truncated int32", bytes({3, 1, 2})},
      {"truncated int64", bytes({4, 1, 2, 3, 4})},
      {"truncated float64 padding", bytes({6, 0, 0})},
      {"string longer than the message", bytes({7, 5, 'a'})},
      {"truncated 16-bit size", bytes({7, 254, 1})},
      {"truncated 32-bit size", bytes({7, 255, 1, 0})},
      {"huge 32-bit size", bytes({7, 255, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"invalid UTF-8", bytes({7, 1, 0xFF})},
      {"overlong UTF-8", bytes({7, 2, 0xC0, 0xAF})},
      {"UTF-8 surrogate", bytes({7, 3, 0xED, 0xA0, 0x80})},
      {"truncated UTF-8 sequence", bytes({7, 2, 0xE2, 0x82})},
      {"list claims more items than bytes", bytes({12, 200, 0})},
      {"map claims more entries than bytes", bytes({13, 3, 0, 0})},
      {"map missing a value", bytes({13, 1, 0})},
      {"int64 list longer than the message", bytes({10, 255, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0})},
      {"trailing bytes", bytes({0, 0})},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(StandardMessageCodec::decode(c.input), CodecError) << c.name;
  }
}

// Long ASCII runs are checked a word at a time: a fault right after, inside or at the end of such
// a run must still be found, and multi-byte text between runs still accepted.
TEST(StandardMessageCodec, ChecksUtf8AcrossLongAsciiRuns) {
  // Sixteen bytes fill two eight-byte words. In the case of the lone continuation byte, seven
  // letters put 0x80 in the last place of the first word.
  const std::string run = "abcdefghijklmnop";
  struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"ASCII only", run + run + "xyz", true},
      {"two-byte letter between runs", run + "\xC3\xA9" + run, true},
      {"four-byte sign after a run", run + "\xF0\x9F\x98\x80", true},
      {"stray byte after a run", run + "\xFF", false},
      {"lone continuation byte ending a word", std::string("abcdefg") + "\x80" + run, false},
      {"surrogate after a letter and a run", run + "\xC3\xA9" + run + "\xED\xA0\x80", false},
      {"sequence cut by the end after a run", run + "abcdefgh" + "\xE2\x82", false},
      {"overlong form past two runs", run + run + "\xC0\xAF" + run, false},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(isValidUtf8(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.valid) << c.name;
    // Encoding does not check the text: invalid UTF-8 must encode without an exception here, and
    // only decoding refuses it.
    ByteBuffer encoded = StandardMessageCodec::encode(EncodableValue(c.text));
    if (c.valid) {
      EXPECT_EQ(StandardMessageCodec::decode(encoded), EncodableValue(c.text)) << c.name;
    } else {
      EXPECT_THROW(StandardMessageCodec::decode(encoded), CodecError) << c.name;
    }
  }
}

TEST(StandardMessageCodec, RejectsNestingPastTheLimit) {
  ByteBuffer deep(100000, 12);  // lists of one list, far deeper than any real message
  // The bytes become 12, 1, 12, 1 and so on: each pair opens a list of one item, 50,000 levels in
  // all. Without a limit, a decoder that calls itself for each level could exhaust the stack.
  for (std::size_t i = 1; i < deep.size(); i += 2) deep[i] = 1;
  EXPECT_THROW(StandardMessageCodec::decode(deep), CodecError);
}

TEST(StandardMethodCodec, MethodCallBytesAndRoundTrip) {
  MethodCall call{"save", EncodableValue("x")};
  ByteBuffer encoded = StandardMethodCodec::encodeMethodCall(call);
  // A call is two values back to back with no count or header: the name as a string, then the
  // arguments.
  EXPECT_EQ(encoded, bytes({7, 4, 's', 'a', 'v', 'e', 7, 1, 'x'}));
  MethodCall decoded = StandardMethodCodec::decodeMethodCall(encoded);
  EXPECT_EQ(decoded.method, "save");
  EXPECT_EQ(decoded.arguments, EncodableValue("x"));

  EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})), CodecError) << "name not a string";
  // The second value is required, so a call without arguments must still carry a null.
  EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes({7, 1, 'a'})), CodecError) << "arguments missing";
}

// The first byte of an envelope is 0 for success and 1 for an error, and it counts for alignment.
// With tag 6 at offset 1, six zeros lead up to the double at offset 8, one fewer than in a bare
// message.
TEST(StandardMethodCodec, EnvelopesAlignFromTheEnvelopeStart) {
  EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(EncodableValue(1.0)),
            bytes({0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // An absent message and absent details are each written as a null, so an error always holds
  // three values after its first byte.
  EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("c", std::nullopt), bytes({1, 7, 1, 'c', 0, 0}));
  EXPECT_EQ(StandardMethodCodec::encodeErrorEnvelope("c", std::string("m"), EncodableValue(true)),
            bytes({1, 7, 1, 'c', 7, 1, 'm', 1}));
}

TEST(StandardMethodCodec, DecodesEnvelopes) {
  MethodReply ok = StandardMethodCodec::decodeEnvelope(bytes({0, 7, 1, 'v'}));
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.value, EncodableValue("v"));

  MethodReply error = StandardMethodCodec::decodeEnvelope(bytes({1, 7, 1, 'c', 7, 1, 'm', 3, 9, 0, 0, 0}));
  EXPECT_FALSE(error.success);
  EXPECT_EQ(error.errorCode, "c");
  EXPECT_EQ(error.errorMessage, std::optional<std::string>("m"));
  EXPECT_EQ(error.errorDetails.asInt(), 9);

  // In the row without details the 0 is a null message, so the third value is missing. In the last
  // row the second 0 already completes a null success value, and the third byte is one too many.
  std::vector<MalformedCase> bad = {
      {"empty", {}},
      {"unknown kind", bytes({2, 0})},
      {"error code not a string", bytes({1, 0, 0, 0})},
      {"error message not a string", bytes({1, 7, 1, 'c', 1, 0})},
      {"error without details", bytes({1, 7, 1, 'c', 0})},
      {"trailing bytes after success", bytes({0, 0, 0})},
  };
  for (const auto& c : bad) EXPECT_THROW(StandardMethodCodec::decodeEnvelope(c.input), CodecError) << c.name;
}

}  // namespace
