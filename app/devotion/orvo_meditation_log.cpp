/*
 * Adds up meditation time per local calendar day, keeps it as one JSON object in the preference
 * store and sums it for display. The days come from load(), which reads once however often it is
 * called; each record() waits for the record before it and for that load, adds its span and writes
 * the whole log again, so its saves never overlap. Loading is all or nothing: one bad entry leaves
 * the log empty, sets the open failure and stops later records from writing, which keeps the
 * stored text intact.
 */
#include "app/devotion/orvo_meditation_log.h"

#include <QtCore/QRegularExpression>
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"

const QString OrvoMeditationLog::kOpenFailure = QStringLiteral("Meditation history could not be opened.");
const QString OrvoMeditationLog::kSaveFailure = QStringLiteral("Meditation time could not be saved.");

namespace {

// Gives none only when the key is absent and throws when the store or the value cannot be read.
// Treating the second case as absent would start an empty log, and the next record would overwrite
// the stored history.
std::optional<QString> readMeditationPreference() {
  OrvoPreferences& preferences = OrvoPreferences::instance();
  if (preferences.loadState() == OrvoPreferences::LoadState::Unreadable) {
    throw OrvoStateError(QStringLiteral("Unable to read meditation time."));
  }
  std::optional<QString> text = preferences.getString(kOrvoMeditationTimeKey);
  // A value of another type is there but unreadable as the log.
  if (!text && preferences.contains(kOrvoMeditationTimeKey)) {
    throw OrvoStateError(QStringLiteral("Unable to read meditation time."));
  }
  return text;
}

QCoro::Task<void> writeMeditationPreference(QString text) {
  auto writing = OrvoPreferences::instance().setString(kOrvoMeditationTimeKey, text);
  if (!co_await writing) throw OrvoStateError(QStringLiteral("Unable to save meditation time."));
}

QDateTime localMidnight(const QDate& date) { return QDateTime(date, QTime(0, 0), Qt::LocalTime); }

}  // namespace

OrvoMeditationLog::OrvoMeditationLog() : OrvoMeditationLog(readMeditationPreference, writeMeditationPreference) {}

OrvoMeditationLog::OrvoMeditationLog(Reader reader, Writer writer)
    : reader_(std::move(reader)), writer_(std::move(writer)) {}

OrvoMeditationLog::~OrvoMeditationLog() = default;

OrvoMeditationLog& OrvoMeditationLog::shared() {
  static OrvoMeditationLog* log = new OrvoMeditationLog;  // kept until the process ends
  return *log;
}

QString OrvoMeditationLog::dayKey(const QDate& date) {
  return QString::number(date.year()) + u'-' + QStringLiteral("%1").arg(date.month(), 2, 10, QChar(u'0')) + u'-' +
         QStringLiteral("%1").arg(date.day(), 2, 10, QChar(u'0'));
}

std::optional<QDate> OrvoMeditationLog::dateOfKey(const QString& key) {
  static const QRegularExpression shape(
      QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,6})-(\\d{1,2})-(\\d{1,2})")));
  const QRegularExpressionMatch match = shape.match(key);
  if (!match.hasMatch()) return std::nullopt;
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  // 2026-02-30 and 2026-3-7 read as dates but do not write themselves back.
  if (!date.isValid() || dayKey(date) != key) return std::nullopt;
  return date;
}

QCoro::Task<void> OrvoMeditationLog::load() {
  // loading_ stays set after the load has ended, so a later call never reads the store again or
  // adds its days twice.
  if (!loading_) loading_ = orvoShareTask(runLoad());
  const OrvoCompletion<void> loading = *loading_;
  auto waiting = loading.wait();
  co_await waiting;
}

QCoro::Task<void> OrvoMeditationLog::runLoad() {
  try {
    const std::optional<QString> stored = reader_();
    if (stored) {
      const OrvoJson object = orvoJsonParseObject(stored->toUtf8(), kOpenFailure);
      QList<std::pair<QString, qint64>> accepted;
      for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = orvoJsonToQString(it.key());
        const OrvoJson& value = it.value();
        // is_number_integer() is true for unsigned values too; one above the qint64 maximum, such
        // as 9223372036854775808, would turn negative in get<qint64>(), so it is refused here.
        const bool integer = value.is_number_integer() &&
                             !(value.is_number_unsigned() &&
                               value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()));
        if (!dateOfKey(key) || !integer || value.get<qint64>() < 0) throw OrvoFormatError(kOpenFailure);
        accepted.append({key, value.get<qint64>()});
      }
      // Only a wholly valid log is taken.
      for (const auto& [key, millis] : accepted) add(key, millis);
    }
  } catch (...) {
    days_.clear();
    index_.clear();
    error_ = kOpenFailure;
  }
  Q_EMIT changed();
  co_return;
}

