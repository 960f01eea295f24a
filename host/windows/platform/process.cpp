#include "host/windows/platform/process.h"

#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtWidgets/QApplication>
#include <fcntl.h>
#include <unistd.h>

namespace orvo::host::platform {
namespace {

struct CapturedCommandLine {
  bool captured = false;
  std::vector<QByteArray> arguments;
  // QApplication keeps a reference to argc and argv for its whole life: they live here.
  int argc = 0;
  std::vector<QByteArray> storage;
  std::vector<char*> argv;
};

CapturedCommandLine& commandLine() {
  static CapturedCommandLine line;
  return line;
}

bool descriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

}  // namespace

void captureCommandLine(int argc, char** argv) {
  CapturedCommandLine& line = commandLine();
  line.captured = true;
  line.arguments.clear();
  for (int i = 0; i < argc && argv && argv[i]; ++i) line.arguments.emplace_back(argv[i]);
}

std::optional<std::vector<QByteArray>> commandLineArguments() {
  const CapturedCommandLine& line = commandLine();
  if (!line.captured) return std::nullopt;
  return line.arguments;
}

bool attachParentConsole() { return descriptorOpen(STDOUT_FILENO) && descriptorOpen(STDERR_FILENO); }

bool debuggerPresent() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("TracerPid:")) return line.mid(10).trimmed() != "0";
  }
  return false;
}

QByteArray consoleDevice() {
  int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  ::close(fd);
  return QByteArrayLiteral("/dev/tty");
}

UiThread::UiThread() {
  if (QApplication::instance()) return;
  CapturedCommandLine& line = commandLine();
  // Every argument is the app's: Qt gets the program name only, so "-platform", "-reverse" or
  // "-stylesheet" given to the app cannot change the host's window.
  line.storage.assign(1, line.arguments.empty() ? QByteArray("orvodesk") : line.arguments.front());
  line.argv.clear();
  for (QByteArray& argument : line.storage) line.argv.push_back(argument.data());
  line.argv.push_back(nullptr);
  line.argc = static_cast<int>(line.storage.size());
  owned_ = std::make_unique<QApplication>(line.argc, line.argv.data());
  // The window's destroy handling decides when the loop ends.
  QApplication::setQuitOnLastWindowClosed(false);
}

UiThread::~UiThread() = default;

int UiThread::runMessageLoop() { return QApplication::exec(); }

void UiThread::postQuit(int code) {
  if (!QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

}  // namespace orvo::host::platform
