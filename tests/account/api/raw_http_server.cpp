#include "tests/account/api/raw_http_server.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

struct RawHttpServer::Connection {
  QTcpSocket* socket = nullptr;
  QByteArray received;
  Plan plan;
  int next = 0;
  bool complete = false;
  bool answered = false;
  bool closed = false;
};

RawHttpServer::RawHttpServer() {
  connect(&server_, &QTcpServer::newConnection, this, &RawHttpServer::accept);
  server_.listen(QHostAddress::LocalHost, 0);
}

RawHttpServer::~RawHttpServer() = default;

void RawHttpServer::route(const QByteArray& path, Plan plan) { plans_.insert(path, std::move(plan)); }

QUrl RawHttpServer::url(const QByteArray& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QString::fromLatin1(path)));
}

void RawHttpServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto* connection = new Connection;
    connection->socket = socket;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] {
      connection->received += connection->socket->readAll();
      const qsizetype end = connection->received.indexOf("\r\n\r\n");
      if (connection->answered || end < 0) return;
      connection->answered = true;
      const QList<QByteArray> words = connection->received.left(connection->received.indexOf("\r\n")).split(' ');
      answer(connection, words.value(1));
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
      if (connection->answered && !connection->complete) ++abandoned_;
      connection->closed = true;
      connection->socket->deleteLater();
    });
    connect(socket, &QObject::destroyed, [connection] { delete connection; });
  }
}

void RawHttpServer::answer(Connection* connection, const QByteArray& path) {
  ++requests_;
  Q_EMIT requestSeen(path);
  connection->plan = plans_.value(path, Plan{404, {"missing"}});
  const Plan& plan = connection->plan;
  if (plan.silent) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(plan.status) + " Status\r\nConnection: close\r\n";
  for (const auto& [name, value] : plan.headers) head += name + ": " + value + "\r\n";
  if (plan.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    qint64 length = plan.declaredLength;
    if (length < 0) {
      length = 0;
      for (const QByteArray& piece : plan.pieces) length += piece.size();
    }
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  }
  connection->socket->write(head + "\r\n");
  writeNext(connection);
}

void RawHttpServer::writeNext(Connection* connection) {
  if (connection->closed) return;
  const Plan& plan = connection->plan;
  QTcpSocket* socket = connection->socket;
  if (connection->next < plan.pieces.size()) {
    const QByteArray& piece = plan.pieces[connection->next++];
    socket->write(plan.chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
    if (connection->next < plan.pieces.size() || !plan.stallAfterPieces) {
      QTimer::singleShot(connection->next < plan.pieces.size() ? plan.gap : std::chrono::milliseconds(0), socket,
                         [this, connection] { writeNext(connection); });
    }
    return;
  }
  if (plan.stallAfterPieces) return;
  if (plan.chunked) socket->write("0\r\n\r\n");
  connection->complete = true;
  socket->disconnectFromHost();
}

QList<QByteArray> rawHttpPieces(qint64 size, int pieces) {
  QList<QByteArray> list;
  qint64 left = size;
  for (int i = 0; i < pieces; ++i) {
    const qint64 part = i + 1 == pieces ? left : size / pieces;
    list << QByteArray(part, 'x');
    left -= part;
  }
  return list;
}
