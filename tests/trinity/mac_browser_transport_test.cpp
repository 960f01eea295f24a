#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/browser_test_kit.h"

using namespace orvo::test;

namespace {

const QString kCapabilities = QStringLiteral("capabilities");

// A JSON reply body of exactly `bytes` bytes.
QByteArray jsonOfSize(qsizetype bytes) {
  QByteArray body = R"({"pad":")";
  body += QByteArray(bytes - body.size() - 2, 'x');
  return body + "\"}";
}

TEST(MacBrowserTransport, RequestsCarryTheTokenAndAnswerTheReplyObject) {
  BrowserHostServer host;
  auto transport = lanTransport(host);
  const OrvoJson reply = orvo::test::waitFor(transport->request("GET", hostAddress(host, kCapabilities), kTestIdToken));
  EXPECT_EQ(reply["protocol"], "trinity.browser.v1");
  const OrvoJson created = orvo::test::waitFor(
      transport->request("POST", hostAddress(host, QStringLiteral("sessions")), kTestIdToken, OrvoJson{{"a", 1}}));
  EXPECT_EQ(created["sessionId"], "session-1");
  ASSERT_EQ(host.http().requestCount(), 2);
  const RecordedRequest post = host.http().requests().at(1);
  EXPECT_EQ(post.header("X-Firebase-Auth"), kTestIdToken.toLatin1());
  EXPECT_EQ(post.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(post.body, R"({"a":1})");
}

TEST(MacBrowserTransport, AddressesOffTheOriginAndMalformedTokensAreRefusedBeforeAnythingIsSent) {
  BrowserHostServer host;
  auto transport = lanTransport(host);
  const QUrl good = hostAddress(host, kCapabilities);
  const auto with = [&good](const std::function<void(QUrl&)>& change) {
    QUrl address = good;
    change(address);
    return address;
  };
  struct Row {
    const char* name;
    QUrl address;
    QString token;
  };
  const Row rows[] = {
      {"plain http", with([](QUrl& a) { a.setScheme(QStringLiteral("http")); }), kTestIdToken},
      {"another port", with([&host](QUrl& a) { a.setPort(host.origin().port() + 1); }), kTestIdToken},
      {"another host", with([](QUrl& a) { a.setHost(QStringLiteral("localhost")); }), kTestIdToken},
      {"user info", with([](QUrl& a) { a.setUserName(QStringLiteral("me")); }), kTestIdToken},
      {"fragment", with([](QUrl& a) { a.setFragment(QStringLiteral("f")); }), kTestIdToken},
      {"empty token", good, QString()},
      {"token with a blank", good, QStringLiteral("id token")},
      {"token above 126", good, QStringLiteral("id\u007ftoken")},
      {"token above ASCII", good, QStringLiteral("idé")},
      {"token too long", good, QString(16385, QLatin1Char('t'))},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(failureOf(transport->request("GET", row.address, row.token)), QStringLiteral("unauthorized")) << row.name;
  }
  QUrl stream = hostStreamAddress(host);
  stream.setScheme(QStringLiteral("https"));
  EXPECT_EQ(failureOf(transport->connect(stream, kTestIdToken)), QStringLiteral("unauthorized"));
  EXPECT_EQ(failureOf(transport->connect(hostStreamAddress(host), QStringLiteral("a b"))), QStringLiteral("unauthorized"));
  EXPECT_EQ(host.http().requestCount(), 0);
  // The longest token still goes.
  EXPECT_EQ(failureOf(transport->request("GET", good, QString(16384, QLatin1Char('t')))), QString());
}

TEST(MacBrowserTransport, ReplyBodiesAreCappedAndABadReplyLeavesTheTransportUnusable) {
  struct Row {
    const char* name;
    TestResponse response;
    QString failure;
    bool unusable;
  };
  TestResponse html = TestResponse::text(200, "<html></html>");
  html.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("text/html"))};
  TestResponse chunkedOver = TestResponse::json(200, jsonOfSize(65537));
  chunkedOver.chunked = true;
  chunkedOver.pieceBytes = 4096;
  const Row rows[] = {
      {"exactly 65,536 bytes", TestResponse::json(200, jsonOfSize(65536)), QString(), false},
      {"65,537 bytes", TestResponse::json(200, jsonOfSize(65537)), QStringLiteral("unknown"), true},
      {"65,537 bytes without a length", chunkedOver, QStringLiteral("unknown"), true},
      {"an HTML reply", html, QStringLiteral("unknown"), true},
      {"not an object", TestResponse::json(200, "[1]"), QStringLiteral("unknown"), false},
      {"an empty body", TestResponse::json(200, ""), QString(), false},
      {"an error reply", TestResponse::json(429, R"({"error":{"code":"capacity_reached"}})"),
       QStringLiteral("capacity_reached"), false},
  };
  for (const Row& row : rows) {
    BrowserHostServer host;
    host.http().route("GET", QStringLiteral("/probe"), row.response);
    auto transport = lanTransport(host);
    QUrl probe = host.origin();
    probe.setPath(QStringLiteral("/probe"));
    EXPECT_EQ(failureOf(transport->request("GET", probe, kTestIdToken)), row.failure) << row.name;
    EXPECT_EQ(failureOf(transport->request("GET", hostAddress(host, kCapabilities), kTestIdToken)),
              row.unusable ? QStringLiteral("disconnected") : QString())
        << row.name;
  }
}

