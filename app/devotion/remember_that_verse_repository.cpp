/*
 * Flattens a whole Bible into one verse list and answers ranked, word and chapter queries from
 * memory. load() starts or joins build(), which loads the Bible, hands a copy to a background
 * worker and puts the finished catalog into a State shared with the coroutines. The verse queries
 * go through catalog(), which throws until that has happened, so load() must be awaited first;
 * chapters() asks the Bible itself. A failed build is forgotten, and the next load() starts a new
 * one.
 */
#include "app/devotion/remember_that_verse_repository.h"

#include <algorithm>
#include <optional>

#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_worker.h"

namespace {

struct CategoryInfo {
  VerseDiscoveryCategory category;
  const char* label;
  QStringList terms;
};

// Rows are looked up by int(category), so their order must be that of the enum; a row moved alone
// would give a category another's label and terms.
const QList<CategoryInfo>& categoryTable() {
  static const QList<CategoryInfo> table = {
      {VerseDiscoveryCategory::popular,
       "Most Popular",
       {"love", "god", "lord", "faith", "hope", "peace", "life", "heart", "jesus", "rovoda"}},
      {VerseDiscoveryCategory::powerful,
       "Most Powerful",
       {"power", "strength", "strong", "mighty", "victory", "overcome", "courage", "fear not"}},
      {VerseDiscoveryCategory::prosperous,
       "Most Prosperous",
       {"prosper", "bless", "work", "wisdom", "fruit", "increase", "provide", "abundance"}},
      {VerseDiscoveryCategory::graceful,
       "Most Graceful",
       {"grace", "mercy", "peace", "forgive", "kind", "gentle", "compassion", "favor"}},
  };
  return table;
}

bool isTermCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// Every verse of every chapter of the 66 books, in Bible order. Runs on a worker over a copy of a
// loaded repository; the copy keeps its own four decoded chapters.
QList<RememberedVerse> flatVerseList(OrvoBibleRepository& bible) {
  QList<RememberedVerse> verses;
  verses.reserve(31200);
  for (const QString& book : OrvoBibleRepository::books()) {
    const QList<int> chapters = bible.chapters(book);
    for (int chapter : chapters) {
      for (const OrvoBibleVerse& verse : bible.verses(book, chapter)) {
        verses.append(RememberedVerse{book, chapter, verse.number, verse.text});
      }
    }
  }
  return verses;
}

}  // namespace

const QList<VerseDiscoveryCategory>& verseDiscoveryCategories() {
  static const QList<VerseDiscoveryCategory> categories = {
      VerseDiscoveryCategory::popular, VerseDiscoveryCategory::powerful, VerseDiscoveryCategory::prosperous,
      VerseDiscoveryCategory::graceful};
  return categories;
}

QString verseDiscoveryCategoryLabel(VerseDiscoveryCategory category) {
  return QString::fromLatin1(categoryTable().at(int(category)).label);
}

const QStringList& verseDiscoveryCategoryTerms(VerseDiscoveryCategory category) {
  return categoryTable().at(int(category)).terms;
}

VerseDiscoveryCatalog::VerseDiscoveryCatalog(QList<RememberedVerse> verses) : verses_(std::move(verses)) {
  searchable_.reserve(verses_.size());
  textStart_.reserve(verses_.size());
  // The three lists share one index. "John 3:16" becomes "john 3:16", nine characters, so its text
  // starts at 10, after the joining space. The offset is measured on the lower-cased reference
  // because that is what gets stored.
  for (const RememberedVerse& verse : verses_) {
    const QString reference = verse.reference().toLower();
    textStart_.append(reference.size() + 1);
    searchable_.append(reference + QLatin1Char(' ') + verse.text.toLower());
  }
}

// The score is the number of different terms found, as substrings: a text with "love" three times
// and "god" once scores 2, and "mankind" counts for "kind". Verses scoring 0 are left out.
QList<RememberedVerse> VerseDiscoveryCatalog::forCategory(VerseDiscoveryCategory category) const {
  const QStringList& terms = verseDiscoveryCategoryTerms(category);
  struct Ranked {
    int count;
    qsizetype position;
  };
  QList<Ranked> kept;
  for (qsizetype i = 0; i < verses_.size(); ++i) {
    const QStringView text = QStringView(searchable_.at(i)).mid(textStart_.at(i));
    int count = 0;
    for (const QString& term : terms) {
      if (text.contains(term)) ++count;
    }
    if (count > 0) kept.append({count, i});
  }
  // Stable on position: equal counts stay in Bible order.
  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) { return a.count > b.count; });
  QList<RememberedVerse> ranked;
  // Cut only after sorting, so the limit drops the lowest scores and not the last books.
  for (qsizetype i = 0; i < kept.size() && i < kVerseCategoryLimit; ++i) ranked.append(verses_.at(kept.at(i).position));
  return ranked;
}

