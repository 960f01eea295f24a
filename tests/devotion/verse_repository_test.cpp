/*
 * Checks how Bible verses are loaded, flattened into one ordered list, searched and ranked by
 * category. The discovery catalog is first tried on small hand-made lists where the expected order
 * can be counted by eye. The repository tests then compare its results with the Bible loaded
 * separately or with a plain recount over the full list. Those that just read share one loaded
 * repository, while the loading tests build their own so that failure, shared builds and early
 * destruction can be seen.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <climits>
#include <QtCore/QTemporaryDir>

#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_error.h"
#include "app/devotion/remember_that_verse_repository.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// The bundled lite Bible, built once for the whole program.
RememberThatVerseRepository& bundled() {
  // The lambda runs on the first call and waits until loading is done, so callers get a loaded
  // repository. It is never deleted and so stays valid until the program ends.
  static RememberThatVerseRepository* repository = [] {
    auto* made = new RememberThatVerseRepository;
    orvo::test::waitFor(made->load());
    return made;
  }();
  return *repository;
}

QStringList ids(const QList<RememberedVerse>& verses) {
  QStringList list;
  for (const RememberedVerse& verse : verses) list << verse.id();
  return list;
}

RememberedVerse verse(const QString& book, int chapter, int number, const QString& text) {
  return {book, chapter, number, text};
}

// Takes over the task and waits for it, turning an OrvoError into its message and success into
// "loaded", so one comparison covers both outcomes. Other exceptions pass through and fail the
// test.
QString failureOf(QCoro::Task<void>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("loaded");
}

// A lite Bible of the 66 books with one chapter of two verses each.
QByteArray smallBible() {
  // Verse 2 is written ahead of verse 1 on purpose: the loader has to order verses by number, not
  // by their place in the file. For Genesis the member holds "Then Genesis." as verse 2 and "In
  // Genesis." as verse 1.
  QStringList members;
  for (const QString& name : OrvoBibleRepository::books()) {
    members << QStringLiteral(R"("%1":{"1":{"2":"Then %1.","1":"In %1."}})").arg(name);
  }
  return (u'{' + members.join(u',') + u'}').toUtf8();
}

}  // namespace

// An accented letter and an underscore both act as separators, so "grâce  fear_not" gives gr, ce,
// fear and not. Terms come out in lower case, and a run of separators yields no empty term.
TEST(VerseDiscovery, TermsSplitAtEverythingButLettersAToZAndDigits) {
  const std::pair<QString, QStringList> cases[] = {
      {"  ,.;!  -- ", {}},
      {"LOVE, one;another", {"love", "one", "another"}},
      {"john 3 16", {"john", "3", "16"}},
      {"grâce  fear_not", {"gr", "ce", "fear", "not"}},
      {"", {}},
  };
  for (const auto& [query, terms] : cases) EXPECT_EQ(VerseDiscoveryCatalog::terms(query), terms) << query.toStdString();
}

TEST(VerseDiscovery, CategoriesCountEachTermOnceAndTieInBibleOrder) {
  // The score is the number of different category terms found in the text, so three times "grace"
  // counts once. The scores here are 2, 0, 4, 1, 2, 0 and 3. Verses scoring 0 are left out, and
  // verses 1 and 5, both at 2, keep their list order, which gives 3, 7, 1, 5, 4.
  const VerseDiscoveryCatalog catalog({
      verse("A", 1, 1, "Mercy and grace, grace, grace."),              // 2 terms
      verse("A", 1, 2, "Nothing here."),                               // 0
      verse("A", 1, 3, "Grace, mercy, peace and a gentle word."),      // 4
      verse("A", 1, 4, "All mankind."),                                // 1: "kind" inside "mankind"
      verse("A", 1, 5, "Mercy to the gentle."),                        // 2
      verse("Grace", 1, 6, "The reference is not searched."),          // 0
      verse("A", 1, 7, "Forgive, be kind, show compassion."),          // 3
  });
  EXPECT_EQ(ids(catalog.forCategory(VerseDiscoveryCategory::graceful)),
            QStringList({"A:1:3", "A:1:7", "A:1:1", "A:1:5", "A:1:4"}));
  // "work" matches inside "worketh"; the search also reads the reference.
  const VerseDiscoveryCatalog works({verse("John", 5, 17, "My Father worketh hitherto."), verse("Ruth", 1, 1, "Rest.")});
  EXPECT_EQ(ids(works.search("work")), QStringList({"John:5:17"}));
  EXPECT_EQ(ids(works.search("ruth 1")), QStringList({"Ruth:1:1"}));
  // A query without a single term finds nothing, although every verse would trivially hold all of
  // its terms.
  EXPECT_TRUE(works.search("!!").isEmpty());
}

TEST(VerseDiscovery, CategoryAndSearchStopAtTheirLimits) {
  QList<RememberedVerse> many;
  // Odd verses hold two popular terms and even ones hold one. The 150 odd verses therefore rank
  // first, and the hundredth of them is verse 199. A search does not rank, so its 250 results are
  // simply verses 1 to 250.
  for (int i = 1; i <= 300; ++i) many << verse("Book", 1, i, i % 2 ? "love and hope" : "love");
  const VerseDiscoveryCatalog catalog(many);
  const QList<RememberedVerse> popular = catalog.forCategory(VerseDiscoveryCategory::popular);
  ASSERT_EQ(popular.size(), 100);
  EXPECT_EQ(popular.first().id(), "Book:1:1");  // two terms before one
  EXPECT_EQ(popular.last().id(), "Book:1:199");
  const QList<RememberedVerse> found = catalog.search("love");
  ASSERT_EQ(found.size(), 250);
  EXPECT_EQ(found.last().id(), "Book:1:250");
}

TEST(VerseRepository, TheFlatListHoldsEveryVerseOfTheLiteBibleInOrder) {
  RememberThatVerseRepository& repository = bundled();
  const QList<RememberedVerse>& all = repository.allVerses();
  EXPECT_GT(all.size(), 31000);
  EXPECT_EQ(all.first().id(), "Genesis:1:1");
  EXPECT_EQ(all.last().book, "Revelation");

  // A second, independent load of the same Bible serves as the yardstick for numbers and texts.
  OrvoBibleRepository bible;
  orvo::test::waitFor(bible.load());
  const QList<RememberedVerse> john3 = repository.verses("John", 3);
  const QList<OrvoBibleVerse> expected = bible.verses("John", 3);
  ASSERT_EQ(john3.size(), expected.size());
  for (qsizetype i = 0; i < john3.size(); ++i) {
    EXPECT_EQ(john3[i].verse, expected[i].number);
    EXPECT_EQ(john3[i].text, expected[i].text);
  }
  // A missing chapter of a known book is an empty list, while an unknown book is an error.
  EXPECT_TRUE(repository.verses("John", 99).isEmpty());
  EXPECT_EQ(repository.chapters("Psalm").size(), 150);
  try {
    repository.chapters("Nowhere");
    // Without this line a call that throws nothing would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const OrvoError& error) {
    EXPECT_EQ(error.message(), "Bible book is unavailable: Nowhere");
  }
}

TEST(VerseRepository, SearchesAndCollectionsOverTheLiteBible) {
  RememberThatVerseRepository& repository = bundled();
  const QList<RememberedVerse>& all = repository.allVerses();
  // Restates the search rule on its own: each term must occur somewhere in the lower-cased
  // reference and text, also inside a longer word or number.
  const auto holdsAll = [](const RememberedVerse& v, const QStringList& terms) {
    const QString text = (v.reference() + u' ' + v.text).toLower();
    return std::all_of(terms.begin(), terms.end(), [&](const QString& t) { return text.contains(t); });
  };

  EXPECT_TRUE(repository.search(" ,;. !").isEmpty());

  QList<RememberedVerse> expected;
  for (const RememberedVerse& v : all) {
    if (expected.size() < 250 && holdsAll(v, {"love", "one", "another"})) expected << v;
  }
  // Guards the comparison below, which two empty lists would also satisfy.
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(ids(repository.search("LOVE, one;  Another")), ids(expected));

  // Other verses can match as well, since "3" is also found inside "13", so the test asks for John
  // 3:16 among the results and not for it alone.
  const QList<RememberedVerse> john = repository.search("john 3 16");
  EXPECT_TRUE(ids(john).contains("John:3:16"));
  for (const RememberedVerse& v : john) EXPECT_TRUE(holdsAll(v, {"john", "3", "16"})) << v.id().toStdString();

  QHash<QString, qsizetype> positions;
  for (qsizetype i = 0; i < all.size(); ++i) positions.insert(all[i].id(), i);
  for (VerseDiscoveryCategory category : verseDiscoveryCategories()) {
    const QList<RememberedVerse> ranked = repository.category(category);
    EXPECT_EQ(ranked.size(), 100) << verseDiscoveryCategoryLabel(category).toStdString();
    // Counts never rise down the list; equal counts keep Bible order.
    int previousCount = INT_MAX;
    qsizetype previousPosition = -1;
    for (const RememberedVerse& v : ranked) {
      int count = 0;
      // contains() adds 1 or 0 per term, so repeats do not raise the count, and the reference is
      // left out of it.
      for (const QString& term : verseDiscoveryCategoryTerms(category)) count += v.text.toLower().contains(term);
      const qsizetype position = positions.value(v.id());
      ASSERT_GE(count, 1);
      ASSERT_LE(count, previousCount);
      // Positions have to rise just within a run of equal counts; when the count drops, the next
      // verse may come from earlier in the Bible.
      if (count == previousCount) {
        EXPECT_GT(position, previousPosition);
      }
      previousCount = count;
      previousPosition = position;
    }
  }
}

TEST(VerseRepository, LoadsBuildOnceAndAFailureLeavesItUnloadedForAnotherTry) {
  QTemporaryDir dir;
  const QString path = dir.filePath("bibledoc.json");
  RememberThatVerseRepository repository(path);
  // The directory exists but the file does not yet, so this first load fails on reading and no
  // build is counted.
  EXPECT_EQ(failureOf(repository.load()), "The Bible asset could not be read.");
  EXPECT_FALSE(repository.isLoaded());
  EXPECT_EQ(repository.buildCountForTests(), 0);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(smallBible());
  file.close();
  // Two loads at once share one build; a later one does nothing.
  QCoro::Task<void> first = repository.load();
  QCoro::Task<void> second = repository.load();
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  orvo::test::waitFor(repository.load());
  EXPECT_EQ(repository.buildCountForTests(), 1);
  // 66 books of two verses each make 132.
  ASSERT_EQ(repository.allVerses().size(), 132);
  EXPECT_EQ(ids(repository.verses("Psalm", 1)), QStringList({"Psalm:1:1", "Psalm:1:2"}));
  EXPECT_EQ(repository.allVerses().at(1).text, "Then Genesis.");
}

TEST(VerseRepository, ARepositoryDroppedDuringItsBuildLeavesNothingBehind) {
  auto repository = std::make_unique<RememberThatVerseRepository>();
  QCoro::Task<void> loading = repository->load();
  // The repository is destroyed while its task is still held. There is no expectation to check:
  // the test passes if the wait ends without a crash or an exception.
  repository.reset();
  // The build finishes on its own state; nothing of the repository is touched.
  orvo::test::waitFor(std::move(loading));
}
