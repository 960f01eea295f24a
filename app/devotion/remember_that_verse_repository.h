// Finding a verse to memorise: one flat list of every verse of the lite Bible, built once per
// repository on a worker, with the four discovery collections, a word search over reference and
// text, and the verses of one chapter. Nothing is stored or fetched.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/devotion/remember_that_verse_store.h"

class OrvoBibleRepository;

// In the order of the page's chips.
enum class VerseDiscoveryCategory { popular, powerful, prosperous, graceful };

const QList<VerseDiscoveryCategory>& verseDiscoveryCategories();
QString verseDiscoveryCategoryLabel(VerseDiscoveryCategory category);
// Lower-case terms, matched as plain substrings ("fear not" is one term).
const QStringList& verseDiscoveryCategoryTerms(VerseDiscoveryCategory category);

inline constexpr qsizetype kVerseCategoryLimit = 100;
inline constexpr qsizetype kVerseSearchLimit = 250;

class VerseDiscoveryCatalog {
 public:
  // Lower-cases every verse once (the searchable "reference text" of each).
  explicit VerseDiscoveryCatalog(QList<RememberedVerse> verses);

  const QList<RememberedVerse>& verses() const { return verses_; }
  // Verses holding most of the category's terms first (each term counted once), ties in Bible
  // order; at most 100. Only the text is searched, not the reference.
  QList<RememberedVerse> forCategory(VerseDiscoveryCategory category) const;
  // Verses whose lower-cased reference, a space and text hold every term, in Bible order; at
  // most 250.
  QList<RememberedVerse> search(const QString& query) const;
  // The typed text trimmed, lower-cased and split at every run of characters outside a-z and 0-9.
  static QStringList terms(const QString& query);

 private:
  QList<RememberedVerse> verses_;
  QList<QString> searchable_;  // lower-cased reference + " " + text
  QList<qsizetype> textStart_;  // where the text begins in searchable_
};

class RememberThatVerseRepository {
 public:
  // Over a new, unloaded lite Bible repository of its own (the bundled asset unless given).
  explicit RememberThatVerseRepository(QString bibleAsset = {});
  ~RememberThatVerseRepository();

  // Builds the list and the catalog the first time (a running build is shared); a later call does
  // nothing. A failure of the lite Bible passes through unchanged and leaves the repository
  // unloaded, so the next call tries again.
  QCoro::Task<void> load();
  bool isLoaded() const;

  // Only after load.
  QList<RememberedVerse> category(VerseDiscoveryCategory category) const;
  QList<RememberedVerse> search(const QString& query) const;
  QList<RememberedVerse> verses(const QString& book, qint64 chapter) const;
  const QList<RememberedVerse>& allVerses() const;
  // As the lite Bible gives them; fails with "Bible book is unavailable: " + name.
  QList<int> chapters(const QString& book) const;

  // How many times the list was built (the tests' view of "once").
  int buildCountForTests() const;

 private:
  struct State;
  static QCoro::Task<void> build(std::shared_ptr<State> state);
  const VerseDiscoveryCatalog& catalog() const;

  std::shared_ptr<State> state_;
};
