// The camera preview: ten 480 × 640 JPEG frames arriving in 4 KiB reads, cut out by the frame
// decoder, decoded and painted by the preview, against the plain version of the same work: memmem
// scans for the markers over the whole stream, QImage::loadFromData and one drawImage per frame.
#include <benchmark/benchmark.h>

#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <cstring>

#include "app/device/orvo_camera_session.h"
#include "app/device/pages/orvo_camera_pages.h"

namespace {

// Both benchmarks compare the number of frames they painted with this, so a lost or split frame is
// reported as an error.
constexpr int kFrames = 10;
constexpr int kRead = 4096;

// A stream of ten different camera-sized frames, as the pipeline writes it.
const QByteArray& stream() {
  static const QByteArray bytes = [] {
    QByteArray all;
    for (int i = 0; i < kFrames; ++i) {
      QImage image(480, 640, QImage::Format_RGB32);
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The offsets 17 and 5 move the pattern from frame to frame, so no two of the ten images
        // are alike.
        for (int x = 0; x < image.width(); ++x) line[x] = qRgb((x + i * 17) & 0xFF, (y + i * 5) & 0xFF, (x ^ y) & 0xFF);
      }
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPEG", 80);
      // The frames follow one another with no length or separator, so only the JPEG markers tell
      // where one ends.
      all += jpeg;
    }
    return all;
  }();
  return bytes;
}

void BM_PreviewFrames(benchmark::State& state) {
  const QByteArray& bytes = stream();
  OrvoCameraPreview preview;
  preview.resize(480, 640);
  QImage target(480, 640, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // A fresh decoder for each pass starts with no bytes left over from the previous one.
    OrvoJpegFrameDecoder decoder;
    int shown = 0;
    // Reads ignore frame borders, so a frame usually spans several of them. mid() stops at the end
    // of the data, which makes the last read shorter.
    for (qsizetype at = 0; at < bytes.size(); at += kRead) {
      // One read may complete no frame, one or several, so the result is walked as a list.
      for (const QByteArray& frame : decoder.add(bytes.mid(at, kRead))) {
        preview.setFrame(frame);
        preview.render(&target);
        ++shown;
      }
    }
    if (shown != kFrames) state.SkipWithError("frames lost");
    benchmark::DoNotOptimize(target.constBits());
  }
}

void BM_PlainFrames(benchmark::State& state) {
  const QByteArray& bytes = stream();
  QImage target(480, 640, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    int shown = 0;
    const char* data = bytes.constData();
    const size_t size = size_t(bytes.size());
    size_t at = 0;
    while (at < size) {
      const void* start = memmem(data + at, size - at, "\xFF\xD8", 2);
      if (!start) break;
      const size_t begin = size_t(static_cast<const char*>(start) - data);
      // The search starts behind the two-byte start marker. In JPEG scan data a literal FF is
      // followed by 00, so image data there does not look like this end marker.
      const void* end = memmem(data + begin + 2, size - begin - 2, "\xFF\xD9", 2);
      if (!end) break;
      // Adding 2 takes in the end marker itself. With a start at 0 and the end marker at 998, stop
      // is 1000: the frame is 1000 bytes long and the next search begins at 1000.
      const size_t stop = size_t(static_cast<const char*>(end) - data) + 2;
      QImage image;
      image.loadFromData(reinterpret_cast<const uchar*>(data + begin), int(stop - begin), "JPEG");
      QPainter painter(&target);
      painter.fillRect(target.rect(), Qt::black);
      painter.drawImage(target.rect(), image);
      ++shown;
      at = stop;
    }
    if (shown != kFrames) state.SkipWithError("frames lost");
    benchmark::DoNotOptimize(target.constBits());
  }
}

BENCHMARK(BM_PreviewFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFrames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // These names must equal the registered ones. They carry no suffix because neither benchmark
  // fixes its iterations or uses manual time.
  return orvoRunBenchmarks(argc, argv, {{"BM_PreviewFrames", "BM_PlainFrames", "ten preview frames"}});
}
