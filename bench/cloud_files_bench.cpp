// A 64 MiB cloud file: its reserved upload (the file streamed into one multipart request, then
// recorded) and its download saved through the download saver, over loopback TLS to the tests'
// object-storage server, against curl sending the same multipart body and fetching the same
// object. Each should stay within 1.3 of curl. The servers run in a child process, so the peak
// memory printed at the end is the client's alone: it must stay well below the file's size.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_child.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QSslCertificate>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/common/orvo_clock.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_object_storage_server.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

constexpr qint64 kFileBytes = 64LL * 1024 * 1024;
// The ID token, the stored sphere record and the object paths below all use this user, so they
// must change together.
const QString kUid = QStringLiteral("u1");

// The child: the three services, until its input closes.
int serve(const QString& dir) {
  // The three services share this clock. It is declared before them and therefore outlives them.
  OrvoSystemClock clock;
  orvo::test::DocumentStoreServer store(clock);
  orvo::test::ObjectStorageServer storage(clock);
  orvo::test::FakeFirebaseBackend functions(clock);
  orvo::test::TestServer functionsServer;
  functions.serveOn(functionsServer);
  functions.serveOsTransfers();
  const QString token = functions.issueIdToken(kUid);
  // Seeds the sphere that Bench::upload() names as "bench". Its counters and its locked flag are
  // stored as strings.
  store.put(QStringLiteral("orb_spheres/u1_bench"),
            {{"id", "bench"}, {"uid", "u1"}, {"name", "Bench"}, {"storagePath", "orb/u1/bench"}, {"storageUsed", "0"},
             {"fileCount", "0"}, {"locked", "false"}});
  QFile ca(dir + QStringLiteral("/ca.pem"));
  ca.open(QIODevice::WriteOnly);
  // Each server has an authority certificate of its own. Joined in one PEM file, they let the
  // client and curl check all three servers.
  const QList<orvo::test::TestServer*> servers{&store.server(), &storage.server(), &functionsServer};
  for (const orvo::test::TestServer* server : servers) {
    ca.write(server->authorityCertificate().toPem());
  }
  ca.close();
  // The parent waits for ports.txt to exist, so the text is written under another name and renamed
  // once closed. The parent can then never read half a line, and ca.pem is already complete by
  // that time.
  QFile ports(dir + QStringLiteral("/ports.txt.pending"));
  ports.open(QIODevice::WriteOnly);
  // Five fields separated by spaces: the document store, storage and functions ports, then the
  // token and the bucket. Bench::start() reads them by position and refuses any other number of
  // fields.
  ports.write(QStringLiteral("%1 %2 %3 %4 %5\n")
                  .arg(store.server().port())
                  .arg(storage.server().port())
                  .arg(functionsServer.port())
                  .arg(token, storage.bucket())
                  .toUtf8());
  ports.close();
  QFile::rename(dir + QStringLiteral("/ports.txt.pending"), dir + QStringLiteral("/ports.txt"));
  // The servers are locals of this function, so they live exactly until the parent closes the
  // child's input.
  return orvoServeUntilInputCloses();
}

// The client's side of the run: the child process, the connection to its services and the files to
// send. start() must return true before anything else is used. The directory is declared before
// the child, so the child is gone before its files are removed.
struct Bench {
  QTemporaryDir dir;
  QProcess child;
  QString token;
  QString bucket;
  int storagePort = 0;
  OrvoOrbBackend backend;
  std::shared_ptr<OrvoNetwork> network;
  std::shared_ptr<OrvoOrbCloud> cloud;
  QString localFile;
  QString multipartBody;
  QString lastPath;
  long rssBeforeKb = 0;