TEST(MacBrowserTransport, ARedirectIsNotFollowed) {
  BrowserHostServer host;
  TestResponse redirect = TestResponse::json(302, "{}");
  redirect.headers.append(qMakePair(QByteArray("Location"), host.origin().toString().toLatin1() + "/elsewhere"));
  host.http().route("GET", QStringLiteral("/moved"), redirect);
  auto transport = lanTransport(host);
  QUrl moved = host.origin();
  moved.setPath(QStringLiteral("/moved"));
  EXPECT_EQ(failureOf(transport->request("GET", moved, kTestIdToken)), QStringLiteral("unknown"));
  EXPECT_EQ(host.http().requestCount(), 1);
}

TEST(MacBrowserTransport, RepliesThatStallAreAbandonedOnTheClockAfterFifteenSeconds) {
  struct Row {
    const char* name;
    TestResponse response;
  };
  TestResponse stalledHead = TestResponse::json(200, "{}");
  stalledHead.stallBeforeHead = true;
  TestResponse stalledBody = TestResponse::json(200, jsonOfSize(400));
  stalledBody.stallAfterBodyBytes = 10;
  for (const Row& row : {Row{"stalled head", stalledHead}, Row{"stalled body", stalledBody}}) {
    OrvoFakeClock clock;
    BrowserHostServer host;
    host.http().route("GET", QStringLiteral("/slow"), row.response);
    auto transport = lanTransport(host, clock);
    QUrl slow = host.origin();
    slow.setPath(QStringLiteral("/slow"));
    QString failure = QStringLiteral("pending");
    auto running = [](TrinityBrowserTransport* t, QUrl address, QString* outcome) -> QCoro::Task<void> {
      try {
        co_await t->request("GET", address, kTestIdToken);
        *outcome = QString();
      } catch (const TrinityBrowserFailure& error) {
        *outcome = error.code();
      }
    }(transport.get(), slow, &failure);
    ASSERT_TRUE(waitUntil([&] { return host.http().requestCount() == 1; })) << row.name;
    // Nothing ends it until the limit passes on the clock.
    clock.advance(TrinityBrowserWireTransport::kLimitMicros - 1000000);
    ASSERT_TRUE(waitUntil([&] { return clock.nextDueMicros().has_value(); }));
    EXPECT_EQ(failure, QStringLiteral("pending")) << row.name;
    clock.advance(TrinityBrowserWireTransport::kLimitMicros);
    ASSERT_TRUE(waitUntil([&] { return failure != QLatin1String("pending"); })) << row.name;
    EXPECT_EQ(failure, QStringLiteral("unknown")) << row.name;
    EXPECT_EQ(failureOf(transport->request("GET", hostAddress(host, kCapabilities), kTestIdToken)),
              QStringLiteral("disconnected"));
  }
}

