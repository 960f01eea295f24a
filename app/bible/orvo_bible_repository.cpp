/*
 * Serves a large Bible JSON text without decoding it whole: it finds where each chapter's object
 * lies and decodes single chapters on demand. load() runs readAndIndex on a worker, which takes
 * byte ranges from the index beside the asset when that fits the bytes and otherwise scans the
 * text. The scan works in UTF-16 positions that toByteOffsets converts, so both ways end in byte
 * ranges over the same source. load() then checks the book names and stores text and ranges
 * together; chapters() and verses() throw until that has happened. indexFile writes the format
 * that shippedIndex reads, so the two must change together.
 */
#include "app/bible/orvo_bible_repository.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/common/orvo_asset_bytes.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_worker.h"

namespace {


// Being noreturn, it lets the value-returning scanners below end in a call to it without a return
// statement.
[[noreturn]] void fail(const char* message) {
  throw OrvoFormatError(QString::fromUtf8(message));
}

// Just the four characters JSON counts as whitespace; QChar::isSpace would also let through
// others, such as the no-break space.
bool isJsonSpace(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isHex(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Returns end when only whitespace is left, so callers must compare the result with end before
// they read the text there.
qsizetype skipWhitespace(const QString& text, qsizetype start, qsizetype end) {
  while (start < end && isJsonSpace(text[start])) ++start;
  return start;
}

// Walks a string from its opening quote; appends the decoded text to decoded when given.
qsizetype walkString(const QString& text, qsizetype start, qsizetype end, const char* missing, QString* decoded) {
  // The caller words this error, so one walk can report a missing key as well as a missing value.
  if (start >= end || text[start] != u'"') fail(missing);
  qsizetype i = start + 1;
  while (i < end) {
    const QChar c = text[i];
    if (c == u'"') return i + 1;
    if (c != u'\\') {
      if (decoded) decoded->append(c);
      ++i;
      continue;
    }
    // Without this check a backslash in the last place would make the next line read past the
    // range.
    if (i + 1 >= end) fail("Bible JSON string escape is incomplete.");
    const QChar e = text[i + 1];
    switch (e.unicode()) {
      case '"': case '/': case '\\':
        if (decoded) decoded->append(e);
        i += 2;
        break;
      case 'b': if (decoded) decoded->append(QChar(0x08)); i += 2; break;
      case 'f': if (decoded) decoded->append(QChar(0x0C)); i += 2; break;
      case 'n': if (decoded) decoded->append(QChar(0x0A)); i += 2; break;
      case 'r': if (decoded) decoded->append(QChar(0x0D)); i += 2; break;
      case 't': if (decoded) decoded->append(QChar(0x09)); i += 2; break;
      case 'u': {
        // The escape takes six units (backslash, u, four digits), so i + 6 may equal end but not
        // pass it.
        if (i + 6 > end) fail("Bible JSON unicode escape is incomplete.");
        // The digits are checked even when nothing is decoded, so skipping a value refuses the
        // same escapes as reading a key.
        for (qsizetype k = i + 2; k < i + 6; ++k) {
          if (!isHex(text[k])) fail("Bible JSON unicode escape is invalid.");
        }
        // Each escape gives one UTF-16 unit. A character beyond U+FFFF, written as two escapes,
        // comes out whole because its two halves are appended in turn.
        if (decoded) decoded->append(QChar(char16_t(text.mid(i + 2, 4).toUInt(nullptr, 16))));
        i += 6;
        break;
      }
      default:
        fail("Bible JSON string escape is invalid.");
    }
  }
  fail("Bible JSON string is incomplete.");
}

// Returns the position just after the value that begins at start, without decoding it. Strings are
// walked whole so that brackets inside them do not count. It checks strings and the pairing of
// brackets, not the grammar between them; a chapter's content is parsed in full only in verses().
qsizetype scanValueEnd(const QString& text, qsizetype start, qsizetype end) {
  if (start >= end) fail("Bible JSON value is missing.");
  const QChar first = text[start];
  if (first == u'"') return walkString(text, start, end, "Bible JSON string is missing.", nullptr);
  if (first == u'{' || first == u'[') {
    // The closers still awaited, innermost last; a list instead of recursion keeps deep nesting
    // off the call stack. For {"1":[2]} it grows from } to }] and shrinks back, and it empties at
    // position 8, so the result is 9.
    QList<QChar> closers{first == u'{' ? QChar(u'}') : QChar(u']')};
    qsizetype i = start + 1;
    while (i < end) {
      const QChar c = text[i];
      if (c == u'"') {
        i = walkString(text, i, end, "Bible JSON string is missing.", nullptr);
        // walkString has already stepped past the closing quote, so the ++i below must be skipped.
        continue;
      }
      if (c == u'{') {
        closers.append(QChar(u'}'));
      } else if (c == u'[') {
        closers.append(QChar(u']'));
      } else if (c == u'}' || c == u']') {
        // last() has an element here, because the walk returns the moment the list empties.
        if (closers.last() != c) fail("Bible JSON nesting is invalid.");
        closers.removeLast();
        if (closers.isEmpty()) return i + 1;
      }
      ++i;
    }
    fail("Bible JSON value is incomplete.");
  }
  // A bare value such as a number or true runs up to whitespace or a delimiter; its spelling is
  // not checked.
  qsizetype i = start;
  while (i < end && !isJsonSpace(text[i]) && text[i] != u',' && text[i] != u']' && text[i] != u'}') ++i;
  // Nothing was consumed, so a delimiter stands where the value should be, as after the colon in
  // {"a":,}.
  if (i == start) fail("Bible JSON value is invalid.");
  return i;
}

// Lists the direct members of one object in text order, each with the range of its undecoded
// value, in positions of the whole text. The range passed in must begin and end on the object's
// own braces, as the ranges from scanValueEnd do.
QList<std::pair<QString, OrvoBibleRange>> indexObject(const QString& text, qsizetype start, qsizetype end) {
  if (start >= end || text[start] != u'{' || text[end - 1] != u'}') fail("Bible JSON member is not an object.");
  QList<std::pair<QString, OrvoBibleRange>> members;
  QHash<QString, bool> seen;
  qsizetype i = start + 1;
  while (true) {
    i = skipWhitespace(text, i, end);
    if (i >= end) fail("Bible JSON object is incomplete.");
    // An empty object ends here with no members; indexBibleChapters refuses that for a book.
    if (text[i] == u'}') {
      if (i == end - 1) return members;
      fail("Bible JSON object closes early.");
    }
    QString key;
    i = walkString(text, i, end, "Bible JSON key is not a string.", &key);
    i = skipWhitespace(text, i, end);
    if (i >= end || text[i] != u':') fail("Bible JSON member has no colon.");
    const qsizetype valueStart = skipWhitespace(text, i + 1, end);
    const qsizetype valueEnd = scanValueEnd(text, valueStart, end);
    if (seen.contains(key)) throw OrvoFormatError(QStringLiteral("Bible JSON key is duplicated: ") + key);
    seen.insert(key, true);
    members.append({key, OrvoBibleRange{valueStart, valueEnd}});
    i = skipWhitespace(text, valueEnd, end);
    if (i >= end) fail("Bible JSON object is incomplete.");
    if (text[i] == u',') {
      ++i;
      continue;
    }
    if (text[i] == u'}' && i == end - 1) return members;
    fail("Bible JSON object has an invalid delimiter.");
  }
}

// A chapter key: a whole number of at least 1, ASCII digits only.
std::optional<int> chapterNumber(const QString& key) {
  if (key.isEmpty()) return std::nullopt;
  // The digits are checked first because toInt would also take a sign or surrounding spaces. "007"
  // gives 7, while "0" and numbers too large for an int give none.
  for (QChar c : key) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  bool ok = false;
  const int n = key.toInt(&ok);
  if (!ok || n < 1) return std::nullopt;
  return n;
}

// The index of a text scanned in UTF-16, moved to byte offsets in its UTF-8 encoding.
OrvoBibleChapterIndex toByteOffsets(const QString& text, OrvoBibleChapterIndex index) {
  // All range ends are gathered and sorted first, so that a single pass over the text can give
  // every byte offset.
  QList<qsizetype> positions;
  for (const auto& book : index.books) {
    for (const auto& [_, range] : book.chapters) positions << range.start << range.end;
  }
  std::sort(positions.begin(), positions.end());
  QHash<qsizetype, qsizetype> bytes;
  qsizetype unit = 0, offset = 0;
  for (qsizetype position : positions) {
    for (; unit < position; ++unit) {
      // Adds the UTF-8 length of each unit. In {"é":{}} the inner object starts at unit 5 but at
      // byte 6, since é is one unit and two bytes.
      const char16_t c = text[unit].unicode();
      if (c < 0x80) offset += 1;
      else if (c < 0x800) offset += 2;
      else if (QChar::isHighSurrogate(c)) offset += 2;  // with its low half: 4 bytes
      else if (QChar::isLowSurrogate(c)) offset += 2;
      else offset += 3;
    }
    bytes.insert(position, offset);
  }
  for (auto& book : index.books) {
    for (auto& [_, range] : book.chapters) range = OrvoBibleRange{bytes.value(range.start), bytes.value(range.end)};
  }
  return index;
}

// The whole text scanned for its chapters, checking that it is UTF-8 and well-nested JSON.
OrvoBibleChapterIndex scanBytes(const QByteArray& bytes) {
  // Stateless makes a character cut off at the end of the input an error, instead of being held
  // back for a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion runs when the result becomes a QString, so hasError() means something only
  // after this line.
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) fail("The Bible asset is not valid UTF-8.");
  return toByteOffsets(text, OrvoBibleRepository::indexBibleChapters(text));
}

// shippedIndex compares this whole first line. A change of the layout needs a different number
// here, so that files in the old layout are refused and the text is scanned.
constexpr char kIndexMagic[] = "orvo-bible-index 2";

// The digest that ties an index to its text. BLAKE2b-256 is as strong as SHA-256 and reads the
// 4 MB text in well under half the time here (no hashing instructions), on the worker the start
// waits for.
QByteArray indexDigest(QByteArrayView bytes) {
  // Hex keeps the digest free of line feeds, at which the index is split.
  return QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256).toHex();
}

// The lines of an index, read where they lie: a line ends at a line feed, and the text after the
// last line feed is a last line of its own (empty when the text ends with one).
class IndexLines {
 public:
  explicit IndexLines(QByteArrayView text) : text_(text) {}
  std::optional<QByteArrayView> next() {
    // at_ equal to the size still gives one empty line, the one after a final line feed. For
    // "a\nb" at_ goes 0, 2, 4, and 4 is past the size of 3, so the third call gives none.
    if (at_ > text_.size()) return std::nullopt;
    const char* begin = text_.data() + at_;
    const char* feed = static_cast<const char*>(std::memchr(begin, '\n', std::size_t(text_.size() - at_)));
    const qsizetype length = feed ? feed - begin : text_.size() - at_;
    at_ += length + 1;
    return QByteArrayView(begin, length);
  }
  // at_ ends up one past the size after the last line, hence the floor of 0.
  qsizetype remainingBytes() const { return std::max<qsizetype>(0, text_.size() - at_); }

