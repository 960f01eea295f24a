// libFuzzer target: the browser stream's WebSocket reading. An input is what a host sends after the
// upgrade request: the reply's head, the blank line, then frames (after a 101) or a refused reply's
// body. Nothing may crash, and the bytes must mean the same whether they come at once or in pieces.
#include <QtCore/QByteArray>
#include <QtCore/QStringDecoder>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/trinity/trinity_web_socket_wire.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool validUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decoder(bytes);
  return !decoder.hasError();
}

// The piece sizes a connection cuts the bytes into, drawn from the bytes themselves.
std::vector<qsizetype> pieces(const QByteArray& bytes) {
  std::vector<qsizetype> sizes;
  quint32 state = 2166136261u;
  for (const char c : bytes) state = (state ^ uchar(c)) * 16777619u;
  for (qsizetype left = bytes.size(); left > 0;) {
    state = state * 1103515245u + 12345u;
    const qsizetype size = std::min<qsizetype>(left, 1 + (state >> 16) % 9);
    sizes.push_back(size);
    left -= size;
  }
  return sizes;
}

using Events = std::vector<TrinityFrameEvent>;

// Reads until a fault, as the socket does; after a close frame, data frames are dropped.
void drain(TrinityFrameReader& reader, bool& closed, bool& faulted, Events& out, qsizetype cap) {
  while (!faulted) {
    TrinityFrameEvent event = reader.next(!closed);
    if (event.kind == TrinityFrameEvent::Kind::NeedMore) return;
    using Kind = TrinityFrameEvent::Kind;
    switch (event.kind) {
      case Kind::Text:
        require(validUtf8(event.payload));
        [[fallthrough]];
      case Kind::Binary:
        require(event.payload.size() <= cap);
        require(!closed);
        break;
      case Kind::Ping:
      case Kind::Pong:
        require(event.payload.size() <= 125);
        break;
      case Kind::Close:
        require(event.payload.size() <= 125 && event.payload.size() != 1);
        require(event.payload.isEmpty() ? event.code == 1005 : true);
        closed = true;
        break;
      case Kind::Fault:
        require(event.code == 1002 || event.code == 1007 || event.code == 1009);
        faulted = true;
        break;
      case Kind::NeedMore:
        break;
    }
    out.push_back(std::move(event));
  }
}

void checkFrames(const QByteArray& stream, qsizetype cap) {
  Events whole;
  {
    TrinityFrameReader reader(cap);
    bool closed = false, faulted = false;
    reader.append(stream);
    drain(reader, closed, faulted, whole, cap);
  }
  Events cut;
  {
    TrinityFrameReader reader(cap);
    bool closed = false, faulted = false;
    qsizetype at = 0;
    for (const qsizetype size : pieces(stream)) {
      if (faulted) break;
      reader.append(stream.mid(at, size));
      at += size;
      drain(reader, closed, faulted, cut, cap);
    }
  }
  require(whole.size() == cut.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    require(whole[i].kind == cut[i].kind && whole[i].code == cut[i].code && whole[i].payload == cut[i].payload);
  }
}

// A refused reply's body: what a connection that delivers it in pieces reads must be what one
// delivering it at once reads, and a body never passes the cap.
void checkRefusal(const TrinityUpgradeHead& head, const QByteArray& rest) {
  std::optional<QByteArray> whole;
  bool wholeFault = false;
  try {
    whole = trinityRefusedUpgradeBody(head, rest, true);
    require(whole.has_value());
    require(whole->size() <= 65536);
  } catch (const TrinityUpgradeBodyFault&) {
    wholeFault = true;
  }
  std::optional<QByteArray> cut;
  bool cutFault = false;
  try {
    QByteArray received;
    qsizetype at = 0;
    const std::vector<qsizetype> sizes = pieces(rest);
    if (sizes.empty()) cut = trinityRefusedUpgradeBody(head, received, true);
    for (size_t i = 0; i < sizes.size() && !cut; ++i) {
      received += rest.mid(at, sizes[i]);
      at += sizes[i];
      cut = trinityRefusedUpgradeBody(head, received, i + 1 == sizes.size());
    }
    require(cut.has_value());
  } catch (const TrinityUpgradeBodyFault&) {
    cutFault = true;
  }
  require(wholeFault == cutFault);
  if (!wholeFault) require(*whole == *cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype headEnd = input.indexOf("\r\n\r\n");
  const std::optional<TrinityUpgradeHead> head = trinityParseUpgradeHead(headEnd < 0 ? input : input.left(headEnd));
  if (headEnd < 0 || !head) return 0;
  const QByteArray rest = input.mid(headEnd + 4);
  if (head->status == 101) {
    checkFrames(rest, 1024);  // a small cap, so that the fuzzer reaches it
    checkFrames(rest, 1048576);
  } else {
    checkRefusal(*head, rest);
  }
  return 0;
}
