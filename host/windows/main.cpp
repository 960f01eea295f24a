// orvodesk: opens the window and runs the app in the engine.
#include "app/common/orvo_program_info.h"
#include "host/windows/platform/process.h"
#include "host/windows/runner_main.h"

namespace {

const char kUsage[] =
    "Usage: orvodesk [ARGUMENT...]\n"
    "Opens the Velmor OS window and runs the app in it. Every argument is handed to the app.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Either is answered only when it is the one argument.\n";

}  // namespace

int main(int argc, char** argv) {
  // A returned code means the request was answered, so the program ends before any window is
  // opened.
  if (const std::optional<int> code = orvoAnswerProgramInfo(argc, argv, "orvodesk", kUsage)) return *code;
  // RunnerMain gets no arguments, so the command line must be stored before it runs.
  orvo::host::platform::captureCommandLine(argc, argv);
  return orvo::host::RunnerMain();
}
