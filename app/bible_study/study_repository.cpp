/*
 * Answers the navigator's lookups from the ORX Bible and a bounded set of study modules held in
 * memory. Loading verifies the catalog's modules one by one and shares a single repository among
 * its callers; later modules enter through add(), which may push out the least recently used. The
 * repository load and the concordance index follow one pattern: concurrent callers wait on the
 * same result, and a failure clears the slot so that the next call starts again. One word pattern
 * cuts verses, queries and records alike, so their words can be compared directly.
 */
#include "app/bible_study/study_repository.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/bible_study/trinity_study_asset_reader.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"

namespace {

const QString kStudyCatalogPath = QStringLiteral(":/assets/bible/study_catalog.json");
constexpr int kEntryLimit = 30;
constexpr qsizetype kSearchQueryLimit = 500;

// An empty catalog function or a null reader selects the built-in source. The reader is borrowed,
// so whoever sets it must keep it alive during a load.
struct StudyLoadSources {
  std::function<QByteArray()> catalog;
  TrinityStudyAssetReader* reader = nullptr;
};

StudyLoadSources& studyLoadSources() {
  static StudyLoadSources sources;
  return sources;
}

std::optional<OrvoCompletion<StudyRepository::Shared>>& studyLoadSlot() {
  static std::optional<OrvoCompletion<StudyRepository::Shared>> slot;
  return slot;
}

QByteArray readStudyCatalog() {
  const StudyLoadSources& sources = studyLoadSources();
  if (sources.catalog) return sources.catalog();
  QFile file(kStudyCatalogPath);
  if (!file.open(QIODevice::ReadOnly)) throw OrvoFormatError(QStringLiteral("Didedevad library catalog is invalid."));
  return file.readAll();
}

// One unreadable or invalid module fails the whole load; no repository with part of the catalog is
// returned.
QCoro::Task<StudyRepository::Shared> loadStudyRepository() {
  auto loadingBible = OrxBible::load();
  const OrxBible::Shared bible = co_await loadingBible;
  const QString invalid = QStringLiteral("Didedevad library catalog is invalid.");
  const OrvoJson catalog = orvoJsonParse(readStudyCatalog(), invalid);
  // The contains tests must come first: on a const object the JSON library's operator[] requires
  // the key to exist.
  if (!catalog.is_object() || !catalog.contains("schema") || catalog["schema"] != "quorrel.navigator.catalog.v1" ||
      !catalog.contains("modules") || !catalog["modules"].is_array()) {
    throw OrvoFormatError(invalid);
  }
  TrinityStudyAssetReader* reader = studyLoadSources().reader;
  if (!reader) reader = &TrinityStudyAssetReader::shared();
  QList<StudyModule> modules;
  // One after another: each module may be 20 MiB.
  for (const OrvoJson& entry : catalog["modules"]) {
    if (!entry.is_object()) throw OrvoFormatError(invalid);
    const StudyModuleManifest manifest = StudyModuleManifest::fromJson(entry);
    if (!manifest.asset) throw OrvoFormatError(invalid);
    auto reading = reader->read(*manifest.asset);
    const QByteArray bytes = co_await reading;
    // Hashing and parsing run on a worker; the lambda holds its own copies of manifest and bytes,
    // so nothing there refers to this loop's locals.
    auto verifying = orvoInBackground([manifest, bytes] { return StudyModule::fromBytes(manifest, bytes); });
    modules.append(co_await verifying);
  }
  co_return std::make_shared<StudyRepository>(bible, std::move(modules));
}

QString normalisedQuery(const QString& text) { return orvoTrim(text).toLower(); }

// The distinct words of a lower-cased text, in first-occurrence order.
QStringList distinctWords(const QString& lowered) {
  QStringList words;
  QRegularExpressionMatchIterator it = StudyRepository::wordPattern().globalMatch(lowered);
  while (it.hasNext()) {
    const QString word = it.next().captured(0);
    if (!words.contains(word)) words.append(word);
  }
  return words;
}

// Compares whole words: "love" is found in "god is love" but not in "beloved" or "love-feast",
// which the pattern reads as one word. A phrase does not match.
bool hasWord(const QString& lowered, const QString& word) {
  QRegularExpressionMatchIterator it = StudyRepository::wordPattern().globalMatch(lowered);
  while (it.hasNext()) {
    if (it.next().capturedView(0) == word) return true;
  }
  return false;
}

StudyRepository::ConcordanceIndex buildConcordanceIndex(const QList<OrxVerse>& verses) {
  StudyRepository::ConcordanceIndex index;
  QSet<QString> seen;
  for (const OrxVerse& verse : verses) {
    // Emptied for each verse, so a verse saying "holy, holy, holy" is listed once under "holy":
    // the lists count verses, not occurrences, and keep the order of the input.
    seen.clear();
    QRegularExpressionMatchIterator it = StudyRepository::wordPattern().globalMatch(verse.text.toLower());
    while (it.hasNext()) {
      const QString word = it.next().captured(0);
      if (seen.contains(word)) continue;
      seen.insert(word);
      index[word].append(verse);
    }
  }
  return index;
}

const QRegularExpression& numberKeyPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("([gh])0*([0-9]{1,5})")));
  return pattern;
}

