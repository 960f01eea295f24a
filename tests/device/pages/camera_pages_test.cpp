// The photo and video pages over scripted camera tools, and without them.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>

#include "app/common/orvo_clock.h"
#include "app/device/pages/orvo_camera_pages.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "tests/device/camera_fixture.h"
#include "tests/device/pages/orvo_page_window.h"

namespace {

using orvo::test::CameraTools;
using orvo::test::waitUntil;

// The window is declared last and so destroyed first, while the tools, clock and platform settings
// its page points to still exist.
class CameraPagesTest : public ::testing::Test {
 protected:
  // Local time, from milliseconds to the clock's microseconds. The saved files take their names
  // from it: 5 March 2026 at 14:07:09 becomes 20260305-140709.
  CameraPagesTest() : clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch() * 1000) {}
  OrvoCameraPageSeams seams(bool withTools = true) {
    OrvoCameraPageSeams seams;
    seams.session = tools.options(&clock);
    // Pointing both programs at a path named "none" stands in for a phone without the camera
    // tools.
    if (!withTools) {
      seams.session.mediaCtl = tools.path(QStringLiteral("none"));
      seams.session.gstLaunch = tools.path(QStringLiteral("none"));
    }
    seams.clock = &clock;
    seams.platform = &platform;
    return seams;
  }
  QString text(const char* name) const { return window.named<OrvoText>(QLatin1String(name))->text(); }

  CameraTools tools;
  OrvoFakeClock clock;
  OrvoPlatformSettings platform;
  orvo::test::PageWindow window;
};

TEST_F(CameraPagesTest, WithoutTheCameraBothPagesSayItAndKeepTheirButtonsOff) {
  window.show(new OrvoTrinitySnapPage(seams(false)));
  // Waits for the starting line to go, not for the expected sentence, so that a wrong sentence
  // shows up in the comparison below.
  ASSERT_TRUE(waitUntil([&] { return text("trinity-snap-status") != QStringLiteral("Starting the rear camera…"); }));
  EXPECT_EQ(text("trinity-snap-status"), QStringLiteral("Camera is unavailable. Close other camera apps and try again."));
  EXPECT_FALSE(window.named(QStringLiteral("trinity-snap-shutter"))->isEnabled());
  EXPECT_TRUE(window.named(QStringLiteral("camera-loader"))->isVisible());
  // The photo page is closed before the video page opens, so the two do not overlap.
  window.close();
  window.show(new OrvoVideoPage(seams(false)));
  ASSERT_TRUE(waitUntil([&] { return text("video-status") != QStringLiteral("Starting the rear camera…"); }));
  EXPECT_EQ(text("video-status"), QStringLiteral("Video camera is unavailable. Close other camera apps and try again."));
  EXPECT_FALSE(window.named(QStringLiteral("video-record"))->isEnabled());
}

TEST_F(CameraPagesTest, ThePhotoPageShowsTheFrameAndSavesIt) {
  auto* page = new OrvoTrinitySnapPage(seams());
  window.show(page);
  auto* shutter = window.named<OrvoButton>(QStringLiteral("trinity-snap-shutter"));
  // The shutter stays off until the camera is ready, so there is no moment at which a click has no
  // frame to save.
  EXPECT_FALSE(shutter->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return shutter->isEnabled(); }));
  EXPECT_EQ(text("trinity-snap-status"), QStringLiteral("Ready · 480 × 640"));
  auto* preview = window.named<OrvoCameraPreview>(QStringLiteral("camera-preview"));
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->accessibleName(), QStringLiteral("Rear camera preview"));
  EXPECT_FALSE(window.named(QStringLiteral("camera-loader"))->isVisible());
  // Both frames are in, so no later frame puts "Ready" back over the saved line.
  ASSERT_TRUE(waitUntil([&] { return page->session()->lastFrame() == orvo::test::jpegOf(Qt::blue); }));
  window.click(shutter);
  // The save may already have ended when the click returns, so either state is accepted here.
  EXPECT_TRUE(page->saving() || text("trinity-snap-status").startsWith(QStringLiteral("Saved to ")));
  ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
  const QString saved = tools.home() + QStringLiteral("/Pictures/Zizerod Snap/trinity-snap-20260305-140709.jpg");
  EXPECT_EQ(text("trinity-snap-status"), QStringLiteral("Saved to ") + saved);
  EXPECT_TRUE(QFileInfo::exists(saved));
  window.close();
  // Closing the page has to end its pipeline, or the camera would stay taken.
  ASSERT_TRUE(waitUntil([&] { return tools.runningPipelines() == 0; }));
}

