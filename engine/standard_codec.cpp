/*
 * Turns values into tagged bytes and back, and builds method calls and reply envelopes from those
 * values. Writing visits the value and appends to one growing buffer; reading runs a
 * bounds-checked cursor over the caller's bytes and recurses into lists and maps. Both sides count
 * alignment from the start of the whole buffer, so a value's padding depends on what precedes it.
 * The decoders require the input to be used up exactly and report malformed bytes as CodecError.
 */
#include "engine/standard_codec.h"

#include <cstring>
#include <string_view>

namespace orvo::engine {
namespace {

// These numbers are the bytes on the wire, so changing one breaks the exchange with the other
// side. A number without an entry here, such as 5, ends in read's default case as an unknown tag.
enum Tag : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Deep nesting is legal but would exhaust the stack on hostile input.
constexpr int kMaxDepth = 1000;

template <typename T>
void writeRaw(ByteBuffer& out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));  // little-endian hosts only, as the format is
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Pads with zeros up to the next multiple of alignment: at size 13 with alignment 8, mod is 5 and
// 3 zeros bring the buffer to 16.
void writeAlignment(ByteBuffer& out, std::size_t alignment) {
  std::size_t mod = out.size() % alignment;
  if (mod != 0) out.insert(out.end(), alignment - mod, 0);
}

template <typename T>
void writeTypedList(ByteBuffer& out, uint8_t tag, const std::vector<T>& list) {
  // The size counts elements, not bytes. Two int32 values at the start of a buffer give tag, size
  // 2, two padding bytes, then 8 data bytes from offset 4. An empty list is padded too, because
  // typedList aligns before it looks at the count.
  out.push_back(tag);
  StandardMessageCodec::writeSize(out, list.size());
  if (sizeof(T) > 1) writeAlignment(out, sizeof(T));
  if (!list.empty()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
    out.insert(out.end(), bytes, bytes + list.size() * sizeof(T));
  }
}

// A cursor over bytes it does not own, so they must outlive it. pos_ never passes size_: each step
// forward is preceded by need(), which throws instead of moving too far.
class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool atEnd() const { return pos_ == size_; }
  std::size_t remaining() const { return size_ - pos_; }

  uint8_t byte() {
    need(1);
    return data_[pos_++];
  }

  template <typename T>
  T raw() {
    need(sizeof(T));
    T value;
    // Copied rather than read through a cast pointer, since the address need not be aligned for T.
    std::memcpy(&value, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return value;
  }

  // Mirrors writeSize: the bytes 254, 0x2C, 0x01 give 300. A small size in a longer form than
  // needed is accepted as well.
  std::size_t size() {
    uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return raw<uint16_t>();
    return raw<uint32_t>();
  }

  // Must mirror writeAlignment, counting from the start of the message. The padding bytes are
  // skipped without checking that they are zero.
  void align(std::size_t alignment) {
    std::size_t mod = pos_ % alignment;
    if (mod != 0) skip(alignment - mod);
  }

  void skip(std::size_t count) {
    need(count);
    pos_ += count;
  }

  const uint8_t* take(std::size_t count) {
    need(count);
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
  }

  EncodableValue value(int depth) {
    EncodableValue out;
    read(out, depth);
    return out;
  }

  // Decodes straight into `out`: no value is moved on its way up the nesting.
  void read(EncodableValue& out, int depth) {
    // The outermost value has depth 0, so depth 1000 is still read and 1001 is refused.
    if (depth > kMaxDepth) throw CodecError("Message nested too deeply");
    uint8_t tag = byte();
    switch (tag) {
      case kNull:
        out.emplace<std::monostate>();
        return;
      case kTrue:
        out.emplace<bool>(true);
        return;
      case kFalse:
        out.emplace<bool>(false);
        return;
      case kInt32:
        out.emplace<int32_t>(raw<int32_t>());
        return;
      case kInt64:
        out.emplace<int64_t>(raw<int64_t>());
        return;
      case kFloat64:
        align(8);
        out.emplace<double>(raw<double>());
        return;
      case kString:
        out.emplace<std::string>(stringBody());  // built in place: no temporary to move
        return;
      case kUint8List:
        out.emplace<std::vector<uint8_t>>(typedList<uint8_t>());
        return;
      case kInt32List:
        out.emplace<std::vector<int32_t>>(typedList<int32_t>());
        return;
      case kInt64List:
        out.emplace<std::vector<int64_t>>(typedList<int64_t>());
        return;
      case kFloat64List:
        out.emplace<std::vector<double>>(typedList<double>());
        return;
      case kFloat32List:
        out.emplace<std::vector<float>>(typedList<float>());
        return;
      case kList: {
        std::size_t n = size();
        // Each item takes at least its tag byte, so a count above the bytes left cannot be true.
        // Checking before resize keeps a short message from demanding a huge allocation.
        if (n > remaining()) throw CodecError("List size exceeds message");
        EncodableList& list = out.emplace<EncodableList>();
        list.resize(n);
        for (std::size_t i = 0; i < n; ++i) read(list[i], depth + 1);
        return;
      }
      case kMap: {
        std::size_t n = size();
        // An entry needs at least two bytes, one tag each for key and value: with 5 bytes left, at
        // most 2 entries pass. Entries keep their wire order, and repeated keys are not merged or
        // refused.
        if (n > remaining() / 2) throw CodecError("Map size exceeds message");
        EncodableMap& map = out.emplace<EncodableMap>();
        map.entries.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
          read(map.entries[i].key, depth + 1);
          read(map.entries[i].value, depth + 1);
        }
        return;
      }
      default:
        throw CodecError("Unknown value tag " + std::to_string(tag));
    }
  }

