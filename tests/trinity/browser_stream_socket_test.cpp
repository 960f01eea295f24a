/*
 * Runs a LAN browser transport against a loopback host and plays the host's side of the WebSocket
 * by hand, frame by frame. Most tests open a connection through one fixture, send from the host's
 * peer, wait, then compare what the stream's signals delivered with what the peer recorded coming
 * back. Waiting comes before each comparison because both ends work asynchronously. The last test
 * needs no socket: it feeds bytes directly to the parser of refused upgrade replies.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/trinity/trinity_browser_protocol.h"
#include "app/trinity/trinity_web_socket.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/browser_test_kit.h"

using namespace orvo::test;

namespace {

// A stream opened over the LAN transport, with what it delivered.
struct OpenStream {
  // Declared before the transport because lanTransport(host) reads it during initialization; in
  // reverse order, the transport is then destroyed before the host.
  BrowserHostServer host;
  std::unique_ptr<OrvoMacBrowserTransport> transport = lanTransport(host);
  std::shared_ptr<TrinityBrowserStream> stream;
  QStringList texts;
  QList<QByteArray> payloads;
  QString failure;
  bool ended = false;

  // The handlers capture this, so the object must stay where it was built. They are attached only
  // after connect finishes, which loses nothing because the tests send their first frame after
  // construction.
  OpenStream() {
    stream = orvo::test::waitFor(transport->connect(hostStreamAddress(host), kTestIdToken));
    QObject::connect(stream.get(), &TrinityBrowserStream::textReceived, [this](const QString& t) { texts << t; });
    QObject::connect(stream.get(), &TrinityBrowserStream::payloadReceived,
                     [this](const OrvoBrowserFramePayload& p) { payloads << p.bytes(); });
    QObject::connect(stream.get(), &TrinityBrowserStream::failed, [this](const QString& code) { failure = code; });
    QObject::connect(stream.get(), &TrinityBrowserStream::ended, [this]() { ended = true; });
    // A constructor cannot use a fatal ASSERT, so the result is dropped here and each test checks
    // host.stream() before using it.
    waitUntil([this] { return host.stream() != nullptr; });
  }
  bool over() const { return ended || !failure.isEmpty(); }
};

TEST(BrowserStreamSocket, DeliversTextsBinariesAndFragmentedMessagesInOrderAndAnswersPings) {
  OpenStream open;
  ASSERT_NE(open.host.stream(), nullptr);
  TestWebSocketPeer& peer = *open.host.stream();
  const QByteArray large(70000, 'x');  // a 64-bit length field
  peer.sendText(R"({"type":"loading"})");
  peer.sendBinary("\x01\x02\x03");
  // The second cut falls inside the string "ack", so no fragment is JSON by itself and only the
  // joined message can match.
  peer.sendFragments(false, {"{\"type\":", "\"a", "ck\"}"});
  peer.sendPing("are-you-there");
  // Fragments of 300 and 69,700 bytes: the first exceeds the 125-byte short length, the second the
  // 65,535 that a 16-bit length can hold.
  peer.sendFragments(true, {large.left(300), large.mid(300)});
  peer.sendText(QString::fromUtf8("{\"t\":\"é\"}").toUtf8());
  // Texts and payloads collect in separate lists, so order is checked within each kind, not
  // between a text and a binary message.
  ASSERT_TRUE(waitUntil([&] { return open.texts.size() == 3 && open.payloads.size() == 2; }));
  EXPECT_EQ(open.texts, (QStringList{R"({"type":"loading"})", R"({"type":"ack"})", QString::fromUtf8("{\"t\":\"é\"}")}));
  EXPECT_EQ(open.payloads, (QList<QByteArray>{"\x01\x02\x03", large}));
  ASSERT_TRUE(waitUntil([&] { return !peer.pongs().isEmpty(); }));
  EXPECT_EQ(peer.pongs().first(), "are-you-there");

  open.transport->send({{"type", "tap"}, {"x", 1}});
  ASSERT_TRUE(waitUntil([&] { return !peer.texts().isEmpty(); }));
  EXPECT_EQ(peer.texts().first(), R"({"type":"tap","x":1})");
  // WebSocket clients must mask their frames; by now the peer has received both a pong and a text
  // to judge by.
  EXPECT_FALSE(peer.unmaskedSeen());
  EXPECT_FALSE(open.over());
}

TEST(BrowserStreamSocket, ProtocolFaultsEndTheStreamWithTheirCloseCode) {
  struct Row {
    const char* name;
    std::function<void(TestWebSocketPeer&)> fault;
    // The close code the host must receive from the client.
    quint16 code;
  };
  // The first byte of a frame holds the final-fragment bit 0x80, the reserved bits and the opcode:
  // 0x81 is a whole text, 0xC1 adds a reserved bit, and 0x09 is a ping without the final bit.
  const Row rows[] = {
      {"masked server frame", [](TestWebSocketPeer& p) { p.sendRawFrame(0x81, "{}", true); }, 1002},
      {"reserved bit", [](TestWebSocketPeer& p) { p.sendRawFrame(0xC1, "{}"); }, 1002},
      {"unknown opcode", [](TestWebSocketPeer& p) { p.sendRawFrame(0x83, "{}"); }, 1002},
      {"continuation without a start", [](TestWebSocketPeer& p) { p.sendRawFrame(0x80, "{}"); }, 1002},
      {"fragmented ping", [](TestWebSocketPeer& p) { p.sendRawFrame(0x09, "x"); }, 1002},
      {"ping over 125 bytes", [](TestWebSocketPeer& p) { p.sendRawFrame(0x89, QByteArray(126, 'p')); }, 1002},
      {"text that is not UTF-8", [](TestWebSocketPeer& p) { p.sendText("\xff\xfe"); }, 1007},
      // Refused on the announced length alone: none of the 2 MiB is ever sent.
      {"announced above the cap", [](TestWebSocketPeer& p) { p.sendRawFrame(0x82, {}, false, 2u << 20); }, 1009},
      {"fragments passing the cap",
       [](TestWebSocketPeer& p) {
         // Stops 100 bytes below the cap, so the 101 announced next make the total one byte too
         // long, though neither frame exceeds the cap alone.
         p.sendRawFrame(0x02, QByteArray(kTrinityMaxStreamMessageBytes - 100, 'a'));
         p.sendRawFrame(0x80, {}, false, 101);
       },
       1009},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fault ends the stream, so each row needs a fresh connection.
    OpenStream open;
    ASSERT_NE(open.host.stream(), nullptr);
    row.fault(*open.host.stream());
    ASSERT_TRUE(waitUntil([&] { return open.over(); }));
    // Listeners get the same code for every fault; only the host learns which rule was broken.
    EXPECT_EQ(open.failure, QStringLiteral("disconnected"));
    ASSERT_TRUE(waitUntil([&] { return open.host.stream()->closeCode().has_value(); }));
    EXPECT_EQ(*open.host.stream()->closeCode(), row.code);
    EXPECT_TRUE(open.payloads.isEmpty());
    EXPECT_EQ(sendOutcome(*open.transport, {{"type", "tap"}}), QStringLiteral("state: Browser disconnected"));
  }
}

TEST(BrowserStreamSocket, TheHostsCloseEndsTheStreamAndIsAnswered) {
  for (const quint16 code : {quint16(1000), quint16(1008)}) {
    OpenStream open;
    ASSERT_NE(open.host.stream(), nullptr);
    open.host.stream()->sendClose(code);
    ASSERT_TRUE(waitUntil([&] { return open.over(); }));
    // Even 1008, a policy refusal, counts as an end and not a failure when the host closes with a
    // proper frame.
    EXPECT_TRUE(open.ended) << code;
    EXPECT_TRUE(open.failure.isEmpty()) << code;
    ASSERT_TRUE(waitUntil([&] { return open.host.stream()->closeCode().has_value(); }));
    EXPECT_EQ(*open.host.stream()->closeCode(), code);
  }
}

TEST(BrowserStreamSocket, CloseSendsOneNormalCloseAndEveryCallAnswersTheSame) {
  OpenStream open;
  ASSERT_NE(open.host.stream(), nullptr);
  orvo::test::waitFor(open.transport->close());
  orvo::test::waitFor(open.transport->close());
  // Accepting a null stream ends the wait early; the next assertion then reports it before
  // anything is dereferenced.
  ASSERT_TRUE(waitUntil([&] { return !open.host.stream() || !open.host.stream()->isConnected(); }));
  ASSERT_NE(open.host.stream(), nullptr);
  EXPECT_EQ(open.host.stream()->closeCode(), std::optional<quint16>(1000));
  EXPECT_EQ(open.host.stream()->closeFrames(), 1);
  // Closing is final: the same transport cannot connect again.
  EXPECT_EQ(failureOf(open.transport->connect(hostStreamAddress(open.host), kTestIdToken)), QStringLiteral("disconnected"));
}

TEST(BrowserStreamSocket, AHostThatNeverAnswersTheCloseIsCutOffAfterTheGraceTime) {
  OrvoFakeClock clock;
  BrowserHostServer host;
  auto transport = lanTransport(host, clock);
  auto stream = orvo::test::waitFor(transport->connect(hostStreamAddress(host), kTestIdToken));
  ASSERT_TRUE(waitUntil([&] { return host.stream() != nullptr; }));
  // The host reads nothing more: its side of the handshake never comes.
  host.stream()->answerClose = false;
  bool closed = false;
  // The pointers are parameters, not captures: a coroutine copies its parameters into its frame,
  // while captures would die with this temporary lambda at the end of the statement.
  auto closing = [](TrinityBrowserTransport* closingTransport, bool* done) -> QCoro::Task<void> {
    co_await closingTransport->close();
    *done = true;
  }(transport.get(), &closed);
  // The grace timer must exist before the clock advances, or the advance would not count towards
  // it. Checking closed as well lets an early finish fail at the next line instead of timing out.
  ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0 || closed; }));
  EXPECT_FALSE(closed);
  clock.advance(TrinityWebSocket::kCloseGraceMicros);
  EXPECT_TRUE(waitUntil([&] { return closed; }));
}

}  // namespace

// A refused upgrade's body means the same however the connection cuts its bytes into reads: read
// at once or a byte at a time, each reply gives one body or one fault. (A complete body followed
// by more than the cap in the same read used to be a fault, and the same bytes in small reads a
// body.)
TEST(BrowserStreamUpgradeReply, ARefusedBodyIsTheSameHoweverItsBytesArrive) {
  const QByteArray json = "Content-Type: application/json\r\n";
  const QByteArray beyondTheCap(kTrinityBrowserMaxReplyBytes * 2 + 10, ' ');
  struct Row {
    const char* name;
    QByteArray fields;
    QByteArray rest;
    std::optional<QByteArray> body;  // none: a fault
  };
  const Row rows[] = {
      {"declared length", json + "Content-Length: 13\r\n", R"({"error":"x"})", QByteArray(R"({"error":"x"})")},
      {"declared length, more after it", json + "Content-Length: 2\r\n", "{}" + beyondTheCap, QByteArray("{}")},
      {"chunked", json + "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", QByteArray("{}")},
      {"chunked, more after its end", json + "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n" + beyondTheCap,
       QByteArray("{}")},
      {"to the end of the connection", json, "[1]", QByteArray("[1]")},
      {"to the end, past the cap", json, beyondTheCap, std::nullopt},
      {"cut short", json + "Content-Length: 20\r\n", "{}", std::nullopt},
      {"not json", "Content-Type: text/html\r\nContent-Length: 2\r\n", "{}", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<TrinityUpgradeHead> head = trinityParseUpgradeHead("HTTP/1.1 403 Forbidden\r\n" + row.fields);
    ASSERT_TRUE(head);
    // Passing true says the connection has ended, so a body still incomplete can no longer be
    // completed.
    const auto atOnce = [&]() -> std::optional<QByteArray> {
      try {
        return trinityRefusedUpgradeBody(*head, row.rest, true);
      } catch (const TrinityUpgradeBodyFault&) {
        return std::nullopt;
      }
    };
    const auto byteByByte = [&]() -> std::optional<QByteArray> {
      try {
        QByteArray received;
        for (qsizetype i = 0; i < row.rest.size(); ++i) {
          received += row.rest[i];
          // Only the last byte is marked as the end. With a declared length of 2, "{}" gives its
          // body at the second byte, and the excess after it is never passed in.
          if (auto body = trinityRefusedUpgradeBody(*head, received, i + 1 == row.rest.size())) return body;
        }
        return trinityRefusedUpgradeBody(*head, received, true);
      } catch (const TrinityUpgradeBodyFault&) {
        return std::nullopt;
      }
    };
    EXPECT_EQ(atOnce(), row.body);
    EXPECT_EQ(byteByByte(), row.body);
  }
}