 private:
  // Owns nothing: the file's bytes must outlive this object and the lines it has given out.
  QByteArrayView text_;
  qsizetype at_ = 0;
};

// A whole field of decimal digits (with an optional minus) as a number; none for anything else.
template <typename T>
std::optional<T> indexNumber(QByteArrayView field) {
  T value{};
  // from_chars stops at the first character it cannot use, so the stop must be compared with the
  // field's end: "12" gives 12, while "12x", an empty field and a number too large for T give
  // none.
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size() || field.isEmpty()) return std::nullopt;
  return value;
}

// The index beside the asset (".index" for ".json"), when it was made from exactly these bytes:
// its size and digest must be the bytes', and its ranges must lie on objects inside them.
// Anything else (no index, another edition, a damaged one) gives none and the text is scanned.
std::optional<OrvoBibleChapterIndex> shippedIndex(const QString& assetPath, const QByteArray& bytes) {
  QString indexPath = assetPath;
  if (!indexPath.endsWith(QLatin1String(".json"))) return std::nullopt;
  indexPath.chop(5);
  indexPath += QLatin1String(".index");
  const std::optional<QByteArray> file = orvoAssetBytes(indexPath);
  if (!file) return std::nullopt;
  IndexLines lines(*file);
  if (lines.next() != QByteArrayView(kIndexMagic)) return std::nullopt;
  // The size is compared before the digest because it costs nothing, while the digest has to read
  // the whole text.
  if (lines.next() != QByteArrayView("size " + QByteArray::number(bytes.size()))) return std::nullopt;
  if (lines.next() != QByteArrayView("blake2b-256 " + indexDigest(bytes))) return std::nullopt;
  OrvoBibleChapterIndex index;
  // Books follow until an empty line or the end; each head names the book and its chapter count.
  for (std::optional<QByteArrayView> head = lines.next(); head && !head->isEmpty(); head = lines.next()) {
    const qsizetype tab = head->lastIndexOf('\t');
    // The prefix itself holds no tab, so once it is present tab is at least 5 and the name's
    // length, tab - 5, cannot be negative.
    if (!head->startsWith("book ") || tab < 0) return std::nullopt;
    const std::optional<int> count = indexNumber<int>(head->sliced(tab + 1));
    // A count of 0 is refused just as the scan refuses a book without chapters.
    if (!count || *count < 1) return std::nullopt;
    OrvoBibleChapterIndex::Book book{QString::fromUtf8(head->sliced(5, tab - 5)), {}};
    // The count is the file's word: room only for as many chapter lines ("1 0 1\n") as it still holds.
    book.chapters.reserve(std::min<qsizetype>(*count, lines.remainingBytes() / 6));
    for (int i = 0; i < *count; ++i) {
      // "number start end"
      const std::optional<QByteArrayView> line = lines.next();
      if (!line) return std::nullopt;
      const qsizetype first = line->indexOf(' ');
      const qsizetype second = first < 0 ? -1 : line->indexOf(' ', first + 1);
      // Exactly two spaces are allowed; a third would mean a fourth field.
      if (second < 0 || line->indexOf(' ', second + 1) >= 0) return std::nullopt;
      const std::optional<int> number = indexNumber<int>(line->first(first));
      const std::optional<qsizetype> start = indexNumber<qsizetype>(line->sliced(first + 1, second - first - 1));
      const std::optional<qsizetype> end = indexNumber<qsizetype>(line->sliced(second + 1));
      // These bounds must hold before the next line reads the bytes at start and end - 1.
      if (!number || !start || !end || *start < 0 || *end <= *start || *end > bytes.size()) return std::nullopt;
      if (bytes[*start] != '{' || bytes[*end - 1] != '}') return std::nullopt;
      book.chapters.append({*number, OrvoBibleRange{*start, *end}});
    }
    index.books.append(std::move(book));
  }
  // The set of book names is not checked here; load() does that for shipped and scanned indexes
  // alike.
  return index;
}

