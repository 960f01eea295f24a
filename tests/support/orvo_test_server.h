// A loopback HTTPS (or plain HTTP) server for client tests. At start it makes a certificate
// authority and a server certificate for 127.0.0.1/localhost; clientSslConfiguration() trusts
// exactly that authority, for injection into the client under test (verification stays on).
//
// Routes match the method and the exact path (":" allowed, e.g. "/v1/accounts:signUp"); the query
// is not part of the match. Unmatched requests get 404. Every request is recorded. A response can
// carry faults: a delay before the head, a stall or a dropped connection after some body bytes,
// or a dropped connection instead of any answer.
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
#include <functional>
#include <memory>

namespace orvo::test {

struct RecordedRequest {
  QByteArray method;
  QString path;   // decoded path without the query
  QString query;  // raw query without "?"
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QByteArray header(const QByteArray& name) const;  // case-insensitive, first match
};

struct TestResponse {
  int status = 200;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  // Faults.
  int delayBeforeHeadMs = 0;
  qint64 stallAfterBodyBytes = -1;  // send this many body bytes, then nothing more (Content-Length stays full)
  qint64 dropAfterBodyBytes = -1;   // send this many body bytes, then close the connection
  bool dropWithoutAnswer = false;   // close the connection without any answer

  static TestResponse json(int status, QByteArray body);
  static TestResponse text(int status, QByteArray body);
};

using TestHandler = std::function<TestResponse(const RecordedRequest&)>;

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
  QList<RecordedRequest> requests() const;
  void clearRequests();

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
