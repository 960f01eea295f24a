// A loopback stand-in for the chat backend: JSON routes that tests script per path, answers that
// stall before the head, stream their body slowly, have exactly N bytes or carry invalid UTF-8,
// connections left silent before the handshake, and the request log with each request's JSON body
// and token header.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_test_server.h"

namespace orvo::test {

struct ChatRequest {
  QByteArray method;
  QString path;
  nlohmann::ordered_json body;  // null when the body is not JSON
  QByteArray token;             // the X-Firebase-Auth header; empty without one
  RecordedRequest request;
};

class ChatBackendServer {
 public:
  using Handler = std::function<TestResponse(const ChatRequest& request)>;

  ChatBackendServer();

  TestServer& server() { return server_; }
  // https://127.0.0.1:<port>, the base address clients resolve their paths against.
  QUrl baseUrl() const { return server_.url(QStringLiteral("")); }
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }

  // A POST route ("/chat/jesus"); a later one for the same path replaces it.
  void route(const QString& path, Handler handler);
  void route(const QString& path, TestResponse response);
  // A GET route, for the backend's plain reads ("/news/edition").
  void routeGet(const QString& path, TestResponse response);
  void routeGet(const QString& path, Handler handler);
  // Every path under a prefix ("/dovoz3i/entities/"), for routes with ids in their path; the
  // longest matching prefix wins and an exact route wins over a prefix.
  void routePrefix(const QByteArray& method, const QString& prefix, Handler handler);

  QList<ChatRequest> requests() const;
  int requestCount() const { return server_.requestCount(); }
  // Connections the client gave up while their answer was unfinished.
  int abandoned() const { return server_.abandoned(); }
  // While set, connections are accepted and left silent, so the client never gets to send.
  void stallConnections(bool stall) { server_.setStallConnections(stall); }
  int stalledConnections() const { return server_.stalledConnections(); }

  // Answers.
  static TestResponse reply(const nlohmann::ordered_json& value, int status = 200);
  // {"<key>": "xxx…"} of exactly `bytes` bytes (at least the object's frame, 6 bytes plus the key).
  static TestResponse replyOfSize(qint64 bytes, const char* key = "response");
  // {"<key>": "<invalid UTF-8>"}.
  static TestResponse invalidUtf8(const char* key = "response");
  // The answer written in pieces of `pieceBytes` with `gapMs` before each piece after the first.
  static TestResponse slow(TestResponse response, qint64 pieceBytes, int gapMs);
  // No head and no body; the connection stays open.
  static TestResponse stalled();

 private:
  static ChatRequest chatRequest(const RecordedRequest& request);
  TestServer server_;
};

}  // namespace orvo::test
