// The Helix client against the functions host: request maps, the same-account rule after every
// wait, and the ranged download with its URL, size and range checks and its faults.
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/helix/orvo_helix_client.h"
#include "app/helix/orvo_helix_envelope.h"
#include "tests/support/orvo_helix_backend.h"
#include "tests/support/orvo_reply_watch.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;
using orvo::test::HelixBackend;

namespace {

// Runs the task to its end and turns the outcome into text, so one comparison checks both that the
// call failed and why. A call that wrongly works gives "succeeded", which matches no expected
// message. Exceptions other than OrvoError pass through and fail the test.
template <typename T>
QString failureOfCall(QCoro::Task<T>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("succeeded");
}

// Member order matters here: the backend takes the clock, and helix takes the backend and the
// server, so each is declared after what it uses. The auth controller holds a pointer to the clock
// and comes later still, so it is destroyed first.
class HelixClientTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  orvo::test::FakeFirebaseBackend functions{clock};
  orvo::test::TestServer server;
  HelixBackend helix{functions, server};
  std::unique_ptr<OrvoAuthController> auth;
  QString uid;
  inline static const QString password = QStringLiteral("correct horse");

  // The server must answer and the accounts must exist before the sign-in at the end. Alice is the
  // account the tests start with, and her uid is kept for the envelope identities; bob is there to
  // switch to.
  void SetUp() override {
    functions.serveOn(server);
    uid = functions.addAccount(email("alice"), password).uid;
    functions.addAccount(email("bob"), password);
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(server);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    signIn("alice");
  }
  static QString email(const char* name) {
    return QLatin1String(name) + u'@' + QLatin1String(orvo::test::FakeFirebaseBackend::kDomain);
  }
  // The assertion leaves only this helper, so after a failed sign-in the calling test still runs
  // on, with the failure recorded. Calling it while somebody is signed in switches the account.
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), password))); }
  // Each call makes a new client, tied to the account signed in at that moment. A test about an
  // account change must therefore keep one client, or one running task, across the switch.
  OrvoHelixClient client() { return OrvoHelixClient::auth(auth.get(), &clock); }

  // A protected cloud item whose envelope the download serves; the unlock reply for it.
  ordered_json cloudItem(const QByteArray& plain, const QString& id = QStringLiteral("c1")) {
    // The reference is to the backend's own item, so the assignments below change what it serves.
    HelixBackend::Item& item = helix.item(QStringLiteral("cloud"), id);
    item.key = QByteArray(32, '\x11');
    // For c1 this is the uid followed by ":cloud:c1". Its length matters too, because the envelope
    // is the plain size plus the identity length plus 40 bytes.
    item.identity = uid + QStringLiteral(":cloud:") + id;
    item.bytes = plain.size();
    // Key and identity must be set before this line, since the envelope is encrypted with both.
    item.envelope = orvo::test::waitFor(OrvoHelixEnvelope::encrypt(plain, OrvoHelixKey(item.key), item.identity));
    item.status = {{"protected", true}, {"layers", {1}}};
    // Asking the backend for the unlock, rather than building the reply by hand, gives the tests a
    // map that download accepts and that they can then spoil one field at a time.
    return orvo::test::waitFor(client().request(QStringLiteral("unlock"), {QStringLiteral("cloud"), id},
                                                {{"proof", {{"password", "p"}}}}));
  }
};

}  // namespace

