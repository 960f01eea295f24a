// The Zovud library's records, built leniently from its JSON replies: a missing or mistyped scalar
// takes a fixed default, a list member of the wrong shape fails the whole record ("Expected a JSON
// array." / "Expected a JSON object."). A book arrives as chapters, as scanned pages or as one text;
// OrvoCodexBook::fromJson turns each into chapters.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <memory>
#include <optional>

#include "app/common/orvo_json.h"

// One catalog or search entry. `raw` is the whole entry object (its "storagePath", "json" and
// "keywords" are read by the client and the screen).
struct OrvoCodexEntry {
  std::shared_ptr<const OrvoJson> raw;
  QString id;
  QString title;
  QString description;
  QString collection;  // "codex", "restored" or "artifacts"
  QStringList authors;
  std::optional<QUrl> model;           // artifacts only
  std::optional<QUrl> visionaryModel;  // artifacts only

  // The short form of the title, made on first use and kept.
  const QString& displayTitle() const;
  // The raw object (an empty object when there is none).
  const OrvoJson& rawJson() const;

  // Fails only when an artifact's model, visionary model or image reference is unsafe.
  static OrvoCodexEntry fromJson(const OrvoJson& object, const QString& collection = QStringLiteral("codex"));

 private:
  mutable std::optional<QString> displayTitle_;
};

struct OrvoCodexBlock {
  std::shared_ptr<const OrvoJson> raw;
  QString type;  // "paragraph" by default
  QString text;
  std::optional<qint64> number;

  const OrvoJson& rawJson() const;
  static OrvoCodexBlock fromJson(const OrvoJson& object);
};

struct OrvoCodexChapter {
  QString id;
  QString title;
  QList<OrvoCodexBlock> blocks;

  static OrvoCodexChapter fromJson(const OrvoJson& object, const QString& fallbackId = QStringLiteral("chapter"));
};

struct OrvoCodexBook {
  QString id;
  QString title;
  QStringList authors;
  QList<OrvoCodexChapter> chapters;

  // Builds the book and assembles its chapters.
  static OrvoCodexBook fromJson(const OrvoJson& object);
};

struct OrvoCodexSearchPage {
  QList<OrvoCodexEntry> entries;  // at most 20
  qint64 totalMatches = 0;
  bool hasMore = false;
  qint64 nextOffset = 0;
};

// The display form of a long historical title: white space tidied, cut before its subtitle
// ("wherein", "containing", ": ", ...), shortened past 72 characters and re-cased ("The Works of
// the Author Vol II"). "Untitled Work" for a blank title.
QString conciseCodexTitle(const QString& title);

// The integer reading of a record's number: an integer value itself, else its text form read as an
// integer numeral (surrounding white space, a sign and a 0x prefix allowed); none otherwise (3.0 too).
std::optional<qint64> orvoCodexInteger(const OrvoJson& value);

// A member read as a list of objects: absent or null gives none; a non-array fails with
// "Expected a JSON array.", an element that is not an object with "Expected a JSON object.".
QList<const OrvoJson*> orvoCodexObjectList(const OrvoJson& object, const char* key);
