/*
 * Answers each device request at once with fixed values, for builds that have no phone hardware:
 * read() returns a snapshot without readings, and the four operations share one refusal. No state
 * is kept, so calls may come in any order.
 */
#include "app/device/orvo_device_controller.h"

OrvoDeviceController::~OrvoDeviceController() = default;

OrvoUnavailableDeviceController& OrvoUnavailableDeviceController::instance() {
  // Constructed on the first call; C++ makes that safe even when several threads call together.
  static OrvoUnavailableDeviceController controller;
  return controller;
}

OrvoDeviceSnapshot OrvoUnavailableDeviceController::snapshot() {
  OrvoDeviceSnapshot snapshot;
  snapshot.unavailableControls = {QStringLiteral("Volume"), QStringLiteral("Brightness"), QStringLiteral("Wi-Fi"),
                                  QStringLiteral("Bluetooth"), QStringLiteral("Mobile data")};
  return snapshot;
}

// Callers see an ordinary result with succeeded set to false, so no exception handling is needed.
OrvoDeviceOperation OrvoUnavailableDeviceController::refusal() {
  return OrvoDeviceOperation{false, QString::fromUtf8(kMessage)};
}

QCoro::Task<OrvoDeviceSnapshot> OrvoUnavailableDeviceController::read() { co_return snapshot(); }
QCoro::Task<OrvoDeviceOperation> OrvoUnavailableDeviceController::setVolume(int) { co_return refusal(); }
QCoro::Task<OrvoDeviceOperation> OrvoUnavailableDeviceController::sleep() { co_return refusal(); }
QCoro::Task<OrvoDeviceOperation> OrvoUnavailableDeviceController::powerOff() { co_return refusal(); }
QCoro::Task<OrvoDeviceOperation> OrvoUnavailableDeviceController::restart() { co_return refusal(); }
