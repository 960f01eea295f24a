/*
 * Keeps one account's job searches on the local disk, each as JSON text under its own key in a
 * preferences file. OrvoSavedJobSearch converts a search to and from that JSON and makes changed
 * copies, and OrvoJobsHistory saves and loads them. Histories with the same file path share one
 * store, and a key prefix derived from the uid separates the accounts within it. Saving and
 * loading both check that the account is current before and after fetching the store.
 */
#include "app/jobs/orvo_jobs_history.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <algorithm>
#include <cerrno>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_environment.h"

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void unreadableSearch() { throw OrvoFormatError(QStringLiteral("Unreadable saved search.")); }

}  // namespace

// The start time doubles as the id: 1700000000000000 gives "1700000000000000". Two searches
// started with the same microsecond value would share an id, and so a storage key.
OrvoSavedJobSearch OrvoSavedJobSearch::started(qint64 micros, Json filters) {
  OrvoSavedJobSearch search;
  search.id = QString::number(micros);
  search.createdAtMicros = micros;
  search.filters = std::move(filters);
  return search;
}

OrvoSavedJobSearch OrvoSavedJobSearch::fromMap(const Json& map) {
  if (!map.is_object()) unreadableSearch();
  const auto version = map.find("version");
  const auto id = map.find("id");
  const auto filters = map.find("filters");
  const auto jobs = map.find("jobs");
  const auto cursor = map.find("cursor");
  // The number must be stored as an integer: 1 passes, while 1.0 and "1" are refused before the
  // value is compared.
  if (version == map.end() || !version->is_number_integer() || version->get<qint64>() != 1) unreadableSearch();
  if (id == map.end() || !id->is_string() || filters == map.end() || !filters->is_object() || jobs == map.end() ||
      !jobs->is_array() || cursor == map.end() || !cursor->is_string()) {
    unreadableSearch();
  }
  OrvoSavedJobSearch search;
  search.id = orvoJsonToQString(id->get_ref<const std::string&>());
  search.cursor = orvoJsonToQString(cursor->get_ref<const std::string&>());
  // The date has its own message and is looked at after the other members, so an entry lacking
  // both date and cursor reports "Unreadable saved search.".
  const auto created = map.find("createdAt");
  if (created == map.end() || !created->is_string()) throw OrvoFormatError(QStringLiteral("Invalid saved search date."));
  const std::optional<qint64> micros = orvoParseIso8601(orvoJsonToQString(created->get_ref<const std::string&>()));
  if (!micros) throw OrvoFormatError(QStringLiteral("Invalid saved search date."));
  search.createdAtMicros = *micros;
  search.filters = *filters;
  for (const Json& entry : *jobs) {
    if (!entry.is_object()) throw OrvoFormatError(QStringLiteral("Invalid job listing."));
    // A listing that fails to read fails the whole search, as its exception is not caught here.
    search.jobs << OrvoJob::fromMap(entry);
  }
  const auto reports = map.find("reports");
  // Reports are optional: an entry where they are absent or null still loads.
  if (reports != map.end() && !reports->is_null()) {
    if (!reports->is_object()) throw OrvoFormatError(QStringLiteral("Invalid saved company reports."));
    for (auto it = reports->begin(); it != reports->end(); ++it) {
      // Only the object shape is checked here. The contents are kept as stored and are not read as
      // a company report.
      if (!it.value().is_object()) throw OrvoFormatError(QStringLiteral("Invalid saved company reports."));
      search.reports[it.key()] = it.value();
    }
  }
  return search;
}

Json OrvoSavedJobSearch::toMap() const {
  Json map = Json::object();
  map["version"] = 1;
  map["id"] = orvoJsonText(id);
  map["createdAt"] = orvoJsonText(orvoIso8601Utc(createdAtMicros));
  map["filters"] = filters;
  Json list = Json::array();
  for (const OrvoJob& job : jobs) list.push_back(job.toMap());
  map["jobs"] = std::move(list);
  map["cursor"] = orvoJsonText(cursor);
  // Reports that are not an object, such as null, are written as {}, which fromMap accepts.
  map["reports"] = reports.is_object() ? reports : Json::object();
  return map;
}

OrvoSavedJobSearch OrvoSavedJobSearch::withResults(QList<OrvoJob> shown, QString next) const {
  OrvoSavedJobSearch copy = *this;
  copy.jobs = std::move(shown);
  copy.cursor = std::move(next);
  return copy;
}

// Works on a copy and leaves this search as it was. A second report for the same job id replaces
// the first.
OrvoSavedJobSearch OrvoSavedJobSearch::withReport(const QString& jobId, Json report) const {
  OrvoSavedJobSearch copy = *this;
  copy.reports[jobId.toStdString()] = std::move(report);
  return copy;
}

