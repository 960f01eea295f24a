#include <gtest/gtest.h>

#include "app/common/orvo_error.h"
#include "app/trinity/orvo_native_browser_policy.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

const QString kSearchHost = QStringLiteral("search.example");

// The address the text becomes, or "error: <sentence>".
QString normalized(const QString& text, const QString& searchHost = kSearchHost) {
  try {
    return OrvoNativeBrowserPolicy::normalize(text, searchHost).toString(QUrl::FullyEncoded);
  } catch (const OrvoFormatError& error) {
    return QStringLiteral("error: ") + error.message();
  }
}

TEST(NativeBrowserPolicy, TypedTextBecomesAnHttpsAddressOrASearch) {
  const QString invalid = QStringLiteral("error: Invalid address.");
  const QString unsupported = QStringLiteral("error: Unsupported address.");
  struct Row {
    QString typed;
    QString expected;
  };
  const Row rows[] = {
      {QStringLiteral("example.com"), QStringLiteral("https://example.com/")},
      {QStringLiteral("  example.com/news/today?x=1 "), QStringLiteral("https://example.com/news/today?x=1")},
      {QStringLiteral("https://example.com"), QStringLiteral("https://example.com")},
      {QStringLiteral("https://example.com:8443/a#b"), QStringLiteral("https://example.com:8443/a#b")},
      {QStringLiteral("two words"), QStringLiteral("https://search.example/?q=two%20words")},
      {QStringLiteral("word"), QStringLiteral("https://search.example/?q=word")},
      {QStringLiteral("c++ & more=yes"), QStringLiteral("https://search.example/?q=c%2B%2B%20%26%20more%3Dyes")},
      {QStringLiteral("example .com"), QStringLiteral("https://search.example/?q=example%20.com")},
      {QStringLiteral("http://example.com"), unsupported},
      {QStringLiteral("host:8080"), unsupported},
      {QStringLiteral("example.com:8080"), unsupported},
      {QStringLiteral("mailto:someone@example.com"), unsupported},
      {QStringLiteral("https://user@example.com"), unsupported},
      {QStringLiteral("https://user:secret@example.com/"), unsupported},
      {QStringLiteral("user@example.com"), invalid},
      {QString(), invalid},
      {QStringLiteral(" \u00a0\ufeff "), invalid},
      {QString(2049, QLatin1Char('a')), invalid},
      {QStringLiteral(" ") + QString(2048, QLatin1Char('a')) + QStringLiteral(" "),
       QStringLiteral("https://search.example/?q=") + QString(2048, QLatin1Char('a'))},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(normalized(row.typed), row.expected) << row.typed.left(60).toStdString();
  }
  // Without a search site, words cannot be searched for.
  EXPECT_EQ(normalized(QStringLiteral("two words"), QString()), invalid);
  EXPECT_EQ(normalized(QStringLiteral("example.com"), QString()), QStringLiteral("https://example.com/"));
}

TEST(NativeBrowserPolicy, AllowsHttpsWithAHostAndNoUserInfo) {
  EXPECT_TRUE(OrvoNativeBrowserPolicy::allows(QUrl(QStringLiteral("https://example.com"))));
  EXPECT_TRUE(OrvoNativeBrowserPolicy::allows(QUrl(QStringLiteral("https://10.0.0.1:8443/x"))));
  EXPECT_FALSE(OrvoNativeBrowserPolicy::allows(QUrl(QStringLiteral("http://example.com"))));
  EXPECT_FALSE(OrvoNativeBrowserPolicy::allows(QUrl(QStringLiteral("https:///path"))));
  EXPECT_FALSE(OrvoNativeBrowserPolicy::allows(QUrl(QStringLiteral("https://me@example.com"))));
}

}  // namespace
