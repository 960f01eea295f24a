// The JPEG stream decoder, and the camera session over scripted media-ctl and gst-launch-1.0.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <csignal>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/device/orvo_camera_session.h"
#include "tests/device/camera_fixture.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::CameraTools;
using orvo::test::contentOf;
using orvo::test::jpegOf;
using orvo::test::waitUntil;

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
// below only group bytes: "ffd8 07 ffd9" is five bytes.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Each case feeds its reads to a fresh decoder and joins what each add() returns, so it does not
// matter which read completes an image. ffd8 opens an image and ffd9 closes it, and both markers
// stay in the result.
TEST(JpegFrameDecoderTest, CutsImagesOutOfTheStream) {
  const struct {
    const char* name;
    QList<QByteArray> reads;
    QList<QByteArray> images;
    // Bytes still buffered after the last read. A single byte after an image stays even when it is
    // 33, and a final ff stays because the next read may begin with d8. The pair 3344 cannot begin
    // an image and goes.
    qsizetype left;
  } cases[] = {
      {"one image in one read", {hex("ffd8 0102 ffd9")}, {hex("ffd80102ffd9")}, 0},
      {"two images in one read", {hex("ffd801ffd9 ffd802ffd9")}, {hex("ffd801ffd9"), hex("ffd802ffd9")}, 0},
      {"bytes before the start are dropped", {hex("0000ff01 ffd8 07 ffd9 3344")}, {hex("ffd807ffd9")}, 0},
      {"one byte after an image waits", {hex("ffd8 07 ffd9 33")}, {hex("ffd807ffd9")}, 1},
      {"split over many reads", {hex("ff"), hex("d8"), hex("0a0b"), hex("ff"), hex("d9")}, {hex("ffd80a0bffd9")}, 0},
      {"an end marker right after the start counts from byte 2", {hex("ffd9ffd8ffd9")}, {hex("ffd8ffd9")}, 0},
      {"a last FF is kept", {hex("1234ff")}, {}, 1},
      {"other trailing bytes go", {hex("1234fe")}, {}, 0},
      {"an open image waits", {hex("ffd8 aabb")}, {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrvoJpegFrameDecoder decoder;
    QList<QByteArray> images;
    for (const QByteArray& read : c.reads) images += decoder.add(read);
    EXPECT_EQ(images, c.images);
    EXPECT_EQ(decoder.buffered(), c.left);
  }
}

// The limit is inclusive. Two marker bytes plus kLimit - 2 filler bytes make exactly kLimit, which
// is still held, and one byte more empties the whole buffer. The last check shows that the decoder
// finds a new image after such a drop.
TEST(JpegFrameDecoderTest, AnImagePastTwoMegabytesWithoutItsEndIsDropped) {
  OrvoJpegFrameDecoder decoder;
  const QByteArray start = hex("ffd8");
  EXPECT_TRUE(decoder.add(start + QByteArray(OrvoJpegFrameDecoder::kLimit - 2, '\x11')).isEmpty());
  EXPECT_EQ(decoder.buffered(), OrvoJpegFrameDecoder::kLimit);
  EXPECT_TRUE(decoder.add(QByteArray(1, '\x11')).isEmpty());
  EXPECT_EQ(decoder.buffered(), 0);
  EXPECT_EQ(decoder.add(hex("ffd8 01 ffd9")), QList<QByteArray>{hex("ffd801ffd9")});
}

class CameraSessionTest : public ::testing::Test {
 protected:
  // The fake clock counts microseconds, hence the factor 1000 on the milliseconds. The date is
  // built in local time, and it reappears in file names as 20260305-140709. No test here moves the
  // clock, so all files of one test fall in the same second.
  CameraSessionTest() : clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch() * 1000) {}
  // Both lambdas append to members of the fixture, so a session must not outlive it. The tests
  // keep the returned pointer in a local variable, which is destroyed before the fixture is.
  std::unique_ptr<OrvoLinuxCameraSession> make() {
    auto session = std::make_unique<OrvoLinuxCameraSession>(tools.options(&clock));
    QObject::connect(session.get(), &OrvoLinuxCameraSession::frame, [this](const QByteArray& jpeg) { frames << jpeg; });
    QObject::connect(session.get(), &OrvoLinuxCameraSession::error, [this](const QString& s) { errors << s; });
    return session;
  }
  // Runs a task to its end and returns the message of the OrvoError it throws. A task that
  // succeeds gives "(no failure)", so a mismatch is readable in the test output. Exceptions of
  // other types pass through and fail the test.
  template <typename T>
  QString failure(QCoro::Task<T>&& task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("(no failure)");
  }

  CameraTools tools;
  OrvoFakeClock clock;
  QList<QByteArray> frames;
  QStringList errors;
};

TEST_F(CameraSessionTest, ThePreviewRoutesTheSensorAndDeliversFramesInOrder) {
  auto session = make();
  orvo::test::waitFor(session->startPreview());
  // The order matters to the comparison: the link from the gc2145 to the sun6i-csi pad is switched
  // off with [0] before the ov5640 is linked to the same pad with [1], and the format is set on
  // the ov5640 last.
  EXPECT_EQ(tools.lines("media-ctl-args"),
            (QStringList{"-d /dev/media1 -l \"gc2145 3-003c\":0 -> \"sun6i-csi\":0 [0]",
                         "-d /dev/media1 -l \"ov5640 3-004c\":0 -> \"sun6i-csi\":0 [1]",
                         "-d /dev/media1 -V \"ov5640 3-004c\":0 [fmt:UYVY8_2X8/640x480@1/10 field:none]"}));
  // The script records its arguments once it runs, which may be a moment after it started.
  ASSERT_TRUE(waitUntil([&] { return !tools.lines("gst-args").isEmpty(); }));
  EXPECT_EQ(tools.lines("gst-args"), QStringList{OrvoLinuxCameraSession::previewArguments().join(' ')});
  ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
  EXPECT_EQ(frames, (QList<QByteArray>{jpegOf(Qt::red), jpegOf(Qt::blue)}));
  EXPECT_EQ(session->lastFrame(), jpegOf(Qt::blue));
  // Starting again completes without an error and without a second pipeline, so the argument log
  // still has one line.
  orvo::test::waitFor(session->startPreview());
  EXPECT_EQ(tools.lines("gst-args").size(), 1) << "a running preview is not started again";
  // Once dispose() has completed, the pipeline is already gone, which is why the count is read
  // without waiting. From then on, starting a preview and taking a photo both fail with the same
  // sentence.
  orvo::test::waitFor(session->dispose());
  EXPECT_EQ(tools.runningPipelines(), 0);
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(failure(session->startPreview()), QStringLiteral("The camera session is closed."));
  EXPECT_EQ(failure(session->capturePhoto()), QStringLiteral("The camera session is closed."));
}

TEST_F(CameraSessionTest, TwoPhotosInOneSecondGetTwoNamesAndNothingIsReplaced) {
  auto session = make();
  // A photo is made from the latest preview frame, so before the first frame has arrived there is
  // nothing to save and the request fails.
  EXPECT_EQ(failure(session->capturePhoto()), QStringLiteral("The camera is not ready yet."));
  orvo::test::waitFor(session->startPreview());
  ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
  const QString folder = tools.home() + QStringLiteral("/Pictures/Zizerod Snap/");
  const QString first = orvo::test::waitFor(session->capturePhoto());
  // The clock has not moved, so the second photo would get the first one's name. It gets the
  // suffix -1 instead, and the content checks below show that both files hold the last frame, the
  // blue one.
  const QString second = orvo::test::waitFor(session->capturePhoto());
  EXPECT_EQ(first, folder + QStringLiteral("trinity-snap-20260305-140709.jpg"));
  EXPECT_EQ(second, folder + QStringLiteral("trinity-snap-20260305-140709-1.jpg"));
  EXPECT_EQ(contentOf(first), jpegOf(Qt::blue));
  EXPECT_EQ(contentOf(second), jpegOf(Qt::blue));
  EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral(".tmp")));
  EXPECT_TRUE(session->running()) << "the preview keeps running";
}

