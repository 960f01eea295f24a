// Signing in from the signed-out home: the account controller's sign-in over loopback TLS to the
// tests' identity backend, against the same requests (recorded from one sign-in) sent in the same
// order by a plain QNetworkAccessManager, each reply read and parsed. Each side starts on a fresh
// connection, as a sign-in does. Times are the client's CPU: the backend runs on a thread of its
// own, whose CPU time is left out.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::FakeFirebaseBackend;
using orvo::test::RecordedRequest;
using orvo::test::TestServer;

const QString kPassword = QStringLiteral("correct horse battery");

// The backend and its server, built and freed on the server thread.
struct Backend {
  OrvoServerThread thread;
  OrvoFakeClock clock;
  std::unique_ptr<TestServer> server;
  std::unique_ptr<FakeFirebaseBackend> backend;
  FirebaseProjectConfig config;

  Backend() {
    thread.run([this] {
      server = std::make_unique<TestServer>();
      backend = std::make_unique<FakeFirebaseBackend>(clock);
      backend->serveOn(*server);
      backend->addAccount(QStringLiteral("reader@") + QLatin1String(FakeFirebaseBackend::kDomain), kPassword);
      config = FakeFirebaseBackend::config(*server);
    });
  }
  ~Backend() {
    thread.run([this] {
      backend.reset();
      server.reset();
    });
  }

  QList<RecordedRequest> requests() {
    QList<RecordedRequest> out;
    thread.run([&] { out = server->requests(); });
    return out;
  }
  void clearRequests() {
    thread.run([&] { server->clearRequests(); });
  }
};

// Freed before the application ends: its thread and sockets must not outlive it.
std::unique_ptr<Backend>& backendSlot() {
  static std::unique_ptr<Backend> made;
  return made;
}

Backend& backend() {
  if (!backendSlot()) backendSlot() = std::make_unique<Backend>();
  return *backendSlot();
}

std::unique_ptr<OrvoAuthController> signedOutController() {
  OrvoAuthController::Dependencies d;
  d.config = backend().config;
  d.clock = &backend().clock;
  return OrvoAuthController::signedOut(std::move(d));
}

void BM_SignIn(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<OrvoAuthController> controller = signedOutController();
    const double start = orvoClientCpuSeconds(backend().thread);
    const bool signedIn = orvo::test::waitFor(controller->signIn(QStringLiteral("reader"), kPassword));
    state.SetIterationTime(orvoClientCpuSeconds(backend().thread) - start);
    if (!signedIn || controller->status() != OrvoAuthStatus::signedIn) {
      state.SkipWithError("the reader could not sign in");
      return;
    }
  }
}

// What one sign-in sends, in order.
const QList<RecordedRequest>& signInRequests() {
  static const QList<RecordedRequest> requests = [] {
    backend().clearRequests();
    std::unique_ptr<OrvoAuthController> controller = signedOutController();
    orvo::test::waitFor(controller->signIn(QStringLiteral("reader"), kPassword));
    return backend().requests();
  }();
  return requests;
}

QNetworkRequest plainRequest(const RecordedRequest& recorded) {
  QUrl url = backend().config.identityBaseUrl.resolved(QUrl(QString::fromLatin1(recorded.rawPath)));
  if (!recorded.query.isEmpty()) url.setQuery(recorded.query, QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setSslConfiguration(*backend().config.sslConfiguration);
  for (const auto& [name, value] : recorded.headers) {
    const QByteArray lower = name.toLower();
    if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "accept-encoding" ||
        lower == "accept-language" || lower == "user-agent") {
      continue;
    }
    request.setRawHeader(name, value);
  }
  return request;
}

// The anchor: the same requests, one after another, through a fresh QNetworkAccessManager.
void BM_PlainRequests(benchmark::State& state) {
  const QList<RecordedRequest>& recorded = signInRequests();
  if (recorded.isEmpty()) {
    state.SkipWithError("a sign-in sent nothing");
    return;
  }
  for (auto _ : state) {
    auto manager = std::make_unique<QNetworkAccessManager>();
    const double start = orvoClientCpuSeconds(backend().thread);
    for (const RecordedRequest& request : recorded) {
      QNetworkReply* reply = manager->sendCustomRequest(plainRequest(request), request.method, request.body);
      if (!orvoPumpUntil([reply] { return reply->isFinished(); })) {
        state.SkipWithError("no answer");
        return;
      }
      const QByteArray body = reply->readAll();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      benchmark::DoNotOptimize(nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false));
      reply->deleteLater();
      if (status != 200) {
        state.SkipWithError("a replayed request was refused");
        return;
      }
    }
    state.SetIterationTime(orvoClientCpuSeconds(backend().thread) - start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

BENCHMARK(BM_SignIn)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRequests)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QCoreApplication app(argc, argv);
  const int result = orvoRunBenchmarks(argc, argv, {{"BM_SignIn/manual_time", "BM_PlainRequests/manual_time", "sign-in (client CPU)"}});
  backendSlot().reset();
  return result;
}
