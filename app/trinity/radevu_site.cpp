/*
 * Turns suggested websites and stored history rows into checked value objects, and those objects
 * back into JSON. Constructing a site reduces its address to one canonical form, then derives a
 * hash and a usefulness flag from the address and texts, so the getters just return stored
 * results. An entry wraps a site with its time stamps and bookmark, and a change builds another
 * entry instead of altering the old one. Parsing a stored row runs the same site constructor as a
 * new suggestion, so both meet the same limits, and input that breaks a rule throws.
 */
#include "app/trinity/radevu_site.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/trinity/trinity_browser_viewport.h"

using Json = nlohmann::ordered_json;

namespace {

// These limits are inclusive and count UTF-16 code units, as QString::size() does, so an emoji
// outside the basic plane counts as two.
constexpr qsizetype kRadevuMaxAddress = 4096;
constexpr qsizetype kRadevuMaxTitle = 512;
constexpr qsizetype kRadevuMaxWhy = 1200;

[[noreturn]] void radevuNotPublic() { throw OrvoFormatError(QString::fromUtf8(kRadevuRequiresPublic)); }

// Expects a decoded key, so "utm%5Fsource" and "UTM_Source" are both recognized.
bool radevuTrackingKey(const QString& key) {
  const QString lower = key.toLower();
  if (lower.startsWith(QLatin1String("utm_"))) return true;
  for (const char* name : {"fbclid", "gclid", "dclid", "msclkid", "mc_cid", "mc_eid"}) {
    if (lower == QLatin1String(name)) return true;
  }
  return false;
}

// Plus signs become spaces before percent-decoding; the other order would also turn an escaped
// plus into a space. "a+b%2Bc" gives "a b+c".
QString radevuFormDecode(QByteArray part) {
  part.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QString radevuFormEncode(const QString& text) {
  static const char kHex[] = "0123456789ABCDEF";
  QString out;
  for (const char byte : text.toUtf8()) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could give a negative index
    // into kHex. The two UTF-8 bytes of "é" come out as "%C3%A9".
    const auto c = static_cast<unsigned char>(byte);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += QLatin1Char(static_cast<char>(c));
    } else if (c == ' ') {
      out += QLatin1Char('+');
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(kHex[c >> 4]);
      out += QLatin1Char(kHex[c & 15]);
    }
  }
  return out;
}

// Builds a query that doesn't depend on parameter order: keys are sorted by the map, values within
// a key by the sort below, and repeated pairs are kept. "b=2&a=3&utm_source=x&a=1" becomes
// "a=1&a=3&b=2".
QString radevuSortedQuery(const QUrl& url) {
  if (!url.hasQuery()) return {};
  QMap<QString, QStringList> parameters;  // ordered by key, as UTF-16 code units compare
  for (const QByteArray& pair : url.query(QUrl::FullyEncoded).toUtf8().split('&')) {
    if (pair.isEmpty()) continue;
    // Splits at the first equals sign, so "a=b=c" has the value "b=c" and is written back as
    // "a=b%3Dc".
    const qsizetype equals = pair.indexOf('=');
    const QString key = radevuFormDecode(equals < 0 ? pair : pair.left(equals));
    const QString value = equals < 0 ? QString() : radevuFormDecode(pair.mid(equals + 1));
    if (radevuTrackingKey(key)) continue;
    parameters[key].append(value);
  }
  QStringList pairs;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    QStringList values = it.value();
    std::sort(values.begin(), values.end());
    for (const QString& value : values) {
      // "a" and "a=" are both written as "a", so the two spellings get one canonical address.
      pairs.append(value.isEmpty() ? radevuFormEncode(it.key())
                                   : radevuFormEncode(it.key()) + QLatin1Char('=') + radevuFormEncode(value));
    }
  }
  return pairs.join(QLatin1Char('&'));
}