const QRegularExpression& numericReferencePattern() {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2}):([0-9]{1,3}):([0-9]{1,3})")));
  return pattern;
}

// The name is matched lazily and the end is anchored, so "1 John 3:16" splits into "1 John", 3 and
// 16, while "John 3:16-18" fails.
const QRegularExpression& namedReferencePattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
      QStringLiteral("(.+?)[%1]+([0-9]{1,3}):([0-9]{1,3})").arg(orvoWhiteSpaceClass())));
  return pattern;
}

const QString kJohn316 = QStringLiteral("43:3:16");

}  // namespace

struct StudyRepository::IndexSlot {
  std::optional<OrvoCompletion<std::shared_ptr<const ConcordanceIndex>>> pending;
};

// Modules with an asset are pinned by id and not evicted. Recency starts in the given order, its
// front being the first to go.
StudyRepository::StudyRepository(OrxBible::Shared bible, QList<StudyModule> builtIn)
    : bible_(std::move(bible)), modules_(std::move(builtIn)), index_(std::make_shared<IndexSlot>()) {
  for (const StudyModule& module : modules_) {
    if (module.manifest().asset && !pinned_.contains(module.manifest().id)) pinned_.append(module.manifest().id);
  }
  if (pinned_.size() > kResidentLimit) {
    throw OrvoArgumentError(QStringLiteral("modules"),
                            QStringLiteral("Resident resource limit must retain bundled resources."));
  }
  for (const StudyModule& module : modules_) recency_.append(module.manifest().id);
  evict();
}

QCoro::Task<StudyRepository::Shared> StudyRepository::load() {
  auto& slot = studyLoadSlot();
  if (!slot) slot = orvoShareTask(loadStudyRepository());
  const OrvoCompletion<Shared> pending = *slot;
  try {
    auto waiting = pending.wait();
    co_return co_await waiting;
  } catch (...) {
    // Two callers may see the same failure. The first clears the slot, and a new load may already
    // be under way when the second arrives; the identity test keeps the second from discarding
    // that one.
    if (studyLoadSlot() && studyLoadSlot()->isSameAs(pending)) studyLoadSlot().reset();
    throw;
  }
}

// Affects loads started afterwards; a repository already in the slot is still handed out until
// resetForTests() clears it.
void StudyRepository::setLoadSourcesForTests(std::function<QByteArray()> catalog, TrinityStudyAssetReader* reader) {
  studyLoadSources() = {std::move(catalog), reader};
}

void StudyRepository::resetForTests() { studyLoadSlot().reset(); }

// Letters A to Z, joined inside by a straight or curly apostrophe or a hyphen: "God's" is one
// word, and "God-" yields "God". Digits and accented letters end a word. It is not anchored, since
// callers scan longer texts with it.
const QRegularExpression& StudyRepository::wordPattern() {
  static const QRegularExpression pattern(QStringLiteral("[A-Za-z]+(?:[\u2019'-][A-Za-z]+)*"));
  return pattern;
}

