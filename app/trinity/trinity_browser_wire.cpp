/*
 * Runs a browser session's HTTP requests and its single stream socket. exchange() sends a request
 * and waits on a completion that the reply's signals or a timer fill; upgrade() turns a handshake
 * into a socket and a stream, which asks the transport's hooks before it forwards a message. An
 * HTTP fault or a plain close sets httpAborted_, while closed_ stops sending. Both coroutines
 * check a weak alive token after their wait, because the transport may have been destroyed
 * meanwhile.
 */
#include "app/trinity/trinity_browser_wire.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_browser_protocol.h"


// The stream of the transport's one socket.
class TrinityWireStream : public TrinityBrowserStream {
 public:
  // The handlers test owner_ first, since stop() and detach() clear it while the listener may
  // still hold the stream.
  TrinityWireStream(TrinityBrowserWireTransport* owner, TrinityWebSocket* socket) : owner_(owner), socket_(socket) {
    QObject::connect(socket, &TrinityWebSocket::textReceived, this, [this](const QString& text) {
      if (!owner_) return;
      if (!owner_->mayForward()) {
        owner_->endWire();
        return;
      }
      if (owner_->consumeText(text)) return;
      Q_EMIT textReceived(text);
    });
    QObject::connect(socket, &TrinityWebSocket::binaryReceived, this, [this](const QByteArray& bytes) {
      if (!owner_) return;
      if (!owner_->mayForward()) {
        owner_->endWire();
        return;
      }
      Q_EMIT payloadReceived(OrvoBrowserFramePayload(bytes));
    });
    // Only noted here. The outcome goes out with the socket's ended signal, so a listener gets
    // failed() or ended() and not both.
    QObject::connect(socket, &TrinityWebSocket::failed, this, [this]() { failedSeen_ = true; });
    QObject::connect(socket, &TrinityWebSocket::ended, this, [this]() {
      const bool failed = failedSeen_;
      // Disconnects before the signal goes out, so no message can follow the final one.
      stop();
      if (failed) {
        Q_EMIT this->failed(QStringLiteral("disconnected"));
      } else {
        Q_EMIT ended();
      }
    });
  }

  void cancel() override {
    // stop() clears socket_, so the pointer is copied first. Closing after stop() means the
    // socket's own ended signal no longer reaches this stream.
    QPointer<TrinityWebSocket> socket = socket_;
    stop();
    if (socket) (void)socket->close(kTrinityCloseNormal);
  }

  // Stops forwarding; the socket stays as it is.
  void stop() {
    if (socket_) socket_->disconnect(this);
    socket_ = nullptr;
    // owner_ is emptied before the call, so a repeated or re-entrant stop() does not report to the
    // owner again.
    if (TrinityBrowserWireTransport* owner = std::exchange(owner_, nullptr)) owner->streamStopped();
  }
  // For the transport's destructor: unlike stop() it does not call streamStopped(), as the derived
  // part that overrides the hook is already gone.
  void detach() {
    owner_ = nullptr;
    if (socket_) socket_->disconnect(this);
    socket_ = nullptr;
  }

 private:
  TrinityBrowserWireTransport* owner_;
  QPointer<TrinityWebSocket> socket_;
  bool failedSeen_ = false;
};

