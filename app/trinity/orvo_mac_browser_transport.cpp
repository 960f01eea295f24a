/*
 * Carries browser requests and the stream to one paired origin, with the ID token as the only
 * credential header. The constructor checks the origin before the base class gets the TLS context.
 * request() and connect() first test the transport's state, then run admit() on the address and
 * token, and only then pass the headers to the base class, with a check that reports a closed or
 * restarted transport.
 */
#include "app/trinity/orvo_mac_browser_transport.h"

#include "app/trinity/trinity_browser_failure.h"

namespace {

// Looser than the pairing's own check: any https host and port will do, not just a private address
// on one port.
bool originAcceptable(const QUrl& origin) {
  const QString path = origin.path();
  return origin.isValid() && origin.scheme() == QLatin1String("https") && !origin.host().isEmpty() &&
         origin.userInfo().isEmpty() && !origin.hasQuery() && !origin.hasFragment() &&
         (path.isEmpty() || path == QLatin1String("/"));
}

QSslConfiguration checkedContext(const QUrl& origin, QSslConfiguration context) {
  // Checked before the HTTP client exists, so there is nothing to close on refusal.
  if (!originAcceptable(origin)) throw OrvoFormatError(QStringLiteral("Secure Mac browser origin required"));
  return context;
}

}  // namespace

OrvoMacBrowserTransport::OrvoMacBrowserTransport(const QUrl& origin, QSslConfiguration context, OrvoClock& clock)
    : TrinityBrowserWireTransport(checkedContext(origin, std::move(context)), true, clock), origin_(origin) {}

// The path and query of the address are left free; scheme, host and port are bound to the origin.
void OrvoMacBrowserTransport::admit(const QUrl& address, const QString& idToken, bool websocket) const {
  // Codes 33 to 126 leave out spaces, line breaks and non-ASCII characters, so the token cannot
  // split the header line and toLatin1() loses nothing.
  const bool tokenOk = !idToken.isEmpty() && idToken.size() <= 16384 &&
                       std::all_of(idToken.begin(), idToken.end(), [](QChar c) { return c.unicode() >= 33 && c.unicode() <= 126; });
  const QString scheme = websocket ? QStringLiteral("wss") : QStringLiteral("https");
  if (!address.isValid() || address.scheme() != scheme || address.host() != origin_.host() ||
      address.port(443) != origin_.port(443) || !address.userInfo().isEmpty() || address.hasFragment() || !tokenOk) {
    throw TrinityBrowserFailure::fromCode(QStringLiteral("unauthorized"));
  }
}

QCoro::Task<OrvoJson> OrvoMacBrowserTransport::request(QByteArray method, QUrl address, QString idToken,
                                                       std::optional<OrvoJson> body) {
  requireRequestsOpen(method);
  admit(address, idToken, false);
  // Remembered so that stillValid notices when the transport has moved on since this request
  // began.
  const quint64 began = generation();
  TrinityHeaderList headers{{QByteArrayLiteral("X-Firebase-Auth"), idToken.toLatin1()}};
  std::optional<QByteArray> bytes;
  if (body) {
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    bytes = orvoJsonEncodeBytes(*body);
  }
  const auto stillValid = [this, began]() {
    return httpAborted() || generation() != began ? QStringLiteral("disconnected") : QString();
  };
  co_return co_await exchange(method, address, std::move(headers), std::move(bytes), stillValid);
}

QCoro::Task<std::shared_ptr<TrinityBrowserStream>> OrvoMacBrowserTransport::connect(QUrl address, QString idToken) {
  // One stream at a time: a second connect() fails while a socket exists, before its address is
  // looked at.
  if (isClosed() || hasSocket()) throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
  admit(address, idToken, true);
  const quint64 began = generation();
  const auto stillValid = [this, began]() {
    return isClosed() || httpAborted() || generation() != began ? QStringLiteral("disconnected") : QString();
  };
  TrinityHeaderList headers{{QByteArrayLiteral("X-Firebase-Auth"), idToken.toLatin1()}};
  co_return co_await upgrade(address, std::move(headers), stillValid);
}
