// Opening a gift history of 3 MiB (the largest the vault writes): a new vault reads the device key,
// the envelope, checks the tag, decrypts and parses the document. The anchor is the same work done
// by `openssl enc -d -aes-256-ctr` on the cipher text and orvoJsonParse of the plain text.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_json.h"
#include "app/giving/soravel_vault.h"

namespace {

using Json = nlohmann::ordered_json;

// The same owner goes into the write, the read and the lookup each vault is given, so both sides
// work on one history.
const QString kOwner = QStringLiteral("bench-owner");

// Gift records up to just under the plain-text limit.
Json largestDocument() {
  Json gifts = Json::array();
  Json document{{"gifts", gifts}, {"grant", nullptr}};
  // The running size starts from the document with an empty list, so adding a gift needs only that
  // gift encoded, not the whole document again.
  qsizetype size = orvoJsonEncodeBytes(document).size();
  for (int i = 0;; ++i) {
    // The sum is 64-bit and keeps twelve digits, so i = 7 gives an id ending in 100000000007.
    const Json gift{{"giftId", "00000000-0000-4000-8000-" + std::to_string(100000000000 + i)},
                    {"countryCode", "KE"},
                    {"productId", "market-card-" + std::to_string(i)},
                    {"denomination", "25.50"},
                    {"currency", "USD"},
                    {"recipientEmail", "custodian@giving.example"},
                    {"createdAt", "2026-01-01T00:00:00.000Z"},
                    {"status", "fulfilled"},
                    {"ringsEarned", 1000000},
                    {"invoiceId", "inv-" + std::to_string(i)},
                    {"paymentLink", "https://www.provider.example/invoice/" + std::to_string(i)},
                    {"receiptId", "receipt-" + std::to_string(i)}};
    // One byte more for the comma between gifts. The first gift has none, so the count errs on the
    // high side.
    const qsizetype grows = orvoJsonEncodeBytes(gift).size() + 1;
    // Tested before the gift goes in, so the counted size never passes the limit. This is the
    // loop's one way out.
    if (size + grows > kSoravelPlainMaxBytes) break;
    document["gifts"].push_back(gift);
    size += grows;
  }
  return document;
}

// Runs a task to its end from plain code. The inner coroutine starts at once and owns the task
// through its parameter, while value and done stay in this frame, which the loop holds open until
// the coroutine has written both.
template <typename T>
T wait(QCoro::Task<T>&& task) {
  std::optional<T> value;
  bool done = false;
  [](QCoro::Task<T> running, std::optional<T>& into, bool& finished) -> QCoro::Task<void> {
    into.emplace(co_await std::move(running));
    finished = true;
  }(std::move(task), value, done);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return std::move(*value);
}

// A void task has no value to keep, so this overload, preferred over the template, waits on the
// flag alone.
void wait(QCoro::Task<void>&& task) {
  bool done = false;
  [](QCoro::Task<void> running, bool& finished) -> QCoro::Task<void> {
    co_await std::move(running);
    finished = true;
  }(std::move(task), done);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The directory is declared first because the three paths are built from it, and it is removed
// only after they are gone.
struct HistoryBench {
  QTemporaryDir root;
  QString folder = root.filePath(QStringLiteral("soravel"));
  QString cipher = root.filePath(QStringLiteral("cipher.bin"));
  QString plain = root.filePath(QStringLiteral("plain.json"));
  QString keyHex;
  QString ivHex;
  qsizetype documentBytes = 0;

  HistoryBench() {
    const Json document = largestDocument();
    documentBytes = orvoJsonEncodeBytes(document).size();
    SoravelVault vault(folder, [] { return std::optional<QString>(kOwner); });
    // The write must be complete here: the key and the envelope are read back from disk just
    // below.
    wait(vault.write(kOwner, document));
    QFile keyFile(folder + QStringLiteral("/device.key"));
    QFile envelopeFile(vault.historyPath(kOwner));
    if (!keyFile.open(QIODevice::ReadOnly) || !envelopeFile.open(QIODevice::ReadOnly)) std::abort();
    keyHex = QString::fromLatin1(keyFile.readAll().toHex());
    const QByteArray envelopeBytes = envelopeFile.readAll();
    const Json envelope = orvoJsonParse(envelopeBytes, QStringLiteral("bad"));
    // In GCM with a 12-byte nonce, counter block 1 serves the tag and the text starts at block 2.
    // The nonce's 24 hex digits and these 8 make the 16-byte IV from which plain CTR decrypts the
    // same text.
    ivHex = QString::fromLatin1(QByteArray::fromBase64(QByteArray::fromStdString(envelope["nonce"].get<std::string>())).toHex()) +
            QStringLiteral("00000002");
    QFile out(cipher);
    if (!out.open(QIODevice::WriteOnly)) std::abort();
    // Decoded once here, so openssl reads raw cipher bytes and the base64 step is no part of the
    // anchor's time. The file is closed when the constructor returns, before openssl opens it.
    out.write(QByteArray::fromBase64(QByteArray::fromStdString(envelope["cipher"].get<std::string>())));
    std::printf("history: %lld bytes of document, %lld bytes on disk\n", static_cast<long long>(documentBytes),
                static_cast<long long>(envelopeBytes.size()));
  }
};

// Built on the first call, which both benchmarks make ahead of their timed loops.
HistoryBench& historyBench() {
  static HistoryBench bench;
  return bench;
}

void BM_OpenHistory(benchmark::State& state) {
  HistoryBench& b = historyBench();
  for (auto _ : state) {
    // A new vault in each pass, so nothing held in the object carries over from the pass before.
    SoravelVault vault(b.folder, [] { return std::optional<QString>(kOwner); });
    const std::optional<Json> document = wait(vault.read(kOwner));
    // A missing or empty history would time far less work, so the run stops instead.
    if (!document || (*document)["gifts"].empty()) std::abort();
    benchmark::DoNotOptimize(document->size());
  }
}

void BM_OpensslCtrAndParse(benchmark::State& state) {
  HistoryBench& b = historyBench();
  for (auto _ : state) {
    QProcess process;
    // Starting the process and writing the plain text to disk are part of each timed pass.
    process.start(QStringLiteral("/usr/bin/openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"), QStringLiteral("-K"),
                   b.keyHex, QStringLiteral("-iv"), b.ivHex, QStringLiteral("-in"), b.cipher, QStringLiteral("-out"), b.plain});
    // False also when openssl cannot be started or runs past two minutes.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) std::abort();
    QFile file(b.plain);
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    const Json document = orvoJsonParse(file.readAll(), QStringLiteral("bad"));
    benchmark::DoNotOptimize(document.size());
  }
}

// The fixed counts become part of the reported name, and the pair in main must spell them the same
// way.
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpensslCtrAndParse)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_OpenHistory/iterations:3/repeats:5_median", "BM_OpensslCtrAndParse/iterations:3/repeats:5_median",
                             "opening a 3 MiB gift history"}});
}
