/*
 * Builds the JSON maps that go to and come back from the resume assistant. A polish request blanks
 * two sets of keys, and keeping the polished draft writes the base's values back under the same
 * keys, so both directions share the lists below. An import instead starts from the base and lets
 * the draft replace what it actually filled in.
 */
#include "app/jobs/orvo_application_drafts.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// The keys the polish request leaves blank, as the page promises; a kept draft takes them back
// from the displayed profile.
const QStringList& applicationPolishRedactedFields() {
  static const QStringList keys{QStringLiteral("workAuthorization"), QStringLiteral("sponsorship"),
                                QStringLiteral("availability"),      QStringLiteral("startDate"),
                                QStringLiteral("desiredPay"),        QStringLiteral("payPeriod"),
                                QStringLiteral("relocation"),        QStringLiteral("travel")};
  return keys;
}
const QStringList& applicationPolishRedactedWork() {
  static const QStringList keys{QStringLiteral("reasonLeaving"), QStringLiteral("supervisor"), QStringLiteral("contactAllowed")};
  return keys;
}

}  // namespace

Json orvoApplicationPolishRequest(const OrvoApplicationProfile& base) {
  Json map = base.toMap();
  for (const QString& key : applicationPolishRedactedFields()) map["fields"][key.toStdString()] = "";
  for (Json& row : map["work"]) {
    for (const QString& key : applicationPolishRedactedWork()) row[key.toStdString()] = "";
  }
  map["references"] = Json::array();
  map["answers"] = Json::array();
  return map;
}

Json orvoApplicationKeepPolished(Json draft, const OrvoApplicationProfile& base) {
  const Json from = base.toMap();
  for (const QString& key : applicationPolishRedactedFields()) draft["fields"][key.toStdString()] = from["fields"][key.toStdString()];
  Json& work = draft["work"];
  // Rows are matched by position: with two base rows and three drafted ones, the third gets empty
  // cells.
  for (size_t i = 0; i < work.size(); ++i) {
    for (const QString& key : applicationPolishRedactedWork()) {
      work[i][key.toStdString()] = i < from["work"].size() ? from["work"][i][key.toStdString()] : Json("");
    }
  }
  draft["references"] = from["references"];
  draft["answers"] = from["answers"];
  return draft;
}

Json orvoApplicationMergeImport(const OrvoApplicationProfile& base, const OrvoApplicationProfile& draft) {
  Json merged = base.toMap();
  for (const auto& [key, value] : draft.fields()) {
    // An empty drafted value never erases: a base city "Oslo" survives a draft whose city is "".
    if (!value.isEmpty()) merged["fields"][key.toStdString()] = value.toStdString();
  }
  const Json drafted = draft.toMap();
  if (!draft.work().isEmpty()) merged["work"] = drafted["work"];
  if (!draft.education().isEmpty()) merged["education"] = drafted["education"];
  return merged;
}

