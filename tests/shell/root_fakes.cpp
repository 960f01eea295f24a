/*
 * Scripted answers of a fake device: calls log themselves, and only a read suspends, so the test's
 * clock decides when it finishes.
 */
#include "tests/shell/root_fakes.h"

#include <stdexcept>

namespace orvo::test {

QCoro::Task<OrvoDeviceSnapshot> FakeDevice::read() {
  log_ << "device.read";
  co_await clock_.sleep(1'000'000);
  log_ << "device.read done";
  // Checked after the sleep, so the flag's value when the read ends decides the result.
  if (failReads) throw std::runtime_error("no device");
  OrvoDeviceSnapshot snapshot;
  snapshot.volumePercent = volume;
  co_return snapshot;
}

QCoro::Task<OrvoDeviceOperation> FakeDevice::setVolume(int percent) {
  log_ << QStringLiteral("device.setVolume(%1)").arg(percent);
  volume = percent;
  co_return OrvoDeviceOperation{true, {}};
}

QCoro::Task<OrvoDeviceOperation> FakeDevice::operation(QString name) {
  log_ << "device." + name;
  co_return OrvoDeviceOperation{false, QStringLiteral("refused")};
}

}  // namespace orvo::test
