// Backend requests: one configured QNetworkAccessManager and one way to send and read.
//
// - Only https URLs; plain http only to 127.0.0.1 or ::1, and only when allowLoopbackHttp is set or
//   the address's host and port are among plainHttpOrigins (the explicit emulator mode's hosts).
// - No redirect is followed: a 3xx answer is a failure (the token would go to the new host).
// - Every request has a total time-out (default 60 s), counted as a network failure; it may also
//   limit the wait for the response head and the silence between pieces of the body.
// - Bodies are read with a byte cap (default 8 MiB), counted as they arrive; more fails with
//   Kind::TooLarge. download() streams a body to a file under the same rules.
// - Failures are OrvoNetworkError with a kind, the HTTP status and the (capped) body, so clients
//   choose their own sentences. Texts never contain the URL (Qt's error strings do: never show them).
// - Tests inject a QSslConfiguration that trusts their own certificate authority.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_error.h"

class QNetworkAccessManager;
class QNetworkRequest;

inline constexpr qint64 kOrvoDefaultTimeoutMs = 60000;
inline constexpr qint64 kOrvoDefaultBodyCap = 8 * 1024 * 1024;

class OrvoNetworkError : public OrvoError {
 public:
  enum class Kind {
    Network,     // no connection, TLS failure, dropped connection
    Timeout,     // the time-out passed (a network failure too)
    HttpStatus,  // the server answered with a status outside 200-299 (3xx included)
    TooLarge,    // the body is longer than the cap
    Insecure,    // the URL is not allowed (not https, or http to a non-loopback host)
  };
  OrvoNetworkError(Kind kind, QString message, int status = 0, QByteArray body = {});
  Kind kind() const noexcept { return kind_; }
  // Network and Timeout: the service could not be reached.
  bool isNetworkFailure() const noexcept { return kind_ == Kind::Network || kind_ == Kind::Timeout; }
  int status() const noexcept { return status_; }
  const QByteArray& body() const noexcept { return body_; }
  QString typeName() const override;

 private:
  Kind kind_;
  int status_;
  QByteArray body_;
};

// What the error code of a finished reply means. Qt reports HTTP error statuses as content,
// protocol and server errors: those replies are answers, whose body is the service's.
enum class OrvoReplyOutcome { Answered, TimedOut, Failed };
OrvoReplyOutcome orvoReplyOutcome(QNetworkReply::NetworkError error);
// The failure of a reply that was not answered, with the shared sentences (never the address).
OrvoNetworkError orvoUnansweredError(OrvoReplyOutcome outcome);

struct OrvoHttpResponse {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  // The first header of that name (case-insensitive), empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// Time limits of 0 are off. A total of 0 suits large downloads, whose length cannot be foreseen:
// the head and idle limits then still end a transfer that stops moving.
struct OrvoRequestLimits {
  qint64 timeoutMs = kOrvoDefaultTimeoutMs;  // the whole exchange
  qint64 maxBodyBytes = kOrvoDefaultBodyCap;
  qint64 headTimeoutMs = 0;  // from sending until the response head
  qint64 idleTimeoutMs = 0;  // the longest silence once the head has come
};

struct OrvoNetworkOptions {
  std::optional<QSslConfiguration> ssl;  // tests: trust of the loopback server's authority
  bool allowLoopbackHttp = false;
  // "host:port" of loopback services plain http may reach (the emulator mode's; see
  // OrvoEmulatorHosts). Hosts other than 127.0.0.1 and ::1 never count.
  QStringList plainHttpOrigins;
};

class OrvoNetwork : public QObject {
  Q_OBJECT
 public:
  explicit OrvoNetwork(OrvoNetworkOptions options = {}, QObject* parent = nullptr);
  ~OrvoNetwork() override;

  QNetworkAccessManager* manager() const { return manager_; }
  const OrvoNetworkOptions& options() const { return options_; }

  // True when the URL may be requested under these options.
  bool isAllowed(const QUrl& url) const;
  // A request with the policies set (no redirects, TLS configuration, time-out). Throws
  // OrvoNetworkError(Insecure) for a URL that is not allowed.
  QNetworkRequest request(const QUrl& url, qint64 timeoutMs = kOrvoDefaultTimeoutMs) const;

  // Sends and reads the whole answer. Answers 2xx responses; throws OrvoNetworkError otherwise.
  QCoro::Task<OrvoHttpResponse> send(QByteArray method, QUrl url, QByteArray body = {},
                                     QList<QPair<QByteArray, QByteArray>> headers = {},
                                     OrvoRequestLimits limits = {});
  QCoro::Task<OrvoHttpResponse> get(QUrl url, OrvoRequestLimits limits = {});
  // POST of a JSON body with Content-Type application/json.
  QCoro::Task<OrvoHttpResponse> postJson(QUrl url, QByteArray json, QList<QPair<QByteArray, QByteArray>> headers = {},
                                         OrvoRequestLimits limits = {});
  // GETs url and streams a 2xx body into path, never holding it in memory. The body goes to a new
  // private sibling of path that replaces path only once the whole body has arrived; on any
  // failure the sibling is removed and path is left as it was. The answer has no body. Throws
  // OrvoNetworkError as send() does (a status outside 2xx without reading its body) and
  // OrvoIoError when the sibling cannot be written. path's folder must exist.
  QCoro::Task<OrvoHttpResponse> download(QUrl url, QString path, QList<QPair<QByteArray, QByteArray>> headers = {},
                                         OrvoRequestLimits limits = {});

 private:
  OrvoNetworkOptions options_;
  QNetworkAccessManager* manager_;
};

// Reads a started reply to its end with the cap and time-out, deleting it afterwards. For callers
// that build their own reply from OrvoNetwork::request().
QCoro::Task<OrvoHttpResponse> orvoFinishReply(QNetworkReply* reply, OrvoRequestLimits limits);

// True for 127.0.0.1 and ::1 (as a URL's host gives them), the hosts plain http may reach.
bool orvoIsLoopbackHost(const QString& host);