// The worker's result. The ranges are offsets into exactly these bytes, so the two have to travel
// and be stored together.
struct LoadedText {
  QByteArray bytes;
  OrvoBibleChapterIndex index;
  bool shipped = false;
};

// Runs on the worker, so it works from its argument alone and touches no member of the repository.
LoadedText readAndIndex(const QString& assetPath) {
  std::optional<QByteArray> bytes = orvoAssetBytes(assetPath);
  if (!bytes) fail("The Bible asset could not be read.");
  if (std::optional<OrvoBibleChapterIndex> index = shippedIndex(assetPath, *bytes)) {
    // The index holds offsets, not pointers, so moving the bytes leaves it valid.
    return {std::move(*bytes), std::move(*index), true};
  }
  OrvoBibleChapterIndex index = scanBytes(*bytes);
  return {std::move(*bytes), std::move(index), false};
}

}  // namespace

// One load attempt, shared by the callers that wait for it. Defining it here keeps LoadedText and
// the worker's types out of the header.
struct OrvoBibleRepository::Running {
  QFuture<OrvoWorkerOutcome<LoadedText>> future;
};

// Only keeps the path; nothing is read before load().
OrvoBibleRepository::OrvoBibleRepository(QString assetPath) : assetPath_(std::move(assetPath)) {}

