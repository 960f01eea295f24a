// What carries a browser session: requests to the browser host and the session's stream. The cloud
// transport proves each request with the enrolled device key; the LAN transport talks to a paired
// Vovevi Host. The session controller sees only this interface.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/trinity/trinity_browser_frame.h"

// The messages of one stream, in order: texts as they came, binary messages as payloads, then at
// most one of failed() or ended(). Cancelling stops the stream and closes its socket; nothing is
// emitted after it.
class TrinityBrowserStream : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void cancel() = 0;

 Q_SIGNALS:
  void textReceived(const QString& text);
  void payloadReceived(const OrvoBrowserFramePayload& payload);
  // The socket failed; the code is a browser failure code ("disconnected", "unknown").
  void failed(const QString& code);
  void ended();
};

class TrinityBrowserTransport {
 public:
  virtual ~TrinityBrowserTransport();
  // Opens the stream (scheme wss). Throws TrinityBrowserFailure.
  virtual QCoro::Task<std::shared_ptr<TrinityBrowserStream>> connect(QUrl address, QString idToken) = 0;
  // One request (https) answered by a JSON object. Throws TrinityBrowserFailure.
  virtual QCoro::Task<OrvoJson> request(QByteArray method, QUrl address, QString idToken,
                                        std::optional<OrvoJson> body = std::nullopt) = 0;
  // One control message as a JSON text. Throws the state failure "Browser disconnected".
  virtual void send(const OrvoJson& message) = 0;
  // Closes the socket; with preserveRequests only DELETE requests still go out. Every call answers
  // the first call's outcome.
  virtual QCoro::Task<void> close(bool preserveRequests = false) = 0;
};

// The failure send() throws.
class TrinityBrowserDisconnected : public OrvoStateError {
 public:
  TrinityBrowserDisconnected() : OrvoStateError(QStringLiteral("Browser disconnected")) {}
  QString typeName() const override { return QStringLiteral("TrinityBrowserDisconnected"); }
};
