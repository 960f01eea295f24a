// Mixing 512 OS sounds into a 60-minute voice recording (about 345 MB) against a plain copy of the
// same file in 64 KiB chunks (synced and renamed like the mix), with the peak memory of each.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <cmath>
#include <fstream>
#include <string>

#include "app/media/orvo_podcast_mixer.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr qint64 kVoiceSamples = 48000LL * 60 * 60;

QByteArray wavHeader(qint64 dataBytes) {
  QByteArray header(44, '\0');
  char* at = header.data();
  memcpy(at, "RIFF", 4);
  qToLittleEndian<quint32>(quint32(36 + dataBytes), at + 4);
  memcpy(at + 8, "WAVEfmt ", 8);
  qToLittleEndian<quint32>(16, at + 16);
  qToLittleEndian<quint16>(1, at + 20);
  qToLittleEndian<quint16>(1, at + 22);
  qToLittleEndian<quint32>(48000, at + 24);
  qToLittleEndian<quint32>(96000, at + 28);
  qToLittleEndian<quint16>(2, at + 32);
  qToLittleEndian<quint16>(16, at + 34);
  memcpy(at + 36, "data", 4);
  qToLittleEndian<quint32>(quint32(dataBytes), at + 40);
  return header;
}

// A quiet hum, written once per run in 64 KiB pieces.
void writeVoice(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  file.write(wavHeader(kVoiceSamples * 2));
  QByteArray block(65536, '\0');
  for (qint64 written = 0; written < kVoiceSamples;) {
    const qint64 count = std::min<qint64>(32768, kVoiceSamples - written);
    for (qint64 i = 0; i < count; ++i) {
      const auto sample = qint16(std::lround(800 * std::sin(double(written + i) * 0.05)));
      qToLittleEndian<quint16>(quint16(sample), block.data() + 2 * i);
    }
    file.write(block.constData(), count * 2);
    written += count;
  }
}

// Eight distinct clicks of 0.25 s.
QList<QString> writeEffects(const QTemporaryDir& dir) {
  QList<QString> paths;
  for (int e = 0; e < 8; ++e) {
    const QString path = dir.filePath(QStringLiteral("effect-%1.wav").arg(e));
    const qint64 samples = 12000;
    QByteArray bytes = wavHeader(samples * 2);
    bytes.resize(44 + samples * 2);
    for (qint64 i = 0; i < samples; ++i) {
      qToLittleEndian<quint16>(quint16(qint16(std::lround(12000 * std::sin(double(i) * (0.1 + e * 0.02))))),
                               bytes.data() + 44 + 2 * i);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(bytes);
    paths.append(path);
  }
  return paths;
}

struct Rig {
  QTemporaryDir dir;
  QString voice = dir.filePath(QStringLiteral("voice.wav"));
  QList<OrvoPodcastSoundEffect> effects;
  Rig() {
    writeVoice(voice);
    const QList<QString> clicks = writeEffects(dir);
    // Spread over the hour, a few seconds apart with some overlaps.
    for (int i = 0; i < 512; ++i) {
      effects.append({clicks[i % clicks.size()], 0.8, qint64(i) * 7030000 + (i % 3) * 100000});
    }
  }
};

Rig& rig() {
  static Rig instance;
  return instance;
}

// The high-water mark of resident memory since the last reset, in MiB.
void resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void BM_MixOneHourWith512Effects(benchmark::State& state) {
  Rig& r = rig();
  resetPeakMemory();
  for (auto _ : state) orvo::test::waitFor(mixOrvoPodcastSoundEffects(r.voice, r.effects));
  state.counters["peak_MiB"] = peakMemoryMiB();
  state.SetBytesProcessed(state.iterations() * kVoiceSamples * 2);
}

// The anchor: the voice copied in 64 KiB chunks to a sibling, synced and renamed over it.
void BM_ChunkedCopyOneHour(benchmark::State& state) {
  Rig& r = rig();
  resetPeakMemory();
  const QByteArray voice = QFile::encodeName(r.voice);
  const QByteArray copy = voice + ".copy";
  for (auto _ : state) {
    const int in = ::open(voice.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(copy.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n <= 0) break;
      if (::write(out, buffer, size_t(n)) != n) std::abort();
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
    ::rename(copy.constData(), voice.constData());
  }
  state.counters["peak_MiB"] = peakMemoryMiB();
  state.SetBytesProcessed(state.iterations() * kVoiceSamples * 2);
}

// Real time: the mix runs on a worker thread while this one waits.
BENCHMARK(BM_MixOneHourWith512Effects)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChunkedCopyOneHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv, {{"BM_MixOneHourWith512Effects/iterations:3/real_time", "BM_ChunkedCopyOneHour/iterations:3/real_time"}});
}
