/*
 * Builds portfolio JSON in layers: a formula or summary report is made around an asset's evidence,
 * a saved formula wraps a report with its time, a saved item gathers an asset with its reports,
 * and a record holds the items. Each function returns a fresh value with fixed contents apart from
 * its arguments, so a test can alter one field without touching another test's data. Arguments are
 * embedded as given, without checks.
 */
#include "tests/support/orvo_tavrenta_reports.h"

namespace orvo::test {

using Json = nlohmann::ordered_json;

Json tavrentaFormulaReportJson(const Json& evidence, bool basic) {
  Json formulas = Json::array();
  for (int id = 1; id <= 130; ++id) {
    Json formula = Json::object();
    formula["id"] = id;
    formula["name"] = "Formula " + std::to_string(id);
    formula["category"] = id <= 40 ? "Valuation" : "Statements";
    formula["expression"] = "a / b";
    // Multiples of 3 lack inputs, except 42, 51, 60, 102 and 105, which the extra terms bring
    // back. That leaves 92 calculated formulas and 38 with missing inputs, so both states occur in
    // each category.
    const bool calculated = id % 3 != 0 || id == 42 || id == 51 || id == 60 || (id >= 101 && id <= 105);
    formula["status"] = calculated ? "calculated" : "missing_inputs";
    if (id == 41) {
      formula["value"] = 0.125;
      formula["unit"] = "fraction";
    } else if (id == 42) {
      formula["value"] = 1.5;
      formula["unit"] = "x";
    } else if (id == 60) {
      // A calculated value need not be a single number: this one has nulls both at the top level
      // and inside a nested object.
      formula["value"] = Json::array({1, nullptr, Json::object({{"inner", Json::array({2.5, nullptr})}})});
      formula["unit"] = "";
    } else {
      // Calculated formulas take half their id, so 43 gives 21.5 and 50 gives 25.0; the others,
      // such as 3, hold null.
      formula["value"] = calculated ? Json(id * 0.5) : Json(nullptr);
      formula["unit"] = "";
    }
    // Formula 2 covers the empty inputs object; the rest carry one plain number and one list.
    formula["inputs"] = id == 2 ? Json::object() : Json::object({{"revenue", 1000}, {"costs", Json::array({1, 2})}});
    formula["missing"] = calculated ? Json::array() : Json::array({"revenue"});
    formula["reason"] = calculated ? "" : "No statement found.";
    formulas.push_back(std::move(formula));
  }
  const char* horizons[] = {"long_term", "mid_term", "swing", "day"};
  const char* verdicts[] = {"thumbs_up", "thumbs_down", "insufficient_evidence", "not_applicable"};
  Json ratings = Json::array();
  // Horizons and verdicts pair up by index, so each verdict appears once: long_term gets thumbs_up
  // and day gets not_applicable. The first rating alone cites formulas, 41 and 42, which are both
  // calculated above. The null in "passed" gives a criterion that neither passed nor failed.
  for (int i = 0; i < 4; ++i) {
    Json criteria = Json::array({{{"label", "Margin"}, {"passed", true}, {"detail", "Above 10%"}},
                                 {{"label", "Debt"}, {"passed", nullptr}, {"detail", ""}}});
    ratings.push_back({{"horizon", horizons[i]},
                       {"verdict", verdicts[i]},
                       {"label", std::string("Call ") + horizons[i]},
                       {"reason", "Evidence as disclosed."},
                       {"formulaIds", i == 0 ? Json::array({41, 42}) : Json::array()},
                       {"criteria", criteria}});
  }
  Json report = Json::object();
  report["schema"] = 1;
  report["kind"] = "formulas";
  report["evidence"] = evidence;
  report["generatedAt"] = "2026-01-02T00:00:00Z";
  report["methodology"] = "Dated statements, fixed arithmetic.";
  report["data"] = {{"status", "available"},
                    {"asOf", "2025-12-31"},
                    {"period", "FY2025"},
                    {"units", "USD"},
                    {"sources", Json::array({{{"title", "Annual report"}, {"url", "https://filings.example/a"}}})},
                    {"reason", ""}};
  report["formulas"] = std::move(formulas);
  report["ratings"] = std::move(ratings);
  // The notes point at formula 41 and the swing horizon, which both exist in this report; changing
  // those ids above would leave the notes without a target.
  report["explanation"] = {{"summary", "A steady company."},
                           {"formulaNotes", Json::array({{{"formulaId", 41}, {"explanation", "Margin note."}}})},
                           {"ratingNotes", Json::array({{{"horizon", "swing"}, {"explanation", "Swing note."}}})},
                           {"limitations", Json::array({"Statements are a year old."})}};
  // A full report has no "scope" key at all, rather than one with another value.
  if (basic) report["scope"] = "basic";
  return report;
}

Json tavrentaSavedFormulaJson(const Json& report, const QString& savedAt) {
  // A braced list becomes a JSON object when each element is a pair led by a string, as here. Real
  // lists in these builders are therefore spelled Json::array.
  return {{"savedAt", savedAt.toStdString()}, {"data", report}};
}

Json tavrentaSummaryReportJson(const Json& evidence, const QString& generatedAt) {
  Json sources = Json::array();
  const auto url = evidence.find("sourceUrl");
  // The type is tested before get, which throws on a value that is not a string. An absent,
  // non-string or empty address leaves "sources" an empty array.
  if (url != evidence.end() && url->is_string() && !url->get<std::string>().empty()) {
    sources.push_back({{"title", "Quote page"}, {"url", *url}});
  }
  const Json questions = Json::array({"Is the margin durable?"});
  return {{"schema", 1},
          {"evidence", evidence},
          {"report",
           {{"summary", "Solid but priced high."},
            {"strengths", Json::array({"Cash flow"})},
            {"weaknesses", Json::array({"Debt"})},
            {"risks", Json::array({"Rates", "Competition"})},
            {"unknowns", Json::array({"Next year's guidance"})},
            {"investorsTable",
             Json::array({{{"framework", "Mostrander"}, {"assessment", "Value looks fair."}, {"questions", questions}},
                          {{"framework", "Kelsarow"}, {"assessment", "Macro headwinds."}, {"questions", questions}},
                          {{"framework", "Eskerlund"}, {"assessment", "Trend is up."}, {"questions", questions}}})}}},
          {"sources", sources},
          {"generatedAt", generatedAt.toStdString()}};
}

Json tavrentaSavedItemJson(const Json& asset, const QString& status, const Json& reports, const Json& formulaReports,
                           const QString& savedAt) {
  return {{"asset", asset},
          {"status", status.toStdString()},
          {"savedAt", savedAt.toStdString()},
          {"reports", reports},
          {"formulaReports", formulaReports}};
}

Json tavrentaRecordJson(const Json& items) { return {{"schema", 1}, {"entries", items}}; }

}  // namespace orvo::test
