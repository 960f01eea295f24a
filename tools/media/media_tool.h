// The entry of tamberlo-media: probe or play one item, as the application's media code expects.
#pragma once

#include <string>
#include <vector>

namespace orvo::media {

enum MediaExitCode {
  kExitOk = 0,
  kExitUnsupported = 2,    // no arguments, or media on standard input
  kExitOpenFailed = 3,     // failed while opening, or no duration within the wait
  kExitPlaybackFailed = 4, // failed after it had opened
  kExitToolFailed = 5,     // the location or the start offset is unusable; the message was written
};

inline constexpr const char* kFailureMessage = "The recording could not be opened.";

int MediaToolMain(const std::vector<std::string>& arguments);

}  // namespace orvo::media
