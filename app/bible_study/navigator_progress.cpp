/*
 * Counts interactions and active study time for one owner and turns the total into a rank. Opening
 * checks the stored record and the current owner; each interaction then settles the running
 * window, opens a new one and makes sure a timer is ticking. Ticks move elapsed time into the
 * total, and the tick that finds the window run out ends the timer and saves. Clock values are in
 * microseconds, the total in milliseconds.
 */
#include "app/bible_study/navigator_progress.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"

namespace {

constexpr qint64 kProgressWindowMicros = 15000000;
constexpr qint64 kProgressTickMicros = 1000000;

const QString& progressInvalid() {
  static const QString sentence = QStringLiteral("Didedevad progress is invalid.");
  return sentence;
}

// Unsigned values are compared as unsigned, so a number above the signed 64-bit range is refused
// instead of wrapping: 18446744073709551615 read as signed would be -1. The unsigned branch needs
// a max that is not negative.
bool isIntegerIn(const OrvoJson& value, qint64 min, qint64 max) {
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) {
    const std::uint64_t number = value.get<std::uint64_t>();
    return number <= std::uint64_t(max) && (min <= 0 || number >= std::uint64_t(min));
  }
  const qint64 number = value.get<std::int64_t>();
  return number >= min && number <= max;
}

}  // namespace

QString NavigatorProgress::preferenceKeyFor(const QString& owner) {
  return QStringLiteral("navigator.progress.v1.") + orvoAccountKey(owner.isEmpty() ? std::nullopt
                                                                                   : std::optional<QString>(owner));
}

QCoro::Task<std::shared_ptr<NavigatorProgress>> NavigatorProgress::open(OwnerGetter ownerGetter, QString owner,
                                                                        OrvoPreferences& preferences,
                                                                        OrvoClock& clock) {
  const QString key = preferenceKeyFor(owner);
  // A store that cannot be read is not an empty record: opening fails, so nothing overwrites it.
  if (preferences.reload() == OrvoPreferences::LoadState::Unreadable) throw OrvoFormatError(progressInvalid());
  qint64 milliseconds = 0;
  qint64 clicks = 0;
  // A missing key is a new record starting at zero; a key whose value is not a string is an error.
  if (preferences.contains(key)) {
    const std::optional<QString> stored = preferences.getString(key);
    if (!stored) throw OrvoFormatError(progressInvalid());
    const OrvoJson record = orvoJsonParse(stored->toUtf8(), progressInvalid());
    if (!record.is_object() || !record.contains("version") || !isIntegerIn(record["version"], 1, 1) ||
        !record.contains("milliseconds") || !isIntegerIn(record["milliseconds"], 0, kMaxMilliseconds) ||
        !record.contains("clicks") || !isIntegerIn(record["clicks"], 0, std::numeric_limits<qint64>::max())) {
      throw OrvoFormatError(progressInvalid());
    }
    milliseconds = record["milliseconds"].get<std::int64_t>();
    clicks = record["clicks"].get<std::int64_t>();
  }
  // Checked after the read, so a record is not handed out for an account that is no longer
  // current. The null test comes first because calling an empty std::function throws.
  if (!ownerGetter || ownerGetter() != owner) throw OrvoStateError(QStringLiteral("Didedevad account changed."));
  // Uses new because the constructor is private and std::make_shared could not reach it.
  co_return std::shared_ptr<NavigatorProgress>(
      new NavigatorProgress(std::move(ownerGetter), std::move(owner), preferences, clock, milliseconds, clicks));
}

// The key is computed from owner_, not from the parameter, which has been moved from by then; this
// relies on owner_ being declared before preferenceKey_.
NavigatorProgress::NavigatorProgress(OwnerGetter ownerGetter, QString owner, OrvoPreferences& preferences,
                                     OrvoClock& clock, qint64 milliseconds, qint64 clicks)
    : owner_(std::move(owner)),
      ownerGetter_(std::move(ownerGetter)),
      preferences_(preferences),
      clock_(clock),
      preferenceKey_(preferenceKeyFor(owner_)),
      milliseconds_(milliseconds),
      clicks_(clicks) {}

NavigatorProgress::~NavigatorProgress() = default;

// False once disposed or when the getter names another owner; from then on neither time nor clicks
// are counted here.
bool NavigatorProgress::isCurrent() const { return !disposed_ && ownerGetter_ && ownerGetter_() == owner_; }

// Adds the time from activeSince_ up to now or the window's end, whichever is earlier. For a
// window opened at 0 s, a call at 1 s adds 1000 ms and moves activeSince_ to 1 s; a call at 16 s
// adds only the 14 s left and clears both ends. The two ends are set and cleared together.
void NavigatorProgress::settle(qint64 now) {
  if (!activeSince_ || !activeUntil_) return;
  const qint64 end = now < *activeUntil_ ? now : *activeUntil_;
  // If the clock has gone back, nothing is added and activeSince_ stays where it is.
  if (end > *activeSince_) {
    // The cap keeps the total within the range that open() accepts when it reads the record again.
    milliseconds_ = std::min(kMaxMilliseconds, milliseconds_ + (end - *activeSince_) / 1000);
  }
  if (now < *activeUntil_) {
    if (end > *activeSince_) activeSince_ = end;
  } else {
    activeSince_.reset();
    activeUntil_.reset();
  }
}

