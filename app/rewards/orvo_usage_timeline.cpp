/*
 * Keeps closed stretches in intervals_ plus at most one open stretch, whose start and window end
 * are either both set or both empty. click() and stop() run tick() first, which closes what has
 * run out and drops what is too old. Readers leave that state alone: intervals() merges closed and
 * open stretches, and both the day's total and the saved file are built from its result. File work
 * runs in the background on copies of its inputs.
 */
#include "app/rewards/orvo_usage_timeline.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_worker.h"

namespace {

constexpr qint64 kUsageFileCap = 8 * 1024 * 1024;

// Local midnight at the start of the day `micros` falls on, and the next one.
qint64 usageDayStart(qint64 micros) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime).date();
  // startOfDay gives the first moment that exists on that day, which is later than 00:00 where a
  // clock change skips midnight.
  return day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

qint64 usageNextDayStart(qint64 micros) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime).date();
  // Adds a calendar day, not 24 hours, since a day with a clock change is longer or shorter.
  return day.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// The file's kept entries, in file order.
QList<OrvoUsageInterval> usageEntriesOf(const QByteArray& bytes, qint64 now) {
  const nlohmann::ordered_json top = orvoJsonParseOrNull(bytes);
  // One entry over the limit rejects the whole file instead of cutting it short.
  if (!top.is_array() || top.size() > size_t(OrvoUsageTimeline::kMostEntries)) return {};
  const auto timeOf = [](const nlohmann::ordered_json& entry, const char* key) -> std::optional<qint64> {
    const auto found = entry.find(key);
    if (found == entry.end()) return std::nullopt;
    const QString text = found->is_string() ? orvoJsonToQString(found->get_ref<const std::string&>())
                                            : QString::fromStdString(orvoJsonEncode(*found));
    return orvoParseIso8601(text);
  };
  QList<OrvoUsageInterval> kept;
  for (const nlohmann::ordered_json& entry : top) {
    if (!entry.is_object()) continue;
    const std::optional<qint64> start = timeOf(entry, "start");
    const std::optional<qint64> end = timeOf(entry, "end");
    if (!start || !end) continue;
    // An entry must run forwards, end no later than now, last at most 24 hours and end less than
    // 48 hours ago; one that fails is skipped alone.
    if (*start >= *end || *end > now || *end - *start > OrvoUsageTimeline::kLongestEntryMicros ||
        *end <= now - OrvoUsageTimeline::kKeptMicros) {
      continue;
    }
    kept.append({*start, *end});
  }
  return kept;
}

}  // namespace

OrvoUsageTimeline::OrvoUsageTimeline(OrvoClock& clock)
    : clock_(clock), clockAlive_(clock.liveness()), lastSeen_(clock.nowMicros()) {}

void OrvoUsageTimeline::click() {
  tick();
  const qint64 now = clock_.nowMicros();
  // A click inside the window only moves its end: clicks at 100 s and 110 s make one stretch that
  // runs out at 125 s.
  if (!openStart_) openStart_ = now;
  activeUntil_ = now + kActiveWindowMicros;
}

void OrvoUsageTimeline::tick() {
  const qint64 now = clock_.nowMicros();
  if (openStart_ && now < lastSeen_) {
    // The wall clock went back: what was open ends where it was last seen.
    closeAt(std::min(lastSeen_, *activeUntil_));
  }
  // Set after the comparison above, which could not see a step back otherwise.
  lastSeen_ = now;
  // Ends at the window's end, however late the tick: a click at 0 s and a tick at 60 s record 15
  // s.
  if (activeUntil_ && now >= *activeUntil_) closeAt(*activeUntil_);
  const qint64 oldest = now - kKeptMicros;
  intervals_.removeIf([oldest](const OrvoUsageInterval& interval) { return interval.end < oldest; });
}

void OrvoUsageTimeline::stop() {
  tick();
  if (openStart_) closeAt(clock_.nowMicros());
}

void OrvoUsageTimeline::closeAt(qint64 at) {
  if (openStart_ && at > *openStart_) intervals_.append({*openStart_, at});
  openStart_.reset();
  activeUntil_.reset();
}

bool OrvoUsageTimeline::isActive() const { return activeUntil_ && clock_.nowMicros() < *activeUntil_; }

QList<OrvoUsageInterval> OrvoUsageTimeline::intervals() const {
  QList<OrvoUsageInterval> all = intervals_;
  if (openStart_) all.append({*openStart_, std::min(clock_.nowMicros(), *activeUntil_)});
  std::stable_sort(all.begin(), all.end(),
                   [](const OrvoUsageInterval& a, const OrvoUsageInterval& b) { return a.start < b.start; });
  QList<OrvoUsageInterval> merged;
  for (const OrvoUsageInterval& interval : all) {
    if (interval.start >= interval.end) continue;
    // The sort by start makes it enough to compare with the last merged stretch. Touching
    // stretches join too, so pieces cut at midnight for the file become one again.
    if (!merged.isEmpty() && interval.start <= merged.last().end) {
      merged.last().end = std::max(merged.last().end, interval.end);
    } else {
      merged.append(interval);
    }
  }
  return merged;
}

qint64 OrvoUsageTimeline::todayMilliseconds() const {
  const qint64 midnight = usageDayStart(clock_.nowMicros());
  qint64 total = 0;
  for (const OrvoUsageInterval& interval : intervals()) {
    // Only the part since midnight counts: 23:50 to 00:10 adds 600,000 ms.
    const qint64 start = std::max(interval.start, midnight);
    if (interval.end > start) total += (interval.end - start) / 1000;
  }
  return total;
}

QByteArray OrvoUsageTimeline::fileBytes() const {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const OrvoUsageInterval& interval : intervals()) {
    qint64 from = interval.start;
    while (from < interval.end) {
      const qint64 to = std::min(usageNextDayStart(from), interval.end);
      entries.push_back({{"start", orvoJsonText(orvoIso8601Local(from))}, {"end", orvoJsonText(orvoIso8601Local(to))}});
      from = to;
    }
  }
  return orvoJsonEncodeBytes(entries);
}

QCoro::Task<void> OrvoUsageTimeline::save(QString path) const {
  // Built before the background work starts, so the worker never reads this object.
  const QByteArray bytes = fileBytes();
  auto write = [path, bytes] {
    orvoEnsurePrivateDirectory(QFileInfo(path).path());
    orvoAtomicWriteFile(path, bytes, OrvoFileMode::Private, QStringLiteral(".tmp"));
  };
  QCoro::Task<void> writing = orvoInBackground(std::move(write));
  co_await std::move(writing);
}

QCoro::Task<void> OrvoUsageTimeline::restore(QString path) {
  const qint64 now = clock_.nowMicros();
  auto read = [path, now] {
    const OrvoFileRead file = orvoReadFile(path, kUsageFileCap);
    return file.ok() ? usageEntriesOf(file.bytes, now) : QList<OrvoUsageInterval>();
  };
  QCoro::Task<QList<OrvoUsageInterval>> reading = orvoInBackground(std::move(read));
  const QList<OrvoUsageInterval> kept = co_await std::move(reading);
  // If the clock went away during the read, the result is dropped and intervals_ stays as it was.
  if (clockAlive_.expired()) co_return;
  // Overlaps may stay here, since intervals() sorts and merges.
  intervals_ = kept + intervals_;
}
