// Formula reports on both sides: one table of mutations of a valid report, each with what the
// page side and the Portfolio side make of it; the bounded copy's limits; canonical equality.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/finance/orvo_tavrenta_formulas.h"
#include "app/finance/orvo_tavrenta_saved.h"
#include "tests/support/orvo_fake_tavrenta_feed.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_tavrenta_reports.h"

namespace {

using orvo::test::tavrentaAssetJson;
using orvo::test::tavrentaFormulaReportJson;
using orvo::test::tavrentaSavedFormulaJson;
using Json = nlohmann::ordered_json;

// Shared by the tests here and const, so a row that changes evidence works on the copy inside its
// own report. The optional is dereferenced directly, so the acme fixture has to yield a record.
const Json& evidence() {
  static const Json value = *tavrentaEvidence(tavrentaAssetJson(QStringLiteral("acme")), QStringLiteral("active"));
  return value;
}

// The page side gets the expected evidence separately from the report, so it can refuse a report
// whose own evidence differs. An empty result means accepted; an exception other than OrvoError
// escapes and fails the test.
QString pageFailure(const Json& report) {
  try {
    TavrentaFormulaReport::fromMap(report, evidence());
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

// Takes the saved element and nothing to compare it with, which is why evidence of another asset
// can pass here while pageFailure reports it.
QString savedFailure(const Json& element) {
  try {
    TavrentaSavedFormula::fromMap(element);
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

// `levels` lists inside each other around one number.
Json nested(int levels) {
  // Zero levels give the bare number; nested(2) gives [[1]].
  Json value = 1;
  for (int i = 0; i < levels; ++i) value = Json::array({value});
  return value;
}

// Pads formula 1's inputs with texts until the report's compact JSON is exactly `bytes` long.
void padTo(Json& report, std::size_t bytes) {
  Json& inputs = report["formulas"][0]["inputs"];
  for (int n = 0;; ++n) {
    const std::size_t size = orvoJsonEncode(report).size();
    const std::string key = "p" + std::to_string(n);
    // Six characters are a comma, four quotes and a colon, so p0 costs 2 + 6 = 8. The comma counts
    // because inputs must already hold an entry.
    const std::size_t overhead = key.size() + 6;  // ,"key":""
    // Both sides are unsigned, so without this the subtraction below would wrap to a huge number
    // once the space is used up.
    ASSERT_GE(bytes, size + overhead);
    const std::size_t room = bytes - size - overhead;
    // 19,000 keeps each text below the 20,001 units the table shows refused, so the byte count
    // alone decides. An x needs no escaping and adds exactly one byte.
    inputs[key] = std::string(std::min<std::size_t>(room, 19000), 'x');
    // A room of 19,000 or less has been filled completely. With 19,005, five bytes would remain,
    // too few for another key, and the next ASSERT_GE would stop.
    if (room <= 19000) break;
  }
  ASSERT_EQ(orvoJsonEncode(report).size(), bytes);
}

// change edits a fresh valid report in place; the two flags are the verdicts expected from
// pageFailure and savedFailure.
struct Mutation {
  const char* name;
  std::function<void(Json& report)> change;
  bool pagePasses;
  bool savedPasses;
};

TEST(TavrentaFormulaReport, MutationsOnBothSides) {
  // Ids count from 1 and positions from 0, so formula 41 is element 40. The reference return type
  // matters: by value, a row would change a copy and test an untouched report.
  const auto formula = [](Json& report, int id) -> Json& { return report["formulas"][id - 1]; };
  const auto rating = [](Json& report, int index) -> Json& { return report["ratings"][index]; };
  // Several limits come as a pair, the largest accepted value beside the first refused one, such
  // as 4,096 and 4,097 units. The flags differ where the page side is stricter: a list for formula
  // 41, a map for formula 51, or evidence that is not the expected one.
  const std::vector<Mutation> cases = {
      {"unchanged", [](Json&) {}, true, true},
      {"basic scope", [](Json& r) { r["scope"] = "basic"; }, true, true},
      {"another scope", [](Json& r) { r["scope"] = "full"; }, false, false},
      {"a tenth key", [](Json& r) { r["extra"] = 1; }, false, false},
      {"a missing key", [](Json& r) { r.erase("methodology"); }, false, false},
      {"schema 1.0", [](Json& r) { r["schema"] = 1.0; }, false, false},
      {"another kind", [](Json& r) { r["kind"] = "summary"; }, false, false},
      {"129 formulas", [](Json& r) { r["formulas"].erase(r["formulas"].end() - 1); }, false, false},
      {"131 formulas",
       [&](Json& r) {
         // Copied before the push, since growing the list may move its elements and leave a
         // reference dangling. The copy takes the next id in sequence, so the order of ids stays
         // intact.
         Json extra = formula(r, 130);
         extra["id"] = 131;
         r["formulas"].push_back(extra);
       },
       false, false},
      {"ids out of order", [&](Json& r) { std::swap(formula(r, 1), formula(r, 2)); }, false, false},
      {"an id written as 1.0", [&](Json& r) { formula(r, 1)["id"] = 1.0; }, false, false},
      {"calculated with null", [&](Json& r) { formula(r, 1)["value"] = nullptr; }, false, false},
      {"missing inputs with 0", [&](Json& r) { formula(r, 3)["value"] = 0; }, false, false},
      {"formula 41 with a list", [&](Json& r) { formula(r, 41)["value"] = Json::array({0.1, 0.2}); }, false, true},
      {"formula 51 with a map", [&](Json& r) { formula(r, 51)["value"] = Json::object({{"a", 1}}); }, false, true},
      {"formula 60 with a list", [&](Json& r) { formula(r, 60)["value"] = Json::array({0.1, nullptr}); }, true, true},
      {"a text in a value",
       [&](Json& r) { formula(r, 60)["value"] = Json::array({1, Json::object({{"k", Json::array({"x"})}})}); }, false, false},
      {"true in a value", [&](Json& r) { formula(r, 61)["value"] = Json::array({true}); }, false, false},
      {"an unknown formula status", [&](Json& r) { formula(r, 1)["status"] = "done"; }, false, false},
      {"a blank formula name", [&](Json& r) { formula(r, 1)["name"] = " \t"; }, false, false},
      {"inputs as a list", [&](Json& r) { formula(r, 1)["inputs"] = Json::array(); }, false, false},
      {"a blank missing name", [&](Json& r) { formula(r, 3)["missing"] = Json::array({""}); }, false, false},
      {"thumbs up on stale data", [](Json& r) { r["data"]["status"] = "stale"; }, false, false},
      {"thumbs down on stale data",
       [&](Json& r) {
         // Stale data alone is refused in the row above, where the verdict stays as it was; both
         // edits together make a report that passes.
         r["data"]["status"] = "stale";
         rating(r, 0)["verdict"] = "thumbs_down";
       },
       true, true},
      {"ratings out of order", [&](Json& r) { std::swap(rating(r, 0), rating(r, 1)); }, false, false},
      {"three ratings", [](Json& r) { r["ratings"].erase(r["ratings"].end() - 1); }, false, false},
      {"formulaIds with 0", [&](Json& r) { rating(r, 0)["formulaIds"] = Json::array({0}); }, false, false},
      {"formulaIds with 131", [&](Json& r) { rating(r, 0)["formulaIds"] = Json::array({131}); }, false, false},
      {"formulaIds repeated", [&](Json& r) { rating(r, 0)["formulaIds"] = Json::array({7, 7}); }, false, false},
      {"formulaIds empty", [&](Json& r) { rating(r, 0)["formulaIds"] = Json::array(); }, true, true},
      {"a criterion passed as text", [&](Json& r) { rating(r, 1)["criteria"][0]["passed"] = "yes"; }, false, false},
      {"two rating notes for one horizon",
       [](Json& r) { r["explanation"]["ratingNotes"].push_back({{"horizon", "swing"}, {"explanation", "Again."}}); }, false,
       false},
      {"three rating notes for three horizons",
       [](Json& r) {
         // A second swing note is refused in the row above, while day and long_term are accepted
         // here, so the rule is one note per horizon and not one in total.
         r["explanation"]["ratingNotes"].push_back({{"horizon", "day"}, {"explanation", "Day."}});
         r["explanation"]["ratingNotes"].push_back({{"horizon", "long_term"}, {"explanation", "Long."}});
       },
       true, true},
      {"a rating note for no horizon",
       [](Json& r) { r["explanation"]["ratingNotes"][0]["horizon"] = "weekly"; }, false, false},
      {"two notes for one formula",
       [](Json& r) { r["explanation"]["formulaNotes"].push_back({{"formulaId", 41}, {"explanation", "Again."}}); }, false,
       false},
      {"generatedAt at +01:00", [](Json& r) { r["generatedAt"] = "2026-01-02T00:00:00+01:00"; }, false, false},
      {"generatedAt at +00:00", [](Json& r) { r["generatedAt"] = "2026-01-02T00:00:00.123456789+00:00"; }, true, true},
      {"generatedAt on 30 February", [](Json& r) { r["generatedAt"] = "2026-02-30T00:00:00Z"; }, false, false},
      {"generatedAt on 29 February of a leap year", [](Json& r) { r["generatedAt"] = "2028-02-29T00:00:00Z"; }, true, true},
      {"generatedAt without seconds", [](Json& r) { r["generatedAt"] = "2026-01-02T00:00Z"; }, false, false},
      {"generatedAt with a line feed after Z", [](Json& r) { r["generatedAt"] = "2026-01-02T00:00:00Z\n"; }, false, false},
      {"generatedAt as a bare date", [](Json& r) { r["generatedAt"] = "2026-01-02"; }, false, false},
      {"asOf empty", [](Json& r) { r["data"]["asOf"] = ""; }, true, true},
      {"asOf at +05:30", [](Json& r) { r["data"]["asOf"] = "2025-12-31T10:00:00+05:30"; }, true, true},
      {"asOf with a one-digit month", [](Json& r) { r["data"]["asOf"] = "2025-1-31"; }, false, false},
      {"asOf on 31 April", [](Json& r) { r["data"]["asOf"] = "2025-04-31"; }, false, false},
      {"a blank period is allowed", [](Json& r) { r["data"]["period"] = ""; }, true, true},
      {"an unknown data status", [](Json& r) { r["data"]["status"] = "fresh"; }, false, false},
      {"a source over http", [](Json& r) { r["data"]["sources"][0]["url"] = "http://filings.example/a"; }, false, false},
      {"a source with user information",
       [](Json& r) { r["data"]["sources"][0]["url"] = "https://user:pw@filings.example/a"; }, false, false},
      {"a source without a host", [](Json& r) { r["data"]["sources"][0]["url"] = "https:///a"; }, false, false},
      {"a source of 4,097 units",
       [](Json& r) { r["data"]["sources"][0]["url"] = "https://filings.example/" + std::string(4097 - 24, 'a'); }, false,
       false},
      {"a source of 4,096 units",
       [](Json& r) { r["data"]["sources"][0]["url"] = "https://filings.example/" + std::string(4096 - 24, 'a'); }, true, true},
      {"a 201-unit key", [&](Json& r) { formula(r, 1)["inputs"][std::string(201, 'k')] = 1; }, false, false},
      {"a 200-unit key of surrogate pairs",
       [&](Json& r) {
         // 100 emoji take 400 bytes in UTF-8 but two UTF-16 units each, 200 in all. Acceptance
         // shows that the key limit counts units and not bytes.
         std::string key;
         for (int i = 0; i < 100; ++i) key += "\xF0\x9F\x98\x80";
         formula(r, 1)["inputs"][key] = 1;
       },
       true, true},
      {"a text of 20,001 units", [&](Json& r) { formula(r, 1)["inputs"]["t"] = std::string(20001, 'x'); }, false, false},
      {"2,049 items", [&](Json& r) { formula(r, 1)["inputs"]["l"] = Json(std::vector<int>(2049, 0)); }, false, false},
      {"2,048 items", [&](Json& r) { formula(r, 1)["inputs"]["l"] = Json(std::vector<int>(2048, 0)); }, true, true},
      {"1,025 entries",
       [&](Json& r) {
         // 1,025 is well under the 2,048 items a list may have, so maps have a lower limit of
         // their own.
         Json map = Json::object();
         for (int i = 0; i < 1025; ++i) map["e" + std::to_string(i)] = i;
         formula(r, 1)["inputs"]["m"] = map;
       },
       false, false},
      // inputs values sit at depth 4: eight more lists reach 12, nine reach 13.
      {"depth 12", [&](Json& r) { formula(r, 1)["inputs"]["d"] = nested(8); }, true, true},
      {"depth 13", [&](Json& r) { formula(r, 1)["inputs"]["d"] = nested(9); }, false, false},
      {"50,001 visits",
       [&](Json& r) {
         // 25 lists of 2,000 make 50,000 numbers, and the lists themselves carry the total past
         // that. Each list stays under 2,048 items, so no single list is the cause.
         for (int i = 0; i < 25; ++i) formula(r, 1)["inputs"]["n" + std::to_string(i)] = Json(std::vector<int>(2000, 0));
       },
       false, false},
      {"524,288 bytes", [](Json& r) { padTo(r, 524288); }, true, true},
      {"524,289 bytes", [](Json& r) { padTo(r, 524289); }, false, false},
      {"evidence in another key order",
       [](Json& r) {
         // ordered_json keeps insertion order, so rebuilding with the keys reversed gives the same
         // content as different text. The page side has to compare evidence without regard to key
         // order.
         Json reordered = Json::object();
         const Json& original = r["evidence"];
         std::vector<std::string> keys;
         for (const auto& [key, value] : original.items()) keys.insert(keys.begin(), key);
         for (const std::string& key : keys) reordered[key] = original[key];
         r["evidence"] = reordered;
       },
       true, true},
      {"evidence with 3.0 for 3", [](Json& r) { r["evidence"]["study"]["historicalHits"] = 3.0; }, false, true},
      {"evidence of another asset", [](Json& r) { r["evidence"]["assetId"] = "other"; }, false, true},
      {"evidence without a source", [](Json& r) { r["evidence"].erase("source"); }, false, false},
  };
  for (const Mutation& mutation : cases) {
    SCOPED_TRACE(mutation.name);
    Json report = tavrentaFormulaReportJson(evidence());
    mutation.change(report);
    // An ASSERT inside padTo leaves padTo alone, so the test has to look for the failure itself;
    // going on would judge a report of the wrong size.
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(pageFailure(report), mutation.pagePasses ? QString() : QStringLiteral("Invalid formula assessment."));
    // The report goes inside an otherwise valid saved element, so a refusal here comes from the
    // report.
    EXPECT_EQ(savedFailure(tavrentaSavedFormulaJson(report)),
              mutation.savedPasses ? QString() : QStringLiteral("Invalid saved formula assessment."));
  }
}

TEST(TavrentaFormulaReport, SavedFormulaTakesExactlyItsTwoKeysAndAUtcTime) {
  const Json report = tavrentaFormulaReportJson(evidence());
  struct Case {
    const char* name;
    Json element;
    bool passes;
  };
  Json third = tavrentaSavedFormulaJson(report);
  third["note"] = "x";
  // savedAt is stricter than the report's asOf: that one accepts +05:30 and may be empty, whereas
  // an offset or a bare date fails here.
  const Case cases[] = {
      {"as saved", tavrentaSavedFormulaJson(report), true},
      {"a third key", third, false},
      {"no data", Json{{"savedAt", "2026-01-02T03:04:05Z"}}, false},
      {"data as a list", Json{{"savedAt", "2026-01-02T03:04:05Z"}, {"data", Json::array()}}, false},
      {"savedAt at +02:00", tavrentaSavedFormulaJson(report, QStringLiteral("2026-01-02T03:04:05+02:00")), false},
      {"savedAt as a bare date", tavrentaSavedFormulaJson(report, QStringLiteral("2026-01-02")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(savedFailure(c.element), c.passes ? QString() : QStringLiteral("Invalid saved formula assessment."));
  }
  const TavrentaSavedFormula saved = TavrentaSavedFormula::fromMap(tavrentaSavedFormulaJson(report));
  EXPECT_EQ(saved.savedAt(), QStringLiteral("2026-01-02T03:04:05.000Z"));
  // Compared as text, so a lost key or a number turned from 5 into 5.0 would show too.
  EXPECT_EQ(orvoJsonEncode(saved.toJson()), orvoJsonEncode(tavrentaSavedFormulaJson(report)));
}

TEST(TavrentaFormulaReport, KeepsACopyTheCallerCannotReach) {
  Json report = tavrentaFormulaReportJson(evidence(), true);
  const TavrentaFormulaReport checked = TavrentaFormulaReport::fromMap(report, evidence());
  // Encoded before the caller's report changes; if data() shared storage with that report, the
  // second encoding would contain the new name.
  const std::string before = orvoJsonEncode(checked.data());
  report["formulas"][0]["name"] = "Changed";
  EXPECT_EQ(orvoJsonEncode(checked.data()), before);
  EXPECT_TRUE(checked.basic());
}

TEST(TavrentaCanonical, SortsKeysByUtf16UnitsAndKeepsIntegersApartFromReals) {
  // U+FF5E is one unit above every surrogate; U+1F600 begins with U+D83D. Their UTF-8 bytes sort the other way.
  Json map = Json::object();
  // The keys go in as the exact reverse of the expected order, so output in insertion order would
  // fail.
  map["\xEF\xBD\x9E"] = 1;
  map["\xF0\x9F\x98\x80"] = 2;
  // The inner map is out of order too, so sorting has to reach nested maps, and 5.0 must keep its
  // decimal point beside the integer 5.
  map["a"] = Json::object({{"z", 5}, {"b", 5.0}});
  EXPECT_EQ(tavrenta::_canonical(map), "{\"a\":{\"b\":5.0,\"z\":5},\"\xF0\x9F\x98\x80\":2,\"\xEF\xBD\x9E\":1}");
  EXPECT_TRUE(tavrenta::_same(Json{{"x", 1}, {"y", 2}}, Json{{"y", 2}, {"x", 1}}));
  // The == of nlohmann::json treats 5 and 5.0 as equal, so _same has to be stricter. The table's
  // row with 3.0 for 3 in the evidence expects the same from the page side.
  EXPECT_FALSE(tavrenta::_same(Json{{"x", 5}}, Json{{"x", 5.0}}));
}

}  // namespace
