/*
 * Turns raw host bytes into frame events and reads the upgrade reply, keeping no socket and no
 * timing of its own. TrinityFrameReader collects bytes through append(), and next() takes one
 * frame at a time off the front, joining fragments in message_ until the last one arrives. The
 * reply functions are stateless: the caller passes all bytes gathered so far, and an empty
 * optional from the body reader asks for more. Broken framing is reported as an event with a close
 * code, a broken refused body as an exception.
 */
#include "app/trinity/trinity_web_socket_wire.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>

#include "app/trinity/trinity_browser_protocol.h"

namespace {

constexpr quint8 kFrameContinuation = 0x0;
constexpr quint8 kFrameText = 0x1;
constexpr quint8 kFrameBinary = 0x2;
constexpr quint8 kFrameClose = 0x8;
constexpr quint8 kFramePing = 0x9;
constexpr quint8 kFramePong = 0xA;

constexpr quint16 kFrameProtocolError = 1002;
constexpr quint16 kFrameNoStatus = 1005;
constexpr quint16 kFrameInvalidText = 1007;
constexpr quint16 kFrameTooBig = 1009;

bool frameTextIsUtf8(const QByteArray& bytes) {
  // Stateless makes a character cut off at the end an error instead of something to be completed
  // by a later call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);  // the decoder is lazy: converting runs it
  return !decoder.hasError();
}

}  // namespace

void TrinityFrameReader::clear() {
  buffer_.clear();
  message_.clear();
  messageOpcode_.reset();
}

TrinityFrameEvent TrinityFrameReader::fault(quint16 code) {
  // After a fault the frame borders can no longer be relied on, so the buffered bytes are not read
  // further.
  clear();
  return {TrinityFrameEvent::Kind::Fault, {}, code};
}

// Consumes nothing until a whole frame is buffered; a NeedMore answer leaves the bytes in place
// and the next call parses the same header again. Header faults are reported without waiting for
// the payload.
TrinityFrameEvent TrinityFrameReader::next(bool deliver) {
  using Kind = TrinityFrameEvent::Kind;
  while (true) {
    if (buffer_.size() < 2) return {};
    const auto* bytes = reinterpret_cast<const uchar*>(buffer_.constData());
    const bool fin = bytes[0] & 0x80;
    const quint8 rsv = bytes[0] & 0x70;
    const quint8 opcode = bytes[0] & 0x0F;
    const bool masked = bytes[1] & 0x80;
    quint64 length = bytes[1] & 0x7F;
    qsizetype headerSize = 2;
    // 126 and 127 are markers for a longer length field: 126 followed by 01 2C means 300 bytes and
    // a 4-byte header.
    if (length == 126) {
      if (buffer_.size() < 4) return {};
      length = qFromBigEndian<quint16>(bytes + 2);
      headerSize = 4;
    } else if (length == 127) {
      if (buffer_.size() < 10) return {};
      length = qFromBigEndian<quint64>(bytes + 2);
      headerSize = 10;
    }
    // A server never masks, and no extension was agreed.
    if (rsv != 0 || masked) return fault(kFrameProtocolError);
    // The high bit of the opcode marks control frames. They may arrive between the fragments of a
    // message and leave message_ untouched.
    const bool control = opcode & 0x8;
    if (control) {
      if (!fin || length > 125 || (opcode != kFrameClose && opcode != kFramePing && opcode != kFramePong)) {
        return fault(kFrameProtocolError);
      }
    } else {
      if (opcode != kFrameContinuation && opcode != kFrameText && opcode != kFrameBinary) return fault(kFrameProtocolError);
      // A continuation is accepted exactly when a message is under way, and a new text or binary
      // frame exactly when none is.
      if ((opcode == kFrameContinuation) != messageOpcode_.has_value()) return fault(kFrameProtocolError);
      // Refused on the announced length, before any of it is kept.
      if (length > quint64(maxMessageBytes_ - message_.size())) return fault(kFrameTooBig);
    }
    // By now the length is at most 125 or within the room left under the cap, so the conversions
    // to qsizetype below cannot overflow. With a cap of 1,048,576 and 1,000,000 bytes kept, a
    // fragment of 48,576 still fits and one of 48,577 was refused.
    if (quint64(buffer_.size() - headerSize) < length) return {};
    QByteArray payload = buffer_.mid(headerSize, qsizetype(length));
    buffer_.remove(0, headerSize + qsizetype(length));

    if (opcode == kFramePing) return {Kind::Ping, payload};
    if (opcode == kFramePong) return {Kind::Pong, payload};
    if (opcode == kFrameClose) {
      // A code takes two bytes, so the payload is either empty or at least that long. Bytes after
      // the code stay in the event's payload.
      if (payload.size() == 1) return fault(kFrameProtocolError);
      const quint16 code = payload.size() >= 2
                               ? qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(payload.constData()))
                               : kFrameNoStatus;
      return {Kind::Close, payload, code};
    }
    if (!deliver) continue;  // data after our close frame is dropped
    // Only the first fragment names the type: text "Hel" without the final bit and then a
    // continuation "lo" with it give one Text event, "Hello".
    if (opcode != kFrameContinuation) messageOpcode_ = opcode;
    message_ += payload;
    if (!fin) continue;
    const quint8 kind = *messageOpcode_;
    messageOpcode_.reset();
    QByteArray whole = std::exchange(message_, QByteArray());
    if (kind == kFrameText) {
      // Checked on the joined message, because a fragment border may fall inside a character.
      if (!frameTextIsUtf8(whole)) return fault(kFrameInvalidText);
      return {Kind::Text, std::move(whole)};
    }
    return {Kind::Binary, std::move(whole)};
  }
}

