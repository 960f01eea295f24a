/*
 * Two outputs share one interface: one waits on a steady clock, the other hands samples to
 * PulseAudio. Both count accepted frames and derive the played position from that count, adding
 * the elapsed part of a running write or subtracting the server's latency. The clock's state is
 * guarded by a mutex, so position reads and interrupts may come during a write; the PulseAudio
 * count has no lock and belongs to one thread.
 */
#include "tools/media/audio_sink.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <thread>

namespace orvo::media {

NullAudioSink::NullAudioSink(int rate, std::int64_t alreadyPlayed) : rate_(rate), played_(alreadyPlayed) {}

std::int64_t NullAudioSink::write(const std::int16_t*, std::int64_t frames) {
  std::unique_lock lock(mutex_);
  // An interrupt that arrived between writes is used up here; returning 0 lets the caller offer
  // the same frames again.
  if (interrupted_) {
    interrupted_ = false;
    return 0;
  }
  const auto now = std::chrono::steady_clock::now();
  // After a pause or a stall the clock starts again from now instead of catching up.
  if (!started_ || now > next_ + std::chrono::milliseconds(50)) {
    next_ = now;
    started_ = true;
  }
  // Starting at the previous write's planned end, not at now, keeps small wake-up delays from
  // adding up.
  writeStart_ = next_;
  writing_ = frames;
  const auto until = next_ + std::chrono::microseconds(frames * 1'000'000 / rate_);
  // The wait releases the mutex, so playedFrames() and interrupt() can run meanwhile.
  wake_.wait_until(lock, until, [this] { return interrupted_; });
  std::int64_t done = frames;
  if (interrupted_) {
    interrupted_ = false;
    const auto elapsed = std::chrono::steady_clock::now() - writeStart_;
    // At 48000 Hz, an interrupt 120 ms into 24000 frames counts 5760; the clamp stops a late
    // wake-up from counting more than was offered.
    done = std::clamp<std::int64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * rate_ / 1'000'000, 0, frames);
  }
  next_ = writeStart_ + std::chrono::microseconds(done * 1'000'000 / rate_);
  played_ += done;
  writing_ = 0;
  return done;
}

void NullAudioSink::interrupt() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the wake-up cannot slip between the writer's check and its sleep.
    interrupted_ = true;
  }
  wake_.notify_all();
}

std::int64_t NullAudioSink::playedFrames() {
  std::lock_guard lock(mutex_);
  if (writing_ == 0) return played_;
  const auto elapsed = std::chrono::steady_clock::now() - writeStart_;
  const auto frames = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * rate_ / 1'000'000;
  return played_ + std::clamp<std::int64_t>(frames, 0, writing_);
}

namespace {

class PulseAudioSink final : public AudioSink {
 public:
  PulseAudioSink(pa_simple* stream, int rate, int channels)
      : stream_(stream), rate_(rate), channels_(channels) {}
  ~PulseAudioSink() override { pa_simple_free(stream_); }

  std::int64_t write(const std::int16_t* samples, std::int64_t frames) override {
    int error = 0;
    if (pa_simple_write(stream_, samples, static_cast<std::size_t>(frames * channels_) * sizeof(std::int16_t),
                        &error) < 0)
      return -1;
    written_ += frames;
    return frames;
  }

  std::int64_t playedFrames() override {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
    if (latency == static_cast<pa_usec_t>(-1)) return written_;
    const std::int64_t queued = static_cast<std::int64_t>(latency) * rate_ / 1'000'000;
    // With 4800 frames written at 48000 Hz and 40 ms latency, 1920 are queued and 2880 heard.
    // Latency can exceed what was written, hence the floor of 0.
    return queued >= written_ ? 0 : written_ - queued;
  }

  void drain() override {
    int error = 0;
    pa_simple_drain(stream_, &error);
  }

  int sliceMs() const override { return 20; }

 private:
  pa_simple* stream_;
  int rate_;
  int channels_;
  std::int64_t written_ = 0;
};

}  // namespace

namespace {

pa_sample_spec specFor(int rate, int channels) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<std::uint32_t>(std::max(rate, 0));
  // Clamped before narrowing: 257 channels would otherwise wrap to 1 and pass as valid.
  spec.channels = static_cast<std::uint8_t>(std::clamp(channels, 0, 255));
  return spec;
}

}  // namespace

int playableRate(int rate, int channels) {
  const pa_sample_spec spec = specFor(rate, channels);
  return pa_sample_spec_valid(&spec) ? rate : 48000;
}

std::unique_ptr<AudioSink> openPulseAudioSink(int rate, int channels) {
  const pa_sample_spec spec = specFor(rate, channels);
  // The library asserts (and aborts the process) on a rate or layout it cannot take.
  if (!pa_sample_spec_valid(&spec)) return nullptr;
  // A short server queue keeps pause and the reported position close to what is heard.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // For 48000 Hz stereo, 100 ms is 4800 frames, or 19200 bytes; the fields set to -1 leave the
  // choice to the server.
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