  // A string value where the format requires one (a method name, an error code). Any other
  // value is still read whole first, so a malformed one reports what is wrong with it.
  std::string string(int depth) {
    // The tag is peeked at directly below, so its presence must be checked first. It is left in
    // place for the other case, where read needs it again.
    need(1);
    if (data_[pos_] == kString) {
      ++pos_;
      return std::string(stringBody());
    }
    EncodableValue other;
    read(other, depth);
    throw CodecError("Expected a string");
  }

 private:
  template <typename T>
  std::vector<T> typedList() {
    std::size_t n = size();
    if (sizeof(T) > 1) align(sizeof(T));
    // Checked after aligning, so that padding does not count as data, and by division, so that a
    // large n cannot overflow a product. With 20 bytes left, a list of 3 doubles fails because 20
    // / 8 is 2.
    if (n > remaining() / sizeof(T)) throw CodecError("Typed list exceeds message");
    std::vector<T> list(n);
    if (n > 0) std::memcpy(list.data(), take(n * sizeof(T)), n * sizeof(T));
    return list;
  }

  // The view points into the message itself, so callers copy it into a string at once. The bounds
  // are checked by take before the UTF-8 check touches the bytes.
  std::string_view stringBody() {
    std::size_t n = size();
    const uint8_t* at = take(n);
    if (!isValidUtf8(at, n)) throw CodecError("Invalid UTF-8 in string");
    return std::string_view(reinterpret_cast<const char*>(at), n);
  }

