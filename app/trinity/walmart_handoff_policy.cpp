/*
 * Turns a shop hand-off into one address on the retailer's official site and checks that address.
 * buildFromHandoff maps the hand-off's kind name back to its kind, build adds the path and the
 * encoded query, and the result goes through validate, which can also be called on its own. The
 * list from walmartHandoffKinds ties these steps together: a name or path that matches none of its
 * kinds is refused. No state changes between calls.
 */
#include "app/trinity/walmart_handoff_policy.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/trinity/trinity_retailer_config.h"
#include "app/trinity/trinity_shop_plan.h"
#include "app/trinity/trinity_shop_privacy_guard.h"

namespace {

const QString kNotApproved = QStringLiteral("The Walmart destination is not approved.");
const QString kEncodedPath = QStringLiteral("Encoded Walmart paths are not approved.");
const QString kPathNotApproved = QStringLiteral("The Walmart path is not approved.");
const QString kTakesNoQuery = QStringLiteral("This Walmart destination takes no query.");
const QString kQueryInvalid = QStringLiteral("The Walmart search query is invalid.");
const QString kQueryUnsafe = QStringLiteral("The Walmart search query is unsafe.");

bool hasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F) return true;
  }
  return false;
}

// Two slashes anywhere are enough, so "a//b" matches without a scheme; a scheme name counts only
// with its colon and a word boundary before it.
bool looksLikeUrl(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("(?:") + trinity_shop::asciiWordBoundary() +
                                          QStringLiteral("(?:https?|file|javascript):|//)"));
  return pattern.match(trinity_shop::asciiMatchCopy(text)).hasMatch();
}

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

bool hasPercentEscape(QStringView text) {
  for (qsizetype i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == u'%' && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) return true;
  }
  return false;
}

// One form-encoded query component: "+" is a space, escapes are UTF-8 bytes. None when an escape
// is broken or the bytes are not UTF-8.
std::optional<QString> decodeComponent(QStringView text) {
  // Bytes are collected for the whole component and decoded once, because one character may span
  // several escapes: "%C3%A9" gives the bytes C3 A9, which become a single "é".
  QByteArray bytes;
  qsizetype literal = 0;  // start of the run of text taken as it stands
  const auto flush = [&](qsizetype end) { bytes += text.sliced(literal, end - literal).toUtf8(); };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'+') {
      flush(i);
      bytes += ' ';
      literal = i + 1;
    } else if (text[i] == u'%') {
      // "%4" fails the length test (0 + 2 >= 2), while "%4A" passes and yields 4 * 16 + 10 = 74,
      // the letter "J".
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
      flush(i);
      bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
      literal = i + 1;
    }
  }
  flush(text.size());
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode is lazy and converting to QString runs it, so hasError has to be asked afterwards. The
  // Stateless flag makes a sequence cut off at the end an error.
  const QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

struct QueryPair {
  QString name, value;
};

// Empty pieces between "&" count for nothing; a piece without "=" has an empty value.
std::optional<QList<QueryPair>> decodeQuery(const QString& query) {
  QList<QueryPair> pairs;
  for (QStringView piece : QStringView(query).split(u'&')) {
    if (piece.isEmpty()) continue;
    // Only the first "=" splits, so "q=a=b" is the name "q" with the value "a=b". One piece that
    // fails to decode rejects the whole query.
    const qsizetype equals = piece.indexOf(u'=');
    const auto name = decodeComponent(equals < 0 ? piece : piece.left(equals));
    const auto value = decodeComponent(equals < 0 ? QStringView() : piece.mid(equals + 1));
    if (!name || !value) return std::nullopt;
    pairs.append({*name, *value});
  }
  return pairs;
}

std::optional<QString> normalizeSearch(const std::optional<QString>& query) {
  if (!query) return std::nullopt;
  QString spaced = *query;
  for (QChar& c : spaced) {
    if (c.unicode() <= 0x1F || c.unicode() == 0x7F || orvoIsWhiteSpace(c.unicode())) c = QLatin1Char(' ');
  }
  static const QRegularExpression runs(QStringLiteral(" {2,}"));
  spaced.replace(runs, QStringLiteral(" "));
  // The cut can leave a space at the end, hence the second trim: 255 letters, a space and another
  // word are cut to 256 units and end up as 255.
  const QString normalized = orvoTrim(orvoCutUtf16(orvoTrim(spaced), WalmartHandoffPolicy::kMaxQuery));
  if (normalized.isEmpty()) return std::nullopt;
  return normalized;
}

}  // namespace

QString trinityShopName(WalmartHandoffKind kind) {
  switch (kind) {
    case WalmartHandoffKind::search: return QStringLiteral("search");
    case WalmartHandoffKind::account: return QStringLiteral("account");
    case WalmartHandoffKind::plus: return QStringLiteral("plus");
    case WalmartHandoffKind::cart: return QStringLiteral("cart");
    case WalmartHandoffKind::orders: return QStringLiteral("orders");
    case WalmartHandoffKind::help: return QStringLiteral("help");
    case WalmartHandoffKind::delivery: return QStringLiteral("delivery");
  }
  return {};
}

// The hand-off constructor, buildFromHandoff and validate loop over this list, so a kind left out
// of it is refused even if it has a name and a path of its own.
const QList<WalmartHandoffKind>& walmartHandoffKinds() {
  static const QList<WalmartHandoffKind> kinds{WalmartHandoffKind::search, WalmartHandoffKind::account,
                                               WalmartHandoffKind::plus,   WalmartHandoffKind::cart,
                                               WalmartHandoffKind::orders, WalmartHandoffKind::help,
                                               WalmartHandoffKind::delivery};
  return kinds;
}

