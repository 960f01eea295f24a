/*
 * Opens a TLS connection, performs the HTTP upgrade by hand and then speaks WebSocket frames over
 * the same socket. trinityUpgradeToWebSocket() yields either a refusal or a socket with the bytes
 * that followed the reply's head, which are what the TrinityWebSocket constructor takes. From
 * there incoming bytes pass through reader_, and readAvailable() turns its events into signals,
 * pongs or a close. state_ governs what may still be sent or delivered, and finish() is the one
 * place that sets Ended, completes the waiters of close() and emits ended().
 */
#include "app/trinity/trinity_web_socket.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslSocket>

#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_browser_protocol.h"

namespace {

constexpr quint8 kText = 0x1;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPong = 0xA;

}  // namespace

TrinityWebSocket::TrinityWebSocket(QSslSocket* socket, QByteArray pending, OrvoClock& clock, qsizetype maxMessageBytes,
                                   QObject* parent)
    : QObject(parent),
      socket_(socket),
      clock_(clock),
      clockAlive_(clock.liveness()),
      reader_(maxMessageBytes) {
  const bool pendingBytes = !pending.isEmpty();
  reader_.append(pending);
  // From here the socket is deleted together with this object.
  socket->setParent(this);
  connect(socket, &QSslSocket::readyRead, this, &TrinityWebSocket::readAvailable);
  connect(socket, &QSslSocket::disconnected, this, &TrinityWebSocket::finish);
  connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // The peer closing after its close frame is the normal end, not a failure.
    if (error != QAbstractSocket::RemoteHostClosedError && state_ == State::Open) {
      failed_ = true;
      Q_EMIT failed();
    }
    finish();
  });
  if (socket->state() != QAbstractSocket::ConnectedState) {
    // Queued, because a signal emitted inside the constructor would come before the creator could
    // connect to it.
    QMetaObject::invokeMethod(this, &TrinityWebSocket::finish, Qt::QueuedConnection);
  } else if (pendingBytes || socket->bytesAvailable() > 0) {
    // Bytes that are already buffered cause no new readyRead, so without this call a message that
    // came along with the upgrade reply would wait until the host sent more.
    QMetaObject::invokeMethod(this, &TrinityWebSocket::readAvailable, Qt::QueuedConnection);
  }
}

TrinityWebSocket::~TrinityWebSocket() {
  // The clock is held by reference and may be gone before this object; the liveness token tells
  // whether it can still be called.
  if (graceTimer_ != 0 && !clockAlive_.expired()) clock_.cancel(graceTimer_);
  if (socket_) {
    // Must come before abort(), which emits disconnected at once and would otherwise call finish()
    // on an object being destroyed.
    socket_->disconnect(this);
    socket_->abort();
  }
}

bool TrinityWebSocket::sendText(const QString& text) {
  if (state_ != State::Open || !socket_) return false;
  writeFrame(kText, text.toUtf8());
  return true;
}

// Writes one complete, masked frame; outgoing messages are never fragmented. A length up to 125
// sits in the second byte, 300 becomes 126 followed by 01 2C, and 70000 becomes 127 followed by
// eight bytes ending in 01 11 70.
void TrinityWebSocket::writeFrame(quint8 opcode, const QByteArray& payload) {
  QByteArray frame;
  // 14 is the longest header: 2 fixed bytes, 8 of extended length and 4 of mask.
  frame.reserve(payload.size() + 14);
  frame.append(char(0x80 | opcode));
  const qsizetype length = payload.size();
  if (length < 126) {
    frame.append(char(0x80 | length));
  } else if (length <= 0xFFFF) {
    frame.append(char(0x80 | 126));
    uchar extended[2];
    qToBigEndian<quint16>(quint16(length), extended);
    frame.append(reinterpret_cast<const char*>(extended), 2);
  } else {
    frame.append(char(0x80 | 127));
    uchar extended[8];
    qToBigEndian<quint64>(quint64(length), extended);
    frame.append(reinterpret_cast<const char*>(extended), 8);
  }
  // The mask must be unpredictable to whatever sits between us and the host.
  const quint32 maskValue = QRandomGenerator::system()->generate();
  uchar mask[4];
  qToBigEndian<quint32>(maskValue, mask);
  frame.append(reinterpret_cast<const char*>(mask), 4);
  // Kept as an index, since the append below may move the buffer; the data pointer is taken only
  // afterwards.
  const qsizetype start = frame.size();
  frame.append(payload);
  char* data = frame.data() + start;
  for (qsizetype i = 0; i < length; ++i) data[i] = char(data[i] ^ mask[i % 4]);
  socket_->write(frame);
}

