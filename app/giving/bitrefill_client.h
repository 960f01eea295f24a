// The one client of the gift-card provider: its pinned HTTPS transport, the OAuth connection of a
// personal provider account (discovery, registration of a public client, the authorization code
// with PKCE, refresh and revocation) and the tool calls over the provider's MCP endpoint.
//
// - Every URL the client requests, discovered endpoints included, must be https on the provider's
//   API host (build configuration; empty refuses everything unsent) on its port (443; tests
//   inject their own), without user information or fragment.
// - Each exchange ends within 25 s on the injected clock, sends and reads at most 1 MiB, and
//   follows no redirect.
// - The grant belongs to one account and one grant generation; every operation checks both before
//   its first wait and after each wait, and fails with "Account or grant changed" instead of using
//   or storing a grant that is no longer current.
// - A purchase call that may have reached the provider and failed in an unknown way fails with
//   BitrefillUnknownOutcomeException: it must never be repeated before reconciling.
// - Tokens, the verifier, the state and the client id never reach a log or an error text; the
//   records print as "BitrefillTokens(redacted)" and "BitrefillOAuthAttempt(redacted)".
//
// None of the texts here is shown to users: the pages show their own sentences. UI thread only.
#pragma once

#include <qcoro/qcorotask.h>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"

class OrvoClock;
class QDebug;

inline constexpr qint64 kBitrefillBodyCap = 1048576;
inline constexpr qint64 kBitrefillExchangeMicros = 25LL * 1000 * 1000;
inline constexpr qint64 kBitrefillRefreshMarginMicros = 45LL * 1000 * 1000;
inline constexpr qint64 kBitrefillCallbackWindowMicros = 600LL * 1000 * 1000;
inline constexpr int kBitrefillMaxSseEvents = 256;
inline constexpr int kBitrefillMaxTools = 100;

class BitrefillAuthException : public OrvoError {
 public:
  explicit BitrefillAuthException(QString message);
  QString typeName() const override;
  // "BitrefillAuthException: <message>", for logs.
  QString toString() const;
};

class BitrefillProtocolException : public OrvoError {
 public:
  explicit BitrefillProtocolException(QString message);
  QString typeName() const override;
  QString toString() const;
};

// code() is the provider failure ("http_error", "revocation_failed", "rpc_error", "tool_error").
class BitrefillProviderException : public OrvoError {
 public:
  BitrefillProviderException(QString code, std::optional<int> status = std::nullopt);
  const std::optional<int>& status() const noexcept { return status_; }
  QString typeName() const override;
  QString toString() const;

 private:
  std::optional<int> status_;
};

// A purchase call whose outcome cannot be known. Establish at the provider whether it happened
// before any other purchase.
class BitrefillUnknownOutcomeException : public OrvoError {
 public:
  BitrefillUnknownOutcomeException();
  QString typeName() const override;
  QString toString() const;
};

// The provider grant of one account, as the giving session stores it.
struct BitrefillTokens {
  QString uid;
  QString accessToken;
  QString refreshToken;
  qint64 expiresAtMicros = 0;  // UTC
  qint64 grantGeneration = 0;  // the client's generation when it was obtained; informational
  std::optional<QString> clientId;

  bool operator==(const BitrefillTokens&) const = default;

  // Exactly "uid", "accessToken", "refreshToken", "expiresAt" (ISO-8601 UTC), "grantGeneration",
  // "clientId" (text or null), in this order.
  OrvoJson toJson() const;
  // Throws BitrefillProtocolException "Invalid stored grant" for a record of another shape.
  static BitrefillTokens fromJson(const OrvoJson& json);
  // "BitrefillTokens(redacted)".
  QString toString() const;
};
QDebug operator<<(QDebug debug, const BitrefillTokens& tokens);

// One pending authorisation. Copies share one record: the first completion on any copy uses it up.
class BitrefillOAuthAttempt {
 public:
  struct Data {
    QString uid;
    QString state;         // 32 random bytes, unpadded Base64url
    QString codeVerifier;  // 48 random bytes, unpadded Base64url
    QString clientId;
    QUrl redirectUri;
    QUrl authorizationUri;
    qint64 grantGeneration = 0;
    qint64 createdAtMicros = 0;         // wall clock
    qint64 createdMonotonicMicros = 0;  // for the 600 s window, which a clock change must not stretch
  };

