// Time from process start to the FULL home on the screen, for orvodesk and for a bare Qt Widgets
// window (the anchor). A program counts as started when every probe patch of its window shows what
// that program's settled picture shows there. For orvodesk the probes lie on the header, the Temple
// button, the scripture text with its first verse, Open the Bible, the persona bar, the chat pane and
// the favourites bar, so a first frame that still lacks the verse or the persona bar does not count.
// Every run gets a fresh HOME, the two programs alternate, and two ratios are printed: wall time, and
// the CPU time of all the program's threads (summed from /proc/<pid>/task/*/schedstat when the
// picture is complete), which holds better than wall time on a loaded machine. Runs itself under its
// own xvfb-run, so no window manager moves the windows.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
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

constexpr int kPairs = 9;
const char kUnderOwnServer[] = "ORVO_STARTUP_BENCH_XVFB";
// Where both programs place their window: (10, 10), 1280 × 720, at 96 dpi.
const QRect kWindow(10, 10, 1280, 720);

struct Probe {
  const char* what;
  QRect area;  // in window coordinates
};

// Patches of the settled home at 1280 × 720. Each lies on ink or an edge of its part (not on a
// plain stretch of card that the bare backdrop would already show) and on nothing that moves.
const Probe kProbes[] = {
    {"header wordmark", QRect(20, 14, 195, 36)},
    {"header look and account buttons", QRect(1124, 16, 130, 32)},
    {"Temple button", QRect(600, 8, 80, 48)},
    {"scripture book and chapter", QRect(44, 108, 130, 26)},
    {"scripture first verse", QRect(42, 222, 520, 36)},
    {"Open the Bible", QRect(260, 576, 130, 22)},
    {"persona bar", QRect(650, 572, 612, 52)},
    {"chat header", QRect(660, 150, 600, 40)},
    {"chat greeting", QRect(786, 306, 330, 36)},
    {"favourites bar", QRect(28, 660, 36, 44)},
};

using Picture = std::vector<QByteArray>;  // one patch per probe

class Screen {
 public:
  Screen() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~Screen() { xcb_disconnect(connection_); }
  bool usable() const { return root_ != 0; }

  // The pixels of each area (window coordinates), requested together.
  std::vector<QByteArray> grab(const std::vector<QRect>& areas) {
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const QRect& area : areas) {
      const QRect r = area.translated(kWindow.topLeft());
      cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(r.x()),
                                      static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                                      static_cast<uint16_t>(r.height()), 0x00FFFFFF));
    }
    std::vector<QByteArray> patches;
    for (xcb_get_image_cookie_t cookie : cookies) {
      xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
      if (!reply) {
        patches.emplace_back();
        continue;
      }
      patches.emplace_back(reinterpret_cast<const char*>(xcb_get_image_data(reply)), xcb_get_image_data_length(reply));
      std::free(reply);
    }
    return patches;
  }

  // True while the window's area is still black (the -br root): no window is mapped there.
  bool blank() {
    const std::vector<QByteArray> patches = grab({QRect(0, 0, 1280, 720)});
    if (patches[0].isEmpty()) return true;
    for (char c : patches[0]) {
      if (c != 0) return false;
    }
    return true;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

std::vector<QRect> probeAreas() {
  std::vector<QRect> areas;
  for (const Probe& probe : kProbes) areas.push_back(probe.area);
  return areas;
}

// A fresh account: HOME is new and no XDG folder points elsewhere.
QProcessEnvironment freshEnvironment(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    environment.remove(QString::fromLatin1(name));
  }
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  return environment;
}

// CPU time of every thread the process has now, in milliseconds.
double cpuMs(qint64 pid) {
  double total = 0;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(tasks.filePath(task) + QStringLiteral("/schedstat"));
    if (!file.open(QIODevice::ReadOnly)) continue;
    total += file.readAll().split(' ').value(0).toDouble() / 1e6;
  }
  return total;
}

void stop(QProcess& process, Screen& screen) {
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(5000);
  // The next run starts on a black screen again.
  for (int i = 0; i < 2000 && !screen.blank(); ++i) QThread::usleep(1000);
}

