/*
 * Checks the PNG reader on images put together chunk by chunk in memory, so that a single field
 * can be wrong while the rest stays valid. Small builders make the big-endian numbers, the header
 * data, the checksummed chunks and the whole file, and a helper turns the outcome of a call into a
 * string for the case tables. Three things are covered: the pixel count read from the header, the
 * checksum, and the walk over the chunks with its rules on framing, order and palettes.
 */
#include <gtest/gtest.h>

#include <QtCore/QList>
#include <QtCore/QtEndian>
#include <functional>

#include "app/common/orvo_error.h"
#include "app/library/orvo_codex_png.h"

namespace {

// PNG stores its numbers with the highest byte first, so lengths, dimensions and checksums all
// pass through here.
QByteArray be32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

// One chunk with its length and checksum (a wrong checksum on request).
QByteArray chunk(const char* type, const QByteArray& data = {}, bool badCrc = false) {
  const QByteArray body = QByteArray(type, 4) + data;
  // The checksum covers the type and the data but not the length. Flipping its lowest bit is
  // certain to make it wrong, whatever the data.
  const quint32 crc = codex_png::pngCrc32(body.constData(), body.size()) ^ (badCrc ? 1u : 0u);
  return be32(quint32(data.size())) + body + be32(crc);
}

// The 13 bytes of IHDR data: width and height take 4 each, then one byte each for depth, colour
// type, compression, filter and interlace. The defaults describe 8-bit RGBA without interlacing;
// compression and filter stay 0, the only values PNG defines.
QByteArray header(quint32 width, quint32 height, int depth = 8, int colour = 6, int interlace = 0) {
  QByteArray data = be32(width) + be32(height);
  data += char(depth);
  data += char(colour);
  data += char(0);
  data += char(0);
  data += char(interlace);
  return data;
}

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

QByteArray png(const QList<QByteArray>& chunks) {
  QByteArray bytes = kSignature;
  for (const QByteArray& c : chunks) bytes += c;
  return bytes;
}

// Catches format errors only, so an error of another type escapes and fails the test. "passes"
// stands for no error and can be written in the tables like any message.
QString pngFailureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("passes");
}

TEST(CodexPng, ThePixelCountComesFromTheHeaderWithinItsLimits) {
  struct Case {
    quint32 width, height;
    const char* outcome;
  } cases[] = {{4096, 4096, "passes"},
               {1, 1, "passes"},
               {4097, 1, "Zovud image exceeds its pixel limit."},
               {0, 10, "Zovud image exceeds its pixel limit."},
               {10, 0, "Zovud image exceeds its pixel limit."}};
  for (const Case& c : cases) {
    // An IHDR chunk alone is enough: the count needs nothing after the header.
    const QByteArray bytes = png({chunk("IHDR", header(c.width, c.height))});
    EXPECT_EQ(pngFailureOf([&] { codex_png::pngPixels(bytes); }), c.outcome) << c.width << "x" << c.height;
  }
  EXPECT_EQ(codex_png::pngPixels(png({chunk("IHDR", header(3, 7))})), 21u);
  const QByteArray good = png({chunk("IHDR", header(3, 7))});
  // Height ends at byte 24 (8 signature, 4 length, 4 type, 4 width, 4 height), so 23 bytes cut off
  // its last one. The others change the last signature byte and the type at offset 12.
  for (const QByteArray& bad : {good.left(23), QByteArray("\x89PNG\r\n\x1a\x0b", 8) + good.mid(8),
                                 good.left(12) + "IHDx" + good.mid(16)}) {
    EXPECT_EQ(pngFailureOf([&] { codex_png::pngPixels(bad); }), "Invalid Zovud PNG image.");
  }
}

TEST(CodexPng, TheChecksumIsThePngOne) {
  EXPECT_EQ(codex_png::pngCrc32("IEND", 4), 0xAE426082u);
  // The usual check value of CRC-32 for these nine digits. The one above is the checksum that ends
  // each PNG, since IEND carries no data.
  EXPECT_EQ(codex_png::pngCrc32("123456789", 9), 0xCBF43926u);
}