OrvoJobsHistory::OrvoJobsHistory(const QString& uid, std::function<bool()> isCurrent, QString filePath)
    : isCurrent_(std::move(isCurrent)), filePath_(filePath.isEmpty() ? defaultFilePath() : std::move(filePath)) {
  // The digest always has 64 hex digits, so all prefixes are equally long and one account's prefix
  // cannot be the beginning of another's. Changing the prefix would hide the searches already
  // saved.
  const QByteArray digest = QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex();
  prefix_ = QStringLiteral("orvo_jobs_history_v1_") + QString::fromLatin1(digest) + QLatin1Char('_');
}

OrvoJobsHistory::OrvoJobsHistory(const OrvoJobsService& service, QString filePath)
    : OrvoJobsHistory(service.uid, service.isCurrent, std::move(filePath)) {}

// Percent-encoding leaves only ASCII, which makes the Latin-1 conversion lossless, and keeps
// different ids apart: "a b" becomes "a%20b".
QString OrvoJobsHistory::keyOf(const QString& id) const {
  return prefix_ + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// A missing callback counts as a changed account; calling an empty std::function would throw
// bad_function_call instead.
void OrvoJobsHistory::check() const {
  if (!isCurrent_ || !isCurrent_()) throw OrvoStateError(QStringLiteral("Account changed. Open Jobs again."));
}

// Answers an empty path when the process has no configuration folder.
QString OrvoJobsHistory::defaultFilePath() {
  const std::optional<QString> config = OrvoFolders::fromProcess().orvoConfig();
  return config ? *config + QStringLiteral("/jobs-history.json") : QString();
}

// The stores stay in a static table without a lock, so calls have to come from one thread.
std::shared_ptr<OrvoPreferences> OrvoJobsHistory::storeFor(const QString& filePath) {
  // One store per file, so two pages never write over each other's newer entries.
  static QHash<QString, std::shared_ptr<OrvoPreferences>> stores;
  std::shared_ptr<OrvoPreferences>& store = stores[filePath];
  if (!store) store = std::make_shared<OrvoPreferences>(filePath);
  // A store that could not be read is tried again at each use, so a passing read failure can clear
  // up. One that has loaded is not read again, and its entries in memory are used.
  if (store->loadState() == OrvoPreferences::LoadState::NotLoaded ||
      store->loadState() == OrvoPreferences::LoadState::Unreadable) {
    store->load();
  }
  return store;
}

QCoro::Task<void> OrvoJobsHistory::save(OrvoSavedJobSearch search) const {
  // The coroutine works on its own copy because the history object may be destroyed during the
  // wait, which would leave "this" dangling.
  const OrvoJobsHistory self = *this;
  self.check();
  const std::shared_ptr<OrvoPreferences> store = storeFor(self.filePath_);
  // Fetching the store may have read the file, so the account is checked again before anything is
  // written for it.
  self.check();
  const QString text = QString::fromStdString(orvoJsonEncode(search.toMap()));
  // The key depends on the id alone, so saving a search again with more results or reports goes to
  // the same entry.
  auto writing = store->setString(self.keyOf(search.id), text);
  const bool written = co_await std::move(writing);
  if (!written) throw OrvoStateError(QStringLiteral("Unable to save this search on the phone."));
}

QCoro::Task<QList<OrvoSavedJobSearch>> OrvoJobsHistory::load() const {
  const OrvoJobsHistory self = *this;
  self.check();
  const std::shared_ptr<OrvoPreferences> store = storeFor(self.filePath_);
  self.check();
  // A file that cannot be read is no empty history: its searches may still be there.
  if (store->loadState() == OrvoPreferences::LoadState::Unreadable) {
    throw OrvoIoError(QStringLiteral("Saved searches could not be read."), EIO);
  }
  QList<OrvoSavedJobSearch> found;
  for (const QString& key : store->keys()) {
    // The file holds the entries of several accounts; the prefix picks out this one's.
    if (!key.startsWith(self.prefix_)) continue;
    if (!store->contains(key)) continue;
    const std::optional<QString> text = store->getString(key);
    // A single unreadable entry fails the whole load; it is not left out of the list without
    // notice.
    if (!text) unreadableSearch();
    const Json map = orvoJsonParse(text->toUtf8(), QStringLiteral("Unreadable saved search."));
    found << OrvoSavedJobSearch::fromMap(map);
  }
  // Newest first. The comparison must stay strict, since ">=" would break the ordering that
  // sorting requires; searches with equal times keep the order of the store's keys.
  std::stable_sort(found.begin(), found.end(), [](const OrvoSavedJobSearch& a, const OrvoSavedJobSearch& b) {
    return a.createdAtMicros > b.createdAtMicros;
  });
  co_return found;
}
