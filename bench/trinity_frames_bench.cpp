// A streamed page at 30 frames a second: 300 frames (400 × 700 PNG, 1280 × 1600 JPEG) through the
// remote frame view, timed from a frame's arrival to the end of the paint that showed it (frames
// the view skipped during a decode are not counted), against decoding each frame with
// QImage::fromData on the UI thread and drawing it once with drawImage.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/trinity/pages/orvo_remote_frame_image.h"

namespace {

constexpr int kFrames = 300;
// Frame i shows picture i % kDistinct, so neighbouring frames differ while only 12 pictures have
// to be encoded; 300 frames go through the set 25 times.
constexpr int kDistinct = 12;
// 300 ticks of 33 ms make a stream last about 9.9 seconds.
constexpr int kIntervalMs = 33;

// Frames with some texture, so the encoders do real work.
QList<QByteArray> encodedFrames(QSize size, const char* format) {
  QList<QByteArray> frames;
  for (int n = 0; n < kDistinct; ++n) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The masks wrap each channel into 0 to 255. The picture number shifts red by 17 and blue by
      // 1, so picture 1 starts with red 17 and blue 1 where picture 0 has 0 and 0.
      for (int x = 0; x < size.width(); ++x) line[x] = qRgb((x * 3 + n * 17) & 255, (y * 5) & 255, ((x ^ y) + n) & 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 80);
    frames.append(bytes);
  }
  return frames;
}

const QList<QByteArray>& pngFrames() {
  // Built on the first call and kept for the life of the program, so the pointers handed to the
  // benchmarks stay valid.
  static const QList<QByteArray> frames = encodedFrames(QSize(400, 700), "PNG");
  return frames;
}
const QList<QByteArray>& jpegFrames() {
  static const QList<QByteArray> frames = encodedFrames(QSize(1280, 1600), "JPEG");
  return frames;
}

// Delivers kFrames frames at 30 a second; `deliver` handles frame i arriving at `arrivalNs`.
template <typename Deliver, typename Idle>
void stream(QElapsedTimer& clock, Deliver deliver, Idle idle) {
  int next = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // The arrival time is read before `deliver` runs, so the work done inside it counts towards
    // the frame's latency.
    if (next < kFrames) deliver(next, clock.nsecsElapsed());
    if (++next >= kFrames) timer.stop();
  });
  timer.start(kIntervalMs);
  const QDeadlineTimer deadline(60000);
  // `idle` is asked only once the last frame has been delivered, to let pending work finish. The
  // 60 second deadline ends the loop even if that work never does.
  while ((next < kFrames || !idle()) && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
}

void BM_FrameView(benchmark::State& state, const QList<QByteArray>* frames) {
  const QSize box(400, 700);
  for (auto _ : state) {
    OrvoRemoteFrameImage view;
    view.resize(box);
    view.show();
    QElapsedTimer clock;
    clock.start();
    // -1 marks a frame whose presented callback never ran; the averaging below leaves it out.
    std::vector<qint64> arrival(kFrames, -1), presented(kFrames, -1);
    stream(
        clock,
        [&](int i, qint64 at) {
          arrival[i] = at;
          TrinityBrowserFrameIdentity identity;
          // The callback runs later than this call, so it holds its own copy of i; the clock and
          // the vector outlive the stream and are taken by reference.
          view.setFrame((*frames)[i % kDistinct], box.width(), box.height(), trinityMakeFrameIdentity(identity),
                        [&, i] { presented[i] = clock.nsecsElapsed(); });
        },
        [&] { return !view.isDecoding(); });
    double total = 0;
    int shown = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (presented[i] < 0) continue;
      total += double(presented[i] - arrival[i]);
      ++shown;
    }
    // Mean latency in seconds: 200 shown frames totalling 2e9 ns give 0.01, reported as 10 ms.
    // With no frame shown the division is skipped.
    state.SetIterationTime(shown ? total / shown / 1e9 : 0);
    state.counters["shown"] = shown;
  }
}

// Decoding and drawing both finish inside the timer's callback, so a slow frame holds up the event
// loop and nothing is left pending when `idle` is asked.
void BM_DecodeAndDrawAnchor(benchmark::State& state, const QList<QByteArray>* frames) {
  QImage target(QSize(400, 700), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    double total = 0;
    stream(
        clock,
        [&](int i, qint64 at) {
          const QImage image = QImage::fromData((*frames)[i % kDistinct]);
          QPainter painter(&target);
          painter.drawImage(QRectF(QPointF(0, 0), QSizeF(target.size())), image);
          // Ends the painting before the clock is read, so the whole draw is counted.
          painter.end();
          total += double(clock.nsecsElapsed() - at);
        },
        [] { return true; });
    state.SetIterationTime(total / kFrames / 1e9);
  }
}

// One iteration is already a whole stream. The iteration count and manual time become part of the
// benchmark's registered name, which the pairs in main spell out, so change both together.
BENCHMARK_CAPTURE(BM_FrameView, png, &pngFrames())->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndDrawAnchor, png, &pngFrames())->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameView, jpeg, &jpegFrames())->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndDrawAnchor, jpeg, &jpegFrames())->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which is when the platform plugin is chosen;
  // a value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Encodes both sets before any benchmark starts; later calls return the same lists.
  pngFrames();
  jpegFrames();
  return orvoRunBenchmarks(argc, argv,
                           {{"BM_FrameView/png/iterations:1/manual_time", "BM_DecodeAndDrawAnchor/png/iterations:1/manual_time",
                             "frame view, 400 × 700 PNG, arrival to presented paint"},
                            {"BM_FrameView/jpeg/iterations:1/manual_time",
                             "BM_DecodeAndDrawAnchor/jpeg/iterations:1/manual_time",
                             "frame view, 1280 × 1600 JPEG, arrival to presented paint"}});
}
