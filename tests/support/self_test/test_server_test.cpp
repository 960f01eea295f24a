// The loopback server itself: routing, slow and chunked bodies, a stalled head and the log.
#include <gtest/gtest.h>

#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/self_test/self_test_client.h"

namespace orvo::test {
namespace {

// "/v1/items/fixed" matches both prefixes and two exact routes, so its "exact" answer shows two
// rules at once: an exact route wins over a prefix, and the second registration of a path replaces
// the first.
TEST(TestServerSelfTest, ExactRoutesBeatTheLongestPrefixAndLaterRoutesReplace) {
  TestServer server;
  server.routePrefix("GET", QStringLiteral("/v1/"), [](const RecordedRequest&) { return TestResponse::text(200, "short"); });
  server.routePrefix("GET", QStringLiteral("/v1/items/"), [](const RecordedRequest& r) {
    return TestResponse::text(200, "long " + r.rawPath + " " + r.queryItem(QStringLiteral("q")).toUtf8());
  });
  server.route("GET", QStringLiteral("/v1/items/fixed"), TestResponse::text(200, "first"));
  server.route("GET", QStringLiteral("/v1/items/fixed"), TestResponse::text(200, "exact"));
  const auto get = [&](const QString& path) {
    return fetch(server.clientSslConfiguration(), "GET", server.url(path)).body;
  };
  EXPECT_EQ(get(QStringLiteral("/v1/other")), "short");
  // The request carries an encoded slash. rawPath keeps it as "a%2Fb", while the query value is
  // decoded, so "x%20y" comes back as "x y".
  EXPECT_EQ(get(QStringLiteral("/v1/items/a%2Fb?q=x%20y")), "long /v1/items/a%2Fb x y");
  EXPECT_EQ(get(QStringLiteral("/v1/items/fixed")), "exact");
  EXPECT_EQ(fetch(server.clientSslConfiguration(), "GET", server.url(QStringLiteral("/nowhere"))).status, 404);
  // The 404 request counts too: requests no route answers are logged like the others. This is an
  // ASSERT because the lines below index the second entry.
  ASSERT_EQ(server.requestCount(), 4);
  EXPECT_EQ(server.requests()[1].path, QStringLiteral("/v1/items/a/b"));
  EXPECT_EQ(server.requests()[1].rawPath, "/v1/items/a%2Fb");
}

TEST(TestServerSelfTest, SlowAndChunkedBodiesArriveWhole) {
  TestServer server;
  const QByteArray body(10000, 'q');
  for (const bool chunked : {false, true}) {
    TestResponse slow = TestResponse::text(200, body);
    // 10000 bytes in pieces of 1500 make six full pieces and a last one of 1000, so the client has
    // to join several reads, the last one short.
    slow.pieceBytes = 1500;
    slow.pieceGapMs = 5;
    slow.chunked = chunked;
    // The second pass registers the same path again and relies on the later route replacing the
    // earlier one.
    server.route("GET", QStringLiteral("/slow"), slow);
    const Fetched fetched = fetch(server.clientSslConfiguration(), "GET", server.url(QStringLiteral("/slow")));
    EXPECT_EQ(fetched.body, body) << "chunked " << chunked;
    EXPECT_EQ(fetched.header("transfer-encoding").isEmpty(), !chunked);
  }
}

TEST(TestServerSelfTest, StalledHeadAndStalledBodyAreAbandonedByTheClient) {
  TestServer server;
  TestResponse silent;
  silent.stallBeforeHead = true;
  server.route("GET", QStringLiteral("/silent"), silent);
  TestResponse partial = TestResponse::text(200, QByteArray(100, 'p'));
  partial.stallAfterBodyBytes = 10;
  server.route("GET", QStringLiteral("/partial"), partial);
  // Both fetches give up after 2 s: long enough for the handshake and the request to reach the
  // server on a busy machine (the server counts only requests it has read).
  const Fetched head = fetch(server.clientSslConfiguration(), "GET", server.url(QStringLiteral("/silent")), {}, {}, 2000);
  // Status 0 stands for no status line received, as the server never sends a head.
  EXPECT_EQ(head.status, 0);
  EXPECT_EQ(head.error, QNetworkReply::OperationCanceledError);
  const Fetched body = fetch(server.clientSslConfiguration(), "GET", server.url(QStringLiteral("/partial")), {}, {}, 2000);
  // The head and 10 of the 100 bytes went out before the stall, so the status looks fine and only
  // the error tells that the body is incomplete.
  EXPECT_EQ(body.status, 200);
  EXPECT_NE(body.error, QNetworkReply::NoError);
  // The server may notice the dropped connections only after fetch has returned, hence the wait.
  // Its result is not checked, as the line below reports the actual count.
  waitUntil([&] { return server.abandoned() == 2; });
  EXPECT_EQ(server.abandoned(), 2);
}

TEST(TestServerSelfTest, PlainHttpAndTheRequestLog) {
  TestServer server(TestServer::Mode::PlainHttp);
  server.route("POST", QStringLiteral("/echo"), [](const RecordedRequest& r) { return TestResponse::text(201, r.body); });
  EXPECT_EQ(server.url(QStringLiteral("/echo")).scheme(), QStringLiteral("http"));
  // Plain HTTP needs no certificate settings, so an empty configuration is passed.
  const Fetched fetched = fetch({}, "POST", server.url(QStringLiteral("/echo")), "hello", {{"X-Token", "t1"}});
  EXPECT_EQ(fetched.status, 201);
  EXPECT_EQ(fetched.body, "hello");
  ASSERT_EQ(server.requestCount(), 1);
  EXPECT_EQ(server.requests()[0].method, "POST");
  // Sent as "X-Token" and found as "x-token": the log's lookup does not depend on the case the
  // client used.
  EXPECT_EQ(server.requests()[0].header("x-token"), "t1");
  server.clearRequests();
  EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace
}  // namespace orvo::test
