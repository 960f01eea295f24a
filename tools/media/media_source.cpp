#include "tools/media/media_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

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
  if (path.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) return {};
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return {};
  return std::string("file:") + resolved;
}

bool isUsableWebAddress(const std::string& address) {
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return false;
  char protocol[16], auth[256], host[256], path[8];
  int port = -1;
  av_url_split(protocol, sizeof protocol, auth, sizeof auth, host, sizeof host, &port, path, sizeof path,
               address.c_str());
  return host[0] != '\0';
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
