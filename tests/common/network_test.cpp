/*
 * Drives the network layer against a local TestServer: plain requests, failure kinds, time and
 * size limits, downloads to disk and the rules for plain http. A test registers routes, starts a
 * coroutine task and hands it to waitFor, which runs it to its end and gives back the response or
 * throws the task's error. Routes that stall, drop, delay or answer in pieces provoke the
 * failures, so each server delay is chosen against a client limit and the two must be changed
 * together. The parser for emulator hosts is tested beside the http rules it serves. The last two
 * tests destroy a network or a clock while a request is still pending.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <malloc.h>
#include <memory>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_document_reads.h"
#include "app/common/orvo_emulator_hosts.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_network.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::TestResponse;
using orvo::test::TestServer;
using Kind = OrvoNetworkError::Kind;

class OrvoNetworkTest : public ::testing::Test {
 protected:
  // Declared before the network because the network's initializer asks it for the TLS
  // configuration. Members are destroyed in reverse, so the network also goes before the server it
  // talks to.
  TestServer server;
  OrvoNetwork network{OrvoNetworkOptions{server.clientSslConfiguration(), false}};

  // Runs the request and answers the error it failed with.
  OrvoNetworkError failureOf(QCoro::Task<OrvoHttpResponse> task) {
    try {
      orvo::test::waitFor(std::move(task));
    } catch (const OrvoNetworkError& error) {
      return error;
    }
    // The failure is recorded here, so the placeholder below cannot make a test pass even where
    // Kind::Network is the expected answer.
    ADD_FAILURE() << "request succeeded";
    return OrvoNetworkError(Kind::Network, {});
  }
};

TEST_F(OrvoNetworkTest, PostsOverTlsAndRecordsTheRequest) {
  // The route is registered without the query. The server matches on the path alone and records
  // "key=K1" separately.
  server.route("POST", "/v1/accounts:signUp", TestResponse::json(200, R"({"idToken":"t"})"));
  const OrvoHttpResponse response = orvo::test::waitFor(network.postJson(
      server.url("/v1/accounts:signUp?key=K1"), R"({"a":1})", {{"X-Client", "orvo"}}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"idToken":"t"})");
  EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
  ASSERT_EQ(server.requests().size(), 1);
  const auto request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, QStringLiteral("/v1/accounts:signUp"));
  EXPECT_EQ(request.query, QStringLiteral("key=K1"));
  EXPECT_EQ(request.body, R"({"a":1})");
  // Sent as "X-Client" and found as "x-client": header lookup ignores case. The Content-Type
  // checked next was not among the caller's headers, so postJson adds it.
  EXPECT_EQ(request.header("x-client"), "orvo");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(OrvoNetworkTest, ClassifiesFailures) {
  // 3000 bytes stay under the 4096 cap used below, so the stalled and dropped answers cannot end
  // as TooLarge. The 5000 bytes of "/oversize" do exceed it.
  QByteArray big(3000, 'x');
  TestResponse stall = TestResponse::text(200, big);
  stall.stallAfterBodyBytes = 100;
  TestResponse slowHead = TestResponse::text(200, "late");
  // Longer than the 1500 ms limit that the time-out cases get.
  slowHead.delayBeforeHeadMs = 2000;
  TestResponse drop = TestResponse::text(200, big);
  drop.dropAfterBodyBytes = 100;
  TestResponse dropAll;
  dropAll.dropWithoutAnswer = true;
  TestResponse redirect = TestResponse::text(302, "");
  // The .test domain is reserved and does not resolve, so following this redirect would end in a
  // network failure instead of status 302.
  redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://elsewhere.test/")));
  // The body is not valid UTF-8. The status must still be reported, rather than a failure to
  // decode the text.
  TestResponse badUtf8 = TestResponse::json(500, "{\"error\":\"\xff\xfe\"}");
  struct Case {
    const char* path;
    TestResponse response;
    Kind kind;
    int status;
  };
  const Case cases[] = {
      {"/stall", stall, Kind::Timeout, 0},
      {"/slow-head", slowHead, Kind::Timeout, 0},
      {"/drop-mid-body", drop, Kind::Network, 0},
      {"/drop", dropAll, Kind::Network, 0},
      {"/redirect", redirect, Kind::HttpStatus, 302},
      {"/missing", TestResponse::json(404, R"({"error":{"message":"NOT_FOUND"}})"), Kind::HttpStatus, 404},
      {"/bad", TestResponse::json(400, R"({"error":{"message":"EMAIL_EXISTS"}})"), Kind::HttpStatus, 400},
      {"/server", badUtf8, Kind::HttpStatus, 500},
      {"/oversize", TestResponse::text(200, QByteArray(5000, 'y')), Kind::TooLarge, 0},
  };
  for (const Case& c : cases) server.route("GET", c.path, c.response);
  for (const Case& c : cases) {
    // Only the cases that wait for the limit get a short one: on a slow machine an answer must
    // not turn into a time-out.
    const qint64 limit = c.kind == Kind::Timeout ? 1500 : 30000;
    const OrvoNetworkError error =
        failureOf(network.get(server.url(QString::fromLatin1(c.path) + "?key=SECRET"), {.timeoutMs = limit, .maxBodyBytes = 4096}));
    EXPECT_EQ(error.kind(), c.kind) << c.path;
    // Rows of another kind hold 0 as a filler, so the status is compared just for HttpStatus.
    if (c.kind == Kind::HttpStatus) {
      EXPECT_EQ(error.status(), c.status) << c.path;
    }
    // Timeout counts as a network failure, while an answer that arrived with a bad status or was
    // too large does not.
    EXPECT_EQ(error.isNetworkFailure(), c.kind == Kind::Network || c.kind == Kind::Timeout) << c.path;
    // The URL (and its key) never shows in the text.
    EXPECT_FALSE(error.message().contains("SECRET")) << c.path;
    EXPECT_FALSE(error.message().contains("127.0.0.1")) << c.path;
    EXPECT_FALSE(QString::fromUtf8(error.what()).contains("key=")) << c.path;
  }
  // The status failure keeps the body for the client's own sentence.
  EXPECT_EQ(failureOf(network.get(server.url("/bad"))).body(), R"({"error":{"message":"EMAIL_EXISTS"}})");
  // The redirect was not followed.
  for (const auto& request : server.requests()) EXPECT_NE(request.path, QStringLiteral("/"));
}

// Callers keep a network for one request and drop it as soon as the request has ended. The end
// may come from inside one of the reply's own signals (the cap stops a body as it arrives): the
// reply must not go with the network there.
TEST_F(OrvoNetworkTest, ACallerMayDropTheNetworkAsSoonAsItsRequestEnded) {
  // Freed memory is overwritten meanwhile, so a reply used after it went fails here every time.
  mallopt(M_PERTURB, 0xA5);
  // A scope guard: it turns the process-wide setting off again however the test ends. The pointer
  // value 1 is not dereferenced; it merely has to be non-null, because unique_ptr skips its
  // deleter for null.
  const std::unique_ptr<void, void (*)(void*)> unperturb(reinterpret_cast<void*>(1), [](void*) { mallopt(M_PERTURB, 0); });
  TestResponse dropped = TestResponse::text(200, QByteArray(3000, 'd'));
  dropped.dropAfterBodyBytes = 100;
  server.route("GET", "/oversize", TestResponse::text(200, QByteArray(5000, 'y')));
  server.route("GET", "/fine", TestResponse::text(200, "fine"));
  server.route("GET", "/missing", TestResponse::json(404, "{}"));
  server.route("GET", "/dropped", dropped);
  // The path is taken by value so that the coroutine frame owns it across the suspension. The
  // lambda's captures are not copied into that frame, so the closure has to outlive each task,
  // which it does as a local of the test.
  const auto once = [this](QString path) -> QCoro::Task<QString> {
    auto own = std::make_unique<OrvoNetwork>(OrvoNetworkOptions{server.clientSslConfiguration(), false});
    QString outcome;
    try {
      // The task is local to the try block, so it is already destroyed when the network is reset
      // below.
      QCoro::Task<OrvoHttpResponse> getting = own->get(server.url(path), {.timeoutMs = 5000, .maxBodyBytes = 4096});
      outcome = QString::fromUtf8((co_await std::move(getting)).body);
    } catch (const OrvoNetworkError& error) {
      outcome = QString::number(static_cast<int>(error.kind()));
    }
    // There is no suspension between the end of the request and this reset, so it can run while
    // the reply's signal is still on the stack. Going back to the event loop first would let the
    // reply finish, and the test would lose its point.
    own.reset();
    co_return outcome;
  };
  const struct {
    const char* path;
    QString outcome;
  } cases[] = {
      {"/oversize", QString::number(static_cast<int>(Kind::TooLarge))},
      {"/fine", QStringLiteral("fine")},
      {"/missing", QString::number(static_cast<int>(Kind::HttpStatus))},
      {"/dropped", QString::number(static_cast<int>(Kind::Network))},
  };
  // Ten rounds over four outcomes make forty networks, each created and dropped around a single
  // request.
  for (int round = 0; round < 10; ++round) {
    for (const auto& c : cases) EXPECT_EQ(orvo::test::waitFor(once(QString::fromLatin1(c.path))), c.outcome) << c.path;
  }
}

TEST_F(OrvoNetworkTest, HeadAndIdleLimitsEndOnlyATransferThatStopsMoving) {
  TestResponse lateHead = TestResponse::text(200, "late");
  // One second beyond the 2000 ms head limit set below.
  lateHead.delayBeforeHeadMs = 3000;
  TestResponse stalledBody = TestResponse::text(200, QByteArray(3000, 'x'));
  stalledBody.stallAfterBodyBytes = 100;
  TestResponse slowButMoving = TestResponse::text(200, QByteArray(600, 'x'));
  slowButMoving.pieceBytes = 100;
  slowButMoving.pieceGapMs = 100;  // 500 ms in all, never near the limits' 2 s of silence
  server.route("GET", "/late-head", lateHead);
  server.route("GET", "/stalled-body", stalledBody);
  server.route("GET", "/slow", slowButMoving);
  // A timeoutMs of 0 switches the total limit off: "/slow" takes about 500 ms and still succeeds
  // with it. What remains is the wait for the head and the silence between pieces.
  const OrvoRequestLimits limits{.timeoutMs = 0, .headTimeoutMs = 2000, .idleTimeoutMs = 2000};
  EXPECT_EQ(failureOf(network.get(server.url("/late-head"), limits)).kind(), Kind::Timeout);
  EXPECT_EQ(failureOf(network.get(server.url("/stalled-body"), limits)).kind(), Kind::Timeout);
  EXPECT_EQ(orvo::test::waitFor(network.get(server.url("/slow"), limits)).body.size(), 600);
  // The total limit still counts the whole exchange.
  EXPECT_EQ(failureOf(network.get(server.url("/slow"), {.timeoutMs = 300, .idleTimeoutMs = 2000})).kind(), Kind::Timeout);
}

TEST_F(OrvoNetworkTest, DownloadsStreamToTheTargetOnlyWhenWhole) {
  QTemporaryDir dir;
  const QString target = dir.filePath("file.bin");
  // The total limit is off here, so a stalled body is ended by the 400 ms idle limit.
  const auto download = [&](const char* route, qint64 cap = kOrvoDefaultBodyCap) {
    return network.download(server.url(QString::fromLatin1(route)), target, {{"X-Probe", "1"}},
                            {.timeoutMs = 0, .maxBodyBytes = cap, .headTimeoutMs = 2000, .idleTimeoutMs = 400});
  };
  // Hidden files are listed too, so a partial file with a leading dot would also be noticed.
  const auto leftovers = [&]() { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); };
  TestResponse chunked = TestResponse::text(200, QByteArray(1000, 'a'));
  // A chunked answer announces no length, so the cap has to be kept by counting bytes as they
  // arrive. The 1000 bytes come as 300, 300, 300 and 100.
  chunked.chunked = true;
  chunked.pieceBytes = 300;
  server.route("GET", "/whole", chunked);
  EXPECT_EQ(orvo::test::waitFor(download("/whole", 1000)).status, 200) << "exactly the cap";
  EXPECT_EQ(orvo::test::contentOf(target), QByteArray(1000, 'a'));
  // The finished file must not be readable by the group or by others.
  EXPECT_EQ(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_EQ(server.requests().last().header("x-probe"), "1");

  TestResponse dropped = TestResponse::text(200, QByteArray(3000, 'b'));
  dropped.dropAfterBodyBytes = 1000;
  TestResponse stalled = TestResponse::text(200, QByteArray(3000, 'c'));
  stalled.stallAfterBodyBytes = 1000;
  TestResponse chunkedOver = chunked;
  // One byte over the cap of 1000. The first three pieces bring 900 bytes, so the excess shows up
  // with the fourth, when most of the body has already been received.
  chunkedOver.body = QByteArray(1001, 'd');
  server.route("GET", "/dropped", dropped);
  server.route("GET", "/stalled", stalled);
  server.route("GET", "/over", chunkedOver);
  server.route("GET", "/missing", TestResponse::text(404, "no such file"));
  struct Case {
    const char* route;
    Kind kind;
    qint64 cap;
  };
  // The 4000 cap lies above the 3000-byte bodies, so a drop or a stall is not hidden behind
  // TooLarge. The 404 has a body as well, which must not end up in the target.
  for (const Case& c : {Case{"/dropped", Kind::Network, 4000}, Case{"/stalled", Kind::Timeout, 4000},
                        Case{"/over", Kind::TooLarge, 1000}, Case{"/missing", Kind::HttpStatus, 4000}}) {
    try {
      orvo::test::waitFor(download(c.route, c.cap));
      ADD_FAILURE() << c.route << " succeeded";
    } catch (const OrvoNetworkError& error) {
      EXPECT_EQ(error.kind(), c.kind) << c.route;
    }
    // These are the 1000 bytes of the first "/whole" download. A failed attempt must neither
    // truncate nor replace them.
    EXPECT_EQ(orvo::test::contentOf(target), QByteArray(1000, 'a')) << c.route << ": the earlier copy stays";
    EXPECT_EQ(leftovers(), QStringList{"file.bin"}) << c.route << ": no partial sibling is left";
  }
  // The folder must exist; nothing is requested without a place to write.
  const int before = server.requestCount();
  EXPECT_THROW(orvo::test::waitFor(network.download(server.url("/whole"), dir.filePath("none/file.bin"))), OrvoIoError);
  EXPECT_EQ(server.requestCount(), before);

  // What a killed download left goes with the next one to the same name; a live download's
  // sibling and names of any other shape (a user's own "file.bin.1.part") stay.
  const QString killed = target + QStringLiteral(".") + QString(32, u'a') + QStringLiteral(".part");
  orvoAtomicWriteFile(killed, "half");
  orvoAtomicWriteFile(target + QStringLiteral(".1.part"), "the user's");
  // This object stands for a download still in progress and has to stay in scope until the folder
  // is listed, since its existence is what sets its file apart from the killed one.
  OrvoPendingFile live(target + QStringLiteral(".") + QString(32, u'b') + QStringLiteral(".part"), OrvoFileMode::Private);
  EXPECT_EQ(orvo::test::waitFor(download("/whole", 1000)).status, 200);
  // entryList sorts by name, so "file.bin.1.part" comes before the sibling whose suffix starts
  // with "b".
  EXPECT_EQ(leftovers(), (QStringList{"file.bin", "file.bin.1.part", QFileInfo(live.path()).fileName()}));
}

TEST_F(OrvoNetworkTest, RefusesInsecureUrlsAndUntrustedServers) {
  // The loopback address is refused as well, because the fixture's network was built without
  // permission for plain http.
  for (const char* url : {"http://example.test/x", "http://127.0.0.1:1/x", "ftp://127.0.0.1/x", "not a url"}) {
    EXPECT_EQ(failureOf(network.get(QUrl(url))).kind(), Kind::Insecure) << url;
  }
  // Without the injected trust the test server's certificate is refused.
  OrvoNetwork untrusting;
  server.route("GET", "/x", TestResponse::text(200, "ok"));
  // The refused certificate is reported as Kind::Network. Insecure is the kind for a URL that is
  // turned down.
  EXPECT_EQ(failureOf(untrusting.get(server.url("/x"))).kind(), Kind::Network);
}

TEST(OrvoNetworkLoopback, PlainHttpOnlyToLoopbackWhenAsked) {
  TestServer plain(TestServer::Mode::PlainHttp);
  plain.route("GET", "/x", TestResponse::text(200, "ok"));
  // No TLS configuration is injected here; the second value is what permits plain http to
  // loopback.
  OrvoNetwork network(OrvoNetworkOptions{std::nullopt, true});
  EXPECT_EQ(orvo::test::waitFor(network.get(plain.url("/x"))).body, "ok");
  EXPECT_FALSE(network.isAllowed(QUrl("http://example.test/")));
  // "localhost" is a name whose address the resolver decides, so it does not count as loopback.
  // The last check spells ::1 in full, which has to be recognised as the same address.
  EXPECT_FALSE(network.isAllowed(QUrl("http://localhost:8080/")));
  EXPECT_TRUE(network.isAllowed(QUrl("http://[::1]:8080/")));
  EXPECT_TRUE(network.isAllowed(QUrl("http://[0:0:0:0:0:0:0:1]:8080/")));
}

// The emulator mode's value: only 127.0.0.1 and ::1 with a port, each service once, nothing else.
TEST(OrvoEmulatorHosts, AcceptsOnlyLoopbackAddressesOfTheThreeServices) {
  struct Case {
    const char* text;
    bool enabled;
    bool accepted;
    const char* identity;
    const char* documentStore;
    const char* storage;
  };
  // An empty or blank value means the mode is off and is no error. Spaces around names and values
  // are dropped. A port is required: 0 and 70000 are refused, the latter lying beyond the 65535
  // that TCP allows. An IPv6 address needs its brackets, since in "::1:9099" the port cannot be
  // told from the address.
  const Case cases[] = {
      {"", false, true, "", "", ""},
      {"  ", false, true, "", "", ""},
      {"identity=127.0.0.1:9099,firestore=127.0.0.1:8080,storage=[::1]:9199", true, true, "127.0.0.1:9099",
       "127.0.0.1:8080", "[::1]:9199"},
      {" firestore = 127.0.0.1:8080 ", true, true, "", "127.0.0.1:8080", ""},
      {"identity=localhost:9099", true, false, "", "", ""},
      {"identity=127.0.0.2:9099", true, false, "", "", ""},
      {"identity=10.0.0.1:9099", true, false, "", "", ""},
      {"identity=backend.example.test:443", true, false, "", "", ""},
      {"identity=127.0.0.1", true, false, "", "", ""},
      {"identity=127.0.0.1:0", true, false, "", "", ""},
      {"identity=127.0.0.1:70000", true, false, "", "", ""},
      {"identity=http://127.0.0.1:9099", true, false, "", "", ""},
      {"identity=user@127.0.0.1:9099", true, false, "", "", ""},
      {"identity=::1:9099", true, false, "", "", ""},
      {"functions=127.0.0.1:5001", true, false, "", "", ""},
      {"identity=127.0.0.1:9099,identity=127.0.0.1:9100", true, false, "", "", ""},
      // One refused entry refuses the whole value: nothing of it is used.
      {"identity=127.0.0.1:9099,firestore=10.0.0.1:8080", true, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const OrvoEmulatorHosts hosts = OrvoEmulatorHosts::parse(QString::fromUtf8(c.text));
    // A refused value still reads as enabled, with an error and empty authorities. That keeps a
    // mistyped setting distinct from an absent one, which is disabled and has no error.
    EXPECT_EQ(hosts.enabled, c.enabled);
    EXPECT_EQ(hosts.error.isEmpty(), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(hosts.error.startsWith(QStringLiteral("Invalid ORVO_EMULATOR_HOSTS"))) << hosts.error.toStdString();
    }
    // The authority comes back as it was written, brackets included, and is empty for a service
    // the value does not name.
    EXPECT_EQ(hosts.identity.authority(), QLatin1String(c.identity));
    EXPECT_EQ(hosts.documentStore.authority(), QLatin1String(c.documentStore));
    EXPECT_EQ(hosts.storage.authority(), QLatin1String(c.storage));
    if (!hosts.identity.isEmpty()) {
      EXPECT_EQ(hosts.identity.scheme(), QLatin1String("http"));
    }
    // The origins are what a network would be allowed to reach over plain http, so the list has to
    // be empty exactly when the value is not usable.
    EXPECT_EQ(hosts.origins().isEmpty(), !hosts.usable());
  }
}

// Plain http reaches exactly the origins the emulator mode names, and only on loopback.
TEST(OrvoNetworkLoopback, PlainHttpOnlyToTheNamedEmulatorOrigins) {
  TestServer plain(TestServer::Mode::PlainHttp);
  plain.route("GET", "/x", TestResponse::text(200, "ok"));
  // The server picks its port at run time, so the origin is built from it.
  const QString origin = QStringLiteral("127.0.0.1:%1").arg(plain.port());
  OrvoNetworkOptions options;
  // "example.test:80" is listed on purpose: the table expects it to be refused all the same, so
  // naming an origin does not lift the loopback rule.
  options.plainHttpOrigins = {origin, QStringLiteral("[::1]:8080"), QStringLiteral("example.test:80")};
  OrvoNetwork network(options);
  EXPECT_EQ(orvo::test::waitFor(network.get(plain.url("/x"))).body, "ok");
  struct Case {
    QString url;
    bool allowed;
  };
  // Host and port must both match a named origin: the server's port plus one is refused, and so is
  // [::1]:8081 beside the listed 8080. User information in front of a listed origin is refused
  // too. The https address is allowed without being listed.
  const Case cases[] = {
      {QStringLiteral("http://%1/x").arg(origin), true},
      {QStringLiteral("http://[::1]:8080/x"), true},
      {QStringLiteral("http://127.0.0.1:%1/x").arg(plain.port() + 1), false},
      {QStringLiteral("http://[::1]:8081/x"), false},
      {QStringLiteral("http://example.test:80/x"), false},
      {QStringLiteral("http://localhost:%1/x").arg(plain.port()), false},
      {QStringLiteral("http://user@%1/x").arg(origin), false},
      {QStringLiteral("https://backend.example.test/x"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(network.isAllowed(QUrl(c.url)), c.allowed) << c.url.toStdString();
  // Without the mode the same server is refused.
  OrvoNetwork plainRefused;
  EXPECT_FALSE(plainRefused.isAllowed(plain.url("/x")));
}

TEST(OrvoNetworkLoopback, LoopbackHosts) {
  for (const auto& [host, loopback] : std::vector<std::pair<QString, bool>>{
           {"127.0.0.1", true}, {"::1", true}, {"127.1.2.3", false}, {"localhost", false}, {"LOCALHOST", false},
           {"10.0.0.1", false}, {"localhost.example.test", false}, {"", false}}) {
    EXPECT_EQ(orvoIsLoopbackHost(host), loopback) << host.toStdString();
  }
}

}  // namespace

// Dropping the network drops its replies; a request still waiting must not touch its reply when its
// time limit passes afterwards.
TEST_F(OrvoNetworkTest, ALimitPassingAfterTheNetworkWentTouchesNothing) {
  TestResponse lateHead = TestResponse::text(200, "late");
  lateHead.delayBeforeHeadMs = 3000;
  server.route("GET", "/late-head", lateHead);
  auto doomed = std::make_unique<OrvoNetwork>(OrvoNetworkOptions{server.clientSslConfiguration(), false});
  // Keeps the tasks alive, so both coroutines are still waiting when the network is destroyed.
  std::vector<QCoro::Task<OrvoHttpResponse>> pending;
  // One request is bounded by the total limit and the other by the head limit, so both timers are
  // covered. Each is due at 200 ms, long before the head comes at 3000 ms.
  for (const OrvoRequestLimits limits : {OrvoRequestLimits{.timeoutMs = 200}, OrvoRequestLimits{.timeoutMs = 0, .headTimeoutMs = 200}}) {
    pending.push_back(doomed->get(server.url("/late-head"), limits));
  }
  // Both requests must have reached the server before the network goes; otherwise the test would
  // drop requests that were not yet under way.
  orvo::test::waitUntil([&] { return server.requests().size() == 2; });
  doomed.reset();
  QEventLoop loop;
  // 600 ms is enough for both 200 ms limits to pass after the reset and still too short for the
  // delayed head to arrive, so the timers are what gets exercised.
  QTimer::singleShot(600, &loop, &QEventLoop::quit);
  loop.exec();
  // Getting here without a crash is the result; there is no value to compare.
  SUCCEED();
}

// A page may go, and the clock it timed its reads by with it, while a read still waits for its
// answer: the answer, arriving in pieces that each restart the limit, then ends the read without
// touching that clock.
TEST_F(OrvoNetworkTest, APhasedSendThatOutlivesItsClockEndsAtTheAnswer) {
  auto gate = std::make_shared<orvo::test::TestGate>();
  // Three pieces of 100 bytes, 10 ms apart, give the limit several restarts after the clock has
  // gone.
  TestResponse held = TestResponse::text(200, QByteArray(300, 'x'));
  held.heldBy = gate;
  held.pieceBytes = 100;
  held.pieceGapMs = 10;
  server.route("GET", "/held", held);
  // An optional lets the test destroy the clock midway with reset(), while the variable itself
  // stays in scope.
  std::optional<OrvoFakeClock> clock(std::in_place);
  OrvoPhasedLimits limits;
  // Selects the limit that each arriving piece of the body restarts, which is the path that could
  // reach for the clock again.
  limits.bodyIdle = true;
  auto sending = orvoPhasedGet(network, *clock, server.url("/held"), {}, limits,
                               [](int status) { return OrvoNetworkError(Kind::HttpStatus, QString(), status); });
  // The read has to be waiting at the server before the clock goes. If it does not get there, the
  // rest would prove nothing, so the test stops here.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return server.requestCount() == 1; }));
  // The order matters: with the gate released first, pieces could arrive while the clock still
  // existed.
  clock.reset();
  gate->release();
  // The whole body must arrive, so the read ends with its answer and not with a time-out.
  EXPECT_EQ(orvo::test::waitFor(std::move(sending)), QByteArray(300, 'x'));
}