OrvoBibleRepository& OrvoBibleRepository::shared() {
  static OrvoBibleRepository instance;
  return instance;
}

const QStringList& OrvoBibleRepository::books() {
  // These must equal the asset's keys exactly, capitals included, since load() refuses a text in
  // which one of them is missing.
  static const QStringList names = {
      "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth", "1 Samuel",
      "2 Samuel", "1 Kings", "2 Kings", "1 Chronicles", "2 Chronicles", "Ezra", "Nehemiah", "Esther", "Job",
      "Psalm", "Proverbs", "Ecclesiastes", "Song Of Vaderez", "Isaiah", "Jeremiah", "Lamentations", "Ezekiel",
      "Daniel", "Hosea", "Joel", "Amos", "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah",
      "Haggai", "Zechariah", "Malachi", "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "1 Corinthians",
      "2 Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians", "1 Thessalonians",
      "2 Thessalonians", "1 Timothy", "2 Timothy", "Titus", "Philemon", "Hebrews", "Dizid", "1 Peter",
      "2 Peter", "1 John", "2 John", "3 John", "Jude", "Revelation"};
  return names;
}

// Root members are taken as books and their members as chapters. The root value is walked to its
// end first, so a nesting error deep inside a chapter is reported before any fault in a book or
// chapter key.
OrvoBibleChapterIndex OrvoBibleRepository::indexBibleChapters(const QString& text) {
  const qsizetype end = text.size();
  const qsizetype start = skipWhitespace(text, 0, end);
  const qsizetype valueEnd = scanValueEnd(text, start, end);
  if (skipWhitespace(text, valueEnd, end) != end) fail("Bible asset has data after its root object.");
  OrvoBibleChapterIndex index;
  for (const auto& [name, bookRange] : indexObject(text, start, valueEnd)) {
    OrvoBibleChapterIndex::Book book{name, {}};
    // Maps a chapter number to its place in book.chapters; the places hold only until the sort
    // below.
    QHash<int, qsizetype> positions;
    for (const auto& [key, range] : indexObject(text, bookRange.start, bookRange.end)) {
      const std::optional<int> number = chapterNumber(key);
      if (!number) throw OrvoFormatError(QStringLiteral("Bible chapter key is invalid: %1/%2").arg(name, key));
      if (text[range.start] != u'{') {
        throw OrvoFormatError(QStringLiteral("Bible chapter is not an object: %1 %2").arg(name).arg(*number));
      }
      // A number written twice ("3" and "03"): the later member wins.
      auto it = positions.constFind(*number);
      if (it != positions.constEnd()) {
        book.chapters[it.value()].second = range;
      } else {
        positions.insert(*number, book.chapters.size());
        book.chapters.append({*number, range});
      }
    }
    if (book.chapters.isEmpty()) throw OrvoFormatError(QStringLiteral("Bible book has no chapters: ") + name);
    // The text may list chapters in any order. Sorting gives the ascending order that chapters()
    // passes on and that indexFile writes.
    std::sort(book.chapters.begin(), book.chapters.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    index.books.append(std::move(book));
  }
  return index;
}

// Writes three head lines, then a head line per book and a line per chapter. The text
// {"A":{"1":{}}} gives "size 14", then "book A", a tab and "1", then "1 10 12" for the chapter
// object at bytes 10 and 11.
QByteArray OrvoBibleRepository::indexFile(const QByteArray& bytes) {
  const OrvoBibleChapterIndex index = scanBytes(bytes);
  QByteArray out = QByteArray(kIndexMagic) + "\nsize " + QByteArray::number(bytes.size()) + "\nblake2b-256 " +
                   indexDigest(bytes) + '\n';
  for (const auto& book : index.books) {
    const QByteArray name = book.name.toUtf8();
    // The tab separates the name from the count and the line feed ends the line, so a name with
    // either would be read back wrongly.
    if (name.contains('\t') || name.contains('\n')) fail("A Bible book name holds a tab or a line break.");
    out += "book " + name + '\t' + QByteArray::number(book.chapters.size()) + '\n';
    for (const auto& [number, range] : book.chapters) {
      out += QByteArray::number(number) + ' ' + QByteArray::number(range.start) + ' ' + QByteArray::number(range.end) + '\n';
    }
  }
  return out;
}

// Several callers can be inside this coroutine at once, waiting for the same worker. The members
// can change while one waits, so they are looked at again after the co_await.
QCoro::Task<void> OrvoBibleRepository::load() {
  if (source_ && ranges_) co_return;
  if (!running_) {
    running_ = std::make_shared<Running>();
    // The path is copied into the closure, so the worker does not depend on this object.
    running_->future = orvoStartWorker([path = assetPath_] { return readAndIndex(path); });
  }
  // The local copy keeps the attempt alive while waiting and tells the catch block below which
  // attempt this caller waited for.
  std::shared_ptr<Running> running = running_;
  OrvoWorkerOutcome<LoadedText> outcome = co_await running->future;
  if (source_ && ranges_) co_return;  // an earlier waiter of this load stored it
  try {
    auto [source, index, shipped] = outcome.take();
    qsizetype missing = 0;
    QSet<QString> names;
    for (const auto& book : index.books) names.insert(book.name);
    for (const QString& name : books()) {
      if (!names.contains(name)) ++missing;
    }
    // Both tests are needed: 66 keys with one name misspelled fail by the missing name, and 67
    // keys that include all the canonical names fail by the count.
    if (index.books.size() != 66 || missing != 0) {
      throw OrvoFormatError(QStringLiteral("Bible integrity check failed: %1 keys, %2 canonical books missing.")
                                .arg(index.books.size())
                                .arg(missing));
    }
    // Stored only after the check, so a refused text leaves the repository unloaded.
    source_ = std::move(source);
    ranges_ = std::move(index);
    shippedIndex_ = shipped;
  } catch (...) {
    // Dropping the failed attempt lets the next load() start a new one. The comparison protects a
    // newer attempt, begun after another waiter had already dropped this one.
    if (running_ == running) running_.reset();
    throw;
  }
}

void OrvoBibleRepository::requireLoaded() const {
  if (!source_ || !ranges_) throw OrvoStateError(QStringLiteral("Load the Bible repository before reading it."));
}

// The pointer goes into ranges_; null means there is no such book.
const OrvoBibleChapterIndex::Book* OrvoBibleRepository::findBook(const QString& name) const {
  for (const auto& book : ranges_->books) {
    if (book.name == name) return &book;
  }
  return nullptr;
}

// An unknown book throws here, whereas verses() answers it with an empty list. The reference goes
// into chapterLists_, whose entries may move when another book's list is added, so it must not be
// held across such a call.
const QList<int>& OrvoBibleRepository::chapters(const QString& book) {
  requireLoaded();
  const auto* entry = findBook(book);
  if (!entry) throw OrvoFormatError(QStringLiteral("Bible book is unavailable: ") + book);
  auto it = chapterLists_.find(book);
  if (it == chapterLists_.end()) {
    QList<int> numbers;
    for (const auto& chapter : entry->chapters) numbers.append(chapter.first);
    it = chapterLists_.insert(book, numbers);
  }
  return it.value();
}

// An unknown book or chapter gives an empty list, and a chapter that does not parse throws. The
// list is returned by value, so later changes to the cache do not touch it.
QList<OrvoBibleVerse> OrvoBibleRepository::verses(const QString& book, int chapter) {
  requireLoaded();
  const auto* entry = findBook(book);
  if (!entry) return {};
  const auto found = std::find_if(entry->chapters.begin(), entry->chapters.end(),
                                  [chapter](const auto& c) { return c.first == chapter; });
  if (found == entry->chapters.end()) return {};
  const QString key = book + QLatin1Char(':') + QString::number(chapter);
  for (qsizetype i = 0; i < cache_.size(); ++i) {
    if (cache_[i].first == key) {
      // A hit moves to the end, which keeps the least recently used first. With A, B, C, D cached,
      // a hit on A gives B, C, D, A, and the next new chapter pushes out B.
      cache_.move(i, cache_.size() - 1);
      return cache_.last().second;
    }
  }
  const OrvoBibleRange range = found->second;
  // fromRawData copies nothing: the slice points into source_ and must not outlive it, so it stays
  // inside this call.
  const QByteArray slice = QByteArray::fromRawData(source_->constData() + range.start, range.end - range.start);
  const QString where = book + QLatin1Char(' ') + QString::number(chapter);
  const OrvoJson value = orvoJsonParse(slice, QStringLiteral("Bible chapter JSON is invalid: ") + where);
  if (!value.is_object()) throw OrvoFormatError(QStringLiteral("Bible chapter is unavailable: ") + where);
  QList<int> numbers;
  for (const auto& [name, _] : value.items()) {
    bool ok = false;
    const int n = QString::fromStdString(name).toInt(&ok);
    if (!ok) throw OrvoFormatError(QStringLiteral("Bible verse key is not an integer: ") + QString::fromStdString(name));
    numbers.append(n);
  }
  // Sorted as numbers; sorted as text, "10" would come before "2".
  std::sort(numbers.begin(), numbers.end());
  QList<OrvoBibleVerse> list;
  for (int n : numbers) {
    const auto it = value.find(std::to_string(n));
    // A null verse keeps its number with empty text. A value that is neither a string nor null is
    // given as its JSON text, so 5 becomes "5".
    QString text;
    if (it != value.end() && it->is_string()) {
      text = QString::fromStdString(it->get<std::string>());
    } else if (it != value.end() && !it->is_null()) {
      text = QString::fromStdString(it->dump());
    }
    list.append(OrvoBibleVerse{n, text});
  }
  ++decodeCount_;
  // Reached only once the whole chapter has been decoded, so a chapter that throws is neither
  // cached nor counted.
  cache_.append({key, list});
  while (cache_.size() > 4) cache_.removeFirst();
  return list;
}
