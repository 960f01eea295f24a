// The Helix streamed core sealing a 256 MiB file and opening it back (file to file, 1 MiB blocks)
// against the openssl command line running AES-256-CTR over the same file both ways; GCM is CTR
// plus its tag, so the ratio shows what the envelope and the tag cost. Medians of 5 runs. It also
// prints how much the peak resident memory grew while the core ran: the blocks, never the file.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "app/helix/orvo_helix_envelope.h"

namespace {

constexpr qint64 kHelixBenchBytes = qint64(256) << 20;
const QString kHelixBenchIdentity = QStringLiteral("u1:local:f1_1");

struct HelixBenchFolder {
  QTemporaryDir root;
  OrvoHelixKey key{QByteArray(32, '\x42')};
  QString plain = root.filePath(QStringLiteral("plain.bin"));
  QString sealed = root.filePath(QStringLiteral("sealed.vmhx"));
  QString opened = root.filePath(QStringLiteral("opened.bin"));
  QString ctr = root.filePath(QStringLiteral("ctr.bin"));

  HelixBenchFolder() {
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    QByteArray block(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < kHelixBenchBytes; written += block.size()) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
      }
      file.write(block);
    }
  }
};

std::unique_ptr<HelixBenchFolder> gHelixFolder;
HelixBenchFolder& helixFolder() {
  if (!gHelixFolder) gHelixFolder = std::make_unique<HelixBenchFolder>();
  return *gHelixFolder;
}

int openOrDie(const QString& path, int flags) {
  const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  return fd;
}

// Resident set size, current and peak, in KiB.
qint64 statusKib(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

void runHelixCore(HelixBenchFolder& f) {
  {
    const int in = openOrDie(f.plain, O_RDONLY);
    const int out = openOrDie(f.sealed, O_WRONLY | O_CREAT | O_TRUNC);
    orvoHelixSealStream(in, out, f.key, kHelixBenchIdentity, kHelixBenchBytes);
    ::close(in);
    ::close(out);
  }
  const int in = openOrDie(f.sealed, O_RDONLY);
  const int out = openOrDie(f.opened, O_WRONLY | O_CREAT | O_TRUNC);
  orvoHelixOpenStream(in, out, f.key, kHelixBenchIdentity, kHelixBenchBytes + kHelixBenchIdentity.size() + 40);
  ::close(in);
  ::close(out);
}

void BM_HelixSealAndOpen(benchmark::State& state) {
  HelixBenchFolder& f = helixFolder();
  for (auto _ : state) runHelixCore(f);
}

void runOpensslCtr(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("/usr/bin/openssl"), arguments);
  if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "openssl failed: %s\n", process.readAllStandardError().constData());
    std::abort();
  }
}

void BM_OpensslCtrBothWays(benchmark::State& state) {
  HelixBenchFolder& f = helixFolder();
  const QString key = QString::fromLatin1(f.key.bytes().toHex());
  const QString iv = QStringLiteral("000102030405060708090a0b00000002");
  const QStringList common{QStringLiteral("-aes-256-ctr"), QStringLiteral("-K"), key, QStringLiteral("-iv"), iv};
  for (auto _ : state) {
    runOpensslCtr(QStringList{QStringLiteral("enc")} + common + QStringList{QStringLiteral("-in"), f.plain, QStringLiteral("-out"), f.ctr});
    runOpensslCtr(QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                  QStringList{QStringLiteral("-in"), f.ctr, QStringLiteral("-out"), f.opened});
  }
}

BENCHMARK(BM_OpensslCtrBothWays)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_HelixSealAndOpen)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  HelixBenchFolder& f = helixFolder();
  // Peak memory growth of one seal and open, measured from a reset peak.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  clear.close();
  const qint64 before = statusKib("VmRSS:");
  runHelixCore(f);
  const qint64 peak = statusKib("VmHWM:");
  std::printf("Helix core on a 256 MiB file: peak memory growth %.1f MiB (limit 32 MiB)\n", (peak - before) / 1024.0);
  const int status = orvoRunBenchmarks(
      argc, argv,
      {{"BM_HelixSealAndOpen/iterations:1/repeats:5_median", "BM_OpensslCtrBothWays/iterations:1/repeats:5_median",
        "256 MiB sealed and opened by the streamed core"}});
  gHelixFolder.reset();
  return status;
}