void NavigatorProgress::observeInteraction() {
  if (!isCurrent()) return;
  const qint64 now = clock_.nowMicros();
  // Must come before the window is replaced, or the time since the last tick would be lost. With
  // interactions at 0 s and 10 s, the first 10 s are counted and the window then ends at 25 s.
  settle(now);
  ++clicks_;
  activeSince_ = now;
  activeUntil_ = now + kProgressWindowMicros;
  if (!timer_) {
    timer_ = new OrvoClockTimer(clock_, this);
    connect(timer_, &OrvoClockTimer::timeout, this, [this] { tick(); });
    timer_->start(kProgressTickMicros);
  }
  Q_EMIT changed();
}

void NavigatorProgress::cancelTimer() {
  if (!timer_) return;
  timer_->stop();
  // Deleted later because tick() can get here from this timer's own signal; clearing the pointer
  // lets the next interaction start a new timer.
  timer_->deleteLater();
  timer_ = nullptr;
}

void NavigatorProgress::tick() {
  // After an account change, the unsettled rest of the window is dropped, and the totals so far
  // are saved under the old owner's key.
  if (!isCurrent()) {
    stop();
    return;
  }
  settle(clock_.nowMicros());
  // settle() has cleared the window, so there is nothing left to time. Ticks inside an open window
  // do not write to the store.
  if (!activeSince_) {
    cancelTimer();
    (void)save();  // a failed write leaves the totals for the next save
  }
  Q_EMIT changed();
}

// The window stays open and the timer keeps running; only the time up to now is moved into the
// total.
QCoro::Task<void> NavigatorProgress::flush() {
  if (isCurrent()) settle(clock_.nowMicros());
  const OrvoCompletion<void> saved = save();
  auto waiting = saved.wait();
  co_await waiting;
}

void NavigatorProgress::stop() {
  if (isCurrent()) settle(clock_.nowMicros());
  activeSince_.reset();
  activeUntil_.reset();
  cancelTimer();
  (void)save();
}

void NavigatorProgress::dispose() {
  if (disposed_) return;
  // Must run before disposed_ is set, since isCurrent() would then be false and the last part of
  // the window would not be counted.
  stop();
  disposed_ = true;
  disconnect(this, &NavigatorProgress::changed, nullptr, nullptr);
}

// Takes the totals as they are now and queues the write behind the previous one, so records reach
// the store in the order of the calls.
OrvoCompletion<void> NavigatorProgress::save() {
  OrvoJson record = OrvoJson::object();
  record["version"] = 1;
  record["milliseconds"] = milliseconds_;
  record["clicks"] = clicks_;
  const QString text = QString::fromStdString(orvoJsonEncode(record));
  // Everything is passed as a parameter because the coroutine outlives this lambda object;
  // captures would die with it, while parameters live in the coroutine's frame.
  const auto link = [](OrvoCompletion<void> previous, OrvoPreferences* preferences, QString key,
                       QString value) -> QCoro::Task<void> {
    // An earlier failure belongs to whoever waited for that save and must not block this one,
    // which carries newer totals.
    try {
      auto waiting = previous.wait();
      co_await waiting;
    } catch (...) {
    }
    try {
      auto writing = preferences->setString(key, value);
      const bool stored = co_await writing;
      if (!stored) throw OrvoStateError(QStringLiteral("Progress could not be saved."));
    } catch (...) {
      preferences->reload();
      throw;
    }
  };
  saveChain_ = orvoShareTask(link(saveChain_, &preferences_, preferenceKey_, text));
  return saveChain_;
}

const QList<int>& NavigatorProgress::thresholds() {
  static const QList<int> values{125, 250, 500, 1000};
  return values;
}

const QStringList& NavigatorProgress::ranks() {
  static const QStringList names{QStringLiteral("Wanderer"), QStringLiteral("Journeyer"), QStringLiteral("Traveler"),
                                 QStringLiteral("Explorer"), QStringLiteral("Architect")};
  return names;
}

// The number of thresholds reached is the index of the rank, so there must be one more rank than
// thresholds. 300 hours reaches 125 and 250, giving index 2, "Traveler".
QString NavigatorProgress::rankForHours(double hours) {
  qsizetype reached = 0;
  for (const int threshold : thresholds()) {
    if (hours >= threshold) ++reached;  // NaN reaches none
  }
  return ranks().at(reached);
}

std::optional<int> NavigatorProgress::nextHours() const {
  const double current = hours();
  // Strictly less, to match the rank: at exactly 250 hours that rank is reached and the next goal
  // is 500. Past the last threshold there is none.
  for (const int threshold : thresholds()) {
    if (current < threshold) return threshold;
  }
  return std::nullopt;
}

// Progress between the threshold below and the next one, with 0 as the start of the first step. At
// 300 hours the step runs from 250 to 500, so the result is 50 / 250 = 0.2.
double NavigatorProgress::fraction() const {
  const std::optional<int> next = nextHours();
  if (!next) return 1.0;
  int previous = 0;
  for (const int threshold : thresholds()) {
    if (threshold < *next) previous = threshold;
  }
  return std::clamp((hours() - previous) / double(*next - previous), 0.0, 1.0);
}
