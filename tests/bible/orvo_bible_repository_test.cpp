/*
 * Checks OrvoBibleRepository: loading a Bible JSON text, refusing a wrong set of books, and
 * decoding chapters when they are asked for. The tests use either the bundled text or a
 * bibledoc.json written to a temporary directory before load() is called. Reading before a load
 * has finished is an error, so a test waits for load() and then calls chapters() and verses(). The
 * scanner and the index writer are static and are tested without a load. Failures are compared by
 * message through errorOf, which answers "no error" when nothing was thrown.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_error.h"
#include "tests/bible/bible_test_support.h"
#include "tests/support/orvo_wait.h"

using bibletest::errorOf;

namespace {

// A document of the given books; each has chapter 1 with two verses unless `chapter` says otherwise.
QString document(const QStringList& names, const QString& genesis = QString()) {
  QStringList members;
  for (const QString& name : names) {
    // The given Genesis body goes in verbatim, so a test can plant broken JSON in it. For the
    // single name Jude the result is {"Jude":{"1":{"1":"In Jude.","2":"Then."}}}.
    const QString body = name == QLatin1String("Genesis") && !genesis.isEmpty()
                             ? genesis
                             : QStringLiteral(R"({"1":{"1":"In %1.","2":"Then."}})").arg(name);
    // The two-argument arg() fills both places in one pass, so a %1 inside the body would stay as
    // it is.
    members.append(QStringLiteral("\"%1\":%2").arg(name, body));
  }
  return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Each test gets its own fixture and so its own directory, which is deleted when the fixture goes.
struct RepositoryFile : ::testing::Test {
  QTemporaryDir dir;
  QString path() const { return dir.path() + QStringLiteral("/bibledoc.json"); }
  // Truncate makes a second write replace the whole text, which lets one test load several texts
  // from the same path. The file closes on return, so the bytes are on disk before a load reads
  // them. A failed ASSERT here leaves only this function, not the calling test.
  void write(const QByteArray& bytes) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
};

}  // namespace

TEST(OrvoBibleRepository, TheBundledBibleLoads) {
  OrvoBibleRepository repository;
  EXPECT_EQ(OrvoBibleRepository::books().size(), 66);
  EXPECT_EQ(errorOf([&] { repository.chapters(QStringLiteral("John")); }),
            QStringLiteral("Load the Bible repository before reading it."));
  EXPECT_EQ(errorOf([&] { repository.verses(QStringLiteral("John"), 3); }),
            QStringLiteral("Load the Bible repository before reading it."));
  orvo::test::waitFor(repository.load());
  // The build ships the chapter index made from this very text.
  EXPECT_TRUE(repository.usedShippedIndexForTests());
  EXPECT_EQ(repository.chapters(QStringLiteral("Psalm")).size(), 150);
  // Comparing addresses shows that chapters() hands out a reference to one kept list rather than
  // building a new one for each call.
  EXPECT_EQ(&repository.chapters(QStringLiteral("Psalm")), &repository.chapters(QStringLiteral("Psalm")));
  const QList<OrvoBibleVerse> john3 = repository.verses(QStringLiteral("John"), 3);
  // Guards the index below: verse 16 sits at position 15.
  ASSERT_GE(john3.size(), 16);
  EXPECT_EQ(john3[15].number, 16);
  EXPECT_EQ(john3[15].text, bibletest::edition()->verse(OrxReference(43, 3, 16)).text);
  // An unknown book or chapter gives verses() an empty list, while chapters() throws for an
  // unknown book.
  EXPECT_TRUE(repository.verses(QStringLiteral("Nowhere"), 1).isEmpty());
  EXPECT_TRUE(repository.verses(QStringLiteral("John"), 99).isEmpty());
  EXPECT_EQ(errorOf([&] { repository.chapters(QStringLiteral("Nowhere")); }),
            QStringLiteral("Bible book is unavailable: Nowhere"));
  orvo::test::waitFor(repository.load());  // loaded: completes at once
}

// One repository goes through all three loads: a failed load is not kept, so the next load() reads
// the file again.
TEST_F(RepositoryFile, BookCheckAndRetry) {
  QStringList names = OrvoBibleRepository::books();
  // Leaves 65 of the 66 names, hence 65 keys with 1 missing.
  names.removeLast();
  write(document(names).toUtf8());
  OrvoBibleRepository repository(path());
  EXPECT_EQ(errorOf([&] { orvo::test::waitFor(repository.load()); }),
            QStringLiteral("Bible integrity check failed: 65 keys, 1 canonical books missing."));
  names = OrvoBibleRepository::books();
  // All 66 canonical names are there, yet the 67th key alone fails the check.
  names.append(QStringLiteral("Extra"));
  write(document(names).toUtf8());
  EXPECT_EQ(errorOf([&] { orvo::test::waitFor(repository.load()); }),
            QStringLiteral("Bible integrity check failed: 67 keys, 0 canonical books missing."));
  write(document(OrvoBibleRepository::books()).toUtf8());
  // Two callers before the load finishes share it.
  auto first = repository.load();
  auto second = repository.load();
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  EXPECT_EQ(repository.verses(QStringLiteral("Jude"), 1).first().text, QStringLiteral("In Jude."));
}

TEST(OrvoBibleRepositoryIndex, StructureErrors) {
  const QStringList canon = OrvoBibleRepository::books();
  struct Case {
    QString text;
    const char* message;
  };
  // Most entries hold a single structural fault and the message it must give. The accepted last
  // entry shows two limits of the scan: it lets a trailing comma pass, and it does not ask for all
  // 66 books, which load() checks.
  const Case cases[] = {
      {QString(), "Bible JSON value is missing."},
      {QStringLiteral(" \n\t "), "Bible JSON value is missing."},
      {QStringLiteral(R"({"Genesis":{"1":{}}} x)"), "Bible asset has data after its root object."},
      {QStringLiteral(R"([1])"), "Bible JSON member is not an object."},
      {QStringLiteral(R"({"Genesis":{"1":{}},"Genesis":{"1":{}}})"), "Bible JSON key is duplicated: Genesis"},
      {QStringLiteral(R"({"Genesis":{"0":{}}})"), "Bible chapter key is invalid: Genesis/0"},
      {QStringLiteral(R"({"Genesis":{"x":{}}})"), "Bible chapter key is invalid: Genesis/x"},
      {QStringLiteral(R"({"Genesis":{"1":"text"}})"), "Bible chapter is not an object: Genesis 1"},
      {QStringLiteral(R"({"Genesis":{}})"), "Bible book has no chapters: Genesis"},
      {QStringLiteral(R"({"Genesis":{"1":{}})"), "Bible JSON value is incomplete."},
      {QStringLiteral(R"({"Genesis":{"1":{]}})"), "Bible JSON nesting is invalid."},
      {QStringLiteral(R"({"Genesis":{"1":{"1":"abc}}})"), "Bible JSON string is incomplete."},
      {QStringLiteral(R"({"Genesis":{"1":{"1":"a\qc"}}})"), "Bible JSON string escape is invalid."},
      {QStringLiteral(R"({"Genesis":{"1":{"1":"\u00g1"}}})"), "Bible JSON unicode escape is invalid."},
      {QStringLiteral(R"("\u00)"), "Bible JSON unicode escape is incomplete."},
      {QStringLiteral(R"("abc\)"), "Bible JSON string escape is incomplete."},
      {QStringLiteral(R"({Genesis:{}})"), "Bible JSON key is not a string."},
      {QStringLiteral(R"({"Genesis" {}})"), "Bible JSON member has no colon."},
      {QStringLiteral(R"({"Genesis":,"Exodus":{}})"), "Bible JSON value is invalid."},
      {QStringLiteral(R"({"Genesis":{"1":{}} "Exodus":{}})"), "Bible JSON object has an invalid delimiter."},
      {QStringLiteral(R"({"Genesis":{"1":{}}}})"), "Bible asset has data after its root object."},
      {QStringLiteral(R"({"Genesis":{"1":{},}})"), "no error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { OrvoBibleRepository::indexBibleChapters(c.text); }), QString::fromUtf8(c.message))
        << c.text.toStdString();
  }
  // "3" and "03" name one chapter: the later member is used.
  const auto index = OrvoBibleRepository::indexBibleChapters(QStringLiteral(R"({"Genesis":{"3":{"1":"a"},"03":{"1":"b"},"1":{}}})"));
  ASSERT_EQ(index.books.size(), 1);
  // Three members become two chapters, sorted by number and not by place in the text: 3, 03, 1 is
  // read as 1, 3.
  ASSERT_EQ(index.books[0].chapters.size(), 2);
  EXPECT_EQ(index.books[0].chapters[0].first, 1);
  EXPECT_EQ(index.books[0].chapters[1].first, 3);
}

TEST_F(RepositoryFile, ChaptersDecodeOnDemandWithFourKept) {
  // Chapter 1 lists its verses out of order, chapter 2 has a trailing comma, and chapter 3 holds
  // values that are not strings.
  const QString genesis = QStringLiteral(
      R"({"1":{"10":"ten","2":"two","1":"one"},"2":{"1":"a",},"3":{"1":null,"2":5},"4":{"1":"x"},"5":{"1":"y"}})");
  write(document(OrvoBibleRepository::books(), genesis).toUtf8());
  OrvoBibleRepository repository(path());
  orvo::test::waitFor(repository.load());
  const QString g = QStringLiteral("Genesis");
  EXPECT_EQ(repository.chapters(g), (QList<int>{1, 2, 3, 4, 5}));
  QList<OrvoBibleVerse> first = repository.verses(g, 1);
  // Verses are sorted as numbers; sorted as text, "10" would come before "2".
  EXPECT_EQ(first, (QList<OrvoBibleVerse>{{1, "one"}, {2, "two"}, {10, "ten"}}));
  // The caller's list is its own copy: changing it must not reach the chapter the repository
  // keeps.
  first[0].text = QStringLiteral("changed");
  EXPECT_EQ(repository.verses(g, 1)[0].text, QStringLiteral("one"));
  // A null value reads as empty text and the number 5 as "5"; neither is an error.
  EXPECT_EQ(repository.verses(g, 3), (QList<OrvoBibleVerse>{{1, ""}, {2, "5"}}));
  // A trailing comma passes the index but not the strict decoder.
  EXPECT_THROW(repository.verses(g, 2), OrvoFormatError);

  // Taken after the failed decode of chapter 2, so that the sums below count just the reads that
  // follow.
  const int decoded = repository.decodeCountForTests();
  // Chapter 1 was decoded before chapter 3, and this read makes it the more recently used of the
  // two. If the oldest decoded chapter were dropped instead, Exodus would push out 1, the read of
  // 3 would cost nothing, and the final count would be 3 instead of 4.
  repository.verses(g, 1);
  repository.verses(g, 4);
  repository.verses(g, 5);
  repository.verses(g, 1);  // four kept: 3, 1, 4, 5
  EXPECT_EQ(repository.decodeCountForTests(), decoded + 2);
  repository.verses(QStringLiteral("Exodus"), 1);  // evicts 3
  repository.verses(g, 3);
  EXPECT_EQ(repository.decodeCountForTests(), decoded + 4);
}

// The index shipped beside the text serves only the bytes it was made from; any other index is
// passed over and the text is scanned. Either way every chapter reads the same, non-ASCII text
// (whose UTF-8 offsets differ from its character positions) included.
TEST_F(RepositoryFile, ShippedIndexServesOnlyItsOwnText) {
  // The curly quotes take three bytes each in UTF-8 but one QChar, and 𝄞 takes four bytes but two
  // QChars, so a byte offset used as a character position would miss its chapter.
  const QString genesis = QStringLiteral(
      R"({"1":{"1":"“Let there be light,” 𝄞 said.","2":"Évening."},"2":{"1":"Naïve ☃ day two."},"3":{"1":"Third."}})");
  const QByteArray bytes = document(OrvoBibleRepository::books(), genesis).toUtf8();
  const QByteArray index = OrvoBibleRepository::indexFile(bytes);
  QByteArray otherEdition = OrvoBibleRepository::indexFile(document(OrvoBibleRepository::books()).toUtf8());
  // Same shape, one letter different: every range still lies on its chapter.
  const QByteArray oneLetter = OrvoBibleRepository::indexFile(QByteArray(bytes).replace("Third.", "Thirx."));
  QByteArray badRange = index;
  // replace() changes each match, so the chapter 1 lines of the other books gain the extra digit
  // too: "1 25" would become "1 125".
  badRange.replace("\n1 ", "\n1 1");  // Genesis 1 starts on no object
  // The last book claims a chapter more than the index holds.
  QByteArray shortOfLines = index;
  shortOfLines.replace("book Revelation\t1\n", "book Revelation\t2\n");
  // Shows that the replacement found its line; otherwise the case would run with the untouched
  // index.
  ASSERT_NE(shortOfLines, index);
  // A count no memory holds, of a damaged index.
  QByteArray hugeCount = index;
  hugeCount.replace("book Revelation\t1\n", "book Revelation\t2147483647\n");
  ASSERT_NE(hugeCount, index);
  struct Case {
    const char* what;
    QByteArray index;
    // True when the index on disk must be used, false when the repository must scan the text
    // instead.
    bool shipped;
  };
  const Case cases[] = {
      {"its own index", index, true},
      {"no index", QByteArray(), false},
      {"another edition's index", otherEdition, false},
      {"the index of a text one letter different", oneLetter, false},
      {"an index whose range misses its chapter", badRange, false},
      {"an index with fewer chapter lines than it counts", shortOfLines, false},
      {"an index that counts more chapters than memory holds", hugeCount, false},
      {"an index of another format", QByteArray(index).replace("orvo-bible-index 2", "orvo-bible-index 9"), false},
  };
  write(bytes);
  // The index is looked for beside the text, under the same base name.
  const QString indexPath = dir.path() + QStringLiteral("/bibledoc.index");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the "no index" case would find the file left by the case before it.
    QFile::remove(indexPath);
    if (!c.index.isEmpty()) {
      QFile file(indexPath);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(c.index);
    }
    // A new repository for each case, because one that is already loaded completes at once and
    // would not look at the new index.
    OrvoBibleRepository repository(path());
    orvo::test::waitFor(repository.load());
    // The reads below give the same result on either path, so this is the check that tells which
    // one was taken.
    EXPECT_EQ(repository.usedShippedIndexForTests(), c.shipped);
    const QString g = QStringLiteral("Genesis");
    EXPECT_EQ(repository.chapters(g), (QList<int>{1, 2, 3}));
    EXPECT_EQ(repository.verses(g, 1), (QList<OrvoBibleVerse>{{1, "“Let there be light,” 𝄞 said."}, {2, "Évening."}}));
    EXPECT_EQ(repository.verses(g, 2), (QList<OrvoBibleVerse>{{1, "Naïve ☃ day two."}}));
    EXPECT_EQ(repository.verses(g, 3), (QList<OrvoBibleVerse>{{1, "Third."}}));
    EXPECT_EQ(repository.verses(QStringLiteral("Revelation"), 1).first().text, QStringLiteral("In Revelation."));
  }
}
