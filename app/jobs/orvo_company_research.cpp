/*
 * Requests a company report for a job listing and converts it between JSON and
 * OrvoCompanyResearch. orvoResearchCompany sends the employer details through the jobs service and
 * gives the reply to fromMap, which checks sizes, texts and addresses while copying the known
 * members into new maps. The first fault throws, so a caller gets a whole report or none. toMap
 * writes the same shape back and relies on fromMap having already normalised the sections and
 * contacts.
 */
#include "app/jobs/orvo_company_research.h"

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void reportFault(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

// A text member of at most `limit` UTF-16 units; anything else is an unreadable report.
QString reportText(const Json& map, const char* key, qsizetype limit) {
  const auto it = map.find(key);
  if (it == map.end() || !it->is_string()) reportFault("Unreadable company report.");
  const QString text = orvoJsonToQString(it->get_ref<const std::string&>());
  // The limit counts UTF-16 units, so a character outside the basic plane, such as most emoji,
  // uses two: a limit of 300 holds 150 of them. An empty text passes.
  if (text.size() > limit) reportFault("Unreadable company report.");
  return text;
}

// The address as received, when the jobs rule accepts it.
std::optional<std::string> reportAddress(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || !orvoJobsApplicationUri(*it)) return std::nullopt;
  // The conversion relies on the jobs rule accepting text alone; for another JSON type nlohmann
  // would throw its own type error, not the format error used here.
  return it->get<std::string>();
}

}  // namespace

OrvoCompanyResearch OrvoCompanyResearch::fromMap(const Json& map) {
  if (!map.is_object()) reportFault("Unreadable company report.");
  const auto sections = map.find("sections");
  const auto contacts = map.find("contacts");
  const auto limitations = map.find("limitations");
  // Each end() test has to come before the use of its iterator. Twelve sections and forty contacts
  // still pass; one more of either refuses the report.
  if (sections == map.end() || !sections->is_array() || sections->size() > 12 || contacts == map.end() ||
      !contacts->is_array() || contacts->size() > 40 || limitations == map.end() || !limitations->is_array()) {
    reportFault("Unreadable company report.");
  }
  OrvoCompanyResearch report;
  for (const Json& section : *sections) {
    if (!section.is_object()) reportFault("Unreadable report sources.");
    const auto sources = section.find("sources");
    if (sources == section.end() || !sources->is_array()) reportFault("Unreadable report sources.");
    Json kept = Json::array();
    for (const Json& source : *sources) {
      if (!source.is_object()) reportFault("Invalid report source.");
      // The address is checked before the title, so a source with both wrong reports "Invalid
      // report source.". An empty source list is accepted.
      const std::optional<std::string> url = reportAddress(source, "url");
      if (!url) reportFault("Invalid report source.");
      const QString title = reportText(source, "title", 300);
      // A braced list of pairs that each start with a string becomes a JSON object, not an array.
      kept.push_back(Json{{"title", orvoJsonText(title)}, {"url", *url}});
    }
    const QString heading = reportText(section, "heading", 180);
    const QString body = reportText(section, "body", 12000);
    report.sections.push_back(Json{{"heading", orvoJsonText(heading)}, {"body", orvoJsonText(body)}, {"sources", std::move(kept)}});
  }
  for (const Json& contact : *contacts) {
    if (!contact.is_object()) reportFault("Invalid contact source.");
    const std::optional<std::string> source = reportAddress(contact, "sourceUrl");
    // A contact without an accepted source page fails the whole report; it is not dropped quietly.
    if (!source) reportFault("Invalid contact source.");
    Json kept = Json::object();
    // All four texts must be present, though each may be empty: a contact without a phone number
    // has to carry "" for it.
    kept["name"] = orvoJsonText(reportText(contact, "name", 200));
    kept["role"] = orvoJsonText(reportText(contact, "role", 200));
    kept["phone"] = orvoJsonText(reportText(contact, "phone", 100));
    kept["email"] = orvoJsonText(reportText(contact, "email", 254));
    kept["sourceUrl"] = *source;
    report.contacts.push_back(std::move(kept));
  }
  report.companyName = reportText(map, "companyName", 400);
  const QString researched = reportText(map, "researchedAt", 100);
  // Only the parsed moment is kept. toMap formats the date anew from the microseconds, so its
  // spelling can differ from the one received.
  const std::optional<qint64> micros = orvoParseIso8601(researched);
  if (!micros) throw OrvoFormatError(QStringLiteral("Invalid research date."));
  report.researchedAtMicros = *micros;
  for (const Json& limitation : *limitations) {
    if (!limitation.is_string()) reportFault("Unreadable company report.");
    const QString text = orvoJsonToQString(limitation.get_ref<const std::string&>());
    if (text.size() > 1200) reportFault("Unreadable company report.");
    report.limitations << text;
  }
  return report;
}

Json OrvoCompanyResearch::toMap() const {
  Json map = Json::object();
  map["companyName"] = orvoJsonText(companyName);
  map["researchedAt"] = orvoJsonText(orvoIso8601Utc(researchedAtMicros));
  // Copied as they are, without a check, so code that fills these arrays by hand must keep the
  // shape and limits that fromMap enforces.
  map["sections"] = sections;
  map["contacts"] = contacts;
  Json limits = Json::array();
  for (const QString& limitation : limitations) limits.push_back(orvoJsonText(limitation));
  map["limitations"] = std::move(limits);
  return map;
}

// Both parameters are taken by value so that they live in the coroutine frame and outlast the
// wait, even when the caller's objects are gone.
QCoro::Task<OrvoCompanyResearch> orvoResearchCompany(OrvoJobsService service, OrvoJob job) {
  Json request = Json::object();
  request["company"] = orvoJsonText(job.employer);
  request["location"] = orvoJsonText(job.location);
  request["website"] = orvoJsonText(job.employerWebsite);
  auto calling = service.call(QStringLiteral("researchOrvoCompany"), std::move(request));
  // A failure of the call is rethrown here and reaches whoever awaits this task.
  const Json reply = co_await std::move(calling);
  if (!reply.is_object()) reportFault("Unreadable company report.");
  co_return OrvoCompanyResearch::fromMap(reply);
}
