// The phone's white flash LED. It only knows on and off, so a level below full is a bounded pulse
// with a 10 ms period whose lit share follows the level. The driver writes the brightness file; the
// controller runs the user's requests one after another, keeps what the page shows and turns the
// light off whenever something fails.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class OrvoClock;

// File access of the driver.
class OrvoFileFlashlightIo {
 public:
  virtual ~OrvoFileFlashlightIo();
  virtual QCoro::Task<bool> exists(QString path);
  // Opens the file write-only and truncated (a regular file only, never waiting on it), writes the
  // text and closes it, also when the write fails; OrvoIoError on failure.
  virtual QCoro::Task<void> write(QString path, QString text);
};

class OrvoLinuxFlashlightDriver : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 10;

  // ledDirectory: "/sys/class/leds/white:flash" on the phone. io null: the files themselves.
  // clock null: the system's; the pulse waits on it.
  explicit OrvoLinuxFlashlightDriver(QString ledDirectory = QStringLiteral("/sys/class/leds/white:flash"),
                                     std::shared_ptr<OrvoFileFlashlightIo> io = nullptr, OrvoClock* clock = nullptr);
  ~OrvoLinuxFlashlightDriver() override;

  QString brightnessPath() const;
  // Milliseconds lit in each period for a level below full: round(level x 10) within 1..9.
  static int onMillis(double level);

  QCoro::Task<bool> isAvailable();
  // 0 turns off; from 0.995 the LED is steadily on; below, the pulse runs until the next request.
  // Answers once the first "1" is written. OrvoIoError "Flashlight hardware is unavailable." without
  // the file, "Flashlight brightness failed." when the pulse's first write fails, and the write's
  // own failure for full brightness.
  QCoro::Task<void> setLevel(double level);
  QCoro::Task<void> turnOff();

  quint64 generation() const;

 Q_SIGNALS:
  // A pulse write failed later on; the LED was sent "0".
  void error(const QString& sentence);

 public:
  struct State;

 private:
  std::shared_ptr<State> state_;
};

class OrvoFlashlightController : public QObject {
  Q_OBJECT
 public:
  static constexpr double kDefaultLevel = 0.5;

  explicit OrvoFlashlightController(std::shared_ptr<OrvoLinuxFlashlightDriver> driver, QObject* parent = nullptr);
  ~OrvoFlashlightController() override;

  bool available() const { return available_; }
  bool ready() const { return ready_; }
  bool on() const { return on_; }
  double level() const { return level_; }
  const std::optional<QString>& message() const { return message_; }

  QCoro::Task<void> initialize();
  // Clamped to 0.1..1.0.
  QCoro::Task<void> setLevel(double level);
  QCoro::Task<void> turnOff();
  QCoro::Task<void> toggle();
  // Queues a last turn-off and stops notifying; the turn-off runs even after this object is gone.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> enqueue(std::function<QCoro::Task<void>()> action);
  static QCoro::Task<void> bestEffortOff(QPointer<OrvoFlashlightController> self,
                                         std::shared_ptr<OrvoLinuxFlashlightDriver> driver);
  void notify();

  std::shared_ptr<OrvoLinuxFlashlightDriver> driver_;
  OrvoCompletion<void> tail_ = OrvoCompletion<void>::completed();
  QMetaObject::Connection errors_;
  bool subscribed_ = false;
  bool disposed_ = false;
  bool available_ = false;
  bool ready_ = false;
  bool on_ = false;
  double level_ = kDefaultLevel;
  std::optional<QString> message_;
};