  // Starts this same program again with --serve, waits up to 20 seconds for its ports file, and
  // then builds the client and both payload files. It returns false if the child does not start,
  // does not report in time or writes an unexpected line.
  bool start(const char* program) {
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromLocal8Bit(program), {QStringLiteral("--serve"), dir.path()});
    if (!child.waitForStarted()) return false;
    const QString portsFile = dir.path() + QStringLiteral("/ports.txt");
    if (!orvo::test::waitUntil([&] { return QFile::exists(portsFile); }, 20000)) return false;
    QFile ports(portsFile);
    ports.open(QIODevice::ReadOnly);
    const QStringList values = QString::fromUtf8(ports.readAll()).trimmed().split(u' ');
    if (values.size() != 5) return false;
    token = values[3];
    bucket = values[4];
    storagePort = values[1].toInt();
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // This replaces the system's authorities, so connections made with this configuration accept
    // only the child's servers, and peer verification stays on.
    ssl.setCaCertificates(QSslCertificate::fromPath(dir.path() + QStringLiteral("/ca.pem")));
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    backend.projectId = QString::fromLatin1(orvo::test::DocumentStoreServer::kProjectId);
    backend.documentStoreBase = QUrl(QStringLiteral("https://127.0.0.1:") + values[0]);
    backend.storageBase = QUrl(QStringLiteral("https://127.0.0.1:") + values[1]);
    backend.functionsBase = QUrl(QStringLiteral("https://127.0.0.1:") + values[2]);
    backend.bucket = bucket;
    backend.storagePort = storagePort;
    backend.ssl = ssl;
    network = std::make_shared<OrvoNetwork>(OrvoNetworkOptions{ssl});
    const QString bearer = token;
    // Each call returns a copy and leaves the captured token in place for the calls that follow.
    cloud = std::make_shared<OrvoOrbCloud>(
        kUid,
        [bearer]() -> QCoro::Task<QString> {
          const QString copy = bearer;
          co_return copy;
        },
        network, backend, [] { return true; });
    localFile = dir.path() + QStringLiteral("/payload.bin");
    QFile file(localFile);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, 'x');
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats: 0, 131, 6,
    // 137 and so on.
    for (int i = 0; i < block.size(); ++i) block[i] = char((i * 131) & 0xff);
    // Writes the 1 MiB block 64 times. The whole file is never held in memory, which would raise
    // the peak recorded below.
    for (qint64 i = 0; i < kFileBytes / block.size(); ++i) file.write(block);
    file.close();
    // curl's body: the same multipart form the client sends, written out once.
    multipartBody = dir.path() + QStringLiteral("/multipart.bin");
    QFile body(multipartBody);
    body.open(QIODevice::WriteOnly);
    body.write("--curl_boundary\r\nContent-Type: application/json; charset=utf-8\r\n\r\n"
               "{\"name\":\"orb/u1/bench/curl\",\"contentType\":\"application/octet-stream\"}\r\n--curl_boundary\r\n"
               "Content-Type: application/octet-stream\r\n\r\n");
    // The payload is copied in pieces of 1 MiB for the same reason: ru_maxrss is a high-water mark
    // that never falls, so one large read here would hide what the transfers use.
    file.open(QIODevice::ReadOnly);
    while (!file.atEnd()) body.write(file.read(1 << 20));
    // The line break belongs to the delimiter, not to the file, and the two trailing dashes mark
    // the end of the form.
    body.write("\r\n--curl_boundary--");
    body.close();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    rssBeforeKb = usage.ru_maxrss;
    return true;
  }

  // Runs curl while this process keeps its event loop turning.
  void curl(const QStringList& arguments) {
    QProcess process;
    // curl gets the same authority file as the client, so both sides verify the servers'
    // certificates. With --fail, an HTTP error status makes curl fail instead of saving the error
    // page.
    process.start(QStringLiteral("/usr/bin/curl"),
                  QStringList{QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--cacert"),
                              dir.path() + QStringLiteral("/ca.pem")} + arguments);
    orvo::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 120000);
  }

  OrvoOrbFile upload() {
    QCoro::Task<OrvoOrbFile> uploading = cloud->uploadFile(QStringLiteral("bench"), localFile);
    OrvoOrbFile file = orvo::test::waitFor(std::move(uploading));
    lastPath = file.storagePath;
    return file;
  }
};

// The benchmarks are plain functions that take only the state, so they reach the client through
// this pointer. main() sets it after start() has succeeded and clears it before its local Bench is
// destroyed.
Bench* bench = nullptr;
std::optional<OrvoOrbFile> uploaded;

