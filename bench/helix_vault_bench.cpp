// The Helix vault import of a 64 MiB phone file over loopback TLS to the tests' Helix backend:
// `begin` (stat, streamed read and hash on a worker, record, resume, reservation, start) against
// sha256sum over the same file (should stay within 1.3), and the upload's 64 chunk posts against a
// plain QNetworkAccessManager loop posting the same request bodies one after another (within 1.2).
// The backend runs in a child process so that its work is not counted as the client's.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_child.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslCertificate>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/helix/orvo_helix_vault.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using nlohmann::ordered_json;

// The file is written in whole 1 MiB blocks, so this has to be a multiple of 1 MiB for the byte
// rates to match what is read.
constexpr qint64 kVaultBenchBytes = kOrvoHelixImportMaxBytes;
// The child creates the account with this password and the parent signs in with it.
const QString kVaultBenchPassword = QStringLiteral("correct horse");

// The child: the functions host with the Helix backend and the storage ledger, until its input closes.
int serveVault(const QString& dir) {
  OrvoSystemClock clock;
  orvo::test::FakeFirebaseBackend functions(clock);
  orvo::test::TestServer server;
  functions.serveOn(server);
  functions.serveOsTransfers();
  orvo::test::HelixBackend helix(functions, server);
  functions.addAccount(QStringLiteral("alice@") + orvo::test::FakeFirebaseBackend::kDomain, kVaultBenchPassword);
  // The certificate is complete before the port file appears, because the parent waits for the
  // port file alone and then reads both.
  QFile ca(dir + QStringLiteral("/ca.pem"));
  if (!ca.open(QIODevice::WriteOnly)) return 1;
  ca.write(server.authorityCertificate().toPem());
  ca.close();
  // The port is written under another name and renamed once closed, so the parent cannot see the
  // file while it is still empty or half written.
  QFile port(dir + QStringLiteral("/port.txt.pending"));
  if (!port.open(QIODevice::WriteOnly)) return 1;
  port.write(QByteArray::number(server.port()));
  port.close();
  QFile::rename(dir + QStringLiteral("/port.txt.pending"), dir + QStringLiteral("/port.txt"));
  // The parent ends this by closing the child's standard input.
  return orvoServeUntilInputCloses();
}

// Members are destroyed in reverse order: preferences and auth go before the child process, and
// the folder that holds their files goes last.
struct VaultBench {
  QTemporaryDir dir;
  QProcess child;
  QUrl base;
  QSslConfiguration ssl;
  std::unique_ptr<OrvoAuthController> auth;
  std::unique_ptr<OrvoPreferences> preferences;
  QString file;

  bool start(const char* program) {
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The same program runs again as the backend; main takes the serving branch when it sees these
    // two arguments.
    child.start(QString::fromLocal8Bit(program), {QStringLiteral("--serve"), dir.path()});
    if (!child.waitForStarted()) return false;
    const QString portFile = dir.path() + QStringLiteral("/port.txt");
    if (!orvo::test::waitUntil([&] { return QFile::exists(portFile); }, 20000)) return false;
    QFile port(portFile);
    if (!port.open(QIODevice::ReadOnly)) return false;
    base = QUrl(QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(port.readAll().trimmed()) + u'/');
    ssl = QSslConfiguration::defaultConfiguration();
    // The child's own authority replaces the default list, so its certificate passes the peer
    // check without being installed on the system. The sign-in and the plain posts share this
    // configuration.
    ssl.setCaCertificates(QSslCertificate::fromPath(dir.path() + QStringLiteral("/ca.pem")));
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(base);
    d.config.sslConfiguration = ssl;
    auth = OrvoAuthController::signedOut(std::move(d));
    QCoro::Task<bool> signingIn = auth->signIn(QStringLiteral("alice"), kVaultBenchPassword);
    if (!orvo::test::waitFor(std::move(signingIn))) return false;
    // The preferences live in the temporary folder, so the user's own are left alone.
    preferences = std::make_unique<OrvoPreferences>(dir.path() + QStringLiteral("/preferences.json"));
    preferences->load();
    file = dir.path() + QStringLiteral("/phone.bin");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    // The xorshift state must not be zero, or it would stay zero. A fixed seed gives the same file
    // in each run, and carrying x across blocks keeps them from repeating one another.
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < kVaultBenchBytes; written += block.size()) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char(x);
      }
      out.write(block);
    }
    // One whole import first, so that neither side pays for the backend's first 64 MiB.
    QCoro::Task<ordered_json> warming = vault().upload(begin(), false);
    orvo::test::waitFor(std::move(warming));
    return true;
  }

  // The vault borrows auth and preferences, so it can be used only after start() has set them and
  // while this object lives.
  OrvoHelixVault vault() { return OrvoHelixVault::auth(auth.get(), nullptr, {{}, {}, preferences.get()}); }

  // A new import each time: the record of the last one goes first.
  OrvoHelixImport begin() {
    const OrvoHelixVault v = vault();
    QCoro::Task<bool> forgetting = preferences->remove(v.recordKey(file));
    // The removal is waited for, so the new import cannot start while the old record is still
    // there.
    orvo::test::waitFor(std::move(forgetting));
    const ordered_json policy = {{"layers", {1}}};
    QCoro::Task<OrvoHelixImport> beginning = v.begin(file, policy);
    return orvo::test::waitFor(std::move(beginning));
  }
};

// Benchmark functions receive only their state, so they reach the fixture through this pointer. It
// does not own it: main sets it before the run and clears it afterwards.
VaultBench* gVault = nullptr;

