// orvodesk: opens the window and runs the app in the engine.
#include "host/windows/platform/process.h"
#include "host/windows/runner_main.h"

int main(int argc, char** argv) {
  orvo::host::platform::captureCommandLine(argc, argv);
  return orvo::host::RunnerMain();
}
