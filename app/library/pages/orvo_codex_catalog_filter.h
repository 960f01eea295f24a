// Local filtering of the Restored and Artifacts catalogs: each entry's lower-case search text
// (title, authors, description and its raw keywords) must hold every typed token.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

#include "app/library/orvo_codex_records.h"

class OrvoCodexCatalogSearchText {
 public:
  explicit OrvoCodexCatalogSearchText(OrvoCodexEntry entry);
  const OrvoCodexEntry& entry() const { return entry_; }
  // The lower-cased base text and keywords, made on first use and kept.
  const QString& text() const;

 private:
  OrvoCodexEntry entry_;
  QString base_;
  mutable std::optional<QString> text_;
};

// The field's text in lower case, trimmed, split at white space.
QStringList orvoCodexFilterTokens(const QString& field);
// The eligible entries (with `modelledOnly`, those with a reconstruction) whose text holds every
// token, in catalog order.
QList<OrvoCodexEntry> orvoCodexFilter(const QList<OrvoCodexCatalogSearchText>& texts, const QString& field,
                                      bool modelledOnly);
