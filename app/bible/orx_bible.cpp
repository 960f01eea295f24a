/*
 * Reads a bundled Bible edition from JSON into one immutable corpus and answers verse, chapter,
 * reference and text lookups on it. load() shares a corpus across the process: the first call
 * starts a worker that reads the bytes and passes them to fromBytes, and calls made meanwhile wait
 * for the same attempt. fromBytes compares the digest with the seal before parsing and the counts
 * after it. The constructor prepares a position index, lowered texts and book aliases, and the
 * lookups rely on these staying in step with the verse and book lists.
 */
#include "app/bible/orx_bible.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/bible/orx_sealed_edition.h"
#include "app/common/orvo_asset_bytes.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

const QString kAssetPath = QStringLiteral(":/assets/bible/orx_complete.json");
const QString kMalformed = QStringLiteral("The bundled ORX is malformed.");

using AssetOutcome = OrvoWorkerOutcome<OrxBible::Shared>;

// What the next load reads and checks: an empty read stands for the bundled asset, and no seal for
// the built-in one.
struct AssetSource {
  std::function<QByteArray()> read;
  std::optional<OrxSeal> seal;
};

AssetSource& assetSource() {
  static AssetSource source;
  return source;
}

// The process-wide load slot: the pending or finished attempt and its number.
struct LoadSlot {
  std::optional<QFuture<AssetOutcome>> future;
  // Counts the loads started, so that a waiter can tell whether the slot still holds the load it
  // waited for.
  quint64 attempt = 0;
};

LoadSlot& loadSlot() {
  static LoadSlot slot;
  return slot;
}

// The bounds passed are those of int because the result is narrowed to int.
int integerField(const OrvoJsonFields& fields, const char* key) {
  return int(fields.integer(key, INT_MIN, INT_MAX));
}

OrxBible::Shared readAndParse(const std::function<QByteArray()>& read, const OrxSeal& seal) {
  QByteArray bytes;
  if (read) {
    bytes = read();
  } else {
    // Mapped in place from its bundle: the seal is checked over the bundle's own bytes, uncopied.
    std::optional<QByteArray> mapped = orvoAssetBytes(kAssetPath);
    if (!mapped) throw OrvoFormatError(QStringLiteral("The bundled ORX could not be read."));
    bytes = std::move(*mapped);
  }
  return OrxBible::fromBytes(bytes, seal);
}

QFuture<AssetOutcome> loadAsset() {
  const AssetSource& source = assetSource();
  // Reader and seal are copied into the closure, so a later change of the source does not reach a
  // load already running.
  return orvoStartWorker(
      [read = source.read, seal = source.seal.value_or(OrxSeal::sealed())] { return readAndParse(read, seal); });
}

// Matches a whole text of name, blanks, chapter and optional verse. The name is matched lazily but
// has to leave blanks and digits after it, so "1 John 3:16" gives "1 John", 3 and 16.
const QRegularExpression& referencePattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("(.+?)[%1]+([0-9]+)(?::([0-9]+))?").arg(orvoWhiteSpaceClass())));
  return pattern;
}

}  // namespace

QString OrxReference::key() const {
  return QStringLiteral("%1:%2:%3").arg(book_).arg(chapter_).arg(verse_);
}

OrxReference OrxReference::fromKey(const QString& key) {
  const QStringList parts = key.split(QLatin1Char(':'));
  int numbers[3] = {0, 0, 0};
  // Each part is converted before the parts are counted, so "1:x" is reported as an invalid
  // integer and "1:2" as an invalid reference. The i < 3 test keeps extra parts out of the array.
  for (qsizetype i = 0; i < parts.size(); ++i) {
    bool ok = false;
    const int n = parts[i].toInt(&ok);
    if (!ok) throw OrvoFormatError(QStringLiteral("Invalid integer: ") + parts[i]);
    if (i < 3) numbers[i] = n;
  }
  if (parts.size() != 3) throw OrvoFormatError(QStringLiteral("Invalid verse reference"));
  return OrxReference(numbers[0], numbers[1], numbers[2]);
}

size_t qHash(const OrxReference& reference, size_t seed) noexcept {
  return qHashMulti(seed, reference.book(), reference.chapter(), reference.verse());
}

OrxBook::OrxBook(int number, QString name, QList<int> chapterNumbers, QHash<int, QList<OrxVerse>> chapters)
    : number_(number), name_(std::move(name)), chapterNumbers_(std::move(chapterNumbers)),
      chapters_(std::move(chapters)) {}

// Null when the book lacks the chapter; otherwise the pointer goes into this book's own data.
const QList<OrxVerse>* OrxBook::chapter(int number) const {
  auto it = chapters_.constFind(number);
  return it == chapters_.constEnd() ? nullptr : &it.value();
}

OrxSeal OrxSeal::sealed() {
  return OrxSeal{QString::fromLatin1(orvo::bible::kOrxSealedDigest), orvo::bible::kOrxSealedBooks,
                 orvo::bible::kOrxSealedChapters, orvo::bible::kOrxSealedVerses};
}

