/*
 * A small HTTP or HTTPS server on loopback, driven by the Qt event loop, so a test must keep that
 * loop running to be answered. Listener hands each connection to Impl, which gathers bytes until a
 * request is whole, records it, finds its route and writes the answer, with any delay, stall or
 * cut the response asks for. A connection serves one request. TestFault alters a finished answer,
 * and TestGate holds one back until it is released.
 */
#include "tests/support/orvo_test_server.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

namespace orvo::test {

// The first header of that name wins, whatever its case. A missing header and one with an empty
// value both come back empty.
QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

// Percent escapes are decoded but a plus sign is kept: "a%20b" gives "a b", while "a+b" stays as
// it is.
QString RecordedRequest::queryItem(const QString& name) const {
  return QUrlQuery(query).queryItemValue(name, QUrl::FullyDecoded);
}

bool RecordedRequest::hasQueryItem(const QString& name) const { return QUrlQuery(query).hasQueryItem(name); }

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

// A positive count is used up, so 2 answers true, true, then false. A negative count never runs
// out.
bool TestFault::consume() {
  if (times == 0) return false;
  if (times > 0) --times;
  return true;
}

// The order matters: a status brings its error body, rawBody replaces whichever body is there, and
// padding works on the result. Delay and stall overwrite the answer's own values even when the
// fault leaves them unset.
TestResponse TestFault::apply(TestResponse answer, const std::function<QByteArray(int status)>& errorBody) const {
  if (status > 0) {
    answer.status = status;
    answer.body = errorBody(status);
  }
  if (rawBody) answer.body = *rawBody;
  // Fills up to the wanted size: a 10-byte body with oversizedBytes 100 gets 90 spaces. Trailing
  // spaces leave a JSON body valid.
  if (oversizedBytes > answer.body.size()) answer.body.append(QByteArray(oversizedBytes - answer.body.size(), ' '));
  answer.delayBeforeHeadMs = delayMs;
  answer.stallBeforeHead = stall;
  if (dropAfterBodyBytes >= 0) answer.dropAfterBodyBytes = dropAfterBodyBytes;
  if (drop) answer.dropWithoutAnswer = true;
  return answer;
}

void TestGate::release() {
  // Set before the signal, so a whenOpen() call made from a released() handler runs at once
  // instead of waiting for a signal already sent.
  open_ = true;
  Q_EMIT released();
}

void TestGate::whenOpen(QObject* context, std::function<void()> then) {
  if (open_) {
    then();
    return;
  }
  // The connection fires once and is tied to context: if that object is destroyed first, then is
  // not called.
  QObject::connect(this, &TestGate::released, context, std::move(then), Qt::SingleShotConnection);
}

namespace {

// Passes the raw descriptor on, so that Impl can make a QSslSocket of it in place of the
// QTcpSocket that QTcpServer would create. onConnection must be set before the first client
// arrives.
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
    bool prefix = false;
    TestHandler handler;
  };
  QList<Route> routes;
  QList<RecordedRequest> requests;
  // Sockets delete themselves after disconnecting; their entries stay in the list and turn null.
  QList<QPointer<QSslSocket>> sockets;
  int abandoned = 0;
  bool stallConnections = false;
  int stalled = 0;

  // One client connection: what it sent so far and how far its answer has got.
  struct Connection {
    QByteArray buffer;
    bool busy = false;      // a request is being answered
    bool complete = false;  // its answer was written in full
    bool closing = false;   // we close it ourselves
  };

  // Registering the same method, path and kind again replaces the handler, so a test can change an
  // answer midway.
  void addRoute(Route route) {
    for (Route& existing : routes) {
      if (existing.method == route.method && existing.path == route.path && existing.prefix == route.prefix) {
        existing = std::move(route);
        return;
      }
    }
    routes.append(std::move(route));
  }

  // An exact path wins over a prefix whatever the order of registration; among prefixes the
  // longest wins. With "/api/" and "/api/files/", a request for "/api/files/1" goes to the second.
  TestResponse answer(const RecordedRequest& request) {
    const Route* best = nullptr;
    for (const Route& route : routes) {
      if (route.method != request.method) continue;
      if (!route.prefix && route.path == request.path) return route.handler(request);
      if (route.prefix && request.path.startsWith(route.path) && (!best || route.path.size() > best->path.size())) {
        best = &route;
      }
    }
    if (best) return best->handler(request);
    return TestResponse::json(404, R"({"error":"no route"})");
  }

