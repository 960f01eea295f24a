// The general browser page over a loopback paired host: frames of 1280 × 1600 JPEG sent at 30 fps,
// each timed from its send until the page has drawn it (the LAN transport, the session's header
// checks, the frame view's decode on a worker and the paint that presents it), against
// QImage::fromData of the same frames on the UI thread.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_preferences.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/trinity/orvo_browser_host_profile.h"
#include "app/trinity/orvo_mac_browser_transport.h"
#include "app/trinity/pages/orvo_remote_browser_page.h"
#include "app/trinity/trinity_browser_controller.h"
#include "tests/support/orvo_browser_host_server.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_wait.h"

using orvo::test::BrowserHostServer;
using orvo::test::FakeFirebaseBackend;

namespace {

// 90 slots of at least 33 ms make an iteration of about three seconds at roughly 30 fps. The six
// distinct pictures are sent in rotation, so neighbouring frames always differ.
constexpr int kFrames = 90;
constexpr int kDistinct = 6;
constexpr qint64 kFrameGapMs = 33;
const QSize kFrameSize(1280, 1600);

// Encodes the pictures once, on the first call, and returns the same list afterwards. main calls
// it before the benchmarks so that no timed section pays for the JPEG encoding.
const QList<QByteArray>& frames() {
  static const QList<QByteArray> encoded = [] {
    QList<QByteArray> list;
    for (int n = 0; n < kDistinct; ++n) {
      QImage image(kFrameSize, QImage::Format_RGB32);
      for (int y = 0; y < kFrameSize.height(); ++y) {
        // Format_RGB32 stores four bytes per pixel, so a scan line can be written as an array of
        // QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Gradients with n mixed in, so the pictures differ. For n = 1, x = 8, y = 9 the red is 2
        // + 17 = 19, the green 3 and the blue 0 + 1 = 1. The masks wrap values above 255.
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

// Runs the event loop until the condition holds, and returns false once the timeout has passed.
// The condition is tested first, so one that already holds returns without handling events. It
// polls instead of sleeping, which keeps the delay between a change and its detection small.
bool pump(const std::function<bool()>& done, int timeoutMs = 60000) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Builds a whole signed-in page with its host for every iteration, but reports only the summed
// frame times through SetIterationTime. Sign-in, pairing and opening the page therefore stay out
// of the result.
void BM_PagePresentsStreamedFrames(benchmark::State& state) {
  for (auto _ : state) {
    QTemporaryDir dir;
    OrvoPreferences preferences(dir.filePath("preferences.json"));
    preferences.load();
    // The backend and the auth controller share this clock, so they agree on the time.
    OrvoFakeClock authClock;
    orvo::test::TestServer server;
    FakeFirebaseBackend backend(authClock);
    backend.serveOn(server);
    const QString email = QStringLiteral("reader@") + QLatin1String(FakeFirebaseBackend::kDomain);
    const QString uid = backend.addAccount(email, QStringLiteral("correct horse battery")).uid;
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);
    d.clock = &authClock;
    std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut(std::move(d));
    // Sign-in takes the user name; the service's domain is the controller's own.
    if (!orvo::test::waitFor(auth->signIn(QStringLiteral("reader"), QStringLiteral("correct horse battery")))) {
      state.SkipWithError("the reader could not sign in");
      return;
    }

    BrowserHostServer host;
    const QSslCertificate authority = host.http().authorityCertificate();
    // The profile carries the loopback host's own certificate authority, with the SHA-256 of its
    // DER form as the fingerprint, but a LAN address as its origin. The target function below puts
    // the host's real origin in that address's place.
    const nlohmann::ordered_json setup{
        {"schema", "orvo.radevu.host.v1"},
        {"serverId", "0123456789abcdef0123456789abcdef"},
        {"origin", "https://192.168.1.20:8789"},
        {"certificateAuthority", authority.toPem().toStdString()},
        {"fingerprint", QCryptographicHash::hash(authority.toDer(), QCryptographicHash::Sha256).toHex().toStdString()}};
    orvo::test::waitFor(OrvoBrowserHostPreferences(preferences)
                            .save(uid, OrvoBrowserHostProfile::parse(QString::fromStdString(setup.dump()))));

    OrvoPlatformSettings platform;
    OrvoRemoteBrowserPageOptions options;
    options.preferences = &preferences;
    options.platform = &platform;
    const QUrl origin = host.origin();
    // Both lambdas capture by value, because the page calls them after this statement is done. The
    // inner one keeps only the TLS configuration taken from the profile, so it does not depend on
    // the profile's lifetime.
    options.target = [origin](const OrvoBrowserHostProfile& profile) {
      const QSslConfiguration context = profile.securityContext();
      return OrvoRemoteBrowserTarget{origin, [origin, context]() -> std::shared_ptr<TrinityBrowserTransport> {
                                       return std::make_shared<OrvoMacBrowserTransport>(origin, context);
                                     }};
    };
    OrvoRemoteBrowserPageInputs inputs;
    inputs.auth = auth.get();
    inputs.ownerUid = uid;
    inputs.initialAddress = QUrl(QStringLiteral("https://shop.example.com/"));
    // Declared after the preferences, the platform settings and the auth controller, to which the
    // page is given plain pointers. Locals are destroyed in reverse order, so the window goes
    // first and those pointers stay valid while it exists.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The page shows its sentences in the messenger above it, as in the app.
    auto* messenger = new OrvoMessenger;
    auto* navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    layout->addWidget(messenger);
    auto* page = new OrvoRemoteBrowserPage(std::move(inputs), std::move(options));
    navigator->push(new OrvoRoute(page));
    window.resize(720, 1100);
    window.show();
    window.activateWindow();
    // Both halves are needed before the first send: the page has to be ready and the host has to
    // have a stream to send on.
    if (!pump([&] { return page->isReady() && host.stream(); })) {
      state.SkipWithError("the page did not open");
      return;
    }
    qint64 total = 0;
    for (int i = 0; i < kFrames; ++i) {
      QElapsedTimer slot;
      // Started before sendFrame, so the sending itself is counted.
      slot.start();
      const qint64 seq = host.sendFrame({{"width", kFrameSize.width()}, {"height", kFrameSize.height()}}, frames()[i % kDistinct]);
      // The sequence number alone shows only that the session has reached this frame, while the
      // view may still be drawing the one before. The picture counts as shown when the presented
      // identity is also the session's own. The test for a presented frame keeps two empty
      // identities from passing as equal, and the session is fetched anew on every poll because it
      // may be null.
      const bool shown = pump([&] {
        TrinityBrowserController* session = page->session();
        return session && session->frameSeq() == seq && page->presentedFrame() &&
               page->presentedFrame() == session->shownFrameIdentity();
      });
      if (!shown) {
        state.SkipWithError("a frame was never presented");
        return;
      }
      // Added before the pacing wait, so idle time is left out. A frame shown after 12 ms adds 12
      // ms and then waits about 21 ms more. One that takes 40 ms adds 40 and the next is sent at
      // once, so two frames are never under way together.
      total += slot.nsecsElapsed();
      pump([&] { return slot.elapsed() >= kFrameGapMs; });
    }
    // SetIterationTime takes seconds, and the total is in nanoseconds.
    state.SetIterationTime(double(total) / 1e9);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// Decodes the same 90 pictures in the same rotation, one after another on the calling thread, with
// no pacing, and reports the sum by the same manual timing.
void BM_DecodeAnchor(benchmark::State& state) {
  for (auto _ : state) {
    qint64 total = 0;
    for (int i = 0; i < kFrames; ++i) {
      QElapsedTimer clock;
      clock.start();
      const QImage image = QImage::fromData(frames()[i % kDistinct]);
      benchmark::DoNotOptimize(image.constBits());
      total += clock.nsecsElapsed();
    }
    state.SetIterationTime(double(total) / 1e9);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

// Manual time is what makes SetIterationTime count. The fixed iteration count and the manual
// timing both become part of the benchmark's name, so the pair in main has to be changed along
// with them.
BENCHMARK(BM_PagePresentsStreamedFrames)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAnchor)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // An existing platform setting is respected, so the bench can also be run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  frames();
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_PagePresentsStreamedFrames/iterations:2/manual_time", "BM_DecodeAnchor/iterations:2/manual_time",
                             "90 frames of 1280 × 1600 JPEG at 30 fps, sent to presented by the browser page"}});
}
