// tamberlo-media: probes or plays one media item for the application (see media_tool.h).
#include "app/common/orvo_program_info.h"
#include "tools/media/media_tool.h"

#include <unistd.h>

#include <cstdio>

namespace {

const char kUsage[] =
    "Usage: tamberlo-media [OPTION...] LOCATION\n"
    "Probes or plays one media file (a full path) or http(s) address for Velmor OS.\n"
    "\n"
    "  -show_entries ...  print the duration in seconds and exit\n"
    "  -ss SECONDS        start playback SECONDS in\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "--help and --version are answered only when one is the one argument; other options are ignored.\n"
    "While playing, \"pause\" and \"resume\" lines on standard input pause and resume, and the\n"
    "position is written to standard error.\n"
    "Exit status: 0 done, 2 no location or pipe:0, 3 could not be opened, 4 failed while playing,\n"
    "5 unusable location or start offset.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> code = orvoAnswerProgramInfo(argc, argv, "tamberlo-media", kUsage)) return *code;
  std::vector<std::string> arguments(argv, argv + argc);
  const int code = orvo::media::MediaToolMain(arguments);
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads (a stalled open, the standard-input reader) may still be running; end
  // the process without running destructors under them.
  _exit(code);
}