void TrinityWebSocket::readAvailable() {
  if (!socket_ || state_ == State::Ended) return;
  reader_.append(socket_->readAll());
  using Kind = TrinityFrameEvent::Kind;
  // One read can hold several frames, so the loop runs until the reader needs more. The state is
  // tested again on each pass because a slot called from here may abort the connection.
  while (state_ != State::Ended) {
    TrinityFrameEvent event = reader_.next(state_ == State::Open);
    switch (event.kind) {
      case Kind::NeedMore:
        return;
      case Kind::Fault:
        protocolFault(event.code);
        return;
      case Kind::Ping:
        // While closing, pings go unanswered, so no pong follows our close frame.
        if (state_ == State::Open) writeFrame(kPong, event.payload);
        break;
      case Kind::Pong:
        break;
      case Kind::Close: {
        peerCloseCode_ = event.code;
        // When close() already sent a code, this frame is the peer's answer and gets no echo.
        // Otherwise the peer's own code goes back, except that 1005 only means "no code" and may
        // not appear in a frame, so 1000 is sent for it.
        if (!sentCloseCode_) {
          sentCloseCode_ = event.code == kTrinityCloseNoStatus ? kTrinityCloseNormal : event.code;
          QByteArray echo(2, Qt::Uninitialized);
          qToBigEndian<quint16>(*sentCloseCode_, reinterpret_cast<uchar*>(echo.data()));
          writeFrame(kClose, echo);
        }
        state_ = State::Closing;
        // Lets the written echo go out before the socket closes; the disconnected signal then
        // leads to finish().
        if (socket_) socket_->disconnectFromHost();
        return;
      }
      case Kind::Text:
        Q_EMIT textReceived(QString::fromUtf8(event.payload));
        break;
      case Kind::Binary:
        Q_EMIT binaryReceived(event.payload);
        break;
    }
  }
}

// Ends the connection after a framing error without waiting for the peer's close frame. failed()
// is emitted before finish() emits ended().
void TrinityWebSocket::protocolFault(quint16 code) {
  if (state_ == State::Ended) return;
  reader_.clear();
  if (!failed_) {
    failed_ = true;
    Q_EMIT failed();
  }
  if (socket_ && !sentCloseCode_) {
    sentCloseCode_ = code;
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian<quint16>(code, reinterpret_cast<uchar*>(payload.data()));
    writeFrame(kClose, payload);
    // finish() below aborts a socket that is still connected, which discards unsent data, so the
    // close frame has to be pushed out here.
    socket_->flush();
  }
  state_ = State::Closing;
  if (socket_) socket_->disconnectFromHost();
  finish();
}

