#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/library/orvo_codex_reading.h"
#include "app/toolkit/orvo_fonts.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Json = nlohmann::ordered_json;

OrvoCodexBlock block(Json raw) { return OrvoCodexBlock::fromJson(raw); }
OrvoCodexBlock paragraph(const QString& text) { return block({{"type", "paragraph"}, {"text", text.toStdString()}}); }

QString words(int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QStringLiteral("word%1").arg(i % 97);
  return list.join(QLatin1Char(' '));
}

class CodexReadingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvoLoadFonts()); }
  const QColor ink = QColor::fromRgba(0xFFF2F5FF);
};

TEST_F(CodexReadingTest, HeadingsAreLargerAndBold) {
  struct Case {
    const char* type;
    double size;
    int weight;
  } cases[] = {{"heading", 25, 700}, {"subheading", 25, 700}, {"chapter-heading-2", 25, 700}, {"paragraph", 20, 400},
               {"Heading", 20, 400}};
  for (const Case& c : cases) {
    const OrvoCodexReadingStyle style = codexReadingStyle(block({{"type", c.type}}), ink);
    EXPECT_EQ(style.size, c.size) << c.type;
    EXPECT_EQ(style.weight, c.weight) << c.type;
    EXPECT_DOUBLE_EQ(style.lineHeight(2.0), c.size * 2 * 1.85) << c.type;
    EXPECT_EQ(style.family, "Libre Caslon Display");
    EXPECT_EQ(style.color, ink);
  }
}

