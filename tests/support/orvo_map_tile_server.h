// The raster map-tile server on the loopback HTTPS server: GET "/tiles/<z>/<x>/<y>.png" answers a
// 256 x 256 PNG made with QImage with z, x and y drawn in (so a test can tell tiles apart by their
// pixels), and counts the requests of each tile. A tile can be made to answer 404, a body of
// 1 MiB + 1, a PNG cut short, or nothing at all (stalled).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QColor>
#include <QtNetwork/QSslConfiguration>

#include "tests/support/orvo_test_server.h"

namespace orvo::test {

class OrvoMapTileServer {
 public:
  enum class Fault { none, notFound, oversized, torn, stalled };

  OrvoMapTileServer();

  // The base address tiles are asked under ("https://127.0.0.1:<port>/tiles/").
  QUrl baseUrl() const { return server_.url(QStringLiteral("/tiles/")); }
  QSslConfiguration clientSslConfiguration() const { return server_.clientSslConfiguration(); }

  // The PNG the server answers for a tile, and the colour it is filled with.
  static QByteArray tilePng(int zoom, int column, int row);
  static QColor tileColor(int zoom, int column, int row);

  // Laid over every tile (`all`) or one tile.
  void setFault(Fault fault) { allFault_ = fault; }
  void setFault(int zoom, int column, int row, Fault fault) { faults_.insert(key(zoom, column, row), fault); }

  // Requests of one tile so far, and of all tiles.
  int requestsFor(int zoom, int column, int row) const;
  int requestCount() const { return server_.requestCount(); }
  // The User-Agent of the last request.
  QByteArray lastUserAgent() const;
  TestServer& server() { return server_; }

 private:
  static QString key(int zoom, int column, int row);
  TestServer server_;
  Fault allFault_ = Fault::none;
  QHash<QString, Fault> faults_;
};

}  // namespace orvo::test
