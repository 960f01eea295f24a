// A keystroke in the Tavrenta list's search over the 200 ranked assets a list may hold, typed and erased one letter
// at a time, up to the painted window; against a plain contains scan over the same names and
// symbols and drawing the rows a 460 × 1400 window shows.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <ctime>
#include <memory>

#include "app/chrome/orvo_ring_press.h"
#include "app/common/orvo_clock.h"
#include "app/finance/pages/orvo_tavrenta_page.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_tavrenta_feed.h"
#include "tests/support/orvo_test_server.h"

namespace {

using namespace orvo::test;

// The most a ranking may hold.
constexpr int kAssets = TavrentaFeed::kMaxEntries;
// Both sides draw into an image of this size.
const QSize kWindow(460, 1400);
// Used by the anchor alone, to place its rows and to work out how many fit.
constexpr int kRowHeight = 88;

// "asset 12" typed and erased again: each step is one keystroke.
const QStringList& keystrokes() {
  // Eight prefixes from "a" to "asset 12", then eight back down to the empty text, 16 steps in
  // all. Neighbouring steps differ, also from the last back to the first, so each one changes the
  // field.
  static const QStringList steps = [] {
    const QString word = QStringLiteral("asset 12");
    QStringList made;
    for (int n = 1; n <= word.size(); ++n) made << word.left(n);
    for (int n = word.size() - 1; n >= 0; --n) made << word.left(n);
    return made;
  }();
  return steps;
}

// CPU time of the calling thread in milliseconds. Waiting and work on other threads are not
// counted.
double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Members go in reverse order, so the window and the widgets in it are destroyed first, while the
// platform settings, the backend, the server and the clock they were given still exist. page and
// filter only point into the window.
struct Scene {
  OrvoFakeClock clock;
  TestServer server;
  FakeFirebaseBackend backend{clock};
  OrvoPlatformSettings platform;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  TavrentaPage* page = nullptr;
  OrvoTextField* filter = nullptr;

  Scene() {
    backend.serveOn(server);
    // The list must be in place before the page is made, since the page loads its feed from this
    // backend.
    backend.serveTavrentaFeed().list = tavrentaListJson(tavrentaEntriesJson(kAssets));
    TavrentaFeedSource source;
    source.project = FakeFirebaseBackend::config(server);
    source.clock = &clock;
    window->resize(kWindow);
    auto* messenger = new OrvoMessenger(window.get());
    // No layout manages the messenger, so it takes the window's size by hand, after the resize.
    messenger->setGeometry(window->rect());
    auto* scope = new OrvoRingPressScope(nullptr, nullptr, nullptr, true);
    messenger->setChild(scope);
    auto* navigator = new OrvoNavigator;
    scope->setChild(navigator);
    TavrentaPageInputs inputs;
    inputs.account = TavrentaAccount{QStringLiteral("local"), [] { return QStringLiteral("local"); }};
    // Completes at once and opens nothing.
    inputs.openSource = [](QString) -> QCoro::Task<void> { co_return; };
    TavrentaPageServices services;
    services.feed = source;
    services.platform = &platform;
    page = new TavrentaPage(std::move(inputs), services);
    navigator->push(new OrvoRoute(page, QStringLiteral("tavrenta")));
    window->show();
    QElapsedTimer waited;
    waited.start();
    // Waits for a feed that has arrived and is no longer loading, for 20 seconds at most. After
    // that ready() tells whether there is one.
    while (!(page->lastFeed() && !page->isLoading()) && waited.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // More than one field may carry this name, and only a visible one is wanted. If none is
    // visible, filter stays null and ready() is false.
    for (OrvoTextField* field : window->findChildren<OrvoTextField*>(QStringLiteral("tavrenta-filter"))) {
      if (field->isVisible()) filter = field;
    }
    // The loaded list's own first frame, so the first keystroke is timed alone.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QImage first(kWindow, QImage::Format_ARGB32_Premultiplied);
    window->render(&first);
  }
  bool ready() const { return page->lastFeed() && filter; }
};

void BM_FilterKeystroke(benchmark::State& state) {
  // Built outside the loop, so loading the feed is not in the measured time.
  Scene scene;
  if (!scene.ready()) {
    state.SkipWithError("the feed did not load");
    return;
  }
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  const QStringList& steps = keystrokes();
  qsizetype i = 0;
  double worst = 0;
  for (auto _ : state) {
    const double start = threadCpuMs();
    // The modulo starts the typing over after the 16th step, however many passes the library asks
    // for.
    scene.filter->setText(steps[i++ % steps.size()]);
    // Lets work queued by the change run before the window is drawn, so that it counts towards
    // this keystroke.
    QCoreApplication::processEvents();
    scene.window->render(&target);
    worst = std::max(worst, threadCpuMs() - start);
  }
  // The goal holds at every keystroke, not on average.
  state.counters["worst_cpu_ms"] = worst;
}

void BM_ContainsScanAnchor(benchmark::State& state) {
  QStringList names;
  // Both places take the number: 12 gives "Asset 12 A12".
  for (int i = 0; i < kAssets; ++i) names << QStringLiteral("Asset %1 A%1").arg(i);
  QImage target(kWindow, QImage::Format_ARGB32_Premultiplied);
  QFont font;
  font.setPixelSize(16);
  // 1400 / 88 is 15 whole rows, and one more is partly in view, so at most 16 are drawn.
  const int visible = kWindow.height() / kRowHeight + 1;
  const QStringList& steps = keystrokes();
  qsizetype i = 0;
  for (auto _ : state) {
    const QString wanted = steps[i++ % steps.size()];
    QList<int> shown;
    for (int k = 0; k < names.size(); ++k) {
      // The empty text is contained in each name, so it keeps them all, while "asset 12" keeps
      // number 12 and 120 to 129.
      if (names[k].contains(wanted, Qt::CaseInsensitive)) shown << k;
    }
    target.fill(Qt::white);
    QPainter painter(&target);
    painter.setFont(font);
    for (int row = 0; row < std::min<int>(visible, shown.size()); ++row) {
      // 80 pixels high in an 88-pixel step, which leaves a gap of 8 between rows.
      const QRect box(12, row * kRowHeight, kWindow.width() - 24, kRowHeight - 8);
      painter.setPen(QColor(0xDD, 0xDD, 0xDD));
      painter.setBrush(QColor(0xFA, 0xFA, 0xFA));
      painter.drawRoundedRect(box, 12, 12);
      painter.setPen(Qt::black);
      painter.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignLeft | Qt::AlignTop, names[shown[row]]);
      painter.drawText(box.adjusted(16, 8, -16, -8), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("+12.5%"));
    }
  }
}

BENCHMARK(BM_ContainsScanAnchor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A platform already chosen in the environment is kept. This has to come before the application
  // object reads it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Loaded once the application exists and before a benchmark builds the page, so its text is laid
  // out with these fonts.
  orvoLoadFonts();
  return orvoRunBenchmarks(argc, argv, {{"BM_FilterKeystroke", "BM_ContainsScanAnchor", "Tavrenta filter keystroke"}});
}