QCoro::Task<void> TrinityWebSocket::close(quint16 code) {
  if (!closing_) {
    // Set by the first call only; later calls skip the handshake and wait for the same end. If the
    // connection has already ended, there is nothing left to send.
    closing_ = ended_;
    if (state_ == State::Open && socket_) {
      sentCloseCode_ = code;
      QByteArray payload(2, Qt::Uninitialized);
      qToBigEndian<quint16>(code, reinterpret_cast<uchar*>(payload.data()));
      writeFrame(kClose, payload);
      state_ = State::Closing;
      // The timer callback may run when this object no longer exists; the guarded pointer is then
      // null.
      QPointer<TrinityWebSocket> self(this);
      graceTimer_ = clock_.schedule(kCloseGraceMicros, [self]() {
        if (!self) return;
        // Cleared first so that finish(), reached through abort(), does not cancel the timer that
        // is just firing.
        self->graceTimer_ = 0;
        self->abort();
      });
    } else if (state_ != State::Ended) {
      // Already closing, so a handshake or disconnect is under way; this call cuts it short
      // instead of starting a grace period.
      abort();
    }
  }
  auto waiting = closing_->wait();
  co_await waiting;
}

void TrinityWebSocket::abort() {
  if (state_ == State::Ended) return;
  if (socket_) socket_->abort();
  // Aborting a connected socket has usually run finish() already through the disconnected signal,
  // and this call then returns at once. It does the work when the socket is gone or was not
  // connected.
  finish();
}

void TrinityWebSocket::finish() {
  if (state_ == State::Ended) return;
  // Set before anything else, so that a nested call from the socket's signals returns at the guard
  // above.
  state_ = State::Ended;
  // A code from a real close frame is kept; 1006 only fills the gap.
  if (!peerCloseCode_) peerCloseCode_ = kTrinityCloseAbnormal;
  if (graceTimer_ != 0 && !clockAlive_.expired()) clock_.cancel(graceTimer_);
  graceTimer_ = 0;
  if (socket_) {
    socket_->disconnect(this);
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
  }
  ended_.complete();
  Q_EMIT ended();
}

// ---- The upgrade ----

