#include "tools/media/media_command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orvo::media {

MediaCommandLine parseMediaCommandLine(const std::vector<std::string>& arguments) {
  MediaCommandLine line;
  if (arguments.size() < 2) return line;
  line.empty = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "-show_entries") {
      line.probe = true;
    } else if (arguments[i] == "-ss" && i + 1 < arguments.size()) {
      // The value is not consumed: it is still looked at as an ordinary argument.
      line.startOffsetText = arguments[i + 1];
    }
  }
  line.location = arguments.back();
  return line;
}

std::optional<double> parseStartOffset(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  // The program never calls setlocale, so strtod reads "." as the decimal point.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  // The player keeps positions in 100-nanosecond units of 64 bits; a start past that has no time.
  if (std::fabs(value) > kMaxStartOffsetSeconds) return std::nullopt;
  return value;
}

bool isWebAddress(const std::string& location) {
  return location.rfind("https://", 0) == 0 || location.rfind("http://", 0) == 0;
}

}  // namespace orvo::media
