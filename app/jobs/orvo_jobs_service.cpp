/*
 * Checks job searches on their way out and job listings on their way in. A search runs as a
 * coroutine that validates the filters, sends them through the service's cloud call, confirms that
 * the account is still current and only then reads the reply. Each listing in the reply becomes an
 * OrvoJob through fromMap, which takes its addresses through orvoJobsApplicationUri. Bad input and
 * bad replies end in format errors, a missing or changed account in state errors, so the caller
 * gets a whole page or an exception.
 */
#include "app/jobs/orvo_jobs_service.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/ports/orvo_program_pages.h"

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void jobsFormat(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

// Absent or null reads as empty; anything but text, or text over the limit, is bad information.
QString jobText(const Json& map, const char* key, qsizetype limit) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return QString();
  if (!it->is_string()) jobsFormat("Invalid job information.");
  const QString text = orvoJsonToQString(it->get_ref<const std::string&>());
  // The limit counts UTF-16 units and is inclusive: a title of 400 units passes, one of 401
  // rejects the listing instead of being cut.
  if (text.size() > limit) jobsFormat("Invalid job information.");
  return text;
}

// Compares code units with '0' to '9' because QChar::isDigit would also accept the digits of other
// scripts. "02139" passes; "2139" and "02139-1" fail on length.
bool jobsFiveDigits(const QString& zip) {
  if (zip.size() != 5) return false;
  for (const QChar c : zip) {
    if (c.unicode() < '0' || c.unicode() > '9') return false;
  }
  return true;
}

// Control characters such as tab or newline are refused, not stripped. Empty keywords pass, so a
// search by ZIP code alone is possible.
bool jobsKeywordsValid(const QString& keywords) {
  if (orvoCodePointLength(keywords) > 100) return false;
  for (const QChar c : keywords) {
    if (c.unicode() <= 0x1f || c.unicode() == 0x7f) return false;
  }
  return true;
}

// Both parameters are taken by value so that they live in the coroutine frame; references could
// dangle once the caller moves on during the await.
QCoro::Task<OrvoJobsResult> runJobsSearch(OrvoJobsService service, OrvoJobsSearch filters) {
  if (!service.current()) throw OrvoStateError(QStringLiteral("Sign in to search jobs."));
  const QString zip = orvoTrim(filters.zip);
  if (!jobsFiveDigits(zip)) jobsFormat("Enter a five-digit US ZIP code.");
  static const QStringList types{QString(), QStringLiteral("FULLTIME"), QStringLiteral("PARTTIME"),
                                 QStringLiteral("CONTRACTOR"), QStringLiteral("INTERN")};
  const bool radiusValid = filters.radiusMiles == 5 || filters.radiusMiles == 10 || filters.radiusMiles == 25 ||
                           filters.radiusMiles == 50;
  // The keywords are checked as typed and trimmed only for the request, so surrounding spaces
  // count towards their limit. The ZIP code is trimmed first, so " 02139 " is accepted.
  if (!jobsKeywordsValid(filters.keywords) || !radiusValid || !types.contains(filters.employmentType) ||
      filters.cursor.size() > 4096) {
    jobsFormat("Choose valid search filters.");
  }
  Json request = Json::object();
  request["zip"] = orvoJsonText(zip);
  request["keywords"] = orvoJsonText(orvoTrim(filters.keywords));
  request["radiusMiles"] = filters.radiusMiles;
  request["employmentType"] = orvoJsonText(filters.employmentType);
  request["remoteOnly"] = filters.remoteOnly;
  request["cursor"] = orvoJsonText(filters.cursor);
  auto calling = service.call(QStringLiteral("searchOrvoJobs"), std::move(request));
  const Json reply = co_await std::move(calling);
  // The account can change while the call is pending. Checking again before the reply is read
  // keeps one account's results from being shown under another.
  if (!service.current()) throw OrvoStateError(QStringLiteral("Account changed. Open Jobs again."));
  const auto unreadable = [] { jobsFormat("Job search returned an unreadable response."); };
  if (!reply.is_object()) unreadable();
  const auto jobs = reply.find("jobs");
  const auto cursor = reply.find("cursor");
  // The cursor key must be present and hold text, but the text may be empty. A reply with 11
  // listings is refused as a whole, not shortened to 10.
  if (jobs == reply.end() || !jobs->is_array() || jobs->size() > 10 || cursor == reply.end() || !cursor->is_string()) {
    unreadable();
  }
  OrvoJobsResult result;
  result.cursor = orvoJsonToQString(cursor->get_ref<const std::string&>());
  if (result.cursor.size() > 4096) unreadable();
  for (const Json& entry : *jobs) {
    if (!entry.is_object()) jobsFormat("Invalid job listing.");
    // One bad listing throws out of the loop and fails the entire page; no partial result is
    // returned.
    result.jobs << OrvoJob::fromMap(entry);
  }
  co_return result;
}

}  // namespace