TrinityShopHandoff::TrinityShopHandoff(QString kind, std::optional<QString> query)
    : kind_(std::move(kind)), query_(std::move(query)) {
  bool known = false;
  for (WalmartHandoffKind k : walmartHandoffKinds()) known = known || trinityShopName(k) == kind_;
  if (!known) throw TrinityShopArgumentError(QStringLiteral("kind"), kind_, QStringLiteral("Unsupported Shop handoff."));
  // Only presence is checked: an empty query passes here and is refused later by build. Other
  // kinds may carry a query, which build ignores.
  if (kind_ == u"search" && !query_) {
    throw TrinityShopArgumentError(QString(), QVariant(), QStringLiteral("A search handoff requires a query."));
  }
}

OrvoJson TrinityShopHandoff::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["kind"] = orvoJsonText(kind_);
  json["query"] = query_ ? orvoJsonText(*query_) : OrvoJson(nullptr);
  return json;
}

QString WalmartHandoffPolicy::pathOf(WalmartHandoffKind kind) {
  switch (kind) {
    case WalmartHandoffKind::search: return QStringLiteral("/search");
    case WalmartHandoffKind::account: return QStringLiteral("/account/login");
    case WalmartHandoffKind::plus: return QStringLiteral("/plus");
    case WalmartHandoffKind::cart: return QStringLiteral("/cart");
    case WalmartHandoffKind::orders:
    case WalmartHandoffKind::delivery: return QStringLiteral("/orders");
    case WalmartHandoffKind::help: return QStringLiteral("/help");
  }
  return {};
}

// Fails in two ways: a search with no usable query throws TrinityShopArgumentError here, while one
// like "a//b" survives normalizing and is refused by validate with OrvoFormatError.
QString WalmartHandoffPolicy::build(WalmartHandoffKind kind, const std::optional<QString>& query) {
  QString address = QStringLiteral("https://") + TrinityRetailerConfig::current().officialHost + pathOf(kind);
  if (kind == WalmartHandoffKind::search) {
    const std::optional<QString> normalized = normalizeSearch(query);
    if (!normalized) {
      throw TrinityShopArgumentError(QStringLiteral("query"), query ? QVariant(*query) : QVariant(),
                                     QStringLiteral("A safe Walmart search query is required."));
    }
    // Encoding keeps "&", "=", "+" and "%" in the query from being read as syntax: "a&b" becomes
    // "a%26b", and validate decodes it back to one value.
    address += QStringLiteral("?q=") + QString::fromLatin1(QUrl::toPercentEncoding(*normalized));
  }
  return validate(address);
}

QString WalmartHandoffPolicy::buildFromHandoff(const TrinityShopHandoff& handoff) {
  for (WalmartHandoffKind kind : walmartHandoffKinds()) {
    if (trinityShopName(kind) == handoff.kind()) return build(kind, handoff.query());
  }
  throw OrvoFormatError(QStringLiteral("Unknown Walmart handoff."));
}

QString WalmartHandoffPolicy::validate(const QString& address) {
  const QString official = TrinityRetailerConfig::current().officialHost;
  // Strict parsing turns malformed text into an invalid URL instead of repairing it. The host must
  // then equal the official one as a whole, so a subdomain fails, and an empty configured host
  // approves nothing.
  const QUrl url(address, QUrl::StrictMode);
  // An "@" before the host is user information even when nothing stands before it.
  const bool approvedOrigin = url.isValid() && url.scheme() == u"https" && !official.isEmpty() &&
                              url.host() == official && url.userInfo().isEmpty() &&
                              !url.authority(QUrl::FullyEncoded).contains(u'@') &&
                              (url.port() == -1 || url.port() == 443) && url.fragment().isEmpty();
  if (!approvedOrigin) throw OrvoFormatError(kNotApproved);

  // Escapes are looked for in the raw text, as the parser may rewrite them. The slice stops at the
  // first "?" or "#", so in "/search?q=a%20b" the "%20" is left to the query check.
  qsizetype end = address.size();
  for (QChar mark : {QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = address.indexOf(mark);
    if (at >= 0) end = std::min(end, at);
  }
  if (hasPercentEscape(QStringView(address).left(end))) throw OrvoFormatError(kEncodedPath);

  const QString path = url.path(QUrl::FullyEncoded);
  bool approvedPath = false;
  for (WalmartHandoffKind kind : walmartHandoffKinds()) approvedPath = approvedPath || pathOf(kind) == path;
  if (!approvedPath) throw OrvoFormatError(kPathNotApproved);

  if (path != u"/search") {
    // hasQuery is true for a bare "?" too, so "/cart?" is refused.
    if (url.hasQuery()) throw OrvoFormatError(kTakesNoQuery);
    return address;
  }
  // The parameters as the text carries them, not as the parser re-encoded them.
  if (!url.hasQuery()) throw OrvoFormatError(kQueryInvalid);
  const qsizetype queryStart = address.indexOf(u'?') + 1;
  const qsizetype queryEnd = address.indexOf(u'#', queryStart);
  // A length of -1 takes the rest of the text. An empty fragment passes the origin check, so a
  // closing "#" has to be cut off here: "?q=milk#" gives "q=milk".
  const auto pairs = decodeQuery(address.mid(queryStart, queryEnd < 0 ? -1 : queryEnd - queryStart));
  if (!pairs || pairs->size() != 1 || pairs->front().name != u"q" || pairs->front().value.isEmpty()) {
    throw OrvoFormatError(kQueryInvalid);
  }
  const QString& value = pairs->front().value;
  // These tests see the decoded value, so "%0A" is caught as a line feed, and the limit counts its
  // UTF-16 units, not the encoded text: 256 pass, 257 fail.
  if (value.size() > kMaxQuery || hasControlCharacter(value) || looksLikeUrl(value)) throw OrvoFormatError(kQueryUnsafe);
  return address;
}