TEST(MacBrowserTransport, ClosingKeepsOnlyTheFinalDeleteUntilRequestsAreAborted) {
  BrowserHostServer host;
  const QUrl session = hostAddress(host, QStringLiteral("sessions/session-1"));
  auto preserving = lanTransport(host);
  orvo::test::waitFor(preserving->close(true));
  EXPECT_EQ(failureOf(preserving->request("DELETE", session, kTestIdToken)), QString());
  EXPECT_EQ(failureOf(preserving->request("GET", hostAddress(host, kCapabilities), kTestIdToken)),
            QStringLiteral("disconnected"));
  orvo::test::waitFor(preserving->close());
  EXPECT_EQ(failureOf(preserving->request("DELETE", session, kTestIdToken)), QStringLiteral("disconnected"));
  EXPECT_EQ(host.http().requestCount(), 1);

  // A full close cuts a request that is waiting for its answer.
  host.deleteGate = std::make_shared<TestGate>();
  auto full = lanTransport(host);
  QString failure = QStringLiteral("pending");
  auto waiting = [](TrinityBrowserTransport* t, QUrl address, QString* outcome) -> QCoro::Task<void> {
    try {
      co_await t->request("DELETE", address, kTestIdToken);
      *outcome = QString();
    } catch (const TrinityBrowserFailure& error) {
      *outcome = error.code();
    }
  }(full.get(), session, &failure);
  ASSERT_TRUE(waitUntil([&] { return host.http().requestCount() == 2; }));
  orvo::test::waitFor(full->close());
  ASSERT_TRUE(waitUntil([&] { return failure != QLatin1String("pending"); }));
  EXPECT_EQ(failure, QStringLiteral("disconnected"));
}

TEST(MacBrowserTransport, RefusedOrSpoiledUpgradesFailAsTheirReplySays) {
  using Fault = BrowserHostServer::UpgradeFault;
  struct Row {
    const char* name;
    Fault fault;
    QString failure;
    bool unusable;
  };
  const Row rows[] = {
      {"wrong accept value", Fault::BadAccept, QStringLiteral("disconnected"), false},
      {"refused with a body", Fault::Refused, QStringLiteral("capacity_reached"), false},
      {"refused as HTML", Fault::HtmlType, QStringLiteral("unknown"), true},
      {"refused with an oversized body", Fault::OversizedBody, QStringLiteral("unknown"), true},
  };
  for (const Row& row : rows) {
    BrowserHostServer host;
    host.upgradeFault = row.fault;
    auto transport = lanTransport(host);
    EXPECT_EQ(failureOf(transport->connect(hostStreamAddress(host), kTestIdToken)), row.failure) << row.name;
    EXPECT_EQ(host.upgrades(), row.fault == Fault::BadAccept ? 1 : 0) << row.name;
    EXPECT_EQ(failureOf(transport->request("GET", hostAddress(host, kCapabilities), kTestIdToken)),
              row.unusable ? QStringLiteral("disconnected") : QString())
        << row.name;
  }
}

TEST(MacBrowserTransport, AStalledRefusalBodyIsAbandonedAfterFifteenSeconds) {
  OrvoFakeClock clock;
  BrowserHostServer host;
  host.upgradeFault = BrowserHostServer::UpgradeFault::StalledBody;
  host.refusalGate = std::make_shared<TestGate>();
  auto transport = lanTransport(host, clock);
  QString failure = QStringLiteral("pending");
  auto running = [](TrinityBrowserTransport* t, QUrl address, QString* outcome) -> QCoro::Task<void> {
    try {
      co_await t->connect(address, kTestIdToken);
      *outcome = QString();
    } catch (const TrinityBrowserFailure& error) {
      *outcome = error.code();
    }
  }(transport.get(), hostStreamAddress(host), &failure);
  // The head waits until the clock has moved one microsecond, so the body's deadline tells that
  // the client has read the head: only then is the fifteen seconds the body's own.
  ASSERT_TRUE(waitUntil([&] { return host.http().requestCount() == 1 && clock.pendingTimers() > 0; }));
  clock.advance(1);
  const qint64 bodyDue = clock.nowMicros() + TrinityBrowserWireTransport::kLimitMicros;
  host.refusalGate->release();
  ASSERT_TRUE(waitUntil([&] { return clock.nextDueMicros() == bodyDue; }));
  clock.advance(TrinityBrowserWireTransport::kLimitMicros);
  ASSERT_TRUE(waitUntil([&] { return failure != QLatin1String("pending"); }));
  EXPECT_EQ(failure, QStringLiteral("unknown"));
}

