/*
 * Builds a 44-byte header and interleaved 16-bit samples in memory, with numbers little-endian on
 * any host; saving writes those same bytes.
 */
#include "tests/support/orvo_test_wav.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <cmath>

namespace orvo::test {

namespace {

void appendLe32(QByteArray& out, quint32 value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

void appendLe16(QByteArray& out, quint16 value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

}  // namespace

QByteArray testWavBytes(const TestWav& wav) {
  // Two bytes per sample: the defaults give 2 per frame and 9600 for 4800 frames.
  const quint32 blockAlign = quint32(wav.channels) * 2;
  const quint32 dataBytes = quint32(wav.frames) * blockAlign;
  QByteArray out;
  out.reserve(44 + qsizetype(dataBytes));
  out.append("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
  appendLe32(out, 36 + dataBytes);
  out.append("WAVEfmt ");
  appendLe32(out, 16);
  appendLe16(out, 1);  // PCM
  appendLe16(out, quint16(wav.channels));
  appendLe32(out, quint32(wav.rate));
  appendLe32(out, quint32(wav.rate) * blockAlign);
  appendLe16(out, quint16(blockAlign));
  appendLe16(out, 16);
  out.append("data");
  appendLe32(out, dataBytes);
  for (qint64 i = 0; i < wav.frames; ++i) {
    const double value =
        wav.frequency > 0 ? wav.amplitude * std::sin(2.0 * M_PI * wav.frequency * double(i) / wav.rate) : 0.0;
    // Passing through qint16 keeps the two's complement bits of negative samples: -1 becomes
    // 0xFFFF.
    const auto sample = quint16(qint16(std::lround(value * 32767.0)));
    for (int c = 0; c < wav.channels; ++c) appendLe16(out, sample);
  }
  return out;
}

bool writeTestWav(const QString& path, const TestWav& wav) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QByteArray bytes = testWavBytes(wav);
  // A short write or a failed flush also gives false.
  return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace orvo::test
