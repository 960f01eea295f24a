/*
 * Turns an edition's JSON into a book, checking each value before it is used and throwing at the
 * first fault. The header fields come first, then the blocks, then the sections, because a
 * section's target can be checked only once the number of blocks is known. The book is built in
 * the last statement, so a fault leaves nothing half filled.
 */
#include "app/library/book/zul_book.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

const QString& invalidEdition() {
  static const QString text = QStringLiteral("Invalid book edition");
  return text;
}

// Gives null when the key is missing. A JSON null is still found, and the callers' type checks
// refuse it.
const OrvoJson* member(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A list that is missing or of another type is the edition's fault, not a contents fault.
const OrvoJson& listOf(const OrvoJson& object, const char* key) {
  const OrvoJson* value = member(object, key);
  if (!value || !value->is_array()) throw OrvoFormatError(invalidEdition(), QString::fromLatin1(key));
  return *value;
}

void requireItemObject(const OrvoJson& item, const char* list) {
  if (!item.is_object()) throw OrvoFormatError(invalidEdition(), QString::fromLatin1(list));
}

}  // namespace

ZulBook ZulBook::fromJson(const OrvoJson& object) {
  if (!object.is_object()) throw OrvoFormatError(invalidEdition());
  const OrvoJson* version = member(object, "version");
  const OrvoJson* readingId = member(object, "readingId");
  const OrvoJson* title = member(object, "title");
  // The number must be stored as an integer: 1 passes, while 1.0 and "1" are refused.
  const bool versionOne = version && version->is_number_integer() && version->get<qint64>() == 1;
  if (!versionOne || !readingId || !readingId->is_string() || !title || !title->is_string()) {
    throw OrvoFormatError(invalidEdition());
  }

  QList<ZulBookBlock> blocks;
  for (const OrvoJson& item : listOf(object, "blocks")) {
    requireItemObject(item, "blocks");
    const OrvoJson* text = member(item, "text");
    // The type is checked first because get_ref throws the JSON library's own error on a value
    // that is not a string.
    if (!text || !text->is_string()) throw OrvoFormatError(QStringLiteral("Empty book block"), QStringLiteral("text"));
    QString blockText = orvoJsonToQString(text->get_ref<const std::string&>());
    if (orvoIsBlank(blockText)) throw OrvoFormatError(QStringLiteral("Empty book block"), QStringLiteral("text"));
    const OrvoJson* type = member(item, "type");
    // A missing type, or one other than "heading", makes the block a paragraph and is no fault.
    const bool heading = type && type->is_string() && type->get_ref<const std::string&>() == "heading";
    blocks.append(ZulBookBlock(std::move(blockText), heading));
  }
  if (blocks.isEmpty()) throw OrvoFormatError(QStringLiteral("Empty book"), QStringLiteral("blocks"));

  QList<ZulBookSection> sections;
  for (const OrvoJson& item : listOf(object, "sections")) {
    requireItemObject(item, "sections");
    const OrvoJson* block = member(item, "block");
    const OrvoJson* sectionTitle = member(item, "title");
    // With three blocks, targets 0 to 2 pass while -1 and 3 are refused.
    const bool inBook = block && block->is_number_integer() && block->get<qint64>() >= 0 &&
                        block->get<qint64>() < blocks.size();
    if (!inBook || !sectionTitle || !sectionTitle->is_string()) {
      throw OrvoFormatError(QStringLiteral("Invalid contents target"), QStringLiteral("sections"));
    }
    sections.append(ZulBookSection(orvoJsonToQString(sectionTitle->get_ref<const std::string&>()),
                                   int(block->get<qint64>())));
  }
  return ZulBook(orvoJsonToQString(readingId->get_ref<const std::string&>()),
                 orvoJsonToQString(title->get_ref<const std::string&>()), std::move(blocks), std::move(sections));
}
