// What the cloud and the LAN transports share: the HTTP client with its reply rules, the closed
// and aborted flags, the generation that cuts operations begun before a close, the one stream
// socket and the memoised close. Each transport adds its own headers and checks.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <utility>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/trinity/trinity_browser_transport.h"
#include "app/trinity/trinity_web_socket.h"

class QNetworkAccessManager;
class QNetworkReply;
class TrinityWireStream;

using TrinityHeaderList = QList<std::pair<QByteArray, QByteArray>>;

class TrinityBrowserWireTransport : public TrinityBrowserTransport {
 public:
  // direct: every connection bypasses any proxy.
  TrinityBrowserWireTransport(QSslConfiguration ssl, bool direct, OrvoClock& clock);
  ~TrinityBrowserWireTransport() override;

  void send(const OrvoJson& message) override;
  QCoro::Task<void> close(bool preserveRequests = false) override;

  bool isClosed() const { return closed_; }
  bool httpAborted() const { return httpAborted_; }
  bool hasSocket() const { return socket_ != nullptr; }

  static constexpr qint64 kLimitMicros = 15000000;

 protected:
  // Refuses with "disconnected" when HTTP was aborted, or the transport is closed and the method
  // is not DELETE.
  void requireRequestsOpen(const QByteArray& method) const;
  // Sends one request and answers the reply's object. `stillValid` runs just before the request
  // goes out and answers the failure code to abort it with, or an empty text. The reply's body must
  // be application/json of at most 65,536 bytes within 15 s; otherwise HTTP is aborted and the
  // failure is "unknown". A status outside 2xx throws the failure made from the body.
  QCoro::Task<OrvoJson> exchange(QByteArray method, QUrl address, TrinityHeaderList headers,
                                 std::optional<QByteArray> body, std::function<QString()> stillValid);
  // The upgrade with these headers; after it, `stillValid` decides (as above) whether the socket is
  // kept. Answers the stream of the kept socket.
  QCoro::Task<std::shared_ptr<TrinityBrowserStream>> upgrade(QUrl address, TrinityHeaderList headers,
                                                             std::function<QString()> stillValid);
  // Force-closes the HTTP client: replies in flight fail and every later request is refused.
  void abortHttp();
  quint64 generation() const { return generation_; }
  TrinityWebSocket* socket() const { return socket_; }
  OrvoClock& clock() const { return clock_; }
  // Expires with the transport.
  std::weak_ptr<const bool> aliveToken() const { return alive_; }

  // Hooks of the stream, for the cloud transport's lease. A text the hook consumes is not forwarded.
  virtual bool consumeText(const QString& text) {
    (void)text;
    return false;
  }
  // False: the message is dropped and the wire ended.
  virtual bool mayForward() { return true; }
  // The stream stopped (cancelled, failed, ended) or the transport closed.
  virtual void streamStopped() {}
  // Called on close, before the socket is closed.
  virtual void closing() {}
  // Closes the socket with 1008 when it is still this transport's socket.
  void endWire();
  bool canSend() const;

 private:
  friend class TrinityWireStream;
  QSslConfiguration ssl_;
  bool direct_;
  OrvoClock& clock_;
  QNetworkAccessManager* http_;
  QList<QPointer<QNetworkReply>> inFlight_;
  bool closed_ = false;
  bool httpAborted_ = false;
  quint64 generation_ = 0;
  QPointer<TrinityWebSocket> socket_;
  std::weak_ptr<TrinityWireStream> stream_;
  std::optional<OrvoCompletion<void>> closeResult_;
  // Expires with the transport: an operation resuming after it was destroyed touches nothing.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};
