/*
 * Drives a flashlight LED through its brightness file and dims it by switching it on and off in a
 * fixed period. The controller queues requests so that they run one after another, and passes them
 * to the driver, which keeps at most one pulse loop per accepted level. A generation number tells
 * a loop that a newer request has come. The loop's failures return through the error signal and
 * end up in the controller's message.
 */
#include "app/device/orvo_flashlight.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/device/orvo_device_file.h"

namespace {

const QString kHardwareUnavailable = QStringLiteral("Flashlight hardware is unavailable.");
const QString kBrightnessFailed = QStringLiteral("Flashlight brightness failed.");
const QString kPulseFailed = QStringLiteral("Flashlight brightness failed. It has been turned off.");
const QString kUnavailableHere = QStringLiteral("Flashlight is unavailable on this device.");
const QString kChangeFailed = QStringLiteral("Flashlight could not be changed. It has been turned off.");
const QString kOffUnconfirmed = QStringLiteral("Flashlight could not confirm that it is off.");

}  // namespace

OrvoFileFlashlightIo::~OrvoFileFlashlightIo() = default;

QCoro::Task<bool> OrvoFileFlashlightIo::exists(QString path) { co_return QFileInfo::exists(path); }

QCoro::Task<void> OrvoFileFlashlightIo::write(QString path, QString text) {
  orvoWriteDeviceFile(path, text.toUtf8(), kBrightnessFailed);
  co_return;
}

// Shared by the driver and its running coroutines, so a pulse loop can end in order after the
// driver has been deleted.
struct OrvoLinuxFlashlightDriver::State {
  QString directory;
  std::shared_ptr<OrvoFileFlashlightIo> io;
  OrvoClock* clock = nullptr;
  OrvoLinuxFlashlightDriver* owner = nullptr;  // null once the driver is gone
  quint64 generation = 0;
  std::optional<OrvoCompletion<void>> pulse;  // completes when the running loop has ended

  QString brightness() const { return directory + QStringLiteral("/brightness"); }

  // Raise generation before calling this: the loop leaves only when it sees a new number, and
  // otherwise the wait would not end. The wait lasts at most until the current sleep or write is
  // over.
  static QCoro::Task<void> endPulse(std::shared_ptr<State> s) {
    if (std::optional<OrvoCompletion<void>> running = std::exchange(s->pulse, std::nullopt)) {
      auto waiting = running->wait();
      co_await waiting;
    }
  }

  // Completing first lets setLevel() return once the light is on; completing ended tells the next
  // request that this loop writes no more.
  static QCoro::Task<void> loop(std::shared_ptr<State> s, quint64 g, int on, int off, OrvoCompletion<void> first,
                                OrvoCompletion<void> ended) {
    // The loop may outlive the clock, so this is tested after each write, before the clock is used
    // again.
    const std::weak_ptr<const void> clockAlive = s->clock->liveness();
    bool failed = false;
    try {
      while (s->generation == g) {
        auto lit = s->io->write(s->brightness(), QStringLiteral("1"));
        co_await lit;
        first.complete();
        if (clockAlive.expired()) break;
        auto lighting = s->clock->sleep(qint64(on) * 1000);
        co_await lighting;
        // A newer request writes its own value.
        if (s->generation != g) break;
        auto dark = s->io->write(s->brightness(), QStringLiteral("0"));
        co_await dark;
        if (clockAlive.expired()) break;
        auto resting = s->clock->sleep(qint64(off) * 1000);
        co_await resting;
      }
    } catch (...) {
      failed = true;
    }
    if (failed) {
      if (!first.isDone()) first.fail(std::make_exception_ptr(OrvoIoError(kBrightnessFailed, EIO)));
      if (s->owner) Q_EMIT s->owner->error(kPulseFailed);
      try {
        // A last attempt to leave the light off; if this fails too, the error has already been
        // reported.
        auto off = s->io->write(s->brightness(), QStringLiteral("0"));
        co_await off;
      } catch (...) {
      }
    }
    // A loop stopped before its first write still lets its request go on.
    first.complete();
    ended.complete();
  }
};