// Starts the program under a fresh HOME and waits until its whole window has stopped changing for
// two seconds; answers its probe patches then, after checking that none of them still moves.
Picture settledPicture(Screen& screen, const QString& program) {
  QTemporaryDir home;
  QProcess process;
  process.setProcessEnvironment(freshEnvironment(home.path()));
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, {});
  const std::vector<QRect> whole{QRect(0, 0, 1280, 720)};
  QByteArray last;
  QElapsedTimer clock, still;
  clock.start();
  still.start();
  while (clock.elapsed() < 30000) {
    QThread::msleep(25);
    const QByteArray now = screen.grab(whole)[0];
    if (now != last) {
      last = now;
      still.restart();
    } else if (still.elapsed() >= 2000) {
      break;
    }
  }
  const Picture picture = screen.grab(probeAreas());
  QThread::msleep(500);
  if (screen.grab(probeAreas()) != picture) {
    std::fprintf(stderr, "host_startup_bench: a probe of %s lies on something that moves\n", qPrintable(program));
    std::exit(1);
  }
  stop(process, screen);
  return picture;
}

struct Timing {
  double wallMs = -1;
  double cpuMs = -1;
};

Timing timeStart(Screen& screen, const QString& program, const Picture& settled) {
  QTemporaryDir home;
  QProcess process;
  process.setProcessEnvironment(freshEnvironment(home.path()));
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  const std::vector<QRect> areas = probeAreas();
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  Timing timing;
  while (clock.elapsed() < 30000) {
    if (screen.grab(areas) == settled) {
      timing.wallMs = clock.nsecsElapsed() / 1e6;
      timing.cpuMs = cpuMs(process.processId());
      break;
    }
    QThread::usleep(500);
  }
  stop(process, screen);
  return timing;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

QByteArray loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  const QList<QByteArray> fields = file.readAll().split(' ');
  return fields.value(0) + ' ' + fields.value(1) + ' ' + fields.value(2);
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
    // -br: a black root, so a run starts on an empty screen.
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
  // Other builds of the two programs may be named on the command line, to compare builds.
  const QStringList arguments = QCoreApplication::arguments();
  const QString host = arguments.value(1, QStringLiteral(ORVODESK_PROGRAM));
  const QString anchor = arguments.value(2, QStringLiteral(ANCHOR_PROGRAM));
  const QByteArray loadBefore = loadAverage();

  // The settled pictures; these runs also fill the file cache.
  const Picture anchorPicture = settledPicture(screen, anchor);
  const Picture hostPicture = settledPicture(screen, host);
  if (anchorPicture == hostPicture) {
    std::fprintf(stderr, "host_startup_bench: the probes cannot tell the home from the bare window\n");
    return 1;
  }
  std::vector<double> hostWall, anchorWall, hostCpu, anchorCpu, wallRatios, cpuRatios;
  for (int i = 0; i < kPairs; ++i) {
    const Timing a = timeStart(screen, anchor, anchorPicture);
    const Timing h = timeStart(screen, host, hostPicture);
    if (a.wallMs < 0 || h.wallMs < 0) {
      std::fprintf(stderr, "host_startup_bench: a program never showed its settled picture\n");
      return 1;
    }
    anchorWall.push_back(a.wallMs);
    hostWall.push_back(h.wallMs);
    anchorCpu.push_back(a.cpuMs);
    hostCpu.push_back(h.cpuMs);
    wallRatios.push_back(h.wallMs / a.wallMs);
    cpuRatios.push_back(h.cpuMs / a.cpuMs);
  }
  std::printf("load average: %s before, %s after\n", loadBefore.constData(), loadAverage().constData());
  std::printf("orvodesk to the full home: wall %.1f ms, CPU of all threads %.1f ms (medians of %d)\n",
              median(hostWall), median(hostCpu), kPairs);
  std::printf("bare Qt window to its frame: wall %.1f ms, CPU of all threads %.1f ms (medians of %d)\n",
              median(anchorWall), median(anchorCpu), kPairs);
  std::printf("ratio orvodesk / anchor, CPU: %.2f (median of pairs; target <= 1.3)\n", median(cpuRatios));
  std::printf("ratio orvodesk / anchor, wall: %.2f (median of pairs)\n", median(wallRatios));
  return 0;
}