OrxBible::OrxBible(QList<OrxBook> books, QList<OrxVerse> verses)
    : books_(std::move(books)), verses_(std::move(verses)) {
  index_.reserve(verses_.size());
  lowerTexts_.reserve(verses_.size());
  for (qsizetype i = 0; i < verses_.size(); ++i) {
    // lowerTexts_ must keep the order of verses_, since search() looks in the one and returns from
    // the other at the same position.
    index_.insert(verses_[i].reference, i);
    lowerTexts_.append(verses_[i].text.toLower());
  }
  for (const OrxBook& book : books_) {
    chapterCount_ += book.chapterCount();
    // Same order as books_, which resolveReference relies on to get from an alias to its book.
    bookAliases_.append(bookAlias(book.name()));
  }
}

QCoro::Task<OrxBible::Shared> OrxBible::load() {
  LoadSlot& slot = loadSlot();
  // A load that succeeded stays in the slot, so later calls share its corpus without reading
  // again.
  if (!slot.future) {
    slot.future = loadAsset();
    ++slot.attempt;
  }
  QFuture<AssetOutcome> future = *slot.future;
  // Taken before the wait, during which the slot may be emptied or filled anew.
  const quint64 attempt = slot.attempt;
  AssetOutcome outcome = co_await future;
  // A failed load is cleared so that the next call tries again. If two callers wait for attempt 1,
  // the first clears it and a new call may start attempt 2; the second then sees a different
  // number and leaves that one alone.
  if (outcome.error && slot.future && slot.attempt == attempt) slot.future.reset();
  co_return outcome.take();
}

OrxBible::Shared OrxBible::fromBytes(const QByteArray& bytes) {
  return fromBytes(bytes, OrxSeal::sealed());
}

OrxBible::Shared OrxBible::fromBytes(const QByteArray& bytes, const OrxSeal& seal) {
  // Checked before parsing, so bytes of any other edition never reach the JSON reader.
  const QByteArray digest = orvoSha256Hex(bytes);
  if (QString::fromLatin1(digest) != seal.digest) {
    throw OrvoFormatError(QStringLiteral("The bundled ORX does not match its sealed edition."));
  }
  const OrvoJson root = orvoJsonParseObject(bytes, kMalformed);

  QList<OrxBook> books;
  QList<OrxVerse> verses;
  QSet<OrxReference> seen;
  for (const OrvoJson& bookJson : OrvoJsonFields(root, kMalformed).array("books")) {
    const OrvoJsonFields book(bookJson, kMalformed);
    const int number = integerField(book, "book_number");
    // Books must be numbered 1, 2, 3 and so on in order, because chapter() and label() find book n
    // at books_[n - 1].
    if (number != books.size() + 1) throw OrvoFormatError(QStringLiteral("Invalid book order"));
    QList<int> chapterNumbers;
    QHash<int, QList<OrxVerse>> chapters;
    for (const OrvoJson& chapterJson : book.array("chapters")) {
      const OrvoJsonFields chapterFields(chapterJson, kMalformed);
      const int chapter = integerField(chapterFields, "chapter");
      if (chapters.contains(chapter)) throw OrvoFormatError(QStringLiteral("Duplicate chapter"));
      QList<OrxVerse> list;
      for (const OrvoJson& verseJson : chapterFields.array("verses")) {
        const OrvoJsonFields verseFields(verseJson, kMalformed);
        const int verse = integerField(verseFields, "verse");
        QString text = verseFields.text("text");
        const OrxReference reference(number, chapter, verse);
        // The set spans the whole corpus, but as books and chapters are already unique it catches
        // a verse number repeated within a chapter.
        if (orvoIsBlank(text) || seen.contains(reference)) {
          throw OrvoFormatError(QStringLiteral("Empty or duplicate verse"));
        }
        seen.insert(reference);
        OrxVerse item{reference, std::move(text)};
        // The flat list takes a copy first; the move into the chapter's list has to come last.
        verses.append(item);
        list.append(std::move(item));
      }
      chapterNumbers.append(chapter);
      chapters.insert(chapter, std::move(list));
    }
    books.append(OrxBook(number, book.text("book"), std::move(chapterNumbers), std::move(chapters)));
  }
  auto bible = std::make_shared<const OrxBible>(std::move(books), std::move(verses));
  // Compared after construction because the constructor is what adds up the chapter count.
  if (bible->books().size() != seal.books || bible->chapterCount() != seal.chapters ||
      bible->verses().size() != seal.verses) {
    throw OrvoFormatError(QStringLiteral("Incomplete ORX corpus"));
  }
  return bible;
}

// The reference goes into the corpus, so the caller must keep the corpus alive while using it.
const OrxVerse& OrxBible::verse(const OrxReference& reference) const {
  auto it = index_.constFind(reference);
  if (it == index_.constEnd()) throw OrvoFormatError(QStringLiteral("Verse unavailable: ") + reference.key());
  return verses_[it.value()];
}

