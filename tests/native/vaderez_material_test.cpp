// The teacher's material: paragraphs from fixture books (index order, block order, split at blank
// lines of any white space), which two paragraphs a question chooses and the prompt they make,
// and loads that fail on a bad index, identity or book and are tried again by the next question.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/native/orvo_vaderez_material_loader.h"
#include "tests/chat/chat_test_support.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::describe;

namespace {

// The answer when no paragraph matches. It holds a curly apostrophe, so it is read as UTF-8 and
// has to match to the character.
const QString kNoMatch = QString::fromUtf8("I couldn\u2019t find a clear answer in the ZUL material. Try a more specific question.");

// A paragraph of exactly `units` UTF-16 units that starts with `words`.
QString paragraphOf(const QString& words, int units) {
  // The padding is one long run of x, which no question here matches. "faith savings, exactly
  // sixty" has 28 units; a space and 31 x make 60. Words longer than the limit would be cut by
  // left().
  QString text = words + u' ';
  while (text.size() < units) text += u'x';
  return text.left(units);
}

// A temporary asset folder with an index and one file per book, written as each test needs. The
// folder goes away with the shelf, so a loader must do its reading while the shelf is alive.
class BookShelf {
 public:
  QTemporaryDir dir;
  BookShelf() { QDir(dir.path()).mkpath("zul_books"); }
  // Each call makes a separate bundle; a test that counts reads has to keep one and use it
  // throughout.
  std::shared_ptr<OrvoAssetBundle> bundle() const { return std::make_shared<OrvoAssetBundle>(dir.path()); }

