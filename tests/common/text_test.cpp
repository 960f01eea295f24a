#include <gtest/gtest.h>

#include <QtCore/QTextBoundaryFinder>
#include <vector>

#include "app/common/orvo_text.h"

namespace {

TEST(OrvoText, TrimRemovesUnicodeWhiteSpaceAndBom) {
  const QString padded = QString::fromUtf16(u"\ufeff\u00a0\u2003\u3000 x y\u2029\u0085\t\n");
  EXPECT_EQ(orvoTrim(padded), QStringLiteral("x y"));
  EXPECT_TRUE(orvoIsBlank(QString::fromUtf16(u"\u200a\u202f\u205f\u1680")));
  // Zero-width space is not white space.
  EXPECT_FALSE(orvoIsBlank(QString::fromUtf16(u"\u200b")));
  EXPECT_EQ(orvoTrimLeft(u"  a  "), QStringLiteral("a  "));
  EXPECT_EQ(orvoTrimRight(u"  a  "), QStringLiteral("  a"));
}

TEST(OrvoText, LengthsAndCutsNeverSplitSurrogates) {
  const QString text = QStringLiteral("a🙂b");  // 4 UTF-16 units, 3 code points
  EXPECT_EQ(orvoUtf16Length(text), 4);
  EXPECT_EQ(orvoCodePointLength(text), 3);
  EXPECT_EQ(orvoCutUtf16(text, 2), QStringLiteral("a"));
  EXPECT_EQ(orvoCutUtf16(text, 3), QStringLiteral("a🙂"));
  EXPECT_EQ(orvoCutCodePoints(text, 2), QStringLiteral("a🙂"));
  EXPECT_EQ(orvoCutUtf16(text, 10), text);
}

TEST(OrvoText, GraphemeCutsKeepClustersWhole) {
  const QString flag = QString::fromUtf16(u"\U0001F1E9\U0001F1EA");  // a regional-indicator pair
  const QString family = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
  EXPECT_EQ(orvoCutGraphemes(QStringLiteral("ab") + flag, 3), QStringLiteral("ab"));
  EXPECT_EQ(orvoRemoveLastGrapheme(QStringLiteral("x") + family), QStringLiteral("x"));
  EXPECT_EQ(orvoRemoveLastGrapheme(QString::fromUtf16(u"e\u0301")), QString());
  EXPECT_EQ(orvoRemoveLastGrapheme(QString()), QString());
}

// A run too long for any line gets a zero-width space between its graphemes past its head;
// everything else, and every position, keeps its place in the text given.
TEST(OrvoText, BreakableRunsSplitOnlyLongRunsAndMapEveryPositionBack) {
  const qsizetype longest = OrvoBreakableRuns::kLongestUnbrokenRun;
  const QString accented = QStringLiteral("e\u0301");   // one grapheme of two units
  const QString bold = QStringLiteral("\U0001D400");    // a letter of two units
  struct Case {
    const char* name;
    QString text;
    qsizetype spaces;  // put in
  };
  const Case cases[] = {
      {"empty", QString(), 0},
      {"words", QStringLiteral("Peace be with you"), 0},
      {"a run as long as a line may hold", QString(longest, u'w'), 0},
      {"a run one longer", QString(longest + 1, u'w'), 1},
      {"a long run between words", QStringLiteral("Peace ") + QString(3000, u'a') + QStringLiteral(" be"), 1000},
      {"a long run of clusters and pairs", accented.repeated(600) + bold.repeated(600), 200},
      {"a zero-width space of the text's own", QString(2500, u'x') + QChar(0x200B) + QStringLiteral("y"), 501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrvoBreakableRuns runs(c.text);
    ASSERT_EQ(runs.text().size(), c.text.size() + c.spaces);
    for (qsizetype p = 0; p <= c.text.size(); ++p) {
      const qsizetype at = runs.toLayout(p);
      ASSERT_EQ(runs.fromLayout(at), p) << p;
      if (p < c.text.size()) ASSERT_EQ(runs.text().at(at), c.text.at(p)) << p;
    }
    // Every other unit of the laid-out text is a put space: either side of it is one position of
    // the text given, and that position lies between two graphemes.
    std::vector<bool> own(size_t(runs.text().size()), false);
    for (qsizetype p = 0; p < c.text.size(); ++p) own[size_t(runs.toLayout(p))] = true;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.text);
    for (qsizetype at = 0; at < runs.text().size(); ++at) {
      if (own[size_t(at)]) continue;
      ASSERT_EQ(runs.text().at(at), QChar(0x200B)) << at;
      ASSERT_EQ(runs.fromLayout(at), runs.fromLayout(at + 1)) << at;
      graphemes.setPosition(runs.fromLayout(at));
      ASSERT_TRUE(graphemes.isAtBoundary()) << at;
    }
  }
}

}  // namespace
