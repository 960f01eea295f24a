/*
 * Turns what a user types into an https address or a search. normalize() tries three readings in
 * order: a full URL with a scheme, a bare address holding a dot and no white space, and last a
 * search query. Text that fits one of the first two but fails its checks throws and is not
 * searched for.
 */
#include "app/trinity/orvo_native_browser_policy.h"

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "orvo_trinity_build_config.h"

namespace {

const QString kInvalidAddress = QStringLiteral("Invalid address.");
const QString kUnsupportedAddress = QStringLiteral("Unsupported address.");

// Joins surrogate pairs so that orvoIsWhiteSpace() sees whole code points; a lone surrogate is
// passed as it stands.
bool holdsWhiteSpace(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t codePoint = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (orvoIsWhiteSpace(codePoint)) return true;
  }
  return false;
}

}  // namespace

QString OrvoNativeBrowserPolicy::configuredSearchHost() { return QString::fromUtf8(orvo::build::kBrowserSearchHost); }

bool OrvoNativeBrowserPolicy::allows(const QUrl& address) {
  return address.scheme() == QLatin1String("https") && !address.host().isEmpty() && address.userInfo().isEmpty();
}

QUrl OrvoNativeBrowserPolicy::normalize(const QString& text, const QString& searchHost) {
  const QString trimmed = orvoTrim(text);
  // The length limit applies after trimming, so surrounding white space does not count.
  if (trimmed.isEmpty() || trimmed.size() > kMaxAddressLength) throw OrvoFormatError(kInvalidAddress);

  const QUrl typed(trimmed, QUrl::StrictMode);
  if (typed.isValid() && !typed.scheme().isEmpty()) {
    if (allows(typed)) return typed;
    throw OrvoFormatError(kUnsupportedAddress);
  }
  if (!holdsWhiteSpace(trimmed) && trimmed.contains(QLatin1Char('.'))) {
    QUrl bare(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    if (!bare.isValid() || !allows(bare)) throw OrvoFormatError(kInvalidAddress);
    if (bare.path().isEmpty()) bare.setPath(QStringLiteral("/"));
    return bare;
  }
  // Without a search host, plain words count as an invalid address.
  if (searchHost.isEmpty()) throw OrvoFormatError(kInvalidAddress);
  // "a b&c" gives the query "q=a%20b%26c"; unescaped, the "&" would start a second parameter.
  QUrl search;
  search.setScheme(QStringLiteral("https"));
  search.setHost(searchHost);
  search.setPath(QStringLiteral("/"));
  // Every reserved character is escaped, so "c++" and "a&b" reach the search site as typed.
  search.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(trimmed)), QUrl::StrictMode);
  return search;
}
