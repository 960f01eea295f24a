/*
 * Answers tile requests with a picture computed from the tile's own numbers, so tests can work out
 * the expected bytes without any image files. The handler parses the path into zoom, column and
 * row, builds a key from them, and lets the fault found under that key decide what is sent. Faults
 * are looked up on each request, so a change applies from the next one on.
 */
#include "tests/support/orvo_map_tile_server.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace orvo::test {

OrvoMapTileServer::OrvoMapTileServer() {
  server_.routePrefix("GET", QStringLiteral("/tiles/"), [this](const RecordedRequest& request) {
    QString path = request.path.mid(QStringLiteral("/tiles/").size());
    if (!path.endsWith(QStringLiteral(".png"))) return TestResponse::text(404, "no tile");
    path.chop(4);
    const QStringList parts = path.split(u'/');
    bool ok[3] = {false, false, false};
    if (parts.size() != 3) return TestResponse::text(404, "no tile");
    const int zoom = parts[0].toInt(&ok[0]);
    const int column = parts[1].toInt(&ok[1]);
    const int row = parts[2].toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2]) return TestResponse::text(404, "no tile");
    // A tile's own entry wins over the fault laid over all, even when it is none, so one tile can
    // stay whole while the others fail.
    const Fault fault = faults_.value(key(zoom, column, row), allFault_);
    TestResponse answer;
    answer.headers = {{"Content-Type", "image/png"}};
    switch (fault) {
      case Fault::none: answer.body = tilePng(zoom, column, row); break;
      case Fault::notFound: return TestResponse::text(404, "no tile");
      case Fault::oversized: answer.body = QByteArray(1024 * 1024 + 1, 'x'); break;
      case Fault::torn: answer.body = tilePng(zoom, column, row).left(200); break;
      case Fault::stalled: answer.stallBeforeHead = true; break;
    }
    return answer;
  });
}

QColor OrvoMapTileServer::tileColor(int zoom, int column, int row) {
  // Tile 1/2/3 gives 37 + 106 + 213 = 356 as its hue. Hues wrap at 360, so two tiles may share a
  // colour and differ only in the numbers drawn on them.
  return QColor::fromHsv((zoom * 37 + column * 53 + row * 71) % 360, 160, 200);
}

QByteArray OrvoMapTileServer::tilePng(int zoom, int column, int row) {
  QImage image(256, 256, QImage::Format_RGB32);
  image.fill(tileColor(zoom, column, row));
  {
    // The inner scope ends the painter before the image is saved. Drawing text needs a running
    // QGuiApplication.
    QPainter painter(&image);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter,
                     QString::number(zoom) + u'/' + QString::number(column) + u'/' + QString::number(row));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QString OrvoMapTileServer::key(int zoom, int column, int row) {
  return QString::number(zoom) + u'/' + QString::number(column) + u'/' + QString::number(row);
}

int OrvoMapTileServer::requestsFor(int zoom, int column, int row) const {
  const QString path = QStringLiteral("/tiles/") + key(zoom, column, row) + QStringLiteral(".png");
  int count = 0;
  // The path must match in full, so 1/2/3 does not also count 1/2/30.
  for (const RecordedRequest& request : server_.requests()) count += request.path == path ? 1 : 0;
  return count;
}

QByteArray OrvoMapTileServer::lastUserAgent() const {
  const QList<RecordedRequest> requests = server_.requests();
  return requests.isEmpty() ? QByteArray() : requests.back().header("User-Agent");
}

}  // namespace orvo::test