void StudyRepository::touch(const QString& id) {
  recency_.removeOne(id);
  recency_.append(id);
}

void StudyRepository::evict() {
  while (modules_.size() > kResidentLimit) {
    const auto victim = std::find_if(recency_.begin(), recency_.end(),
                                     [this](const QString& id) { return !pinned_.contains(id); });
    if (victim == recency_.end()) return;
    const QString id = *victim;
    recency_.erase(victim);
    modules_.removeIf([&id](const StudyModule& module) { return module.manifest().id == id; });
  }
}

// Counts as a use, so it delays eviction of the module. The caller gets a copy that stays valid
// after the repository drops its own.
std::optional<StudyModule> StudyRepository::selectModule(const QString& id) {
  for (const StudyModule& module : modules_) {
    if (module.manifest().id == id) {
      touch(id);
      return module;
    }
  }
  return std::nullopt;
}

void StudyRepository::add(StudyModule module) {
  const QString id = module.manifest().id;
  bool replaced = false;
  for (StudyModule& resident : modules_) {
    if (resident.manifest().id == id) {
      resident = module;
      replaced = true;
      break;
    }
  }
  if (!replaced) modules_.append(std::move(module));
  // Touching before evicting puts the new module last in line. If pinned modules fill the whole
  // limit, it is the only one that can go and is dropped at once.
  touch(id);
  evict();
}

QCoro::Task<QList<OrxVerse>> StudyRepository::search(QString query, int limit) {
  if (orvoIsBlank(query) || query.size() > kSearchQueryLimit) co_return {};
  auto searching = OrxBible::searchInBackground(bible_, query);
  QList<OrxVerse> verses = co_await searching;
  if (limit < verses.size()) verses.resize(std::max(0, limit));
  co_return verses;
}

QCoro::Task<StudyConcordance> StudyRepository::concordance(QString word, int limit) {
  const QString key = normalisedQuery(word);
  // Text without a Latin letter, such as "123", returns before any index is built. A phrase passes
  // but finds nothing, because the index is keyed by single words.
  if (limit < 1 || !wordPattern().match(key).hasMatch()) co_return StudyConcordance{};
  // Keeps the repository alive while the coroutine is suspended; the object must therefore already
  // be owned by a shared pointer.
  const Shared self = shared_from_this();
  const std::shared_ptr<IndexSlot> slot = index_;
  if (!slot->pending) {
    QList<OrxVerse> verses;
    verses.reserve(bible_->verses().size());
    for (const OrxBook& book : bible_->books()) {
      for (const int chapter : book.chapterNumbers()) {
        if (const QList<OrxVerse>* list = book.chapter(chapter)) verses.append(*list);
      }
    }
    ++indexBuilds_;
    auto building = orvoInBackground(
        [verses] { return std::make_shared<const ConcordanceIndex>(buildConcordanceIndex(verses)); });
    // No wait lies between the test above and this assignment, so on one thread two calls cannot
    // both start a build.
    slot->pending = orvoShareTask(std::move(building));
  }
  const auto pending = *slot->pending;
  std::shared_ptr<const ConcordanceIndex> index;
  try {
    auto waiting = pending.wait();
    index = co_await waiting;
  } catch (...) {
    if (slot->pending && slot->pending->isSameAs(pending)) slot->pending.reset();
    throw;
  }
  StudyConcordance result;
  const auto found = index->constFind(key);
  if (found == index->constEnd()) co_return result;
  // Set before the cut: with 300 verses found and a limit of 50, total is 300 and matches holds
  // 50.
  result.total = found->size();
  result.matches = found->mid(0, limit);
  co_return result;
}

