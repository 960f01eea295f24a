/*
 * Generates a mono tone and passes it through FFmpeg: samples fill a frame, the encoder turns
 * frames into packets, and the muxer writes those to the file. The order is fixed: open the
 * encoder, write the header, send the frames, flush, then write the trailer. Writer owns the
 * FFmpeg objects, so each early return with an error text also cleans up.
 */
#include "tests/support/orvo_test_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstdint>
#include <memory>

namespace orvo::test {

namespace {

struct Writer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~Writer() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    // The file handle hangs off format, so it is closed before the context is freed. The stream
    // needs no call of its own, as it is freed with the context.
    if (format && format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
  }
};

bool drainPackets(Writer& w, AVStream* stream) {
  for (;;) {
    const int got = avcodec_receive_packet(w.codec, w.packet);
    // EAGAIN means the encoder wants another frame and EOF that it is fully flushed; both are
    // normal ends of a drain.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    // The encoder counts in samples, but the muxer may use another unit: sample 1024 at 48000 Hz
    // becomes 21 in a stream counted in milliseconds.
    av_packet_rescale_ts(w.packet, w.codec->time_base, stream->time_base);
    w.packet->stream_index = stream->index;
    if (av_interleaved_write_frame(w.format, w.packet) < 0) return false;
  }
}

// first is the frame's position in the whole tone, so the sine runs on without a jump between
// frames. Writing data[0] is enough for mono, where planar and interleaved samples lie alike.
void fillSamples(AVFrame* frame, std::int64_t first, double frequency, int rate) {
  for (int i = 0; i < frame->nb_samples; ++i) {
    const double value =
        frequency > 0 ? 0.4 * std::sin(2 * M_PI * frequency * static_cast<double>(first + i) / rate) : 0.0;
    switch (frame->format) {
      case AV_SAMPLE_FMT_S16:
      case AV_SAMPLE_FMT_S16P:
        reinterpret_cast<std::int16_t*>(frame->data[0])[i] = static_cast<std::int16_t>(value * 32767);
        break;
      case AV_SAMPLE_FMT_S32:
      case AV_SAMPLE_FMT_S32P:
        reinterpret_cast<std::int32_t*>(frame->data[0])[i] = static_cast<std::int32_t>(value * 2147483647.0);
        break;
      case AV_SAMPLE_FMT_FLT:
      case AV_SAMPLE_FMT_FLTP:
        reinterpret_cast<float*>(frame->data[0])[i] = static_cast<float>(value);
        break;
      default:
        break;
    }
  }
}

}  // namespace

QString writeTestMedia(const QString& path, const char* encoder, double seconds, double frequency, int rate) {
  const QByteArray file = path.toUtf8();
  Writer w;
  if (avformat_alloc_output_context2(&w.format, nullptr, nullptr, file.constData()) < 0) return "no muxer";
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (!codec) return QString("no encoder ") + encoder;
  AVStream* stream = avformat_new_stream(w.format, nullptr);
  w.codec = avcodec_alloc_context3(codec);
  if (!stream || !w.codec) return "out of memory";
  w.codec->sample_rate = rate;
  w.codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&w.codec->ch_layout, 1);
  w.codec->bit_rate = 64000;
  w.codec->time_base = AVRational{1, rate};
  // Such containers keep the codec's setup data in their header, and the encoder must know this
  // before it is opened.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.codec, codec, nullptr) < 0) return "cannot open encoder";
  if (avcodec_parameters_from_context(stream->codecpar, w.codec) < 0) return "no parameters";
  // This is only a request: writing the header may replace it, which is why drainPackets rescales.
  stream->time_base = w.codec->time_base;
  if (avio_open(&w.format->pb, file.constData(), AVIO_FLAG_WRITE) < 0) return "cannot create " + path;
  if (avformat_write_header(w.format, nullptr) < 0) return "cannot write header";

  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  // A frame size of zero means the encoder takes any length, as PCM does.
  const int frameSize = w.codec->frame_size > 0 ? w.codec->frame_size : 1024;
  const auto total = static_cast<std::int64_t>(seconds * rate);
  for (std::int64_t at = 0; at < total; at += frameSize) {
    // The encoder may still hold the last buffer, so the frame lets go of it and gets a new one
    // below.
    av_frame_unref(w.frame);
    w.frame->format = w.codec->sample_fmt;
    w.frame->sample_rate = rate;
    av_channel_layout_copy(&w.frame->ch_layout, &w.codec->ch_layout);
    // Half a second at 44100 Hz is 22050 samples: 21 frames of 1024, then one of 546.
    w.frame->nb_samples = static_cast<int>(std::min<std::int64_t>(frameSize, total - at));
    // Encoders with a fixed frame size take only full frames: pad the last one.
    if (w.codec->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
      w.frame->nb_samples = frameSize;
    if (av_frame_get_buffer(w.frame, 0) < 0) return "no frame buffer";
    fillSamples(w.frame, at, frequency, rate);
    w.frame->pts = at;
    if (avcodec_send_frame(w.codec, w.frame) < 0 || !drainPackets(w, stream)) return "cannot encode";
  }
  // A null frame tells the encoder to hand out the packets it still holds back.
  if (avcodec_send_frame(w.codec, nullptr) < 0 || !drainPackets(w, stream)) return "cannot flush";
  if (av_write_trailer(w.format) < 0) return "cannot write trailer";
  return {};
}

}  // namespace orvo::test
