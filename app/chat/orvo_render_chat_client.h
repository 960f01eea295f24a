// The one client of the chat backend: persona chats, the connected Boost tools and the private
// report requests. It owns the wire format, the time limits, the 1 MiB reply cap, the sharing of
// identical persona requests that are still running, and the sentences the calling screens show.
// It knows nothing of accounts: the caller hands it a token provider.
//
// Failures, by kind (callers choose their own sentence by kind):
// - OrvoFormatError: validation, empty token, bad replies, the size cap, bad UTF-8;
// - OrvoChatHttpError: a status outside 200-299; message() is the backend's "detail" or
//   "... returned HTTP <status>.", url() the request's address. Show it as plain text;
// - OrvoNetworkError with Kind::Timeout: out of time. message() is "Chat request timed out.",
//   "Connected service response timed out." or, for the plain time-outs, common's own sentence;
// - OrvoNetworkError with Kind::Network: the host could not be reached, TLS failed, the client
//   was closed, or the build has no chat backend address.
//
// Use: one client per turn or request, closed afterwards; the friends client keeps one. Destroying
// the client closes it. All calls come from the one event loop.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_network.h"

class OrvoClock;

enum class OrvoRenderEndpoint { jesus, word, god, counselor, guide, redovariv, bible, vivor, varurizoru };

enum class OrvoBoostEndpoint {
  stressManagement,
  vozoz,
  larkquill,
  action,
  vaderez,
  simulator,
  problemSolving,
  truthDetector,
  deepThinking,
  priority,
  boost3d,
  ministry3d,
};

// The endpoint's name ("jesus", "varurizoru") and request path ("/chat/jesus").
QString orvoRenderEndpointName(OrvoRenderEndpoint endpoint);
QString orvoRenderEndpointPath(OrvoRenderEndpoint endpoint);
// The endpoint of that name; none for any other text.
std::optional<OrvoRenderEndpoint> orvoRenderEndpointNamed(const QString& name);
QString orvoBoostEndpointName(OrvoBoostEndpoint endpoint);
// The tool's path below "/private" ("/boost/tension").
QString orvoBoostEndpointPath(OrvoBoostEndpoint endpoint);

struct OrvoRenderChatResponse {
  QString reply;      // never empty, trimmed
  QString sessionId;  // the backend's, else the one the caller sent
};

class OrvoChatHttpError : public OrvoNetworkError {
 public:
  OrvoChatHttpError(int status, QString message, QUrl url);
  const QUrl& url() const noexcept { return url_; }
  QString typeName() const override;

 private:
  QUrl url_;
};

// Limits of one client; the defaults are the product's.
inline constexpr qint64 kOrvoChatReplyCapBytes = 1048576;
inline constexpr qsizetype kOrvoChatMessageLimit = 4000;
inline constexpr qsizetype kOrvoChatCorpusContextLimit = 6000;

struct OrvoRenderChatOptions {
  // The chat backend's https origin; empty takes the build's (and a build without one fails every
  // request with a connection error).
  QUrl baseUrl;
  OrvoNetworkOptions network;  // tests: trust of the loopback server
  OrvoClock* clock = nullptr;  // every time limit runs on it; null: the system clock
};

class OrvoRenderChatClient {
 public:
  // Yields the signed-in account's ID token; called once per exchange.
  using TokenProvider = std::function<QCoro::Task<QString>()>;

  explicit OrvoRenderChatClient(TokenProvider tokenProvider, OrvoRenderChatOptions options = {});
  ~OrvoRenderChatClient();
  OrvoRenderChatClient(const OrvoRenderChatClient&) = delete;
  OrvoRenderChatClient& operator=(const OrvoRenderChatClient&) = delete;

  // One persona answer. Identical requests (endpoint, session id, trimmed message, context) that
  // are still running share one exchange and its outcome.
  QCoro::Task<OrvoRenderChatResponse> send(OrvoRenderEndpoint endpoint, QString message, QString sessionId,
                                           QString corpusContext = {});
  // A connected tool's reply; boost3d and ministry3d go through sendThreeD.
  QCoro::Task<QString> sendBoost(OrvoBoostEndpoint endpoint, QString text);
  // A private report: prompt is the report object's JSON (schema "orvo.private-three-d.v1").
  QCoro::Task<QString> sendThreeD(OrvoBoostEndpoint endpoint, QString prompt, QString provider);

  // Ends every request still running (they fail with a connection error); idempotent.
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};
