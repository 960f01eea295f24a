// Opening a 1 MiB journal vault and saving a note that rewrites it (one key derivation each),
// against the openssl command line decrypting and encrypting the same bytes with the same
// derivation, started without a shell; by wall time, and by CPU time (the process's own against the
// openssl children's).
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <time.h>

#include "app/common/orvo_clock.h"
#include "app/personal/journal/orvo_journal_store.h"
#include "tests/support/orvo_wait.h"

namespace {

const QString kPin = QStringLiteral("2468");

struct JournalBenchFolder {
  QTemporaryDir root;
  OrvoFakeClock clock;
  OrvoJournalStore store{root.path() + QStringLiteral("/journal"), clock};
  QString text;
  QString entryId;

  JournalBenchFolder() {
    // Varied text of 1 MiB, so the vault is about as large once encrypted.
    text.reserve(1 << 20);
    for (int line = 0; text.size() < (1 << 20); ++line) {
      text += QStringLiteral("Day %1: a quiet morning, a long walk and a letter to write.\n").arg(line);
    }
    orvo::test::waitFor(store.setup(kPin));
    orvo::test::waitFor(store.saveNote(text));
    entryId = store.entries().first().id;
    store.lock();
  }
  QByteArray read(const char* name) const {
    QFile file(root.path() + QStringLiteral("/journal/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QString write(const char* name, const QByteArray& bytes) const {
    const QString path = root.path() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) std::abort();
    return path;
  }
};

// Made on first use, removed (with the key material written for openssl) before the program ends.
std::unique_ptr<JournalBenchFolder> gFolder;

JournalBenchFolder& folder() {
  if (!gFolder) gFolder = std::make_unique<JournalBenchFolder>();
  return *gFolder;
}

void runOpenssl(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("/usr/bin/openssl"), arguments);
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "openssl failed: %s\n", process.readAllStandardError().constData());
    std::abort();
  }
}

void BM_OpensslDecryptAndEncrypt(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  const nlohmann::json vault = nlohmann::json::parse(journal.read("vault.json").toStdString());
  const QString cipher = journal.write("ct.b64", QByteArray::fromStdString(vault["ciphertext"].get<std::string>()));
  const QString pass = journal.write("pass", journal.read("device.key").toBase64() + ':' + kPin.toLatin1());
  const QString plain = journal.root.path() + QStringLiteral("/plain.json");
  const QString out = journal.root.path() + QStringLiteral("/out.bin");
  const QStringList common{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pbkdf2"), QStringLiteral("-iter"),
                           QStringLiteral("200000"), QStringLiteral("-md"), QStringLiteral("sha256"),
                           QStringLiteral("-pass"), QStringLiteral("file:") + pass};
  const QStringList decrypt = QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                              QStringList{QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-in"), cipher,
                                          QStringLiteral("-out"), plain};
  const QStringList encrypt =
      QStringList{QStringLiteral("enc")} + common + QStringList{QStringLiteral("-in"), plain, QStringLiteral("-out"), out};
  for (auto _ : state) {
    runOpenssl(decrypt);
    runOpenssl(encrypt);
  }
}

void BM_JournalUnlockAndSave(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  for (auto _ : state) {
    orvo::test::waitFor(journal.store.unlock(kPin));
    orvo::test::waitFor(journal.store.saveNote(journal.text, journal.entryId));
    state.PauseTiming();
    journal.store.lock();
    state.ResumeTiming();
  }
}

// The same two sides by CPU time: the process's own (the store derives on workers) against what the
// openssl children used, each reported as the iteration's time.
double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_OpensslCpu(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  const nlohmann::json vault = nlohmann::json::parse(journal.read("vault.json").toStdString());
  const QString cipher = journal.write("ct-cpu.b64", QByteArray::fromStdString(vault["ciphertext"].get<std::string>()));
  const QString pass = journal.write("pass-cpu", journal.read("device.key").toBase64() + ':' + kPin.toLatin1());
  const QString plain = journal.root.path() + QStringLiteral("/plain-cpu.json");
  const QString out = journal.root.path() + QStringLiteral("/out-cpu.bin");
  const QStringList common{QStringLiteral("-aes-256-cbc"), QStringLiteral("-pbkdf2"), QStringLiteral("-iter"),
                           QStringLiteral("200000"), QStringLiteral("-md"), QStringLiteral("sha256"),
                           QStringLiteral("-pass"), QStringLiteral("file:") + pass};
  const QStringList decrypt = QStringList{QStringLiteral("enc"), QStringLiteral("-d")} + common +
                              QStringList{QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-in"), cipher,
                                          QStringLiteral("-out"), plain};
  const QStringList encrypt =
      QStringList{QStringLiteral("enc")} + common + QStringList{QStringLiteral("-in"), plain, QStringLiteral("-out"), out};
  for (auto _ : state) {
    const double before = childCpuSeconds();
    runOpenssl(decrypt);
    runOpenssl(encrypt);
    state.SetIterationTime(childCpuSeconds() - before);
  }
}

void BM_JournalCpu(benchmark::State& state) {
  JournalBenchFolder& journal = folder();
  for (auto _ : state) {
    const double before = processCpuSeconds();
    orvo::test::waitFor(journal.store.unlock(kPin));
    orvo::test::waitFor(journal.store.saveNote(journal.text, journal.entryId));
    state.SetIterationTime(processCpuSeconds() - before);
    journal.store.lock();
  }
}

BENCHMARK(BM_OpensslDecryptAndEncrypt)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_JournalUnlockAndSave)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_OpensslCpu)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(BM_JournalCpu)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int status = orvoRunBenchmarks(argc, argv,
                                       {{"BM_JournalUnlockAndSave/iterations:8", "BM_OpensslDecryptAndEncrypt/iterations:8",
                                         "1 MiB vault opened and rewritten"},
                                        {"BM_JournalCpu/iterations:8/manual_time", "BM_OpensslCpu/iterations:8/manual_time",
                                         "1 MiB vault opened and rewritten, CPU"}});
  gFolder.reset();
  return status;
}
