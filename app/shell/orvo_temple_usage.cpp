/*
 * Keeps per-destination counts and last-opened times in memory and mirrors them, with the faves
 * flag, to three preference keys. record and setFavesEnabled await the single shared restore,
 * change the state, emit changed and queue a snapshot write. The writes form a chain through
 * saving_, where a step starts after the one before it has ended, so the newest snapshot lands
 * last. Separately, one timer emits changed when the earliest recent visit passes the 72-hour
 * mark.
 */
#include "app/shell/orvo_temple_usage.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"

namespace {

const QString kUnreadable = QStringLiteral("The stored Rodoze Dizor usage is not JSON.");

// Every inner member whose value is a whole number above 0; anything else is dropped.
OrvoTempleUsage::Table tableOf(const OrvoJson& object) {
  OrvoTempleUsage::Table table;
  if (!object.is_object()) return table;
  for (const auto& [section, inner] : object.items()) {
    if (!inner.is_object()) continue;
    QHash<QString, qint64> values;
    for (const auto& [destination, value] : inner.items()) {
      // The unsigned test comes first because nlohmann's is_number_integer is also true for
      // unsigned values. A number above the qint64 maximum is dropped here; read as signed it
      // would turn negative.
      if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > 0 && number <= std::uint64_t(std::numeric_limits<qint64>::max())) {
          values.insert(orvoJsonToQString(destination), qint64(number));
        }
      } else if (value.is_number_integer() && value.get<std::int64_t>() > 0) {
        values.insert(orvoJsonToQString(destination), value.get<std::int64_t>());
      }
    }
    table.insert(orvoJsonToQString(section), values);
  }
  return table;
}

QString encode(const OrvoTempleUsage::Table& table) {
  OrvoJson object = OrvoJson::object();
  QStringList sections = table.keys();
  sections.sort();
  for (const QString& section : sections) {
    OrvoJson inner = OrvoJson::object();
    const QHash<QString, qint64>& values = table.value(section);
    QStringList destinations = values.keys();
    destinations.sort();
    for (const QString& destination : destinations) inner[destination.toStdString()] = values.value(destination);
    object[section.toStdString()] = std::move(inner);
  }
  return QString::fromUtf8(orvoJsonEncodeBytes(object));
}

// Older suites named their sections differently; their counts move to today's sections.
QString migratedSection(const QString& section, const QString& destination) {
  if (section == QLatin1String("Personal") &&
      (destination == QLatin1String("Calendar") || destination == QLatin1String("Journal"))) {
    return QStringLiteral("Productivity");
  }
  // This must come before the rename table: the general entry for Apps would send the destination
  // to System & Apps instead.
  if (section == QLatin1String("Apps") && destination == QLatin1String("Zivaruru Razu Virer")) {
    return QStringLiteral("Faith & Worship");
  }
  static const QHash<QString, QString> renamed{
      {"Tools", "Tools & Media"},       {"Media", "Tools & Media"},      {"Health & Fitness", "Personal"},
      {"Navigation", "Personal"},       {"University", "Productivity"}, {"File Manager", "System & Apps"},
      {"Apps", "System & Apps"},        {"System", "System & Apps"},
  };
  return renamed.value(section, section);
}

OrvoTempleUsage::Table migrated(const OrvoTempleUsage::Table& counts) {
  OrvoTempleUsage::Table next;
  for (auto section = counts.cbegin(); section != counts.cend(); ++section) {
    for (auto entry = section->cbegin(); entry != section->cend(); ++entry) {
      // Adds instead of assigning, since several old sections can fold into one: Tools/X with 3
      // and Media/X with 2 become Tools & Media/X with 5.
      next[migratedSection(section.key(), entry.key())][entry.key()] += entry.value();
    }
  }
  return next;
}

// State encoded at the moment of the save, so that changes made while the step waits its turn do
// not leak into it.
struct Snapshot {
  QString clicks;
  QString lastUsed;
  bool faves = false;
};

