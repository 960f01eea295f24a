/*
 * Checks OrxBible: how sealed bytes become an edition, and how that edition answers lookups,
 * references and searches. The bytes must match their seal before they are parsed, and the parsed
 * books, chapters and verses must then match the sealed totals. Tests use either the bundled
 * edition from edition() or a small one from smallEdition(), which parseSealed() seals and parses.
 * The load tests replace the asset source that OrxBible shares across the process, so their
 * fixture puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/bible/orx_bible.h"
#include "app/bible/orx_sealed_edition.h"
#include "app/common/orvo_error.h"
#include "tests/bible/bible_test_support.h"
#include "tests/support/orvo_wait.h"

using bibletest::edition;
using bibletest::errorOf;
using nlohmann::json;

namespace {

// A small edition: book n has `chapters` chapters of two verses each.
json smallEdition(int books, int chapters = 1) {
  // The totals follow from the arguments: smallEdition(3) has 3 chapters and 6 verses,
  // smallEdition(1, 2) has 2 chapters and 4 verses. Callers pass these same totals to the seal.
  json root = {{"books", json::array()}};
  for (int b = 1; b <= books; ++b) {
    json list = json::array();
    for (int c = 1; c <= chapters; ++c) {
      // The JSON library turns a braced list of pairs that start with a string into an object, and
      // other lists into arrays. The two verse objects therefore form an array; an extra or
      // missing brace would silently change the shape.
      list.push_back({{"chapter", c},
                      {"verses", {{{"verse", 1}, {"text", "First of " + std::to_string(b)}},
                                  {{"verse", 2}, {"text", "Second of " + std::to_string(b)}}}}});
    }
    root["books"].push_back({{"book_number", b}, {"chapters", list}, {"book", "Book " + std::to_string(b)}});
  }
  return root;
}

// Seals the bytes it is about to parse, so the seal matches whatever the test did to the JSON, and
// only structure or totals can fail.
OrxBible::Shared parseSealed(const json& root, int books, int chapters, int verses) {
  const QByteArray bytes = QByteArray::fromStdString(root.dump());
  return OrxBible::fromBytes(bytes, bibletest::sealFor(bytes, books, chapters, verses));
}

// TearDown runs after a failed assertion as well. It must clear the source, since a test may have
// installed a lambda that refers to its own local variables, and then drop the cached edition so
// that the next test does not receive a small one.
struct LoadSeam : ::testing::Test {
  void TearDown() override {
    OrxBible::setAssetSourceForTests({}, std::nullopt);
    OrxBible::resetForTests();
  }
};

}  // namespace

TEST(OrxEdition, SealedEditionHasTheGeneratedTotals) {
  const auto bible = edition();
  EXPECT_EQ(bible->books().size(), orvo::bible::kOrxSealedBooks);
  EXPECT_EQ(bible->chapterCount(), orvo::bible::kOrxSealedChapters);
  EXPECT_EQ(bible->verses().size(), orvo::bible::kOrxSealedVerses);
  // The list counts from 0 and book numbers from 1, so book 43 is at 42.
  EXPECT_EQ(bible->books()[42].name(), QStringLiteral("John"));
  EXPECT_EQ(bible->verse(OrxReference(43, 3, 16)).text.left(23), QStringLiteral("For God so loved the wo"));
}

TEST(OrxEdition, EditorialNotesAreNoVerses) {
  // The translation keeps these verses only as footnotes; the edition leaves them out.
  const auto bible = edition();
  for (const OrxReference& gap : {OrxReference(42, 17, 36), OrxReference(44, 8, 37), OrxReference(44, 15, 34),
                                  OrxReference(44, 24, 7), OrxReference(45, 16, 25)}) {
    EXPECT_FALSE(bible->contains(gap)) << gap.key().toStdString();
    // The verse before each gap is present, which shows that only the one verse is absent and not
    // its whole chapter.
    EXPECT_TRUE(bible->contains(OrxReference(gap.book(), gap.chapter(), gap.verse() - 1))) << gap.key().toStdString();
  }
  // The verse after a gap keeps its own number: 17:37 is not moved up to 36.
  EXPECT_TRUE(bible->contains(OrxReference(42, 17, 37)));
  // Here the gap is at the end of the chapter, which therefore closes with verse 24.
  EXPECT_EQ(bible->chapter(45, 16).last().reference, OrxReference(45, 16, 24));
  for (const OrxVerse& verse : bible->verses()) {
    for (const char* note : {"Some Greek manuscripts add", "Some manuscripts add", "TR adds", "TR places"}) {
      EXPECT_FALSE(verse.text.startsWith(QLatin1String(note))) << verse.reference.key().toStdString();
    }
  }
}

TEST(OrxEdition, TheLastVerseEndsAtItsChapter) {
  // What follows the last chapter's end in the translation (its glossary) is no part of the verse,
  // in any shipped file that carries the text.
  const QString amen = QStringLiteral("The grace of the Lord Jesus Christ be with all the saints. Amen.");
  EXPECT_EQ(edition()->verse(OrxReference(66, 22, 21)).text, amen);
  const json lite = json::parse(bibletest::resource(QStringLiteral("bibledoc.json")).toStdString());
  EXPECT_EQ(QString::fromStdString(lite["Revelation"]["22"]["21"].get<std::string>()), amen);
  const json encounters = json::parse(bibletest::resource(QStringLiteral("living_bible_books_40_66.json")).toStdString());
  // The checks below rely on Revelation 22 being the last entry of the list, so the two asserts
  // confirm that before its text is read.
  const json& last = encounters["chapters"].back();
  ASSERT_EQ(last["book"], 66);
  ASSERT_EQ(last["chapter"], 22);
  // 0x201D is the closing curly quote: the dialogue must end with the verse and that quote, with
  // nothing in between.
  EXPECT_TRUE(QString::fromStdString(last["responseDialogue"].get<std::string>()).endsWith(amen + QChar(0x201D)));
  for (const OrxVerse& verse : edition()->verses()) {
    EXPECT_FALSE(verse.text.contains(QLatin1String("Glossary"))) << verse.reference.key().toStdString();
  }
}

TEST(OrxEdition, OneChangedByteFailsTheSealBeforeParsing) {
  QByteArray bytes = bibletest::resource(QStringLiteral("orx_complete.json"));
  ASSERT_FALSE(bytes.isEmpty());
  // First, middle and last byte, so a seal that covered only part of the data would be noticed.
  for (qsizetype at : {qsizetype(0), bytes.size() / 2, bytes.size() - 1}) {
    QByteArray changed = bytes;
    // Flipping the lowest bit always gives a different byte and keeps the length, so a check of
    // the size alone could not catch it.
    changed[at] = char(changed[at] ^ 0x01);
    EXPECT_EQ(errorOf([&] { OrxBible::fromBytes(changed); }),
              QStringLiteral("The bundled ORX does not match its sealed edition."))
        << at;
  }
  // Not even JSON: the seal still answers first.
  EXPECT_EQ(errorOf([] { OrxBible::fromBytes("not json"); }),
            QStringLiteral("The bundled ORX does not match its sealed edition."));
}

TEST(OrxEdition, StructureErrors) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* message;
  };
  // The order of the checks matters to the messages. A chapter listed twice makes 4 chapters
  // against the sealed 3, yet it is reported as a duplicate and not as a wrong total. In the blank
  // verse, U+3000 is the ideographic space, which counts as white space too. With one verse
  // erased, 5 remain against the sealed 6.
  const Case cases[] = {
      {"first book numbered 2", [](json& r) { r["books"][0]["book_number"] = 2; }, "Invalid book order"},
      {"chapter listed twice", [](json& r) { r["books"][1]["chapters"].push_back(r["books"][1]["chapters"][0]); },
       "Duplicate chapter"},
      {"verse number twice", [](json& r) { r["books"][0]["chapters"][0]["verses"][1]["verse"] = 1; },
       "Empty or duplicate verse"},
      {"blank verse", [](json& r) { r["books"][0]["chapters"][0]["verses"][0]["text"] = " \t\u3000"; },
       "Empty or duplicate verse"},
      {"a book fewer", [](json& r) { r["books"].erase(r["books"].end() - 1); }, "Incomplete ORX corpus"},
      {"a verse fewer", [](json& r) { r["books"][2]["chapters"][0]["verses"].erase(0); }, "Incomplete ORX corpus"},
      {"text missing", [](json& r) { r["books"][0]["chapters"][0]["verses"][0].erase("text"); },
       "The bundled ORX is malformed."},
      {"verse as text", [](json& r) { r["books"][0]["chapters"][0]["verses"][0]["verse"] = "1"; },
       "The bundled ORX is malformed."},
      {"no books", [](json& r) { r.erase("books"); }, "The bundled ORX is malformed."},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh copy, so no change carries over to the next.
    json root = smallEdition(3);
    c.change(root);
    EXPECT_EQ(errorOf([&] { parseSealed(root, 3, 3, 6); }), QString::fromUtf8(c.message)) << c.name;
  }
  // The unedited edition passes with the same totals, so the failures above come from the edits.
  EXPECT_EQ(errorOf([] { parseSealed(smallEdition(3), 3, 3, 6); }), QStringLiteral("no error"));
}

TEST(OrxEdition, TextKeepsItsWhiteSpaceAndChaptersKeepFileOrder) {
  json root = smallEdition(1, 2);
  root["books"][0]["chapters"][0]["verses"][0]["text"] = "  padded ";
  // Puts chapter 2 ahead of chapter 1 in the file.
  std::swap(root["books"][0]["chapters"][0], root["books"][0]["chapters"][1]);
  const auto bible = parseSealed(root, 1, 2, 4);
  EXPECT_EQ(bible->verse(OrxReference(1, 1, 1)).text, QStringLiteral("  padded "));
  // Chapters and the flat verse list follow the file, so 1:2:1 comes first, while lookups go by
  // number and still find 1:1:1.
  EXPECT_EQ(bible->books()[0].chapterNumbers(), (QList<int>{2, 1}));
  EXPECT_EQ(bible->verses().first().reference, OrxReference(1, 2, 1));
  EXPECT_EQ(errorOf([&] { bible->chapter(2, 1); }), QStringLiteral("Book unavailable"));
  // Book numbers start at 1, so 0 must be refused just like a number past the last book.
  EXPECT_EQ(errorOf([&] { bible->chapter(0, 1); }), QStringLiteral("Book unavailable"));
  EXPECT_EQ(errorOf([&] { bible->chapter(1, 3); }), QStringLiteral("Chapter unavailable"));
  EXPECT_EQ(errorOf([&] { bible->verse(OrxReference(1, 1, 9)); }), QStringLiteral("Verse unavailable: 1:1:9"));
}

TEST(OrxEdition, ReferenceKeys) {
  EXPECT_EQ(OrxReference(43, 3, 16).key(), QStringLiteral("43:3:16"));
  EXPECT_EQ(OrxReference::fromKey(QStringLiteral("66:22:21")).key(), QStringLiteral("66:22:21"));
  EXPECT_EQ(OrxReference::fromKey(QStringLiteral("66:22:21")), OrxReference(66, 22, 21));
  for (const char* bad : {"43:3", "1:2:3:4", ""}) {
    // Only the empty key has a zero first character. It fails as a number, while "43:3" and
    // "1:2:3:4" hold valid numbers and fail on how many there are.
    EXPECT_EQ(errorOf([&] { OrxReference::fromKey(QString::fromLatin1(bad)); }),
              bad[0] ? QStringLiteral("Invalid verse reference") : QStringLiteral("Invalid integer: "))
        << bad;
  }
  EXPECT_EQ(errorOf([] { OrxReference::fromKey(QStringLiteral("a:1:1")); }), QStringLiteral("Invalid integer: a"));
  // A hash that merely added the three numbers would give both references 6.
  EXPECT_NE(qHash(OrxReference(1, 2, 3)), qHash(OrxReference(3, 2, 1)));
}

TEST(OrxEdition, ResolvesReferencesWithAliases) {
  const auto bible = edition();
  struct Case {
    const char* text;
    // Empty when the text names no verse of the edition; that is an ordinary answer, not an error.
    std::optional<OrxReference> expected;
  };
  // A chapter without a verse means its verse 1, but a book without a chapter resolves to nothing.
  // Case and repeated spaces do not matter. The long chapter number is beyond a 32-bit int and
  // must give an empty result instead of wrapping round to some real chapter.
  const Case cases[] = {
      {"John 3:16", OrxReference(43, 3, 16)},
      {"  john   3:16 ", OrxReference(43, 3, 16)},
      {"John 3", OrxReference(43, 3, 1)},
      {"First John 1", OrxReference(62, 1, 1)},
      {"first  john 1:2", OrxReference(62, 1, 2)},
      {"1 John 1", OrxReference(62, 1, 1)},
      {"Psalm 23", OrxReference(19, 23, 1)},
      {"Psalms 23:1", OrxReference(19, 23, 1)},
      {"Song of Vaderez 1", OrxReference(22, 1, 1)},
      {"Song of Songs 2:1", OrxReference(22, 2, 1)},
      {"Second Kings 2", OrxReference(12, 2, 1)},
      {"Genesis 1", OrxReference(1, 1, 1)},
      {"Genesis", std::nullopt},
      {"John 3:99", std::nullopt},
      {"Jn 3:16", std::nullopt},
      {"John 99999999999", std::nullopt},
      {"John 3:16 more", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bible->resolveReference(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
  EXPECT_EQ(bible->label(OrxReference(43, 3, 16)), QStringLiteral("John 3:16"));
  // 67 and 0 lie just outside the valid book numbers 1 to 66.
  EXPECT_THROW(bible->label(OrxReference(67, 1, 1)), OrvoArgumentError);
  EXPECT_THROW(bible->label(OrxReference(0, 1, 1)), OrvoArgumentError);
}

TEST(OrxEdition, Search) {
  const auto bible = edition();
  const QList<OrxVerse> one = bible->search(QStringLiteral("John 3:16"));
  ASSERT_EQ(one.size(), 1);
  EXPECT_EQ(one[0].reference, OrxReference(43, 3, 16));
  // After trimming, one letter is left, and that finds nothing.
  EXPECT_TRUE(bible->search(QStringLiteral(" a ")).isEmpty());

  const QList<OrxVerse> love = bible->search(QStringLiteral("  LOVE  "));
  EXPECT_EQ(love.size(), 120);
  // Becomes the position of the first match, so a value still at -1 means that the scan met none
  // and compared nothing.
  qsizetype previous = -1;
  for (const OrxVerse& verse : love) {
    EXPECT_TRUE(verse.text.toLower().contains(QStringLiteral("love"))) << verse.reference.key().toStdString();
  }
  // In edition order: the first hit is the first verse containing the word anywhere.
  for (qsizetype i = 0; i < bible->verses().size(); ++i) {
    if (bible->verses()[i].text.toLower().contains(QStringLiteral("love"))) {
      EXPECT_EQ(love.first().reference, bible->verses()[i].reference);
      previous = i;
      break;
    }
  }
  EXPECT_GE(previous, 0);
  // Strictly rising references prove the order and also that no verse is returned twice. The tuple
  // compares book, then chapter, then verse, so 1:2:9 comes before 1:10:1.
  for (qsizetype i = 1; i < love.size(); ++i) {
    const auto& a = love[i - 1].reference;
    const auto& b = love[i].reference;
    EXPECT_LT(std::tuple(a.book(), a.chapter(), a.verse()), std::tuple(b.book(), b.chapter(), b.verse()));
  }
  // A reference that does not exist is searched as text and does not fail.
  EXPECT_TRUE(bible->search(QStringLiteral("John 3:99")).isEmpty());
  const QList<OrxVerse> background = orvo::test::waitFor(OrxBible::searchInBackground(bible, QStringLiteral("love")));
  EXPECT_EQ(background.size(), love.size());
}

TEST_F(LoadSeam, FailedLoadRetriesAndSuccessIsCached) {
  const json root = smallEdition(2);
  const QByteArray good = QByteArray::fromStdString(root.dump());
  int reads = 0;
  // The source captures this by reference, so assigning to it later changes what the next load
  // reads.
  QByteArray served = "broken";
  OrxBible::setAssetSourceForTests(
      [&] {
        ++reads;
        return served;
      },
      bibletest::sealFor(good, 2, 2, 4));
  // Drops any edition already cached; with one in place, load() would not call the new source.
  OrxBible::resetForTests();
  EXPECT_EQ(errorOf([] { orvo::test::waitFor(OrxBible::load()); }),
            QStringLiteral("The bundled ORX does not match its sealed edition."));
  EXPECT_EQ(reads, 1);
  served = good;
  // Both loads are started before either is awaited, so they overlap.
  auto first = OrxBible::load();
  auto second = OrxBible::load();
  const auto a = orvo::test::waitFor(std::move(first));
  const auto b = orvo::test::waitFor(std::move(second));
  // One read for the failure and one for the two overlapping loads together.
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(a.get(), b.get());
  // A load after success returns the same object, and the count below shows that nothing was read
  // for it.
  EXPECT_EQ(orvo::test::waitFor(OrxBible::load()).get(), a.get());
  EXPECT_EQ(reads, 2);
}

// Sets no source of its own, so it also depends on the fixture having put the bundled one back
// after the test above.
TEST_F(LoadSeam, LoadsTheBundledAsset) {
  const auto bible = orvo::test::waitFor(OrxBible::load());
  EXPECT_EQ(bible->chapterCount(), orvo::bible::kOrxSealedChapters);
}