TEST_F(CameraSessionTest, ARecordingIsInterruptedAndItsPathReturned) {
  auto session = make();
  // Stopping when nothing is being recorded is no error; the result is simply empty.
  EXPECT_EQ(orvo::test::waitFor(session->stopRecording()), std::nullopt);
  orvo::test::waitFor(session->startPreview());
  ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
  const QString path = orvo::test::waitFor(session->startRecording());
  EXPECT_EQ(path, tools.home() + QStringLiteral("/Videos/Zizerod Video/trinity-video-20260305-140709.mp4"));
  // A second start during a recording returns the path already in use. The wait below accepts two
  // or more pipeline starts, and the assertion after it then requires exactly two, so an extra
  // recording that has logged by then would be caught.
  EXPECT_EQ(orvo::test::waitFor(session->startRecording()), path);
  ASSERT_TRUE(waitUntil([&] { return tools.lines("gst-args").size() >= 2; }));
  const QStringList runs = tools.lines("gst-args");
  ASSERT_EQ(runs.size(), 2) << "the preview, then the one recording";
  EXPECT_EQ(runs[1], OrvoLinuxCameraSession::recordingArguments(path).join(' '));
  EXPECT_EQ(OrvoLinuxCameraSession::recordingArguments(path).size(), 47);
  EXPECT_EQ(OrvoLinuxCameraSession::recordingArguments(path).last(), QStringLiteral("location=") + path);
  // Two frames came from the preview and two more come from the recording pipeline, so the total
  // is four.
  ASSERT_TRUE(waitUntil([&] { return frames.size() == 4; })) << "the recording feeds the preview too";
  EXPECT_EQ(orvo::test::waitFor(session->stopRecording()), std::optional<QString>(path));
  EXPECT_EQ(tools.runningPipelines(), 0);
  EXPECT_FALSE(session->recordingPath().has_value());
  // A process ended by SIGINT is commonly reported as 128 + 2 = 130. The session must take that
  // code as a normal end after stopRecording(), or each good recording would also raise an error.
  EXPECT_TRUE(errors.isEmpty()) << "an interrupted pipeline's 130 is no failure";
}

