// Saved job searches: every search a signed-in user runs is kept on the device, per account, with
// its filters, every listing loaded so far, the next-page cursor and the company reports made for
// its listings. Nothing removes a saved search and there is no limit on their number, so they
// live in a preference file of their own (<config>/orvo/jobs-history.json): a history that grows
// to the preference store's size limit then refuses only its own next save, and never takes the
// other programs' preferences down with it.
//
// Keys: "orvo_jobs_history_v1_" + sha256 hex of the uid + "_" + the percent-encoded search id;
// values: the JSON text of the search's map form.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_jobs_service.h"

class OrvoPreferences;

struct OrvoSavedJobSearch {
  QString id;
  QString cursor;
  qint64 createdAtMicros = 0;  // UTC
  nlohmann::ordered_json filters = nlohmann::ordered_json::object();
  QList<OrvoJob> jobs;
  nlohmann::ordered_json reports = nlohmann::ordered_json::object();  // listing id -> report map

  // A new search whose first page arrived at `micros`: id is the decimal micros, no listings.
  static OrvoSavedJobSearch started(qint64 micros, nlohmann::ordered_json filters);
  // Format errors "Unreadable saved search." and those of OrvoJob::fromMap; a bad date or a key
  // of the wrong kind elsewhere fails with the reader's own sentence.
  static OrvoSavedJobSearch fromMap(const nlohmann::ordered_json& map);
  // Keys: version (1), id, createdAt, filters, jobs, cursor, reports.
  nlohmann::ordered_json toMap() const;

  OrvoSavedJobSearch withResults(QList<OrvoJob> shown, QString next) const;
  OrvoSavedJobSearch withReport(const QString& jobId, nlohmann::ordered_json report) const;
};

class OrvoJobsHistory {
 public:
  // filePath empty: the history file of the process's configuration folder.
  OrvoJobsHistory(const QString& uid, std::function<bool()> isCurrent, QString filePath = {});
  explicit OrvoJobsHistory(const OrvoJobsService& service, QString filePath = {});

  const QString& prefix() const { return prefix_; }
  QString keyOf(const QString& id) const;

  // Writes the search under its key; the state failure "Unable to save this search on the phone."
  // when the store refuses the write (the key keeps its earlier text).
  QCoro::Task<void> save(OrvoSavedJobSearch search) const;
  // Every saved search of the account, newest first. One unreadable record fails the whole load;
  // nothing is skipped, repaired or removed.
  QCoro::Task<QList<OrvoSavedJobSearch>> load() const;
  // The state failure "Account changed. Open Jobs again." unless the account is still current.
  void check() const;

  // <config>/orvo/jobs-history.json of the process (empty without a usable folder).
  static QString defaultFilePath();
  // The one store of a history file in this process, loaded on first use.
  static std::shared_ptr<OrvoPreferences> storeFor(const QString& filePath);

 private:
  QString prefix_;
  std::function<bool()> isCurrent_;
  QString filePath_;
};
