/*
 * Checks which value is proposed for one form field from a profile and its saved answers, and how
 * the lists of value choices and enabled options are derived. Small builders assemble JSON:
 * profiles go through OrvoApplicationProfile::fromMap, while fields reach the matcher as raw JSON.
 * The main table sends its rows through the proposed helper twice, with and without saved answers,
 * so a difference between the two results shows where a value came from. Malformed fields must
 * throw OrvoFormatError instead of yielding no proposal.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/jobs/orvo_application_suggestions.h"
#include "tests/support/orvo_qt_printers.h"

using Json = nlohmann::ordered_json;

namespace {

// The defaults give a readable version 1 profile without saved answers. Entries in extra are
// copied last, so they can add lists such as work or replace one of the three base keys.
OrvoApplicationProfile profile(Json fields, Json answers = Json::array(), Json extra = Json::object()) {
  Json map = {{"version", 1}, {"fields", std::move(fields)}, {"answers", std::move(answers)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) map[it.key()] = it.value();
  return OrvoApplicationProfile::fromMap(map);
}

Json answer(const char* question, const char* text) { return {{"question", question}, {"answer", text}}; }

// The defaults describe an empty, optional text field whose name is blank, so the label alone
// decides the match unless extra supplies a name or context. The id is the same for all fields
// made here, which does no harm because the tests pass them one at a time.
Json field(const char* label, const char* type = "text", Json extra = Json::object()) {
  Json made = {{"id", "f1"}, {"label", label}, {"name", ""}, {"type", type}, {"filled", false}, {"required", false},
               {"options", Json::array()}};
  for (auto it = extra.begin(); it != extra.end(); ++it) made[it.key()] = it.value();
  return made;
}

Json option(const char* value, const char* label, bool disabled = false) {
  Json made = {{"value", value}, {"label", label}};
  if (disabled) made["disabled"] = true;
  return made;
}

// The default options pair a code with a full name, so a stored region can match through either
// the value or the label. The blank first option stands for a select with nothing chosen yet.
Json stateSelect(Json options = Json::array({option("", "Choose"), option("TX", "Texas"), option("OK", "Oklahoma")})) {
  return field("State", "select", {{"options", std::move(options)}});
}

// The proposal for one field, or "-" for none.
QString proposed(const OrvoApplicationProfile& who, const Json& one, bool saved = true) {
  // The single field is wrapped in a list, so at most the first pair matters, and its second part
  // is the proposed value. No table row expects a literal "-", which keeps that marker
  // unambiguous.
  const QList<QPair<QString, QString>> out = orvoApplicationSuggestions(who, Json::array({one}), saved);
  return out.isEmpty() ? QStringLiteral("-") : out[0].second;
}

}  // namespace

TEST(ApplicationSuggestions, Proposals) {
  // The lower-case region and the padded, lower-case question are deliberate: they must still
  // match the TX option and the "Desired salary" label.
  const OrvoApplicationProfile ann = profile({{"firstName", "Ann"}, {"middleName", "May"}, {"lastName", "Lee"}, {"email", "ann@example.com"},
                                              {"city", "Austin"}, {"region", "tx"}, {"postalCode", "78701"}},
                                             Json::array({answer(" desired salary ", "$20 an hour")}));
  const OrvoApplicationProfile noLast = profile({{"firstName", "Ann"}});
  const OrvoApplicationProfile nobody = profile(Json::object());
  const OrvoApplicationProfile texas = profile({{"region", "Texas"}});
  const OrvoApplicationProfile savedTx = profile(Json::object(), Json::array({answer("State", "tx")}));
  // Both questions are the same once case and outer spaces are ignored, but the answers differ.
  // The expected result is no proposal, not the first or the latest answer.
  const OrvoApplicationProfile twoSalaries =
      profile(Json::object(), Json::array({answer("Desired salary", "$20"), answer("desired salary ", "$25")}));
  const OrvoApplicationProfile savedUnlabeled = profile({{"firstName", "Ann"}}, Json::array({answer("Unlabeled field", "blue")}));
  const OrvoApplicationProfile savedEmail = profile(Json::object(), Json::array({answer("Email", "saved@example.com")}));
  struct Case {
    const char* name;
    // A reference, so the profiles above must be declared before the table and outlive it. A
    // temporary profile in a row would be gone by the time the loop runs.
    const OrvoApplicationProfile& who;
    Json field;
    // Expected when saved answers may be used. The next member is the expectation when the profile
    // is the sole source, so "$20 an hour" here pairs with "-" there.
    const char* withSaved;
    const char* profileOnly;
  };
  // Where ann holds a fitting value but "-" is expected, the field itself is the reason. "Zip code
  // (5 digits)" gets nothing although 78701 is stored, and City gets nothing under a work or
  // school context although Austin is. For selects the result is the option's value, so a region
  // of "Texas" yields "TX". A saved answer of "tx" does not get that code matching and yields "-".
  const std::vector<Case> cases{
      {"First Name *", ann, field("First Name *"), "Ann", "Ann"},
      {"E-mail", ann, field("E-mail", "email"), "ann@example.com", "ann@example.com"},
      {"ZIP / Postal Code", ann, field("ZIP / Postal Code"), "78701", "78701"},
      {"Zip code (5 digits)", ann, field("Zip code (5 digits)"), "-", "-"},
      {"unlabeled given-name", ann, field("Unlabeled field", "text", {{"name", "given-name"}}), "Ann", "Ann"},
      {"Name with a middle name", ann, field("Name"), "Ann May Lee", "Ann May Lee"},
      {"Name without a last name", noLast, field("Name"), "-", "-"},
      {"Date of birth", ann, field("Date of birth", "date"), "-", "-"},
      {"Gender", ann, field("Gender"), "-", "-"},
      {"ssn by name", ann, field("Number", "text", {{"name", "ssn"}}), "-", "-"},
      {"City in work history", ann, field("City", "text", {{"context", "Work experience 2"}}), "-", "-"},
      {"City in school history", ann, field("City", "text", {{"context", "SCHOOL attended"}}), "-", "-"},
      {"a checkbox", ann, field("First name", "checkbox"), "-", "-"},
      {"a password", ann, field("First name", "password"), "-", "-"},
      {"a file", ann, field("First name", "file"), "-", "-"},
      {"already filled", ann, field("First name", "text", {{"filled", true}}), "-", "-"},
      {"a saved answer, cased and spaced", ann, field("Desired salary"), "$20 an hour", "-"},
      {"two saved answers", twoSalaries, field("Desired salary"), "-", "-"},
      {"state code by the code rule", ann, stateSelect(), "TX", "TX"},
      {"state by its label", texas, stateSelect(), "TX", "TX"},
      {"a saved state code", savedTx, stateSelect(), "-", "-"},
      {"two enabled Yes", texas, stateSelect(Json::array({option("a", "Texas"), option("b", " texas ")})), "-", "-"},
      {"a disabled match", texas, stateSelect(Json::array({option("TX", "Texas", true)})), "-", "-"},
      {"an empty email", nobody, field("Email", "email"), "-", "-"},
      {"an empty email, a saved Email", savedEmail, field("Email", "email"), "saved@example.com", "-"},
      // Every unlabeled field would share the one saved question.
      {"a saved answer for an unlabeled field", savedUnlabeled, field("Unlabeled field", "text", {{"name", "q_17"}}), "-", "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proposed(c.who, c.field), QString::fromUtf8(c.withSaved)) << c.name;
    // The same row without saved answers. Profile values must come out unchanged, while values
    // taken from an answer must disappear.
    EXPECT_EQ(proposed(c.who, c.field, false), QString::fromUtf8(c.profileOnly)) << c.name;
  }
}

TEST(ApplicationSuggestions, UnreadableFieldsFail) {
  const OrvoApplicationProfile texas = profile({{"region", "Texas"}});
  struct Case {
    const char* name;
    Json field;
  };
  // The first two rows need a profile with a region, because the options are read just when there
  // is a candidate to match. The context row throws even though this profile has no city, so a bad
  // context fails without a candidate.
  const std::vector<Case> cases{
      {"an option that is text", stateSelect(Json::array({"Texas"}))},
      {"an option label that is a number", stateSelect(Json::array({{{"value", "TX"}, {"label", 7}}}))},
      {"a context that is a number", field("City", "text", {{"context", 7}})},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(orvoApplicationSuggestions(texas, Json::array({c.field})), OrvoFormatError) << c.name;
  }
  // Without a candidate the options are not read.
  EXPECT_EQ(proposed(profile(Json::object()), stateSelect(Json::array({"Texas"}))), QStringLiteral("-"));
}

// The profile mixes values that are listed with ones that are not. The empty email, the Yes and No
// values and the saved salary answer are absent from the expected list. Entries in work and
// references are numbered from 1, and a part an entry lacks gives no row, so the first reference
// has no Phone.
TEST(ApplicationSuggestions, ValueChoicesAndEnabledOptions) {
  const OrvoApplicationProfile ann =
      profile({{"firstName", "Ann"}, {"email", ""}, {"workAuthorization", "Yes"}, {"sponsorship", "No"}},
              Json::array({answer("Desired salary", "$20")}),
              {{"work", Json::array({{{"employer", "Acme"}, {"contactAllowed", "Yes"}}})},
               {"references", Json::array({{{"name", "Bo"}}, {{"phone", "555"}}})}});
  const QList<QPair<QString, QString>> expected{
      {QStringLiteral("First name"), QStringLiteral("Ann")},
      {QStringLiteral("work 1 \u2022 Employer"), QStringLiteral("Acme")},
      {QStringLiteral("references 1 \u2022 Name"), QStringLiteral("Bo")},
      {QStringLiteral("references 2 \u2022 Phone"), QStringLiteral("555")},
  };
  EXPECT_EQ(orvoApplicationValueChoices(ann), expected);

  // Unlike the proposal path, which throws on an option that is text, this reading skips what it
  // cannot use. The second TX is dropped and the label "Texas" stays, the disabled OK goes, and so
  // do the numeric value and the bare string, leaving TX and NM.
  const Json select = stateSelect(Json::array({option("TX", "Texas"), option("TX", "Tejas"), option("OK", "Oklahoma", true),
                                               {{"value", 1}, {"label", "One"}}, "bare", option("NM", "New Mexico")}));
  EXPECT_EQ(orvoApplicationEnabledOptions(select),
            (QList<OrvoApplicationOption>{{QStringLiteral("TX"), QStringLiteral("Texas")}, {QStringLiteral("NM"), QStringLiteral("New Mexico")}}));
}