TEST(CameraDurationTest, MinutesAndSeconds) {
  // Minutes do not roll over into hours: 75 s is 01:15, and 7200 s is 120:00, not 2:00:00.
  const struct {
    int seconds;
    const char* shown;
  } cases[] = {{0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {75, "01:15"}, {7200, "120:00"}};
  for (const auto& c : cases) EXPECT_EQ(OrvoVideoPage::duration(c.seconds), QLatin1String(c.shown)) << c.seconds;
}

TEST_F(CameraPagesTest, TheVideoPageRecordsCountsAndStopsWhenTheAppLeaves) {
  auto* page = new OrvoVideoPage(seams());
  window.show(page);
  auto* record = window.named<OrvoButton>(QStringLiteral("video-record"));
  ASSERT_TRUE(waitUntil([&] { return record->isEnabled(); }));
  EXPECT_EQ(text("video-status"), QStringLiteral("Ready · 480 × 640 · 10 fps"));
  EXPECT_EQ(record->toolTip(), QStringLiteral("Start recording"));
  window.click(record);
  // Recording alone is not enough: the page is still busy while it changes over from the preview.
  ASSERT_TRUE(waitUntil([&] { return page->recording() && !page->busy(); }));
  EXPECT_EQ(text("video-status"), QStringLiteral("Recording · 00:00"));
  // One line is logged for each pipeline run, so the two are the preview and then the recording.
  ASSERT_TRUE(waitUntil([&] { return tools.lines("gst-args").size() == 2; })) << "the recording pipeline runs";
  EXPECT_EQ(record->toolTip(), QStringLiteral("Stop recording"));
  // 59 s and then one more, to cross from 00:59 to 01:00.
  clock.advanceSeconds(59);
  EXPECT_EQ(text("video-status"), QStringLiteral("Recording · 00:59"));
  clock.advanceSeconds(1);
  EXPECT_EQ(text("video-status"), QStringLiteral("Recording · 01:00"));

  // Leaving the app ends the recording and saves it without a click on the button.
  platform.setLifecycleState(OrvoLifecycleState::inactive);
  ASSERT_TRUE(waitUntil([&] { return !page->recording() && !page->busy(); }));
  const QString video = tools.home() + QStringLiteral("/Videos/Zizerod Video/trinity-video-20260305-140709.mp4");
  EXPECT_EQ(text("video-status"), QStringLiteral("Saved to ") + video);
  clock.advanceSeconds(5);
  // Five more seconds pass on the clock, yet the count stays at 59 + 1 = 60.
  EXPECT_EQ(page->elapsedSeconds(), 60) << "the timer stopped with the recording";
  // The preview comes back: a preview run follows the recording.
  ASSERT_TRUE(waitUntil([&] { return tools.lines("gst-args").size() == 3; }));
  EXPECT_EQ(tools.lines("gst-args").last(), OrvoLinuxCameraSession::previewArguments().join(' '));
  window.close();
  ASSERT_TRUE(waitUntil([&] { return tools.runningPipelines() == 0; }));
}

TEST_F(CameraPagesTest, APipelineThatDiesWhileRecordingStopsTheClock) {
  auto* page = new OrvoVideoPage(seams());
  window.show(page);
  auto* record = window.named<OrvoButton>(QStringLiteral("video-record"));
  ASSERT_TRUE(waitUntil([&] { return record->isEnabled(); }));
  // Set after the preview is up, so it is the recording pipeline that dies.
  tools.put(QStringLiteral("mode"), "die");
  window.click(record);
  ASSERT_TRUE(waitUntil([&] { return text("video-status").startsWith(QStringLiteral("Camera stopped unexpectedly.")); }));
  EXPECT_FALSE(page->recording()) << "the session forgot the recording";
  clock.advanceSeconds(3);
  // The clock had not moved when the pipeline died, so a count of zero after three more seconds
  // shows that the timer went with it.
  EXPECT_EQ(page->elapsedSeconds(), 0);
  EXPECT_EQ(text("video-status"), QStringLiteral("Camera stopped unexpectedly. device is busy"));
}

}  // namespace
