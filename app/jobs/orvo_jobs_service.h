// The jobs service: the handle through which every jobs program reaches the backend for one
// account (its uid, a cloud call bound to it, and the test that it is still the signed-in one),
// the job listing with its map form, and orvoJobsApplicationUri, the acceptance rule for every
// outside address the jobs programs keep or open.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

struct OrvoJobsPageInputs;

// One job listing, immutable; texts exactly as received.
struct OrvoJob {
  QString id;
  QString title;
  QString employer;
  QString location;
  QString description;
  QString publisher;
  QString salary;
  QString posted;
  QString employmentType;
  QUrl applyUrl;
  QString employerWebsite;
  bool remote = false;

  // The listing, or the format error "Invalid job listing." / "Invalid job information.".
  static OrvoJob fromMap(const nlohmann::ordered_json& map);
  // Keys: id, title, employer, applyUrl, location, description, publisher, salary, posted,
  // employmentType, remote, employerWebsite.
  nlohmann::ordered_json toMap() const;
  bool operator==(const OrvoJob& other) const = default;
};

// One reply page: at most 10 listings in reply order and the next-page cursor as given.
struct OrvoJobsResult {
  QList<OrvoJob> jobs;
  QString cursor;
};

// The filters of one search. zip, keywords and remoteOnly have no defaults.
struct OrvoJobsSearch {
  QString zip;
  QString keywords;
  bool remoteOnly = false;
  int radiusMiles = 25;
  QString employmentType;
  QString cursor;
};

struct OrvoJobsService {
  using Call = std::function<QCoro::Task<nlohmann::ordered_json>(QString name, nlohmann::ordered_json request)>;

  QString uid;
  Call call;
  std::function<bool()> isCurrent;

  // The service of the account the home built the jobs page for.
  static OrvoJobsService fromInputs(const OrvoJobsPageInputs& inputs);

  bool current() const { return isCurrent && isCurrent(); }
  // Checks the filters, calls "searchOrvoJobs" and checks the reply; the service is copied into
  // the search, so the value may go meanwhile.
  QCoro::Task<OrvoJobsResult> search(OrvoJobsSearch filters) const;
};

// The URI when the value is text of at most 4,096 characters that parses as a URI with scheme
// https, no user information, port 443 (or none) and a host with a dot; otherwise nothing.
std::optional<QUrl> orvoJobsApplicationUri(const nlohmann::ordered_json& value);
std::optional<QUrl> orvoJobsApplicationUri(const QString& text);
