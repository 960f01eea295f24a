/*
 * Fetches the market list or one asset and turns reply values into text. load() and loadAsset()
 * build the address, let tavrentaFetch() make the request under a time and a size limit, and pass
 * the parsed JSON to the fromMap() functions. Those throw OrvoFormatError at the first broken
 * rule, so a caller gets a whole record or none. Records keep their JSON behind shared pointers
 * and read fields from it on demand. The formatters at the end take single values and use a fixed
 * text such as "Not available" where a number or date is missing.
 */
#include "app/finance/orvo_tavrenta.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_text.h"

namespace {

const QString kListUnavailable = QStringLiteral("Shared list unavailable.");
const QString kAssetUnavailable = QStringLiteral("Asset history unavailable.");
const QString kNotJson = QStringLiteral("The reply is not valid JSON.");
const QString kBadText = QStringLiteral("The reply's text does not match its character set.");

[[noreturn]] void tavrentaFail(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

// One static null that lookups can return by reference; it lives until the program ends, so the
// reference does not dangle.
const OrvoJson& tavrentaNull() {
  static const OrvoJson null;
  return null;
}

// Absent members, and members of anything but an object, read as null, so lookups can be chained
// without a check at each step. The result refers into `object` and must not outlive it.
const OrvoJson& tavrentaMember(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return tavrentaNull();
  const auto found = object.find(key);
  return found == object.end() ? tavrentaNull() : *found;
}

// Strict about type: the text "3" or a boolean counts as absent, just like an infinity.
std::optional<double> tavrentaFinite(const OrvoJson& value) {
  if (!value.is_number()) return std::nullopt;
  const double x = value.get<double>();
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

// One chart element as (time, price), or nothing for an element that is skipped.
std::optional<TavrentaPoint> tavrentaPointOf(const OrvoJson& element) {
  // An element is either an object with time and price or an array starting with those two, whose
  // further items are ignored. A bad element is skipped by the caller and does not reject the
  // chart.
  std::optional<double> time, price;
  if (element.is_object()) {
    time = tavrentaFinite(tavrentaMember(element, "time"));
    price = tavrentaFinite(tavrentaMember(element, "price"));
  } else if (element.is_array() && element.size() >= 2) {
    time = tavrentaFinite(element[0]);
    price = tavrentaFinite(element[1]);
  }
  if (!time || !price || *price <= 0) return std::nullopt;
  return TavrentaPoint{*time, *price};
}

// The reply's text by its declared character set; application/json without one is UTF-8,
// anything else without a known set Latin-1.
QByteArray tavrentaUtf8Body(const OrvoHttpResponse& response) {
  const QByteArray contentType = response.header("Content-Type");
  const QList<QByteArray> parts = contentType.split(';');
  const QByteArray mediaType = parts.value(0).trimmed().toLower();
  std::optional<QStringConverter::Encoding> encoding;
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray parameter = parts[i].trimmed();
    // For `text/plain; charset="utf-8"` the eight characters of "charset=" are cut off and then
    // the quotes, which leaves utf-8. The first such parameter decides: if its name is unknown,
    // later ones are not read and the fallback below applies.
    if (!parameter.toLower().startsWith("charset=")) continue;
    QByteArray name = parameter.mid(8).trimmed();
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2);
    encoding = QStringConverter::encodingForName(name.constData());
    break;
  }
  if (!encoding) {
    encoding = mediaType == "application/json" ? QStringConverter::Utf8 : QStringConverter::Latin1;
  }
  // Latin-1 gives every byte a character, so this branch has no decoding error to check for.
  if (*encoding == QStringConverter::Latin1) return QString::fromLatin1(response.body).toUtf8();
  // Stateless treats the body as complete: a character cut off at its end is an error, not a wait
  // for more bytes.
  QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
  const QString text = decoder.decode(response.body);
  if (decoder.hasError()) throw OrvoFormatError(kBadText);
  return text.toUtf8();
}

// One GET of the feed: its own client, the cap while reading, 20 s in all on the source's clock.
QCoro::Task<OrvoJson> tavrentaFetch(TavrentaFeedSource source, QUrl url, QString sizeSentence) {
  // The arguments are taken by value so that they live in the coroutine's frame across each
  // co_await; references to the caller's objects could dangle. The clock is only pointed to and
  // has to outlive the fetch.
  OrvoClock& clock = source.clock ? *source.clock : OrvoClock::system();
  OrvoNetworkOptions options;
  options.ssl = source.project.sslConfiguration;
  auto network = std::make_unique<OrvoNetwork>(options);
  // The limit is counted on the clock below, not by Qt.
  QNetworkRequest request = network->request(url, 0);
  QNetworkReply* reply = network->manager()->get(request);
  // The reply may be deleted while this coroutine is suspended. The pointer is null then, and
  // abort() is skipped.
  const QPointer<QNetworkReply> alive(reply);
  OrvoRequestLimits limits;
  limits.timeoutMs = 0;
  limits.maxBodyBytes = TavrentaFeed::kMaxBodyBytes;
  // Shared because the same exchange is awaited twice: by the time limit, and afterwards here for
  // its result or its end.
  const OrvoCompletion<OrvoHttpResponse> exchange = orvoShareTask(orvoFinishReply(reply, limits));
  auto within = orvoWithin(clock, TavrentaFeed::kLimitMicros, exchange);
  const bool inTime = co_await std::move(within);
  if (!inTime) {
    // Aborting is not enough: this frame owns the network client, so it waits until the exchange
    // has ended before it goes away. Whatever the exchange ends with is dropped, since the
    // time-out is what gets reported.
    if (alive) alive->abort();
    try {
      auto settling = exchange.wait();
      co_await std::move(settling);
    } catch (...) {
    }
    throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
  }
  OrvoHttpResponse response;
  try {
    auto waiting = exchange.wait();
    response = co_await std::move(waiting);
  } catch (const OrvoNetworkError& error) {
    // A bad status or an oversized body is reported with the caller's own sentence; other
    // transport errors pass on unchanged.
    if (error.kind() == OrvoNetworkError::Kind::HttpStatus || error.kind() == OrvoNetworkError::Kind::TooLarge) {
      throw OrvoFormatError(sizeSentence);
    }
    throw;
  }
  if (response.status != 200) throw OrvoFormatError(sizeSentence);
  const QByteArray utf8 = tavrentaUtf8Body(response);
  OrvoJson value = orvoJsonParse(utf8, kNotJson);
  co_return value;
}

// One of the three lists; the first bad entry rejects the whole reply.
QList<TavrentaRanked> tavrentaReadList(const OrvoJson& value, const char* list) {
  QList<TavrentaRanked> entries;
  // An absent list is an empty one; a wrong type or more than 200 entries is refused.
  if (value.is_null()) return entries;
  if (!value.is_array() || value.size() > std::size_t(TavrentaFeed::kMaxEntries)) tavrentaFail("Invalid research list.");
  const bool stale = qstrcmp(list, "stale") == 0;
  const bool projected = qstrcmp(list, "projected") == 0;
  const bool historical = qstrcmp(list, "historical") == 0;
  entries.reserve(qsizetype(value.size()));
  for (const OrvoJson& element : value) {
    if (!element.is_object() || !tavrentaMember(element, "asset").is_object()) tavrentaFail("Invalid research asset.");
    TavrentaAsset asset = TavrentaAsset::fromMap(tavrentaMember(element, "asset"), tavrenta::_text(tavrentaMember(element, "key")));
    const QString status = tavrenta::_text(tavrentaMember(element, "status"));
    // `study` and `eligible` refer into asset.data(), so the asset may be moved from only after
    // the last check.
    const OrvoJson& study = tavrentaMember(asset.data(), "study");
    const std::optional<double> hits = tavrentaFinite(tavrentaMember(study, "historicalHits"));
    const std::optional<double> observed = tavrentaFinite(tavrentaMember(study, "historicalObserved"));
    // Both are whole counts with 0 <= hits <= observed: 3 of 5 passes, 3.5 of 5 and 6 of 5 do not.
    if (!study.is_object() || !hits || !observed || *hits < 0 || *observed < 0 || *hits > *observed ||
        std::trunc(*hits) != *hits || std::trunc(*observed) != *observed) {
      tavrentaFail("Historical evidence unavailable.");
    }
    // Entries of the two rankings must be active and marked eligible with a real boolean; a stale
    // entry may have any status.
    if (!stale) {
      const OrvoJson& eligible = tavrentaMember(asset.data(), "eligible");
      if (status != QStringLiteral("active") || !eligible.is_boolean() || !eligible.get<bool>()) {
        tavrentaFail("Asset is not a current research candidate.");
      }
    }
    if (projected) {
      const std::optional<double> gain = tavrentaFinite(tavrentaMember(study, "projectedGainPct"));
      if (!gain || *gain <= 0) tavrentaFail("Projected annual basis unavailable.");
    }
    // 0 of 0 passes the count check above, but this ranking needs at least one observation.
    if (historical && *observed < 1) tavrentaFail("Historical targets unavailable.");
    entries.append({std::move(asset), status});
  }
  return entries;
}

}  // namespace

