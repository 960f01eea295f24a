/*
 * Checks PNG data without decompressing it. pngPixels reads the size from the fixed header places
 * and bounds it; validatePngChunks then walks from chunk to chunk, verifying length, type,
 * checksum and order until the end chunk. The walk starts behind the signature without looking at
 * it, so pngPixels has to pass first. A failure in either throws a format error.
 */
#include "app/library/orvo_codex_png.h"

#include <cstring>
#include <zlib.h>

#include "app/common/orvo_error.h"

namespace codex_png {

namespace {

const char kSignature[8] = {char(137), 'P', 'N', 'G', '\r', '\n', char(26), '\n'};

quint32 bigEndian32(const QByteArray& bytes, qsizetype at) {
  // Read as unsigned, since a plain char of 128 or more could be negative and spill into the
  // higher bits.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
  return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

[[noreturn]] void fail(const char* sentence) { throw OrvoFormatError(QString::fromLatin1(sentence)); }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The bit depths PNG allows for each colour type; the unassigned types such as 1 and 5 get false.
bool acceptedDepth(int colourType, int depth) {
  switch (colourType) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
      return false;
  }
}

}  // namespace

// zlib's CRC-32 is PNG's (same polynomial and conditioning), many times faster than a byte table.
quint32 pngCrc32(const char* data, qsizetype size) {
  return quint32(crc32_z(crc32_z(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), z_size_t(size)));
}

quint64 pngPixels(const QByteArray& bytes) {
  if (bytes.size() < 24 || std::memcmp(bytes.constData(), kSignature, 8) != 0 ||
      std::memcmp(bytes.constData() + 12, "IHDR", 4) != 0) {
    fail("Invalid Zovud PNG image.");
  }
  const quint64 width = bigEndian32(bytes, 16);
  const quint64 height = bigEndian32(bytes, 20);
  // The side limits come before the product: 4096 by 4096 gives 16777216 and just passes, while
  // 4097 by 1 is refused.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    fail("Zovud image exceeds its pixel limit.");
  }
  return width * height;
}

void validatePngChunks(const QByteArray& bytes) {
  const qsizetype size = bytes.size();
  const char* data = bytes.constData();
  qsizetype offset = 8;
  int count = 0;
  bool palette = false, imageData = false, ancillaryAfterData = false;
  int colourType = -1, depth = 0;
  quint64 imageBytes = 0;
  while (offset < size) {
    ++count;
    const qsizetype left = size - offset;
    // Twelve bytes are the least a chunk takes: length, type and checksum around an empty body.
    // This also keeps left - 12 below from going negative.
    if (count > kMaxChunks || left < 12) fail("Incomplete Zovud PNG chunk.");
    const quint64 length = bigEndian32(bytes, offset);
    if (length > quint64(left - 12)) fail("Incomplete Zovud PNG chunk.");
    const char* type = data + offset + 4;
    for (int i = 0; i < 4; ++i) {
      if (!isLetter(type[i])) fail("Invalid Zovud PNG chunk type.");
    }
    // Bit 0x20 is what makes an ASCII letter lower case; PNG requires the third letter to be upper
    // case.
    if (type[2] & 0x20) fail("Invalid Zovud PNG reserved chunk bit.");
    const qsizetype end = offset + 12 + qsizetype(length);
    // The checksum covers the type and the body but not the length field, hence 4 + length bytes
    // from the type on.
    if (pngCrc32(type, 4 + qsizetype(length)) != bigEndian32(bytes, end - 4)) fail("Corrupt Zovud PNG checksum.");
    const char* body = type + 4;
    const bool header = std::memcmp(type, "IHDR", 4) == 0;
    // The first chunk must be IHDR and no later one may be. The length of 13 is settled here,
    // before body[8] to body[12] are read.
    if ((count == 1) != header || (header && length != 13)) fail("Invalid Zovud PNG header chunk.");
    if (header) {
      const int bitDepth = quint8(body[8]), colour = quint8(body[9]);
      if (!acceptedDepth(colour, bitDepth) || body[10] != 0 || body[11] != 0 || (body[12] != 0 && body[12] != 1)) {
        fail("Unsupported Zovud PNG header.");
      }
      colourType = colour;
      depth = bitDepth;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      // For indexed colour the palette may not hold more entries than the depth can address: depth
      // 2 allows 4 entries, so 12 bytes pass and 15 are refused.
      const bool allowed = !palette && !imageData && (colourType == 2 || colourType == 3 || colourType == 6) &&
                           length >= 3 && length <= 768 && length % 3 == 0 &&
                           (colourType != 3 || length / 3 <= (quint64(1) << depth));
      if (!allowed) fail("Invalid Zovud PNG palette.");
      palette = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // Image data must form one unbroken run, and an indexed image needs its palette first.
      if (ancillaryAfterData || (colourType == 3 && !palette)) fail("Invalid Zovud PNG image data order.");
      imageData = true;
      imageBytes += length;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      // The end chunk must be empty, follow at least one byte of image data and finish exactly at
      // the end of the bytes, so appended data is refused.
      if (length != 0 || !imageData || imageBytes == 0 || end != size) fail("Incomplete Zovud PNG image.");
      return;
    } else if (type[0] & 0x20) {
      // Ancillary: skipped, but it ends the run of image data.
      if (imageData) ancillaryAfterData = true;
    } else {
      fail("Unsupported Zovud PNG critical chunk.");
    }
    offset = end;
  }
  fail("Missing Zovud PNG end chunk.");
}

}  // namespace codex_png