// Builds a listing or throws. The id, title, employer and an acceptable apply address are
// required; the other texts may be absent or null and then stay empty, though a wrong type or an
// overlong text still rejects the listing.
OrvoJob OrvoJob::fromMap(const Json& map) {
  if (!map.is_object()) jobsFormat("Invalid job listing.");
  const auto applyIt = map.find("applyUrl");
  const std::optional<QUrl> apply = applyIt == map.end() ? std::nullopt : orvoJobsApplicationUri(*applyIt);
  OrvoJob job;
  job.id = jobText(map, "id", 2048);
  job.title = jobText(map, "title", 400);
  job.employer = jobText(map, "employer", 400);
  if (!apply || job.id.isEmpty() || job.title.isEmpty() || job.employer.isEmpty()) jobsFormat("Invalid job listing.");
  job.applyUrl = *apply;
  job.location = jobText(map, "location", 400);
  job.description = jobText(map, "description", 36000);
  job.publisher = jobText(map, "publisher", 400);
  job.salary = jobText(map, "salary", 400);
  job.posted = jobText(map, "posted", 160);
  job.employmentType = jobText(map, "employmentType", 100);
  const auto remote = map.find("remote");
  // Lenient, unlike the texts: an absent key, null or the text "true" reads as not remote instead
  // of failing.
  job.remote = remote != map.end() && remote->is_boolean() && remote->get<bool>();
  const auto website = map.find("employerWebsite");
  if (website != map.end()) {
    // An unacceptable employer website leaves the field empty and keeps the listing, whereas a bad
    // apply address rejects it.
    if (const std::optional<QUrl> uri = orvoJobsApplicationUri(*website)) job.employerWebsite = uri->toString();
  }
  return job;
}

// Writes the keys that fromMap reads, so a stored listing can be loaded again. Empty optional
// texts are written as empty text, not left out; a key renamed here must be renamed there too.
Json OrvoJob::toMap() const {
  Json map = Json::object();
  map["id"] = orvoJsonText(id);
  map["title"] = orvoJsonText(title);
  map["employer"] = orvoJsonText(employer);
  map["applyUrl"] = orvoJsonText(applyUrl.toString());
  map["location"] = orvoJsonText(location);
  map["description"] = orvoJsonText(description);
  map["publisher"] = orvoJsonText(publisher);
  map["salary"] = orvoJsonText(salary);
  map["posted"] = orvoJsonText(posted);
  map["employmentType"] = orvoJsonText(employmentType);
  map["remote"] = remote;
  map["employerWebsite"] = orvoJsonText(employerWebsite);
  return map;
}

OrvoJobsService OrvoJobsService::fromInputs(const OrvoJobsPageInputs& inputs) {
  return OrvoJobsService{inputs.uid, inputs.cloudCall, inputs.isCurrent};
}

QCoro::Task<OrvoJobsResult> OrvoJobsService::search(OrvoJobsSearch filters) const {
  return runJobsSearch(*this, std::move(filters));
}

std::optional<QUrl> orvoJobsApplicationUri(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return orvoJobsApplicationUri(orvoJsonToQString(value.get_ref<const std::string&>()));
}

std::optional<QUrl> orvoJobsApplicationUri(const QString& text) {
  if (text.size() > 4096) return std::nullopt;
  // Strict mode makes QUrl reject malformed text; its default mode would try to repair it, and the
  // accepted address could then differ from the given one.
  const QUrl uri(text, QUrl::StrictMode);
  if (!uri.isValid() || uri.scheme().toLower() != QLatin1String("https")) return std::nullopt;
  // port(443) returns 443 when the address names no port, so a missing port and an explicit 443
  // both pass while 8443 is refused.
  if (!uri.userInfo().isEmpty() || uri.port(443) != 443) return std::nullopt;
  // Refuses single-label hosts such as "localhost", and an empty host as well.
  if (!uri.host().contains(QLatin1Char('.'))) return std::nullopt;
  return uri;
}
