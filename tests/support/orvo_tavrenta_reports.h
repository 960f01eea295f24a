// Portfolio material for tests: valid formula reports (full and basic), summary reports and
// saved items built around an asset's evidence, which a test then breaks in the one place it checks.
#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

namespace orvo::test {

// A report that passes both checks: 130 formulas (41, 42, 43, 50 and 51 calculated single
// numbers, 41 a "fraction" of 0.125 and 42 a multiple of 1.5; 60 a list; 101 to 105 owner
// formulas), four ratings, data "available" with one https source, and notes. `basic` adds scope.
nlohmann::ordered_json tavrentaFormulaReportJson(const nlohmann::ordered_json& evidence, bool basic = false);
// {"savedAt", "data"}.
nlohmann::ordered_json tavrentaSavedFormulaJson(const nlohmann::ordered_json& report,
                                                const QString& savedAt = QStringLiteral("2026-01-02T03:04:05.000Z"));
// A summary report that passes its check for this evidence (one source when it has a sourceUrl).
nlohmann::ordered_json tavrentaSummaryReportJson(const nlohmann::ordered_json& evidence,
                                                 const QString& generatedAt = QStringLiteral("2026-01-03T00:00:00.000Z"));
// A stored item of the asset with the given reports.
nlohmann::ordered_json tavrentaSavedItemJson(const nlohmann::ordered_json& asset, const QString& status = QStringLiteral("active"),
                                             const nlohmann::ordered_json& reports = nlohmann::ordered_json::array(),
                                             const nlohmann::ordered_json& formulaReports = nlohmann::ordered_json::array(),
                                             const QString& savedAt = QStringLiteral("2026-01-01T00:00:00.000Z"));
// {"schema": 1, "entries": items}.
nlohmann::ordered_json tavrentaRecordJson(const nlohmann::ordered_json& items);

}  // namespace orvo::test