namespace {

constexpr qsizetype kMaxUpgradeHeadBytes = 16384;

[[noreturn]] void disconnectedFault() { throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected")); }

// Waits until the socket does anything (bytes, encryption, an error, its end) or the deadline on
// the clock passes. False when the time ran out. The upgrade runs on after its caller, and the
// clock may go with the caller: nothing can time the upgrade then, and it ends as cut off.
QCoro::Task<bool> socketEvent(QSslSocket* socket, OrvoClock& clock, const std::weak_ptr<const void>& clockAlive,
                              qint64 deadlineMicros) {
  // Measured against a fixed deadline, so repeated wake-ups do not extend the limit: with 15
  // seconds allowed and a wake-up after 4, the next wait lasts at most 11.
  const qint64 left = deadlineMicros - clock.monotonicMicros();
  if (left <= 0) co_return false;
  OrvoCompletion<void> event;
  // Owns the connections below; they vanish with it when this wait ends, so repeated waits do not
  // pile up handlers on the socket. The handlers do not say what happened, so callers test the
  // socket again in a loop.
  auto context = std::make_unique<QObject>();
  const auto fire = [event]() mutable { event.complete(); };
  QObject::connect(socket, &QSslSocket::readyRead, context.get(), fire);
  QObject::connect(socket, &QSslSocket::encrypted, context.get(), fire);
  QObject::connect(socket, &QSslSocket::disconnected, context.get(), fire);
  QObject::connect(socket, &QSslSocket::errorOccurred, context.get(), fire);
  QObject::connect(socket, &QObject::destroyed, context.get(), fire);
  const bool inTime = co_await orvoWithin(clock, left, event);
  if (clockAlive.expired()) disconnectedFault();
  co_return inTime;
}

}  // namespace

// Runs in three phases, encryption, reply head and refused body, each with its own full time
// limit. The request is taken by value and lives as long as the coroutine. Until the socket is
// released on success, the unique_ptr closes it on every throw.
QCoro::Task<TrinityUpgradeResult> trinityUpgradeToWebSocket(TrinityUpgradeRequest request, OrvoClock& clock) {
  auto socket = std::make_unique<QSslSocket>();
  socket->setSslConfiguration(request.ssl);
  if (request.direct) socket->setProxy(QNetworkProxy::NoProxy);
  const QString host = request.url.host();
  const quint16 port = quint16(request.url.port(443));
  socket->connectToHostEncrypted(host, port);

  const std::weak_ptr<const void> clockAlive = clock.liveness();
  qint64 deadline = clock.monotonicMicros() + request.limitMicros;
  while (!socket->isEncrypted()) {
    // Connecting has already been started, so this state means that the attempt failed.
    if (socket->state() == QAbstractSocket::UnconnectedState) disconnectedFault();
    if (!co_await socketEvent(socket.get(), clock, clockAlive, deadline)) disconnectedFault();
  }

  // Four 32-bit random values fill the 16 bytes, which become 24 base64 characters. The encoded
  // key is needed again to check the accept value.
  QByteArray key(16, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 4);
  key = key.toBase64();
  // The encoded forms keep spaces and non-ASCII characters out of the request line.
  QByteArray target = request.url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (request.url.hasQuery()) target += "?" + request.url.query(QUrl::FullyEncoded).toUtf8();
  QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + QUrl::toAce(host) +
                    (port == 443 ? QByteArray() : ":" + QByteArray::number(port)) + "\r\n";
  for (const auto& [name, value] : trinityWebSocketUpgradeHeaders(key)) head += name + ": " + value + "\r\n";
  for (const auto& [name, value] : request.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  socket->write(head);

  // The reply's head.
  deadline = clock.monotonicMicros() + request.limitMicros;
  QByteArray received;
  qsizetype headEnd = -1;
  while (true) {
    received += socket->readAll();
    // Searches everything received so far, since the blank line may be split between two reads.
    headEnd = received.indexOf("\r\n\r\n");
    if (headEnd >= 0) break;
    if (received.size() > kMaxUpgradeHeadBytes) disconnectedFault();
    // Tested after reading, so a reply that arrives together with the disconnect is still found.
    if (socket->state() != QAbstractSocket::ConnectedState) disconnectedFault();
    if (!co_await socketEvent(socket.get(), clock, clockAlive, deadline)) disconnectedFault();
  }
  const std::optional<TrinityUpgradeHead> parsed = trinityParseUpgradeHead(received.left(headEnd));
  if (!parsed) disconnectedFault();
  // Skips the 4 bytes of the blank line. What remains may be the first frames or the start of a
  // refusal's body.
  QByteArray rest = received.mid(headEnd + 4);

  if (trinityWebSocketUpgradeAccepted(parsed->status, key, parsed->header("Sec-WebSocket-Accept"),
                                      parsed->header("Upgrade"))) {
    socket->disconnect();
    TrinityUpgradeResult result;
    result.socket = socket.release();
    result.pending = std::move(rest);
    co_return result;
  }
  if (parsed->status == 101) disconnectedFault();  // a switch we did not ask for: nothing to read

  // A refused upgrade: its JSON body, read with the reply rules.
  (void)trinityRefusedUpgradeBody(*parsed, {}, false);  // a head that rules out any body fails at once
  deadline = clock.monotonicMicros() + request.limitMicros;
  while (true) {
    rest += socket->readAll();
    // Taken after the read, so the last bytes are included when a body is delimited by the end of
    // the connection.
    const bool ended = socket->state() != QAbstractSocket::ConnectedState;
    if (std::optional<QByteArray> body = trinityRefusedUpgradeBody(*parsed, rest, ended)) {
      rest = std::move(*body);
      break;
    }
    // The head has arrived by now, so running out of time is a body fault rather than
    // "disconnected"; a vanished clock still gives the latter.
    if (!co_await socketEvent(socket.get(), clock, clockAlive, deadline)) throw TrinityUpgradeBodyFault();
  }
  socket->abort();
  TrinityUpgradeResult result;
  result.refusal = TrinityUpgradeRefusal{parsed->status, std::move(rest)};
  co_return result;
}
