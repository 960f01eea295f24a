// Formula reports of a Portfolio asset: 130 numbered formulas, four horizon ratings, the
// methodology, data provenance and the model's explanation. Nothing here makes or changes one:
// reports arrive inside stored Portfolio items and are checked on two sides. The Portfolio side
// (TavrentaSavedFormula) runs whenever an item is read or written; the page side
// (TavrentaFormulaReport) runs when a report is opened and also ties it to its asset's evidence.
// Both first take a bounded copy (every value one visit, depth 12, 1,024 entries, 2,048 items,
// 20,000-unit texts, 200-unit keys, 524,288 compact bytes), then test every key.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

using OrvoJson = nlohmann::ordered_json;

class TavrentaFormulaReport {
 public:
  // Throws OrvoFormatError("Invalid formula assessment.") unless the map is a whole valid report
  // whose evidence equals `evidence` under canonical equality.
  static TavrentaFormulaReport fromMap(const OrvoJson& map, const OrvoJson& evidence);

  const OrvoJson& data() const { return *data_; }
  // The report carries scope "basic": five statement ratios.
  bool basic() const;

 private:
  std::shared_ptr<const OrvoJson> data_;
};

class TavrentaSavedFormula {
 public:
  // One element of an item's "formulaReports": exactly "savedAt" (a UTC timestamp) and "data" (a
  // valid report). Throws OrvoFormatError("Invalid saved formula assessment.").
  static TavrentaSavedFormula fromMap(const OrvoJson& map);

  const OrvoJson& data() const { return *data_; }
  const QString& savedAt() const { return savedAt_; }
  OrvoJson toJson() const;

 private:
  std::shared_ptr<const OrvoJson> data_;
  QString savedAt_;
};

namespace tavrenta {
// Maps with their keys sorted by UTF-16 code unit, all the way down; other values unchanged.
OrvoJson _ordered(const OrvoJson& value);
// The compact JSON of the ordered value: equal texts are equal values whatever the key order,
// while 5 and 5.0 stay apart.
std::string _canonical(const OrvoJson& value);
bool _same(const OrvoJson& a, const OrvoJson& b);
// A text of at most 4,096 units that is an https address with a host and no user information.
std::optional<QUrl> _sourceUri(const OrvoJson& value);
}  // namespace tavrenta