// One write step of the chain: waits for the step before it, then writes this state.
QCoro::Task<void> writeAfter(OrvoCompletion<void> previous, OrvoCompletion<void> done,
                             std::function<OrvoPreferences*()> preferences, Snapshot snapshot) {
  try {
    co_await previous.wait();
  } catch (...) {
  }
  try {
    // Fetched only after the wait: if the record has been destroyed meanwhile, the callback
    // returns null and the step ends in the log.
    OrvoPreferences* store = preferences();
    if (!store) throw OrvoStateError(QStringLiteral("The preference store is unavailable."));
    const bool clicks = co_await store->setString(QString::fromLatin1(OrvoTempleUsage::kClicksKey), snapshot.clicks);
    const bool times = co_await store->setString(QString::fromLatin1(OrvoTempleUsage::kLastUsedKey), snapshot.lastUsed);
    const bool faves = co_await store->setBool(QString::fromLatin1(OrvoTempleUsage::kFavesKey), snapshot.faves);
    if (!clicks || !times || !faves) orvoLog("Temple", QStringLiteral("Rodoze Dizor usage could not be saved."));
  } catch (...) {
    orvoLog("Temple", QStringLiteral("Rodoze Dizor usage could not be saved: ") +
                          orvoFailureTypeName(std::current_exception()));
  }
  // Completed after a failure too; otherwise later steps and callers of saved() would wait for
  // ever.
  done.complete();
}

}  // namespace

OrvoTempleUsage::OrvoTempleUsage(Inputs inputs, QObject* parent)
    : QObject(parent),
      clock_(inputs.clock ? inputs.clock : &OrvoClock::system()),
      preferencesSource_(std::move(inputs.preferences)) {}

OrvoTempleUsage::~OrvoTempleUsage() { dispose(); }

OrvoTempleUsage& OrvoTempleUsage::shared() {
  static OrvoTempleUsage* usage = new OrvoTempleUsage;  // lives as long as the process
  return *usage;
}

OrvoPreferences* OrvoTempleUsage::preferences() {
  // Not kept: the process-wide store follows the folders, which a test program moves per test.
  if (!preferencesSource_) return &OrvoPreferences::instance();
  if (!preferences_) preferences_ = preferencesSource_();
  return preferences_;
}

QCoro::Task<void> OrvoTempleUsage::load() {
  if (!loading_) loading_ = orvoShareTask(restore());
  const OrvoCompletion<void> loading = *loading_;
  co_await loading.wait();
}

QCoro::Task<void> OrvoTempleUsage::restore() {
  QPointer<OrvoTempleUsage> self(this);
  try {
    OrvoPreferences* store = preferences();
    if (disposed_) co_return;
    if (!store) throw OrvoStateError(QStringLiteral("The preference store is unavailable."));
    favesEnabled_ = store->getBool(QString::fromLatin1(kFavesKey)).value_or(false);
    // A nested try, so that unreadable times leave lastUsed_ as it was and the counts are still
    // restored.
    try {
      const QString times = store->getString(QString::fromLatin1(kLastUsedKey)).value_or(QStringLiteral("{}"));
      lastUsed_ = tableOf(orvoJsonParse(times.toUtf8(), kUnreadable));
    } catch (...) {
      orvoLog("Temple", QStringLiteral("Temple recent visits could not be restored: ") +
                            orvoFailureTypeName(std::current_exception()));
    }
    scheduleExpiry();
    // Sent before the counts are read, so listeners get the flag and times even when the counts
    // are missing or unreadable.
    Q_EMIT changed();
    const std::optional<QString> counts = store->getString(QString::fromLatin1(kClicksKey));
    if (!counts) co_return;
    const OrvoJson decoded = orvoJsonParse(counts->toUtf8(), kUnreadable);
    if (!decoded.is_object()) co_return;
    clicks_ = migrated(tableOf(decoded));
    Q_EMIT changed();
  } catch (...) {
    orvoLog("Temple", QStringLiteral("Rodoze Dizor usage could not be restored: ") +
                          orvoFailureTypeName(std::current_exception()));
  }
}

