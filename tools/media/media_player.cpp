#include "tools/media/media_player.h"

#include "tools/media/audio_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvo::media {

namespace {

struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MediaPlayer::MediaPlayer(OpenedMedia media) : media_(std::move(media)) {}

MediaPlayer::~MediaPlayer() {
  // Once a flag is set the thread touches nothing of ours any more and is about to return.
  if (thread_.joinable()) {
    if (ended_ || failed_) thread_.join();
    else thread_.detach();
  }
  swr_free(&resampler_);
}

void MediaPlayer::setPosition(double seconds) {
  target_ = seconds;
  position_ = std::max(seconds, 0.0);
  if (seconds <= 0 || !media_.format) return;
  // A container that cannot seek is read from the start; samples before the target are dropped.
  const double start =
      media_.format->start_time != AV_NOPTS_VALUE ? static_cast<double>(media_.format->start_time) / AV_TIME_BASE : 0;
  const auto ts = static_cast<std::int64_t>((seconds + start) * AV_TIME_BASE);
  if (av_seek_frame(media_.format, -1, ts, AVSEEK_FLAG_BACKWARD) >= 0 && media_.decoder)
    avcodec_flush_buffers(media_.decoder);
}

bool MediaPlayer::play() {
  if (media_.decoder) {
    channels_ = media_.decoder->ch_layout.nb_channels == 1 ? 1 : 2;
    rate_ = playableRate(media_.decoder->sample_rate > 0 ? media_.decoder->sample_rate : 48000, channels_);
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels_);
    const int made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_S16, rate_, &media_.decoder->ch_layout,
                                         media_.decoder->sample_fmt, media_.decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(resampler_) < 0) return false;
  }
  sink_ = openPulseAudioSink(rate_, channels_);
  if (!sink_) {
    auto null = std::make_unique<NullAudioSink>(rate_);
    clock_ = null.get();
    sink_ = std::move(null);
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    return false;
  }
  return true;
}

void MediaPlayer::pause() {
  {
    std::lock_guard lock(mutex_);
    paused_ = true;
    pausedFlag_ = true;
  }
  if (NullAudioSink* clock = clock_.load()) clock->interrupt();
}

void MediaPlayer::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
    pausedFlag_ = false;
  }
  resumed_.notify_all();
}

bool MediaPlayer::isPlaying() const {
  // A sink that holds a write is playing; a player waiting for data (buffering) is not.
  return started_ && !pausedFlag_ && !ended_ && !failed_ && (writing_ || nowMs() - lastPlayedMs_.load() < 300);
}

void MediaPlayer::run() {
  const bool ok = media_.decoder ? decodeAll() : playSilence();
  if (!ok) {
    failed_ = true;
    return;
  }
  sink_->drain();
  notePlayed();
  ended_ = true;
}

bool MediaPlayer::playSilence() {
  // No audio stream (a video file): the clock still runs to the end of the media.
  base_ = std::max(target_, 0.0);
  haveBase_ = true;
  const std::int64_t total = static_cast<std::int64_t>((media_.durationSeconds - base_) * rate_);
  const std::int64_t slice = std::max<std::int64_t>(1, rate_ * sink_->sliceMs() / 1000);
  buffer_.assign(static_cast<std::size_t>(slice * channels_), 0);
  for (std::int64_t done = 0; done < total; done += slice)
    if (!writeToSink(buffer_.data(), std::min(slice, total - done))) return false;
  return true;
}

