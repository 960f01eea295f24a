// A streamed session from a paired host: 300 frames of 1280 × 1600 JPEG sent back to back by the
// loopback browser host, timed from the first send until the controller shows the last one (through
// the LAN transport's own WebSocket client, the header checks and the frame bookkeeping), against
// the same frames from the same host read by QWebSocket and only counted.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkRequest>
#include <QtWebSockets/QWebSocket>
#include <QtWidgets/QApplication>
#include <nlohmann/json.hpp>

#include "app/trinity/orvo_mac_browser_transport.h"
#include "app/trinity/trinity_browser_controller.h"
#include "tests/support/orvo_browser_host_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::BrowserHostServer;

namespace {

// Frame i carries image i % kDistinct, so 300 frames are 50 rounds of the six images, and two
// frames in a row always differ.
constexpr int kFrames = 300;
constexpr int kDistinct = 6;
const QSize kFrameSize(1280, 1600);

// Textured frames, so each is a JPEG of realistic size (well under the 512 KiB image limit).
const QList<QByteArray>& frames() {
  // A function-local static encodes the images once, on the first call. Later calls return the
  // same list, so sending a frame costs no JPEG encoding.
  static const QList<QByteArray> encoded = [] {
    QList<QByteArray> list;
    for (int n = 0; n < kDistinct; ++n) {
      QImage image(kFrameSize, QImage::Format_RGB32);
      for (int y = 0; y < kFrameSize.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask keeps each channel within 0 to 255, and n shifts red and blue so that the
        // images differ. At x = 1279 and n = 5, red is (319 + 85) & 255 = 148.
        for (int x = 0; x < kFrameSize.width(); ++x) line[x] = qRgb((x / 4 + n * 17) & 255, (y / 3) & 255, ((x ^ y) / 8 + n) & 255);
      }
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPEG", 70);
      list.append(bytes);
    }
    return list;
  }();
  return encoded;
}

QCoro::Task<QString> token() { co_return QStringLiteral("id-token.for-the.account"); }

// Turns the event loop until done() holds, for at most two minutes. done() is tested before the
// deadline, so a condition that is already true succeeds without processing an event.
bool pump(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(120000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Sends every frame; the host's socket buffers what the reader has not taken yet.
void sendAll(BrowserHostServer& host, qint64 firstSeq) {
  for (int i = 0; i < kFrames; ++i) {
    const QByteArray& image = frames()[i % kDistinct];
    host.sendFrame({{"seq", firstSeq + i}, {"width", kFrameSize.width()}, {"height", kFrameSize.height()}}, image);
  }
}

void BM_ControllerOverLan(benchmark::State& state) {
  for (auto _ : state) {
    // The host is declared first and so destroyed last. The account transport factory below holds
    // a reference to it.
    BrowserHostServer host;
    auto transport = std::make_shared<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration());
    TrinityBrowserController::Options options;
    options.transport = transport;
    options.accountTransportFactory = [&host]() {
      return std::make_shared<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration());
    };
    options.genericBrowser = true;
    TrinityBrowserController controller(
        host.origin(), [] { return QStringLiteral("uid-1"); }, QStringLiteral("uid-1"), token, std::move(options));
    orvo::test::waitFor(controller.open(QStringLiteral("open"), false, QStringLiteral("https://shop.example.com/")));
    // The clock starts only once the host has its stream, which keeps connecting and opening the
    // session out of the measured time.
    if (!pump([&] { return host.stream() != nullptr; })) {
      state.SkipWithError("no stream");
      return;
    }
    // Sequence numbers start at 1, so the last of the 300 frames has number 300.
    const qint64 last = kFrames;
    QElapsedTimer clock;
    clock.start();
    sendAll(host, 1);
    // A closed controller ends the wait at once instead of after two minutes. Since pump() then
    // also returns true, isClosed() is tested again to tell failure from success.
    if (!pump([&] { return controller.frameSeq() == last || controller.isClosed(); }) || controller.isClosed()) {
      state.SkipWithError("the controller did not show the last frame");
      return;
    }
    // Manual time is given in seconds, hence the division by 1e9. Closing the controller comes
    // after this and is not counted.
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    orvo::test::waitFor(controller.close());
  }
  // Each frame is counted at the size of the first image. The anchor uses the same formula, so the
  // two byte rates compare like their times.
  state.SetBytesProcessed(state.iterations() * kFrames * frames().first().size());
}

void BM_QWebSocketAnchor(benchmark::State& state) {
  for (auto _ : state) {
    BrowserHostServer host;
    QWebSocket socket;
    socket.setSslConfiguration(host.clientSslConfiguration());
    int received = 0;
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [&](const QByteArray&) { ++received; });
    // The socket joins the session's stream directly, without a controller. The address is built
    // from the host's origin, and its scheme is then changed to the one for WebSocket over TLS.
    QUrl address(host.origin().toString() + QStringLiteral("/api/v1/trinity/browser/sessions/") + host.sessionId +
                 QStringLiteral("/stream"));
    address.setScheme(QStringLiteral("wss"));
    socket.open(QNetworkRequest(address));
    if (!pump([&] { return host.stream() != nullptr; })) {
      state.SkipWithError("no stream");
      return;
    }
    QElapsedTimer clock;
    clock.start();
    sendAll(host, 1);
    // A disconnect also ends the wait, so the count is checked once more. If the socket drops
    // after 299 frames, pump() returns true and the run is still reported as an error.
    if (!pump([&] { return received == kFrames || socket.state() == QAbstractSocket::UnconnectedState; }) ||
        received != kFrames) {
      state.SkipWithError("QWebSocket did not read every frame");
      return;
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    socket.close();
  }
  state.SetBytesProcessed(state.iterations() * kFrames * frames().first().size());
}

// The fixed iteration count and manual time become part of the benchmark's name, so a change here
// must be repeated in the names given in main().
BENCHMARK(BM_ControllerOverLan)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QWebSocketAnchor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable while QApplication is constructed, so it must be set before that. A
  // platform chosen by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Encodes the images now, so that the first sendAll() does not do it while the clock is running.
  frames();
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_ControllerOverLan/iterations:3/manual_time", "BM_QWebSocketAnchor/iterations:3/manual_time",
                             "300 frames of 1280 × 1600 JPEG through the LAN transport and controller"}});
}
