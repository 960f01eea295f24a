#include "tests/support/orvo_test_server.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

namespace orvo::test {

QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

TestResponse TestResponse::json(int status, QByteArray body) {
  TestResponse response;
  response.status = status;
  response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
  response.body = std::move(body);
  return response;
}

TestResponse TestResponse::text(int status, QByteArray body) {
  TestResponse response;
  response.status = status;
  response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
  response.body = std::move(body);
  return response;
}

namespace {

class Listener : public QTcpServer {
 public:
  std::function<void(qintptr)> onConnection;

 protected:
  void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

QByteArray reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

struct TestServer::Impl {
  Mode mode;
  TestCertificates certificates;
  Listener listener;
  struct Route {
    QByteArray method;
    QString path;
    TestHandler handler;
  };
  QList<Route> routes;
  QList<RecordedRequest> requests;
  QList<QPointer<QSslSocket>> sockets;

  TestResponse answer(const RecordedRequest& request) {
    for (const Route& route : routes) {
      if (route.method == request.method && route.path == request.path) return route.handler(request);
    }
    return TestResponse::json(404, R"({"error":"no route"})");
  }

  void accept(qintptr descriptor) {
    auto* socket = new QSslSocket(&listener);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    sockets.append(socket);
    auto buffer = std::make_shared<QByteArray>();
    auto busy = std::make_shared<bool>(false);
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, busy]() {
      *buffer += socket->readAll();
      if (*busy) return;
      parse(socket, *buffer, *busy);
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    if (mode == Mode::Https) {
      socket->setLocalCertificate(certificates.server);
      socket->setPrivateKey(certificates.serverKey);
      socket->setPeerVerifyMode(QSslSocket::VerifyNone);  // the server does not ask for client certificates
      socket->startServerEncryption();
    }
  }

  void parse(QSslSocket* socket, QByteArray& buffer, bool& busy) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
      socket->abort();
      return;
    }
    RecordedRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed();
      const QByteArray value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (buffer.size() < headEnd + 4 + length) return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    requests.append(request);
    busy = true;
    const TestResponse response = answer(request);
    QPointer<QSslSocket> guard(socket);
    const auto send = [this, guard, response]() {
      if (guard) respond(guard, response);
    };
    if (response.delayBeforeHeadMs > 0) {
      QTimer::singleShot(response.delayBeforeHeadMs, socket, send);
    } else {
      send();
    }
  }

  void respond(QSslSocket* socket, const TestResponse& response) {
    if (response.dropWithoutAnswer) {
      socket->abort();
      return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonOf(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (response.stallAfterBodyBytes >= 0) {
      socket->write(response.body.left(response.stallAfterBodyBytes));
      socket->flush();
      return;  // the connection stays open and silent
    }
    if (response.dropAfterBodyBytes >= 0) {
      socket->write(response.body.left(response.dropAfterBodyBytes));
      QPointer<QSslSocket> guard(socket);
      QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [guard]() {
        if (guard && guard->encryptedBytesToWrite() == 0 && guard->bytesToWrite() == 0) guard->abort();
      });
      if (mode == Mode::PlainHttp) {
        QObject::connect(socket, &QSslSocket::bytesWritten, socket, [guard]() {
          if (guard && guard->bytesToWrite() == 0) guard->abort();
        });
      }
      return;
    }
    socket->write(response.body);
    socket->disconnectFromHost();
  }
};

TestServer::TestServer(Mode mode, QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  if (mode == Mode::Https) impl_->certificates = TestCertificates::make();
  impl_->listener.onConnection = [this](qintptr descriptor) { impl_->accept(descriptor); };
  if (!impl_->listener.listen(QHostAddress::LocalHost, 0)) qFatal("test server could not listen");
}

TestServer::~TestServer() {
  for (const auto& socket : impl_->sockets) {
    if (socket) socket->abort();
  }
}

quint16 TestServer::port() const { return impl_->listener.serverPort(); }

QUrl TestServer::url(const QString& pathAndQuery) const {
  const QString scheme = impl_->mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery));
}

QSslConfiguration TestServer::clientSslConfiguration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setCaCertificates({impl_->certificates.authority});
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return configuration;
}

QSslCertificate TestServer::authorityCertificate() const { return impl_->certificates.authority; }

void TestServer::route(const QByteArray& method, const QString& path, TestHandler handler) {
  impl_->routes.append({method, path, std::move(handler)});
}

void TestServer::route(const QByteArray& method, const QString& path, TestResponse response) {
  route(method, path, [response](const RecordedRequest&) { return response; });
}

QList<RecordedRequest> TestServer::requests() const { return impl_->requests; }

void TestServer::clearRequests() { impl_->requests.clear(); }

}  // namespace orvo::test
