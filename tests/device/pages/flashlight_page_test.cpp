// The flashlight page over a brightness file in a temporary LED folder and a fake clock.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_clock.h"
#include "app/device/orvo_flashlight.h"
#include "app/device/pages/orvo_flashlight_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "tests/device/pages/orvo_page_window.h"
#include "tests/support/orvo_test_files.h"

namespace {

using orvo::test::contentOf;
using orvo::test::waitUntil;

// Each test opens the page on a driver that works in a given folder, acts through the window, then
// reads the brightness file to see what reached the LED. The file holds 1 or 0, so a level below
// full shows up as a pulse whose steps follow the fake clock, and a test has to advance that clock
// to see the next step. Members are destroyed in reverse order, so the window closes while the
// clock and the folder still exist.
class FlashlightPageTest : public ::testing::Test {
 protected:
  QString brightness() const { return dir.path() + QStringLiteral("/brightness"); }
  // Call this before open(). The file is flushed and closed when it goes out of scope, so its
  // content is on disk before the driver looks for it.
  void makeLed() {
    QFile file(brightness());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0\n");
  }
  // The window owns the page, so the returned pointer dangles after window.close(). The driver
  // borrows the clock by address.
  OrvoFlashlightPage* open(const QString& folder) {
    OrvoFlashlightPageSeams seams;
    seams.driver = std::make_shared<OrvoLinuxFlashlightDriver>(folder, nullptr, &clock);
    auto* page = new OrvoFlashlightPage(QStringLiteral("Lights"), seams);
    window.show(page);
    return page;
  }

  QTemporaryDir dir;
  OrvoFakeClock clock;
  orvo::test::PageWindow window;
};

TEST_F(FlashlightPageTest, WithoutTheLedBothControlsAreDisabledAndNothingIsWritten) {
  OrvoFlashlightPage* page = open(dir.path() + QStringLiteral("/none"));
  // ready() also becomes true when no LED was found; it marks the end of the search, not its
  // success.
  ASSERT_TRUE(waitUntil([&] { return page->controller()->ready(); }));
  auto* message = window.named<OrvoText>(QStringLiteral("flashlight-message"));
  EXPECT_EQ(message->text(), QStringLiteral("Flashlight is unavailable on this device."));
  EXPECT_TRUE(message->isVisible());
  EXPECT_FALSE(window.named(QStringLiteral("flashlight-power"))->isEnabled());
  EXPECT_FALSE(window.named(QStringLiteral("flashlight-brightness"))->isEnabled());
  // The window closes before the folder is listed, so a file written during closing would be
  // caught too.
  window.close();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(FlashlightPageTest, PowerSliderAndClosingTurnTheLightOff) {
  makeLed();
  OrvoFlashlightPage* page = open(dir.path());
  auto* power = window.named<OrvoButton>(QStringLiteral("flashlight-power"));
  ASSERT_TRUE(waitUntil([&] { return power->isEnabled(); }));
  EXPECT_EQ(power->toolTip(), QStringLiteral("Turn flashlight on"));
  EXPECT_EQ(window.named<OrvoText>(QStringLiteral("flashlight-brightness-label"))->text(), QStringLiteral("Brightness 50%"));
  EXPECT_FALSE(window.named(QStringLiteral("flashlight-message"))->isVisible());

  window.click(power);
  ASSERT_TRUE(waitUntil([&] { return page->controller()->on(); }));
  // The clock has not moved since the click, so the file still shows the lit part of the 50%
  // pulse.
  EXPECT_EQ(contentOf(brightness()), QByteArray("1"));
  EXPECT_EQ(window.named<OrvoText>(QStringLiteral("flashlight-state"))->text(), QStringLiteral("ON"));
  EXPECT_EQ(power->toolTip(), QStringLiteral("Turn flashlight off"));

  auto* slider = window.named<OrvoSlider>(QStringLiteral("flashlight-brightness"));
  slider->setValue(1.0);
  // The new level waits for the 50% pulse to reach its next step.
  ASSERT_TRUE(waitUntil([&] {
    clock.advanceMillis(1);
    return page->controller()->level() == 1.0;
  }));
  EXPECT_EQ(window.named<OrvoText>(QStringLiteral("flashlight-brightness-label"))->text(), QStringLiteral("Brightness 100%"));
  EXPECT_EQ(slider->accessibleValue(), QStringLiteral("100 percent"));
  EXPECT_EQ(contentOf(brightness()), QByteArray("1"));

  window.close();
  // makeLed() wrote "0\n", so a bare "0" must come from the driver.
  ASSERT_TRUE(waitUntil([&] { return contentOf(brightness()) == QByteArray("0"); }));
}

TEST_F(FlashlightPageTest, MovingTheSliderWhileOffLightsAtTheNewLevel) {
  makeLed();
  OrvoFlashlightPage* page = open(dir.path());
  ASSERT_TRUE(waitUntil([&] { return page->controller()->ready(); }));
  // One move of the slider both sets the level and turns the light on, without a click on the
  // power button.
  window.named<OrvoSlider>(QStringLiteral("flashlight-brightness"))->setValue(0.3);
  ASSERT_TRUE(waitUntil([&] { return page->controller()->on(); }));
  EXPECT_DOUBLE_EQ(page->controller()->level(), 0.3);
  EXPECT_EQ(contentOf(brightness()), QByteArray("1"));
  // At level 0.3 the file goes from 1 to 0 within these 3 ms, so the lit part of the pulse lasts
  // no longer than that.
  clock.advanceMillis(3);
  EXPECT_EQ(contentOf(brightness()), QByteArray("0"));
  window.close();
  // The file may already read 0 from the dark part of the pulse, so its content alone proves
  // nothing. Having no timers left shows that the pulse has ended.
  clock.advanceMillis(10);
  ASSERT_TRUE(waitUntil([&] { return contentOf(brightness()) == QByteArray("0") && clock.pendingTimers() == 0; }));
}

}  // namespace
