// tamberlo-media: probes or plays one media item for the application (see media_tool.h).
#include "tools/media/media_tool.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  const int code = orvo::media::MediaToolMain(arguments);
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads (a stalled open, the standard-input reader) may still be running; end
  // the process without running destructors under them.
  _exit(code);
}
