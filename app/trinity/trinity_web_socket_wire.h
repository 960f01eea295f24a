// The byte-level half of the browser stream's WebSocket client: the host's frames read out of a
// buffer, and the upgrade reply's head and refused body. No sockets, so every byte a host can send
// is handled here the same whether it comes in one piece or in many.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <exception>
#include <optional>
#include <utility>

// One step of reading the host's frames.
struct TrinityFrameEvent {
  enum class Kind {
    NeedMore,  // nothing complete yet
    Text,      // a whole text message, valid UTF-8
    Binary,    // a whole binary message
    Ping,      // payload to echo in a pong
    Pong,
    Close,     // code: the peer's close code (1005 when the frame had none)
    Fault,     // code: the close code to fail the connection with; the buffer is dropped
  };
  Kind kind = Kind::NeedMore;
  QByteArray payload;
  quint16 code = 0;
};

class TrinityFrameReader {
 public:
  explicit TrinityFrameReader(qsizetype maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}
  void append(const QByteArray& bytes) { buffer_ += bytes; }
  // The next complete frame's meaning. `deliver` false (our close frame went out): data frames are
  // read past and dropped, control frames still count.
  TrinityFrameEvent next(bool deliver = true);
  // Forgets every byte kept and any message under way.
  void clear();

 private:
  TrinityFrameEvent fault(quint16 code);
  qsizetype maxMessageBytes_;
  QByteArray buffer_;
  QByteArray message_;
  std::optional<quint8> messageOpcode_;  // the opcode of a fragmented message under way
};

// Why the body of a refused upgrade could not be read: not application/json, more than the cap,
// late or broken. The transport treats it like a failed reply body.
class TrinityUpgradeBodyFault : public std::exception {
 public:
  const char* what() const noexcept override { return "upgrade body fault"; }
};

// The upgrade reply's head (status line and fields), without the blank line that ends it.
struct TrinityUpgradeHead {
  int status = 0;
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray header(const QByteArray& name) const;
};
std::optional<TrinityUpgradeHead> trinityParseUpgradeHead(const QByteArray& head);

// A refused upgrade's body from the bytes after the head: the body once it is complete, none while
// more is needed (`connectionEnded` false). Throws TrinityUpgradeBodyFault when the reply is not
// application/json, passes the cap, is malformed or was cut short.
std::optional<QByteArray> trinityRefusedUpgradeBody(const TrinityUpgradeHead& head, const QByteArray& rest,
                                                    bool connectionEnded);
