// Plays the audio of one opened item into a sink on its own thread; the main thread polls it.
#pragma once

#include "tools/media/media_source.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct SwrContext;
struct AVFrame;

namespace orvo::media {

class AudioSink;
class NullAudioSink;

class MediaPlayer {
 public:
  explicit MediaPlayer(OpenedMedia media);
  ~MediaPlayer();
  MediaPlayer(const MediaPlayer&) = delete;
  MediaPlayer& operator=(const MediaPlayer&) = delete;

  // Before play(): where playback starts, in seconds from the start of the media.
  void setPosition(double seconds);
  // Opens the sink and starts the playing thread; false when that cannot be done.
  bool play();
  void pause();
  void resume();

  // Playing: started, not paused, and samples reached the sink recently (not opening or buffering).
  bool isPlaying() const;
  double positionSeconds() const;
  bool ended() const { return ended_.load(); }
  bool failed() const { return failed_.load(); }

 private:
  void run();
  bool decodeAll();
  bool playSilence();
  bool deliver(AVFrame* frame);
  bool flushPending(std::int64_t slice);  // slice 0: everything
  bool writeToSink(const std::int16_t* samples, std::int64_t frames);
  void waitWhilePaused();
  void notePlayed();

  OpenedMedia media_;
  SwrContext* resampler_ = nullptr;
  std::unique_ptr<AudioSink> sink_;
  std::atomic<NullAudioSink*> clock_{nullptr};
  int rate_ = 48000;
  int channels_ = 2;
  double target_ = 0;
  std::atomic<bool> haveBase_{false};
  std::atomic<double> base_{0};
  double nextFrameStart_ = 0;
  std::vector<std::int16_t> buffer_;
  std::vector<std::int16_t> pending_;

  std::mutex mutex_;
  std::condition_variable resumed_;
  bool paused_ = false;  // guarded by mutex_
  std::atomic<bool> pausedFlag_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> failed_{false};
  std::atomic<double> position_{0};
  std::atomic<std::int64_t> lastPlayedMs_{0};
  std::atomic<bool> writing_{false};
  std::thread thread_;
};

}  // namespace orvo::media
