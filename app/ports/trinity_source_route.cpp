#include "app/ports/trinity_source_route.h"

#include "app/common/orvo_error.h"
#include "app/ports/orvo_web_address.h"

TrinitySourceRoute::TrinitySourceRoute(QString accountId, std::function<QString()> currentAccount, Opener opener)
    : accountId_(std::move(accountId)), currentAccount_(std::move(currentAccount)), opener_(std::move(opener)) {}

QCoro::Task<void> TrinitySourceRoute::open(QString address) const {
  // Copies: the route may be gone when the opener answers.
  const QString account = accountId_;
  const auto current = currentAccount_;
  const Opener opener = opener_;
  const auto isCurrent = [&] { return current && current() == account; };
  if (account.isEmpty() || !isCurrent() || !opener) {
    throw OrvoStateError(QStringLiteral("Remote source browsing is unavailable."));
  }
  const std::optional<QUrl> checked = orvoPublicWebAddress(address);
  if (!checked) throw OrvoArgumentError(QStringLiteral("address"), QStringLiteral("Choose a public web address."));
  co_await opener(*checked);
  if (!isCurrent()) throw OrvoStateError(QStringLiteral("Account changed."));
}