TrinityBrowserWireTransport::TrinityBrowserWireTransport(QSslConfiguration ssl, bool direct, OrvoClock& clock)
    : ssl_(std::move(ssl)), direct_(direct), clock_(clock), http_(new QNetworkAccessManager()) {
  if (direct_) http_->setProxy(QNetworkProxy::NoProxy);
  // A redirect is not followed: it reaches exchange() as a status outside 2xx, and the request's
  // headers go to no other address.
  http_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TrinityBrowserWireTransport::~TrinityBrowserWireTransport() {
  // The transport holds the stream weakly and a listener may keep it longer, so its way back here
  // is cut first.
  if (auto stream = stream_.lock()) stream->detach();
  for (const QPointer<QNetworkReply>& reply : std::as_const(inFlight_)) {
    if (reply) reply->abort();
  }
  delete http_;
  delete socket_.data();
}

// exchange() does not call this itself; a derived transport has to do so before it, or refuse
// through stillValid.
void TrinityBrowserWireTransport::requireRequestsOpen(const QByteArray& method) const {
  if (httpAborted_ || (closed_ && method != "DELETE")) {
    throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
  }
}

void TrinityBrowserWireTransport::abortHttp() {
  httpAborted_ = true;
  // The list is taken out first because abort() emits finished at once, and code woken by that may
  // change inFlight_. The flag is already set, so a request checked from there is refused.
  const QList<QPointer<QNetworkReply>> replies = std::exchange(inFlight_, {});
  for (const QPointer<QNetworkReply>& reply : replies) {
    if (reply) reply->abort();
  }
}

namespace {

[[noreturn]] void failWith(const QString& code) { throw TrinityBrowserFailure::fromCode(code); }

}  // namespace

QCoro::Task<OrvoJson> TrinityBrowserWireTransport::exchange(QByteArray method, QUrl address, TrinityHeaderList headers,
                                                            std::optional<QByteArray> body,
                                                            std::function<QString()> stillValid) {
  QNetworkRequest request(address);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setSslConfiguration(ssl_);
  request.setTransferTimeout(0);  // the limits below run on the clock
  for (const auto& [name, value] : std::as_const(headers)) request.setRawHeader(name, value);
  // Nothing suspends between this check and the send, so the answer still holds when the request
  // goes out.
  if (const QString refusal = stillValid(); !refusal.isEmpty()) failWith(refusal);

  // Shared by the coroutine, the reply's handlers and the timer, since each of them may outlast
  // the others.
  struct Reading {
    QByteArray body;
    int status = 0;
    bool head = false;
    bool fault = false;  // wrong type, too large, too slow: HTTP is aborted
    OrvoCompletion<void> finished;
    OrvoClock::TimerId timer = 0;
  };
  auto reading = std::make_shared<Reading>();
  QNetworkReply* reply = http_->sendCustomRequest(request, method, body.value_or(QByteArray()));
  inFlight_.append(reply);
  const std::weak_ptr<const void> clockAlive = clock_.liveness();
  OrvoClock& clock = clock_;
  const auto fault = [this, reading]() {
    // A timer that fires after the reply has ended stops here and does not touch the transport.
    if (reading->fault || reading->finished.isDone()) return;
    // Set before abortHttp(), which also aborts this reply: its finished handler then skips the
    // body.
    reading->fault = true;
    abortHttp();
    reading->finished.complete();
  };
  // The reply can outlive the clock (a test's own): its limit then has nowhere to run.
  const auto rearm = [&clock, clockAlive, reading, fault]() {
    if (clockAlive.expired()) return;
    if (reading->timer != 0) clock.cancel(reading->timer);
    reading->timer = clock.schedule(kLimitMicros, fault);
  };
  // Limits the wait for the head. The timer starts anew once an acceptable head is in, so a slow
  // reply may take up to 15 s for the head and 15 s more for the body.
  rearm();
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, reading, fault, rearm]() {
    // The signal can come more than once; only the first head is judged.
    if (reading->head) return;
    reading->head = true;
    reading->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Parameters are cut off, so "application/json; charset=utf-8" passes. Error replies are held
    // to the same type.
    if (type.split(';').value(0).trimmed().toLower() != "application/json") {
      fault();
      return;
    }
    bool ok = false;
    const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    // Refuses a large body before it is read. Without a declared length, ok is false and the count
    // in readyRead decides.
    if (ok && declared > kTrinityBrowserMaxReplyBytes) {
      fault();
      return;
    }
    rearm();  // the whole body within its own limit
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, reading, fault]() {
    if (reading->fault) return;
    const QByteArray piece = reply->readAll();
    if (reading->body.size() + piece.size() > kTrinityBrowserMaxReplyBytes) {
      fault();
      return;
    }
    reading->body += piece;
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, reading]() {
    if (!reading->fault) {
      // Bytes that no readyRead announced are collected here, under the same cap.
      const QByteArray piece = reply->readAll();
      if (reading->body.size() + piece.size() > kTrinityBrowserMaxReplyBytes) {
        reading->fault = true;
      } else {
        reading->body += piece;
      }
    }
    reading->finished.complete();
  });
  // A reply deleted before it finished still wakes the waiting coroutine.
  QObject::connect(reply, &QObject::destroyed, reply, [reading]() { reading->finished.complete(); });

  const std::weak_ptr<const bool> alive = alive_;
  auto waiting = reading->finished.wait();
  co_await waiting;
  // Has to come before the reply or a member is used: the manager may have been deleted, and the
  // reply with it.
  if (alive.expired()) failWith(QStringLiteral("disconnected"));
  if (!clockAlive.expired() && reading->timer != 0) clock.cancel(reading->timer);
  const QNetworkReply::NetworkError error = reply->error();
  const bool statusSeen = reading->head && reading->status > 0;
  reply->disconnect();
  reply->deleteLater();
  if (reading->fault) {
    // abortHttp ran already unless the cap was passed in the last piece.
    if (!httpAborted_) abortHttp();
    failWith(QStringLiteral("unknown"));
  }
  if (!statusSeen || (error != QNetworkReply::NoError && reading->status >= 200 && reading->status <= 299)) {
    // Never answered (refused, TLS failed, aborted by a close) or cut off in the body.
    failWith(reading->head ? QStringLiteral("unknown") : QStringLiteral("disconnected"));
  }
  inFlight_.removeAll(QPointer<QNetworkReply>(reply));
  // Qt reports an error for a 404 too, so outside 2xx the error is ignored and the body names the
  // failure.
  if (reading->status < 200 || reading->status > 299) throw TrinityBrowserFailure::fromHttp(reading->body);
  co_return trinityBrowserReplyObject(QByteArrayLiteral("application/json"), reading->body);
}