  explicit BitrefillOAuthAttempt(Data data);

  const QString& uid() const { return data_->uid; }
  const QString& state() const { return data_->state; }
  const QString& codeVerifier() const { return data_->codeVerifier; }
  const QString& clientId() const { return data_->clientId; }
  const QUrl& redirectUri() const { return data_->redirectUri; }
  // What the user opens to authorise.
  const QUrl& authorizationUri() const { return data_->authorizationUri; }
  qint64 grantGeneration() const { return data_->grantGeneration; }
  qint64 createdAtMicros() const { return data_->createdAtMicros; }
  qint64 createdMonotonicMicros() const { return data_->createdMonotonicMicros; }
  bool consumed() const { return *consumed_; }
  void markConsumed() const { *consumed_ = true; }

  // "BitrefillOAuthAttempt(redacted)".
  QString toString() const;

 private:
  std::shared_ptr<const Data> data_;
  std::shared_ptr<bool> consumed_;
};
QDebug operator<<(QDebug debug, const BitrefillOAuthAttempt& attempt);

// One tool call's outcome: the structured content (the result's own, or its text read as a JSON
// object or as TOON) and all its text content joined with line feeds.
struct BitrefillToolReply {
  std::optional<OrvoJson> structuredContent;
  QString text;
};

struct BitrefillClientOptions {
  // The provider's API host; none takes the build's (empty unless configured).
  std::optional<QString> apiHost;
  // The port every provider URL must name or imply: 443, or the loopback server's in tests.
  int port = 443;
  OrvoNetworkOptions network;  // tests: trust of the loopback server
  OrvoClock* clock = nullptr;  // every time rule runs on it; null: the system clock
};

class BitrefillClient {
 public:
  // Who is signed in now; none when nobody is.
  using CurrentUid = std::function<std::optional<QString>()>;
  // Persists a new grant; the client installs it only after this finished under an unchanged grant.
  using OnTokens = std::function<QCoro::Task<void>(BitrefillTokens tokens)>;

  BitrefillClient(CurrentUid currentUid, OnTokens onTokens, BitrefillClientOptions options = {});
  ~BitrefillClient();
  BitrefillClient(const BitrefillClient&) = delete;
  BitrefillClient& operator=(const BitrefillClient&) = delete;

  // The MCP endpoint; its text form is also the OAuth resource indicator.
  QUrl mcpUri() const;
  std::optional<BitrefillTokens> tokens() const;
  std::optional<QString> clientId() const;
  qint64 grantGeneration() const;

  // The authorization server's metadata; fetched once, then kept for the client's life.
  QCoro::Task<OrvoJson> discover();
  // Drops any grant, registers a client for the loopback redirect and builds the URL to open.
  QCoro::Task<BitrefillOAuthAttempt> beginOAuth(QUrl redirectUri, QString uid);
  // Checks the callback the browser reached, exchanges its code, persists and installs the grant.
  QCoro::Task<BitrefillTokens> completeOAuth(BitrefillOAuthAttempt attempt, QUrl callbackUri);
  // Installs a stored grant of the signed-in account. Throws "Token owner mismatch".
  void attachTokens(QString uid, BitrefillTokens tokens);
  // A usable access token, refreshed first when it expires within 45 s.
  QCoro::Task<QString> accessToken();
  // One refresh at a time: callers while one runs share its outcome.
  QCoro::Task<BitrefillTokens> refreshTokens();
  // Forgets the grant in memory; operations under the old grant fail at their next check.
  void disconnect();
  // Forgets the grant and revokes its refresh token at the provider; disconnected also on failure.
  QCoro::Task<void> revokeAndDisconnect();

  // The provider's tools (at most 100), first page only.
  QCoro::Task<QList<OrvoJson>> listTools();
  // Calls one tool; "buy-products" is a purchase call (see the class comment).
  QCoro::Task<BitrefillToolReply> callTool(QString name, OrvoJson arguments);
  // The JSON-RPC result object of request `id` in a reply body (JSON, or an event stream when the
  // content type says so). Throws the protocol and provider errors of a bad reply.
  static OrvoJson decodeReply(const QString& body, const QString& contentType, qint64 id);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