OrvoLinuxFlashlightDriver::OrvoLinuxFlashlightDriver(QString ledDirectory, std::shared_ptr<OrvoFileFlashlightIo> io,
                                                     OrvoClock* clock)
    : state_(std::make_shared<State>()) {
  state_->directory = std::move(ledDirectory);
  state_->io = io ? std::move(io) : std::make_shared<OrvoFileFlashlightIo>();
  state_->clock = clock ? clock : &OrvoClock::system();
  state_->owner = this;
}

OrvoLinuxFlashlightDriver::~OrvoLinuxFlashlightDriver() {
  // A running loop stops at its next step.
  state_->owner = nullptr;
  ++state_->generation;
}

QString OrvoLinuxFlashlightDriver::brightnessPath() const { return state_->brightness(); }

// Milliseconds lit in each period, kept between 1 and kPeriodMs - 1 so that both phases exist. A
// level of 0.5 lights half of the period.
int OrvoLinuxFlashlightDriver::onMillis(double level) {
  return int(std::clamp<long>(std::lround(level * kPeriodMs), 1, kPeriodMs - 1));
}

quint64 OrvoLinuxFlashlightDriver::generation() const { return state_->generation; }

QCoro::Task<bool> OrvoLinuxFlashlightDriver::isAvailable() {
  const std::shared_ptr<State> s = state_;
  auto checking = s->io->exists(s->brightness());
  co_return co_await checking;
}

QCoro::Task<void> OrvoLinuxFlashlightDriver::setLevel(double level) {
  const std::shared_ptr<State> s = state_;
  level = std::clamp(level, 0.0, 1.0);
  if (level == 0.0) {
    auto off = turnOff();
    co_await off;
    co_return;
  }
  auto checking = s->io->exists(s->brightness());
  if (!co_await checking) throw OrvoIoError(kHardwareUnavailable, ENOENT);
  // Raised after the check above, so a request that fails for missing hardware leaves a running
  // pulse alone.
  const quint64 g = ++s->generation;
  auto ending = State::endPulse(s);
  co_await ending;
  // Close enough to full for a steady light, which needs one write and no loop.
  if (level >= 0.995) {
    auto full = s->io->write(s->brightness(), QStringLiteral("1"));
    co_await full;
    co_return;
  }
  const int on = onMillis(level);
  OrvoCompletion<void> first;
  OrvoCompletion<void> ended;
  // Stored before the loop starts, as the loop runs at once up to its first wait.
  s->pulse = ended;
  State::loop(s, g, on, kPeriodMs - on, first, ended);
  auto lit = first.wait();
  co_await lit;
}

QCoro::Task<void> OrvoLinuxFlashlightDriver::turnOff() {
  const std::shared_ptr<State> s = state_;
  ++s->generation;
  auto ending = State::endPulse(s);
  co_await ending;
  auto checking = s->io->exists(s->brightness());
  // Without the brightness file there is nothing to switch off, and that counts as success.
  if (!co_await checking) co_return;
  auto off = s->io->write(s->brightness(), QStringLiteral("0"));
  co_await off;
}

OrvoFlashlightController::OrvoFlashlightController(std::shared_ptr<OrvoLinuxFlashlightDriver> driver, QObject* parent)
    : QObject(parent), driver_(std::move(driver)) {}

OrvoFlashlightController::~OrvoFlashlightController() {
  if (!disposed_) dispose();
}

void OrvoFlashlightController::notify() {
  if (!disposed_) Q_EMIT changed();
}

// Each call puts its own completion at the tail and waits for the one before, so actions run in
// call order. A failed action completes its place too, which keeps the queue moving, and its error
// goes to the caller. The action is held in this frame because its coroutine reads the lambda's
// captures from there.
QCoro::Task<void> OrvoFlashlightController::enqueue(std::function<QCoro::Task<void>()> action) {
  const OrvoCompletion<void> previous = tail_;
  OrvoCompletion<void> mine;
  tail_ = mine;
  auto waiting = previous.wait();  // never fails: the tail only completes
  co_await waiting;
  try {
    auto running = action();
    co_await running;
  } catch (...) {
    mine.complete();
    throw;
  }
  mine.complete();
}

