// The chat-backend server: JSON routes with the token logged, and its answers' faults.
#include <gtest/gtest.h>

#include "app/common/orvo_json.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_wait.h"
#include "tests/support/self_test/self_test_client.h"

using nlohmann::ordered_json;

namespace orvo::test {
namespace {

// Drives the chat server over real HTTPS requests and compares what the client receives with what
// the server recorded. Each test first sets the answer for a path, then sends through `post`, then
// reads the server's log or counters. The fixture gives each test a new server, so the counts
// start afresh. A route set again on the same path replaces the former answer.
class ChatBackendSelfTest : public ::testing::Test {
 protected:
  ChatBackendServer chat;

  Fetched post(const QString& path, const QByteArray& body, int timeoutMs = 5000) {
    return fetch(chat.clientSslConfiguration(), "POST", QUrl(chat.baseUrl().toString() + path), body,
                 {{"content-type", "application/json"}, {"X-Firebase-Auth", "id-anna"}}, timeoutMs);
  }
};

TEST_F(ChatBackendSelfTest, JsonRoutesAndTheirLog) {
  chat.route(QStringLiteral("/chat/jesus"), [](const ChatRequest& request) {
    return ChatBackendServer::reply({{"response", request.body["message"]}, {"session_id", "s2"}});
  });
  const Fetched fetched = post(QStringLiteral("/chat/jesus"), R"({"message":"Hello","session_id":"s1"})");
  EXPECT_EQ(fetched.status, 200);
  EXPECT_EQ(fetched.body, R"({"response":"Hello","session_id":"s2"})");
  // A path without a route answers 404 but is logged all the same. That is why three requests are
  // expected below and the GET stands at index 2.
  EXPECT_EQ(post(QStringLiteral("/chat/other"), "{}").status, 404);
  chat.routeGet(QStringLiteral("/news/edition"), ChatBackendServer::reply({{"edition", 1}}));
  EXPECT_EQ(fetch(chat.clientSslConfiguration(), "GET", QUrl(chat.baseUrl().toString() + "/news/edition")).body,
            R"({"edition":1})");

  const QList<ChatRequest> requests = chat.requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].path, QStringLiteral("/chat/jesus"));
  EXPECT_EQ(requests[0].token, "id-anna");
  EXPECT_EQ(orvoJsonEncode(requests[0].body), R"({"message":"Hello","session_id":"s1"})");
  EXPECT_EQ(requests[2].method, "GET");
}

TEST_F(ChatBackendSelfTest, ExactSizesInvalidTextSlowAndStalledAnswers) {
  // The size is that of the whole body, not of the text inside: one MiB, one byte more, and 20
  // bytes, each still valid JSON.
  for (const qint64 size : {qint64(1048576), qint64(1048577), qint64(20)}) {
    chat.route(QStringLiteral("/sized"), ChatBackendServer::replyOfSize(size));
    const Fetched fetched = post(QStringLiteral("/sized"), "{}");
    EXPECT_EQ(fetched.body.size(), size);
    EXPECT_TRUE(orvoJsonParseOrNull(fetched.body).contains("response"));
  }
  chat.route(QStringLiteral("/bad"), ChatBackendServer::invalidUtf8());
  // `fromUtf8` puts a replacement character where bytes are invalid, so encoding the text again
  // gives other bytes than came in.
  EXPECT_FALSE(QString::fromUtf8(post(QStringLiteral("/bad"), "{}").body).toUtf8() == post(QStringLiteral("/bad"), "{}").body)
      << "the body is not valid UTF-8";

  chat.route(QStringLiteral("/slow"),
             ChatBackendServer::slow(ChatBackendServer::reply({{"response", std::string(3000, 'r')}}), 500, 10));
  EXPECT_EQ(orvoJsonParseOrNull(post(QStringLiteral("/slow"), "{}").body)["response"].get<std::string>().size(), 3000u);

  chat.route(QStringLiteral("/stalled"), ChatBackendServer::stalled());
  EXPECT_EQ(post(QStringLiteral("/stalled"), "{}", 2000).error, QNetworkReply::OperationCanceledError);
  // The client gives up after 2000 ms, but the server notices the closed connection on a later
  // turn of the loop. The count is checked again below, so a wait that ran out still fails the
  // test.
  waitUntil([&] { return chat.abandoned() == 1; });
  EXPECT_EQ(chat.abandoned(), 1);
}

TEST_F(ChatBackendSelfTest, SilentConnectionsNeverCarryARequest) {
  chat.route(QStringLiteral("/chat/jesus"), ChatBackendServer::reply({{"response", "Peace."}}));
  chat.stallConnections(true);
  EXPECT_EQ(post(QStringLiteral("/chat/jesus"), "{}", 300).error, QNetworkReply::OperationCanceledError);
  EXPECT_EQ(chat.stalledConnections(), 1);
  // The connection is counted when stalled, yet no request was read from it.
  EXPECT_EQ(chat.requestCount(), 0);
  chat.stallConnections(false);
  EXPECT_EQ(post(QStringLiteral("/chat/jesus"), "{}").status, 200);
}

}  // namespace
}  // namespace orvo::test
