// Where decoded samples go: the PulseAudio server when one answers, else a null sink that
// consumes them in real time so progress, pause and the end behave the same without sound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace orvo::media {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Blocks until the samples are accepted; false when the output broke.
  virtual bool write(const std::int16_t* samples, std::int64_t frames) = 0;
  // Frames that have been heard (written minus what is still queued).
  virtual std::int64_t playedFrames() = 0;
  // Plays out whatever is queued.
  virtual void drain() = 0;
};

class NullAudioSink final : public AudioSink {
 public:
  NullAudioSink(int rate, std::int64_t alreadyPlayed = 0);
  bool write(const std::int16_t* samples, std::int64_t frames) override;
  std::int64_t playedFrames() override { return played_; }
  void drain() override {}

 private:
  int rate_;
  std::int64_t played_;
  std::chrono::steady_clock::time_point next_;
  bool started_ = false;
};

// Interleaved signed 16-bit samples; nullptr when no server answers.
std::unique_ptr<AudioSink> openPulseAudioSink(int rate, int channels);

}  // namespace orvo::media
