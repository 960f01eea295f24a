// A loopback HTTPS (or plain HTTP) server for client tests. At start it makes a certificate
// authority and a server certificate for 127.0.0.1/localhost; clientSslConfiguration() trusts
// exactly that authority, for injection into the client under test (verification stays on).
//
// Routes match the method and the exact decoded path (":" allowed, e.g. "/v1/accounts:signUp"), or
// a path prefix (routePrefix; the longest prefix wins); the query is not part of the match. A later
// route for the same method and path replaces the earlier one. Unmatched requests get 404. Every
// request is recorded. A response can carry faults: a delay or a stall before the head, a body sent
// slowly in pieces or chunked, a wrong Content-Length, a stall or a dropped connection after some
// body bytes, or a dropped connection instead of any answer. It can also leave new connections
// silent before the TLS handshake (setStallConnections).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <functional>
#include <memory>
#include <optional>

namespace orvo::test {

struct RecordedRequest {
  QByteArray method;
  QString path;       // decoded path without the query
  QByteArray rawPath;  // the path as sent (percent-encoded), without the query
  QString query;      // raw query without "?"
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QByteArray header(const QByteArray& name) const;  // case-insensitive, first match
  // The decoded value of a query item; empty when absent.
  QString queryItem(const QString& name) const;
  bool hasQueryItem(const QString& name) const;
};

// Holds answers back until the test releases it; answers held by an open gate go out at once.
class TestGate : public QObject {
  Q_OBJECT
 public:
  bool isOpen() const { return open_; }
  // Lets every held answer go, now and from then on.
  void release();
  // Holds the answers that come after this again.
  void close() { open_ = false; }
  // Runs `then` once the gate is open (at once when it is).
  void whenOpen(QObject* context, std::function<void()> then);

 Q_SIGNALS:
  void released();

 private:
  bool open_ = false;
};

struct TestResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Faults.
  int delayBeforeHeadMs = 0;
  bool stallBeforeHead = false;     // never answer; the connection stays open and silent
  qint64 pieceBytes = 0;            // > 0: write the body in pieces of this many bytes ...
  int pieceGapMs = 0;               // ... with this pause before each piece after the first
  bool chunked = false;             // Transfer-Encoding: chunked (one chunk per piece) instead of Content-Length
  qint64 declaredLength = -1;       // the Content-Length to announce; -1: the body's size
  qint64 stallAfterBodyBytes = -1;  // send this many body bytes, then nothing more (the head stays as it was)
  qint64 dropAfterBodyBytes = -1;   // send this many body bytes, then close the connection
  bool dropWithoutAnswer = false;   // close the connection without any answer
  std::shared_ptr<TestGate> heldBy;  // the head waits until this gate is released (then the delay runs)
  // Upgrades: the route takes the connection over. It gets the socket (still the server's child,
  // aborted with the server) and the bytes that followed the request, writes its own answer and
  // speaks whatever comes next; the rest of this response is ignored.
  std::function<void(QSslSocket* socket, QByteArray pending)> takeOver;

  static TestResponse json(int status, QByteArray body);
  static TestResponse text(int status, QByteArray body);
};

using TestHandler = std::function<TestResponse(const RecordedRequest&)>;

// A fault the service servers lay over their own answer for one path, for some requests.
struct TestFault {
  int status = 0;                     // answer with this status and the service's error body
  int delayMs = 0;                    // before the head
  bool stall = false;                 // never answer
  std::optional<QByteArray> rawBody;  // this body instead of the service's (with `status` when set)
  qint64 oversizedBytes = -1;         // the service's own answer padded with blanks to this many bytes
  qint64 dropAfterBodyBytes = -1;     // send this many body bytes of the answer, then close (a short body)
  bool drop = false;                  // close the connection without any answer
  int times = -1;                     // the number of requests it spoils; -1: every one

  // Spends one use; false when none is left.
  bool consume();
  // The answer with the fault laid over it; errorBody makes the body of `status`.
  TestResponse apply(TestResponse answer, const std::function<QByteArray(int status)>& errorBody) const;
};

// What a service server's access check decides about a request's credentials.
enum class TestAccess { Allow, Unauthenticated, Denied };

class TestServer : public QObject {
  Q_OBJECT
 public:
  enum class Mode { Https, PlainHttp };
  explicit TestServer(Mode mode = Mode::Https, QObject* parent = nullptr);
  ~TestServer() override;

  quint16 port() const;
  // "https://127.0.0.1:<port>" + pathAndQuery (or http for PlainHttp).
  QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;
  // Trusts only this server's authority.
  QSslConfiguration clientSslConfiguration() const;
  QSslCertificate authorityCertificate() const;

  void route(const QByteArray& method, const QString& path, TestHandler handler);
  void route(const QByteArray& method, const QString& path, TestResponse response);
  void routePrefix(const QByteArray& method, const QString& prefix, TestHandler handler);
  QList<RecordedRequest> requests() const;
  int requestCount() const;
  void clearRequests();
  // Connections the client closed while their response was still unfinished (stalled, slow,
  // or not yet answered).
  int abandoned() const;
  // While set, new connections are accepted and then left silent: no TLS handshake, no answer, so
  // the client's connection never becomes ready.
  void setStallConnections(bool stall);
  // Connections accepted and left silent so far.
  int stalledConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes an authority and a server certificate (P-256) for 127.0.0.1, ::1 and localhost.
struct TestCertificates {
  QSslCertificate authority;
  QSslCertificate server;
  QSslKey serverKey;
  static TestCertificates make();
};

}  // namespace orvo::test