// ---- The upgrade reply ----

QByteArray TrinityUpgradeHead::header(const QByteArray& name) const {
  // The first field of that name wins. A missing field and an empty one both give an empty value.
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

std::optional<TrinityUpgradeHead> trinityParseUpgradeHead(const QByteArray& head) {
  // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
  if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) return std::nullopt;
  bool ok = false;
  TrinityUpgradeHead parsed;
  parsed.status = statusLine[1].toInt(&ok);
  if (!ok || statusLine[1].size() != 3) return std::nullopt;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(':');
    // Refuses a line without a colon and one with an empty name. Later colons stay part of the
    // value.
    if (colon <= 0) return std::nullopt;
    parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  return parsed;
}

namespace {

// Decodes a chunked body once it is complete; none while more is needed; throws on bad syntax.
std::optional<QByteArray> dechunkUpgradeBody(const QByteArray& raw) {
  // Starts from the first byte on each call. "5", "hello" and "0", each ended by CRLF, decode to
  // "hello".
  QByteArray body;
  qsizetype at = 0;
  while (true) {
    const qsizetype lineEnd = raw.indexOf("\r\n", at);
    if (lineEnd < 0) return std::nullopt;
    bool ok = false;
    // The size is hexadecimal, so "1A" is 26, and anything after a semicolon is ignored.
    const qint64 size = raw.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
    // Bounding the size here also keeps the sum of position and size below from overflowing.
    if (!ok || size < 0 || size > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
    at = lineEnd + 2;
    // The zero chunk completes the body; trailer lines are not waited for.
    if (size == 0) return body;
    if (raw.size() < at + size + 2) return std::nullopt;
    body += raw.mid(at, size);
    if (body.size() > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
    at += size + 2;
  }
}

}  // namespace

std::optional<QByteArray> trinityRefusedUpgradeBody(const TrinityUpgradeHead& head, const QByteArray& rest,
                                                    bool connectionEnded) {
  // Checked before any body byte is needed, so a call with empty bytes already fails on a wrong
  // type. Parameters and letter case do not count: "Application/JSON; charset=utf-8" passes.
  const QByteArray mediaType = head.header("Content-Type").split(';').value(0).trimmed().toLower();
  if (mediaType != "application/json") throw TrinityUpgradeBodyFault();
  const bool chunked = head.header("Transfer-Encoding").toLower().contains("chunked");
  std::optional<qint64> declared;
  // Chunked encoding takes precedence, and a Content-Length beside it is ignored.
  if (!chunked && !head.header("Content-Length").isEmpty()) {
    bool ok = false;
    declared = head.header("Content-Length").toLongLong(&ok);
    if (!ok || *declared < 0 || *declared > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
  }
  // A complete body counts before the cap on what came with it: how the bytes were cut into reads
  // must not decide between a body and a fault.
  if (chunked) {
    if (std::optional<QByteArray> body = dechunkUpgradeBody(rest)) return body;
    // Chunk sizes and line ends add to the raw bytes, so these may reach twice the cap while the
    // decoded body is held to the cap itself.
    if (rest.size() > kTrinityBrowserMaxReplyBytes * 2) throw TrinityUpgradeBodyFault();
  } else {
    // Bytes beyond the declared length are cut off. A declared 0 gives an empty body at once,
    // which is not the same as no answer yet.
    if (declared && rest.size() >= *declared) return rest.left(*declared);
    if (rest.size() > kTrinityBrowserMaxReplyBytes) throw TrinityUpgradeBodyFault();
  }
  if (!connectionEnded) return std::nullopt;
  if (declared || chunked) throw TrinityUpgradeBodyFault();  // cut short
  return rest;  // the body ran to the end of the connection
}
