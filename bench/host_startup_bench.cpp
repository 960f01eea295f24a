// Time from process start to the first-frame marker of orvodesk, against a bare Qt Widgets window.
// Needs an X display; without one it runs itself again under xvfb-run.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 9;

// Milliseconds from start to a 6-byte marker; negative when it never came.
double timeToMarker(const QString& program, const QString& marker) {
  QFile::remove(marker);
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ORVO_FIRST_FRAME_FILE"), marker);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  process.setProcessEnvironment(environment);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  double elapsed = -1;
  while (clock.elapsed() < 30000) {
    if (QFileInfo(marker).size() == 6) {
      elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      break;
    }
    QThread::usleep(500);
  }
  process.terminate();
  if (!process.waitForFinished(5000)) process.kill();
  process.waitForFinished(5000);
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
      std::fprintf(stderr, "host_startup_bench: no display and no xvfb-run\n");
      return 2;
    }
    std::vector<char*> arguments{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                 const_cast<char*>("-s"), const_cast<char*>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    QByteArray path = xvfb.toLocal8Bit();
    ::execv(path.constData(), arguments.data());
    return 2;
  }
  QCoreApplication application(argc, argv);
  QTemporaryDir dir;
  QString marker = dir.filePath(QStringLiteral("first-frame"));
  const QString host = QStringLiteral(ORVODESK_PROGRAM);
  const QString anchor = QStringLiteral(ANCHOR_PROGRAM);

  // One untimed run of each fills the file cache.
  timeToMarker(anchor, marker);
  timeToMarker(host, marker);
  std::vector<double> hostTimes;
  std::vector<double> anchorTimes;
  for (int i = 0; i < kRuns; ++i) {
    double a = timeToMarker(anchor, marker);
    double h = timeToMarker(host, marker);
    if (a < 0 || h < 0) {
      std::fprintf(stderr, "host_startup_bench: a program wrote no marker\n");
      return 1;
    }
    anchorTimes.push_back(a);
    hostTimes.push_back(h);
  }
  double hostMedian = median(hostTimes);
  double anchorMedian = median(anchorTimes);
  std::printf("orvodesk start to first frame: %.1f ms (median of %d)\n", hostMedian, kRuns);
  std::printf("bare Qt window start to first frame: %.1f ms (median of %d)\n", anchorMedian, kRuns);
  std::printf("ratio orvodesk / anchor: %.2f (target <= 1.5)\n", hostMedian / anchorMedian);
  return 0;
}