// Does not pass errors on. An earlier message is kept, so the reason for a failed change is not
// replaced by this one; the caller sends the notification.
QCoro::Task<void> OrvoFlashlightController::bestEffortOff(QPointer<OrvoFlashlightController> self,
                                                          std::shared_ptr<OrvoLinuxFlashlightDriver> driver) {
  try {
    auto off = driver->turnOff();
    co_await off;
  } catch (...) {
    if (self && !self->message_) self->message_ = kOffUnconfirmed;
  }
}

QCoro::Task<void> OrvoFlashlightController::initialize() {
  const QPointer<OrvoFlashlightController> self(this);
  // A repeated call checks the hardware again but does not connect the signal twice.
  if (!subscribed_) {
    subscribed_ = true;
    errors_ = connect(driver_.get(), &OrvoLinuxFlashlightDriver::error, this, [this](const QString& sentence) {
      on_ = false;
      message_ = sentence;
      notify();
    });
  }
  bool available = false;
  try {
    auto asking = driver_->isAvailable();
    available = co_await asking;
  } catch (...) {
    available = false;
  }
  // The controller may have been deleted during the wait; its members must not be touched then.
  if (!self) co_return;
  available_ = available;
  if (!available) message_ = kUnavailableHere;
  // Set for missing hardware as well: it means that the check has been made.
  ready_ = true;
  notify();
}

QCoro::Task<void> OrvoFlashlightController::setLevel(double level) {
  // The lower bound keeps a level request from switching the light off: 0.05 becomes 0.1.
  // turnOff() is the way to darkness.
  level = std::clamp(level, 0.1, 1.0);
  const QPointer<OrvoFlashlightController> self(this);
  const std::shared_ptr<OrvoLinuxFlashlightDriver> driver = driver_;
  auto queued = enqueue([self, driver, level]() -> QCoro::Task<void> {
    // Tested when the action's turn comes, not when it was queued, as much may have changed
    // meanwhile.
    if (!self || !self->available_) co_return;
    bool done = false;
    try {
      auto setting = driver->setLevel(level);
      co_await setting;
      done = true;
    } catch (...) {
    }
    if (!self) co_return;
    // level_ changes only after success, so toggle() returns to the last level that worked.
    if (done) {
      self->level_ = level;
      self->on_ = true;
      self->message_.reset();
    } else {
      self->on_ = false;
      self->message_ = kChangeFailed;
      auto off = bestEffortOff(self, driver);
      co_await off;
      if (!self) co_return;
    }
    self->notify();
  });
  co_await queued;
}

QCoro::Task<void> OrvoFlashlightController::turnOff() {
  const QPointer<OrvoFlashlightController> self(this);
  const std::shared_ptr<OrvoLinuxFlashlightDriver> driver = driver_;
  auto queued = enqueue([self, driver]() -> QCoro::Task<void> {
    auto off = bestEffortOff(self, driver);
    co_await off;
    if (!self) co_return;
    // Shown as off even if the write failed; the message then says that this is unconfirmed.
    self->on_ = false;
    self->notify();
  });
  co_await queued;
}

QCoro::Task<void> OrvoFlashlightController::toggle() {
  auto task = on_ ? turnOff() : setLevel(level_);
  co_await task;
}

void OrvoFlashlightController::dispose() {
  if (disposed_) return;
  // Set first, so that actions still in the queue no longer emit changed().
  disposed_ = true;
  disconnect(errors_);
  const std::shared_ptr<OrvoLinuxFlashlightDriver> driver = driver_;
  // Captures the driver alone, which keeps it alive until the light has been switched off behind
  // the actions already queued, even if the controller is gone by then.
  auto queued = enqueue([driver]() -> QCoro::Task<void> {
    auto off = bestEffortOff(nullptr, driver);
    co_await off;
  });
  Q_UNUSED(queued);
}
