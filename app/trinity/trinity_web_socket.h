// The browser stream's WebSocket client (RFC 6455), written over a QSslSocket whose HTTP upgrade
// was done by hand: Qt's QWebSocket can neither take over a socket nor hand back the body of a
// refused upgrade. Client frames are masked; fragmented messages are joined; pings are answered;
// a message is refused as soon as its announced length would pass the cap, before it is read.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/trinity/trinity_web_socket_wire.h"

class QSslSocket;

// Close codes this client sends or reads.
inline constexpr quint16 kTrinityCloseNormal = 1000;
inline constexpr quint16 kTrinityCloseProtocolError = 1002;
inline constexpr quint16 kTrinityCloseInvalidText = 1007;
inline constexpr quint16 kTrinityClosePolicy = 1008;
inline constexpr quint16 kTrinityCloseTooBig = 1009;
inline constexpr quint16 kTrinityCloseNoStatus = 1005;
inline constexpr quint16 kTrinityCloseAbnormal = 1006;

// The largest stream message the socket takes; the protocol's own limits (images of 512 KiB, texts
// of 8,192 units) are checked above it, so a slightly larger message is a protocol fault there.
inline constexpr qsizetype kTrinityMaxStreamMessageBytes = 1048576;

class TrinityWebSocket : public QObject {
  Q_OBJECT
 public:
  // Takes over a connected socket whose upgrade was accepted; `pending` holds the bytes that came
  // after the upgrade's head. The socket becomes this object's child.
  TrinityWebSocket(QSslSocket* socket, QByteArray pending, OrvoClock& clock,
                   qsizetype maxMessageBytes = kTrinityMaxStreamMessageBytes, QObject* parent = nullptr);
  ~TrinityWebSocket() override;

  // Open until a close frame was sent or received, or the socket went away.
  bool isOpen() const { return state_ == State::Open; }
  // One masked text frame. False when the socket is not open.
  bool sendText(const QString& text);
  // Sends a close frame with the code (once) and waits for the peer's close or the socket's end;
  // a peer that does not answer within the grace time is cut off. Every call answers the first
  // call's outcome.
  QCoro::Task<void> close(quint16 code = kTrinityCloseNormal);
  // Cuts the connection at once, without a closing handshake.
  void abort();
  // The code of the peer's close frame (1005 when it had none), or 1006 when the socket ended
  // without one. None while the connection lasts.
  std::optional<quint16> peerCloseCode() const { return peerCloseCode_; }
  // The code this side sent, when it sent one.
  std::optional<quint16> sentCloseCode() const { return sentCloseCode_; }

  // How long close() waits for the peer before it cuts the connection.
  static constexpr qint64 kCloseGraceMicros = 2000000;

 Q_SIGNALS:
  void textReceived(const QString& text);
  void binaryReceived(const QByteArray& bytes);
  // The peer broke the protocol or the socket failed; ended() follows.
  void failed();
  // Emitted once, when the connection is gone for good.
  void ended();

 private:
  enum class State { Open, Closing, Ended };
  void readAvailable();
  void writeFrame(quint8 opcode, const QByteArray& payload);
  void protocolFault(quint16 code);
  void finish();

  QPointer<QSslSocket> socket_;
  OrvoClock& clock_;
  std::weak_ptr<const void> clockAlive_;
  TrinityFrameReader reader_;
  State state_ = State::Open;
  std::optional<quint16> peerCloseCode_;
  std::optional<quint16> sentCloseCode_;
  OrvoCompletion<void> ended_;
  std::optional<OrvoCompletion<void>> closing_;
  OrvoClock::TimerId graceTimer_ = 0;
  bool failed_ = false;
};

// ---- The upgrade ----

struct TrinityUpgradeRequest {
  QUrl url;  // the stream address with the scheme https
  QList<std::pair<QByteArray, QByteArray>> headers;  // besides Host and the upgrade headers
  QSslConfiguration ssl;
  bool direct = false;  // connect without any proxy
  qint64 limitMicros = 15000000;  // for each of: the connection, the reply head, a refused reply's body
};

// A refused upgrade: the status and body of the reply.
struct TrinityUpgradeRefusal {
  int status = 0;
  QByteArray body;
};

// The result of an upgrade: the taken-over socket and what followed the head, or the refusal.
struct TrinityUpgradeResult {
  QSslSocket* socket = nullptr;  // the caller owns it; nullptr when refused
  QByteArray pending;
  std::optional<TrinityUpgradeRefusal> refusal;
};

// Opens a TLS connection and asks for the upgrade with a fresh random key. Answers the socket on a
// 101 with the right accept value and "Upgrade: websocket"; reads a refused reply's body (at most
// 65,536 bytes of application/json, else TrinityUpgradeBodyFault). A connection that cannot be
// made (TLS refused included) or a head that does not come in time throws the failure "disconnected".
QCoro::Task<TrinityUpgradeResult> trinityUpgradeToWebSocket(TrinityUpgradeRequest request, OrvoClock& clock);
