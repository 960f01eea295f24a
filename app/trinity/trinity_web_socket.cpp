#include "app/trinity/trinity_web_socket.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslSocket>

#include "app/trinity/trinity_browser_failure.h"
#include "app/trinity/trinity_browser_protocol.h"

namespace {

constexpr quint8 kContinuation = 0x0;
constexpr quint8 kText = 0x1;
constexpr quint8 kBinary = 0x2;
constexpr quint8 kClose = 0x8;
constexpr quint8 kPing = 0x9;
constexpr quint8 kPong = 0xA;

bool validUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);  // the decoder is lazy: converting runs it
  return !decoder.hasError();
}

}  // namespace

TrinityWebSocket::TrinityWebSocket(QSslSocket* socket, QByteArray pending, OrvoClock& clock, qsizetype maxMessageBytes,
                                   QObject* parent)
    : QObject(parent),
      socket_(socket),
      clock_(clock),
      clockAlive_(clock.liveness()),
      maxMessageBytes_(maxMessageBytes),
      buffer_(std::move(pending)) {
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
    QMetaObject::invokeMethod(this, &TrinityWebSocket::finish, Qt::QueuedConnection);
  } else if (!buffer_.isEmpty() || socket->bytesAvailable() > 0) {
    QMetaObject::invokeMethod(this, &TrinityWebSocket::readAvailable, Qt::QueuedConnection);
  }
}

TrinityWebSocket::~TrinityWebSocket() {
  if (graceTimer_ != 0 && !clockAlive_.expired()) clock_.cancel(graceTimer_);
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
  }
}

bool TrinityWebSocket::sendText(const QString& text) {
  if (state_ != State::Open || !socket_) return false;
  writeFrame(kText, text.toUtf8());
  return true;
}

void TrinityWebSocket::writeFrame(quint8 opcode, const QByteArray& payload) {
  QByteArray frame;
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
  const qsizetype start = frame.size();
  frame.append(payload);
  char* data = frame.data() + start;
  for (qsizetype i = 0; i < length; ++i) data[i] = char(data[i] ^ mask[i % 4]);
  socket_->write(frame);
}

void TrinityWebSocket::readAvailable() {
  if (!socket_ || state_ == State::Ended) return;
  buffer_ += socket_->readAll();
  while (state_ != State::Ended && readFrame()) {
  }
}

bool TrinityWebSocket::readFrame() {
  if (buffer_.size() < 2) return false;
  const auto* bytes = reinterpret_cast<const uchar*>(buffer_.constData());
  const bool fin = bytes[0] & 0x80;
  const quint8 rsv = bytes[0] & 0x70;
  const quint8 opcode = bytes[0] & 0x0F;
  const bool masked = bytes[1] & 0x80;
  quint64 length = bytes[1] & 0x7F;
  qsizetype headerSize = 2;
  if (length == 126) {
    if (buffer_.size() < 4) return false;
    length = qFromBigEndian<quint16>(bytes + 2);
    headerSize = 4;
  } else if (length == 127) {
    if (buffer_.size() < 10) return false;
    length = qFromBigEndian<quint64>(bytes + 2);
    headerSize = 10;
  }
  // A server never masks, and no extension was agreed.
  if (rsv != 0 || masked) {
    protocolFault(kTrinityCloseProtocolError);
    return false;
  }
  const bool control = opcode & 0x8;
  if (control) {
    if (!fin || length > 125 || (opcode != kClose && opcode != kPing && opcode != kPong)) {
      protocolFault(kTrinityCloseProtocolError);
      return false;
    }
  } else {
    if (opcode != kContinuation && opcode != kText && opcode != kBinary) {
      protocolFault(kTrinityCloseProtocolError);
      return false;
    }
    if ((opcode == kContinuation) != messageOpcode_.has_value()) {
      protocolFault(kTrinityCloseProtocolError);
      return false;
    }
    // Refused on the announced length, before any of it is kept.
    if (length > quint64(maxMessageBytes_ - message_.size())) {
      protocolFault(kTrinityCloseTooBig);
      return false;
    }
  }
  if (quint64(buffer_.size() - headerSize) < length) return false;
  const QByteArray payload = buffer_.mid(headerSize, qsizetype(length));
  buffer_.remove(0, headerSize + qsizetype(length));

  if (opcode == kPing) {
    if (state_ == State::Open) writeFrame(kPong, payload);
    return true;
  }
  if (opcode == kPong) return true;
  if (opcode == kClose) {
    if (payload.size() == 1) {
      protocolFault(kTrinityCloseProtocolError);
      return false;
    }
    const quint16 code = payload.size() >= 2
                             ? qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(payload.constData()))
                             : kTrinityCloseNoStatus;
    peerCloseCode_ = code;
    if (!sentCloseCode_) {
      sentCloseCode_ = code == kTrinityCloseNoStatus ? kTrinityCloseNormal : code;
      QByteArray echo(2, Qt::Uninitialized);
      qToBigEndian<quint16>(*sentCloseCode_, reinterpret_cast<uchar*>(echo.data()));
      writeFrame(kClose, echo);
    }
    state_ = State::Closing;
    if (socket_) socket_->disconnectFromHost();
    return false;
  }
  if (state_ != State::Open) return true;  // data after our close frame is dropped
  if (opcode != kContinuation) messageOpcode_ = opcode;
  message_ += payload;
  if (!fin) return true;
  const quint8 kind = *messageOpcode_;
  messageOpcode_.reset();
  QByteArray whole = std::exchange(message_, QByteArray());
  if (kind == kText) {
    if (!validUtf8(whole)) {
      protocolFault(kTrinityCloseInvalidText);
      return false;
    }
    Q_EMIT textReceived(QString::fromUtf8(whole));
  } else {
    Q_EMIT binaryReceived(whole);
  }
  return true;
}