void BM_VaultBegin(benchmark::State& state) {
  // The timed part includes removing the previous import's record as well as the vault's own
  // begin.
  for (auto _ : state) benchmark::DoNotOptimize(gVault->begin().sha256());
  state.SetBytesProcessed(state.iterations() * kVaultBenchBytes);
}

void BM_Sha256sum(benchmark::State& state) {
  for (auto _ : state) {
    // Starting the process is part of the measured time.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/sha256sum"), {gVault->file});
    process.waitForFinished(120000);
    benchmark::DoNotOptimize(process.readAllStandardOutput());
  }
  state.SetBytesProcessed(state.iterations() * kVaultBenchBytes);
}

void BM_VaultChunks(benchmark::State& state) {
  for (auto _ : state) {
    // Reading and hashing the file are kept out of the timing, and the fresh import leaves every
    // chunk still to be sent.
    state.PauseTiming();
    const OrvoHelixImport import = gVault->begin();
    state.ResumeTiming();
    QCoro::Task<ordered_json> uploading = gVault->vault().upload(import, false);
    benchmark::DoNotOptimize(orvo::test::waitFor(std::move(uploading)));
  }
  state.SetBytesProcessed(state.iterations() * kVaultBenchBytes);
}

// The same calls (resume, 64 chunks, finish), built beforehand, posted with a bare QNetworkAccessManager.
void BM_PlainChunks(benchmark::State& state) {
  // One manager serves all iterations, so its connection can be reused from post to post.
  QNetworkAccessManager manager;
  // A redirect would come back as the reply and not be followed, so each body costs a single
  // request.
  manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  for (auto _ : state) {
    state.PauseTiming();
    const OrvoHelixImport import = gVault->begin();
    QCoro::Task<QString> asking = gVault->auth->requireIdToken();
    const QString token = orvo::test::waitFor(std::move(asking));
    // What the upload sends: where the import stands, every chunk, the finish.
    const ordered_json target = {{"kind", "cloud"}, {"id", import.target().id.toStdString()}};
    const ordered_json resume = {{"data", {{"operation", "vaultResume"}, {"target", target}}}};
    const ordered_json finish = {{"data", {{"operation", "vaultFinish"}, {"target", target}, {"cardRecorded", false}}}};
    QList<QByteArray> bodies{orvoJsonEncodeBytes(resume)};
    for (qint64 i = 0; i < import.chunkCount(); ++i) {
      // With 64 chunks of 1 MiB, index 2 starts at byte 2,097,152. Base64 turns each chunk into
      // 1,398,104 characters.
      const qint64 start = i * kOrvoHelixImportChunkBytes;
      const QByteArray chunk = import.content().mid(start, kOrvoHelixImportChunkBytes);
      ordered_json data = {{"operation", "vaultChunk"},
                           {"target", target},
                           {"index", i},
                           {"content", chunk.toBase64().toStdString()}};
      ordered_json body = {{"data", std::move(data)}};
      // All bodies are kept in memory, about 89 MB of base64, so reading and encoding are finished
      // before the clock starts again.
      bodies << orvoJsonEncodeBytes(body);
    }
    bodies << orvoJsonEncodeBytes(finish);
    QNetworkRequest request(gVault->base.resolved(QUrl(QStringLiteral("orvoHelix"))));
    request.setSslConfiguration(gVault->ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    state.ResumeTiming();
    for (const QByteArray& body : bodies) {
      QNetworkReply* reply = manager.post(request, body);
      QEventLoop loop;
      QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
      // If the reply has already finished, its signal has passed and the loop would never be told
      // to quit. Waiting here also keeps the posts strictly one after another.
      if (!reply->isFinished()) loop.exec();
      // An HTTP status of 400 or above counts as an error here too, so a refused chunk marks the
      // benchmark as failed.
      if (reply->error() != QNetworkReply::NoError) state.SkipWithError("a plain chunk post failed");
      benchmark::DoNotOptimize(reply->readAll());
      // The manager owns its replies and outlives the loop, so without this they would pile up
      // until the benchmark ends.
      reply->deleteLater();
    }
  }
  state.SetBytesProcessed(state.iterations() * kVaultBenchBytes);
}

// Real time is used because the work is done partly on a worker thread or in another process,
// which this thread's CPU time would miss. The fixed count and the real-time setting become part
// of the name that main looks up.
BENCHMARK(BM_VaultBegin)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sum)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainChunks)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VaultChunks)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The child must leave here, before a VaultBench exists, or it would start a child of its own.
  if (argc == 3 && QByteArray(argv[1]) == "--serve") return serveVault(QString::fromLocal8Bit(argv[2]));
  // Declared after the application object, so its process and network members are destroyed while
  // that object still exists.
  VaultBench bench;
  if (!bench.start(argv[0])) {
    std::fprintf(stderr, "the vault backend did not start\n");
    return 1;
  }
  gVault = &bench;
  // The names carry the suffixes from the registrations, such as "/iterations:5/real_time";
  // changing a count there means changing it here.
  const int result = orvoRunBenchmarks(argc, argv,
                                       {{"BM_VaultBegin/iterations:5/real_time", "BM_Sha256sum/iterations:5/real_time", "begin on 64 MiB"},
                                        {"BM_VaultChunks/iterations:3/real_time", "BM_PlainChunks/iterations:3/real_time",
                                         "64 chunk posts"}});
  gVault = nullptr;
  // The client goes first, while its backend still runs. Closing the input then lets the child end
  // by itself, and the wait of up to 10 seconds comes before the folder is removed.
  bench.auth.reset();
  bench.child.closeWriteChannel();
  bench.child.waitForFinished(10000);
  return result;
}
