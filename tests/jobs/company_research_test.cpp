/*
 * Checks how a company research report is read from JSON, written back and refused. A valid reply
 * is built from one section and one contact. The first test adds unknown keys and compares the
 * written form, and the second changes one top-level key per row and compares the resulting error
 * message. The messages differ by the part at fault, so they show which check refused the input.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/jobs/orvo_company_research.h"

using Json = nlohmann::ordered_json;

namespace {

Json section(Json sources = Json::array({{{"title", "Annual report"}, {"url", "https://acme.example.com/report"}}})) {
  return {{"heading", "Overview"}, {"body", "Acme bakes bread."}, {"sources", std::move(sources)}};
}

// The blank role and email are part of the valid case: a contact may leave texts empty as long as
// they are strings.
Json contact(Json sourceUrl = "https://acme.example.com/contact") {
  return {{"name", "Front desk"}, {"role", ""}, {"phone", "555-0100"}, {"email", ""}, {"sourceUrl", std::move(sourceUrl)}};
}

// The fault rows start from this reply, so it must stay readable. If it broke, rows could fail for
// a reason other than the one they name.
Json reply() {
  return {{"companyName", "Acme"},
          {"researchedAt", "2026-03-07T09:05:12Z"},
          {"sections", Json::array({section()})},
          {"contacts", Json::array({contact()})},
          {"limitations", Json::array({"No financial filings were found."})}};
}

// Turns the outcome into text so that success and failure fit in one table column. Exceptions that
// are not an OrvoError escape and fail the test.
QString failureOf(const Json& map) {
  try {
    OrvoCompanyResearch::fromMap(map);
    return QStringLiteral("succeeded");
  } catch (const OrvoError& error) {
    return error.message();
  }
}

}  // namespace

TEST(CompanyResearch, ReadsOnlyItsOwnKeysAndReadsBack) {
  Json map = reply();
  // An unknown key is planted at four levels: the report, a section, a source and a contact. If
  // one of them were carried along, the comparison with a fresh reply below would fail.
  map["rating"] = 5;
  map["sections"][0]["score"] = 1;
  map["sections"][0]["sources"][0]["favicon"] = "x";
  map["contacts"][0]["fax"] = "555";
  const OrvoCompanyResearch report = OrvoCompanyResearch::fromMap(map);
  EXPECT_EQ(report.companyName, QStringLiteral("Acme"));
  EXPECT_EQ(report.researchedAtMicros, 1772874312000000);
  const Json stored = report.toMap();
  Json expected = reply();
  // The time is held in microseconds and written with three decimals, so "09:05:12Z" comes back as
  // "09:05:12.000Z". The rest of the map must be identical.
  expected["researchedAt"] = "2026-03-07T09:05:12.000Z";
  EXPECT_EQ(stored, expected);
  // Reading the written form and writing it again must change nothing, so stored reports stay
  // stable over repeated loads.
  EXPECT_EQ(OrvoCompanyResearch::fromMap(stored).toMap(), stored);
}

TEST(CompanyResearch, Faults) {
  // Works on a fresh reply for each call, so rows cannot affect one another.
  const auto with = [](const char* key, Json value) {
    Json map = reply();
    map[key] = std::move(value);
    return map;
  };
  // Thirteen sections are one too many. Removing one below gives the largest accepted count, so
  // both sides of the limit are tested.
  Json thirteen = Json::array();
  for (int i = 0; i < 13; ++i) thirteen.push_back(section());
  Json twelve = thirteen;
  twelve.erase(twelve.begin());
  Json fortyOne = Json::array();
  for (int i = 0; i < 41; ++i) fortyOne.push_back(contact());
  Json longHeading = section();
  longHeading["heading"] = std::string(181, 'h');
  Json numberPhone = contact();
  numberPhone["phone"] = 5550100;
  // A contact with no name, role, phone or email is still accepted, and its source may be a host
  // without a path.
  Json emptyContact = {{"name", ""}, {"role", ""}, {"phone", ""}, {"email", ""}, {"sourceUrl", "https://acme.example.com"}};
  struct Case {
    const char* name;
    Json map;
    const char* expected;
  };
  // A section or contact that is text is reported as a source problem, not as an unreadable
  // report. The number used as a phone sits beside a valid source, so it gets the general message.
  // Source addresses are refused for plain http, for port 8080 and for a host without a dot, even
  // when the scheme is https.
  const std::vector<Case> cases{
      {"not a map", Json::array(), "Unreadable company report."},
      {"sections missing", with("sections", nullptr), "Unreadable company report."},
      {"12 sections", with("sections", twelve), "succeeded"},
      {"13 sections", with("sections", thirteen), "Unreadable company report."},
      {"41 contacts", with("contacts", fortyOne), "Unreadable company report."},
      {"limitations as text", with("limitations", "none"), "Unreadable company report."},
      {"a section that is text", with("sections", Json::array({"Overview"})), "Unreadable report sources."},
      {"a section without sources", with("sections", Json::array({{{"heading", "h"}, {"body", "b"}}})), "Unreadable report sources."},
      {"a source that is text", with("sections", Json::array({section(Json::array({"https://acme.example.com"}))})),
       "Invalid report source."},
      {"an http source", with("sections", Json::array({section(Json::array({{{"title", "t"}, {"url", "http://acme.example.com"}}}))})),
       "Invalid report source."},
      {"a source on port 8080",
       with("sections", Json::array({section(Json::array({{{"title", "t"}, {"url", "https://acme.example.com:8080/"}}}))})),
       "Invalid report source."},
      {"a heading of 181", with("sections", Json::array({longHeading})), "Unreadable company report."},
      {"a contact source on a bare host", with("contacts", Json::array({contact("https://intranet/")})), "Invalid contact source."},
      {"a contact that is text", with("contacts", Json::array({"Front desk"})), "Invalid contact source."},
      {"an empty contact with a source", with("contacts", Json::array({emptyContact})), "succeeded"},
      {"a phone as a number", with("contacts", Json::array({numberPhone})),
       "Unreadable company report."},
      {"a name of 401", with("companyName", std::string(401, 'n')), "Unreadable company report."},
      {"a limitation of 1201", with("limitations", Json::array({std::string(1201, 'l')})), "Unreadable company report."},
      {"a date that is no date", with("researchedAt", "soon"), "Invalid research date."},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.map), QString::fromLatin1(c.expected)) << c.name;
}
