// Opening a location with the FFmpeg libraries, limited to what a media file or stream needs.
#pragma once

#include <string>

struct AVFormatContext;
struct AVCodecContext;

namespace orvo::media {

struct OpenedMedia {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;  // null in probe mode and when there is no audio stream
  int audioStream = -1;
  double durationSeconds = 0;  // the container's duration, else the audio stream's; 0 when unknown

  OpenedMedia() = default;
  OpenedMedia(OpenedMedia&& other) noexcept;
  OpenedMedia& operator=(OpenedMedia&& other) noexcept;
  OpenedMedia(const OpenedMedia&) = delete;
  OpenedMedia& operator=(const OpenedMedia&) = delete;
  ~OpenedMedia();
};

// The FFmpeg URL for a full local path naming a regular file: the file protocol on the file opened
// here, so nothing in the path can select another protocol ("concat:", "pipe:", "-") and a FIFO or
// a device is refused without waiting on it. Empty when the path is relative or cannot be opened.
std::string localFileUrl(const std::string& path);

// A web address the libraries can be given: a well-formed host (a closed, valid IPv6 literal, or a
// name), a port from 1 to 65535 if any, and no spaces or control characters.
bool isUsableWebAddress(const std::string& address);

// Blocks while the libraries open and inspect the media; false when it cannot be opened.
bool openMedia(const std::string& url, bool web, bool needDecoder, OpenedMedia& out);

}  // namespace orvo::media