TEST_F(HelixClientTest, RequestsCarryOperationTargetAndExtras) {
  // The refusal comes from making the client, before there is any request to wait for, so it is
  // caught here and not by failureOfCall.
  const auto signedOutClient = [] {
    try {
      OrvoHelixClient::auth(OrvoAuthController::signedOut().get());
    } catch (const OrvoStateError& error) {
      return error.message();
    }
    return QStringLiteral("succeeded");
  };
  EXPECT_EQ(signedOutClient(), "Sign in to use Helix.");
  const ordered_json reply = orvo::test::waitFor(
      client().request(QStringLiteral("respond"), {QStringLiteral("local"), QStringLiteral("f1")},
                       {{"incidentId", "i1"}, {"wasMe", true}}));
  EXPECT_EQ(reply.dump(), R"({"suspended":false})");
  ASSERT_EQ(helix.calls(QStringLiteral("respond")).size(), 1);
  // The extras stand beside operation and target at the top level, not in a map of their own.
  // Comparing the dump fixes the order of the keys as well.
  EXPECT_EQ(helix.calls(QStringLiteral("respond"))[0].data.dump(),
            R"({"operation":"respond","target":{"kind":"local","id":"f1"},"incidentId":"i1","wasMe":true})");

  // The call itself works, but its result is a list and not an object, which the client reports as
  // an unavailable service.
  helix.scripted[QStringLiteral("status")] = {orvo::test::FunctionReply::result(ordered_json::array())};
  EXPECT_EQ(failureOfCall(client().request(QStringLiteral("status"), {QStringLiteral("cloud"), QStringLiteral("c")})),
            "Helix service unavailable.");
}

// The reply is delayed so that the switch to bob falls inside the wait. The client then drops a
// reply that is otherwise good, and it refuses later requests too: it stays with the account it
// was made for.
TEST_F(HelixClientTest, AReplyAfterAnAccountChangeIsDropped) {
  helix.scripted[QStringLiteral("status")] = {
      orvo::test::FunctionReply::result({{"protected", true}}).delayed(400)};
  OrvoHelixClient bound = client();
  // A QCoro task runs at once up to its first wait, so the request starts under alice although
  // nothing waits for it yet.
  QCoro::Task<ordered_json> asking = bound.request(QStringLiteral("status"), {QStringLiteral("cloud"), QStringLiteral("c")});
  signIn("bob");
  EXPECT_EQ(failureOfCall(std::move(asking)), "Account changed.");
  EXPECT_EQ(failureOfCall(bound.request(QStringLiteral("status"), {})), "Account changed.");
  EXPECT_FALSE(bound.sameAccount());
}

TEST_F(HelixClientTest, DownloadsInRanges) {
  QByteArray plain;
  // The plain text is 2,621,447 bytes, two and a half MiB plus 7. With the identity and 40 bytes
  // added it stays under 3 MiB, so ranges of 1 MiB make three requests. The pattern repeats every
  // 253 bytes, which does not divide 1 MiB, so ranges joined in the wrong order could not give the
  // same bytes.
  for (int i = 0; i < (5 << 19) + 7; ++i) plain.append(char(i % 253));
  const ordered_json unlock = cloudItem(plain);
  EXPECT_EQ(orvo::test::waitFor(client().download(unlock)), plain);
  const QList<orvo::test::RecordedRequest> requests = helix.downloads();
  // Stops the test on a wrong count, as the loop below indexes three requests.
  ASSERT_EQ(requests.size(), 3);
  const QString grant = QString::fromStdString(unlock["grant"].get<std::string>());
  const qint64 offsets[] = {0, 1 << 20, 2 << 20};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].queryItem(QStringLiteral("offset")), QString::number(offsets[i]));
    EXPECT_EQ(requests[i].queryItem(QStringLiteral("file")), "1");
    EXPECT_TRUE(requests[i].header("authorization").startsWith("Bearer "));
    EXPECT_EQ(requests[i].header("x-orvo-helix-grant"), grant.toUtf8());
    // The position travels in the offset query item alone; the standard Range header stays unused.
    EXPECT_TRUE(requests[i].header("range").isEmpty());
  }

  // A zero-byte file is one range of identity length + 40 bytes.
  server.clearRequests();
  const ordered_json empty = cloudItem({}, QStringLiteral("c0"));
  EXPECT_EQ(orvo::test::waitFor(client().download(empty)), QByteArray());
  EXPECT_EQ(helix.downloads().size(), 1);
}

