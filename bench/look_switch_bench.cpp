// The look switches of the home as a user makes them: the whole app (as the host starts it) in a
// 1280 × 720 window, the header's night toggle and style menu clicked by mouse. For each switch it
// counts the window's presented frames that change the picture (flushes of the top-level backing
// store whose pixels differ from the last one) from the click to the last one that changes, and
// times the longest frame on the UI thread against one plain fill of the window, with the UI
// thread's time over all the switch's frames and how many texture layers it painted itself (none,
// once the other looks are painted ahead). The first switch to each look and later switches to it
// are reported apart; the process's resident memory, and what the layer caches hold, are shown once
// the home stands and at the end.
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/shell/orvo_app_main.h"
#include "app/theme/tamberlo_look_preparation.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_scripture.h"
#include "app/workspace/tamberlo_workspace.h"
#include "engine/engine.h"

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Watches the update requests (each one paints and flushes the backing store) and keeps the frames
// whose picture differs from the one before.
class FrameCounter : public QObject {
 public:
  // The repaint manager posts its update requests to the top-level widget, and its window's own
  // requests reach the widget too; both are watched.
  FrameCounter(QWidget* top) : top_(top) {
    top->installEventFilter(this);
    top->windowHandle()->installEventFilter(this);
  }

  struct Frame {
    double atMs;   // since the mark
    double cpuMs;  // UI thread, painting and flushing it
  };

  void mark() {
    frames_.clear();
    clock_.start();
    last_ = picture();
  }
  const std::vector<Frame>& frames() const { return frames_; }
  qint64 sinceLastFlushMs() const { return lastFlush_.isValid() ? lastFlush_.elapsed() : 1 << 30; }
  // True when the backing store shows a picture that no counted frame showed (a flush outside an
  // update request), which would make the count too low.
  bool missedSome() const { return picture() != last_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest || inside_) return false;
    inside_ = true;
    const double before = threadCpuMs();
    static_cast<QObject*>(watched)->event(event);
    const double cpu = threadCpuMs() - before;
    inside_ = false;
    lastFlush_.start();
    QImage now = picture();
    if (now != last_) {
      frames_.push_back({clock_.isValid() ? clock_.nsecsElapsed() / 1e6 : 0, cpu});
      last_ = std::move(now);
    }
    return true;
  }

 private:
  QImage picture() const {
    auto* image = dynamic_cast<QImage*>(top_->backingStore()->paintDevice());
    return image ? image->copy() : QImage();
  }
  QWidget* top_;
  bool inside_ = false;
  QImage last_;
  QElapsedTimer clock_, lastFlush_;
  std::vector<Frame> frames_;
};

// Runs the event loop until no frame has been flushed for `quietMs` and no theme animates.
void runUntilQuiet(QWidget* top, FrameCounter& counter, int quietMs) {
  QElapsedTimer limit;
  limit.start();
  while (limit.elapsed() < 30000) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    bool animating = false;
    for (const OrvoThemeScope* scope : top->findChildren<OrvoThemeScope*>()) animating = animating || scope->isAnimating();
    if (!animating && counter.sinceLastFlushMs() >= quietMs) return;
  }
}

// Resident memory of this process, in MiB.
double residentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
  }
  return -1;
}