bool OrxBible::contains(const OrxReference& reference) const {
  return index_.contains(reference);
}

const QList<OrxVerse>& OrxBible::chapter(int book, int chapter) const {
  if (book < 1 || book > books_.size()) throw OrvoFormatError(QStringLiteral("Book unavailable"));
  const QList<OrxVerse>* list = books_[book - 1].chapter(chapter);
  if (!list) throw OrvoFormatError(QStringLiteral("Chapter unavailable"));
  return *list;
}

QString OrxBible::label(const OrxReference& reference) const {
  // The last test covers a corpus with fewer than 66 books, where a number up to 66 could still
  // lie past the end of books_.
  if (reference.book() < 1 || reference.book() > 66 || reference.book() > books_.size()) {
    throw OrvoArgumentError(QStringLiteral("reference"), QStringLiteral("Book number out of range: ") +
                                                             QString::number(reference.book()));
  }
  return QStringLiteral("%1 %2:%3")
      .arg(books_[reference.book() - 1].name())
      .arg(reference.chapter())
      .arg(reference.verse());
}

// Applied to the corpus's names and to typed ones, so that both meet in one form: "First John" and
// "1 john" both give "1 john". The word boundaries keep "psalms" from gaining a second s.
QString OrxBible::bookAlias(const QString& name) {
  static const QRegularExpression first(QStringLiteral("\\bfirst\\b"));
  static const QRegularExpression second(QStringLiteral("\\bsecond\\b"));
  static const QRegularExpression third(QStringLiteral("\\bthird\\b"));
  static const QRegularExpression psalm(QStringLiteral("\\bpsalm\\b"));
  static const QRegularExpression blanks(QStringLiteral("[%1]+").arg(orvoWhiteSpaceClass()));
  QString alias = name.toLower();
  alias.replace(first, QStringLiteral("1"));
  alias.replace(second, QStringLiteral("2"));
  alias.replace(third, QStringLiteral("3"));
  alias.replace(QStringLiteral("song of vaderez"), QStringLiteral("song of songs"));
  alias.replace(psalm, QStringLiteral("psalms"));
  alias.replace(blanks, QStringLiteral(" "));
  return orvoTrim(alias);
}

std::optional<OrxReference> OrxBible::resolveReference(const QString& text) const {
  const QRegularExpressionMatch match = referencePattern().match(orvoTrim(text));
  if (!match.hasMatch()) return std::nullopt;
  bool chapterOk = false;
  const int chapter = match.captured(2).toInt(&chapterOk);
  // A reference without a verse means verse 1, so "John 3" resolves like "John 3:1".
  int verse = 1;
  bool verseOk = true;
  if (match.hasCaptured(3)) verse = match.captured(3).toInt(&verseOk);
  const QString alias = bookAlias(match.captured(1));
  for (qsizetype i = 0; i < books_.size(); ++i) {
    if (bookAliases_[i] != alias) continue;
    // Numbers too large for an int name no verse.
    if (!chapterOk || !verseOk) return std::nullopt;
    const OrxReference reference(books_[i].number(), chapter, verse);
    if (contains(reference)) return reference;
    return std::nullopt;
  }
  return std::nullopt;
}

// A query that names an existing verse gives that verse alone; anything else is searched as text,
// ignoring case. Fewer than two characters give nothing, and the search stops at 120 hits, in
// corpus order.
QList<OrxVerse> OrxBible::search(const QString& query) const {
  if (const auto reference = resolveReference(query)) return {verse(*reference)};
  const QString needle = orvoTrim(query).toLower();
  if (needle.size() < 2) return {};
  QList<OrxVerse> hits;
  for (qsizetype i = 0; i < verses_.size() && hits.size() < 120; ++i) {
    if (lowerTexts_[i].contains(needle)) hits.append(verses_[i]);
  }
  return hits;
}

// The closure holds the shared pointer, which keeps the corpus alive until the worker is done.
// Both arguments are taken by value because the coroutine may outlive the caller's own.
QCoro::Task<QList<OrxVerse>> OrxBible::searchInBackground(Shared bible, QString query) {
  // Named, not temporaries inside co_await: GCC 12 may destroy such temporaries twice.
  auto work = [bible, query] { return bible->search(query); };
  QCoro::Task<QList<OrxVerse>> task = orvoInBackground(std::move(work));
  co_return co_await std::move(task);
}

// Affects only loads started afterwards; a filled slot keeps its corpus until resetForTests().
void OrxBible::setAssetSourceForTests(std::function<QByteArray()> read, std::optional<OrxSeal> seal) {
  assetSource() = AssetSource{std::move(read), std::move(seal)};
}

void OrxBible::resetForTests() {
  // The attempt number is left as it is, so a waiter of the dropped load cannot take a newer load
  // for its own.
  loadSlot().future.reset();
}
