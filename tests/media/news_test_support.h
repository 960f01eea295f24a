// Editions for the news tests: valid articles by number, spoilt one field at a time.
#pragma once

#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"

namespace orvo::test {

// 2026-01-05T14:00:00Z, when the test editions are made.
inline constexpr qint64 kNewsNow = 1767621600000000;

// A valid summary article; published `ageMicros` before kNewsNow.
inline nlohmann::ordered_json newsArticle(int n, qint64 ageMicros = 3600000000) {
  return {{"id", "story-" + std::to_string(n)},
          {"contentMode", "summary"},
          {"headline", "Volunteers rebuild chapel " + std::to_string(n)},
          {"publisher", "Valley Herald"},
          {"sourceUrl", "https://news.example.org/story/" + std::to_string(n)},
          {"collectedAt", "2026-01-05T13:00:00Z"},
          {"author", "Ana Ruiz"},
          {"publishedAt", orvoIso8601Utc(kNewsNow - ageMicros).toStdString()},
          {"paragraphs", {"Neighbours gathered at dawn.", "The roof is done."}}};
}

inline nlohmann::ordered_json newsEdition(int articles, const char* id = "ed-1",
                                          const char* generatedAt = "2026-01-05T12:00:00Z") {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < articles; ++i) list.push_back(newsArticle(i));
  return {{"version", 1}, {"editionId", id}, {"generatedAt", generatedAt}, {"articles", list}};
}

inline QByteArray newsText(const nlohmann::ordered_json& edition) {
  return QByteArray::fromStdString(edition.dump());
}

}  // namespace orvo::test
