// WAV recordings made in the test: 16-bit PCM of a given rate, channel count and length.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace orvo::test {

struct TestWav {
  int rate = 48000;
  int channels = 1;
  qint64 frames = 4800;     // samples per channel
  double frequency = 440;   // a sine; 0 gives silence
  double amplitude = 0.3;   // of full scale
};

// The whole file: RIFF header, "fmt " and "data" chunks.
QByteArray testWavBytes(const TestWav& wav);
// Writes testWavBytes to path; false when the file cannot be written.
bool writeTestWav(const QString& path, const TestWav& wav);

}  // namespace orvo::test
