// What the transport and controller tests share: the outcome of a call as a failure code, and a
// LAN transport bound to a loopback browser host.
#pragma once

#include <QtCore/QString>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/trinity/orvo_mac_browser_transport.h"
#include "app/trinity/trinity_browser_failure.h"
#include "tests/support/orvo_browser_host_server.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// The failure code a task ends with: the browser failure's code, "format: <sentence>" or
// "state: <sentence>" for the other errors, "" when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const TrinityBrowserFailure& failure) {
    return failure.code();
  } catch (const OrvoFormatError& error) {
    return QStringLiteral("format: ") + error.message();
  } catch (const OrvoError& error) {
    return QStringLiteral("state: ") + error.message();
  }
  return QString();
}

// What send() throws, as failureOf answers it.
inline QString sendOutcome(TrinityBrowserTransport& transport, const OrvoJson& message) {
  try {
    transport.send(message);
  } catch (const OrvoError& error) {
    return QStringLiteral("state: ") + error.message();
  }
  return QString();
}

inline QUrl hostAddress(const BrowserHostServer& host, const QString& operation) {
  return QUrl(host.origin().toString() + QStringLiteral("/api/v1/trinity/browser/") + operation);
}

inline QUrl hostStreamAddress(const BrowserHostServer& host) {
  QUrl address = hostAddress(host, QStringLiteral("sessions/") + host.sessionId + QStringLiteral("/stream"));
  address.setScheme(QStringLiteral("wss"));
  return address;
}

inline std::unique_ptr<OrvoMacBrowserTransport> lanTransport(const BrowserHostServer& host,
                                                             OrvoClock& clock = OrvoClock::system()) {
  return std::make_unique<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration(), clock);
}

inline const QString kTestIdToken = QStringLiteral("id-token.for-the.account");

}  // namespace orvo::test
