/*
 * Checks website links by their parsed parts and opens an accepted one through the caller's
 * opener. The signed-in account is compared with the route's account before the opener runs and
 * again after it answers.
 */
#include "app/ports/trinity_source_route.h"

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

QUrl trinityWebsiteUrl(const QString& link) {
  const auto invalid = [] { return OrvoFormatError(QStringLiteral("Invalid website link.")); };
  if (link.size() > 4096) throw invalid();
  for (QChar c : link) {
    if (c == u'\\' || orvoIsWhiteSpace(c.unicode())) throw invalid();
  }
  const QUrl url(link);
  if (!url.isValid() || url.scheme() != u"https") throw invalid();
  const QString host = url.host();
  // An "@" before the host is user information even when nothing stands before it.
  const bool userInfo = !url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@');
  if (!host.contains(u'.') || userInfo || url.port(443) != 443 || host.endsWith(QLatin1String(".local")) ||
      host == u"127.0.0.1") {
    throw invalid();
  }
  return url;
}

TrinitySourceRoute::TrinitySourceRoute(QString accountId, std::function<QString()> currentAccount, Opener opener)
    : accountId_(std::move(accountId)), currentAccount_(std::move(currentAccount)), opener_(std::move(opener)) {}

QCoro::Task<void> TrinitySourceRoute::open(QString address) const {
  // Copies: the route may be gone when the opener answers.
  const QString account = accountId_;
  const auto current = currentAccount_;
  const Opener opener = opener_;
  const QUrl checked = trinityWebsiteUrl(address);
  // A missing account callback counts as a changed account.
  const auto isCurrent = [&] { return current && current() == account; };
  if (account.isEmpty() || !isCurrent() || !opener) {
    throw OrvoStateError(QStringLiteral("Remote source browsing is unavailable."));
  }
  auto opening = opener(checked);
  co_await opening;
  // The link has already gone to the opener here; the failure tells the caller that the account it
  // acted for is no longer signed in.
  if (!isCurrent()) throw OrvoStateError(QStringLiteral("Account changed."));
}
