// The LAN transport to a paired Vovevi Host: it trusts only the pasted authority, connects
// directly (never through a proxy), carries the account's ID token in a header and admits no
// address but the paired origin.
#pragma once

#include "app/trinity/trinity_browser_wire.h"

class OrvoMacBrowserTransport : public TrinityBrowserWireTransport {
 public:
  // Throws OrvoFormatError "Secure Mac browser origin required" unless the origin is https with a
  // host and without user info, query or fragment, its path empty or "/".
  OrvoMacBrowserTransport(const QUrl& origin, QSslConfiguration context, OrvoClock& clock = OrvoClock::system());

  QCoro::Task<std::shared_ptr<TrinityBrowserStream>> connect(QUrl address, QString idToken) override;
  QCoro::Task<OrvoJson> request(QByteArray method, QUrl address, QString idToken,
                                std::optional<OrvoJson> body = std::nullopt) override;

 private:
  // Throws the failure "unauthorized" for an address off the origin or a malformed token.
  void admit(const QUrl& address, const QString& idToken, bool websocket) const;
  QUrl origin_;
};
