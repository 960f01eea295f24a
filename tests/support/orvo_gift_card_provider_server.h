// A loopback stand-in for the gift-card provider: its two discovery documents (the issuer with or
// without a path), dynamic client registration (keys checked in order), the token endpoint (codes
// used once, for their client, redirect and resource, with the verifier's SHA-256 equal to the
// approved challenge; refresh tokens rotated and old ones refused), revocation, and the MCP
// endpoint "/mcp" answering JSON-RPC as a JSON body or an event stream (a notification and a
// reply to another id first). approve() plays the browser. It performs no purchase.
//
// Tests reshape any answer: the documents and replies are editable, `fault` spoils requests of
// one path, `mcpShape` and `mcpOverride` change or replace MCP answers (401, 500, chunked, slow,
// exact sizes), and `gate` holds the answers of one path until released.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/orvo_test_server.h"

namespace orvo::test {

// One MCP request as the provider read it.
struct McpCall {
  nlohmann::ordered_json id;  // as sent
  QString method;
  nlohmann::ordered_json params;
  QString token;  // the bearer token; empty without one
  RecordedRequest request;
};

class GiftCardProviderServer {
 public:
  enum class McpForm { json, eventStream };
  using Json = nlohmann::ordered_json;

  GiftCardProviderServer();

  TestServer& server() { return server_; }
  quint16 port() const { return server_.port(); }
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }
  // "https://127.0.0.1:<port>" + path.
  QString url(const QString& path) const;
  QString mcpUrl() const { return url(QStringLiteral("/mcp")); }

  // The issuer's path ("" or e.g. "/tenant"); the metadata then lives at the well-known path
  // followed by it. Resets both documents to their defaults for that issuer.
  void setIssuerPath(const QString& path);
  const QString& issuerPath() const { return issuerPath_; }
  Json protectedResource;
  Json authorizationMetadata;

  // Registration: the reply that replaces the issued one (for bad client ids).
  std::optional<Json> registrationReply;
  // Token replies: expires_in and token_type of issued grants, and an edit of the whole reply.
  Json expiresIn = 3600;
  Json tokenType = "Bearer";
  std::function<void(Json& reply)> editTokenReply;
  // Status of the revocation endpoint.
  int revocationStatus = 200;

  // Spoils requests of one path ("/token", "/mcp", ...).
  std::map<QString, TestFault> fault;
  // Holds the answers of one path until the gate opens.
  std::map<QString, std::shared_ptr<TestGate>> gate;

  // The browser: checks the authorization URL as the provider would, approves it and answers the
  // callback URL the browser is sent to (with code and state), or an "error" callback.
  QUrl approve(const QUrl& authorizationUrl);
  // Why the last approve(), registration or token request was refused; empty when none was.
  const QString& lastRefusal() const { return lastRefusal_; }

  // MCP.
  McpForm mcpForm = McpForm::json;
  Json tools;  // the tools/list entries
  // A tool's result object; unset tools answer a small catalogue result.
  std::function<Json(const QString& name, const Json& arguments)> toolResult;
  // Changes every MCP answer before it goes (chunked, slow, headers).
  std::function<void(TestResponse& response)> mcpShape;
  // Answers an MCP request instead of the provider; none lets the provider answer.
  std::function<std::optional<TestResponse>(const McpCall& call)> mcpOverride;
  QList<McpCall> mcpCalls() const;

  // Grants.
  bool isAccessTokenValid(const QString& token) const;
  bool isRefreshTokenValid(const QString& token) const;
  QStringList revokedTokens() const { return revoked_; }
  QStringList registeredClients() const;
  // Requests of one path, in order.
  QList<RecordedRequest> requests(const QString& path) const;
  int requestCount(const QString& path) const { return requests(path).size(); }

  // A JSON-RPC reply to `id` with this result.
  static Json rpcReply(const Json& id, const Json& result);
  // The reply framed as an event stream: a notification without id, a reply to another id, then
  // the reply itself.
  static QByteArray eventStream(const Json& reply);
  // The decoded pairs of an urlencoded form, in order.
  static std::vector<std::pair<QString, QString>> formFields(const QByteArray& body);

 private:
  struct Client {
    QStringList redirectUris;
  };
  struct Approval {
    QString clientId;
    QString redirectUri;
    QString resource;
    QString challenge;
  };
  struct Grant {
    QString clientId;
    QString accessToken;
  };

  TestResponse answer(const QString& path, TestResponse response);
  TestResponse registration(const RecordedRequest& request);
  TestResponse token(const RecordedRequest& request);
  TestResponse revocation(const RecordedRequest& request);
  TestResponse mcp(const RecordedRequest& request);
  TestResponse refused(int status, const QString& why);
  Json issue(const QString& clientId);

  TestServer server_;
  QString issuerPath_;
  QString lastRefusal_;
  QHash<QString, Client> clients_;
  QHash<QString, Approval> codes_;
  QHash<QString, Grant> grants_;  // by refresh token
  QStringList revoked_;
  int serial_ = 0;
};

}  // namespace orvo::test