TavrentaFeedSource TavrentaFeedSource::fromBuild() { return {FirebaseProjectConfig::fromBuild(), nullptr}; }

QUrl TavrentaFeedSource::address(const std::optional<QString>& assetKey) const {
  QUrl url = project.callableEndpoint(QStringLiteral("tavrentaFeed"));
  if (assetKey) {
    // The whole key is one encoded value: an "&", "=", "#" or "+" in it stays inside it.
    QUrlQuery query;
    // Encoded by hand first, so the key "a&b+c" travels as asset=a%26b%2Bc and cannot be split
    // into two parameters.
    query.addQueryItem(QStringLiteral("asset"), QString::fromLatin1(QUrl::toPercentEncoding(*assetKey)));
    url.setQuery(query);
  }
  return url;
}

TavrentaAsset TavrentaAsset::fromMap(const OrvoJson& object, const std::optional<QString>& entryKey) {
  // A value that is no object fails here too, since its members read as null. The "key" insertion
  // below can therefore rely on having an object.
  if (!tavrentaMember(object, "id").is_string() || !tavrentaMember(object, "name").is_string()) {
    tavrentaFail("Invalid asset identity.");
  }
  auto points = std::make_shared<QList<TavrentaPoint>>();
  const OrvoJson& chart = tavrentaMember(object, "chart");
  if (chart.is_array()) {
    // Only the first elements are looked at, however many of them are skipped.
    const std::size_t looked = std::min<std::size_t>(chart.size(), kMaxChartElements);
    points->reserve(qsizetype(looked));
    for (std::size_t i = 0; i < looked; ++i) {
      // Skipped elements are not made up for: of 400 elements the first 366 are read, and if 10 of
      // those are bad, 356 points remain.
      if (const std::optional<TavrentaPoint> point = tavrentaPointOf(chart[i])) points->append(*point);
    }
    // Stable, so points with equal times keep the reply's order; repeated times are not merged.
    std::stable_sort(points->begin(), points->end(),
                     [](const TavrentaPoint& a, const TavrentaPoint& b) { return a.time < b.time; });
  }
  auto data = std::make_shared<OrvoJson>(object);
  // Replaces a "key" the asset itself brought. loadAsset() passes no entry key, so there the
  // reply's own field stays.
  if (entryKey) (*data)["key"] = orvoJsonText(*entryKey);
  TavrentaAsset asset;
  asset.data_ = std::move(data);
  asset.points_ = std::move(points);
  return asset;
}