bool MediaPlayer::decodeAll() {
  // Owned here, so that every way out frees both (also when only one could be allocated).
  const std::unique_ptr<AVPacket, PacketFree> packetOwner(av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameFree> frameOwner(av_frame_alloc());
  AVPacket* packet = packetOwner.get();
  AVFrame* frame = frameOwner.get();
  if (!packet || !frame) return false;
  bool ok = true;
  bool input = true;
  while (ok) {
    if (input) {
      const int read = av_read_frame(media_.format, packet);
      // The byte reader marks a failed read as its end too: a stream cut short is a failure.
      const AVIOContext* io = media_.format->pb;
      const bool ioFailed = io && io->error < 0 && io->error != AVERROR_EOF;
      if (read < 0 && !ioFailed && (read == AVERROR_EOF || (io && avio_feof(media_.format->pb)))) {
        input = false;
        avcodec_send_packet(media_.decoder, nullptr);
      } else if (read < 0) {
        ok = false;
        break;
      } else {
        int sent = 0;
        if (packet->stream_index == media_.audioStream) sent = avcodec_send_packet(media_.decoder, packet);
        av_packet_unref(packet);
        // A damaged packet is skipped, as players do; other decoder errors end playback.
        if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) ok = false;
      }
    }
    for (;;) {
      const int received = avcodec_receive_frame(media_.decoder, frame);
      if (received == AVERROR(EAGAIN)) break;
      if (received == AVERROR_EOF) return ok && flushPending(0);
      if (received < 0) {
        if (received != AVERROR_INVALIDDATA) ok = false;
        break;
      }
      const bool delivered = deliver(frame);
      av_frame_unref(frame);
      if (!delivered) {
        ok = false;
        break;
      }
    }
  }
  return false;
}

bool MediaPlayer::deliver(AVFrame* frame) {
  const AVStream* stream = media_.format->streams[media_.audioStream];
  double start = nextFrameStart_;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    std::int64_t ts = frame->best_effort_timestamp;
    if (stream->start_time != AV_NOPTS_VALUE) ts -= stream->start_time;
    start = static_cast<double>(ts) * av_q2d(stream->time_base);
  }
  const int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
  if (capacity < 0) return false;
  buffer_.resize(static_cast<std::size_t>(capacity) * channels_);
  auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
  const int converted =
      swr_convert(resampler_, &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted < 0) return false;
  nextFrameStart_ = start + static_cast<double>(converted) / rate_;

  std::int64_t skip = 0;
  if (start < target_) skip = std::min<std::int64_t>(converted, std::llround((target_ - start) * rate_));
  if (skip >= converted) return true;
  if (!haveBase_) {
    base_ = start + static_cast<double>(skip) / rate_;
    position_ = base_.load();
    haveBase_ = true;
  }
  pending_.insert(pending_.end(), buffer_.begin() + skip * channels_, buffer_.begin() + converted * channels_);
  // Frames are gathered into whole slices: one write, and one wake-up, per slice.
  return flushPending(std::max<std::int64_t>(1, rate_ * sink_->sliceMs() / 1000));
}

bool MediaPlayer::flushPending(std::int64_t slice) {
  const auto frames = static_cast<std::int64_t>(pending_.size()) / channels_;
  std::int64_t at = 0;
  if (slice == 0) slice = std::max<std::int64_t>(frames, 1);
  for (; frames - at >= slice; at += slice)
    if (!writeToSink(pending_.data() + at * channels_, slice)) return false;
  pending_.erase(pending_.begin(), pending_.begin() + at * channels_);
  return true;
}

bool MediaPlayer::writeToSink(const std::int16_t* samples, std::int64_t frames) {
  for (std::int64_t done = 0; done < frames;) {
    waitWhilePaused();
    lastPlayedMs_ = nowMs();
    started_ = true;
    writing_ = true;
    const std::int64_t accepted = sink_->write(samples + done * channels_, frames - done);
    writing_ = false;
    if (accepted < 0) {
      // The sound server went away: keep time without it rather than fail the media.
      auto fallback = std::make_unique<NullAudioSink>(rate_, sink_->playedFrames());
      clock_ = fallback.get();
      sink_ = std::move(fallback);
      continue;
    }
    done += accepted;
    notePlayed();
  }
  return true;
}

double MediaPlayer::positionSeconds() const {
  // The null sink's clock moves during a write; a sound server's position is taken after each.
  NullAudioSink* clock = clock_.load();
  if (clock && haveBase_) return base_ + static_cast<double>(clock->playedFrames()) / rate_;
  return position_.load();
}

void MediaPlayer::waitWhilePaused() {
  std::unique_lock lock(mutex_);
  if (!paused_) return;
  lock.unlock();
  sink_->drain();
  notePlayed();
  lock.lock();
  resumed_.wait(lock, [this] { return !paused_; });
}

void MediaPlayer::notePlayed() {
  position_ = base_ + static_cast<double>(sink_->playedFrames()) / rate_;
  lastPlayedMs_ = nowMs();
  started_ = true;
}

}  // namespace orvo::media
