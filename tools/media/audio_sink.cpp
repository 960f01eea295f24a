#include "tools/media/audio_sink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <thread>

namespace orvo::media {

NullAudioSink::NullAudioSink(int rate, std::int64_t alreadyPlayed) : rate_(rate), played_(alreadyPlayed) {}

bool NullAudioSink::write(const std::int16_t*, std::int64_t frames) {
  const auto now = std::chrono::steady_clock::now();
  // After a pause or a stall the clock starts again from now instead of catching up.
  if (!started_ || now > next_ + std::chrono::milliseconds(50)) {
    next_ = now;
    started_ = true;
  }
  next_ += std::chrono::microseconds(frames * 1'000'000 / rate_);
  std::this_thread::sleep_until(next_);
  played_ += frames;
  return true;
}

namespace {

class PulseAudioSink final : public AudioSink {
 public:
  PulseAudioSink(pa_simple* stream, int rate, int channels)
      : stream_(stream), rate_(rate), channels_(channels) {}
  ~PulseAudioSink() override { pa_simple_free(stream_); }

  bool write(const std::int16_t* samples, std::int64_t frames) override {
    int error = 0;
    if (pa_simple_write(stream_, samples, static_cast<std::size_t>(frames * channels_) * sizeof(std::int16_t),
                        &error) < 0)
      return false;
    written_ += frames;
    return true;
  }

  std::int64_t playedFrames() override {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
    if (latency == static_cast<pa_usec_t>(-1)) return written_;
    const std::int64_t queued = static_cast<std::int64_t>(latency) * rate_ / 1'000'000;
    return queued >= written_ ? 0 : written_ - queued;
  }

  void drain() override {
    int error = 0;
    pa_simple_drain(stream_, &error);
  }

 private:
  pa_simple* stream_;
  int rate_;
  int channels_;
  std::int64_t written_ = 0;
};

}  // namespace

std::unique_ptr<AudioSink> openPulseAudioSink(int rate, int channels) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<std::uint32_t>(rate);
  spec.channels = static_cast<std::uint8_t>(channels);
  // A short server queue keeps pause and the reported position close to what is heard.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(100'000, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "tamberlo-media", PA_STREAM_PLAYBACK, nullptr, "playback", &spec, nullptr, &attr, &error);
  if (!stream) return nullptr;
  return std::make_unique<PulseAudioSink>(stream, rate, channels);
}

}  // namespace orvo::media
