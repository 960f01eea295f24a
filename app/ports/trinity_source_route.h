// A protected source route: opens a source link for one account through an opener, and only while
// that account is still the signed-in one.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>

#include <qcoro/qcorotask.h>

class TrinitySourceRoute {
 public:
  using Opener = std::function<QCoro::Task<void>(QUrl address)>;

  // `currentAccount` answers the signed-in uid, or the empty text.
  TrinitySourceRoute(QString accountId, std::function<QString()> currentAccount, Opener opener = {});

  const QString& accountId() const { return accountId_; }
  bool hasOpener() const { return bool(opener_); }

  // With an account, that account still signed in and an opener: opens the checked address, and
  // fails with "Account changed." when the account changed meanwhile. Otherwise fails with
  // "Remote source browsing is unavailable.".
  QCoro::Task<void> open(QString address) const;

 private:
  QString accountId_;
  std::function<QString()> currentAccount_;
  Opener opener_;
};
