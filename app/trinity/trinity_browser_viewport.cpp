/*
 * Decides which addresses and frame origins count as public websites, and fits a frame into a box.
 * Both cache parsers send their parsed QUrl through the same public-address test and remember only
 * a text that passed, so a refused text is parsed again each time. The fit is plain arithmetic and
 * shares no state with them.
 */
#include "app/trinity/trinity_browser_viewport.h"

#include <QtCore/QRegularExpression>
#include <QtNetwork/QHostAddress>
#include <cmath>

#include "app/common/orvo_error.h"

namespace {

constexpr qsizetype kMaxBrowserAddress = 4096;

// Expects a lower-cased host: the pattern below has no capitals, so the caller lowers it first.
bool publicHostName(const QString& host) {
  if (host.isEmpty()) return false;
  QHostAddress literal;
  if (literal.setAddress(host) || host.startsWith(QLatin1Char('['))) return false;
  if (!host.contains(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')) || host.contains(QLatin1Char('%'))) {
    return false;
  }
  static const QRegularExpression allowed(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9.-]+")));
  if (!allowed.match(host).hasMatch()) return false;
  for (const char* local : {"localhost", "local", "internal", "lan", "home", "test", "invalid"}) {
    const QString suffix = QString::fromLatin1(local);
    // The dot keeps the match to whole labels: "printer.lan" is refused, "shop.milan" is not.
    if (host == suffix || host.endsWith(QLatin1Char('.') + suffix)) return false;
  }
  for (const QString& label : host.split(QLatin1Char('.'))) {
    // split() keeps empty parts, so "a..com" yields an empty label and is refused here.
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool allowsPublicBrowserUrl(const std::optional<QUrl>& address) {
  if (!address || !address->isValid()) return false;
  if (address->scheme() != QLatin1String("https") || !address->userInfo().isEmpty()) return false;
  // port() is -1 when the address names none. A written ":443" passes here, yet parseOrigin()
  // refuses it.
  if (address->port() != -1 && address->port() != 443) return false;
  // QUrl already lower-cases host names; an IPv4 literal in any spelling becomes dotted.
  return publicHostName(address->host(QUrl::FullyEncoded).toLower());
}

std::optional<QUrl> OrvoBrowserUrlSyntaxCache::parseUrl(const QString& text) {
  if (url_ && url_->first == text) return url_->second;
  if (text.size() > kMaxBrowserAddress) return std::nullopt;
  const QUrl parsed(text, QUrl::TolerantMode);
  if (!allowsPublicBrowserUrl(parsed)) return std::nullopt;
  // Stored only after every test, so a refused text leaves the earlier entry in place.
  url_ = std::make_pair(text, parsed);
  return parsed;
}

QUrl OrvoBrowserUrlSyntaxCache::parseOrigin(const QString& text) {
  if (origin_ && origin_->first == text) return origin_->second;
  const QUrl parsed(text, QUrl::StrictMode);
  const QString path = parsed.path();
  if (!parsed.isValid() || !allowsPublicBrowserUrl(parsed) || parsed.port() != -1 || parsed.hasQuery() ||
      parsed.hasFragment() || (!path.isEmpty() && path != QLatin1String("/"))) {
    throw OrvoFormatError(QStringLiteral("Invalid frame origin"));
  }
  origin_ = std::make_pair(text, parsed);
  return parsed;
}

void OrvoBrowserUrlSyntaxCache::clear() {
  origin_.reset();
  url_.reset();
}

TrinityBrowserViewportTransform TrinityBrowserViewportTransform::fromGeometry(int frameWidth, int frameHeight,
                                                                              double boxWidth, double boxHeight) {
  TrinityBrowserViewportTransform zero;
  if (!std::isfinite(boxWidth) || !std::isfinite(boxHeight) || boxWidth <= 0 || boxHeight <= 0 || frameWidth <= 0 ||
      frameHeight <= 0) {
    return zero;
  }
  // The smaller ratio makes both sides fit. A 1000x500 frame in a 500x500 box gives min(0.5, 1) =
  // 0.5, so it is shown as 500x250 with top 125 and bottom 375.
  const double scale = std::min(boxWidth / frameWidth, boxHeight / frameHeight);
  // Extreme sizes can still divide to 0 or overflow; the zero transform then tells callers through
  // isZero().
  if (!std::isfinite(scale) || scale <= 0) return zero;
  const double fittedWidth = frameWidth * scale;
  const double fittedHeight = frameHeight * scale;
  if (!std::isfinite(fittedWidth) || !std::isfinite(fittedHeight)) return zero;
  TrinityBrowserViewportTransform transform;
  transform.boxWidth = boxWidth;
  transform.boxHeight = boxHeight;
  transform.scale = scale;
  transform.frameWidth = frameWidth;
  transform.frameHeight = frameHeight;
  transform.left = (boxWidth - fittedWidth) / 2;
  transform.top = (boxHeight - fittedHeight) / 2;
  transform.right = transform.left + fittedWidth;
  transform.bottom = transform.top + fittedHeight;
  return transform;
}