void TrinityWebSocket::protocolFault(quint16 code) {
  if (state_ == State::Ended) return;
  buffer_.clear();
  message_.clear();
  if (!failed_) {
    failed_ = true;
    Q_EMIT failed();
  }
  if (socket_ && !sentCloseCode_) {
    sentCloseCode_ = code;
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian<quint16>(code, reinterpret_cast<uchar*>(payload.data()));
    writeFrame(kClose, payload);
    socket_->flush();
  }
  state_ = State::Closing;
  if (socket_) socket_->disconnectFromHost();
  finish();
}

QCoro::Task<void> TrinityWebSocket::close(quint16 code) {
  if (!closing_) {
    closing_ = ended_;
    if (state_ == State::Open && socket_) {
      sentCloseCode_ = code;
      QByteArray payload(2, Qt::Uninitialized);
      qToBigEndian<quint16>(code, reinterpret_cast<uchar*>(payload.data()));
      writeFrame(kClose, payload);
      state_ = State::Closing;
      QPointer<TrinityWebSocket> self(this);
      graceTimer_ = clock_.schedule(kCloseGraceMicros, [self]() {
        if (!self) return;
        self->graceTimer_ = 0;
        self->abort();
      });
    } else if (state_ != State::Ended) {
      abort();
    }
  }
  auto waiting = closing_->wait();
  co_await waiting;
}

void TrinityWebSocket::abort() {
  if (state_ == State::Ended) return;
  if (socket_) socket_->abort();
  finish();
}

void TrinityWebSocket::finish() {
  if (state_ == State::Ended) return;
  state_ = State::Ended;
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

// Waits until the socket does anything (bytes, encryption, an error, its end) or the deadline on
// the clock passes. False when the time ran out.
QCoro::Task<bool> socketEvent(QSslSocket* socket, OrvoClock& clock, qint64 deadlineMicros) {
  const qint64 left = deadlineMicros - clock.monotonicMicros();
  if (left <= 0) co_return false;
  OrvoCompletion<void> event;
  auto context = std::make_unique<QObject>();
  const auto fire = [event]() mutable { event.complete(); };
  QObject::connect(socket, &QSslSocket::readyRead, context.get(), fire);
  QObject::connect(socket, &QSslSocket::encrypted, context.get(), fire);
  QObject::connect(socket, &QSslSocket::disconnected, context.get(), fire);
  QObject::connect(socket, &QSslSocket::errorOccurred, context.get(), fire);
  QObject::connect(socket, &QObject::destroyed, context.get(), fire);
  const bool inTime = co_await orvoWithin(clock, left, event);
  co_return inTime;
}

[[noreturn]] void disconnectedFault() { throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected")); }

struct ParsedHead {
  int status = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
  }
};

std::optional<ParsedHead> parseHead(const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
  if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) return std::nullopt;
  bool ok = false;
  ParsedHead parsed;
  parsed.status = statusLine[1].toInt(&ok);
  if (!ok || statusLine[1].size() != 3) return std::nullopt;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return std::nullopt;
    parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  return parsed;
}

