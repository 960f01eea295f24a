// A plain-HTTP server on 127.0.0.1 that writes its responses byte by byte as a test plans them:
// slow, chunked, stalled, oversized or never answered. It counts requests and the connections the
// client dropped before a response was complete.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <chrono>

class RawHttpServer : public QObject {
  Q_OBJECT

 public:
  struct Plan {
    int status = 200;
    QList<QByteArray> pieces;                   // body pieces, written one by one
    std::chrono::milliseconds gap{0};           // pause before each piece after the first
    bool chunked = false;                       // Transfer-Encoding: chunked instead of Content-Length
    qint64 declaredLength = -1;                 // Content-Length; -1: the pieces' total
    bool stallAfterPieces = false;              // keep the connection open without finishing
    bool silent = false;                        // never answer at all
    QList<std::pair<QByteArray, QByteArray>> headers;
  };

  RawHttpServer();
  ~RawHttpServer() override;

  void route(const QByteArray& path, Plan plan);
  QUrl url(const QByteArray& path) const;
  int requests() const { return requests_; }
  // Connections the client closed while their response was still unfinished.
  int abandoned() const { return abandoned_; }

 Q_SIGNALS:
  void requestSeen(const QByteArray& path);

 private:
  struct Connection;
  void accept();
  void answer(Connection* connection, const QByteArray& path);
  void writeNext(Connection* connection);

  QTcpServer server_;
  QHash<QByteArray, Plan> plans_;
  int requests_ = 0;
  int abandoned_ = 0;
};

// A body of `size` bytes in `pieces` nearly equal pieces.
QList<QByteArray> rawHttpPieces(qint64 size, int pieces);