QCoro::Task<void> OrvoTempleUsage::record(QString section, QString destination) {
  QPointer<OrvoTempleUsage> self(this);
  // Loading first keeps the restore from replacing clicks_ after this opening was counted. The
  // object may be destroyed or disposed during the wait, hence the check that follows.
  co_await load();
  if (!self || self->disposed_) co_return;
  self->clicks_[section][destination] += 1;
  self->lastUsed_[section][destination] = self->clock().nowMillis();
  self->scheduleExpiry();
  Q_EMIT self->changed();
  self->save();
  co_await self->saved();
}

QCoro::Task<void> OrvoTempleUsage::setFavesEnabled(bool enabled) {
  QPointer<OrvoTempleUsage> self(this);
  co_await load();
  if (!self || self->disposed_) co_return;
  self->favesEnabled_ = enabled;
  Q_EMIT self->changed();
  self->save();
  co_await self->saved();
}

// Makes its own completion the new tail before starting the write, so a second save waits for the
// first and an older snapshot cannot overwrite a newer one.
void OrvoTempleUsage::save() {
  OrvoCompletion<void> next;
  const OrvoCompletion<void> previous = saving_;
  saving_ = next;
  QPointer<OrvoTempleUsage> self(this);
  std::function<OrvoPreferences*()> store = [self]() -> OrvoPreferences* { return self ? self->preferences() : nullptr; };
  // The returned task is not kept: a QCoro task starts at once and runs on without its handle, and
  // this one owns its arguments by value.
  writeAfter(previous, next, std::move(store), Snapshot{encode(clicks_), encode(lastUsed_), favesEnabled_});
}

QCoro::Task<void> OrvoTempleUsage::saved() const {
  const OrvoCompletion<void> tail = saving_;
  co_await tail.wait();
}

int OrvoTempleUsage::destinationCount(const QString& section, const QString& destination) const {
  return int(clicks_.value(section).value(destination, 0));
}

qint64 OrvoTempleUsage::lastUsed(const QString& section, const QString& destination) const {
  return lastUsed_.value(section).value(destination, 0);
}

bool OrvoTempleUsage::usedRecently(const QString& section, const QString& destination) const {
  const qint64 at = lastUsed(section, destination);
  if (at <= 0) return false;
  const qint64 age = clock().nowMillis() - at;
  // A visit 259,199,999 ms old is recent, one of 259,200,000 ms is not.
  return age >= 0 && age < kRecentMillis;
}

// Replaces any pending timer with one for the nearest future expiry. Firing emits changed, so
// listeners can ask usedRecently again, and then arms the timer for the next visit to expire.
void OrvoTempleUsage::scheduleExpiry() {
  if (expiryTimer_) clock().cancel(*expiryTimer_);
  expiryTimer_.reset();
  if (disposed_) return;
  const qint64 now = clock().nowMillis();
  std::optional<qint64> earliest;
  for (const QHash<QString, qint64>& section : std::as_const(lastUsed_)) {
    for (const qint64 at : section) {
      const qint64 expiry = at + kRecentMillis;
      // Expiries already reached are skipped; they would give a zero or negative delay and keep
      // the timer firing.
      if (expiry > now && (!earliest || expiry < *earliest)) earliest = expiry;
    }
  }
  if (!earliest) return;
  QPointer<OrvoTempleUsage> self(this);
  expiryTimer_ = clock().schedule((*earliest - now) * 1000, [self] {
    if (!self || self->disposed_) return;
    // Cleared first, so the rescheduling below does not cancel a timer that has already fired.
    self->expiryTimer_.reset();
    Q_EMIT self->changed();
    self->scheduleExpiry();
  });
}

void OrvoTempleUsage::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (expiryTimer_) clock().cancel(*expiryTimer_);
  expiryTimer_.reset();
  // Null receiver and slot act as wildcards, so this removes every listener's connection to
  // changed.
  disconnect(this, &OrvoTempleUsage::changed, nullptr, nullptr);
}