void BM_OrbUpload(benchmark::State& state) {
  // The last uploaded file stays in the global, and the download benchmarks fetch it.
  for (auto _ : state) uploaded = bench->upload();
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CurlUpload(benchmark::State& state) {
  const QString url = QStringLiteral("https://127.0.0.1:%1/v0/b/%2/o?name=orb%2Fu1%2Fbench%2Fcurl").arg(bench->storagePort).arg(bench->bucket);
  for (auto _ : state) {
    // The boundary named here must be the one start() wrote into the body file. --data-binary
    // sends that file byte for byte, and the reply is thrown away.
    bench->curl({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-X"), QStringLiteral("POST"),
                 QStringLiteral("-H"), QStringLiteral("Authorization: Firebase ") + bench->token, QStringLiteral("-H"),
                 QStringLiteral("X-Goog-Upload-Protocol: multipart"), QStringLiteral("-H"),
                 QStringLiteral("Content-Type: multipart/related; boundary=curl_boundary"), QStringLiteral("--data-binary"),
                 u'@' + bench->multipartBody, url});
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_OrbDownload(benchmark::State& state) {
  // When a filter leaves out the upload benchmark there is no file yet, so one is uploaded here,
  // before the timed loop.
  if (!uploaded) uploaded = bench->upload();
  const QString out = bench->dir.path() + QStringLiteral("/orb-out");
  for (auto _ : state) {
    QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = bench->cloud->download(*uploaded);
    std::unique_ptr<OrvoOrbByteStream> stream = orvo::test::waitFor(std::move(opening));
    // The saver takes over the stream and returns the path it wrote. Opening the download and
    // saving it are both timed.
    QCoro::Task<QString> saving = orvoSaveOrbDownload([] { return true; }, out, uploaded->sizeBytes, uploaded->name, std::move(stream));
    const QString saved = orvo::test::waitFor(std::move(saving));
    // Removing the file is not part of a download, so the timer is stopped for it. Each pass then
    // starts without the earlier file.
    state.PauseTiming();
    QFile::remove(saved);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void BM_CurlDownload(benchmark::State& state) {
  if (!uploaded) uploaded = bench->upload();
  // The object path is one URL segment, so its slashes are encoded: "orb/u1" becomes "orb%2Fu1".
  // The bucket and path go through a single arg() call, which fills both places in one pass.
  // Chained calls could take the "%2" in the encoded path for a place marker.
  const QString url = QStringLiteral("https://127.0.0.1:%1/v0/b/%2/o/%3?alt=media")
                          .arg(bench->storagePort)
                          .arg(bench->bucket, QString::fromLatin1(QUrl::toPercentEncoding(uploaded->storagePath)));
  const QString out = bench->dir.path() + QStringLiteral("/curl-out.bin");
  for (auto _ : state) {
    bench->curl({QStringLiteral("-o"), out, QStringLiteral("-H"), QStringLiteral("Authorization: Firebase ") + bench->token, url});
    state.PauseTiming();
    QFile::remove(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// Wall-clock time is used because much of the work happens in other processes, the servers and
// curl, whose CPU time would not show up in this one.
BENCHMARK(BM_OrbUpload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlUpload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrbDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The child takes this branch before any Bench is built; otherwise it would start a child of its
  // own. The application object already exists, as the servers need its event loop.
  if (argc == 3 && QByteArray(argv[1]) == "--serve") return serve(QString::fromLocal8Bit(argv[2]));
  Bench local;
  if (!local.start(argv[0])) {
    std::fprintf(stderr, "cloud_files_bench: the servers did not start\n");
    return 1;
  }
  bench = &local;
  const int result = orvoRunBenchmarks(argc, argv,
                                       {{"BM_OrbUpload/iterations:3/real_time", "BM_CurlUpload/iterations:3/real_time", "upload"},
                                        {"BM_OrbDownload/iterations:3/real_time", "BM_CurlDownload/iterations:3/real_time", "download"}});
  struct rusage usage {};
  // RUSAGE_SELF covers this process alone, so neither the servers nor curl add to the figure.
  // Linux reports it in KiB, and dividing by 1024 gives MiB.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("client peak memory: %ld MiB (%ld MiB before the transfers) for a %lld MiB file\n", usage.ru_maxrss / 1024,
              local.rssBeforeKb / 1024, kFileBytes / (1024 * 1024));
  // Closing the child's input is its signal to stop. It gets up to five seconds to shut down its
  // servers before the exit goes on.
  local.child.closeWriteChannel();
  local.child.waitForFinished(5000);
  bench = nullptr;
  return result;
}
