/*
 * Checks the two merges that turn a partial draft into a full application profile: one takes back
 * a polished copy, the other folds in an import. Both tests start from the same filled base
 * profile and read the merged map back with fromMap, so a result that breaks the profile's rules
 * throws and fails the test. The polish test is a round trip: the request made from the base is
 * edited as a reply might be, then merged with the base again.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/jobs/orvo_application_drafts.h"

using Json = nlohmann::ordered_json;

namespace {

// Each entry that a test expects to be blanked, restored or kept has a non-empty value here, so a
// lost value cannot pass for one that was empty from the start.
OrvoApplicationProfile baseProfile() {
  return OrvoApplicationProfile::fromMap(Json{
      {"version", 1},
      {"fields", {{"firstName", "Ann"}, {"lastName", "Lee"}, {"phone", "555-0100"}, {"summary", "Bakes bread"},
                  {"workAuthorization", "Yes"}, {"sponsorship", "No"}, {"availability", "Nights"}, {"startDate", "June"},
                  {"desiredPay", "20"}, {"payPeriod", "USD / hour"}, {"relocation", "No"}, {"travel", "Some"}}},
      {"work", Json::array({{{"employer", "Acme"}, {"title", "Baker"}, {"reasonLeaving", "Moved"}, {"supervisor", "Sam"},
                             {"contactAllowed", "Yes"}}})},
      {"education", Json::array({{{"school", "City College"}}})},
      {"references", Json::array({{{"name", "Rita"}}})},
      {"answers", Json::array({{{"question", "Years baking?"}, {"answer", "Five"}}})}});
}

}  // namespace

TEST(ApplicationDrafts, PolishSendsNothingThePageExcludes) {
  const Json sent = orvoApplicationPolishRequest(baseProfile());
  for (const char* key : {"workAuthorization", "sponsorship", "availability", "startDate", "desiredPay", "payPeriod", "relocation", "travel"}) {
    EXPECT_EQ(sent["fields"][key], "") << key;
  }
  for (const char* key : {"reasonLeaving", "supervisor", "contactAllowed"}) EXPECT_EQ(sent["work"][0][key], "") << key;
  EXPECT_EQ(sent["work"][0]["employer"], "Acme");
  EXPECT_EQ(sent["fields"]["summary"], "Bakes bread");
  EXPECT_TRUE(sent["references"].empty() && sent["answers"].empty());
  // Withheld values are blanked, not dropped, and the request must still be a valid profile,
  // because the edited copy below is merged and read as one.
  EXPECT_NO_THROW(OrvoApplicationProfile::fromMap(sent));

  // A kept polish takes back what was never sent; its own lists stand.
  Json draft = sent;
  draft["fields"]["summary"] = "Bakes excellent bread";
  // The base has one work row, so this second row has no counterpart to take private values from,
  // and its supervisor must stay empty.
  draft["work"].push_back({{"employer", "New Co"}});
  // An emptied list counts as an edit: City College must not come back from the base.
  draft["education"] = Json::array();
  const OrvoApplicationProfile kept = OrvoApplicationProfile::fromMap(orvoApplicationKeepPolished(draft, baseProfile()));
  EXPECT_EQ(kept.field(QStringLiteral("summary")), QStringLiteral("Bakes excellent bread"));
  EXPECT_EQ(kept.field(QStringLiteral("workAuthorization")), QStringLiteral("Yes"));
  EXPECT_EQ(kept.field(QStringLiteral("travel")), QStringLiteral("Some"));
  ASSERT_EQ(kept.work().size(), 2);
  EXPECT_EQ(kept.work()[0].value(QStringLiteral("supervisor")), QStringLiteral("Sam"));
  EXPECT_EQ(kept.work()[1].value(QStringLiteral("supervisor")), QString());
  EXPECT_TRUE(kept.education().isEmpty());
  EXPECT_EQ(kept.references(), baseProfile().references());
  EXPECT_EQ(kept.answers(), baseProfile().answers());
}

TEST(ApplicationDrafts, ImportMergesIntoTheBase) {
  const OrvoApplicationProfile draft = OrvoApplicationProfile::fromMap(
      Json{{"version", 1},
           {"fields", {{"firstName", "Annie"}, {"email", "ann@example.com"}}},
           {"work", Json::array()},
           {"education", Json::array({{{"school", "State University"}}})},
           {"references", Json::array({{{"name", "Someone else"}}})}});
  // Fields merge one by one: firstName is replaced, email fills a gap, and phone, absent from the
  // draft, keeps 555-0100.
  const OrvoApplicationProfile merged = OrvoApplicationProfile::fromMap(orvoApplicationMergeImport(baseProfile(), draft));
  EXPECT_EQ(merged.field(QStringLiteral("firstName")), QStringLiteral("Annie"));
  EXPECT_EQ(merged.field(QStringLiteral("email")), QStringLiteral("ann@example.com"));
  EXPECT_EQ(merged.field(QStringLiteral("phone")), QStringLiteral("555-0100"));
  // An empty work list in an import means nothing was found, so the base rows stay. The polish
  // merge differs: there an empty education list wins.
  EXPECT_EQ(merged.work(), baseProfile().work());
  // A non-empty list replaces the base list instead of adding to it, so one school is left, not
  // two.
  ASSERT_EQ(merged.education().size(), 1);
  EXPECT_EQ(merged.education()[0].value(QStringLiteral("school")), QStringLiteral("State University"));
  // References stay those of the base even though the draft names someone.
  EXPECT_EQ(merged.references(), baseProfile().references());
  EXPECT_EQ(merged.answers(), baseProfile().answers());
}