void OrvoMeditationLog::add(const QString& key, qint64 millis) {
  const auto found = index_.constFind(key);
  if (found == index_.constEnd()) {
    // The size before the append is the position the new day gets. Days are only appended or all
    // cleared together with the index, so stored positions stay right.
    index_.insert(key, days_.size());
    days_.append({key, millis});
    return;
  }
  qint64& stored = days_[*found].second;
  // Compared by subtraction because the sum itself could overflow; both numbers are non-negative.
  // With 5 left below the maximum, adding 10 stores the maximum.
  stored = millis > std::numeric_limits<qint64>::max() - stored ? std::numeric_limits<qint64>::max() : stored + millis;
}

QString OrvoMeditationLog::encode() const {
  OrvoJson object = OrvoJson::object();
  for (const auto& [key, millis] : days_) object[key.toStdString()] = millis;
  return QString::fromStdString(orvoJsonEncode(object));
}

QCoro::Task<void> OrvoMeditationLog::record(QDateTime start, qint64 durationMicros) {
  // The previous link is read and replaced before the first wait, so a record called meanwhile
  // queues behind this one.
  const OrvoCompletion<void> previous = writes_;
  const OrvoCompletion<void> link = orvoShareTask(runRecord(previous, std::move(start), durationMicros));
  writes_ = link;
  auto waiting = link.wait();
  co_await waiting;
}

QCoro::Task<void> OrvoMeditationLog::runRecord(OrvoCompletion<void> previous, QDateTime start,
                                               qint64 durationMicros) {
  try {
    auto waitingPrevious = previous.wait();
    co_await waitingPrevious;
  } catch (...) {
    // One record's failure never stops the next.
  }
  auto loading = load();
  co_await loading;
  // The text that failed to load is never overwritten.
  if (error_ == kOpenFailure) co_return;

  qint64 remaining = std::max<qint64>(0, durationMicros / 1000);
  QDateTime cursor = start.toLocalTime();
  // Ninety minutes from 23:30 are 5400000 ms: the first turn usually adds 1800000 to the starting
  // day, the second 3600000 to the next. A negative or sub-millisecond span adds nothing but is
  // still followed by a save.
  while (remaining > 0) {
    const QDateTime next = localMidnight(cursor.date().addDays(1));
    const qint64 untilNext = cursor.msecsTo(next);
    // A zone whose midnight does not move forward gets the rest in one piece.
    const qint64 chunk = untilNext > 0 ? std::min(remaining, untilNext) : remaining;
    add(dayKey(cursor.date()), chunk);
    cursor = next;
    remaining -= chunk;
  }

  // A failed save keeps the added time in memory, so the next record's save writes it as well.
  try {
    auto writing = writer_(encode());
    co_await writing;
    error_.clear();
  } catch (...) {
    error_ = kSaveFailure;
  }
  Q_EMIT changed();
}

QList<std::pair<QString, qint64>> OrvoMeditationLog::totals(const QDateTime& now) const {
  const QDate today = now.toLocalTime().date();
  // Weeks start on Monday, day 1: on Wednesday 1 April 2026 this gives 30 March, so the week's
  // total can exceed the month's.
  const QDate weekStart = today.addDays(1 - today.dayOfWeek());
  const QDate monthStart(today.year(), today.month(), 1);
  qint64 day = 0, week = 0, month = 0, all = 0;
  for (const auto& [key, millis] : days_) {
    const std::optional<QDate> date = dateOfKey(key);
    // A day after today, possible once the clock has been set back, counts in none of the totals.
    if (!date || *date > today) continue;
    all += millis;
    if (*date >= monthStart) month += millis;
    if (*date >= weekStart) week += millis;
    if (*date == today) day += millis;
  }
  return {{QStringLiteral("Today"), day},
          {QStringLiteral("This week"), week},
          {QStringLiteral("This month"), month},
          {QStringLiteral("All time"), all}};
}
