// Replies of the public tavrentaFeed function for tests: a valid asset, a ranked entry and a list
// to start from, which a test then breaks in the one place it checks.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <nlohmann/json.hpp>

namespace orvo::test {

// An eligible stock with 3 of 5 historical hits, a projected gain of 12.5 and two chart points.
nlohmann::ordered_json tavrentaAssetJson(const QString& id, const QString& name = QStringLiteral("Asset"));
// {"asset", "status", "key"}.
nlohmann::ordered_json tavrentaEntryJson(const nlohmann::ordered_json& asset, const QString& key,
                                         const QString& status = QStringLiteral("active"));
// `count` entries "a0", "a1", ... keyed "k0", "k1", ...
nlohmann::ordered_json tavrentaEntriesJson(int count, const QString& prefix = QStringLiteral("a"));
// {"rankings": {"projected", "historical"}, "stale", counts and one connected source}.
nlohmann::ordered_json tavrentaListJson(const nlohmann::ordered_json& projected,
                                        const nlohmann::ordered_json& historical = nlohmann::ordered_json::array(),
                                        const nlohmann::ordered_json& stale = nlohmann::ordered_json::array());
// The value's compact text followed by blanks up to exactly `bytes` bytes.
QByteArray tavrentaPadded(const nlohmann::ordered_json& value, qsizetype bytes);

}  // namespace orvo::test
