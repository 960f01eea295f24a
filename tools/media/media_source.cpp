#include "tools/media/media_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/common/orvo_regular_file.h"

namespace orvo::media {

OpenedMedia::OpenedMedia(OpenedMedia&& other) noexcept { *this = std::move(other); }

OpenedMedia& OpenedMedia::operator=(OpenedMedia&& other) noexcept {
  std::swap(format, other.format);
  std::swap(decoder, other.decoder);
  std::swap(audioStream, other.audioStream);
  std::swap(durationSeconds, other.durationSeconds);
  return *this;
}

OpenedMedia::~OpenedMedia() {
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
}

std::string localFileUrl(const std::string& path) {
  // A full path only: a relative one would depend on where the application happened to start us.
  if (path.empty() || path.front() != '/') return {};
  const int fd = orvoOpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  // The descriptor stays open for the run: the libraries open the very file that was checked,
  // so it cannot be swapped for a FIFO in between.
  return "file:/proc/self/fd/" + std::to_string(fd);
}

namespace {

bool isHostCharacter(unsigned char c) {
  return std::isalnum(c) || std::strchr("-._~%!$&'()*+,;=", c) != nullptr;
}

// Empty (the scheme's default) or a decimal number from 1 to 65535.
bool isPort(const std::string& port) {
  if (port.empty()) return true;
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  const long value = std::strtol(port.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535;
}

}  // namespace

bool isUsableWebAddress(const std::string& address) {
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  const std::size_t start = address.find("://");
  if (start == std::string::npos) return false;
  const std::size_t authorityStart = start + 3;
  const std::size_t authorityEnd = address.find_first_of("/?#", authorityStart);
  std::string authority = address.substr(authorityStart, authorityEnd == std::string::npos
                                                             ? std::string::npos
                                                             : authorityEnd - authorityStart);
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (authority.empty()) return false;
  if (authority.front() == '[') {
    // An IPv6 literal: closed, valid, and followed by nothing or a port.
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, authority.substr(1, close - 1).c_str(), &parsed) != 1) return false;
    const std::string rest = authority.substr(close + 1);
    return rest.empty() || (rest.front() == ':' && isPort(rest.substr(1)));
  }
  const std::size_t colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter)) return false;
  return colon == std::string::npos || isPort(authority.substr(colon + 1));
}

namespace {

double durationOf(const AVFormatContext* format, int audioStream) {
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
    return static_cast<double>(format->duration) / AV_TIME_BASE;
  if (audioStream >= 0) {
    const AVStream* stream = format->streams[audioStream];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
      return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  }
  return 0;
}

}  // namespace

bool openMedia(const std::string& url, bool web, bool needDecoder, OpenedMedia& out) {
  AVDictionary* options = nullptr;
  if (web) {
    // Only what an http(s) stream needs, and a certificate the system trusts for that host.
    av_dict_set(&options, "protocol_whitelist", "http,https,tls,tcp", 0);
    av_dict_set(&options, "tls_verify", "1", 0);
    // A stream that stops delivering ends as a failure instead of waiting for ever.
    av_dict_set(&options, "rw_timeout", "15000000", 0);
#ifdef ORVO_MEDIA_TEST_CA_ENV
    // Test builds only: trust the loopback test servers' authority. Verification stays on.
    if (const char* caFile = std::getenv("ORVO_MEDIA_TEST_CA_FILE"); caFile && *caFile)
      av_dict_set(&options, "ca_file", caFile, 0);
#endif
  } else {
    av_dict_set(&options, "protocol_whitelist", "file", 0);
  }

  AVFormatContext* format = nullptr;
  const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return false;
  out.format = format;
  if (avformat_find_stream_info(format, nullptr) < 0) return false;

  out.audioStream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (out.audioStream < 0) out.audioStream = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != out.audioStream) format->streams[i]->discard = AVDISCARD_ALL;
  out.durationSeconds = durationOf(format, out.audioStream);

  if (needDecoder && out.audioStream >= 0) {
    const AVStream* stream = format->streams[out.audioStream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    out.decoder = avcodec_alloc_context3(codec);
    if (!out.decoder || avcodec_parameters_to_context(out.decoder, stream->codecpar) < 0) return false;
    out.decoder->thread_count = 1;
    out.decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(out.decoder, codec, nullptr) < 0) return false;
  }
  return true;
}

}  // namespace orvo::media
