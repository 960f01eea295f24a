#include <gtest/gtest.h>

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

}  // namespace