TEST(CodexPng, TheChunkWalkChecksFramingChecksumsAndOrder) {
  const QByteArray ihdr = chunk("IHDR", header(2, 2));
  // Too short for a complete zlib stream, yet images holding it pass: the walk checks the framing
  // and does not unpack pixels.
  const QByteArray idat = chunk("IDAT", QByteArray("\x78\x9c\x00\x00", 4));
  const QByteArray iend = chunk("IEND");
  const QByteArray text = chunk("tEXt", "Comment\0hi");
  // A palette entry takes 3 bytes, so these hold 4 and 5 colours. Depth 2 can address 2^2 = 4,
  // which makes the second one too long there.
  const QByteArray plte4 = chunk("PLTE", QByteArray(12, '\x10'));
  const QByteArray plte5 = chunk("PLTE", QByteArray(15, '\x10'));
  const QByteArray flipped = [&] {
    QByteArray c = idat;
    // Offset 9 is the second data byte, after 4 bytes of length and 4 of type. The stored checksum
    // stays as it was and no longer fits.
    c[9] = char(c[9] ^ 0x40);
    return c;
  }();
  // Letter case in a chunk type carries meaning: a capital first letter marks a chunk the reader
  // must know, so zzZz is skipped and ZZZZ refused, and the third letter must be a capital. The
  // length 2^32-1 would wrap if added to an offset in 32 bits, so it has to be compared with the
  // bytes left.
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* outcome;
  } cases[] = {
      {"plain", png({ihdr, idat, iend}), "passes"},
      {"two data chunks", png({ihdr, idat, idat, iend}), "passes"},
      {"text before the data", png({ihdr, text, idat, iend}), "passes"},
      {"text between data chunks", png({ihdr, idat, text, idat, iend}), "Invalid Zovud PNG image data order."},
      {"text after the data", png({ihdr, idat, text, iend}), "passes"},
      {"16-bit RGB", png({chunk("IHDR", header(2, 2, 16, 2)), idat, iend}), "passes"},
      {"interlaced", png({chunk("IHDR", header(2, 2, 8, 6, 1)), idat, iend}), "passes"},
      {"palette of 4 at depth 2", png({chunk("IHDR", header(2, 2, 2, 3)), plte4, idat, iend}), "passes"},
      {"palette of 5 at depth 2", png({chunk("IHDR", header(2, 2, 2, 3)), plte5, idat, iend}), "Invalid Zovud PNG palette."},
      {"grey with a palette", png({chunk("IHDR", header(2, 2, 8, 0)), plte4, idat, iend}), "Invalid Zovud PNG palette."},
      {"two palettes", png({ihdr, plte4, plte4, idat, iend}), "Invalid Zovud PNG palette."},
      {"palette after data", png({ihdr, idat, plte4, iend}), "Invalid Zovud PNG palette."},
      {"palette of 2 bytes", png({ihdr, chunk("PLTE", "ab"), idat, iend}), "Invalid Zovud PNG palette."},
      {"palette image without palette", png({chunk("IHDR", header(2, 2, 8, 3)), idat, iend}),
       "Invalid Zovud PNG image data order."},
      {"flipped data byte", png({ihdr, flipped, iend}), "Corrupt Zovud PNG checksum."},
      {"wrong checksum", png({ihdr, chunk("IDAT", "x", true), iend}), "Corrupt Zovud PNG checksum."},
      {"trailing bytes", png({ihdr, idat, iend}) + "x", "Incomplete Zovud PNG image."},
      {"empty image data", png({ihdr, chunk("IDAT"), iend}), "Incomplete Zovud PNG image."},
      {"no image data", png({ihdr, iend}), "Incomplete Zovud PNG image."},
      {"IEND with data", png({ihdr, idat, chunk("IEND", "x")}), "Incomplete Zovud PNG image."},
      {"cut inside a chunk", png({ihdr, idat, iend}).chopped(3), "Incomplete Zovud PNG chunk."},
      {"cut before IEND", png({ihdr, idat}), "Missing Zovud PNG end chunk."},
      {"length past the end", png({ihdr, be32(100) + "IDAT" + "abcd"}), "Incomplete Zovud PNG chunk."},
      {"length 2^32-1", png({ihdr, be32(0xFFFFFFFFu) + "IDAT" + "abcd"}), "Incomplete Zovud PNG chunk."},
      {"digit in the type", png({ihdr, chunk("ID4T"), idat, iend}), "Invalid Zovud PNG chunk type."},
      {"lower-case third letter", png({ihdr, chunk("IDaT", "x"), iend}), "Invalid Zovud PNG reserved chunk bit."},
      {"unknown ancillary", png({ihdr, chunk("zzZz", "x"), idat, iend}), "passes"},
      {"unknown critical", png({ihdr, chunk("ZZZZ", "x"), idat, iend}), "Unsupported Zovud PNG critical chunk."},
      {"IDAT first", png({idat, iend}), "Invalid Zovud PNG header chunk."},
      {"second IHDR", png({ihdr, ihdr, idat, iend}), "Invalid Zovud PNG header chunk."},
      {"short IHDR", png({chunk("IHDR", header(2, 2).left(12)), idat, iend}), "Invalid Zovud PNG header chunk."},
      {"RGB at depth 4", png({chunk("IHDR", header(2, 2, 4, 2)), idat, iend}), "Unsupported Zovud PNG header."},
      {"colour type 5", png({chunk("IHDR", header(2, 2, 8, 5)), idat, iend}), "Unsupported Zovud PNG header."},
      {"interlace 2", png({chunk("IHDR", header(2, 2, 8, 6, 2)), idat, iend}), "Unsupported Zovud PNG header."},
  };
  for (const Case& c : cases) EXPECT_EQ(pngFailureOf([&] { codex_png::validatePngChunks(c.bytes); }), c.outcome) << c.name;

  // More than 32,768 chunks.
  QList<QByteArray> many{ihdr};
  // With the header, the data and the end chunk this makes 32,771 chunks, each valid in itself, so
  // only their number can be the reason for the refusal.
  for (int i = 0; i < 32768; ++i) many << text;
  many << idat << iend;
  EXPECT_EQ(pngFailureOf([&] { codex_png::validatePngChunks(png(many)); }), "Incomplete Zovud PNG chunk.");
}

}  // namespace