const OrvoJson& TavrentaAsset::field(const char* key) const {
  return data_ ? tavrentaMember(*data_, key) : tavrentaNull();
}

const OrvoJson& TavrentaAsset::study() const {
  static const OrvoJson empty = OrvoJson::object();
  const OrvoJson& value = field("study");
  return value.is_object() ? value : empty;
}

QString TavrentaAsset::hitSummary() const {
  const OrvoJson& s = study();
  return tavrenta::_received(tavrentaMember(s, "historicalHits")) + QStringLiteral(" / ") +
         tavrenta::_received(tavrentaMember(s, "historicalObserved"));
}

QString TavrentaAsset::currency() const {
  const OrvoJson& value = field("currency");
  // A currency sent as text is taken as it stands. Without one, two sources imply USD; for others
  // the result is empty, which _money() shows as "(currency unavailable)".
  if (value.is_string()) return tavrenta::_text(value);
  const QString source = tavrenta::_text(field("source"));
  if (source == QStringLiteral("coingecko") || source == QStringLiteral("geckoterminal")) return QStringLiteral("USD");
  return {};
}

QString TavrentaAsset::symbol() const { return tavrenta::_text(field("symbol")); }
QString TavrentaAsset::name() const { return tavrenta::_text(field("name")); }
QString TavrentaAsset::kind() const { return tavrenta::_text(field("kind")); }
QString TavrentaAsset::id() const { return tavrenta::_text(field("id")); }
QString TavrentaAsset::key() const { return tavrenta::_text(field("key")); }