QList<StudyLexeme> StudyRepository::lexicon(const QString& query, const QString& moduleId, int limit) const {
  const QString normalised = normalisedQuery(query);
  if (normalised.isEmpty() || limit < 1) return {};
  std::optional<QString> numberKey;
  if (const QRegularExpressionMatch match = numberKeyPattern().match(normalised); match.hasMatch()) {
    // "g25" and "g00025" both become "G0025"; "h12345" keeps its five digits as "H12345".
    numberKey = match.captured(1).toUpper() + match.captured(2).rightJustified(4, QLatin1Char('0'));
  }
  QList<StudyLexeme> hits;
  const QList<StudyModule> snapshot = modules_;
  for (const StudyModule& module : snapshot) {
    if (module.manifest().type != StudyModuleType::lexicon || module.manifest().id != moduleId) continue;
    for (const StudyRecord& record : module.records()) {
      bool match = false;
      if (numberKey) {
        const qsizetype hash = record.id.indexOf(QLatin1Char('#'));
        const QString base = hash < 0 ? record.id : record.id.left(hash);
        // An id "G0025#2" is compared by its part before the hash. Ids starting "G0025G" or
        // "G0025H" also match G0025, but "G00251" does not, so a plain prefix test would be too
        // wide.
        match = base == *numberKey || record.id.startsWith(*numberKey + QLatin1Char('G')) ||
                record.id.startsWith(*numberKey + QLatin1Char('H'));
      } else {
        match = record.original.toLower() == normalised || record.transliteration.toLower() == normalised ||
                hasWord(record.gloss.toLower(), normalised);
      }
      if (!match) continue;
      hits.append(StudyLexeme{record});
      if (hits.size() >= limit) return hits;
    }
  }
  return hits;
}

QList<StudyRecord> StudyRepository::resourceEntries(const StudyModule& module, const QString& query,
                                                    const std::optional<OrxReference>& passage) const {
  // Once a reference is known it decides alone: no record under it means an empty result, not a
  // word search.
  if (const std::optional<QString> source = sourceReferenceFor(module, query, passage)) {
    QList<StudyRecord> entries;
    for (const StudyRecord& record : module.records()) {
      if (record.reference != *source) continue;
      entries.append(record);
      if (entries.size() >= kEntryLimit) break;
    }
    return entries;
  }
  // The passage has no counterpart in this module's numbering, and a word search would offer
  // entries from unrelated passages instead.
  if (isPassageKind(module.manifest().type) && passage) return {};
  const QString normalised = normalisedQuery(query);
  const QStringList words = distinctWords(normalised);
  if (words.isEmpty()) return {};
  QList<StudyRecord> exact;
  QList<StudyRecord> partial;
  const auto equalsQuery = [&normalised](const QString& value) { return orvoTrim(value).toLower() == normalised; };
  for (const StudyRecord& record : module.records()) {
    bool isExact = equalsQuery(record.id) || equalsQuery(record.gloss) || equalsQuery(record.original) ||
                   equalsQuery(record.transliteration);
    for (qsizetype i = 0; !isExact && i < record.aliases.size(); ++i) isExact = equalsQuery(record.aliases[i]);
    if (isExact) {
      exact.append(record);
      if (exact.size() >= kEntryLimit) break;
      continue;
    }
    // The scan goes on after the partial list is full, because a later record may still match
    // exactly and must come first.
    if (partial.size() >= kEntryLimit) continue;
    const QString body = (record.id + QLatin1Char(' ') + record.gloss + QLatin1Char(' ') +
                          (record.text.isEmpty() ? record.definition : record.text))
                             .toLower();
    const QStringList recordWords = distinctWords(body);
    for (const QString& word : words) {
      if (recordWords.contains(word)) {
        partial.append(record);
        break;
      }
    }
  }
  exact.append(partial);
  // Exact matches survive the cut: 5 exact and 30 partial make 35, and the last 5 partial ones
  // fall away.
  if (exact.size() > kEntryLimit) exact.resize(kEntryLimit);
  return exact;
}

// Decides which key a module's records are looked up by. For orx the chosen passage beats the
// query; for standard the query's own reference beats the passage; haydock takes the query alone.
// Other systems give none, which leaves resourceEntries() to a word search or an empty result.
std::optional<QString> StudyRepository::sourceReferenceFor(const StudyModule& module, const QString& query,
                                                           const std::optional<OrxReference>& passage) const {
  const QString& system = module.manifest().referenceSystem;
  if (system == QLatin1String("orx")) {
    if (passage) return passage->key();
    if (const std::optional<OrxReference> resolved = bible_->resolveReference(query)) return resolved->key();
    return std::nullopt;
  }
  if (system == QLatin1String("haydock")) return explicitSourceReference(query);
  if (system == QLatin1String("standard")) {
    if (const std::optional<QString> explicitReference = explicitSourceReference(query)) return explicitReference;
    if (passage && passage->key() == kJohn316) return kJohn316;
    return std::nullopt;
  }
  return std::nullopt;
}

