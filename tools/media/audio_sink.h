// Where decoded samples go: the PulseAudio server when one answers, else a null sink that
// consumes them in real time so progress, pause and the end behave the same without sound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orvo::media {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Blocks until samples are accepted; returns how many frames were (all, unless interrupted),
  // or -1 when the output broke.
  virtual std::int64_t write(const std::int16_t* samples, std::int64_t frames) = 0;
  // Frames that have been heard (written minus what is still queued).
  virtual std::int64_t playedFrames() = 0;
  // Plays out whatever is queued.
  virtual void drain() = 0;
  // How much to hand over per write: short enough for pause to take effect quickly.
  virtual int sliceMs() const = 0;
};

// Its played frames follow the clock, also during a write, and may be read from any thread.
// Long writes keep wake-ups rare; interrupt() (for a pause) ends the current or next write early.
class NullAudioSink final : public AudioSink {
 public:
  NullAudioSink(int rate, std::int64_t alreadyPlayed = 0);
  std::int64_t write(const std::int16_t* samples, std::int64_t frames) override;
  std::int64_t playedFrames() override;
  void drain() override {}
  int sliceMs() const override { return 500; }
  void interrupt();

 private:
  const int rate_;
  std::mutex mutex_;
  std::int64_t played_;           // finished writes
  std::int64_t writing_ = 0;      // frames of the write in progress
  std::chrono::steady_clock::time_point writeStart_;
  std::chrono::steady_clock::time_point next_;
  bool started_ = false;
  bool interrupted_ = false;
  std::condition_variable wake_;
};

// The rate to play a stream of this rate at: itself when the sound server can take it, else
// 48 kHz (the caller resamples). Both sinks use it, so a run sounds the same with or without a server.
int playableRate(int rate, int channels);

// Interleaved signed 16-bit samples at a playable rate; nullptr when no server answers.
std::unique_ptr<AudioSink> openPulseAudioSink(int rate, int channels);

}  // namespace orvo::media