std::optional<double> TavrentaAsset::percent(const char* growthKey) const {
  const OrvoJson& growth = field("growth");
  if (!growth.is_object()) return std::nullopt;
  return tavrenta::_number(tavrentaMember(growth, growthKey));
}

QCoro::Task<TavrentaFeed> TavrentaFeed::load(TavrentaFeedSource source) {
  const QUrl url = source.address();
  // The address has to be computed before this line, because `source` is moved into the fetch.
  auto fetching = tavrentaFetch(std::move(source), url, kListUnavailable);
  const OrvoJson reply = co_await std::move(fetching);
  if (!reply.is_object()) tavrentaFail("Invalid market list.");
  TavrentaFeed feed = fromMap(reply);
  co_return feed;
}

QCoro::Task<TavrentaRanked> TavrentaFeed::loadAsset(TavrentaFeedSource source, QString key) {
  const QUrl url = source.address(key);
  auto fetching = tavrentaFetch(std::move(source), url, kAssetUnavailable);
  const OrvoJson reply = co_await std::move(fetching);
  const OrvoJson& asset = tavrentaMember(reply, "asset");
  const OrvoJson& status = tavrentaMember(reply, "status");
  // The type is tested before get_ref(), which throws nlohmann's own type error for a value that
  // is no string. Unlike a list entry, a single asset needs neither study counts nor the eligible
  // mark.
  if (!reply.is_object() || !asset.is_object() || !status.is_string() ||
      (status.get_ref<const std::string&>() != "active" && status.get_ref<const std::string&>() != "stale")) {
    tavrentaFail("Invalid asset history.");
  }
  TavrentaRanked ranked{TavrentaAsset::fromMap(asset), orvoJsonToQString(status.get<std::string>())};
  co_return ranked;
}

TavrentaFeed TavrentaFeed::fromMap(const OrvoJson& object) {
  if (!object.is_object()) tavrentaFail("Invalid market list.");
  TavrentaFeed feed;
  const OrvoJson& rankings = tavrentaMember(object, "rankings");
  if (rankings.is_object()) {
    feed.projected_ = tavrentaReadList(tavrentaMember(rankings, "projected"), "projected");
    feed.historical_ = tavrentaReadList(tavrentaMember(rankings, "historical"), "historical");
    feed.stale_ = tavrentaReadList(tavrentaMember(object, "stale"), "stale");
  } else {
    // Without rankings only an explicit empty array is accepted: {"picks": []} gives a feed with
    // three empty lists, {} fails. The stale list stands beside "rankings", not inside it, and is
    // not read in this branch.
    const OrvoJson& picks = tavrentaMember(object, "picks");
    if (!picks.is_array() || !picks.empty()) tavrentaFail("Fibonacci rankings unavailable.");
  }
  feed.data_ = std::make_shared<const OrvoJson>(object);
  return feed;
}

QList<TavrentaRanked> TavrentaFeed::picks() const {
  QList<TavrentaRanked> picks;
  // Maps an id to its position in the result. Projected A, B and historical B, C give A, B, C,
  // with the historical entry in B's place.
  QHash<QString, qsizetype> at;
  for (const QList<TavrentaRanked>* list : {&projected_, &historical_}) {
    for (const TavrentaRanked& entry : *list) {
      const QString id = entry.asset.id();
      const auto found = at.constFind(id);
      if (found != at.constEnd()) {
        picks[*found] = entry;
      } else {
        at.insert(id, picks.size());
        picks.append(entry);
      }
    }
  }
  return picks;
}