  void need(std::size_t count) const {
    // Compared with the difference, which cannot wrap as pos_ is at most size_; pos_ + count could
    // overflow for a huge count.
    if (count > size_ - pos_) throw CodecError("Message truncated");
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

bool isValidUtf8(const uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, the common case, eight bytes at a time.
    while (n - i >= 8) {
      uint64_t word;
      std::memcpy(&word, s + i, 8);
      // The mask picks the top bit of each of the eight bytes; a set one means a non-ASCII byte is
      // among them, and the code below takes over one character at a time.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    // The fast loop may end exactly at the end, where s[i] would be out of bounds.
    if (i == n) break;
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    uint32_t cp;
    // The lead byte gives the length and the top bits of the code point. A stray continuation byte
    // (0x80 to 0xBF) or a byte from 0xF8 up matches no branch and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. The bytes C0 AF
    // decode to 0x2F, below 0x80, and are refused as overlong; E2 82 AC gives 0x20AC, above 0x800,
    // and passes.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Sizes up to 253 take one byte, because 254 and 255 announce a two-byte or four-byte size: 253 is
// written as itself, 254 as 254, 0xFE, 0x00.
void StandardMessageCodec::writeSize(ByteBuffer& out, std::size_t size) {
  if (size < 254) {
    out.push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    out.push_back(254);
    writeRaw<uint16_t>(out, static_cast<uint16_t>(size));
  } else {
    out.push_back(255);
    writeRaw<uint32_t>(out, static_cast<uint32_t>(size));
  }
}

void StandardMessageCodec::writeValue(ByteBuffer& out, const EncodableValue& value) {
  struct Visitor {
    ByteBuffer& out;
    void operator()(std::monostate) const { out.push_back(kNull); }
    void operator()(bool v) const { out.push_back(v ? kTrue : kFalse); }
    void operator()(int32_t v) const {
      out.push_back(kInt32);
      writeRaw<int32_t>(out, v);
    }
    void operator()(int64_t v) const {
      // A value that fits is written in the shorter form, so an int64_t of 5 is read back as an
      // int32_t, while 3000000000 keeps its 64 bits. Readers must accept either type. Elements of
      // an int64 list are not narrowed.
      if (v >= INT32_MIN && v <= INT32_MAX) {
        (*this)(static_cast<int32_t>(v));
        return;
      }
      out.push_back(kInt64);
      writeRaw<int64_t>(out, v);
    }
    void operator()(double v) const {
      out.push_back(kFloat64);
      writeAlignment(out, 8);
      writeRaw<double>(out, v);
    }
    void operator()(const std::string& v) const {
      // The bytes go out unchecked; stringBody refuses them on reading if they are not valid
      // UTF-8.
      out.push_back(kString);
      writeSize(out, v.size());
      out.insert(out.end(), v.begin(), v.end());
    }
    void operator()(const std::vector<uint8_t>& v) const { writeTypedList(out, kUint8List, v); }
    void operator()(const std::vector<int32_t>& v) const { writeTypedList(out, kInt32List, v); }
    void operator()(const std::vector<int64_t>& v) const { writeTypedList(out, kInt64List, v); }
    void operator()(const std::vector<double>& v) const { writeTypedList(out, kFloat64List, v); }
    void operator()(const std::vector<float>& v) const { writeTypedList(out, kFloat32List, v); }
    void operator()(const EncodableList& v) const {
      out.push_back(kList);
      writeSize(out, v.size());
      for (const auto& item : v) writeValue(out, item);
    }
    void operator()(const EncodableMap& v) const {
      out.push_back(kMap);
      writeSize(out, v.entries.size());
      for (const auto& entry : v.entries) {
        writeValue(out, entry.key);
        writeValue(out, entry.value);
      }
    }
  };
  std::visit(Visitor{out}, static_cast<const EncodableVariant&>(value));
}

ByteBuffer StandardMessageCodec::encode(const EncodableValue& value) {
  ByteBuffer out;
  writeValue(out, value);
  return out;
}

EncodableValue StandardMessageCodec::decode(const uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  EncodableValue value = reader.value(0);
  if (!reader.atEnd()) throw CodecError("Trailing bytes after message");
  return value;
}

// Name and arguments follow each other with no wrapper, and alignment runs on across both. For
// "ping" with a double, the name takes 6 bytes, the tag sits at offset 6, one zero follows and the
// number starts at 8.
ByteBuffer StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  ByteBuffer out;
  StandardMessageCodec::writeValue(out, EncodableValue(call.method));
  StandardMessageCodec::writeValue(out, call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  MethodCall call;
  call.method = reader.string(0);
  reader.read(call.arguments, 0);
  if (!reader.atEnd()) throw CodecError("Trailing bytes after method call");
  return call;
}

ByteBuffer StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
  // The braces make a buffer holding one byte of value 0, the success kind; parentheses would make
  // an empty buffer.
  ByteBuffer out{0};
  StandardMessageCodec::writeValue(out, value);
  return out;
}

ByteBuffer StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                    const std::optional<std::string>& message,
                                                    const EncodableValue& details) {
  ByteBuffer out{1};
  StandardMessageCodec::writeValue(out, EncodableValue(code));
  // An absent message is written as null, not left out, because decodeEnvelope expects three
  // values after the kind byte.
  StandardMessageCodec::writeValue(out, message ? EncodableValue(*message) : EncodableValue());
  StandardMessageCodec::writeValue(out, details);
  return out;
}

MethodReply StandardMethodCodec::decodeEnvelope(const uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  MethodReply reply;
  uint8_t kind = reader.byte();
  if (kind == 0) {
    reader.read(reply.value, 0);
  } else if (kind == 1) {
    reply.success = false;
    reply.errorCode = reader.string(0);
    EncodableValue message = reader.value(0);
    // Null leaves errorMessage unset, whereas an empty string arrives as a set but empty message.
    if (const auto* s = message.asString()) {
      reply.errorMessage = *s;
    } else if (!message.isNull()) {
      throw CodecError("Error message must be a string or null");
    }
    reader.read(reply.errorDetails, 0);
  } else {
    throw CodecError("Unknown envelope kind");
  }
  if (!reader.atEnd()) throw CodecError("Trailing bytes after envelope");
  return reply;
}

}  // namespace orvo::engine