// Decodes a chunked body once it is complete; none while more is needed; throws on bad syntax.
std::optional<QByteArray> dechunk(const QByteArray& raw) {
  QByteArray body;
  qsizetype at = 0;
  while (true) {
    const qsizetype lineEnd = raw.indexOf("\r\n", at);
    if (lineEnd < 0) return std::nullopt;
    bool ok = false;
    const qint64 size = raw.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
    if (!ok || size < 0 || size > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
    at = lineEnd + 2;
    if (size == 0) return body;
    if (raw.size() < at + size + 2) return std::nullopt;
    body += raw.mid(at, size);
    if (body.size() > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
    at += size + 2;
  }
}

}  // namespace

QCoro::Task<TrinityUpgradeResult> trinityUpgradeToWebSocket(TrinityUpgradeRequest request, OrvoClock& clock) {
  auto socket = std::make_unique<QSslSocket>();
  socket->setSslConfiguration(request.ssl);
  if (request.direct) socket->setProxy(QNetworkProxy::NoProxy);
  const QString host = request.url.host();
  const quint16 port = quint16(request.url.port(443));
  socket->connectToHostEncrypted(host, port);

  qint64 deadline = clock.monotonicMicros() + request.limitMicros;
  while (!socket->isEncrypted()) {
    if (socket->state() == QAbstractSocket::UnconnectedState) disconnectedFault();
    if (!co_await socketEvent(socket.get(), clock, deadline)) disconnectedFault();
  }

  QByteArray key(16, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 4);
  key = key.toBase64();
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
    headEnd = received.indexOf("\r\n\r\n");
    if (headEnd >= 0) break;
    if (received.size() > kMaxUpgradeHeadBytes) disconnectedFault();
    if (socket->state() != QAbstractSocket::ConnectedState) disconnectedFault();
    if (!co_await socketEvent(socket.get(), clock, deadline)) disconnectedFault();
  }
  const std::optional<ParsedHead> parsed = parseHead(received.left(headEnd));
  if (!parsed) disconnectedFault();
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
  const QByteArray mediaType = parsed->header("Content-Type").split(';').value(0).trimmed().toLower();
  if (mediaType != "application/json") throw TrinityUpgradeBodyFault();
  const bool chunked = parsed->header("Transfer-Encoding").toLower().contains("chunked");
  std::optional<qint64> declared;
  if (!chunked && !parsed->header("Content-Length").isEmpty()) {
    bool ok = false;
    declared = parsed->header("Content-Length").toLongLong(&ok);
    if (!ok || *declared < 0 || *declared > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
  }
  deadline = clock.monotonicMicros() + request.limitMicros;
  while (true) {
    rest += socket->readAll();
    if (chunked) {
      if (rest.size() > kTrinityBrowserMaxReplyBytes * 2) throw TrinityUpgradeBodyFault();
      if (std::optional<QByteArray> body = dechunk(rest)) {
        rest = *body;
        break;
      }
    } else {
      if (rest.size() > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
      if (declared && rest.size() >= *declared) {
        rest.truncate(*declared);
        break;
      }
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
      if (declared || chunked) throw TrinityUpgradeBodyFault();  // cut short
      break;                                                     // the body ran to the end of the connection
    }
    if (!co_await socketEvent(socket.get(), clock, deadline)) throw TrinityUpgradeBodyFault();
  }
  socket->abort();
  TrinityUpgradeResult result;
  result.refusal = TrinityUpgradeRefusal{parsed->status, std::move(rest)};
  co_return result;
}
