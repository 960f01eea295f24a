/*
 * Reduces each catalog entry to one lower-case string and keeps the entries in which every typed
 * token occurs as a substring. The filter splits the field once, then asks the entries' texts in
 * catalog order. A text is built only when a token is first tested against it, so entries dropped
 * by the model check cost nothing.
 */
#include "app/library/pages/orvo_codex_catalog_filter.h"

#include <nlohmann/json.hpp>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_text.h"

namespace {

// Goes into nested arrays: ["Ink", ["Scroll"]] gives "[Ink, [Scroll]]". Null adds nothing, and
// other values add their JSON text.
QString keywordText(const OrvoJson& value) {
  if (value.is_string()) return orvoJsonToQString(value.get_ref<const std::string&>());
  if (value.is_array()) {
    QStringList items;
    for (const OrvoJson& item : value) items << keywordText(item);
    return u'[' + items.join(QStringLiteral(", ")) + u']';
  }
  if (value.is_null()) return QString();
  return QString::fromStdString(orvoJsonEncode(value));
}

}  // namespace

OrvoCodexCatalogSearchText::OrvoCodexCatalogSearchText(OrvoCodexEntry entry)
    : entry_(std::move(entry)),
      base_(entry_.title + u' ' + entry_.authors.join(u' ') + u' ' + entry_.description + u' ') {}

const QString& OrvoCodexCatalogSearchText::text() const {
  if (!text_) {
    // The keywords are lower-cased with the rest: capitalised keywords would never match otherwise.
    const auto keywords = entry_.rawJson().find("keywords");
    const QString tail = keywords == entry_.rawJson().end() ? QString() : keywordText(*keywords);
    text_ = (base_ + tail).toLower();
  }
  return *text_;
}

QStringList orvoCodexFilterTokens(const QString& field) {
  return orvoTrim(field.toLower()).split(orvoPattern(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
}

QList<OrvoCodexEntry> orvoCodexFilter(const QList<OrvoCodexCatalogSearchText>& texts, const QString& field,
                                      bool modelledOnly) {
  const QStringList tokens = orvoCodexFilterTokens(field);
  QList<OrvoCodexEntry> shown;
  for (const OrvoCodexCatalogSearchText& text : texts) {
    const OrvoCodexEntry& entry = text.entry();
    if (modelledOnly && !entry.visionaryModel && !entry.model) continue;
    // A blank field yields no tokens, and all_of over none is true, so every eligible entry is
    // shown.
    const bool matches = std::all_of(tokens.begin(), tokens.end(),
                                     [&text](const QString& token) { return text.text().contains(token); });
    if (matches) shown << entry;
  }
  return shown;
}
