// The daily news edition: its strict format, the topic filter, the 72-hour visibility rule, the
// dates shown to users and an article's book form for the reader.
//
// Every text of an edition is plain text: values are trimmed, and a value holding an HTML-like
// tag or a control character is refused. Instants are microseconds since the epoch (UTC).
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct ZulBook;

inline constexpr qint64 kOrvoNewsVisibleMicros = 259200000000;  // 72 hours
inline constexpr qsizetype kOrvoNewsEditionCap = 1048576;       // code units, and bytes in UTF-8

struct OrvoNewsArticle {
  QString id;
  QString headline;
  QString publisher;
  QString contentMode;  // "summary" or "licensed_full_text"
  QString sourceUrl;    // https, port 443, no user information, no fragment
  std::optional<QString> author;
  std::optional<qint64> publishedAt;  // without it the article is never shown
  std::optional<QString> permissionEvidence;  // present exactly for licensed full text
  QStringList paragraphs;

  // "Original summary" or "Licensed full article".
  QString modeLabel() const;
  // "Source: <publisher>", or "Original reporting by <author> • <publisher>".
  QString credit() const;
  // The article as a book: the headline, the attribution blocks, then one block per paragraph.
  ZulBook toBook() const;

  // Throws OrvoFormatError with the format's sentence for the first fault.
  static OrvoNewsArticle fromJson(const nlohmann::ordered_json& object);
  bool operator==(const OrvoNewsArticle&) const = default;
};

struct OrvoNewsEdition {
  QString editionId;
  qint64 generatedAt = 0;
  QList<OrvoNewsArticle> articles;

  // Parses and validates; articles on excluded topics are dropped (the edition may end empty).
  static OrvoNewsEdition fromJson(const nlohmann::ordered_json& object);
  // Parses the text of a reply or of the cache and keeps what is visible at `nowMicros`; refuses
  // texts over the size cap before decoding them.
  static OrvoNewsEdition parseText(const QString& text, qint64 nowMicros);
  // A copy with only the articles published at most 72 hours before `nowMicros` and not after it.
  OrvoNewsEdition visibleAt(qint64 nowMicros) const;
  bool operator==(const OrvoNewsEdition&) const = default;
};

// The date users see: the instant in UTC less ten hours, as YYYY-MM-DD.
QString orvoNewsDate(qint64 micros);
// True when the headline and paragraphs, joined with single blanks, touch an excluded topic.
bool orvoNewsTopicExcluded(const QString& headline, const QStringList& paragraphs);
