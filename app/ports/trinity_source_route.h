// Source links of the programs that show sources: the website check and the protected route that
// opens a checked link for one account through an opener, only while that account is signed in.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>

#include <qcoro/qcorotask.h>

// The link as a website address: at most 4,096 characters without white space or a backslash, an
// https URI on port 443 whose host has a dot, is not ".local" or 127.0.0.1, without user
// information. Returned as parsed, never normalised; otherwise OrvoFormatError "Invalid website link.".
QUrl trinityWebsiteUrl(const QString& link);

class TrinitySourceRoute {
 public:
  using Opener = std::function<QCoro::Task<void>(QUrl address)>;

  // `currentAccount` answers the signed-in uid, or the empty text.
  TrinitySourceRoute(QString accountId, std::function<QString()> currentAccount, Opener opener = {});

  const QString& accountId() const { return accountId_; }
  bool hasOpener() const { return bool(opener_); }

  // Checks the link first (trinityWebsiteUrl). With an account, that account still signed in and
  // an opener: opens it, and fails with "Account changed." when the account changed meanwhile.
  // Otherwise fails with "Remote source browsing is unavailable.".
  QCoro::Task<void> open(QString address) const;

 private:
  QString accountId_;
  std::function<QString()> currentAccount_;
  Opener opener_;
};