  void accept(qintptr descriptor) {
    auto* socket = new QSslSocket(&listener);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      return;
    }
    sockets.append(socket);
    // The connection is accepted, but nothing is read and no handshake starts, so an HTTPS client
    // hangs while connecting. Such connections are not counted as abandoned.
    if (stallConnections) {
      ++stalled;
      QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
      return;
    }
    auto connection = std::make_shared<Connection>();
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, connection]() {
      connection->buffer += socket->readAll();
      // busy is not cleared once set, so bytes that follow the request only pile up in the buffer.
      if (!connection->busy) parse(socket, connection);
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, [this, socket, connection]() {
      // Counts clients that left while their answer was pending or partly written. Closes made by
      // the server set closing or complete beforehand and are left out.
      if (connection->busy && !connection->complete && !connection->closing) ++abandoned;
      socket->deleteLater();
    });
    if (mode == Mode::Https) {
      socket->setLocalCertificate(certificates.server);
      socket->setPrivateKey(certificates.serverKey);
      socket->setPeerVerifyMode(QSslSocket::VerifyNone);  // the server does not ask for client certificates
      socket->startServerEncryption();
    }
  }

  // Called again whenever bytes arrive; until the request is whole it returns and leaves the
  // buffer untouched.
  void parse(QSslSocket* socket, const std::shared_ptr<Connection>& connection) {
    QByteArray& buffer = connection->buffer;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 3) {
      connection->closing = true;
      socket->abort();
      return;
    }
    RecordedRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype q = target.indexOf('?');
    // For "/a%20b?x=1" rawPath is "/a%20b", path is "/a b" and query is "x=1".
    request.rawPath = q < 0 ? target : target.left(q);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    request.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    qint64 length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed();
      const QByteArray value = line.mid(colon + 1).trimmed();
      request.headers.append({name, value});
      // Without this header, or with a value that is not a number, the body counts as empty.
      if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n". With headEnd at 100 and a 20-byte body, 124 bytes must
    // have arrived.
    if (buffer.size() < headEnd + 4 + length) return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    // Recorded before the handler runs, so a handler that looks at the request count finds its own
    // request included.
    requests.append(request);
    connection->busy = true;
    const TestResponse response = answer(request);
    if (response.takeOver) {
      // This cuts the signal connections, not the network: the slots set up in accept() no longer
      // run, so neither the abandoned count nor the automatic deletion applies. The new owner also
      // gets any bytes already read past the request.
      socket->disconnect();
      response.takeOver(socket, std::exchange(buffer, QByteArray()));
      return;
    }
    if (response.stallBeforeHead) return;
    // The answer may be sent much later, when the client has gone and the socket is deleted; the
    // guard is then null and nothing is written.
    QPointer<QSslSocket> guard(socket);
    const auto send = [this, guard, connection, response]() {
      if (guard) respond(guard, connection, response);
    };
    // With both a gate and a delay, the delay starts only when the gate opens.
    const auto start = [socket, send, delay = response.delayBeforeHeadMs]() {
      if (delay > 0) {
        QTimer::singleShot(delay, socket, send);
      } else {
        send();
      }
    };
    if (response.heldBy) {
      QPointer<QSslSocket> held(socket);
      response.heldBy->whenOpen(socket, [held, start]() {
        if (held) start();
      });
    } else {
      start();
    }
  }

  void respond(QSslSocket* socket, const std::shared_ptr<Connection>& connection, const TestResponse& response) {
    if (response.dropWithoutAnswer) {
      // Set before abort(), which emits disconnected() before it returns.
      connection->closing = true;
      socket->abort();
      return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonOf(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.chunked) {
      head += "Transfer-Encoding: chunked\r\n";
    } else {
      // A declared length may differ from the body: with 100 declared and 10 bytes sent, the
      // client is left expecting 90 more.
      const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
      head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    QByteArray body = response.body;
    // The body is cut after the head was written, so the client was promised the full length. If
    // both limits are set, the shorter one decides.
    if (response.stallAfterBodyBytes >= 0) body = body.left(response.stallAfterBodyBytes);
    if (response.dropAfterBodyBytes >= 0) body = body.left(response.dropAfterBodyBytes);
    writeBody(socket, connection, response, body, 0);
  }

  // Writes the body from `offset` on, piece by piece, then ends the answer as the faults say.
  void writeBody(QSslSocket* socket, const std::shared_ptr<Connection>& connection, const TestResponse& response,
                 const QByteArray& body, qint64 offset) {
    // With pieceBytes 4, a 10-byte body goes out as 4, 4 and 2 bytes, with a gap after each of the
    // first two. Without pieceBytes it goes out in one piece.
    const qint64 step = response.pieceBytes > 0 ? response.pieceBytes : std::max<qint64>(body.size(), 1);
    if (offset < body.size()) {
      const QByteArray piece = body.mid(offset, step);
      // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
      socket->write(response.chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
      if (offset + step < body.size()) {
        QPointer<QSslSocket> guard(socket);
        QTimer::singleShot(response.pieceGapMs, socket, [this, guard, connection, response, body, next = offset + step] {
          if (guard) writeBody(guard, connection, response, body, next);
        });
        return;
      }
    }
    if (response.stallAfterBodyBytes >= 0) {
      socket->flush();
      return;  // the connection stays open and silent
    }
    if (response.dropAfterBodyBytes >= 0) {
      // Closed once the bytes are out (an abort could throw away what the client has not read yet).
      connection->closing = true;
      socket->disconnectFromHost();
      return;
    }
    if (response.chunked) socket->write("0\r\n\r\n");
    // Set first, because disconnected() may be emitted inside the next call and would count the
    // client as abandoned.
    connection->complete = true;
    socket->disconnectFromHost();
  }
};

TestServer::TestServer(Mode mode, QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
  impl_->mode = mode;
  if (mode == Mode::Https) impl_->certificates = TestCertificates::make();
  impl_->listener.onConnection = [this](qintptr descriptor) { impl_->accept(descriptor); };
  // Port 0 lets the system pick a free port, so servers running side by side do not collide.
  if (!impl_->listener.listen(QHostAddress::LocalHost, 0)) qFatal("test server could not listen");
}

// Aborting here runs the disconnected() slots while the state they use in Impl still exists.
TestServer::~TestServer() {
  for (const auto& socket : impl_->sockets) {
    if (socket) socket->abort();
  }
}

quint16 TestServer::port() const { return impl_->listener.serverPort(); }

QUrl TestServer::url(const QString& pathAndQuery) const {
  const QString scheme = impl_->mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http");
  // The path is filled in last, so a "%20" in it is not mistaken for a place marker.
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port()).arg(pathAndQuery));
}