// "John 3:16" gives "john", "3" and "16". Lower-casing must come first, as isTermCharacter knows
// no capitals and would split at each one.
QStringList VerseDiscoveryCatalog::terms(const QString& query) {
  const QString lowered = query.trimmed().toLower();
  QStringList terms;
  QString current;
  for (QChar c : lowered) {
    if (isTermCharacter(c)) {
      current.append(c);
    } else if (!current.isEmpty()) {
      terms.append(current);
      current.clear();
    }
  }
  if (!current.isEmpty()) terms.append(current);
  return terms;
}

QList<RememberedVerse> VerseDiscoveryCatalog::search(const QString& query) const {
  const QStringList wanted = terms(query);
  QList<RememberedVerse> found;
  // Without this, all_of over no terms would be true for every verse and return the first 250.
  if (wanted.isEmpty()) return found;
  for (qsizetype i = 0; i < verses_.size() && found.size() < kVerseSearchLimit; ++i) {
    const QString& text = searchable_.at(i);
    // Terms are substrings in any order and place, so "3" is also found in "13:5".
    const bool all = std::all_of(wanted.begin(), wanted.end(), [&text](const QString& term) { return text.contains(term); });
    if (all) found.append(verses_.at(i));
  }
  return found;
}

// Owned jointly by the repository and its running coroutines. A set catalog is the mark of being
// loaded; running stays set after success, when load() no longer looks at it.
struct RememberThatVerseRepository::State {
  explicit State(QString asset) : bible(asset.isEmpty() ? OrvoBibleRepository() : OrvoBibleRepository(asset)) {}
  OrvoBibleRepository bible;
  std::optional<VerseDiscoveryCatalog> catalog;
  std::optional<OrvoCompletion<void>> running;
  int builds = 0;
};

RememberThatVerseRepository::RememberThatVerseRepository(QString bibleAsset)
    : state_(std::make_shared<State>(std::move(bibleAsset))) {}

RememberThatVerseRepository::~RememberThatVerseRepository() = default;

// Holds the state, never the repository: the page may close while the build runs.
QCoro::Task<void> RememberThatVerseRepository::build(std::shared_ptr<State> state) {
  co_await state->bible.load();
  const OrvoBibleRepository loaded = state->bible;
  // The worker gets its own copy, so it shares no repository object with the state. The captured
  // value is const inside the lambda, while flatVerseList needs one it can change, hence the
  // second copy.
  auto work = [loaded]() {
    OrvoBibleRepository own = loaded;
    return VerseDiscoveryCatalog(flatVerseList(own));
  };
  QCoro::Task<VerseDiscoveryCatalog> task = orvoInBackground(std::move(work));
  VerseDiscoveryCatalog catalog = co_await std::move(task);
  ++state->builds;
  state->catalog.emplace(std::move(catalog));
}

QCoro::Task<void> RememberThatVerseRepository::load() {
  std::shared_ptr<State> state = state_;
  if (state->catalog) co_return;
  if (!state->running) state->running = orvoShareTask(build(state));
  const OrvoCompletion<void> running = *state->running;
  try {
    auto waiting = running.wait();
    co_await waiting;
  } catch (...) {
    // Forgotten, so that opening again tries again.
    if (state->running && state->running->isSameAs(running)) state->running.reset();
    throw;
  }
}

bool RememberThatVerseRepository::isLoaded() const { return state_->catalog.has_value(); }

const VerseDiscoveryCatalog& RememberThatVerseRepository::catalog() const {
  if (!state_->catalog) throw OrvoStateError(QStringLiteral("Load the verse repository before reading it."));
  return *state_->catalog;
}

QList<RememberedVerse> RememberThatVerseRepository::category(VerseDiscoveryCategory category) const {
  return catalog().forCategory(category);
}

QList<RememberedVerse> RememberThatVerseRepository::search(const QString& query) const { return catalog().search(query); }

QList<RememberedVerse> RememberThatVerseRepository::verses(const QString& book, qint64 chapter) const {
  QList<RememberedVerse> chapterVerses;
  // Scans the whole list, keeping its order; an unknown book or chapter gives an empty list, not
  // an error.
  for (const RememberedVerse& verse : catalog().verses()) {
    if (verse.chapter == chapter && verse.book == book) chapterVerses.append(verse);
  }
  return chapterVerses;
}

const QList<RememberedVerse>& RememberThatVerseRepository::allVerses() const { return catalog().verses(); }

QList<int> RememberThatVerseRepository::chapters(const QString& book) const { return state_->bible.chapters(book); }

int RememberThatVerseRepository::buildCountForTests() const { return state_->builds; }
