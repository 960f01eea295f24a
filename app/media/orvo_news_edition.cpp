/*
 * Turns JSON text into a news edition: a bad field rejects the whole edition, while excluded
 * topics and unsuitable dates only drop single articles. parseText checks the size, parses, and
 * passes the object to the edition's fromJson, which builds the articles and refuses repeats;
 * visibleAt then makes the cut by publication time. The field helpers take a possibly null member
 * pointer, so an absent required field and one of the wrong type fail alike, with an error that
 * names the field. An article can then be laid out as a book for reading.
 */
#include "app/media/orvo_news_edition.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/library/book/zul_book.h"

namespace {

// The text limits count UTF-16 units, since they are compared with QString::size(); a character
// outside the basic plane counts as two.
constexpr qsizetype kIdLimit = 128;
constexpr qsizetype kHeadlineLimit = 500;
constexpr qsizetype kNameLimit = 200;
constexpr qsizetype kAddressLimit = 2048;
constexpr qsizetype kParagraphLimit = 12000;
constexpr qsizetype kArticleLimit = 300000;
constexpr qsizetype kMaxParagraphs = 300;
constexpr qsizetype kMaxArticles = 10;
constexpr qint64 kDateShiftMicros = 36000000000;  // ten hours

// Being noreturn, it lets callers use a pointer or optional straight after the check that guards
// it.
[[noreturn]] void failNews(const char* message, const char* field = "") {
  throw OrvoFormatError(QString::fromLatin1(message), QString::fromLatin1(field));
}

// Null means the key is absent. A JSON null is still a found member, so an optional field written
// as null is validated and fails. The pointer refers into the object and is valid only while that
// object lives.
const OrvoJson* newsMember(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Tags and control characters other than tab, line feed and carriage return.
const QRegularExpression& markupPattern() {
  // A tag needs at least one character between the brackets, so "a < b" passes, but "1 < 2 and 3 >
  // 2" counts as markup.
  static const QRegularExpression pattern(QStringLiteral("<[^>]+>|[\\x00-\\x08\\x0b\\x0c\\x0e-\\x1f]"));
  return pattern;
}

// \b and \W keep their ASCII meaning: Qt leaves Unicode properties off unless asked.
const QRegularExpression& excludedNewsTopics() {
  // Matches whole words in either case: "Crimes" is caught, while "debtor" is not, because no word
  // boundary follows "debt".
  static const QRegularExpression pattern(
      QStringLiteral("\\b(?:scandals?|abuse|abused|abusive|molestation|sexual\\W+assault|crimes?|criminal|"
                     "arrest(?:ed|s)?|convicted|convictions?|indicted|indictments?|fraud|corruption|embezzlement|"
                     "bankrupt(?:cy)?|debt|deficit|controvers(?:y|ies)|murder(?:ed|s)?|assault(?:ed|s)?|"
                     "persecution|hostile|negative)\\b"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

QString newsText(const OrvoJson* value, qsizetype limit, const char* field) {
  if (!value || !value->is_string()) failNews("Invalid news text", field);
  const QString raw = orvoJsonToQString(value->get_ref<const std::string&>());
  // Length is measured before trimming, so surrounding spaces count towards the limit.
  if (raw.size() > limit || orvoIsBlank(raw) || markupPattern().match(raw).hasMatch()) {
    failNews("Invalid news text", field);
  }
  return orvoTrim(raw);
}

// Gives microseconds since the epoch. A time written with +02:00 is refused even though it names a
// valid instant.
qint64 newsInstant(const OrvoJson* value, const char* field) {
  if (!value || !value->is_string()) failNews("Invalid news date", field);
  const QString text = orvoJsonToQString(value->get_ref<const std::string&>());
  // The zone must be UTC, written at the very end.
  if (!text.endsWith(QLatin1Char('Z')) && !text.endsWith(QLatin1String("+00:00"))) failNews("Invalid news date", field);
  const std::optional<qint64> micros = orvoParseIso8601(text);
  if (!micros) failNews("Invalid news date", field);
  return *micros;
}

QString newsAddress(const OrvoJson* value, const char* field) {
  const QString text = newsText(value, kAddressLimit, field);
  const QUrl url(text, QUrl::StrictMode);
  // port(443) yields 443 when no port is written, so an absent port and an explicit 443 pass while
  // 8443 fails.
  const bool sound = url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
                     url.userInfo().isEmpty() && !url.hasFragment() && url.port(443) == 443;
  if (!sound) failNews("Invalid news URL", field);
  // The address is returned as written apart from trimming, not in QUrl's form, so the later
  // duplicate check compares plain text.
  return text;
}

}  // namespace

QString OrvoNewsArticle::modeLabel() const {
  // fromJson admits two modes only, so for a parsed article anything but "summary" is the licensed
  // one.
  return contentMode == QLatin1String("summary") ? QStringLiteral("Original summary")
                                                 : QStringLiteral("Licensed full article");
}

QString OrvoNewsArticle::credit() const {
  if (!author) return QStringLiteral("Source: ") + publisher;
  return QStringLiteral("Original reporting by ") + *author + QStringLiteral(" • ") + publisher;
}

ZulBook OrvoNewsArticle::toBook() const {
  QList<ZulBookBlock> blocks{ZulBookBlock(headline, true), ZulBookBlock(credit(), false),
                             ZulBookBlock(modeLabel(), false)};
  if (publishedAt) blocks.append(ZulBookBlock(QStringLiteral("Published ") + orvoNewsDate(*publishedAt), false));
  blocks.append(ZulBookBlock(QStringLiteral("Original article: ") + sourceUrl, false));
  if (permissionEvidence) {
    blocks.append(ZulBookBlock(QStringLiteral("Republication permission: ") + *permissionEvidence, false));
  }
  // Taken before the paragraphs are added, because the number of lines above them varies.
  // Headline, credit, mode and address make 4; with a date and a permission it is 6, the
  // zero-based index of the first paragraph.
  const int firstParagraph = int(blocks.size());
  for (const QString& paragraph : paragraphs) blocks.append(ZulBookBlock(paragraph, false));
  QList<ZulBookSection> sections{ZulBookSection(QStringLiteral("Source and attribution"), 1),
                                 ZulBookSection(modeLabel(), firstParagraph)};
  return ZulBook(QStringLiteral("news_") + id, headline, std::move(blocks), std::move(sections));
}

OrvoNewsArticle OrvoNewsArticle::fromJson(const OrvoJson& object) {
  if (!object.is_object()) failNews("Invalid news item");
  OrvoNewsArticle article;
  const OrvoJson* mode = newsMember(object, "contentMode");
  const bool knownMode = mode && mode->is_string() &&
                         (mode->get_ref<const std::string&>() == "summary" ||
                          mode->get_ref<const std::string&>() == "licensed_full_text");
  if (!knownMode) failNews("Invalid news content mode", "contentMode");
  article.contentMode = orvoJsonToQString(mode->get_ref<const std::string&>());

  const OrvoJson* paragraphs = newsMember(object, "paragraphs");
  if (!paragraphs || !paragraphs->is_array() || paragraphs->empty() || paragraphs->size() > kMaxParagraphs) {
    failNews("Invalid news paragraphs", "paragraphs");
  }
  qsizetype total = 0;
  for (const OrvoJson& item : *paragraphs) {
    QString paragraph = newsText(&item, kParagraphLimit, "paragraphs");
    total += paragraph.size();
    // Each paragraph may have 12000 units, so 25 full ones reach 300000 exactly and a further one
    // fails. The sum uses trimmed lengths and stops the loop as soon as it is exceeded.
    if (total > kArticleLimit) failNews("News article is too large", "paragraphs");
    article.paragraphs.append(std::move(paragraph));
  }

  article.id = newsText(newsMember(object, "id"), kIdLimit, "id");
  article.headline = newsText(newsMember(object, "headline"), kHeadlineLimit, "headline");
  article.publisher = newsText(newsMember(object, "publisher"), kNameLimit, "publisher");
  article.sourceUrl = newsAddress(newsMember(object, "sourceUrl"), "sourceUrl");
  // Checked but not stored: a missing or malformed collection time still rejects the article.
  newsInstant(newsMember(object, "collectedAt"), "collectedAt");
  if (const OrvoJson* author = newsMember(object, "author")) article.author = newsText(author, kNameLimit, "author");
  if (const OrvoJson* published = newsMember(object, "publishedAt")) {
    article.publishedAt = newsInstant(published, "publishedAt");
  }
  // Permission is required for licensed text only. In a summary the member is neither checked nor
  // kept, so toBook() leaves that line out.
  if (article.contentMode == QLatin1String("licensed_full_text")) {
    article.permissionEvidence = newsAddress(newsMember(object, "permissionEvidence"), "permissionEvidence");
  }
  return article;
}

OrvoNewsEdition OrvoNewsEdition::fromJson(const OrvoJson& object) {
  if (!object.is_object()) failNews("Invalid news edition");
  const OrvoJson* version = newsMember(object, "version");
  const OrvoJson* articles = newsMember(object, "articles");
  // The version must be a JSON integer: 1.0 and "1" are both refused.
  const bool versionOne = version && version->is_number_integer() && version->get<qint64>() == 1;
  if (!versionOne || !articles || !articles->is_array() || articles->empty() || articles->size() > kMaxArticles) {
    failNews("Invalid news edition");
  }
  OrvoNewsEdition edition;
  QSet<QString> ids, sources;
  for (const OrvoJson& item : *articles) {
    if (!item.is_object()) failNews("Invalid news item");
    OrvoNewsArticle article = OrvoNewsArticle::fromJson(item);
    // Both values were trimmed by newsText, so added outer spaces do not hide a repeat. A clash of
    // addresses is also reported under "id".
    if (ids.contains(article.id) || sources.contains(article.sourceUrl)) failNews("Duplicate news item", "id");
    ids.insert(article.id);
    sources.insert(article.sourceUrl);
    edition.articles.append(std::move(article));
  }
  edition.editionId = newsText(newsMember(object, "editionId"), kIdLimit, "editionId");
  edition.generatedAt = newsInstant(newsMember(object, "generatedAt"), "generatedAt");
  // Runs after every article has passed validation, so a malformed article on an excluded topic
  // still rejects the edition. The list may end up empty, which is not an error.
  edition.articles.removeIf([](const OrvoNewsArticle& article) {
    return orvoNewsTopicExcluded(article.headline, article.paragraphs);
  });
  return edition;
}

OrvoNewsEdition OrvoNewsEdition::parseText(const QString& text, qint64 nowMicros) {
  // UTF-8 needs at least one byte per UTF-16 unit, so text over the cap here can be refused before
  // converting. The bytes are checked again because text can grow: "é" is one unit but two bytes.
  if (text.size() > kOrvoNewsEditionCap) failNews("News edition too large");
  const QByteArray bytes = text.toUtf8();
  if (bytes.size() > kOrvoNewsEditionCap) failNews("News edition too large");
  const OrvoJson value = orvoJsonParse(bytes, QStringLiteral("Invalid news edition"));
  if (!value.is_object()) failNews("Invalid news edition");
  return fromJson(value).visibleAt(nowMicros);
}

OrvoNewsEdition OrvoNewsEdition::visibleAt(qint64 nowMicros) const {
  OrvoNewsEdition visible{editionId, generatedAt, {}};
  for (const OrvoNewsArticle& article : articles) {
    // fromJson accepts an article without a publication time, but its age cannot be judged, so it
    // is not shown.
    if (!article.publishedAt) continue;
    const qint64 published = *article.publishedAt;
    // Future articles are hidden, and testing that first keeps the age from being negative. Both
    // ends are inclusive: an article published right now or exactly at the age limit stays.
    if (published <= nowMicros && nowMicros - published <= kOrvoNewsVisibleMicros) visible.articles.append(article);
  }
  return visible;
}

QString orvoNewsDate(qint64 micros) {
  // Shifting and then reading the result as UTC gives the calendar day at a fixed UTC-10, without
  // daylight saving. 09:00 UTC on 1 January 1970 becomes 23:00 the day before, so the date is
  // 1969-12-31.
  const qint64 shifted = micros - kDateShiftMicros;
  // Floor to whole milliseconds so instants before the epoch fall on the right day.
  const qint64 millis = shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
  const QDate date = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).date();
  return QString::number(date.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')) +
         QLatin1Char('-') + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

bool orvoNewsTopicExcluded(const QString& headline, const QStringList& paragraphs) {
  QString joined = headline;
  for (const QString& paragraph : paragraphs) {
    // The space keeps words apart at the seam: "crime" followed by "Scene" would otherwise join
    // into one word and escape the pattern's boundaries.
    joined += QLatin1Char(' ');
    joined += paragraph;
  }
  return excludedNewsTopics().match(joined).hasMatch();
}
