/*
 * Checks that the controller used where no hardware can be reached gives a snapshot without values
 * and answers each tried operation with a normal result that carries a refusal.
 */
#include <gtest/gtest.h>

#include "app/device/orvo_device_controller.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

TEST(UnavailableDeviceControllerTest, ReadsNoHardwareAndListsTheFiveControls) {
  const OrvoDeviceSnapshot snapshot = orvo::test::waitFor(OrvoUnavailableDeviceController::instance().read());
  EXPECT_FALSE(snapshot.volumePercent.has_value());
  EXPECT_FALSE(snapshot.brightnessPercent.has_value());
  EXPECT_EQ(snapshot.unavailableControls,
            QStringList({"Volume", "Brightness", "Wi-Fi", "Bluetooth", "Mobile data"}));
}

TEST(UnavailableDeviceControllerTest, EveryOperationIsRefusedWithTheOneSentence) {
  auto& device = OrvoUnavailableDeviceController::instance();
  // The table holds callables and not tasks, because a QCoro task begins to run when it is
  // created. Each operation thus starts and finishes within its own turn of the loop.
  const std::vector<std::pair<const char*, std::function<QCoro::Task<OrvoDeviceOperation>()>>> operations = {
      {"setVolume", [&] { return device.setVolume(50); }},
      {"sleep", [&] { return device.sleep(); }},
      {"powerOff", [&] { return device.powerOff(); }},
      {"restart", [&] { return device.restart(); }},
  };
  for (const auto& [name, run] : operations) {
    // A thrown error would escape from waitFor() and fail the test, so a refusal has to come back
    // as a result.
    const OrvoDeviceOperation result = orvo::test::waitFor(run());
    EXPECT_FALSE(result.succeeded) << name;
    EXPECT_EQ(result.message, "Hardware controls are available only in the native Linux ORVO session.") << name;
  }
}

}  // namespace