// Accepts "43:3:16" or a book name with chapter and verse. It checks that the numbers are positive
// and the book is known, not that the verse exists: "43:99:1" yields a key.
std::optional<QString> StudyRepository::explicitSourceReference(const QString& query) const {
  const QString trimmed = orvoTrim(query);
  if (const QRegularExpressionMatch match = numericReferencePattern().match(trimmed); match.hasMatch()) {
    const int book = match.captured(1).toInt();
    const int chapter = match.captured(2).toInt();
    const int verse = match.captured(3).toInt();
    if (book < 1 || book > 66 || chapter < 1 || verse < 1) return std::nullopt;
    return OrxReference(book, chapter, verse).key();
  }
  const QRegularExpressionMatch match = namedReferencePattern().match(trimmed);
  if (!match.hasMatch()) return std::nullopt;
  const int chapter = match.captured(2).toInt();
  const int verse = match.captured(3).toInt();
  if (chapter < 1 || verse < 1) return std::nullopt;
  const QString name = OrxBible::bookAlias(match.captured(1));
  for (const OrxBook& book : bible_->books()) {
    if (OrxBible::bookAlias(book.name()) == name) return OrxReference(book.number(), chapter, verse).key();
  }
  return std::nullopt;
}

// Weighs query and passage in the same order as sourceReferenceFor(), so that the notice fits the
// entries found; a change to one belongs in the other too. Modules numbered like ORX get no
// notice.
std::optional<QString> StudyRepository::resourceReferenceNotice(const StudyModule& module, const QString& query,
                                                                const std::optional<OrxReference>& passage) const {
  const QString& system = module.manifest().referenceSystem;
  const std::optional<QString> explicitReference = explicitSourceReference(query);
  if (system == QLatin1String("haydock")) {
    if (!explicitReference) {
      return QStringLiteral(
          "Haydock uses Douay\u2013Rheims source numbering, including different Psalm numbers. Enter an explicit "
          "source reference; no automatic ORX alignment is asserted.");
    }
    return QStringLiteral(
               "Source numbering: %1 (Haydock / Douay\u2013Rheims). Chapter and verse numbering, especially Psalms, "
               "may differ from ORX.")
        .arg(*explicitReference);
  }
  if (system == QLatin1String("standard")) {
    if (explicitReference) {
      return QStringLiteral("Source numbering: %1 (standard). Chapter and verse numbering may differ from ORX.")
          .arg(*explicitReference);
    }
    if (passage && passage->key() == kJohn316) {
      return QStringLiteral("Source numbering: John 3:16 (standard). This ORX passage anchor has been reviewed.");
    }
    if (!passage) return QStringLiteral("Source numbering: standard. Chapter and verse numbering may differ from ORX.");
    return QStringLiteral(
        "Source numbering is not aligned to this ORX passage. Enter an explicit source reference to browse this "
        "resource.");
  }
  if (system != QLatin1String("orx") && isPassageKind(module.manifest().type)) {
    return QStringLiteral("Source numbering is not aligned to ORX: %1.").arg(system);
  }
  return std::nullopt;
}

// Joining the parts gives back the text unchanged: "Fear not!" becomes "Fear", " ", "not" and "!".
// Gaps between words are parts of their own, and empty ones are skipped.
QStringList StudyRepository::segments(const QString& text) {
  QStringList parts;
  qsizetype last = 0;
  QRegularExpressionMatchIterator it = wordPattern().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    if (match.capturedStart(0) > last) parts.append(text.mid(last, match.capturedStart(0) - last));
    parts.append(match.captured(0));
    last = match.capturedEnd(0);
  }
  if (last < text.size()) parts.append(text.mid(last));
  return parts;
}