QSslConfiguration TestServer::clientSslConfiguration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // This replaces the default authorities, so the client accepts only chains that lead to the test
  // authority.
  configuration.setCaCertificates({impl_->certificates.authority});
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  return configuration;
}

QSslCertificate TestServer::authorityCertificate() const { return impl_->certificates.authority; }

void TestServer::route(const QByteArray& method, const QString& path, TestHandler handler) {
  impl_->addRoute({method, path, false, std::move(handler)});
}

void TestServer::route(const QByteArray& method, const QString& path, TestResponse response) {
  route(method, path, [response](const RecordedRequest&) { return response; });
}

void TestServer::routePrefix(const QByteArray& method, const QString& prefix, TestHandler handler) {
  impl_->addRoute({method, prefix, true, std::move(handler)});
}

QList<RecordedRequest> TestServer::requests() const { return impl_->requests; }

int TestServer::requestCount() const { return static_cast<int>(impl_->requests.size()); }

int TestServer::abandoned() const { return impl_->abandoned; }

void TestServer::clearRequests() { impl_->requests.clear(); }

// Applies to connections accepted from now on; those already open carry on as before.
void TestServer::setStallConnections(bool stall) { impl_->stallConnections = stall; }

int TestServer::stalledConnections() const { return impl_->stalled; }

}  // namespace orvo::test
