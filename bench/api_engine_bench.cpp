// 1,000 small GETs through the API engine's foreground lane against a loopback server, as a ratio
// to the same requests made directly with one QNetworkAccessManager keeping 3 in flight.
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <algorithm>
#include <cstdio>

#include "app/account/api/orvo_api_engine.h"
#include "tests/support/orvo_test_server.h"

namespace {

using namespace std::chrono_literals;
constexpr int kRequests = 1000;
constexpr int kInFlight = 3;

// Created on first use and never deleted, so the direct and the engine runs talk to the same
// server for the whole process.
orvo::test::TestServer& server() {
  static orvo::test::TestServer* instance = [] {
    auto* s = new orvo::test::TestServer(orvo::test::TestServer::Mode::PlainHttp);
    s->route("GET", QStringLiteral("/small"), orvo::test::TestResponse::json(200, "{\"ok\":true}"));
    return s;
  }();
  return *instance;
}

void runDirect(QNetworkAccessManager& manager) {
  const QUrl url = server().url("/small");
  QEventLoop loop;
  int started = 0;
  int done = 0;
  // Each finished reply starts the next request, which keeps kInFlight running until all are
  // started: 3 come from the loop below and 997 from here. The lambdas hold references to locals,
  // which is sound because loop.exec returns only after the last reply.
  std::function<void()> next = [&] {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(20000);
    QNetworkReply* reply = manager.get(request);
    ++started;
    QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
      benchmark::DoNotOptimize(reply->readAll());
      reply->deleteLater();
      // Failed replies also emit finished and count here, so an error cannot leave the loop
      // waiting. While the last few replies drain, neither branch runs.
      if (++done == kRequests) {
        loop.quit();
      } else if (started < kRequests) {
        next();
      }
    });
  };
  for (int i = 0; i < kInFlight; ++i) next();
  loop.exec();
}

// The caller drops the returned task, and the coroutine carries on by itself. The url and callback
// are therefore taken by value, while the engine must outlive the job.
QCoro::Task<void> oneJob(OrvoApiEngine& engine, QUrl url, std::function<void()> done) {
  // Named first: GCC 12 can destroy a closure temporary inside a co_await expression twice.
  const auto body = [url](OrvoApiSession& session) -> QCoro::Task<QByteArray> {
    auto request = session.open("GET", url);
    auto response = co_await session.receive(request);
    co_return co_await session.read(response, 65536);
  };
  try {
    auto job = engine.execute(QStringLiteral("foreground"), body, QStringLiteral("bench"), 60s);
    benchmark::DoNotOptimize(co_await std::move(job));
  } catch (const OrvoError& error) {
    std::fprintf(stderr, "job failed: %s\n", error.what());
  }
  // Called after a caught failure as well, because runEngine's loop quits only once every job has
  // reported back.
  done();
}

// Keeps the lane's slots busy and its queue filled, as callers do.
void runEngine(OrvoApiEngine& engine) {
  const QUrl url = server().url("/small");
  QEventLoop loop;
  int submitted = 0;
  int done = 0;
  std::function<void()> submit = [&] {
    ++submitted;
    oneJob(engine, url, [&] {
      if (++done == kRequests) {
        loop.quit();
      } else if (submitted < kRequests) {
        submit();
      }
    });
  };
  // Submits enough to fill the running slots and the queue, but never more than kRequests. With a
  // queue limit of 10, 13 jobs start here and the other 987 follow one by one as jobs finish.
  for (int i = 0; i < kInFlight + engine.queueLimit() && submitted < kRequests; ++i) submit();
  loop.exec();
}

void BM_DirectAnchor(benchmark::State& state) {
  // Made outside the timed loop, so its set-up is not measured and later rounds can reuse its
  // connections.
  QNetworkAccessManager manager;
  for (auto _ : state) runDirect(manager);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

OrvoApiEngineOptions loopbackOptions() {
  OrvoApiEngineOptions options;
  // The test server speaks plain HTTP on the loopback address, which this option lets the engine
  // use.
  options.requests.network.allowLoopbackHttp = true;
  return options;
}

void BM_EngineForeground(benchmark::State& state) {
  OrvoApiEngine engine(loopbackOptions());
  for (auto _ : state) runEngine(engine);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Wall time is what counts here, since most of a request is spent waiting in the event loop, which
// CPU time would hardly show.
BENCHMARK(BM_DirectAnchor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineForeground)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Shared machines drift a lot between runs, so the ratio comes from alternating rounds in one
// process: the median of engine/direct over the pairs.
void printInterleavedRatio(int pairs) {
  QNetworkAccessManager manager;
  OrvoApiEngine engine(loopbackOptions());
  std::vector<double> ratios;
  // The two runs of a pair follow each other directly, so a slow spell on the machine tends to hit
  // both and largely cancels out in their ratio.
  for (int i = 0; i < pairs; ++i) {
    QElapsedTimer timer;
    timer.start();
    runDirect(manager);
    const double direct = static_cast<double>(timer.nsecsElapsed());
    timer.restart();
    runEngine(engine);
    const double viaEngine = static_cast<double>(timer.nsecsElapsed());
    ratios.push_back(viaEngine / direct);
  }
  // Sorting puts the median in the middle and the range at the ends: with 11 pairs the median is
  // index 5, the sixth value. At least one pair is needed.
  std::sort(ratios.begin(), ratios.end());
  std::printf("engine / direct QNetworkAccessManager, %d requests, median of %d alternating pairs: ratio %.3f "
              "(range %.3f to %.3f)\n",
              kRequests, pairs, ratios[ratios.size() / 2], ratios.front(), ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any benchmark runs, as the event loops and network classes depend on it.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printInterleavedRatio(11);
  return 0;
}
