// The checks every texture of a Zovud 3D model passes before the model is stored: a header read
// that answers the pixel count, and a walk over the PNG chunks that checks their framing, their
// CRC-32 checksums and their order. Neither decompresses the image data. Each failure is a format
// error with its own sentence; the first one ends the check.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

namespace codex_png {

inline constexpr quint32 kMaxSide = 4096;
inline constexpr quint64 kMaxPixels = 16777216;
inline constexpr int kMaxChunks = 32768;

// Width times height from the signature and IHDR at their fixed places.
quint64 pngPixels(const QByteArray& bytes);
// The whole chunk walk; run it on a worker for large images. Expects pngPixels to have passed.
void validatePngChunks(const QByteArray& bytes);
// PNG's chunk CRC-32 (reflected 0xEDB88320, table driven) of `size` bytes.
quint32 pngCrc32(const char* data, qsizetype size);

}  // namespace codex_png