  // Truncates, so a name can be written again. The file is closed when this returns, which puts
  // the bytes in place before a loader looks for them.
  void write(const QString& name, const QByteArray& bytes) const {
    QFile file(dir.path() + "/zul_books/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // ordered_json keeps the keys as they were inserted, where plain json would sort them. Index
  // order is reading order, so the difference matters.
  void index(const ordered_json& keys) const { write("index.json", QByteArray::fromStdString(keys.dump())); }
  void book(const QString& identity, const ordered_json& blocks) const {
    // A list of one block is written as that block: wrap it.
    const ordered_json list = blocks.is_array() ? blocks : ordered_json::array({blocks});
    write(identity + ".json", QByteArray::fromStdString(ordered_json{{"title", "t"}, {"blocks", list}}.dump()));
  }
  static ordered_json paragraph(const QString& text) { return {{"type", "paragraph"}, {"text", text.toStdString()}}; }
};

// Both identities are sixteen lower-case hexadecimal digits. An index key may put a prefix before
// them, but the book's file is named by the digits alone.
constexpr const char* kFirst = "0123456789abcdef";
constexpr const char* kSecond = "fedcba9876543210";

}  // namespace

TEST(VaderezMaterial, BooksAreReadInIndexAndBlockOrderAndSplitAtBlankLines) {
  BookShelf shelf;
  // The second book is listed first. Sorted keys would put "0123..." ahead of "library:...", so
  // the expected order a, b, c also shows that the index is not sorted.
  shelf.index({{std::string("library:shelf:") + kSecond, "Second"}, {kFirst, "First"}});
  const QString a = paragraphOf("alpha", 70), b = paragraphOf("bravo", 70), c = paragraphOf("charlie", 70);
  // A line end, a no-break space and a tab, then a line end: Unicode white space between the two.
  shelf.book(kSecond, {BookShelf::paragraph(a + QString::fromUtf8("\n\u00A0\t\n") + b),
                       {{"type", "heading"}, {"text", "Not a paragraph at all, though it is long enough to be chosen x"}},
                       {{"type", "paragraph"}, {"text", 42}}});
  // "short" is dropped for its length without failing the load. The heading and the paragraph
  // whose text is a number are passed over in the same way.
  shelf.book(kFirst, {BookShelf::paragraph(c), BookShelf::paragraph("short")});
  OrvoAssetBundle bundle(shelf.dir.path() );
  const QList<OrvoVaderezParagraph> paragraphs = orvoLoadVaderezParagraphs(bundle);
  QStringList texts;
  for (const auto& p : paragraphs) texts << p.text;
  EXPECT_EQ(texts, (QStringList{a, b, c}));
  // Each paragraph carries a lower-case copy next to its text, while the text itself keeps its
  // capitals for the prompt.
  EXPECT_EQ(paragraphs[0].lower, a.toLower());
}

TEST(VaderezMaterial, TheTwoBestParagraphsMakeThePrompt) {
  // Scores: the whole question (10) and both words = 14; both words apart = 4; one word = 2.
  const QString fourteen = paragraphOf("Keep faith savings steady", 80);
  const QString four = paragraphOf("Savings grow where faith is patient", 80);
  // "Faithful" contains "faith", so a word matches inside a longer one and scores 2. That puts
  // this paragraph third, and only two are taken.
  const QString two = paragraphOf("Faithful stewards", 80);
  // Would also score 14, and stands ahead in the list, but is left out for being 60 units long.
  const QString sixty = paragraphOf("faith savings, exactly sixty", 60);
  const QStringList paragraphs{"  " + two + "\n", sixty, four, fourteen};
  // Matched without its spaces, the question stands in the prompt with them.
  EXPECT_EQ(orvoVaderezSourcePayload("  Faith savings ", paragraphs),
            "Question:   Faith savings \n\nRelevant material:\n" + fourteen + "\n\n" + four);
  // The paragraph was passed in with spaces and a line end around it and comes out without them. A
  // single match makes a prompt of one paragraph.
  EXPECT_EQ(orvoVaderezSourcePayload("stewards", paragraphs), "Question: stewards\n\nRelevant material:\n" + two);
  // 60 units is never chosen, 61 can be.
  EXPECT_THROW(orvoVaderezSourcePayload("exactly sixty", QStringList{sixty}), OrvoStateError);
  const QString sixtyOne = paragraphOf("faith savings, exactly sixty", 61);
  EXPECT_EQ(orvoVaderezSourcePayload("exactly sixty", QStringList{sixtyOne}),
            "Question: exactly sixty\n\nRelevant material:\n" + sixtyOne);
  // Equal scores keep their reading order.
  const QString first = paragraphOf("First about tithes", 70), second = paragraphOf("Second about tithes", 70);
  // All three score the same and only two places exist, so the third in reading order is the one
  // dropped.
  EXPECT_EQ(orvoVaderezSourcePayload("tithes", QStringList{first, second, paragraphOf("Third about tithes", 70)}),
            "Question: tithes\n\nRelevant material:\n" + first + "\n\n" + second);
}

TEST(VaderezMaterial, ShortWordsMatchOnlyAsTheWholeQuestion) {
  const QString whole = paragraphOf("Ask how can I pay the bill", 70);
  // Has all the question's words, but in another order. Words of three letters or fewer score
  // nothing by themselves, so it does not match, while the paragraph above contains the whole
  // phrase.
  const QString parts = paragraphOf("how I can pay", 70);
  EXPECT_EQ(orvoVaderezSourcePayload("How can I pay", QStringList{parts, whole}),
            "Question: How can I pay\n\nRelevant material:\n" + whole);
  // The exception is caught by hand because its message is compared too; reaching the next
  // statement means nothing was thrown.
  try {
    orvoVaderezSourcePayload("how can I pay", QStringList{parts});
    ADD_FAILURE() << "no paragraph should match";
  } catch (const OrvoStateError& e) {
    EXPECT_EQ(e.message(), kNoMatch);
  }
  try {
    // An ideographic space and a tab count as white space, so nothing is left of the question. The
    // message differs from the one for no match: the question is refused before any paragraph is
    // compared.
    orvoVaderezSourcePayload(" \u3000\t", QStringList{whole});
    ADD_FAILURE() << "an empty question is refused";
  } catch (const OrvoStateError& e) {
    EXPECT_EQ(e.message(), "Write an investing question first.");
  }
}

TEST(VaderezMaterial, ABadIndexOrBookFailsTheWholeLoad) {
  struct Case {
    const char* name;
    QByteArray index;
    QByteArray book;
    QString failure;
  };
  const QByteArray good = R"({"blocks":[]})";
  // The first identity ends in a real line end once the JSON escape is read, which a pattern
  // closed with $ could let through. 1e400 is too large for a double, so the book fails to parse
  // although its blocks are good. The last index names a book that has no file, which is a read
  // error and not a format error.
  const Case cases[] = {
      {"identity with a line end", QByteArray("{\"") + kFirst + "\\n\":\"x\"}", good, "OrvoFormatError: Invalid ZUL book identity."},
      {"upper case identity", "{\"zul:0123456789ABCDEF\":\"x\"}", good, "OrvoFormatError: Invalid ZUL book identity."},
      {"index not an object", "[]", good, "OrvoFormatError: Invalid ZUL book index."},
      {"index not JSON", "{", good, "OrvoFormatError: Invalid ZUL book index."},
      {"index nested too deep", QByteArray(600, '[') + QByteArray(600, ']'), good, "OrvoFormatError: Invalid ZUL book index."},
      {"book without blocks", QByteArray("{\"") + kFirst + "\":\"x\"}", R"({"blocks":{}})", "OrvoFormatError: Invalid ZUL book."},
      {"book number out of range", QByteArray("{\"") + kFirst + "\":\"x\"}", R"({"blocks":[],"n":1e400})",
       "OrvoFormatError: Invalid ZUL book."},
      {"missing book", "{\"aaaaaaaaaaaaaaaa\":\"x\"}", good, "OrvoError: Asset could not be read."},
  };
  for (const Case& c : cases) {
    BookShelf shelf;
    shelf.write("index.json", c.index);
    // The book is written for each case, so where the index is at fault a missing file cannot be
    // the cause of the failure.
    shelf.write(QString(kFirst) + ".json", c.book);
    OrvoVaderezMaterialLoader loader(shelf.bundle());
    try {
      orvo::test::waitFor(loader.payload("budgeting"));
      ADD_FAILURE() << c.name;
    } catch (...) {
      // describe() gives the type and the message together, so an error of the wrong class fails
      // even with the right words.
      EXPECT_EQ(describe(std::current_exception()), c.failure) << c.name;
    }
  }
}

TEST(VaderezMaterial, AFailedLoadIsTriedAgainByTheNextQuestion) {
  BookShelf shelf;
  shelf.index({{kFirst, "First"}});
  OrvoVaderezMaterialLoader loader(shelf.bundle());
  // The index is good but its book is not there yet, so this load fails.
  EXPECT_THROW(orvo::test::waitFor(loader.payload("budgeting")), OrvoError);
  // The book arrives: the next question loads again and finds it.
  const QString text = paragraphOf("Stewardship means budgeting with care", 90);
  shelf.book(kFirst, ordered_json::array({BookShelf::paragraph(text)}));
  // The same loader is asked again. It would fail here if it kept the first failure and handed it
  // to later questions.
  EXPECT_EQ(orvo::test::waitFor(loader.payload("budgeting")), "Question: budgeting\n\nRelevant material:\n" + text);
}

TEST(VaderezMaterial, OneLoadServesEveryQuestionAndEachFileIsReadOnce) {
  BookShelf shelf;
  shelf.index({{kFirst, "First"}});
  shelf.book(kFirst, ordered_json::array({BookShelf::paragraph(paragraphOf("Saving is wise", 80))}));
  // Held here because the count of reads belongs to this one bundle, which a second loader shares
  // further down.
  const std::shared_ptr<OrvoAssetBundle> bundle = shelf.bundle();
  OrvoVaderezMaterialLoader loader(bundle);
  // Both questions are started before either is waited for, so the second can arrive while the
  // first load is still under way and must not start another.
  auto one = orvo::test::launch(loader.payload("saving"));
  auto two = orvo::test::launch(loader.payload("wise"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return one->done && two->done; }));
  EXPECT_FALSE(one->failure) << one->failureText().toStdString();
  EXPECT_FALSE(two->failure) << two->failureText().toStdString();
  orvo::test::waitFor(loader.payload("saving"));
  EXPECT_EQ(bundle->reads(), 2);  // the index and the one book
  // Another loader on the same bundle reads nothing again.
  OrvoVaderezMaterialLoader again(bundle);
  orvo::test::waitFor(again.payload("saving"));
  EXPECT_EQ(bundle->reads(), 2);
}

TEST(VaderezMaterial, AFifoInPlaceOfABookIsRefusedAtOnce) {
  BookShelf shelf;
  shelf.index({{kFirst, "First"}});
  const QByteArray fifo = QFile::encodeName(shelf.dir.path() + "/zul_books/" + kFirst + ".json");
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does. A loader that simply opened the path would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  OrvoVaderezMaterialLoader loader(shelf.bundle());
  try {
    orvo::test::waitFor(loader.payload("saving"));
    ADD_FAILURE() << "a FIFO is no book";
  } catch (...) {
    // The failure is the same as for a book that is missing altogether.
    EXPECT_EQ(describe(std::current_exception()), "OrvoError: Asset could not be read.");
  }
}
