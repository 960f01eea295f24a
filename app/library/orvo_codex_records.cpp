/*
 * Turns the library's JSON into entries, blocks, chapters and books. Scalars pass through member,
 * textMember and textOr, which settle for a default, while orvoCodexObjectList throws
 * OrvoFormatError on a list of the wrong shape. For a book, assembleChapters tries the chapter
 * list, then headings found in the page text, then runs of pages, then one single text, and takes
 * the first that gives chapters. Titles of heading chapters and the entries' display titles both
 * go through conciseCodexTitle.
 */
#include "app/library/orvo_codex_records.h"

#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/library/orvo_codex_library.h"

namespace {

const QString kExpectedArray = QStringLiteral("Expected a JSON array.");
const QString kExpectedObject = QStringLiteral("Expected a JSON object.");

// Static, so the reference rawJson returns for a record without raw stays valid after the call.
const OrvoJson& emptyObject() {
  static const OrvoJson empty = OrvoJson::object();
  return empty;
}

// Null for an absent key and also when `object` is no object, so callers need no shape check. The
// pointer leads into `object` and lasts no longer than it.
const OrvoJson* member(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textMember(const OrvoJson& object, const char* key) {
  const OrvoJson* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return orvoJsonToQString(value->get_ref<const std::string&>());
}

QString textOr(const OrvoJson& object, const char* key, const QString& fallback) {
  return textMember(object, key).value_or(fallback);
}

// The text a value prints as: a string itself, numbers as the encoder writes them.
QString textForm(const OrvoJson& value) {
  if (value.is_string()) return orvoJsonToQString(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  // The JSON library counts unsigned numbers as integers too, so the second test picks the type to
  // read them with.
  if (value.is_number_integer()) {
    return value.is_number_unsigned() ? QString::number(value.get<quint64>()) : QString::number(value.get<qint64>());
  }
  if (value.is_number_float()) return QString::fromStdString(orvoJsonDoubleText(value.get<double>()));
  if (value.is_null()) return QStringLiteral("null");
  return QString::fromStdString(orvoJsonEncode(value));
}

// Items that are not strings are skipped. "author" is read whenever "authors" yields no string, so
// an empty list falls back to it too.
QStringList authorsOf(const OrvoJson& object) {
  QStringList authors;
  if (const OrvoJson* list = member(object, "authors"); list && list->is_array()) {
    for (const OrvoJson& item : *list) {
      if (item.is_string()) authors << orvoJsonToQString(item.get_ref<const std::string&>());
    }
  }
  if (authors.isEmpty()) {
    if (auto single = textMember(object, "author")) authors << *single;
  }
  return authors;
}

// An artifact's media link: none for an empty reference, else the checked absolute URL.
std::optional<QUrl> mediaLink(const OrvoJson& object, const char* key, const QString& extension, const QString& folder) {
  const QString value = textOr(object, key, QString());
  if (value.isEmpty()) return std::nullopt;
  return OrvoCodexLibrary::assetUri(value, extension, folder);
}

// Case counts: "a.png" gives ".png", while "a.PNG" gives ".webp".
QString imageExtension(const QString& value) {
  if (value.endsWith(QLatin1String(".png"))) return QStringLiteral(".png");
  if (value.endsWith(QLatin1String(".jpg"))) return QStringLiteral(".jpg");
  return QStringLiteral(".webp");
}

// A copy of a page object with its type set to "page" (and, when given, its text replaced).
OrvoJson pageBlock(const OrvoJson& page, const std::optional<QString>& text = std::nullopt) {
  OrvoJson block = page;
  block["type"] = "page";
  if (text) block["text"] = orvoJsonText(*text);
  return block;
}

QString pageText(const OrvoJson& page) { return textOr(page, "text", QString()); }

// "page-" and the page's number, else its page number, else `position`.
QString pageIdentity(const OrvoJson& page, qsizetype position) {
  // A null number counts as absent. Text works as well as a number: 12 gives "page-12" and "iv"
  // gives "page-iv".
  const OrvoJson* number = member(page, "number");
  if (!number || number->is_null()) number = member(page, "pageNumber");
  if (!number || number->is_null()) return QStringLiteral("page-") + QString::number(position);
  return QStringLiteral("page-") + textForm(*number);
}

// "front-matter" reads "Front Matter"; any other id is split at "-" and each part capitalised.
QString titleFromIdentity(const QString& id) {
  if (id == QLatin1String("front-matter")) return QStringLiteral("Front Matter");
  QStringList parts = id.split(u'-');
  for (QString& part : parts) {
    if (!part.isEmpty()) part[0] = part[0].toUpper();
  }
  return parts.join(u' ');
}

// Gives none when fewer than two different headings turn up, which leaves the pages to
// chaptersFromPageGroups.
std::optional<QList<OrvoCodexChapter>> chaptersFromHeadings(const QList<const OrvoJson*>& pages) {
  // The numeral must be followed by a full stop, a colon, white space or the end, so "CHAPTER
  // IVORY" is no heading. Group 1, the word and its numeral, makes the id; the whole line makes
  // the title.
  const QRegularExpression heading = orvoPattern(
      QStringLiteral(R"(^[ \t]*(CHAPTER[ \t]+(?:[IVXLCDM]+|\d+))(?=[.\s:]|$)[^\r\n]*)"), false, true);
  const QRegularExpression contents = orvoPattern(QStringLiteral(R"(^\s*(?:table of )?contents\b)"), false, true);

  // Pass 1: a heading page has exactly one heading line and no contents line.
  QList<std::optional<QRegularExpressionMatch>> matches;
  QSet<QString> distinct;
  for (const OrvoJson* page : pages) {
    const QString text = orvoPatternSubject(pageText(*page));
    std::optional<QRegularExpressionMatch> found;
    int count = 0;
    QRegularExpressionMatchIterator it = heading.globalMatch(text);
    while (it.hasNext() && count < 2) {
      QRegularExpressionMatch match = it.next();
      if (count == 0) found = match;
      ++count;
    }
    if (count == 1 && !contents.match(text).hasMatch()) {
      distinct.insert(found->captured(1).toUpper());
      matches << found;
    } else {
      // Keeps matches in step with pages, since the second pass reads both by the same index.
      matches << std::nullopt;
    }
  }
  if (distinct.size() < 2) return std::nullopt;

  // Pass 2: the text before the first heading is the front matter; each heading opens a chapter.
  const QRegularExpression blank = orvoPattern(QStringLiteral(R"(\s+)"));
  QList<OrvoJson> kept;
  OrvoJson current = {{"id", "front-matter"}, {"title", "Front Matter"}, {"blocks", OrvoJson::array()}};
  // Holds `current` by reference, so it adds to whichever chapter is open at the time. Empty
  // stretches leave no block, and a chapter without blocks is not kept.
  const auto append = [&current](const OrvoJson& page, const QString& stretch) {
    if (!stretch.isEmpty()) current["blocks"].push_back(pageBlock(page, stretch));
  };
  for (qsizetype i = 0; i < pages.size(); ++i) {
    const OrvoJson& page = *pages[i];
    QString text = pageText(page);
    if (const auto& match = matches[i]) {
      const QString id = match->captured(1).toLower().replace(blank, QStringLiteral("-"));
      if (orvoJsonToQString(current["id"].get<std::string>()) != id) {
        // This text still belongs to the chapter being closed, so it must be added before
        // `current` is replaced. The offset was found in the orvoPatternSubject form, which
        // therefore has to keep the positions of the page's own text.
        append(page, text.left(match->capturedStart()));
        if (!current["blocks"].empty()) kept.push_back(current);
        current = {{"id", orvoJsonText(id)},
                   {"title", orvoJsonText(conciseCodexTitle(orvoTrim(match->captured(0))))},
                   {"blocks", OrvoJson::array()}};
        text = text.mid(match->capturedStart());
      }
    }
    append(page, text);
  }
  if (!current["blocks"].empty()) kept.push_back(current);
  QList<OrvoCodexChapter> chapters;
  for (const OrvoJson& chapter : kept) chapters << OrvoCodexChapter::fromJson(chapter);
  return chapters;
}

// A chapter here is a run of neighbouring pages with one key: the chapterId, else the page's own
// identity. Only the previous key is compared, so a chapterId that returns after another one opens
// a further chapter with the same id.
QList<OrvoCodexChapter> chaptersFromPageGroups(const QList<const OrvoJson*>& pages) {
  QList<OrvoCodexChapter> chapters;
  std::optional<QString> previousKey;
  for (qsizetype i = 0; i < pages.size(); ++i) {
    const OrvoJson& page = *pages[i];
    const std::optional<QString> chapterId = textMember(page, "chapterId");
    // The key counts pages, the chapter id below counts chapters. After three pages with chapterId
    // "a", a fourth with neither chapterId nor number has the key "page-4" and opens a chapter
    // with the id "page-2".
    const QString key = chapterId.value_or(pageIdentity(page, i + 1));
    if (!previousKey || *previousKey != key) {
      OrvoCodexChapter chapter;
      chapter.id = chapterId.value_or(pageIdentity(page, chapters.size() + 1));
      // An empty "chapterTitle" does not lead to "title"; it goes straight to the title made from
      // the id, such as "Page 2" from "page-2".
      chapter.title = textMember(page, "chapterTitle").value_or(textOr(page, "title", QString()));
      if (chapter.title.isEmpty()) chapter.title = titleFromIdentity(chapter.id);
      chapters << chapter;
    }
    previousKey = key;
    chapters.last().blocks << OrvoCodexBlock::fromJson(pageBlock(page));
  }
  return chapters;
}

// An empty "chapters" list counts as absent, but a malformed one throws instead of moving on to
// the next source.
QList<OrvoCodexChapter> assembleChapters(const OrvoJson& book) {
  const QList<const OrvoJson*> listed = orvoCodexObjectList(book, "chapters");
  if (!listed.isEmpty()) {
    QList<OrvoCodexChapter> chapters;
    for (qsizetype i = 0; i < listed.size(); ++i) {
      // The fallback serves as id and as title wherever the chapter lacks them, so the first one
      // listed becomes "chapter-1".
      chapters << OrvoCodexChapter::fromJson(*listed[i], QStringLiteral("chapter-") + QString::number(i + 1));
    }
    return chapters;
  }
  const QList<const OrvoJson*> pages = orvoCodexObjectList(book, "pages");
  // One page with a non-blank chapterId is enough to group by it and skip the search for headings.
  const bool identified = std::any_of(pages.begin(), pages.end(), [](const OrvoJson* page) {
    const std::optional<QString> id = textMember(*page, "chapterId");
    return id && !orvoIsBlank(*id);
  });
  if (!identified) {
    if (auto chapters = chaptersFromHeadings(pages)) return *chapters;
  }
  QList<OrvoCodexChapter> chapters = chaptersFromPageGroups(pages);
  if (chapters.isEmpty()) {
    // Reached only without pages, since any page yields at least one group.
    if (auto content = textMember(book, "content")) {
      OrvoCodexChapter chapter;
      chapter.id = QStringLiteral("content");
      chapter.title = textOr(book, "title", QStringLiteral("Book"));
      chapter.blocks << OrvoCodexBlock::fromJson({{"type", "paragraph"}, {"text", orvoJsonText(*content)}});
      chapters << chapter;
    }
  }
  return chapters;
}

// Reads a decimal or 0x numeral with surrounding white space and a sign; none on anything else or
// on overflow.
std::optional<qint64> integerNumeral(const QString& source) {
  const QString text = orvoTrim(source);
  qsizetype i = 0;
  bool negative = false;
  // The sign comes before the prefix: "-0x1F" runs through -1 and then -1 * 16 - 15 = -31.
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int base = 10;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  // Nothing is left after the sign or prefix, as in "-" or "0x".
  if (i >= text.size()) return std::nullopt;
  // Accumulate as a negative number so the most negative value fits.
  qint64 value = 0;
  const qint64 limit = std::numeric_limits<qint64>::min();
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, as signed overflow is undefined. Division rounds toward zero,
    // which makes the bound exact: in base 10 it is -922337203685477580 for digit 8, from which
    // the step lands on the minimum, and -922337203685477579 for digit 9, so the same value is
    // refused.
    if (value < (limit + digit) / base) return std::nullopt;
    value = value * base - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart in 64 bits.
    if (value == limit) return std::nullopt;
    value = -value;
  }
  return value;
}

// Each pattern takes in the white space before the marker, so the cut falls ahead of it. The order
// of the list does not matter, since the earliest cut wins.
const QStringList& subtitleMarkers() {
  static const QStringList markers = {
      QStringLiteral(R"(\s*,?\s+or\s*,\s+)"),
      QStringLiteral(R"(\s*:\s+)"),
      QStringLiteral(R"(\s*;\s+)"),
      QStringLiteral(R"(\s+grounded\s+upon\b)"),
      QStringLiteral(R"(\s+tending\s+to\b)"),
      QStringLiteral(R"(\s+begun\s+on\b)"),
      QStringLiteral(R"(\s+preached\s+at\b)"),
      QStringLiteral(R"(\s+delivered\s+at\b)"),
      QStringLiteral(R"(\s+containing\b)"),
      QStringLiteral(R"(\s+wherein\b)"),
      QStringLiteral(R"(\s+whereunto\b)"),
      QStringLiteral(R"(\s+shewing\b)"),
      QStringLiteral(R"(\s+showing\b)"),
      QStringLiteral(R"(\s+with\s+an?\s+(?:account|appendix|discourse)\b)"),
      QStringLiteral(R"(\s*/\s*(?:by\b)?)"),
  };
  return markers;
}

bool isRomanNumeral(const QString& word) {
  return std::all_of(word.begin(), word.end(), [](QChar c) { return QStringLiteral("IVXLCDM").contains(c); });
}

// Roman numerals in capitals and words with a digit keep their form. Small words go to lower case
// only between the first and the last word: "THE WORKS OF GRACE" gives "The Works of Grace", but a
// lone "OF" gives "Of".
QString recased(const QString& word, qsizetype index, qsizetype count) {
  static const QSet<QString> small = {"a",  "an", "and", "as", "at", "by",  "for", "from",
                                      "in", "of", "on",  "or", "the", "to", "with"};
  if (word.isEmpty() || isRomanNumeral(word)) return word;
  if (std::any_of(word.begin(), word.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) return word;
  QString lower = word.toLower();
  if (lower == QLatin1String("sinne")) lower = QStringLiteral("sin");
  if (index > 0 && index < count - 1 && small.contains(lower)) return lower;
  lower[0] = lower[0].toUpper();
  return lower;
}

}  // namespace

const OrvoJson& OrvoCodexEntry::rawJson() const { return raw ? *raw : emptyObject(); }

// Written through a const object on the first call. Changing the title afterwards does not alter
// it, and copies of the entry carry the kept text along.
const QString& OrvoCodexEntry::displayTitle() const {
  if (!displayTitle_) displayTitle_ = conciseCodexTitle(title);
  return *displayTitle_;
}

OrvoCodexEntry OrvoCodexEntry::fromJson(const OrvoJson& object, const QString& collection) {
  OrvoCodexEntry entry;
  // Anything but an object is stored as an empty one, so raw is an object in each entry made here.
  entry.raw = std::make_shared<const OrvoJson>(object.is_object() ? object : OrvoJson::object());
  entry.id = textOr(object, "id", QString());
  entry.title = textOr(object, "title", QStringLiteral("Untitled"));
  entry.description = textOr(object, "description", QString());
  entry.collection = collection;
  entry.authors = authorsOf(object);
  if (collection == QLatin1String("artifacts")) {
    const QString models = QStringLiteral("artifacts/models/");
    entry.model = mediaLink(object, "model", QStringLiteral(".glb"), models);
    entry.visionaryModel = mediaLink(object, "visionaryModel", QStringLiteral(".glb"), models);
    const QString image = textOr(object, "image", QString());
    // The link is not kept; the call is made for its check, which fails the entry on an unsafe
    // image reference.
    mediaLink(object, "image", imageExtension(image), QStringLiteral("artifacts/images/"));
  }
  return entry;
}

const OrvoJson& OrvoCodexBlock::rawJson() const { return raw ? *raw : emptyObject(); }

OrvoCodexBlock OrvoCodexBlock::fromJson(const OrvoJson& object) {
  OrvoCodexBlock block;
  block.raw = std::make_shared<const OrvoJson>(object.is_object() ? object : OrvoJson::object());
  block.type = textOr(object, "type", QStringLiteral("paragraph"));
  block.text = textOr(object, "text", QString());
  // Stays unset both for an absent number and for one that has no integer reading.
  if (const OrvoJson* number = member(object, "number")) block.number = orvoCodexInteger(*number);
  return block;
}

OrvoCodexChapter OrvoCodexChapter::fromJson(const OrvoJson& object, const QString& fallbackId) {
  OrvoCodexChapter chapter;
  chapter.id = textOr(object, "id", fallbackId);
  chapter.title = textOr(object, "title", fallbackId);
  for (const OrvoJson* block : orvoCodexObjectList(object, "blocks")) chapter.blocks << OrvoCodexBlock::fromJson(*block);
  return chapter;
}

OrvoCodexBook OrvoCodexBook::fromJson(const OrvoJson& object) {
  OrvoCodexBook book;
  book.id = textOr(object, "id", QString());
  book.title = textOr(object, "title", QStringLiteral("Untitled"));
  book.authors = authorsOf(object);
  book.chapters = assembleChapters(object);
  return book;
}

std::optional<qint64> orvoCodexInteger(const OrvoJson& value) {
  if (value.is_number_unsigned()) {
    const quint64 unsignedValue = value.get<quint64>();
    // The cast below would turn a larger value negative.
    if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(unsignedValue);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  // Strings come this way, so "12" and "0x0C" both give 12, while true and null are refused at
  // their first letter.
  return integerNumeral(textForm(value));
}

// The pointers lead into `object`, which must outlive them and stay unchanged while they are used.
// One bad item fails the whole list.
QList<const OrvoJson*> orvoCodexObjectList(const OrvoJson& object, const char* key) {
  QList<const OrvoJson*> items;
  const OrvoJson* list = member(object, key);
  if (!list || list->is_null()) return items;
  if (!list->is_array()) throw OrvoFormatError(kExpectedArray, QString::fromLatin1(key));
  for (const OrvoJson& item : *list) {
    if (!item.is_object()) throw OrvoFormatError(kExpectedObject, QString::fromLatin1(key));
    items << &item;
  }
  return items;
}

QString conciseCodexTitle(const QString& title) {
  QString text = title;
  text.replace(orvoPattern(QStringLiteral(R"(\s+)")), QStringLiteral(" "));
  // Runs before the markers are tried, so their offsets count in the tidied text: "Grace , or" is
  // already "Grace, or".
  text.replace(orvoPattern(QStringLiteral(R"(\s+([,.;:!?]))")), QStringLiteral("\\1"));
  text = orvoTrim(text);
  if (text.isEmpty()) return QStringLiteral("Untitled Work");

  const QString subject = orvoPatternSubject(text);
  qsizetype cut = text.size();
  for (const QString& marker : subtitleMarkers()) {
    const QRegularExpressionMatch match = orvoPattern(marker, false).match(subject);
    // A cut before offset 12 would leave too little: the colon at 7 in "Sermons: On Grace" is
    // passed over, while "A Treatise of Grace: With Notes" is cut at 19. Each marker is tried at
    // its first match only.
    if (match.hasMatch() && match.capturedStart() >= 12 && match.capturedStart() < cut) cut = match.capturedStart();
  }
  QString head = orvoTrim(text.left(cut));

  // A comma at 24 to 72 is preferred, then a phrase such as " for the" at 24 to 82, then the first
  // ten words. A head of ten words or fewer without either keeps its full length.
  if (head.size() > 72) {
    const qsizetype comma = head.indexOf(u',');
    const QRegularExpressionMatch phrase =
        orvoPattern(QStringLiteral(R"(\s+(?:from|for|to|by)\s+the\b)"), false).match(orvoPatternSubject(head));
    if (comma >= 24 && comma <= 72) {
      head = head.left(comma);
    } else if (phrase.hasMatch() && phrase.capturedStart() >= 24 && phrase.capturedStart() <= 82) {
      head = head.left(phrase.capturedStart());
    } else {
      const QStringList words = head.split(u' ');
      if (words.size() > 10) head = words.mid(0, 10).join(u' ');
    }
  }
  // A cut can leave a mark hanging, such as a comma after the tenth word.
  head.remove(orvoPattern(QStringLiteral("[\\s,;:.\\-\u2013\u2014]+$")));
  head = orvoTrim(head);

  QStringList words = head.split(u' ');
  // The count must be that of the shortened title, because recased uses it to find the last word.
  for (qsizetype i = 0; i < words.size(); ++i) words[i] = recased(words[i], i, words.size());
  return words.join(u' ');
}