namespace tavrenta {

QString _text(const OrvoJson& value, const QString& fallback) {
  if (!value.is_string()) return fallback;
  const std::string& utf8 = value.get_ref<const std::string&>();
  // Reading more than 2,000 units needs at most 4 bytes each: long texts are cut before decoding.
  const std::size_t bytes = std::min<std::size_t>(utf8.size(), 8000);
  // Three bytes a unit is the worst ratio, so 8,000 bytes still hold over 2,600 units. A character
  // split by the byte cut lies past the 2,000 that are kept.
  return orvoCutUtf16(QString::fromUtf8(utf8.data(), qsizetype(bytes)), 2000);
}

std::optional<double> _number(const OrvoJson& value) { return tavrentaFinite(value); }

QString _fixed(double x, int decimals) {
  // A finite double has at most 309 digits before the point, which leaves room for the sign, the
  // point and the few decimals used here. A request that does not fit ends as "Not available".
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
  if (error != std::errc()) return QStringLiteral("Not available");
  QString text = QString::fromLatin1(buffer, end - buffer);
  // -0.001 with two decimals is written "-0.00"; having no digit from 1 to 9, it loses its sign.
  if (text.startsWith(QLatin1Char('-')) && !std::any_of(buffer, end, [](char c) { return c >= '1' && c <= '9'; })) {
    text.remove(0, 1);
  }
  return text;
}

QString _pct(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return QStringLiteral("Not available");
  const QString amount = _fixed(*value, 2);
  // The sign is taken from the rounded text, not from the number: 3.5 gives "+3.50%", and -0.001
  // gives "+0.00%".
  return (amount.startsWith(QLatin1Char('-')) ? QString() : QStringLiteral("+")) + amount + QStringLiteral("%");
}

QString _pct(const OrvoJson& value) { return _pct(_number(value)); }

QString _money(std::optional<double> value, const QString& currency) {
  if (!value || !std::isfinite(*value)) return QStringLiteral("Not available");
  QString prefix;
  if (currency == QStringLiteral("USD")) prefix = QStringLiteral("$");
  else if (currency == QStringLiteral("EUR")) prefix = QStringLiteral("\u20AC");
  else if (currency == QStringLiteral("GBP")) prefix = QStringLiteral("\u00A3");
  else if (currency == QStringLiteral("JPY")) prefix = QStringLiteral("\u00A5");
  else if (!currency.isEmpty()) prefix = currency + QLatin1Char(' ');
  const double x = *value;
  const double size = std::fabs(x);
  QString amount;
  // The size without its sign picks the form: 2,500,000 in USD reads "$2.50M" and 0.5 reads
  // "$0.500000". A minus stands after the prefix, as in "$-5.00".
  if (size >= 1e9) amount = _fixed(x / 1e9, 2) + QLatin1Char('B');
  else if (size >= 1e6) amount = _fixed(x / 1e6, 2) + QLatin1Char('M');
  else if (size < 1) amount = _fixed(x, 6);
  else amount = _fixed(x, 2);
  return prefix + amount + (currency.isEmpty() ? QStringLiteral(" (currency unavailable)") : QString());
}

QString _money(const OrvoJson& value, const QString& currency) { return _money(_number(value), currency); }

QString _date(const OrvoJson& value) {
  const std::optional<qint64> micros = orvoParseIso8601(_text(value));
  if (!micros) return QStringLiteral("Not available");
  // Rounds down before 1970 as well: -1 microsecond gives -((1 + 999) / 1000) = -1 ms, where plain
  // division would give 0.
  const qint64 millis = *micros >= 0 ? *micros / 1000 : -((-*micros + 999) / 1000);
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
  if (!local.isValid()) return QStringLiteral("Not available");
  return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString _day(double millis) {
  // Has to come before the cast, since converting a NaN or a double beyond qint64's range is
  // undefined.
  if (!std::isfinite(millis) || std::fabs(millis) > 8.64e15) return QStringLiteral("Not available");
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::trunc(millis)), Qt::LocalTime);
  if (!local.isValid()) return QStringLiteral("Not available");
  return local.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString _received(const OrvoJson& value) {
  // An asset without study counts therefore shows "0 / 0" in hitSummary().
  if (value.is_null()) return QStringLiteral("0");
  if (value.is_string()) return orvoJsonToQString(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.is_number_integer()) return QString::fromStdString(value.dump());
  if (value.is_number_float()) return QString::fromStdString(orvoJsonDoubleText(value.get<double>()));
  return QString::fromStdString(orvoJsonEncode(value));
}

}  // namespace tavrenta
