/*
 * Provides a system and a hand-driven clock, timers on top of them, and conversion between
 * microsecond counts and ISO-8601 text. Coroutine sleeps and OrvoClockTimer both go through a
 * clock's schedule, so under OrvoFakeClock they run only when advance reaches their due time. A
 * scheduled callback runs at most once, and a repeating timer schedules itself again at each tick.
 * The system clock's timers are QTimers and need an event loop on the thread that schedules them.
 */
#include "app/common/orvo_clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QTimer>
#include <chrono>
#include <coroutine>
#include <unordered_map>

OrvoClock::~OrvoClock() = default;

namespace {

// Resumes the awaiting coroutine from a clock timer. Named before co_await (see GCC 12 note).
class ClockSleep {
 public:
  ClockSleep(OrvoClock& clock, qint64 delay) : clock_(clock), delay_(delay) {}
  // Even a zero delay suspends, so the coroutine goes on from a timer callback and not within the
  // caller's stack.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    clock_.schedule(delay_, [handle]() { handle.resume(); });
  }
  void await_resume() const noexcept {}

 private:
  OrvoClock& clock_;
  qint64 delay_;
};

}  // namespace

QCoro::Task<void> OrvoClock::sleep(qint64 delayMicros) {
  ClockSleep waiter(*this, delayMicros);
  co_await waiter;
}

qint64 OrvoClock::uniqueStampMicros() {
  const qint64 now = nowMicros();
  qint64 last = lastStamp_.load();
  qint64 next;
  do {
    // Stamps keep rising even if the wall clock stands still or steps back: with 100 as the last
    // stamp and 100 as the time, the result is 101. When another thread gets in first, the failed
    // exchange reloads last and the stamp is worked out again.
    next = now > last ? now : last + 1;
  } while (!lastStamp_.compare_exchange_weak(last, next));
  return next;
}

OrvoClock& OrvoClock::system() {
  static OrvoSystemClock clock;
  return clock;
}

struct OrvoSystemClock::Timers {
  TimerId nextId = 1;
  std::unordered_map<TimerId, QTimer*> live;
};

OrvoSystemClock::OrvoSystemClock() : timers_(new Timers) {}

OrvoSystemClock::~OrvoSystemClock() {
  for (auto& [id, timer] : timers_->live) delete timer;
  delete timers_;
}

qint64 OrvoSystemClock::nowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 OrvoSystemClock::monotonicMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

OrvoClock::TimerId OrvoSystemClock::schedule(qint64 delayMicros, std::function<void()> callback) {
  const TimerId id = timers_->nextId++;
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  Timers* timers = timers_;
  // The entry leaves the table before the callback runs, so cancelling the same id from inside it
  // finds nothing. The timer is still emitting its signal here, hence deleteLater and not delete.
  QObject::connect(timer, &QTimer::timeout, timer, [timers, id, timer, callback = std::move(callback)]() {
    timers->live.erase(id);
    timer->deleteLater();
    callback();
  });
  timers_->live.emplace(id, timer);
  // Rounds up so that a timer is not asked to fire early: 1 microsecond becomes 1 ms and 1,500
  // become 2 ms.
  const qint64 millis = delayMicros <= 0 ? 0 : (delayMicros + 999) / 1000;
  timer->start(static_cast<int>(std::min<qint64>(millis, std::numeric_limits<int>::max())));
  return id;
}

void OrvoSystemClock::cancel(TimerId id) {
  auto it = timers_->live.find(id);
  if (it == timers_->live.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_->live.erase(it);
}

OrvoFakeClock::OrvoFakeClock(qint64 startMicros) : now_(startMicros) {}

OrvoClock::TimerId OrvoFakeClock::schedule(qint64 delayMicros, std::function<void()> callback) {
  const TimerId id = nextId_++;
  // The key is due time, then id, so callbacks due at the same moment run in the order they were
  // scheduled.
  timers_.emplace(std::make_pair(now_ + std::max<qint64>(delayMicros, 0), id), std::move(callback));
  return id;
}

void OrvoFakeClock::cancel(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      return;
    }
  }
}

void OrvoFakeClock::advance(qint64 micros) {
  const qint64 target = now_ + std::max<qint64>(micros, 0);
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    // The entry is taken out before its callback runs, so the callback may schedule or cancel
    // freely. What it schedules within the window runs in the same call: a 10-microsecond
    // repeating timer advanced by 25 from 0 ticks at 10 and 20, and the time ends at 25.
    auto node = timers_.extract(timers_.begin());
    now_ = std::max(now_, node.key().first);
    node.mapped()();
  }
  now_ = target;
}

OrvoClockTimer::OrvoClockTimer(OrvoClock& clock, QObject* parent)
    : QObject(parent), clock_(clock), clockAlive_(clock.liveness()) {}

OrvoClockTimer::~OrvoClockTimer() { stop(); }