bool radevuSpeaksOfSurveys(const QString& title, const QString& why) {
  // Title and reason are searched as one text, so a phrase may span them: "Earn cash" with "from
  // surveys" matches the last alternative. The word "survey" alone isn't enough.
  const QString text = (title + QLatin1Char(' ') + why).toLower();
  if (!text.contains(QLatin1String("survey"))) return false;  // every alternative needs the word
  static const QRegularExpression pattern(
      QStringLiteral("paid surveys?|take surveys?|survey rewards?|survey sites?|earn.*surveys?"));
  return pattern.match(text).hasMatch();
}

QString radevuTimeText(qint64 micros) { return orvoIso8601Utc(micros); }

qint64 radevuTimeOf(const Json& value) {
  if (!value.is_string()) throw OrvoFormatError(QString::fromUtf8(kRadevuInvalidHistory));
  const std::optional<qint64> micros = orvoParseIso8601(orvoJsonToQString(value.get<std::string>()));
  if (!micros) throw OrvoFormatError(QString::fromUtf8(kRadevuInvalidHistory));
  return *micros;
}

// A missing key and an explicit null both mean the stamp is unset. Anything else must parse, so a
// damaged stamp refuses the row instead of making the entry look fresh.
std::optional<qint64> radevuOptionalTimeOf(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return std::nullopt;
  return radevuTimeOf(*it);
}

}  // namespace

RadevuHistoryCapacityFailure::RadevuHistoryCapacityFailure()
    : OrvoError(QStringLiteral("capacity"),
                QStringLiteral("The full Vovevi history is too large for this request. Your saved history is retained.")) {}

QString RadevuHistoryCapacityFailure::typeName() const { return QStringLiteral("RadevuHistoryCapacityFailure"); }

QString radevuCanonicalUrl(const QString& text) {
  if (text.size() > kRadevuMaxAddress) radevuNotPublic();
  const QUrl url(text, QUrl::TolerantMode);
  if (!allowsPublicBrowserUrl(url)) radevuNotPublic();
  QString host = url.host(QUrl::FullyEncoded).toLower();
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);
  QString path = url.path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  // The loop above also strips a lone slash; putting it back makes an address with no path equal
  // to one ending in "/".
  if (path.isEmpty()) path = QStringLiteral("/");
  const QString query = radevuSortedQuery(url);
  return QStringLiteral("https://") + host + path + (query.isEmpty() ? QString() : QLatin1Char('?') + query);
}

struct RadevuSite::Data {
  QString url;
  QString title;
  QString why;
  QString canonicalUrl;
  // The store merges entries by this value, so changing the canonical form changes which rows
  // count as one site.
  QString urlHash;
  bool useful = true;
};

RadevuSite::RadevuSite(QString url, QString title, QString why) {
  auto data = std::make_shared<Data>();
  data->canonicalUrl = radevuCanonicalUrl(url);
  if (title.isEmpty() || title.size() > kRadevuMaxTitle || why.isEmpty() || why.size() > kRadevuMaxWhy) {
    throw OrvoFormatError(QString::fromUtf8(kRadevuInvalidWebsite));
  }
  data->urlHash =
      QString::fromLatin1(QCryptographicHash::hash(data->canonicalUrl.toUtf8(), QCryptographicHash::Sha256).toHex());
  // Must run before url is moved into the data below. Unlike the texts, a host is ruled out by
  // "survey" anywhere in it.
  const QString host = QUrl(url, QUrl::TolerantMode).host(QUrl::FullyEncoded).toLower();
  data->useful = !host.contains(QLatin1String("survey")) && !radevuSpeaksOfSurveys(title, why);
  data->url = std::move(url);
  data->title = std::move(title);
  data->why = std::move(why);
  d_ = std::move(data);
}

// typeFailure covers a non-object and a missing or non-string field; a bad address or length still
// throws the constructor's own sentence.
RadevuSite RadevuSite::fromJson(const Json& object, const QString& typeFailure) {
  if (!object.is_object()) throw OrvoFormatError(typeFailure);
  const auto text = [&](const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) throw OrvoFormatError(typeFailure, QString::fromLatin1(key));
    return orvoJsonToQString(it->get<std::string>());
  };
  QString url = text("url");
  QString title = text("title");
  QString why = text("why");
  return RadevuSite(std::move(url), std::move(title), std::move(why));
}

