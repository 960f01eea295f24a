// Time from process start to the first frame actually on the screen, for orvodesk and for a bare Qt
// Widgets window (the anchor). Both paint their first frame in the root background colour over a
// black root; the frame counts as flushed once most sample points of the window's area are no longer
// black. Runs itself under its own xvfb-run, so no window manager moves the windows.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

constexpr int kRuns = 9;
const char kUnderOwnServer[] = "ORVO_STARTUP_BENCH_XVFB";
// Where both programs place their window: (10, 10), 1280 × 720, at 96 dpi.
const QRect kWindow(10, 10, 1280, 720);

// Nine points spread over the window's area.
std::vector<QPoint> samplePoints() {
  std::vector<QPoint> points;
  for (int row = 1; row <= 3; ++row)
    for (int column = 1; column <= 3; ++column)
      points.emplace_back(kWindow.x() + kWindow.width() * column / 4, kWindow.y() + kWindow.height() * row / 4);
  return points;
}

class Screen {
 public:
  Screen() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~Screen() { xcb_disconnect(connection_); }
  bool usable() const { return root_ != 0; }

  // Most sample points show something other than the black root.
  bool framePainted() {
    const std::vector<QPoint> points = samplePoints();
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const QPoint& p : points) {
      cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(p.x()),
                                      static_cast<int16_t>(p.y()), 1, 1, ~0u));
    }
    std::size_t painted = 0;
    for (xcb_get_image_cookie_t cookie : cookies) {
      xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
      if (!reply) continue;
      const uint8_t* pixel = xcb_get_image_data(reply);
      const int length = xcb_get_image_data_length(reply);
      bool black = true;
      for (int i = 0; i < std::min(length, 3); ++i) black = black && pixel[i] == 0;
      if (!black) ++painted;
      std::free(reply);
    }
    return painted * 2 > points.size();
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

struct Timing {
  double flushedMs = -1;  // the first frame on the screen
  double markerMs = -1;   // the first-frame marker, where the program writes one
};

// Both programs run under a temporary HOME, so the app starts as on a fresh account and writes
// nothing of the user's.
Timing timeStart(Screen& screen, const QString& program, const QString& marker, const QString& home) {
  QFile::remove(marker);
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    environment.remove(QString::fromLatin1(name));
  }
  environment.insert(QStringLiteral("ORVO_FIRST_FRAME_FILE"), marker);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  Timing timing;
  while (clock.elapsed() < 30000 && timing.flushedMs < 0) {
    if (timing.markerMs < 0 && QFileInfo(marker).size() == 6) timing.markerMs = clock.nsecsElapsed() / 1e6;
    if (screen.framePainted()) timing.flushedMs = clock.nsecsElapsed() / 1e6;
    else QThread::usleep(300);
  }
  if (timing.markerMs < 0 && QFileInfo(marker).size() == 6) timing.markerMs = clock.nsecsElapsed() / 1e6;
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(5000);
  // The next run starts on a black screen again.
  for (int i = 0; i < 1000 && screen.framePainted(); ++i) QThread::usleep(1000);
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty(kUnderOwnServer)) {
    QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
      std::fprintf(stderr, "host_startup_bench: no xvfb-run\n");
      return 2;
    }
    ::setenv(kUnderOwnServer, "1", 1);
    // -br: a black root, so a painted window is told apart from no window at all.
    std::vector<char*> arguments{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                 const_cast<char*>("-br -screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    QByteArray path = xvfb.toLocal8Bit();
    ::execv(path.constData(), arguments.data());
    return 2;
  }
  QCoreApplication application(argc, argv);
  Screen screen;
  if (!screen.usable()) {
    std::fprintf(stderr, "host_startup_bench: the X server cannot be reached\n");
    return 2;
  }
  QTemporaryDir dir;
  QTemporaryDir home;
  QString marker = dir.filePath(QStringLiteral("first-frame"));
  const QString host = QStringLiteral(ORVODESK_PROGRAM);
  const QString anchor = QStringLiteral(ANCHOR_PROGRAM);

  // One untimed run of each fills the file cache.
  timeStart(screen, anchor, marker, home.path());
  timeStart(screen, host, marker, home.path());
  std::vector<double> hostTimes, anchorTimes, markerLeads;
  for (int i = 0; i < kRuns; ++i) {
    const Timing a = timeStart(screen, anchor, marker, home.path());
    const Timing h = timeStart(screen, host, marker, home.path());
    if (a.flushedMs < 0 || h.flushedMs < 0) {
      std::fprintf(stderr, "host_startup_bench: a program put no frame on the screen\n");
      return 1;
    }
    anchorTimes.push_back(a.flushedMs);
    hostTimes.push_back(h.flushedMs);
    if (h.markerMs >= 0) markerLeads.push_back(h.flushedMs - h.markerMs);
  }
  const double hostMedian = median(hostTimes);
  const double anchorMedian = median(anchorTimes);
  std::printf("orvodesk start to first frame on screen: %.1f ms (median of %d)\n", hostMedian, kRuns);
  std::printf("bare Qt window start to first frame on screen: %.1f ms (median of %d)\n", anchorMedian, kRuns);
  if (!markerLeads.empty()) {
    std::printf("orvodesk's marker comes %.1f ms before its frame is on screen (median)\n", median(markerLeads));
  }
  std::printf("ratio orvodesk / anchor: %.2f (target <= 1.3)\n", hostMedian / anchorMedian);
  return 0;
}
