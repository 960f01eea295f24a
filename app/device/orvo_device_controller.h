// The device hardware controller: volume, sleep and power. Builds without phone hardware use the
// unavailable controller, which reads nothing and refuses every change with one sentence.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

// What the device reports: its readings (absent when it cannot read them) and the controls it
// cannot operate, by their display names.
struct OrvoDeviceSnapshot {
  std::optional<int> volumePercent;
  std::optional<int> brightnessPercent;
  QStringList unavailableControls;
};

// The outcome of one hardware operation.
struct OrvoDeviceOperation {
  bool succeeded = false;
  QString message;
};

class OrvoDeviceController {
 public:
  virtual ~OrvoDeviceController();
  virtual QCoro::Task<OrvoDeviceSnapshot> read() = 0;
  virtual QCoro::Task<OrvoDeviceOperation> setVolume(int percent) = 0;
  virtual QCoro::Task<OrvoDeviceOperation> sleep() = 0;
  virtual QCoro::Task<OrvoDeviceOperation> powerOff() = 0;
  virtual QCoro::Task<OrvoDeviceOperation> restart() = 0;
};

class OrvoUnavailableDeviceController final : public OrvoDeviceController {
 public:
  static constexpr const char kMessage[] = "Hardware controls are available only in the native Linux ORVO session.";

  // The one controller of the run.
  static OrvoUnavailableDeviceController& instance();

  // No readings; "Volume", "Brightness", "Wi-Fi", "Bluetooth" and "Mobile data" unavailable. Never fails.
  QCoro::Task<OrvoDeviceSnapshot> read() override;
  // Each answers not succeeded with kMessage. Never fails.
  QCoro::Task<OrvoDeviceOperation> setVolume(int percent) override;
  QCoro::Task<OrvoDeviceOperation> sleep() override;
  QCoro::Task<OrvoDeviceOperation> powerOff() override;
  QCoro::Task<OrvoDeviceOperation> restart() override;

  static OrvoDeviceSnapshot snapshot();
  static OrvoDeviceOperation refusal();
};
