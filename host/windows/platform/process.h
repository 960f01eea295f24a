// The process around the window: its command line, its console and the UI thread's set-up.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <memory>
#include <optional>
#include <vector>

class QApplication;

namespace orvo::host::platform {

// Keeps the command line exactly as the process received it: it is all for the app.
void captureCommandLine(int argc, char** argv);
// The captured arguments, program first, as the bytes the process got; nullopt when none was captured.
std::optional<std::vector<QByteArray>> commandLineArguments();

// True when standard output and error lead somewhere (a terminal, a pipe or a file the parent gave).
bool attachParentConsole();
// True when a debugger is tracing this process.
bool debuggerPresent();
// The terminal a debugged program can write to; empty when it has none.
QByteArray consoleDevice();

// The UI toolkit for the window thread, given the program name only; an application that already
// exists is kept and not replaced.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  // Runs the message loop until quit; returns the quit code.
  int runMessageLoop();
  // Ends the message loop later with the code, as a posted quit message does.
  static void postQuit(int code);

 private:
  std::unique_ptr<QApplication> owned_;
};

}  // namespace orvo::host::platform
