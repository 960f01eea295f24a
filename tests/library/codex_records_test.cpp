/*
 * Checks how JSON records turn into codex entries, blocks and books, and which malformed records
 * are refused with an OrvoFormatError. Most tests are tables: a Case array pairs an input with its
 * expected result, and one loop runs the rows and prints the JSON, title or name of a row that
 * fails. Whole books are compared through outline(), which flattens the parsed chapters into short
 * texts, while pages() builds the input for the rows about chapter headings. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "app/common/orvo_error.h"
#include "app/library/orvo_codex_records.h"
#include "tests/support/orvo_codex_hosts.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Json = nlohmann::ordered_json;

// Chapter ids, titles and block counts, one "id|title|blocks" text per chapter.
QStringList outline(const OrvoCodexBook& book) {
  QStringList lines;
  for (const OrvoCodexChapter& chapter : book.chapters) {
    // Id and title go in through one arg call and the block count takes the place that is left, so
    // a listed chapter without blocks reads "c2|Two|0".
    lines << QStringLiteral("%1|%2|%3").arg(chapter.id, chapter.title).arg(chapter.blocks.size());
  }
  return lines;
}

// Gives each page a text and nothing else, so the chapter ids and titles expected from it can come
// only from the text or from the page's position.
Json pages(std::initializer_list<const char*> texts) {
  Json list = Json::array();
  for (const char* text : texts) list.push_back({{"text", text}});
  return list;
}

TEST(CodexRecordsTest, EntriesTakeDefaultsAndTheAuthorsRule) {
  // A title that is not a string counts as none at all: 5 gives "Untitled". With no collection
  // argument the entry belongs to "codex".
  const OrvoCodexEntry bare = OrvoCodexEntry::fromJson({{"title", 5}});
  EXPECT_EQ(bare.title, "Untitled");
  EXPECT_EQ(bare.id, "");
  EXPECT_EQ(bare.collection, "codex");
  EXPECT_TRUE(bare.authors.isEmpty());
  // An authors list wins over the single author, and its members that are not strings are dropped:
  // "A", 3, "B" leaves A and B. An empty list falls back to the single author, while a value of
  // the wrong type yields no authors rather than an error.
  struct Case {
    Json entry;
    QStringList authors;
  } cases[] = {
      {{{"authors", Json::array()}, {"author", "Single"}}, {"Single"}},
      {{{"authors", {"A", 3, "B"}}, {"author", "Ignored"}}, {"A", "B"}},
      {{{"authors", "not a list"}}, {}},
      {{{"author", 4}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(OrvoCodexEntry::fromJson(c.entry).authors, c.authors) << c.entry.dump();
  // Media links belong to artifacts only; elsewhere a model is never read.
  const OrvoCodexEntry restored = OrvoCodexEntry::fromJson({{"id", "r"}, {"model", "../../x"}}, QStringLiteral("restored"));
  EXPECT_FALSE(restored.model.has_value());
  const OrvoCodexEntry titled =
      OrvoCodexEntry::fromJson({{"title", "A Treatise of Faith, wherein the Nature of Faith is Shewed"}});
  EXPECT_EQ(titled.displayTitle(), "A Treatise of Faith");
  // Shortening is for display alone; the raw record still carries the full title.
  EXPECT_EQ(titled.rawJson()["title"], "A Treatise of Faith, wherein the Nature of Faith is Shewed");
}

TEST(CodexRecordsTest, ArtifactMediaIsCheckedWithItsFolderAndExtension) {
  orvo::test::CodexHosts hosts;
  // Both folder and extension count: png, jpg and webp under artifacts/images pass, but upper-case
  // PNG does not, nor does a model in the images folder. A full address on another host gets the
  // URL message instead of the path one. An empty text or a number counts as no link, so the last
  // row parses.
  struct Case {
    Json entry;
    QString failure;
  } cases[] = {
      {{{"image", "artifacts/images/a.png"}}, QString()},
      {{{"image", "artifacts/images/a.jpg"}}, QString()},
      {{{"image", "artifacts/images/a.webp"}}, QString()},
      {{{"image", "artifacts/images/a.PNG"}}, QStringLiteral("Unsafe catalog asset path.")},
      {{{"model", "artifacts/images/a.glb"}}, QStringLiteral("Unsafe catalog asset path.")},
      {{{"visionaryModel", "https://elsewhere.example/artifacts/models/a.glb"}}, QStringLiteral("Unsafe catalog asset URL.")},
      {{{"model", ""}, {"visionaryModel", 7}}, QString()},
  };
  for (const Case& c : cases) {
    try {
      OrvoCodexEntry::fromJson(c.entry, QStringLiteral("artifacts"));
      // Reached when nothing was thrown, so a row that expects a failure fails here. A row that
      // should parse but throws fails in the catch, where its message is compared with an empty
      // text.
      EXPECT_TRUE(c.failure.isEmpty()) << c.entry.dump();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), c.failure) << c.entry.dump();
    }
  }
}

TEST(CodexRecordsTest, BlocksReadTheirNumberAsAnIntegerNumeral) {
  // A number may be an integer or a text holding one, in decimal or hex, with a sign and outer
  // spaces: " 0x25 " is 2*16+5 = 37 and "-0X1f" is -(16+15) = -31.
  struct Case {
    Json number;
    // Empty for whatever is not an integer numeral within qint64, which includes 3.0.
    // 9223372036854775808 is one above the maximum and gives nothing, but its negative is exactly
    // the minimum and must be read, so the magnitude cannot be parsed as a qint64 first and
    // negated afterwards.
    std::optional<qint64> read;
  } cases[] = {
      {12, 12},       {"37", 37},      {" 0x25 ", 37},     {"-0X1f", -31},           {"+8", 8},
      {3.0, {}},      {"3.0", {}},     {"", {}},           {"0x", {}},               {true, {}},
      {nullptr, {}},  {"12a", {}},     {Json::array(), {}}, {"9223372036854775808", {}},
      {"-9223372036854775808", std::numeric_limits<qint64>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoCodexBlock::fromJson({{"number", c.number}}).number, c.read) << c.number.dump();
  }
  const OrvoCodexBlock plain = OrvoCodexBlock::fromJson({{"text", "x"}});
  EXPECT_EQ(plain.type, "paragraph");
  EXPECT_FALSE(plain.number.has_value());
}

TEST(CodexRecordsTest, BooksAssembleTheirChapters) {
  // Chapters come from a chapters list, from a single content text or from pages. Pages with a
  // chapterId are grouped by it, pages with enough CHAPTER headings are grouped by those, and
  // otherwise a page becomes a chapter of its own.
  struct Case {
    const char* name;
    Json book;
    QStringList chapters;
  } cases[] = {
      {"listed chapters",
       {{"chapters", {{{"blocks", {{{"text", "a"}}}}}, {{"id", "c2"}, {"title", "Two"}}}}},
       {"chapter-1|chapter-1|1", "c2|Two|0"}},
      {"only content", {{"content", "Once."}}, {"content|Book|1"}},
      {"content with an empty title", {{"title", ""}, {"content", "Once."}}, {"content||1"}},
      {"nothing", {{"title", "T"}}, {}},
      {"two headings",
       {{"pages", pages({"Preface text", "CHAPTER I. The Start\nbody", "more", "CHAPTER II: Next\nbody"})}},
       {"front-matter|Front Matter|1", "chapter-i|Chapter I. the Start|2", "chapter-ii|Chapter Ii: Next|1"}},
      {"heading first, so no front matter",
       {{"pages", pages({"  CHAPTER  1 Beginning", "CHAPTER 2\ntext"})}},
       {"chapter-1|Chapter 1 Beginning|1", "chapter-2|Chapter 2|1"}},
      {"heading repeated on the next page",
       {{"pages", pages({"CHAPTER I", "CHAPTER I\ncontinued", "CHAPTER II"})}},
       {"chapter-i|Chapter I|2", "chapter-ii|Chapter II|1"}},
      {"two heading lines or a contents line make ordinary pages",
       {{"pages", pages({"Contents\nCHAPTER I", "CHAPTER I\nCHAPTER II", "CHAPTER III", "CHAPTER IV"})}},
       {"front-matter|Front Matter|2", "chapter-iii|Chapter III|1", "chapter-iv|Chapter IV|1"}},
      {"one distinct heading falls back to pages",
       {{"pages", pages({"CHAPTER I a", "CHAPTER I b", "CHAPTER I c"})}},
       {"page-1|Page 1|1", "page-2|Page 2|1", "page-3|Page 3|1"}},
      {"chapter identities group pages",
       {{"pages",
         {{{"chapterId", "front-matter"}}, {{"chapterId", "front-matter"}}, {{"chapterId", "ch1"}, {"text", "CHAPTER I"}}}}},
       {"front-matter|Front Matter|2", "ch1|Ch1|1"}},
      {"numbers and titles",
       {{"pages",
         {{{"number", 12}}, {{"pageNumber", "xiv"}, {"title", "Plate"}}, {{"number", nullptr}, {"chapterTitle", "Named"}}}}},
       {"page-12|Page 12|1", "page-xiv|Plate|1", "page-3|Named|1"}},
      {"chapter-iv title", {{"pages", {{{"chapterId", "chapter-iv"}}}}}, {"chapter-iv|Chapter Iv|1"}},
  };
  // In the "two headings" row page 1 has no heading and becomes front matter, page 2 opens
  // chapter-i, page 3 joins it for 2 blocks, and page 4 opens chapter-ii. A page id takes the
  // page's number, even a text such as "xiv", or its position when the number is null.
  for (const Case& c : cases) EXPECT_EQ(outline(OrvoCodexBook::fromJson(c.book)), c.chapters) << c.name;

  // A heading inside a page splits it: the text before the heading, line break included, goes to
  // the front matter and the rest to the chapter, so two pages make three chapters.
  const OrvoCodexBook detected = OrvoCodexBook::fromJson(
      {{"pages", {{{"text", "Intro\nCHAPTER I\nBody"}, {"number", 1}}, {{"text", "CHAPTER II\nEnd"}}}}});
  ASSERT_EQ(detected.chapters.size(), 3);
  EXPECT_EQ(detected.chapters[0].blocks[0].text, "Intro\n");
  EXPECT_EQ(detected.chapters[1].blocks[0].text, "CHAPTER I\nBody");
  EXPECT_EQ(detected.chapters[1].blocks[0].type, "page");
  // The part after the split keeps the number of the page it came from.
  EXPECT_EQ(detected.chapters[1].blocks[0].number, 1);
  const OrvoCodexBook book = OrvoCodexBook::fromJson({{"authors", {"X"}}});
  EXPECT_EQ(book.title, "Untitled");
  EXPECT_EQ(book.authors, QStringList{"X"});
}

TEST(CodexRecordsTest, ListMembersOfTheWrongShapeFailTheBook) {
  // Lists are stricter than single values: a wrong shape throws and the whole book is refused. The
  // braces matter here, since nlohmann reads {{"a", 1}} as the object {"a": 1} but {1} as the
  // array [1].
  struct Case {
    Json book;
    QString failure;
  } cases[] = {
      {{{"chapters", {{"a", 1}}}}, QStringLiteral("Expected a JSON array.")},
      {{{"chapters", {1}}}, QStringLiteral("Expected a JSON object.")},
      {{{"pages", "text"}}, QStringLiteral("Expected a JSON array.")},
      {{{"chapters", {{{"blocks", {"x"}}}}}}, QStringLiteral("Expected a JSON object.")},
  };
  for (const Case& c : cases) {
    try {
      OrvoCodexBook::fromJson(c.book);
      ADD_FAILURE() << c.book.dump();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), c.failure) << c.book.dump();
    }
  }
}

TEST(CodexRecordsTest, ConciseTitlesCutSubtitlesAndRecase) {
  // Has no punctuation to cut at, so length alone decides: the first ten words remain. In the
  // table's last row the tenth word is "From", and the result ends before it, at "Out".
  const QString hundred =
      QStringLiteral("Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau");
  struct Case {
    // Subtitles go at ", wherein", at ";" and at " / ", while "of Grace" after a comma and the
    // words after "Sermons:" stay. Runs of spaces shrink to one and a closing dash is dropped.
    QString title;
    // Small words are lower case except at the start, and "sinne" takes its modern spelling. "II"
    // stays in capitals here, unlike in the chapter titles above, and a blank title gives
    // "Untitled Work", not the "Untitled" of an entry.
    QString concise;
  } cases[] = {
      {QStringLiteral("A Treatise of Faith, wherein the Nature of Faith is Shewed"), QStringLiteral("A Treatise of Faith")},
      {QStringLiteral("Sermons: preached at the Cathedral"), QStringLiteral("Sermons: Preached at the Cathedral")},
      {QStringLiteral("THE WORKS OF THE AUTHOR VOL II"), QStringLiteral("The Works of the Author Vol II")},
      {QStringLiteral("of the sinne"), QStringLiteral("Of the Sin")},
      {QStringLiteral(" \t\n "), QStringLiteral("Untitled Work")},
      {QStringLiteral("A   Discourse ,  of Grace  ;  and more"), QStringLiteral("A Discourse, of Grace")},
      {QStringLiteral("The Pilgrim's Way / by an Old Hand"), QStringLiteral("The Pilgrim's Way")},
      {QStringLiteral("Twelve Sermons Upon 1 Peter —"), QStringLiteral("Twelve Sermons Upon 1 Peter")},
      {hundred, QStringLiteral("Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa")},
      {QStringLiteral("A Very Long Historical Title Of Notable Length, Which Keeps Going On And On Past The Limit Here"),
       QStringLiteral("A Very Long Historical Title of Notable Length")},
      {QStringLiteral("Observations Upon Several Matters Concerning The Church Drawn Out From the Ancient Writers Today"),
       QStringLiteral("Observations Upon Several Matters Concerning the Church Drawn Out")},
  };
  for (const Case& c : cases) EXPECT_EQ(conciseCodexTitle(c.title), c.concise) << c.title.toStdString();
}

}  // namespace
