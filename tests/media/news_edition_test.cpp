/*
 * Reads news editions from JSON and checks what is refused, what is silently dropped and what is
 * shown. parseText checks the size and decodes the text, and fromJson checks the fields and
 * removes articles on excluded topics. visibleAt then filters by age, and toBook turns one article
 * into blocks and sections for reading. The tests start from a valid edition made by newsEdition
 * and change single fields, so a failure points at one rule. Times are microseconds counted from
 * the fixed kNewsNow, so no result depends on the real clock.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app/common/orvo_error.h"
#include "app/library/book/zul_book.h"
#include "app/media/orvo_news_edition.h"
#include "tests/media/news_test_support.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::kNewsNow;
using orvo::test::newsArticle;
using orvo::test::newsEdition;

// Success gives a text as well, so one comparison covers both endings. Only OrvoFormatError is
// caught: any other exception fails the test, as bad input must not surface in another form.
QString failureOf(const Json& edition) {
  try {
    OrvoNewsEdition::fromJson(edition);
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("accepted");
}

TEST(NewsEdition, ReadsAValidEdition) {
  // Ten is the largest count allowed; the next test shows that eleven are refused.
  Json json = newsEdition(10);
  json["articles"][1]["contentMode"] = "licensed_full_text";
  json["articles"][1]["permissionEvidence"] = "https://news.example.org/licence/1";
  json["articles"][2].erase("author");
  json["articles"][3]["headline"] = "  Bread &amp; soup for all  ";
  // The default port may be written out, whereas port 8443 is refused below.
  json["articles"][4]["sourceUrl"] = "https://news.example.org:443/story/4";
  // An unknown key is passed over and does not make the edition invalid.
  json["ignored"] = true;
  const OrvoNewsEdition edition = OrvoNewsEdition::fromJson(json);
  EXPECT_EQ(edition.editionId, "ed-1");
  // 7,200,000,000 microseconds are two hours.
  EXPECT_EQ(edition.generatedAt, kNewsNow - 7200000000);
  ASSERT_EQ(edition.articles.size(), 10);
  const OrvoNewsArticle& licensed = edition.articles[1];
  EXPECT_EQ(licensed.permissionEvidence, "https://news.example.org/licence/1");
  EXPECT_EQ(licensed.modeLabel(), "Licensed full article");
  EXPECT_EQ(licensed.credit(), "Original reporting by Ana Ruiz • Valley Herald");
  EXPECT_EQ(edition.articles[0].modeLabel(), "Original summary");
  EXPECT_EQ(edition.articles[0].permissionEvidence, std::nullopt);
  // The author may be missing, and the credit then names just the source. An author that is
  // present but null is an error, as the table in the next test shows.
  EXPECT_EQ(edition.articles[2].credit(), "Source: Valley Herald");
  // Plain text: entities are text like any other, values are trimmed.
  EXPECT_EQ(edition.articles[3].headline, "Bread &amp; soup for all");
  EXPECT_EQ(edition.articles[0].publishedAt, kNewsNow - 3600000000);
}

TEST(NewsEdition, RefusesEveryFaultWithItsSentence) {
  struct Case {
    const char* name;
    // Changes a fresh valid edition in place. Each row brings in its own fault, so the message can
    // be traced to it.
    std::function<void(Json&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"11 articles", [](Json& j) { j["articles"] = newsEdition(11)["articles"]; }, "Invalid news edition"},
      {"no articles", [](Json& j) { j["articles"] = Json::array(); }, "Invalid news edition"},
      {"version 1.0", [](Json& j) { j["version"] = 1.0; }, "Invalid news edition"},
      {"version 2", [](Json& j) { j["version"] = 2; }, "Invalid news edition"},
      {"an item that is no object", [](Json& j) { j["articles"][0] = "story"; }, "Invalid news item"},
      {"null author", [](Json& j) { j["articles"][0]["author"] = nullptr; }, "Invalid news text"},
      {"port 8443", [](Json& j) { j["articles"][0]["sourceUrl"] = "https://news.example.org:8443/a"; }, "Invalid news URL"},
      {"fragment", [](Json& j) { j["articles"][0]["sourceUrl"] = "https://news.example.org/a#top"; }, "Invalid news URL"},
      {"http", [](Json& j) { j["articles"][0]["sourceUrl"] = "http://news.example.org/a"; }, "Invalid news URL"},
      {"user information", [](Json& j) { j["articles"][0]["sourceUrl"] = "https://me@news.example.org/a"; }, "Invalid news URL"},
      {"licensed without permission", [](Json& j) { j["articles"][0]["contentMode"] = "licensed_full_text"; },
       "Invalid news text"},
      {"offset +02:00", [](Json& j) { j["generatedAt"] = "2026-01-05T14:00:00+02:00"; }, "Invalid news date"},
      {"a line feed after Z", [](Json& j) { j["generatedAt"] = "2026-01-05T14:00:00Z\n"; }, "Invalid news date"},
      {"no such day", [](Json& j) { j["articles"][0]["collectedAt"] = "2026-02-30T14:00:00Z"; }, "Invalid news date"},
      {"unknown mode", [](Json& j) { j["articles"][0]["contentMode"] = "full"; }, "Invalid news content mode"},
      {"no paragraphs", [](Json& j) { j["articles"][0]["paragraphs"] = Json::array(); }, "Invalid news paragraphs"},
      {"a tag", [](Json& j) { j["articles"][0]["paragraphs"][1] = "A <b>bold</b> claim"; }, "Invalid news text"},
      {"a control character", [](Json& j) { j["articles"][0]["headline"] = "Bell\x07"; }, "Invalid news text"},
      {"a blank paragraph", [](Json& j) { j["articles"][0]["paragraphs"][0] = " \t "; }, "Invalid news text"},
      {"id over 128", [](Json& j) { j["articles"][0]["id"] = std::string(129, 'i'); }, "Invalid news text"},
      {"duplicate id", [](Json& j) { j["articles"][1]["id"] = "story-0"; }, "Duplicate news item"},
      {"duplicate source", [](Json& j) { j["articles"][1]["sourceUrl"] = j["articles"][0]["sourceUrl"]; },
       "Duplicate news item"},
      {"300,001 paragraph units",
       [](Json& j) {
         Json paragraphs = Json::array();
         // 25 paragraphs of 12,000 units make 300,000, and the single "x" brings the sum to
         // 300,001. The limit is on all paragraphs of an article together.
         for (int i = 0; i < 25; ++i) paragraphs.push_back(std::string(12000, 'w'));
         paragraphs.push_back("x");
         j["articles"][0]["paragraphs"] = paragraphs;
       },
       "News article is too large"},
  };
  for (const Case& c : cases) {
    Json json = newsEdition(3);
    c.spoil(json);
    EXPECT_EQ(failureOf(json), c.message) << c.name;
  }
  // 300,000 units exactly are allowed.
  Json full = newsEdition(1);
  // The paragraphs from newsEdition are removed first, as they would count towards the sum and
  // push it over the limit.
  full["articles"][0]["paragraphs"] = Json::array();
  for (int i = 0; i < 25; ++i) full["articles"][0]["paragraphs"].push_back(std::string(12000, 'w'));
  EXPECT_EQ(failureOf(full), "accepted");
}

TEST(NewsEdition, DropsArticlesOnExcludedTopics) {
  Json only = newsEdition(1);
  // One word in a paragraph is enough, even in a sentence that denies it. The article is dropped
  // without an error, so a valid edition may end up empty, although one sent with no articles is
  // refused.
  only["articles"][0]["paragraphs"][1] = "An audit found no fraud.";
  const OrvoNewsEdition empty = OrvoNewsEdition::fromJson(only);
  EXPECT_TRUE(empty.articles.isEmpty());
  EXPECT_EQ(empty.editionId, "ed-1");

  const struct {
    // Words match whole and without regard to case, and punctuation between two words does not
    // part them. The literal for the accented letter is split because f is a hex digit and would
    // otherwise be read as part of the escape.
    const char* headline;
    bool dropped;
  } cases[] = {
      {"FRAUD charges", true},
      {"Sexual -- assault survivors helped", true},
      {"Arrested development", true},
      {"A fraudulent claim", false},    // a longer word is another word
      {"crime_watch meets", false},     // \w holds the underscore
      {"\xc3\xa9" "fraud", true},       // non-ASCII letters are not word characters
      {"Controversies settle", true},
      {"Debtors", false},
  };
  for (const auto& c : cases) {
    // The paragraph is harmless, so the headline alone decides.
    EXPECT_EQ(orvoNewsTopicExcluded(QString::fromUtf8(c.headline), {QStringLiteral("Kind words.")}), c.dropped)
        << c.headline;
  }
}

TEST(NewsEdition, ShowsArticlesForSeventyTwoHoursAfterPublication) {
  Json json = newsEdition(5);
  // An age of exactly 72 hours is still shown, and one microsecond more is not. The date text has
  // to keep microseconds, or these edge cases would fall together.
  json["articles"][0]["publishedAt"] = orvoIso8601Utc(kNewsNow - kOrvoNewsVisibleMicros).toStdString();
  json["articles"][1]["publishedAt"] = orvoIso8601Utc(kNewsNow - kOrvoNewsVisibleMicros - 1).toStdString();
  // An article dated even a microsecond ahead is hidden, and so is one without a publication date.
  json["articles"][2]["publishedAt"] = orvoIso8601Utc(kNewsNow + 1).toStdString();
  json["articles"][3].erase("publishedAt");
  const OrvoNewsEdition visible = OrvoNewsEdition::fromJson(json).visibleAt(kNewsNow);
  QStringList ids;
  for (const OrvoNewsArticle& article : visible.articles) ids << article.id;
  EXPECT_EQ(ids, (QStringList{"story-0", "story-4"}));
}

TEST(NewsEdition, TextsOverTheCapAreRefusedBeforeDecoding) {
  const QString text = QString::fromUtf8(orvo::test::newsText(newsEdition(2)));
  EXPECT_EQ(OrvoNewsEdition::parseText(text, kNewsNow).articles.size(), 2);
  // Trailing spaces are legal in JSON, so this text is refused for its length alone, at one unit
  // over the cap.
  const QString padded = text + QString(kOrvoNewsEditionCap + 1 - text.size(), QLatin1Char(' '));
  // The cap counts UTF-8 bytes, not QString units. With 100 bytes left, 51 of these letters are
  // added: the text is well under the cap in units, but they take 102 bytes. They are not valid
  // JSON after the edition either, so the size message shows that the size is checked before
  // decoding.
  const QString multiByte = text + QString((kOrvoNewsEditionCap - text.size()) / 2 + 1, QChar(0xE9));
  // 1e400 is beyond the range of a double. It must end in the same format error as a wrong shape,
  // not in an exception of the JSON library.
  const QString cases[] = {padded, multiByte, QStringLiteral("[1]"), QStringLiteral("{\"version\":1e400}")};
  const char* messages[] = {"News edition too large", "News edition too large", "Invalid news edition",
                            "Invalid news edition"};
  for (int i = 0; i < 4; ++i) {
    try {
      OrvoNewsEdition::parseText(cases[i], kNewsNow);
      ADD_FAILURE() << i << " accepted";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), messages[i]) << i;
    }
  }
}

TEST(NewsEdition, DatesAreShownTenHoursEarlierInUtc) {
  EXPECT_EQ(orvoNewsDate(*orvoParseIso8601(u"2026-01-05T14:00:00Z")), "2026-01-05");
  // 04:00 less ten hours is 18:00 on the day before, so the date changes. 10:00 in the next line
  // gives midnight exactly and keeps its day.
  EXPECT_EQ(orvoNewsDate(*orvoParseIso8601(u"2026-01-05T04:00:00Z")), "2026-01-04");
  EXPECT_EQ(orvoNewsDate(*orvoParseIso8601(u"2026-01-05T10:00:00+00:00")), "2026-01-05");
  EXPECT_EQ(orvoNewsDate(*orvoParseIso8601(u"2000-01-01T12:00:00Z")), "2000-01-01");
}

TEST(NewsEdition, AnArticleReadsAsABookWithItsAttribution) {
  Json json = newsEdition(1);
  json["articles"][0]["contentMode"] = "licensed_full_text";
  json["articles"][0]["permissionEvidence"] = "https://news.example.org/licence";
  const OrvoNewsArticle licensed = OrvoNewsEdition::fromJson(json).articles[0];
  const ZulBook book = licensed.toBook();
  EXPECT_EQ(book.readingId, "news_story-0");
  EXPECT_EQ(book.title, "Volunteers rebuild chapel 0");
  QStringList texts;
  for (const ZulBookBlock& block : book.blocks) texts << block.text;
  EXPECT_EQ(texts, (QStringList{"Volunteers rebuild chapel 0", "Original reporting by Ana Ruiz • Valley Herald",
                                "Licensed full article", "Published 2026-01-05",
                                "Original article: https://news.example.org/story/0",
                                "Republication permission: https://news.example.org/licence",
                                "Neighbours gathered at dawn.", "The roof is done."}));
  EXPECT_TRUE(book.blocks[0].heading);
  EXPECT_FALSE(book.blocks[1].heading);
  // The numbers are block indexes. Headline, credit, mode, date, source and permission take 0 to
  // 5, so the text starts at 6.
  EXPECT_EQ(book.sections, (QList<ZulBookSection>{{"Source and attribution", 1}, {"Licensed full article", 6}}));

  // Changed directly on a copy, without going through fromJson, to show that toBook leaves out
  // lines that have no value. Without date and permission four lines remain before the text, so
  // its section starts at 4, and two paragraphs make six blocks.
  OrvoNewsArticle bare = licensed;
  bare.publishedAt.reset();
  bare.permissionEvidence.reset();
  bare.contentMode = "summary";
  const ZulBook short_ = bare.toBook();
  EXPECT_EQ(short_.blocks.size(), 6);
  EXPECT_EQ(short_.sections, (QList<ZulBookSection>{{"Source and attribution", 1}, {"Original summary", 4}}));
}

}  // namespace