TEST_F(CameraSessionTest, APipelineInterruptedFromOutsideEndsWithoutAnError) {
  auto session = make();
  orvo::test::waitFor(session->startPreview());
  ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
  // With SIGINT as its argument this call is the interruption from outside. The session did not
  // ask for it, yet has to treat it as a normal end.
  EXPECT_GE(tools.runningPipelines(SIGINT), 1);
  ASSERT_TRUE(waitUntil([&] { return !session->running(); }));
  // Gives an error signal that is still queued the chance to arrive, so that the empty list below
  // means something.
  QCoreApplication::processEvents();
  EXPECT_TRUE(errors.isEmpty());
  // The stored frame goes when the pipeline ends, although the test's own list still holds both
  // frames.
  EXPECT_FALSE(session->lastFrame().has_value());
}

// The recording starts here without a preview before it. Its failure shows only at the end, so
// stopRecording() throws, joining a fixed sentence to the pipeline's own error text. The recording
// path is cleared even so.
TEST_F(CameraSessionTest, AVideoThatDoesNotFinishWellSaysWhy) {
  tools.put(QStringLiteral("mode"), "bad-finish");
  auto session = make();
  orvo::test::waitFor(session->startRecording());
  ASSERT_TRUE(waitUntil([&] { return frames.size() == 2; }));
  EXPECT_EQ(failure(session->stopRecording()), QStringLiteral("Video could not be finalized. mux failed"));
  EXPECT_FALSE(session->recordingPath().has_value());
}

// The start itself succeeds and the pipeline dies later, when no caller is waiting for a result.
// The failure therefore arrives through the error signal, once, and the stored frame is cleared as
// well.
TEST_F(CameraSessionTest, APipelineThatDiesReportsItsLastErrorLine) {
  tools.put(QStringLiteral("mode"), "die");
  auto session = make();
  orvo::test::waitFor(session->startPreview());
  ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
  EXPECT_EQ(errors, QStringList{QStringLiteral("Camera stopped unexpectedly. device is busy")});
  EXPECT_FALSE(session->running());
  EXPECT_FALSE(session->lastFrame().has_value());
}

TEST_F(CameraSessionTest, StartsThatCannotHappen) {
  {
    tools.put(QStringLiteral("media-ctl-exit"), "1");
    tools.put(QStringLiteral("media-ctl-stderr"), "  Unable to open /dev/media1\n");
    auto session = make();
    EXPECT_EQ(failure(session->startPreview()), QStringLiteral("Unable to open /dev/media1"));
    // With text on stderr the message is that text, trimmed of its spaces and newline. With an
    // empty stderr the fixed sentence takes its place.
    tools.put(QStringLiteral("media-ctl-stderr"), "");
    EXPECT_EQ(failure(session->startPreview()), QStringLiteral("The rear camera could not be configured."));
    // Lets media-ctl succeed again. The case with the missing program further down has to get past
    // the routing step to reach its own failure.
    QFile::remove(tools.path(QStringLiteral("media-ctl-exit")));
  }
  // An empty home and a relative one are both refused, for the preview as well as for a recording.
  for (const QString& home : {QString(), QStringLiteral("relative/home")}) {
    OrvoCameraSessionOptions options = tools.options(&clock);
    options.home = home;
    OrvoLinuxCameraSession session(options);
    EXPECT_EQ(failure(session.startPreview()), QStringLiteral("Media storage is unavailable."));
    EXPECT_EQ(failure(session.startRecording()), QStringLiteral("Media storage is unavailable."));
  }
  OrvoCameraSessionOptions missing = tools.options(&clock);
  missing.gstLaunch = tools.path(QStringLiteral("no-such-program"));
  OrvoLinuxCameraSession session(missing);
  EXPECT_EQ(failure(session.startPreview()), QStringLiteral("The camera program could not be started."));
  EXPECT_EQ(failure(session.startRecording()), QStringLiteral("The camera program could not be started."));
  EXPECT_FALSE(session.recordingPath().has_value());
}

TEST_F(CameraSessionTest, DisposingDuringAStartEndsTheNewChildAndDeliversNoFrames) {
  auto session = make();
  // A QCoro task runs at once up to its first suspension, so the start is already under way when
  // this line returns. The second start therefore fails, and dispose() arrives in the middle of
  // the first.
  auto starting = session->startPreview();
  EXPECT_EQ(failure(session->startPreview()), QStringLiteral("The camera is already starting."));
  orvo::test::waitFor(session->dispose());
  // The interrupted start completes without throwing. It still made all three media-ctl calls, so
  // a pipeline may have been launched after dispose(); the wait below covers the time that child
  // needs to end.
  orvo::test::waitFor(std::move(starting));
  EXPECT_EQ(tools.lines("media-ctl-args").size(), 3) << "the start went on to the pipeline";
  ASSERT_TRUE(waitUntil([&] { return tools.runningPipelines() == 0; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(frames.isEmpty());
  EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