// Each case replaces one field of a working unlock reply, so the refusal can only come from that
// field.
TEST_F(HelixClientTest, RefusesForeignUrlsAndBadSizes) {
  const ordered_json unlock = cloudItem("some bytes");
  const QString base = server.url(QString()).toString();
  const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
  struct Case {
    const char* field;
    ordered_json value;
    QString expected;
  };
  const std::string good = unlock["url"].get<std::string>();
  // The URLs differ from the expected one in a single part each: host name, port, user info, a
  // slash at the end, path or scheme. The size 67108865 is one byte over 64 MiB, and 10.0 is
  // refused although it is whole, because it is not a JSON integer.
  const Case cases[] = {
      {"url", ("https://localhost:" + std::to_string(server.port()) + "/orvoHelixDownload"), "Invalid protected download."},
      {"url", ("https://127.0.0.1:8443/orvoHelixDownload"), "Invalid protected download."},
      {"url", ("https://user:pw@" + host.toStdString() + "/orvoHelixDownload"), "Invalid protected download."},
      {"url", ("https://" + host.toStdString() + "/orvoHelixDownload/"), "Invalid protected download."},
      {"url", ("https://" + host.toStdString() + "/other"), "Invalid protected download."},
      {"url", ("http://" + host.toStdString() + "/orvoHelixDownload"), "Invalid protected download."},
      {"url", nullptr, "Invalid protected download."},
      {"bytes", 67108865, "Invalid protected file."},
      {"bytes", -1, "Invalid protected file."},
      {"bytes", 10.0, "Invalid protected file."},
      {"bytes", "10", "Invalid protected file."},
      {"identity", std::string(513, 'i'), "Invalid protected file."},
      {"identity", 5, "Invalid protected file."},
      {"key", "AAAA", "Invalid protected file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value.dump());
    ordered_json changed = unlock;
    changed[c.field] = c.value;
    EXPECT_EQ(failureOfCall(client().download(changed)), c.expected);
  }
  // No request was made for any case, so the checks come before the token or the grant is sent.
  EXPECT_EQ(helix.downloads().size(), 0);
  // A search limited to position 0 is a "starts with" test. It shows that the backend's real URL
  // lies under the server's address, the one the cases above vary.
  EXPECT_EQ(good.rfind(base.toStdString(), 0), 0u);
}

TEST_F(HelixClientTest, RangeFaults) {
  struct Case {
    HelixBackend::DownloadFault fault;
    // The number of good ranges to serve before the fault.
    int after;
    QString expected;
  };
  const Case cases[] = {
      {HelixBackend::DownloadFault::okInsteadOfPartial, 0, "Protected file unavailable."},
      {HelixBackend::DownloadFault::badRangeStart, 0, "Invalid protected chunk."},
      {HelixBackend::DownloadFault::badRangeStart, 1, "Invalid protected chunk."},
      {HelixBackend::DownloadFault::oversizedChunk, 0, "Invalid protected chunk."},
      // A body past its range would run over the envelope; one short of it leaves a gap.
      {HelixBackend::DownloadFault::longBody, 0, "Protected chunk too large."},
      {HelixBackend::DownloadFault::longBody, 2, "Protected chunk too large."},
      {HelixBackend::DownloadFault::shortBody, 0, "Incomplete protected chunk."},
      {HelixBackend::DownloadFault::shortBody, 1, "Incomplete protected chunk."},
  };
  // The envelope has at least 340 bytes, so pieces of 64 bytes make at least six ranges and a
  // fault after the second is still reached.
  helix.chunkBytes = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    const ordered_json unlock = cloudItem(QByteArray(300, 'z'));
    helix.fault = c.fault;
    // The backend counts downloads over the whole test, so the ranges of earlier cases are added.
    // With three requests already made and after at 1, four are served well and the fifth is
    // faulty.
    helix.faultAfterChunks = c.after + helix.downloads().size();
    EXPECT_EQ(failureOfCall(client().download(unlock)), c.expected);
    helix.fault = HelixBackend::DownloadFault::none;
  }
  // A total that is not bytes + identity length + 40.
  ordered_json unlock = cloudItem(QByteArray(300, 'z'));
  // The client now expects one byte more than the envelope has, which was built from 300 bytes, so
  // the stated total gives the mismatch away.
  unlock["bytes"] = 301;
  EXPECT_EQ(failureOfCall(client().download(unlock)), "Invalid protected chunk.");
}

