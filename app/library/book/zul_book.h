// A book edition: a readable text cut into blocks (paragraphs and headings) with a table of
// contents pointing at blocks. The university reads its editions from JSON; the news reader builds
// its articles as books directly. Both show them in ZulBookReader.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <nlohmann/json_fwd.hpp>

struct ZulBookBlock {
  ZulBookBlock() = default;
  ZulBookBlock(QString text, bool heading) : text(std::move(text)), heading(heading) {}
  QString text;          // the whole text, white space kept
  bool heading = false;  // shown larger and bold
  bool operator==(const ZulBookBlock&) const = default;
};

struct ZulBookSection {
  ZulBookSection() = default;
  ZulBookSection(QString title, int block) : title(std::move(title)), block(block) {}
  QString title;
  int block = 0;  // index into the book's blocks
  bool operator==(const ZulBookSection&) const = default;
};

struct ZulBook {
  ZulBook() = default;
  ZulBook(QString readingId, QString title, QList<ZulBookBlock> blocks, QList<ZulBookSection> sections)
      : readingId(std::move(readingId)), title(std::move(title)), blocks(std::move(blocks)),
        sections(std::move(sections)) {}

  // Reads an edition object: "version" 1, "readingId", "title", "blocks" [{"text", "type"}] and
  // "sections" [{"title", "block"}]. Throws OrvoFormatError with "Invalid book edition", "Empty
  // book block", "Empty book" or "Invalid contents target", the first fault in that order; a
  // "blocks" or "sections" value that is not a list, or an item that is not an object, fails as
  // "Invalid book edition" naming the field. No partial book is ever returned.
  static ZulBook fromJson(const nlohmann::ordered_json& object);

  QString readingId;  // keys the reader's saved place and bookmarks
  QString title;
  QList<ZulBookBlock> blocks;  // reading order; at least one when read from JSON
  QList<ZulBookSection> sections;
  bool operator==(const ZulBook&) const = default;
};
