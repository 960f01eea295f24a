// What tamberlo-media reads from an ffprobe/ffplay style argument list.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvo::media {

struct MediaCommandLine {
  bool empty = true;   // no arguments after the program name
  bool probe = false;  // -show_entries anywhere
  std::optional<std::string> startOffsetText;  // the value after the last -ss
  std::string location;                        // the last argument
};

MediaCommandLine parseMediaCommandLine(const std::vector<std::string>& arguments);

// The largest start offset a position in 100-nanosecond units of 64 bits can hold.
inline constexpr double kMaxStartOffsetSeconds = 922337203685.0;

// A decimal floating-point number, nothing before or after it, finite and within that limit.
std::optional<double> parseStartOffset(const std::string& text);

// "https://" or "http://" exactly, case-sensitive.
bool isWebAddress(const std::string& location);

}  // namespace orvo::media
