/*
 * Adapts TestServer to the chat backend's JSON traffic. Handler routes and the request log both
 * pass through one conversion, so a test sees the same parsed body and token in either place.
 * Fixed responses go straight to the server, and the static builders only fill in a TestResponse,
 * leaving stalls and pacing for the server to carry out.
 */
#include "tests/support/orvo_chat_backend_server.h"

#include "app/common/orvo_json.h"

using nlohmann::ordered_json;

namespace orvo::test {

ChatBackendServer::ChatBackendServer() = default;

ChatRequest ChatBackendServer::chatRequest(const RecordedRequest& request) {
  // Positional initialisation: the values must stay in ChatRequest's field order.
  return {request.method, request.path, orvoJsonParseOrNull(request.body), request.header("x-firebase-auth"), request};
}

void ChatBackendServer::route(const QString& path, Handler handler) {
  // The lambda owns the handler and captures no `this`, since the conversion is static.
  server_.route("POST", path, [handler = std::move(handler)](const RecordedRequest& request) {
    return handler(chatRequest(request));
  });
}

void ChatBackendServer::route(const QString& path, TestResponse response) {
  server_.route("POST", path, std::move(response));
}

void ChatBackendServer::routeGet(const QString& path, TestResponse response) {
  server_.route("GET", path, std::move(response));
}

void ChatBackendServer::routeGet(const QString& path, Handler handler) {
  server_.route("GET", path, [handler = std::move(handler)](const RecordedRequest& request) {
    return handler(chatRequest(request));
  });
}

void ChatBackendServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler) {
  server_.routePrefix(method, prefix, [handler = std::move(handler)](const RecordedRequest& request) {
    return handler(chatRequest(request));
  });
}

QList<ChatRequest> ChatBackendServer::requests() const {
  QList<ChatRequest> requests;
  for (const RecordedRequest& request : server_.requests()) requests.append(chatRequest(request));
  return requests;
}

TestResponse ChatBackendServer::reply(const ordered_json& value, int status) {
  return TestResponse::json(status, orvoJsonEncodeBytes(value));
}

TestResponse ChatBackendServer::replyOfSize(qint64 bytes, const char* key) {
  const QByteArray head = QByteArrayLiteral("{\"") + key + QByteArrayLiteral("\":\"");
  const QByteArray tail = QByteArrayLiteral("\"}");
  // With the key "response" the frame takes 15 bytes, so 100 asks for 85 fill bytes; a size under
  // 15 is clamped to no fill and yields 15.
  const qint64 fill = std::max<qint64>(bytes - head.size() - tail.size(), 0);
  return TestResponse::json(200, head + QByteArray(fill, 'x') + tail);
}

TestResponse ChatBackendServer::invalidUtf8(const char* key) {
  // 0xC3 needs a continuation byte but "(" follows, and 0xFF never occurs in UTF-8.
  return TestResponse::json(200, QByteArrayLiteral("{\"") + key + QByteArrayLiteral("\":\"caf\xc3(\xff\"}"));
}

TestResponse ChatBackendServer::slow(TestResponse response, qint64 pieceBytes, int gapMs) {
  response.pieceBytes = pieceBytes;
  response.pieceGapMs = gapMs;
  return response;
}

TestResponse ChatBackendServer::stalled() {
  TestResponse response;
  response.stallBeforeHead = true;
  return response;
}

}  // namespace orvo::test
