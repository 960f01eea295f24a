// Time for app code: every time read, timer and sleep goes through an OrvoClock so tests can run
// long time rules instantly with OrvoFakeClock. Times are microseconds since the Unix epoch (UTC).
// Timers run their callback on the thread that scheduled them (the UI thread in practice).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvoClock {
 public:
  using TimerId = quint64;
  virtual ~OrvoClock();

  virtual qint64 nowMicros() const = 0;
  qint64 nowMillis() const { return nowMicros() / 1000; }
  // Microseconds on a clock that never runs backwards, for elapsed-time rules (a wall clock set
  // back must not stretch a cooldown). Only differences between two readings mean anything.
  virtual qint64 monotonicMicros() const { return nowMicros(); }
  // Calls callback once, delayMicros from now (0 or less: on the next turn of the event loop for the
  // system clock, at the next advance for the fake clock). Returns an id for cancel().
  virtual TimerId schedule(qint64 delayMicros, std::function<void()> callback) = 0;
  // Cancels a timer that has not fired; unknown ids are ignored.
  virtual void cancel(TimerId id) = 0;

  // Resumes after delayMicros on this clock.
  QCoro::Task<void> sleep(qint64 delayMicros);
  // A stamp for identifiers: the current time, but always greater than the previous stamp of this clock.
  qint64 uniqueStampMicros();

  // The process's real clock.
  static OrvoClock& system();

  // Expires when this clock is destroyed: work that may outlive the clock it was given (a wait
  // whose timer it would cancel afterwards) checks it before touching the clock again.
  std::weak_ptr<const void> liveness() const { return alive_; }

 private:
  std::atomic<qint64> lastStamp_{0};
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

class OrvoSystemClock : public OrvoClock {
 public:
  OrvoSystemClock();
  ~OrvoSystemClock() override;
  qint64 nowMicros() const override;
  qint64 monotonicMicros() const override;
  TimerId schedule(qint64 delayMicros, std::function<void()> callback) override;
  void cancel(TimerId id) override;

 private:
  struct Timers;
  Timers* timers_;
};

// A clock for tests: time moves only through advance()/setNow(); due timers fire in order of their
// due time (then of scheduling), each seeing nowMicros() equal to its due time.
class OrvoFakeClock : public OrvoClock {
 public:
  explicit OrvoFakeClock(qint64 startMicros = 1767225600000000);  // 2026-01-01T00:00:00Z
  qint64 nowMicros() const override { return now_ + wallShift_; }
  // Advances move it with nowMicros(); setWallClock() does not.
  qint64 monotonicMicros() const override { return now_; }
  TimerId schedule(qint64 delayMicros, std::function<void()> callback) override;
  void cancel(TimerId id) override;
  // Sets the wall clock (forwards or backwards) as a user would, without moving monotonic time or timers.
  void setWallClock(qint64 micros) { wallShift_ = micros - now_; }

  // Moves time forward, firing every timer that falls due (also ones scheduled while advancing).
  void advance(qint64 micros);
  void advanceMillis(qint64 millis) { advance(millis * 1000); }
  void advanceSeconds(qint64 seconds) { advance(seconds * 1000000); }
  // Fires timers due now without moving time.
  void fireDue() { advance(0); }
  qsizetype pendingTimers() const { return static_cast<qsizetype>(timers_.size()); }
  // When the next pending timer falls due; none without one. Tests wait on it to know which
  // deadline the code under test is waiting for.
  std::optional<qint64> nextDueMicros() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first + wallShift_;
  }
  // Timers scheduled so far (fired, cancelled or pending): grows by one with every new deadline.
  quint64 scheduledCount() const { return nextId_ - 1; }

 private:
  qint64 now_;
  qint64 wallShift_ = 0;
  TimerId nextId_ = 1;
  std::map<std::pair<qint64, TimerId>, std::function<void()>> timers_;
};

// A QTimer-like object on an OrvoClock: emits timeout() after the interval, once or repeatedly.
class OrvoClockTimer : public QObject {
  Q_OBJECT
 public:
  explicit OrvoClockTimer(OrvoClock& clock, QObject* parent = nullptr);
  ~OrvoClockTimer() override;
  void setSingleShot(bool singleShot) { singleShot_ = singleShot; }
  // (Re)starts the timer.
  void start(qint64 intervalMicros);
  void stop();
  bool isActive() const { return active_; }

 Q_SIGNALS:
  void timeout();

 private:
  void arm();
  OrvoClock& clock_;
  std::weak_ptr<const void> clockAlive_;  // a timer deleted after its clock has nothing to stop
  qint64 interval_ = 0;
  bool singleShot_ = false;
  bool active_ = false;
  OrvoClock::TimerId id_ = 0;
};

// ISO-8601 as records use it: "2026-03-05T14:07:09.250Z" — milliseconds always, three more digits
// when the microseconds are not zero. The local form is the local date-time without zone.
QString orvoIso8601Utc(qint64 micros);
QString orvoIso8601Local(qint64 micros);
// Parses "YYYY-MM-DD" optionally followed by "T" or " ", "HH[:MM[:SS[.fraction]]]" and a zone
// ("Z", "+HH", "+HHMM", "+HH:MM"); without a zone the time is local. Fraction digits beyond six are
// dropped. Answers nothing for text that does not parse or names an impossible date or time.
std::optional<qint64> orvoParseIso8601(QStringView text);