// Does not look at closed_ itself, so stillValid has to answer a code once the transport is
// closed.
QCoro::Task<std::shared_ptr<TrinityBrowserStream>> TrinityBrowserWireTransport::upgrade(
    QUrl address, TrinityHeaderList headers, std::function<QString()> stillValid) {
  TrinityUpgradeRequest upgradeRequest;
  upgradeRequest.url = address;
  upgradeRequest.url.setScheme(QStringLiteral("https"));
  upgradeRequest.headers = std::move(headers);
  upgradeRequest.ssl = ssl_;
  upgradeRequest.direct = direct_;
  upgradeRequest.limitMicros = kLimitMicros;
  TrinityUpgradeResult result;
  const std::weak_ptr<const bool> alive = alive_;
  bool bodyFault = false;
  try {
    result = co_await trinityUpgradeToWebSocket(upgradeRequest, clock_);
  } catch (const TrinityUpgradeBodyFault&) {
    // Only noted here: abortHttp() uses the transport, which is known to exist only after the
    // alive check.
    bodyFault = true;
  }
  if (alive.expired()) {
    delete result.socket;
    failWith(QStringLiteral("disconnected"));
  }
  if (bodyFault) {
    abortHttp();
    failWith(QStringLiteral("unknown"));
  }
  if (result.refusal) throw TrinityBrowserFailure::fromHttp(result.refusal->body);
  // Frees the socket on each refusal below, until TrinityWebSocket takes it over.
  std::unique_ptr<QSslSocket> taken(result.socket);
  if (const QString refusal = stillValid(); !refusal.isEmpty()) failWith(refusal);
  // Tested after the wait, because another upgrade may have finished first; the later one gives
  // way.
  if (socket_) failWith(QStringLiteral("disconnected"));
  auto* socket = new TrinityWebSocket(taken.release(), std::move(result.pending), clock_);
  socket_ = socket;
  auto stream = std::make_shared<TrinityWireStream>(this, socket);
  stream_ = stream;
  co_return stream;
}

bool TrinityBrowserWireTransport::canSend() const { return !closed_ && socket_ && socket_->isOpen(); }

void TrinityBrowserWireTransport::send(const OrvoJson& message) {
  if (!canSend()) {
    // A socket that is present but no longer usable is closed before the throw.
    if (socket_) endWire();
    throw TrinityBrowserDisconnected();
  }
  socket_->sendText(QString::fromUtf8(orvoJsonEncodeBytes(message)));
}

void TrinityBrowserWireTransport::endWire() {
  if (!socket_) return;
  // The stream stays connected, so its listener can still learn of the end. When the stream stops
  // later the hook runs again, so an override must bear being called twice.
  streamStopped();
  (void)socket_->close(kTrinityClosePolicy);
}

QCoro::Task<void> TrinityBrowserWireTransport::close(bool preserveRequests) {
  closed_ = true;
  // Operations begun earlier can compare the generation they started with and see that a close
  // came between.
  ++generation_;
  closing();
  // Runs on each call, outside the memoised part: close(true) followed by close() still aborts the
  // remaining HTTP requests.
  if (!preserveRequests) abortHttp();
  if (!closeResult_) {
    if (socket_) {
      closeResult_ = orvoShareTask(socket_->close(kTrinityCloseNormal));
    } else {
      closeResult_ = OrvoCompletion<void>::completed();
    }
  }
  auto waiting = closeResult_->wait();
  co_await waiting;
}
