#include "app/ports/orvo_web_address.h"

namespace {

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 32 || c.unicode() == 127) return true;
  }
  return false;
}

}  // namespace

std::optional<QUrl> orvoPublicWebAddress(const QString& address) {
  // Qt would quietly drop some control characters while parsing; the text is checked first.
  if (hasControlCharacter(address)) return std::nullopt;
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  if (url.host().isEmpty() || !url.userInfo().isEmpty()) return std::nullopt;
  // Percent-encoded control characters count too (a "%0A" would split the line a browser reads).
  for (const QString& part : {url.host(), url.path(QUrl::FullyDecoded), url.query(QUrl::FullyDecoded),
                              url.fragment(QUrl::FullyDecoded)}) {
    if (hasControlCharacter(part)) return std::nullopt;
  }
  return url;
}
