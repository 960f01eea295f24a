#include "app/common/orvo_program_info.h"

#include <cstring>

#ifndef ORVO_PROJECT_VERSION
#error "ORVO_PROJECT_VERSION comes from the project's version in the top CMakeLists.txt"
#endif

const char* orvoProjectVersion() { return ORVO_PROJECT_VERSION; }

std::optional<int> orvoAnswerProgramInfo(int argc, const char* const* argv, const char* name, const char* usage,
                                         std::FILE* out) {
  if (argc != 2 || !argv || !argv[1]) return std::nullopt;
  const char* only = argv[1];
  int written = 0;
  if (std::strcmp(only, "--help") == 0) {
    written = std::fprintf(out, "%s", usage);
  } else if (std::strcmp(only, "--version") == 0) {
    written = std::fprintf(out, "%s %s\n", name, orvoProjectVersion());
  } else {
    return std::nullopt;
  }
  // A full disk or a closed pipe is a failure the caller should see in the exit code.
  return written < 0 || std::fflush(out) != 0 ? 1 : 0;
}