TEST_F(CodexReadingTest, BlockTextReadsEveryShape) {
  struct Case {
    Json raw;
    const char* text;
  } cases[] = {
      {{{"type", "list"}, {"text", "ignored"}, {"items", {"one", {{"text", "two"}}, {"a", "b"}}}},
       "\u2022 one\n\u2022 two\n\u2022 a\nb"},
      {{{"type", "list"}, {"text", "plain"}, {"items", "not a list"}}, "plain"},
      {{{"type", "paragraph"}, {"text", ""}, {"lines", {"first", "second"}}}, "first\nsecond"},
      {{{"type", "paragraph"}, {"items", nullptr}, {"lines", nullptr}, {"paragraphs", {"p1", "p2"}}}, "p1\np2"},
      {{{"type", "paragraph"}, {"paragraphs", {"p"}}, {"rows", {"r"}}}, "r"},
      {{{"type", "paragraph"}, {"content", {{"type", "x"}, {"n", 3}, {"d", 2.5}, {"b", true}, {"z", nullptr}}}},
       "3\n2.5\ntrue\n"},
      {{{"type", "paragraph"}, {"content", {"", {"x", ""}}}}, "\nx\n"},
      {{{"type", "source-link"}, {"text", "See the source"}, {"url", "https://example.org/a"}},
       "See the source\nhttps://example.org/a"},
      {{{"type", "source-link"}, {"text", "No link"}, {"url", 7}}, "No link"},
      {{{"type", "heading"}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(codexBlockText(block(c.raw)), QString::fromUtf8(c.text)) << c.raw.dump();

  // A slice holds exactly its text: a source link's URL is not added again.
  const OrvoCodexBlock link = block({{"type", "source-link"}, {"text", "See"}, {"url", "https://example.org/a"}, {"n", 1}});
  const OrvoCodexBlock slice = codexSliceBlock(link, codexBlockText(link));
  EXPECT_EQ(codexBlockText(slice), "See\nhttps://example.org/a");
  EXPECT_EQ(slice.rawJson()["n"], 1);
  EXPECT_TRUE(slice.rawJson()["items"].is_null());
}

TEST_F(CodexReadingTest, AChapterWithoutTextIsOneEmptyPage) {
  const QList<OrvoCodexPage> none = codexReadingPages({}, ink, std::nullopt, 600, 400);
  ASSERT_EQ(none.size(), 1);
  EXPECT_TRUE(none[0].isEmpty());
  const QList<OrvoCodexPage> blank = codexReadingPages({paragraph(""), block({{"type", "list"}})}, ink, 1.0, 600, 400);
  ASSERT_EQ(blank.size(), 1);
  EXPECT_TRUE(blank[0].isEmpty());
}

TEST_F(CodexReadingTest, BlocksThatFitStayWholeAndANewBlockStartsWhereALineFits) {
  const double line = 20 * 1.85;
  // Two short blocks share a page; the third finds less than a line left and starts the next.
  const double height = (line + 12) * 2 + 12 + line - 1;
  const QList<OrvoCodexPage> pages =
      codexReadingPages({paragraph("One."), paragraph("Two."), paragraph("Three.")}, ink, 1.0, height, 400);
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(pages[0].size(), 2);
  EXPECT_EQ(pages[0][1].text, "Two.");
  EXPECT_EQ(pages[1][0].text, "Three.");
  // One line more of room and the third fits on the first page.
  EXPECT_EQ(codexReadingPages({paragraph("One."), paragraph("Two."), paragraph("Three.")}, ink, 1.0, height + 1, 400).size(), 1);
}

// Every page fits its height, the slices put the text back together, and each cut falls where a
// layout of the whole rest ends its last fitting line.
TEST_F(CodexReadingTest, ALongParagraphSplitsAtLineEnds) {
  struct Case {
    QString text;
    double scale;
    bool rightToLeft;
  } cases[] = {
      {words(1800), 1.0, false},
      {words(700), 1.6, false},
      {QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd ").repeated(600), 1.0, true},
      // A run with nowhere to break, laid out with breaks of its own put in: cut where they are.
      {QStringLiteral("Begin ") + QString(20000, u'w') + QStringLiteral(" end"), 1.0, false},
  };
  const double height = 500, width = 330;
  for (const Case& c : cases) {
    Json raw = {{"type", "paragraph"}, {"text", c.text.toStdString()}};
    if (c.rightToLeft) raw["direction"] = "rtl";
    const OrvoCodexBlock source = block(raw);
    const OrvoCodexReadingStyle style = codexReadingStyle(source, ink);
    const int limit = int((height - 12) / style.lineHeight(c.scale));
    const QList<OrvoCodexPage> pages = codexReadingPages({source}, ink, c.scale, height, width);
    ASSERT_GT(pages.size(), 3);
    QString joined;
    qsizetype position = 0;
    for (const OrvoCodexPage& page : pages) {
      ASSERT_EQ(page.size(), 1);
      const QString slice = page[0].text;
      const OrvoCodexBlockLayout shown(slice, style, c.rightToLeft, c.scale, width);
      EXPECT_LE(shown.height() + 12, height);
      const OrvoCodexBlockLayout whole(c.text.mid(position), style, c.rightToLeft, c.scale, width, limit);
      EXPECT_EQ(slice.size(), whole.exceeded() ? whole.lineEnd(limit - 1) : c.text.size() - position);
      joined += slice;
      position += slice.size();
    }
    EXPECT_EQ(joined, c.text);
  }
}

// A run with nowhere to break is laid out with breaks put in past its head; every line end and
// every point still names a position of the text itself.
TEST_F(CodexReadingTest, ARunWithNowhereToBreakAnswersPositionsOfItsOwnText) {
  const QString text = QString(6000, u'w') + QStringLiteral(" end");
  const OrvoCodexBlockLayout layout(text, codexReadingStyle(paragraph(text), ink), false, 1.0, 330);
  ASSERT_GT(layout.lineCount(), 200);
  EXPECT_EQ(layout.lineEnd(layout.lineCount() - 1), text.size());
  qsizetype before = 0;
  for (int line = 0; line < layout.lineCount(); ++line) {
    const qsizetype end = layout.lineEnd(line);
    ASSERT_GT(end, before) << line;
    ASSERT_LE(end - before, 40) << line;
    // A point at a line's start names the end of the line before.
    ASSERT_EQ(layout.positionAt({0.5, (line + 0.5) * layout.lineHeight()}), before) << line;
    before = end;
  }
}

TEST_F(CodexReadingTest, NoPageStartsOrEndsInsideASurrogatePair) {
  const QString emoji = QString::fromUtf8("\U0001F4D6");
  const QString texts[] = {emoji.repeated(400), QStringLiteral("a") + emoji.repeated(400)};
  for (const QString& text : texts) {
    // Narrow enough that lines break inside the run, and one-line pages.
    const QList<OrvoCodexPage> pages = codexReadingPages({paragraph(text)}, ink, 1.0, 40, 57);
    ASSERT_GT(pages.size(), 10);
    QString joined;
    for (const OrvoCodexPage& page : pages) {
      const QString slice = page[0].text;
      EXPECT_FALSE(slice.front().isLowSurrogate());
      EXPECT_FALSE(slice.back().isHighSurrogate());
      joined += slice;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST_F(CodexReadingTest, RightToLeftBlocksAreLaidOutFromTheRight) {
  const QString text = QStringLiteral("abc def ghi");
  const OrvoCodexReadingStyle style = codexReadingStyle(paragraph(text), ink);
  const OrvoCodexBlockLayout leftToRight(text, style, false, 1.0, 600);
  const OrvoCodexBlockLayout rightToLeft(text, style, true, 1.0, 600);
  // Left to right the words start at the left edge; right to left they keep to the right one, so
  // the left holds only the paragraph's end.
  EXPECT_GT(leftToRight.positionAt({60, 5}), 2);
  EXPECT_LT(leftToRight.positionAt({60, 5}), text.size());
  EXPECT_EQ(rightToLeft.positionAt({60, 5}), text.size());
  EXPECT_TRUE(codexBlockIsRightToLeft(block({{"direction", "rtl"}})));
  EXPECT_FALSE(codexBlockIsRightToLeft(block({{"direction", "RTL"}})));
}

}  // namespace