const QString& RadevuSite::url() const { return d_->url; }
const QString& RadevuSite::title() const { return d_->title; }
const QString& RadevuSite::why() const { return d_->why; }
const QString& RadevuSite::canonicalUrl() const { return d_->canonicalUrl; }
const QString& RadevuSite::urlHash() const { return d_->urlHash; }
bool RadevuSite::usefulDestination() const { return d_->useful; }

// Writes the address as it was given; the canonical form and hash are derived again on reading.
Json RadevuSite::toJson() const {
  return {{"url", orvoJsonText(d_->url)}, {"title", orvoJsonText(d_->title)}, {"why", orvoJsonText(d_->why)}};
}

struct RadevuEntry::Data {
  RadevuSite site;
  qint64 discoveredAt = 0;
  std::optional<qint64> openedAt;
  std::optional<qint64> disposedAt;
  bool bookmarked = false;
};

RadevuEntry::RadevuEntry(RadevuSite site, qint64 discoveredAtMicros, std::optional<qint64> openedAtMicros,
                         std::optional<qint64> disposedAtMicros, bool bookmarked)
    : d_(std::make_shared<const Data>(
          Data{std::move(site), discoveredAtMicros, openedAtMicros, disposedAtMicros, bookmarked})) {}

// bookmarked and discoveredAt are required, while the other two stamps may be absent. Unknown keys
// are ignored, so they are lost once the entry is encoded again.
RadevuEntry RadevuEntry::fromJson(const Json& row) {
  const QString invalid = QString::fromUtf8(kRadevuInvalidHistory);
  if (!row.is_object()) throw OrvoFormatError(invalid);
  RadevuSite site = RadevuSite::fromJson(row, invalid);
  const auto bookmarked = row.find("bookmarked");
  if (bookmarked == row.end() || !bookmarked->is_boolean()) throw OrvoFormatError(invalid, QStringLiteral("bookmarked"));
  const auto discovered = row.find("discoveredAt");
  if (discovered == row.end()) throw OrvoFormatError(invalid, QStringLiteral("discoveredAt"));
  return RadevuEntry(std::move(site), radevuTimeOf(*discovered), radevuOptionalTimeOf(row, "openedAt"),
                     radevuOptionalTimeOf(row, "disposedAt"), bookmarked->get<bool>());
}

const RadevuSite& RadevuEntry::site() const { return d_->site; }
qint64 RadevuEntry::discoveredAt() const { return d_->discoveredAt; }
std::optional<qint64> RadevuEntry::openedAt() const { return d_->openedAt; }
std::optional<qint64> RadevuEntry::disposedAt() const { return d_->disposedAt; }
bool RadevuEntry::bookmarked() const { return d_->bookmarked; }
// A bookmark has no effect here: a bookmarked entry stays fresh until it is opened or disposed.
bool RadevuEntry::isFresh() const { return !d_->openedAt && !d_->disposedAt; }

// An unset field in change keeps the present value, so a stamp can be set or replaced here but not
// cleared.
RadevuEntry RadevuEntry::copyWith(const Change& change) const {
  return RadevuEntry(d_->site, d_->discoveredAt, change.openedAt ? change.openedAt : d_->openedAt,
                     change.disposedAt ? change.disposedAt : d_->disposedAt,
                     change.bookmarked ? *change.bookmarked : d_->bookmarked);
}

Json RadevuEntry::toJson() const {
  Json row = d_->site.toJson();
  row["discoveredAt"] = orvoJsonText(radevuTimeText(d_->discoveredAt));
  row["openedAt"] = d_->openedAt ? orvoJsonText(radevuTimeText(*d_->openedAt)) : Json(nullptr);
  row["disposedAt"] = d_->disposedAt ? orvoJsonText(radevuTimeText(*d_->disposedAt)) : Json(nullptr);
  row["bookmarked"] = d_->bookmarked;
  return row;
}