void OrvoClockTimer::start(qint64 intervalMicros) {
  // Dropping the pending callback first leaves one schedule at a time, whose id is the one stop
  // cancels.
  stop();
  interval_ = intervalMicros;
  active_ = true;
  arm();
}

void OrvoClockTimer::stop() {
  // The clock may be destroyed before the timer; once its liveness token has expired, the
  // reference must not be touched.
  if (active_ && !clockAlive_.expired()) clock_.cancel(id_);
  active_ = false;
}

void OrvoClockTimer::arm() {
  id_ = clock_.schedule(interval_, [this]() {
    // State is settled before the signal goes out. A slot that calls stop thus cancels the tick
    // just armed, and a slot of a single-shot timer can start it again.
    if (singleShot_) {
      active_ = false;
    } else {
      arm();
    }
    Q_EMIT timeout();
  });
}

namespace {

// Takes 0 to 999,999 and writes three digits, or six when whole milliseconds do not suffice: 1,000
// gives .001 and 1,500 gives .001500.
QString fraction(qint64 micros) {
  const int ms = static_cast<int>(micros / 1000);
  const int us = static_cast<int>(micros % 1000);
  QString text = QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0'));
  if (us != 0) text += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
  return text;
}

QString isoOf(qint64 micros, bool utc) {
  qint64 seconds = micros / 1000000;
  qint64 rest = micros % 1000000;
  // Division truncates toward zero, so times before 1970 are moved to the second below: -1 becomes
  // second -1 with 999,999 microseconds, printed as 23:59:59.999999 on 31 December 1969 in UTC.
  if (rest < 0) {
    rest += 1000000;
    seconds -= 1;
  }
  const QDateTime time = utc ? QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
                             : QDateTime::fromSecsSinceEpoch(seconds);
  const QDate date = time.date();
  const int year = date.year();
  QString yearText;
  if (year >= 0 && year <= 9999) {
    yearText = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'));
  } else {
    // Years outside four digits get a sign and six digits, so 12345 is written +012345.
    yearText = (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
  }
  return yearText + date.toString(QStringLiteral("-MM-dd")) + time.time().toString(QStringLiteral("'T'HH:mm:ss")) +
         fraction(rest) + (utc ? QStringLiteral("Z") : QString());
}

}  // namespace

QString orvoIso8601Utc(qint64 micros) { return isoOf(micros, true); }
QString orvoIso8601Local(qint64 micros) { return isoOf(micros, false); }

std::optional<qint64> orvoParseIso8601(QStringView text) {
  static const QRegularExpression pattern(QStringLiteral(
      "\\A([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
      "(?:[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
      "( ?[zZ]| ?([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?\\z"));
  const QString input = text.toString();
  const auto match = pattern.match(input);
  if (!match.hasMatch()) return std::nullopt;
  // Parts left out count as zero, so a date alone means midnight.
  const auto number = [&](int group) { return match.capturedView(group).isEmpty() ? 0 : match.capturedView(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  if (!date.isValid()) return std::nullopt;
  const int hour = number(4), minute = number(5), second = number(6);
  // 24:00:00 is the end of the day, as ISO-8601 allows.
  const bool endOfDay = hour == 24 && minute == 0 && second == 0;
  if (!endOfDay && (hour > 23 || minute > 59 || second > 59)) return std::nullopt;
  qint64 micros = 0;
  const QStringView fractionText = match.capturedView(7);
  if (!fractionText.isEmpty()) {
    // The fraction is padded or cut to six digits: .5 gives 500,000 microseconds, and a seventh
    // digit is dropped without rounding.
    QString digits = fractionText.left(6).toString();
    while (digits.size() < 6) digits += QLatin1Char('0');
    micros = digits.toLongLong();
  }
  const bool hasZone = !match.capturedView(8).isEmpty();
  QDateTime base = hasZone ? QDateTime(date, QTime(0, 0), QTimeZone::utc()) : QDateTime(date, QTime(0, 0));
  qint64 seconds = base.toSecsSinceEpoch() + hour * 3600 + minute * 60 + second;
  if (!hasZone && !endOfDay) {
    // Local wall time: convert through QDateTime so daylight-saving offsets apply.
    seconds = QDateTime(date, QTime(hour, minute, second)).toSecsSinceEpoch();
  }
  // Only a numeric offset fills this group; Z needs no shift. The fields were counted as if in
  // UTC, so the offset is taken away: 12:00+02:00 becomes 10:00 UTC.
  if (!match.capturedView(9).isEmpty()) {
    const int offsetHours = number(10), offsetMinutes = number(11);
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    const qint64 offset = offsetHours * 3600 + offsetMinutes * 60;
    seconds -= match.capturedView(9) == u"-" ? -offset : offset;
  }
  // Years beyond about ±292,277 have no microsecond count in 64 bits.
  qint64 result = 0;
  if (__builtin_mul_overflow(seconds, qint64(1000000), &result) || __builtin_add_overflow(result, micros, &result)) {
    return std::nullopt;
  }
  return result;
}