double plainFillMs() {
  QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times;
  for (int i = 0; i < 31; ++i) {
    const double before = threadCpuMs();
    QPainter(&image).fillRect(image.rect(), QColor::fromRgba(i % 2 ? 0xFF070B18 : 0xFFF3EBDD));
    times.push_back(threadCpuMs() - before);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

QString lookName(const OrvoTamberloPresentation* scope) {
  const QString style = scope->visualStyle() == OrvoTamberloVisualStyle::cloudWhite ? "glass" : "linen";
  return style + (scope->night() ? " by night" : " by day");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) qunsetenv(name);
  QApplication application(argc, argv);

  orvo::engine::AppLaunch launch;
  launch.assetFolder = QStringLiteral(ORVO_ASSET_BUNDLE_DIR);
  QWidget* top = orvo::shell::orvoAppMain(launch);
  top->setGeometry(10, 10, 1280, 720);
  top->show();
  if (!QTest::qWaitForWindowExposed(top)) {
    std::fprintf(stderr, "look_switch_bench: the window never showed\n");
    return 1;
  }
  FrameCounter counter(top);
  OrvoTamberloWorkspace* workspace = nullptr;
  OrvoTamberloScriptureCard* card = nullptr;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000 && !(card && card->phase() == OrvoTamberloScriptureCard::Phase::ready)) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!workspace) workspace = top->findChild<OrvoTamberloWorkspace*>();
    if (!card) card = top->findChild<OrvoTamberloScriptureCard*>();
  }
  if (!workspace || !card || card->phase() != OrvoTamberloScriptureCard::Phase::ready) {
    std::fprintf(stderr, "look_switch_bench: the home never showed its scripture\n");
    return 1;
  }
  // The home settles (and may prepare other looks) before the first click.
  runUntilQuiet(top, counter, 3000);

  QWindow* window = top->windowHandle();
  auto centreOf = [top](const QWidget* widget) { return widget->mapTo(top, widget->rect().center()); };
  auto toggleNight = [&] { QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(workspace->nightButton())); };
  auto switchStyle = [&] {
    QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(workspace->styleButton()));
    OrvoPopupMenu* menu = workspace->styleMenu();
    runUntilQuiet(top, counter, 300);
    const int current = menu->items()[0].checked ? 0 : 1;
    counter.mark();
    QTest::mouseClick(window, Qt::LeftButton, {}, menu->itemRect(1 - current).center());
  };
  const double fill = plainFillMs();

  std::printf("resident memory once the home stands: %.1f MiB, of it %.1f MiB in the shared layer caches\n",
              residentMiB(), orvoTamberloCachedLayerBytes() / 1048576.0);
  std::printf("%-26s %-6s %8s %12s %26s %11s %8s\n", "switch to", "first", "frames", "last at ms", "longest frame", "all frames",
              "layers");
  QSet<QString> seen{lookName(OrvoTamberloPresentation::maybeOf(workspace))};
  int worst = 0;
  bool missed = false;
  // Night, style, night, style: every look twice, the first time and once more.
  for (int step = 0; step < 8; ++step) {
    const int paintedBefore = orvoTamberloLayersPaintedHereForTests();
    if (step % 2 == 0) {
      counter.mark();
      toggleNight();
    } else {
      switchStyle();
    }
    runUntilQuiet(top, counter, 500);
    missed = missed || counter.missedSome();
    const QString look = lookName(OrvoTamberloPresentation::maybeOf(workspace));
    const bool first = !seen.contains(look);
    seen.insert(look);
    const auto& frames = counter.frames();
    double longest = 0, all = 0;
    for (const auto& frame : frames) {
      longest = std::max(longest, frame.cpuMs);
      all += frame.cpuMs;
    }
    worst = std::max(worst, int(frames.size()));
    std::printf("%-26s %-6s %8zu %12.1f %9.2f ms %5.1fx fill %8.1f ms %8d\n",
                qPrintable((step % 2 ? "style: " : "night: ") + look), first ? "yes" : "no", frames.size(),
                frames.empty() ? 0.0 : frames.back().atMs, longest, longest / fill, all,
                orvoTamberloLayersPaintedHereForTests() - paintedBefore);
  }
  std::printf("one plain fill of 1280 x 720: %.3f ms\n", fill);
  std::printf("resident memory after the switches: %.1f MiB, of it %.1f MiB in the shared layer caches\n", residentMiB(),
              orvoTamberloCachedLayerBytes() / 1048576.0);
  std::printf("most frames of one switch: %d (target <= 2)\n", worst);
  if (missed) std::printf("warning: a picture reached the window outside an update request; counts may be low\n");
  delete top;
  return 0;
}
