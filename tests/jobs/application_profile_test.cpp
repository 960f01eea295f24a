/*
 * Pins down what an application profile accepts and how it is written back. Most checks build a
 * small JSON map, change one thing in it and see whether fromMap reads or refuses it, with length
 * and row limits tried on both sides. The others compare the normalised result: trimmed values,
 * rows filled out to their full set of keys, and a fixed key order in the encoded text. The
 * question filter and the list of values offered for form filling are tested on their own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/jobs/orvo_application_profile.h"

using Json = nlohmann::ordered_json;

namespace {

// The smallest map that reads: version 1 and a fields object. Tests add to it, so a refusal can be
// put down to what they added.
Json profileMap(Json fields = Json::object()) { return {{"version", 1}, {"fields", std::move(fields)}}; }

Json rows(int count, const Json& row) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(row);
  return out;
}

// `count` counts units, not bytes: a unit may be a character of several bytes, as in the é case of
// the total limit test.
std::string repeated(int count, const char* unit = "a") {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// A refusal has one fixed message, whatever the rule that was broken. An exception of another type
// is not caught here and fails the calling test.
bool readable(const Json& map) {
  try {
    (void)OrvoApplicationProfile::fromMap(map);
    return true;
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Unreadable application profile."));
    return false;
  }
}

}  // namespace

TEST(ApplicationProfile, EmptyFieldsReadAsTheEmptyProfile) {
  const OrvoApplicationProfile read = OrvoApplicationProfile::fromMap(profileMap());
  EXPECT_EQ(read, OrvoApplicationProfile::empty());
  // The 26 fields are present even when none was given, so field() and the encoded map work from a
  // full set of keys.
  EXPECT_EQ(read.fields().size(), 26);
  const Json map = read.toMap();
  // The first 40 characters pin the key order: version, fields, firstName, then a key beginning
  // with m. The order holds because ordered_json keeps insertion order.
  EXPECT_EQ(orvoJsonEncode(map).substr(0, 40), R"({"version":1,"fields":{"firstName":"","m)");
  EXPECT_EQ(map["fields"].size(), 26u);
  EXPECT_TRUE(map["work"].empty() && map["education"].empty() && map["references"].empty() && map["answers"].empty());
  // The copy is the caller's: editing it leaves the profile as it was.
  Json copy = read.toMap();
  copy["fields"]["firstName"] = "Changed";
  EXPECT_EQ(read.field(QStringLiteral("firstName")), QString());
}

TEST(ApplicationProfile, ReadingRules) {
  const Json answer = {{"question", "Years of experience"}, {"answer", "Five"}};
  struct Case {
    const char* name;
    Json map;
    bool readable;
  };
  Json withNotes = profileMap();
  withNotes["notes"] = "x";
  Json fieldsArray = {{"version", 1}, {"fields", Json::array()}};
  Json versionTwo = {{"version", 2}, {"fields", Json::object()}};
  Json versionText = {{"version", "1"}, {"fields", Json::object()}};
  // A version is compared as a number, so 1.0 is accepted while the text "1" is refused.
  Json versionReal = {{"version", 1.0}, {"fields", Json::object()}};
  Json noVersion = {{"fields", Json::object()}};
  // Sets one top-level key on a map that is otherwise valid, so the section under test is the sole
  // reason for a refusal.
  const auto withSection = [](const char* section, Json value) {
    Json map = profileMap();
    map[section] = std::move(value);
    return map;
  };
  // Limits come in pairs around the edge: 1000 and 1001, 8000 and 8001, 20 and 21 rows, 100 and
  // 101 answers. Length is measured before trimming, so 1000 letters and a space are refused. Null
  // counts as absent for a field or a section, while a number is not turned into text. The NUL
  // case gives its length explicitly, since a plain literal would end at the NUL. Sensitive
  // questions are refused whatever the answer says.
  const std::vector<Case> cases{
      {"unknown top-level key", withNotes, false},
      {"unknown field key", profileMap({{"nickname", "Al"}}), false},
      {"version 2", versionTwo, false},
      {"version as text", versionText, false},
      {"version 1.0", versionReal, true},
      {"no version", noVersion, false},
      {"fields as an array", fieldsArray, false},
      {"1000 characters", profileMap({{"firstName", repeated(1000)}}), true},
      {"1001 with a trailing space", profileMap({{"firstName", repeated(1000) + " "}}), false},
      {"summary 8000", profileMap({{"summary", repeated(8000)}}), true},
      {"summary 8001", profileMap({{"summary", repeated(8001)}}), false},
      {"tab and line break", profileMap({{"summary", "a\tb\nc\r"}}), true},
      {"NUL", profileMap({{"firstName", std::string("a\0b", 3)}}), false},
      {"escape", profileMap({{"firstName", "a\x1b"}}), false},
      {"delete", profileMap({{"firstName", "a\x7f"}}), false},
      {"number", profileMap({{"phone", 5551234}}), false},
      {"null", profileMap({{"phone", nullptr}}), true},
      {"20 work rows", withSection("work", rows(20, {{"employer", "Acme"}})), true},
      {"21 work rows", withSection("work", rows(21, {{"employer", "Acme"}})), false},
      {"null section", withSection("education", nullptr), true},
      {"section as an object", withSection("education", Json::object()), false},
      {"row not an object", withSection("references", Json::array({"Ann"})), false},
      {"unknown work key", withSection("work", Json::array({{{"employer", "Acme"}, {"salary", "1"}}})), false},
      {"work description 8000", withSection("work", Json::array({{{"description", repeated(8000)}}})), true},
      {"work location 1001", withSection("work", Json::array({{{"location", repeated(1001)}}})), false},
      {"100 answers", withSection("answers", rows(100, answer)), true},
      {"101 answers", withSection("answers", rows(101, answer)), false},
      {"empty question", withSection("answers", Json::array({{{"question", " "}, {"answer", "Yes"}}})), false},
      {"empty answer", withSection("answers", Json::array({{{"question", "Shift?"}}})), false},
      {"Date of birth", withSection("answers", Json::array({{{"question", "Date of birth"}, {"answer", "x"}}})), false},
      {"dateOfBirth", withSection("answers", Json::array({{{"question", "dateOfBirth"}, {"answer", "x"}}})), false},
      {"SSN", withSection("answers", Json::array({{{"question", "SSN"}, {"answer", "x"}}})), false},
      {"visa_sponsorship", withSection("answers", Json::array({{{"question", "visa_sponsorship"}, {"answer", "x"}}})), false},
      {"authorized", withSection("answers", Json::array({{{"question", "Are you authorized to work here?"}, {"answer", "x"}}})), false},
      {"I agree", withSection("answers", Json::array({{{"question", "I agree to the terms"}, {"answer", "x"}}})), false},
  };
  for (const Case& c : cases) EXPECT_EQ(readable(c.map), c.readable) << c.name;
}

TEST(ApplicationProfile, TrimsAndFillsRows) {
  // U+3000 is the ideographic space, so trimming has to cover Unicode white space and not just
  // ASCII.
  Json map = profileMap({{"firstName", "  Ann \u3000"}, {"lastName", "Lee"}});
  map["work"] = Json::array({{{"employer", "Acme"}}});
  const OrvoApplicationProfile profile = OrvoApplicationProfile::fromMap(map);
  EXPECT_EQ(profile.field(QStringLiteral("firstName")), QStringLiteral("Ann"));
  ASSERT_EQ(profile.work().size(), 1);
  // A row given one key comes back with nine, the rest empty. The encoded text below fixes their
  // order as well.
  EXPECT_EQ(profile.work()[0].size(), 9);
  EXPECT_EQ(profile.work()[0].value(QStringLiteral("employer")), QStringLiteral("Acme"));
  EXPECT_EQ(orvoJsonEncode(profile.toMap()["work"]),
            R"([{"employer":"Acme","title":"","start":"","end":"","location":"","description":"","reasonLeaving":"","supervisor":"","contactAllowed":""}])");
  // What toMap writes reads back to the same profile.
  EXPECT_EQ(OrvoApplicationProfile::fromMap(profile.toMap()), profile);
}

TEST(ApplicationProfile, TheWholeTextIsLimitedTo150000Characters) {
  // Every value within its limit, the whole past it: 20 work rows of 7,500-character descriptions.
  Json map = profileMap();
  // 20 times 7,500 is 150,000 from the descriptions alone, so keys and punctuation push the text
  // over the limit. With 19 rows the descriptions take 142,500 and leave 7,500 characters for the
  // rest.
  map["work"] = rows(20, {{"description", repeated(7500)}});
  EXPECT_FALSE(readable(map));
  map["work"] = rows(19, {{"description", repeated(7500)}});
  EXPECT_TRUE(readable(map));
  // Counted in UTF-16 units of the compact text: 19 rows of 7,500 "é" (two UTF-8 bytes each) still fit.
  map["work"] = rows(19, {{"description", repeated(7500, "\xc3\xa9")}});
  // The descriptions now take 285,000 bytes, so a limit counted in UTF-8 bytes would refuse this
  // map.
  EXPECT_TRUE(readable(map));
}

TEST(ApplicationProfile, SensitiveQuestions) {
  struct Case {
    const char* text;
    bool sensitive;
  };
  // Matching goes by words, not by loose pieces of text: "Your AGE" is sensitive but "Page count"
  // and "Home page" are not, and "Bank account" is while "Banking" is not. Words are also found
  // across a change of case, a hyphen or an underscore, as in dateOfBirth, Social-Security and
  // social_security_number. Some words depend on their company: "salary history" is sensitive,
  // "Salary expectations" is not. The last case uses the long s, which full Unicode folding would
  // turn into an s and so read as "ssn".
  const std::vector<Case> cases{
      {"Certifications / licenses", false}, {"Home page", false}, {"Agreement type", false}, {"Authorised contact", false},
      {"I certify that", true}, {"Certification of accuracy", true}, {"SSNNumber", true}, {"dateOfBirth", true},
      {"Social-Security", true}, {"social_security_number", true}, {"Tax ID", true}, {"Your AGE", true},
      {"Page count", false}, {"Religious beliefs", true}, {"Disabilities", true}, {"Background check", true},
      {"sign here", true}, {"Credit card", true}, {"salary history", true}, {"Salary expectations", false},
      {"Citizenship", true}, {"Sponsored", true}, {"captcha", true}, {"Bank account", true}, {"Banking", false},
      // Only ASCII letters fold, as in the rule's own engine.
      {"\u017Fsn", false},
  };
  for (const Case& c : cases) EXPECT_EQ(orvoApplicationSensitive(QString::fromUtf8(c.text)), c.sensitive) << c.text;
}

TEST(ApplicationProfile, OrdinaryFillValues) {
  const OrvoApplicationProfile ann = OrvoApplicationProfile::fromMap(
      profileMap({{"firstName", "Ann"}, {"lastName", "Lee"}, {"email", "ann@example.com"}, {"summary", "Baker"},
                  {"workAuthorization", "Yes"}}));
  // Summary and workAuthorization are set in the profile but must not be offered, and empty fields
  // are left out. Comparing lists also checks the order, with the computed fullName at the end.
  const QList<QPair<QString, QString>> expected{{QStringLiteral("firstName"), QStringLiteral("Ann")},
                                                {QStringLiteral("lastName"), QStringLiteral("Lee")},
                                                {QStringLiteral("email"), QStringLiteral("ann@example.com")},
                                                {QStringLiteral("fullName"), QStringLiteral("Ann Lee")}};
  EXPECT_EQ(ann.ordinaryFillValues(), expected);
  const OrvoApplicationProfile middle =
      OrvoApplicationProfile::fromMap(profileMap({{"firstName", "Ann"}, {"middleName", "B"}, {"lastName", "Lee"}}));
  // Relies on fullName being the last pair. The middle name is included when there is one, with
  // single spaces between the parts.
  EXPECT_EQ(middle.ordinaryFillValues().last().second, QStringLiteral("Ann B Lee"));
  const OrvoApplicationProfile noLast = OrvoApplicationProfile::fromMap(profileMap({{"firstName", "Ann"}}));
  // With no last name the entry is left out altogether; "Ann" must not be offered as a full name.
  for (const auto& [key, value] : noLast.ordinaryFillValues()) EXPECT_NE(key, QStringLiteral("fullName"));
}