// An upgrade runs on after the transport that started it, and the clock timing it may go with
// that transport: the host's late answer then ends the upgrade without touching that clock.
TEST(MacBrowserTransport, AnUpgradeWhoseClockWentEndsAtTheHostsAnswer) {
  std::optional<OrvoFakeClock> clock(std::in_place);
  BrowserHostServer host;
  host.upgradeFault = BrowserHostServer::UpgradeFault::StalledBody;  // its head waits for the gate
  host.refusalGate = std::make_shared<TestGate>();
  auto transport = lanTransport(host, *clock);
  QString failure = QStringLiteral("pending");
  auto running = [](TrinityBrowserTransport* t, QUrl address, QString* outcome) -> QCoro::Task<void> {
    try {
      co_await t->connect(address, kTestIdToken);
      *outcome = QString();
    } catch (const TrinityBrowserFailure& error) {
      *outcome = error.code();
    }
  }(transport.get(), hostStreamAddress(host), &failure);
  ASSERT_TRUE(waitUntil([&] { return host.http().requestCount() == 1 && clock->pendingTimers() > 0; }));
  transport.reset();
  clock.reset();
  host.refusalGate->release();
  ASSERT_TRUE(waitUntil([&] { return failure != QLatin1String("pending"); }));
  EXPECT_EQ(failure, QStringLiteral("disconnected"));
}

TEST(MacBrowserTransport, OnlyOneStreamAndNoneAfterClose) {
  BrowserHostServer host;
  auto transport = lanTransport(host);
  auto stream = orvo::test::waitFor(transport->connect(hostStreamAddress(host), kTestIdToken));
  EXPECT_EQ(failureOf(transport->connect(hostStreamAddress(host), kTestIdToken)), QStringLiteral("disconnected"));
  EXPECT_EQ(host.upgrades(), 1);
  auto closed = lanTransport(host);
  orvo::test::waitFor(closed->close(true));
  EXPECT_EQ(failureOf(closed->connect(hostStreamAddress(host), kTestIdToken)), QStringLiteral("disconnected"));
  EXPECT_EQ(sendOutcome(*closed, {{"type", "tap"}}), QStringLiteral("state: Browser disconnected"));
}

TEST(MacBrowserTransport, AHostCertifiedByAnotherAuthorityIsRefused) {
  BrowserHostServer host;
  const TestCertificates other = TestCertificates::make();
  QSslConfiguration trustingOther = host.clientSslConfiguration();
  trustingOther.setCaCertificates({other.authority});
  OrvoMacBrowserTransport transport(host.origin(), trustingOther);
  EXPECT_EQ(failureOf(transport.request("GET", hostAddress(host, kCapabilities), kTestIdToken)),
            QStringLiteral("disconnected"));
  EXPECT_EQ(failureOf(transport.connect(hostStreamAddress(host), kTestIdToken)), QStringLiteral("disconnected"));
  EXPECT_EQ(host.http().requestCount(), 0);
}

TEST(MacBrowserTransport, OnlyASecureOriginMakesATransport) {
  for (const char* origin : {"http://192.168.1.2:8789", "https://", "https://u@192.168.1.2:8789",
                             "https://192.168.1.2:8789/x", "https://192.168.1.2:8789?q", "https://192.168.1.2:8789#f"}) {
    try {
      OrvoMacBrowserTransport transport{QUrl(QString::fromLatin1(origin)), QSslConfiguration()};
      ADD_FAILURE() << origin;
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Secure Mac browser origin required")) << origin;
    }
  }
  EXPECT_NO_THROW(OrvoMacBrowserTransport(QUrl(QStringLiteral("https://192.168.1.2:8789/")), QSslConfiguration()));
}

}  // namespace