TEST_F(HelixClientTest, ARedirectNeverForwardsTheToken) {
  orvo::test::TestServer elsewhere;
  helix.redirectTo = elsewhere.url(QStringLiteral("/steal"));
  helix.fault = HelixBackend::DownloadFault::redirect;
  const ordered_json unlock = cloudItem("secret");
  EXPECT_EQ(failureOfCall(client().download(unlock)), "Protected file unavailable.");
  // The second server sees no request at all, so neither the token nor the grant reaches it; the
  // redirect is simply a failed answer.
  EXPECT_EQ(elsewhere.requestCount(), 0);
}

// The limit is checked from both sides on the fake clock: at 29 seconds the download still waits,
// at 31 it has failed. Both a missing head and a body that stops midway must end this way.
TEST_F(HelixClientTest, StallsEndAfter30Seconds) {
  for (const auto fault : {HelixBackend::DownloadFault::stallHead, HelixBackend::DownloadFault::stallBody}) {
    SCOPED_TRACE(static_cast<int>(fault));
    const ordered_json unlock = cloudItem(QByteArray(4000, 's'));
    helix.fault = fault;
    // Aims the fault at the very next request, whatever the previous round has already used.
    helix.faultAfterChunks = helix.downloads().size();
    orvo::test::ReplyWatch watch;
    QCoro::Task<QByteArray> downloading = client().download(unlock);
    // The clock moves only once the client waits in the stall: for the head, from its request on;
    // for the body, once it took the bytes sent before it (one piece on the loopback).
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      if (fault == HelixBackend::DownloadFault::stallBody) return watch.bodyTaken();
      return helix.downloads().size() == helix.faultAfterChunks + 1;
    }));
    clock.advanceSeconds(29);
    QTest::qWait(50);  // time for a wrong end or a second request
    EXPECT_EQ(helix.downloads().size(), helix.faultAfterChunks + 1);
    clock.advanceSeconds(2);
    EXPECT_EQ(failureOfCall(std::move(downloading)), "The service did not answer in time.");
    helix.fault = HelixBackend::DownloadFault::none;
  }
}

// A download runs on after the page that started it, and the clock timing its stalls may go
// first: the download then ends with its body, under the transfer's own limit alone.
TEST_F(HelixClientTest, ADownloadThatOutlivesItsClockEndsWithItsBody) {
  const QByteArray plain(300, 'o');
  const ordered_json unlock = cloudItem(plain);
  helix.fault = HelixBackend::DownloadFault::slowBody;
  // A clock of its own, held in an optional, can be destroyed in mid-download, while the auth
  // controller goes on using the fixture's clock.
  std::optional<OrvoFakeClock> own(std::in_place);
  orvo::test::ReplyWatch watch;
  // The client is a temporary and is gone after this statement, so the running download must not
  // depend on it either.
  QCoro::Task<QByteArray> downloading = OrvoHelixClient::auth(auth.get(), &*own).download(unlock);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return helix.downloads().size() == 1 && watch.bodyTaken(); }));
  // The clock may go only now: the wait above made sure that the download is already inside the
  // body it has to finish.
  own.reset();
  EXPECT_EQ(orvo::test::waitFor(std::move(downloading)), plain);
}

TEST_F(HelixClientTest, AnAccountSwitchEndsTheDownloadAtTheNextBlock) {
  helix.fault = HelixBackend::DownloadFault::slowBody;
  const ordered_json unlock = cloudItem(QByteArray(3000, 'b'));
  orvo::test::ReplyWatch watch;
  QCoro::Task<QByteArray> downloading = client().download(unlock);
  // The head and the first pieces are in; the body takes seconds more.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return helix.downloads().size() == 1 && watch.bodyTaken(); }));
  // The sign-in completes while the body is still arriving, so the check has to happen between
  // pieces and not just after the last one.
  signIn("bob");
  EXPECT_EQ(failureOfCall(std::move(downloading)), "Account changed.");
  // One range for the whole envelope: it ended mid-body, not at the end of it.
  EXPECT_TRUE(orvo::test::waitUntil([this] { return server.abandoned() == 1; }));
}
