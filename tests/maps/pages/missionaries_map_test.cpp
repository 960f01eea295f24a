// The tile map: its fit loop and projection, the tiles it builds and where they come from (the
// shared loads, the 7-day cache, the server's failures), and drags, pinches, taps and buttons
// delivered at the window.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <utime.h>

#include "app/common/orvo_clock.h"
#include "app/maps/pages/orvo_map_tiles.h"
#include "app/maps/pages/orvo_missionaries_map.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_map_tile_server.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_temp_home.h"

using orvo::test::NativeRig;
using orvo::test::OrvoMapTileServer;
using orvo::test::waitUntil;

namespace {

// One day in microseconds, the unit of the clock's nowMicros(). The product is 86,400,000,000, too
// large for 32 bits, hence the LL on the first factor.
constexpr qint64 kDay = 24LL * 3600 * 1000000;

// -180 plus a span whose world pixels at zoom 16 are exactly `pixels`.
double longitudeAtPixels(int pixels) { return -180.0 + pixels * 360.0 / 16777216.0; }

// Each row gives a view and perhaps a destination, and the highest zoom at which both fit. Without
// a complete destination the answer is the default, 16.
TEST(MissionariesMapFit, ZoomFitsCentreAndDestination) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double width;
    double centerLat, centerLon;
    std::optional<double> destLat, destLon;
    int zoom;
  };
  // In the far side row, 180 degrees of longitude are 128 pixels at zoom 0 and 256 at zoom 1. The
  // latitudes decide: 60 to -60 is about 107 pixels at zoom 0 but about 215 at zoom 1, and the
  // last row shows that 200 is already too tall. The 327 and 328 rows pin the limit across to the
  // pixel for a width of 400. NaN compares false with everything, so that row makes sure it gives
  // zoom 0 and does not slip through as a fit.
  const Case cases[] = {
      {"no destination", 400, 21.3, -157.8, std::nullopt, std::nullopt, 16},
      {"half a destination", 400, 21.3, -157.8, 21.4, std::nullopt, 16},
      {"far side of the world", 400, 60, -170, -60, 10, 0},
      {"327 across keeps the zoom", 400, 0, -180, 0, longitudeAtPixels(327), 16},
      {"328 across lowers it", 400, 0, -180, 0, longitudeAtPixels(328), 15},
      {"a wider map keeps 328", 401, 0, -180, 0, longitudeAtPixels(328), 16},
      {"not a number is too far", 400, 0, 0, nan, 0, 0},
      {"about 100 down keeps it", 400, 0, 0, -100 * 360.0 / 16777216.0, 0, 16},
      {"about 200 down lowers it", 400, 0, 0, -200 * 360.0 / 16777216.0, 0, 15},
  };
  for (const Case& c : cases) {
    // The height stays at 300 for each row; only the width varies.
    EXPECT_EQ(MissionariesMap::fitZoom(c.width, 300, c.centerLat, c.centerLon, c.destLat, c.destLon), c.zoom) << c.name;
  }
}

TEST(MissionariesMapFit, ProjectionClampsToTheEdgeOfTheWorld) {
  // The world is 256 pixels square at zoom 0 and doubles with each zoom. The equator and the zero
  // meridian therefore meet at 128,128, and at zoom 2 the world is 1024 wide, with longitude 180
  // on its right edge and the equator at 512.
  EXPECT_EQ(MissionariesMap::project(0, 0, 0), QPointF(128, 128));
  EXPECT_EQ(MissionariesMap::project(2, 0, 180), QPointF(1024, 512));
  // The square Mercator world ends near latitude 85.0511, and the formula runs to infinity at 90,
  // so higher latitudes must clamp to the edge. The tolerance covers the rounding of 85.0511
  // itself, which is about 0.0002 pixels off at zoom 0.
  for (double latitude : {85.0511, 89.0, 90.0}) {
    EXPECT_NEAR(MissionariesMap::project(0, latitude, 0).y(), 0, 1e-3) << latitude;
    EXPECT_NEAR(MissionariesMap::project(0, -latitude, 0).y(), 256, 1e-3) << latitude;
  }
}

// Gives each test a private home, a local tile server and a window. The members are destroyed in
// reverse order, so the rig goes first, while the server and the home its maps refer to are still
// there. The tile loads are shared by the whole process, which is why both SetUp and TearDown wait
// until none is registered.
class MissionariesMapTest : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  OrvoMapTileServer tiles;
  NativeRig rig;

  void SetUp() override {
    // Loads of earlier tests still running would leave no room in the shared registry.
    ASSERT_TRUE(waitUntil([] { return OrvoMapTileLoads::registered() == 0; }));
    configure(tiles.baseUrl().toString());
  }
  void TearDown() override {
    // Loads still running write their tiles into this home's cache: let them land before it goes.
    EXPECT_TRUE(waitUntil([] { return OrvoMapTileLoads::registered() == 0; }));
    // The configuration outlives the fixture, so it is put back to its default and no longer names
    // this test's server and home.
    orvoSetMapTileConfig(OrvoMapTileConfig{});
  }

  // Points the tile code at `base`, with this fixture's certificate trust and home. An empty base
  // stands for having no tile server. Tests that need a different setting read the configuration
  // back afterwards, change it and set it again.
  void configure(const QString& base) {
    OrvoMapTileConfig config;
    config.baseUrl = base;
    config.attributionUrl = QStringLiteral("https://tiles.example/copyright");
    config.siteUrl = QStringLiteral("https://velmor.example");
    config.ssl = tiles.clientSslConfiguration();
    config.environment = home.environment();
    orvoSetMapTileConfig(config);
  }

  // Hands the map to the rig; nothing in the fixture deletes it, and the returned pointer is only
  // for looking at it. With the default size the centre is at 200,150, the point the gesture tests
  // below rely on.
  MissionariesMap* open(MissionariesMapFields fields, int width = 400, int height = 300) {
    auto* map = new MissionariesMap(std::move(fields));
    rig.open(map, width, false, height);
    return map;
  }
  static MissionariesMapFields at(double latitude, double longitude) {
    MissionariesMapFields fields;
    fields.centerLatitude = latitude;
    fields.centerLongitude = longitude;
    return fields;
  }
  // Dereferences the result unchecked, so the home's environment must be one that yields a cache
  // path.
  QString cachePath(int z, int x, int y) const { return *orvoMapTileCachePath(home.environment(), z, x, y); }
  // The file is closed before its age is set, because a later write would renew the modification
  // time. An ASSERT in here leaves only this helper, not the test that called it.
  void writeCache(int z, int x, int y, const QByteArray& bytes, qint64 ageMicros) {
    const QString path = cachePath(z, x, y);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    age(path, ageMicros);
  }
  // Sets the file's times to `ageMicros` before the system clock's present. File times are whole
  // seconds here and the division rounds down, so the file may be up to a second older than asked
  // but never younger.
  static void age(const QString& path, qint64 ageMicros) {
    const qint64 when = (OrvoClock::system().nowMicros() - ageMicros) / 1000000;
    utimbuf times{time_t(when), time_t(when)};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
  }
  // One tile's worth of a single colour. PNG loses nothing, so a test can compare any pixel
  // exactly and tell by the colour where a tile came from.
  static QByteArray solidPng(QColor color) {
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
  // The tile on screen whose address is (z, x, y).
  static MissionariesMapTile* tileAt(MissionariesMap* map, int z, int x, int y) {
    // Compares the wrapped column, not the one in the cell's key. At low zooms several cells can
    // show the same address, and the first one met is returned.
    for (MissionariesMapTile* tile : map->tiles()) {
      if (tile->zoom() == z && tile->column() == x && tile->row() == y) return tile;
    }
    return nullptr;
  }
  // The tile under the map's centre.
  static MissionariesMapTile* centreTile(MissionariesMap* map) {
    // The origin is the world pixel at the map's top left corner, so half the size added to it
    // gives the centre. Divided by 256 and rounded down that is the tile: longitude -157.8583 at
    // zoom 16 falls in column 4030.
    const QPointF world = map->origin() + QPointF(map->width() / 2.0, map->height() / 2.0);
    // Columns repeat around the world and are taken modulo their number at this zoom; rows do not
    // repeat and stay as they are.
    return tileAt(map, map->zoom(), int(std::floor(world.x() / 256)) % (1 << map->zoom()), int(std::floor(world.y() / 256)));
  }
  // Moves past the press cooldowns first, so quick presses in a loop each count, and handles the
  // pending events before returning, so the caller can check the outcome at once.
  void click(QWidget* target) {
    ASSERT_TRUE(orvo::test::waitClickable(target));
    rig.pastCooldowns();
    QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, target->mapTo(rig.window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  QPoint inWindow(MissionariesMap* map, QPoint local) const { return map->mapTo(rig.window.get(), local); }
};

TEST_F(MissionariesMapTest, ZoomButtonsStopAtTheTopZoom) {
  MissionariesMap* map = open(at(21.3069, -157.8583));
  EXPECT_EQ(map->zoom(), 16);
  EXPECT_EQ(map->spokenValue(), "Zoom 16, pan 0,0");
  // Four presses raise the offset to 4, while the zoom stops at 18 instead of reaching 16 + 4 =
  // 20. The offset and the zoom are limited separately.
  for (int press = 1; press <= 4; ++press) click(map->zoomInButton());
  EXPECT_EQ(map->zoom(), 18);
  EXPECT_EQ(map->zoomOffset(), 4);
  int changes = 0;
  // Connected after the first four presses, so the counter sees only the fifth, which must change
  // nothing and signal nothing.
  QObject::connect(map, &MissionariesMap::viewChanged, map, [&] { ++changes; });
  click(map->zoomInButton());
  EXPECT_EQ(map->zoomOffset(), 4);
  EXPECT_EQ(changes, 0);
  // Down from the offset of 4: two presses of "Zoom out" leave zoom 18, a third reaches 17.
  for (int press = 1; press <= 3; ++press) click(map->zoomOutButton());
  EXPECT_EQ(map->zoom(), 17);
  click(map->recenterButton());
  EXPECT_EQ(map->zoom(), 16);
  EXPECT_EQ(map->zoomOffset(), 0);
  // The presses were 4, 1, 3 and 1. The fifth zoom in is among the nine, so a press at the limit
  // still plays its sound.
  EXPECT_EQ(rig.played().count("primary_press"), 9);
}

TEST_F(MissionariesMapTest, ColumnsWrapAndRowsStopAtTheWorld) {
  MissionariesMap* map = open(at(0, 0));
  // Goes from zoom 16 to zoom 1, where the world is 512 pixels square and has two columns and two
  // rows. Its centre 256,256 less half the view, 200,150, gives the corner checked below.
  map->zoomBy(-15);
  ASSERT_EQ(map->zoom(), 1);
  // The view's corner is world pixel (56, 106): columns -1..2, rows -1..2 of which only 0 and 1 exist.
  EXPECT_EQ(map->origin(), QPointF(56, 106));
  // The view covers columns 0 and 1, and the cells reach one further on each side. A hash has no
  // order, so the keys are sorted before comparing; the minus sign sorts ahead of the digits,
  // which puts column -1 first.
  QStringList keys = map->tiles().keys();
  keys.sort();
  EXPECT_EQ(keys, QStringList({"map-tile-1--1-0", "map-tile-1--1-1", "map-tile-1-0-0", "map-tile-1-0-1", "map-tile-1-1-0",
                               "map-tile-1-1-1", "map-tile-1-2-0", "map-tile-1-2-1"}));
  // The key keeps the unwrapped column while column() holds the wrapped one: with two columns, -1
  // becomes 1 and 2 becomes 0.
  EXPECT_EQ(map->tiles().value("map-tile-1--1-0")->column(), 1);
  EXPECT_EQ(map->tiles().value("map-tile-1-2-1")->column(), 0);
  // The cells at columns -1 and 1 want the same tile, yet the server must see one request for it.
  ASSERT_TRUE(waitUntil([&] { return tiles.requestsFor(1, 1, 0) == 1 && tiles.requestsFor(1, 0, 0) == 1; }));
}

TEST_F(MissionariesMapTest, TilesShowTheServersImagesAndShareOneLoad) {
  // The cache folders are private whatever the umask says.
  struct OpenUmask {
    // umask() returns the mask it replaces, which the destructor puts back even when an ASSERT
    // leaves the test early.
    mode_t saved = ::umask(0);
    ~OpenUmask() { ::umask(saved); }
  } openUmask;
  MissionariesMap* first = open(at(21.3069, -157.8583));
  // A second map with the same view but outside the rig. It is held by a unique_ptr, so it is gone
  // before TearDown waits for the loads.
  auto second = std::make_unique<MissionariesMap>(at(21.3069, -157.8583));
  second->resize(400, 300);
  second->show();
  MissionariesMapTile* a = centreTile(first);
  MissionariesMapTile* b = centreTile(second.get());
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(waitUntil([&] { return a->state() == MissionariesMapTile::State::shown && b->state() == MissionariesMapTile::State::shown; }));
  // Two cells in two maps are shown, and the server was asked once.
  EXPECT_EQ(tiles.requestsFor(a->zoom(), a->column(), a->row()), 1);
  EXPECT_EQ(a->image().pixel(3, 3), OrvoMapTileServer::tileColor(a->zoom(), a->column(), a->row()).rgb());
  EXPECT_EQ(tiles.lastUserAgent(), "ORVODESK/1.0 (+https://velmor.example)");
  // What came is in the cache, byte for byte.
  QFile cached(cachePath(a->zoom(), a->column(), a->row()));
  ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
  EXPECT_EQ(cached.readAll(), OrvoMapTileServer::tilePng(a->zoom(), a->column(), a->row()));
  // The suffix marks a file still being written; none may remain beside a finished one.
  EXPECT_FALSE(QFile::exists(cached.fileName() + ".pending"));
  QString folder = QFileInfo(cached).path();
  // Starts at the folder holding the tile and climbs four levels, checking each, so that `folder`
  // ends at the .cache folder itself, whose own mode is not checked.
  for (int level = 0; level < 4; ++level, folder = QFileInfo(folder).path()) {
    struct stat info {};
    // lstat does not follow links, so a link in place of a folder would show its own mode and fail
    // the check.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
    // The mask keeps the set-id and sticky bits too, so the mode must be exactly owner-only with
    // nothing added.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
  }
  EXPECT_TRUE(folder.endsWith(QStringLiteral("/.cache"))) << folder.toStdString();
}

TEST_F(MissionariesMapTest, CachedTilesLastSevenDays) {
  // Zoom 16 at (0, 0): the centre tile is 16/32768/32768.
  const int z = 16, x = 32768, y = 32768;
  struct Case {
    const char* name;
    qint64 age;
    bool fetched;
  };
  // The limit lies between these two: a tile an hour short of seven days is still used, one of
  // exactly seven days is fetched again.
  for (const Case& c : {Case{"6 d 23 h", 6 * kDay + 23 * kDay / 24, false}, Case{"7 d", 7 * kDay, true}}) {
    SCOPED_TRACE(c.name);
    // Both rows ask for the same address on one server, so the earlier requests are cleared for
    // the count to belong to this row.
    tiles.server().clearRequests();
    writeCache(z, x, y, solidPng(Qt::magenta), c.age);
    // A point just south and east of 0,0, about 5 pixels each way at zoom 16, lies clearly inside
    // tile 32768/32768 and not on the corner where four tiles meet.
    MissionariesMap* map = open(at(-0.0001, 0.0001));
    MissionariesMapTile* tile = tileAt(map, z, x, y);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(waitUntil([&] { return tile->state() == MissionariesMapTile::State::shown; }));
    EXPECT_EQ(tiles.requestsFor(z, x, y), c.fetched ? 1 : 0);
    // The cached file is magenta and the server's tile has its own colour, so the pixel tells
    // which of the two was shown.
    EXPECT_EQ(tile->image().pixel(3, 3), (c.fetched ? OrvoMapTileServer::tileColor(z, x, y) : QColor(Qt::magenta)).rgb());
  }
}

TEST_F(MissionariesMapTest, AFailedDownloadShowsMapUnavailableAndKeepsTheCache) {
  const int z = 16, x = 32768, y = 32768;
  for (const auto fault : {OrvoMapTileServer::Fault::notFound, OrvoMapTileServer::Fault::oversized, OrvoMapTileServer::Fault::torn}) {
    SCOPED_TRACE(int(fault));
    // Only this address misbehaves; the tiles around it load as usual.
    tiles.setFault(z, x, y, fault);
    const QByteArray stale = solidPng(Qt::cyan);
    // At eight days the file is too old to be used, so the tile has to be downloaded and meets the
    // fault.
    writeCache(z, x, y, stale, 8 * kDay);
    const QDateTime before = QFileInfo(cachePath(z, x, y)).lastModified();
    MissionariesMap* map = open(at(-0.0001, 0.0001));
    MissionariesMapTile* tile = tileAt(map, z, x, y);
    ASSERT_TRUE(tile);
    // Waits for any end of the load, not for a failure, so a tile shown by mistake is reported by
    // the text check instead of by a timeout.
    ASSERT_TRUE(waitUntil([&] { return tile->state() != MissionariesMapTile::State::loading; }));
    EXPECT_EQ(tile->text(), "Map unavailable");
    QFile cached(cachePath(z, x, y));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    // A failed download leaves the old file as it was: the same bytes, the same modification time
    // and no half-written neighbour. A renewed time would make the expired tile count as fresh.
    EXPECT_EQ(cached.readAll(), stale);
    EXPECT_EQ(QFileInfo(cached).lastModified(), before);
    EXPECT_FALSE(QFile::exists(cached.fileName() + ".pending"));
  }
}

// A tile server that cannot be reached, or stops answering, ends each load as failed, and nothing
// on the way prints a Qt warning: refused, reset, an unknown host, a certificate not trusted and a
// stall that runs into the load's time limit.
TEST_F(MissionariesMapTest, ATileServerThatCannotBeReachedFailsTheLoadQuietly) {
  QTcpServer dropping;
  ASSERT_TRUE(dropping.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
  // Accepts each connection and aborts it at once, which the client meets as a dropped connection.
  // The sockets are deleted later because this runs inside the server's signal.
  QObject::connect(&dropping, &QTcpServer::newConnection, [&dropping] {
    while (QTcpSocket* socket = dropping.nextPendingConnection()) {
      socket->abort();
      socket->deleteLater();
    }
  });
  // The probe takes a free port and gives it up at the end of the block, so nothing listens there
  // and connections to it are refused.
  quint16 refusing = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
    refusing = probe.serverPort();
  }
  // Applies to every tile of the fixture's server. Only the last row gets far enough to stall; the
  // row before it ends at the certificate.
  tiles.setFault(OrvoMapTileServer::Fault::stalled);
  const struct {
    const char* name;
    QString base;
    bool testTrust;  // else the system's trust, as the window runs
  } servers[] = {{"refused", QStringLiteral("https://127.0.0.1:%1/tiles/").arg(refusing), false},
                 {"reset", QStringLiteral("https://127.0.0.1:%1/tiles/").arg(dropping.serverPort()), false},
                 {"unknown host", QStringLiteral("https://tiles.invalid/tiles/"), false},
                 {"refused, plain", QStringLiteral("http://127.0.0.1:%1/tiles/").arg(refusing), false},
                 {"reset, plain", QStringLiteral("http://127.0.0.1:%1/tiles/").arg(dropping.serverPort()), false},
                 {"certificate not trusted", tiles.baseUrl().toString(), false},
                 {"stalled past the limit", tiles.baseUrl().toString(), true}};
  // A message handler is a plain function pointer, so its lambda cannot capture anything and needs
  // a static list. Being static, the list is cleared in case the test runs more than once in a
  // process.
  static QStringList heard;
  heard.clear();
  // Collects everything above debug level. The loop below uses only EXPECTs, so the previous
  // handler is put back even if a row fails.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& line) {
    if (type != QtDebugMsg) heard << line;
  });
  int row = 100;
  for (const auto& server : servers) {
    SCOPED_TRACE(server.name);
    configure(server.base);
    OrvoMapTileConfig config = orvoMapTileConfig();
    // Without its own SSL configuration the load uses the system's trust, which does not include
    // the fixture server's certificate. The last row keeps the fixture's trust, so that it passes
    // the handshake and reaches the stall.
    if (!server.testTrust) config.ssl.reset();
    // Needed by the two plain http rows; the https rows are not affected.
    config.allowLoopbackHttp = true;
    orvoSetMapTileConfig(config);
    // Each row asks for a new tile address, 101, 102 and so on, so no row can be handed the load
    // of the one before.
    const std::shared_ptr<OrvoMapTileLoad> load = OrvoMapTileLoads::obtain(10, 7, ++row);
    // The wait of 20 seconds has to be longer than the load's own time limit, which the stalled
    // row runs into.
    EXPECT_TRUE(waitUntil([&] { return load->isFinished(); }, 20000));
    EXPECT_TRUE(load->hasFailed());
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(heard.isEmpty()) << heard.join(u'\n').toStdString();
}

TEST_F(MissionariesMapTest, WithoutATileServerNothingIsAskedFor) {
  configure(QString());
  MissionariesMap* map = open(at(21.3069, -157.8583));
  ASSERT_FALSE(map->tiles().isEmpty());
  // Each cell must fail, including those outside the visible part, and none may be left loading.
  ASSERT_TRUE(waitUntil([&] {
    for (MissionariesMapTile* tile : map->tiles()) {
      if (tile->state() != MissionariesMapTile::State::failed) return false;
    }
    return true;
  }));
  EXPECT_EQ(centreTile(map)->text(), "Map unavailable");
  // The fixture's server is running all the same, so a count of 0 shows that no request was made.
  EXPECT_EQ(tiles.requestCount(), 0);
}

// A cell's "Map unavailable" stands in the part of the cell the map shows: wherever a drag leaves
// the cells, no letter is cut by the map's left or top edge.
TEST_F(MissionariesMapTest, ACellsTextIsNeverCutByTheEdgeOfTheMap) {
  // With no server each cell fails and shows its text, which puts letters all over the map.
  configure(QString());
  MissionariesMap* map = open(at(21.3069, -157.8583));
  ASSERT_TRUE(waitUntil([&] {
    for (MissionariesMapTile* tile : map->tiles()) {
      if (tile->state() != MissionariesMapTile::State::failed) return false;
    }
    return true;
  }));
  const QColor ground(0x0B, 0x12, 0x20);
  const auto inked = [&](const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    // Adds up the differences from the background in the three channels. A pixel 30 lighter in
    // each gives exactly 90 and does not count, so only clearly drawn letters do.
    return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 90;
  };
  QWindow* window = rig.window->windowHandle();
  const QPoint start = inWindow(map, QPoint(200, 150));
  // The button stays down through the whole loop, so all positions belong to one drag and are
  // measured from this point.
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  // Steps of 16 across a whole cell: some leave a cell's middle just past the edge.
  for (int step = 0; step <= 16; ++step) {
    const QPoint drag(16 * step, 12 * step);
    QTest::mouseMove(window, start + drag);
    QCoreApplication::processEvents();
    const QImage image = map->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Clear of the zoom buttons at the right and the credits bar at the bottom.
    const int rows = map->height() - 40, columns = map->width() - 80;
    // Makes sure there is text in the picture at all; without it the edge checks below would also
    // pass on an empty map.
    bool anyText = false;
    for (int y = 0; y < rows && !anyText; ++y) {
      for (int x = 0; x < columns && !anyText; ++x) anyText = inked(image, x, y);
    }
    EXPECT_TRUE(anyText) << "drag " << drag.x() << "," << drag.y();
    // Ink in the outermost two pixels counts as a cut letter. The first place found is kept, and
    // -1 means there was none.
    int leftCut = -1, topCut = -1;
    for (int y = 0; y < rows && leftCut < 0; ++y) {
      if (inked(image, 0, y) || inked(image, 1, y)) leftCut = y;
    }
    for (int x = 0; x < columns && topCut < 0; ++x) {
      if (inked(image, x, 0) || inked(image, x, 1)) topCut = x;
    }
    EXPECT_EQ(leftCut, -1) << "letters at the left edge, drag " << drag.x() << "," << drag.y();
    EXPECT_EQ(topCut, -1) << "letters at the top edge, drag " << drag.x() << "," << drag.y();
  }
  QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(256, 192));
}

// The credits bar lies over the map outside any layout: a text that grows once the page is shown
// under a larger text size must grow the bar, not be cut by it.
TEST_F(MissionariesMapTest, TheCreditsBarHoldsItsTextAtTheLargestTextSize) {
  configure(QString());
  // The first argument is the text scale, 1.5 times the normal size.
  orvo::test::PhoneRig phone(1.5, QSize(1280, 720));
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* map = new MissionariesMap(at(21.3069, -157.8583));
  column->addWidget(map);
  ASSERT_TRUE(phone.show(page));
  // The bar is found by its object name and the credits inside it by type. A missing bar leaves
  // `credits` null, and the assertion below stops the test there.
  auto* bar = map->findChild<QWidget*>(QStringLiteral("missionaries-map-attribution"));
  auto* credits = bar ? bar->findChild<OrvoText*>() : nullptr;
  ASSERT_NE(credits, nullptr);
  // The text may be laid out again after the page is shown, so its height is awaited rather than
  // read once.
  EXPECT_TRUE(waitUntil([&] { return credits->isVisible() && credits->height() >= credits->sizeHint().height(); }))
      << "the credits are " << credits->height() << " px high of the " << credits->sizeHint().height() << " they need";
  // QRect's bottom() is the last row inside the rectangle, so height - 1 means the grown bar still
  // ends flush with the map.
  EXPECT_EQ(bar->geometry().bottom(), map->height() - 1);
}

TEST_F(MissionariesMapTest, AZoomStepBackShowsTheDecodedTilesWhileTheirFilesStand) {
  // Starts at the real time because the files' ages are set from the system clock. From then on it
  // moves only when a row advances it.
  OrvoFakeClock clock(OrvoClock::system().nowMicros());
  // Zoom 16 at (0, 0): the centre tile is 16/32768/32768.
  const int z = 16, x = 32768, y = 32768;
  struct Case {
    const char* name;
    std::function<void()> change;  // done to the tile's file after it was shown
    QColor shown;
    int fetched;
  };
  const QColor server = OrvoMapTileServer::tileColor(z, x, y);
  // Each row begins with a magenta tile one day old. A rewritten file is still fresh, so its
  // yellow is shown without a request. A file of seven days and one hour, or one that is gone, is
  // replaced by the server's tile.
  const Case cases[] = {
      {"unchanged", [] {}, Qt::magenta, 0},
      {"rewritten", [&] { writeCache(z, x, y, solidPng(Qt::yellow), kDay); }, Qt::yellow, 0},
      {"aged past a week", [&] { age(cachePath(z, x, y), 7 * kDay + kDay / 24); }, server, 1},
      {"removed", [&] { QFile::remove(cachePath(z, x, y)); }, server, 1},
      {"unchanged for a week", [&] { clock.advance(7 * kDay); }, server, 1},  // last: every file is old then
  };
  OrvoMapTileConfig config = orvoMapTileConfig();
  config.clock = &clock;
  orvoSetMapTileConfig(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so what the row before did to the file does not carry over.
    writeCache(z, x, y, solidPng(Qt::magenta), kDay);
    tiles.server().clearRequests();
    MissionariesMap* map = open(at(-0.0001, 0.0001));
    MissionariesMapTile* tile = tileAt(map, z, x, y);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(waitUntil([&] { return tile->state() == MissionariesMapTile::State::shown; }));
    ASSERT_EQ(tile->image().pixel(3, 3), QColor(Qt::magenta).rgb());
    map->zoomBy(-1);
    // After the step to zoom 15 no load may still be registered, or the step back could join one
    // instead of showing what is kept.
    ASSERT_TRUE(waitUntil([] { return OrvoMapTileLoads::registered() == 0; }));
    c.change();
    // Taken after the change and before the step back, so the difference counts only loads begun
    // by that step.
    const int started = OrvoMapTileLoads::started();
    map->zoomBy(1);
    // Looked up again because the cell from before the zoom steps may have been destroyed.
    tile = tileAt(map, z, x, y);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(waitUntil([&] { return tile->state() == MissionariesMapTile::State::shown; }));
    EXPECT_EQ(tile->image().pixel(3, 3), c.shown.rgb());
    EXPECT_EQ(tiles.requestsFor(z, x, y), c.fetched);
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    if (c.name == std::string("unchanged")) {
      EXPECT_EQ(OrvoMapTileLoads::started(), started) << "nothing is read or decoded again";
    }
  }
}

TEST_F(MissionariesMapTest, WithoutACacheHomeTilesLoadUncached) {
  OrvoMapTileConfig config = orvoMapTileConfig();
  // An empty environment names no home and so no cache folder. The tile must still load from the
  // server.
  config.environment = OrvoEnvironmentMap{};
  orvoSetMapTileConfig(config);
  MissionariesMap* map = open(at(21.3069, -157.8583));
  MissionariesMapTile* tile = centreTile(map);
  ASSERT_TRUE(waitUntil([&] { return tile->state() == MissionariesMapTile::State::shown; }));
  // The fixture's home exists but was not named in the configuration, so nothing may have been
  // written there.
  EXPECT_FALSE(QDir(home.cacheHome() + "/orvo").exists());
}

TEST_F(MissionariesMapTest, ADragMovesTheLayerAndSettlesThePanAtTheEnd) {
  MissionariesMap* map = open(at(21.3069, -157.8583));
  // The build count and the cell pointers are taken before the drag, to show that moving only
  // shifts the layer and neither builds nor replaces a cell.
  const int built = map->tileBuilds();
  const QHash<QString, MissionariesMapTile*> before = map->tiles();
  const QPoint layerAt = map->layer()->pos();
  QWindow* window = rig.window->windowHandle();
  const QPoint start = inWindow(map, QPoint(100, 150));
  QTest::mousePress(window, Qt::LeftButton, {}, start);
  // Ten moves of 10,4 add up to 100,40. Until the release they count as the drag offset, and the
  // pan stays at zero.
  for (int step = 1; step <= 10; ++step) QTest::mouseMove(window, start + QPoint(10 * step, 4 * step));
  QCoreApplication::processEvents();
  EXPECT_EQ(map->dragOffset(), QPointF(100, 40));
  EXPECT_EQ(map->layer()->pos(), layerAt + QPoint(100, 40));
  EXPECT_EQ(map->pan(), QPointF());
  EXPECT_EQ(map->tileBuilds(), built);
  EXPECT_EQ(map->tiles(), before);
  QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(100, 40));
  QCoreApplication::processEvents();
  // On release the offset passes into the pan and returns to zero. The layer goes back to its old
  // place because the cells are now laid out for the new pan.
  EXPECT_EQ(map->pan(), QPointF(100, 40));
  EXPECT_EQ(map->dragOffset(), QPointF());
  EXPECT_EQ(map->layer()->pos(), layerAt);
  EXPECT_EQ(map->spokenValue(), "Zoom 16, pan 100,40");
  // Tiles that stayed on screen kept their widgets.
  for (auto it = before.begin(); it != before.end(); ++it) {
    // Cells that the pan pushed out of range may be gone, so only keys still present are compared.
    if (map->tiles().contains(it.key())) {
      EXPECT_EQ(map->tiles().value(it.key()), it.value()) << it.key().toStdString();
    }
  }
  // A double tap recentres.
  const QPoint tapAt = inWindow(map, QPoint(200, 150));
  QTest::mouseDClick(window, Qt::LeftButton, {}, tapAt);
  QCoreApplication::processEvents();
  EXPECT_EQ(map->pan(), QPointF());
}

TEST_F(MissionariesMapTest, PinchingZoomsByWholeSteps) {
  // Created once per process and kept, as the rows and any repeated run can share one touch
  // device.
  static QPointingDevice* device = QTest::createTouchDevice();
  struct Case {
    const char* name;
    int spread;  // the finger distance at the end, from 100
    int steps;
  };
  // Each doubling of the finger distance is one zoom step, rounded to the nearest: log2 of 3.0 is
  // about 1.58 and gives 2, of 1.4 about 0.49 and gives 0, of 0.5 exactly -1.
  for (const Case& c : {Case{"scale 3.0", 300, 2}, Case{"scale 1.4", 140, 0}, Case{"scale 0.5", 50, -1}}) {
    SCOPED_TRACE(c.name);
    MissionariesMap* map = open(at(21.3069, -157.8583));
    // Starting at zoom 12 leaves room both ways, so no limit hides a step that was counted
    // wrongly.
    map->zoomBy(-4);
    ASSERT_EQ(map->zoomOffset(), -4);
    QWindow* window = rig.window->windowHandle();
    const QPoint centre = inWindow(map, QPoint(200, 150));
    // Each statement sends one touch event when its temporary ends, with both fingers in it. They
    // start 50 pixels either side of the centre, which makes the distance 100.
    QTest::touchEvent(window, device).press(0, centre - QPoint(50, 0)).press(1, centre + QPoint(50, 0));
    // Both fingers move by the same amount in opposite directions, so their midpoint stays at the
    // centre.
    QTest::touchEvent(window, device).move(0, centre - QPoint(c.spread / 2, 0)).move(1, centre + QPoint(c.spread / 2, 0));
    QTest::touchEvent(window, device).release(0, centre - QPoint(c.spread / 2, 0)).release(1, centre + QPoint(c.spread / 2, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(map->zoomOffset(), -4 + c.steps);
    // Two fingers never pan.
    EXPECT_EQ(map->pan(), QPointF());
  }
}

TEST_F(MissionariesMapTest, MarkersAndTheRouteFollowTheFields) {
  MissionariesMapFields fields = at(21.3069, -157.8583);
  fields.route = {{21.3, -157.85}};
  MissionariesMap* map = open(fields);
  EXPECT_TRUE(map->projectedRoute().isEmpty());  // one point draws no line
  fields.route = {{21.3, -157.85}, {21.31, -157.86}, {21.32, -157.84}};
  map->setFields(fields);
  ASSERT_EQ(map->projectedRoute().size(), 3);
  EXPECT_EQ(map->projectedRoute()[1], MissionariesMap::project(16, 21.31, -157.86));
  // Setting equal fields again must not project the route anew, while the zoom step below must do
  // so exactly once.
  const int projections = map->routeProjections();
  map->setFields(fields);
  EXPECT_EQ(map->routeProjections(), projections);
  map->zoomBy(-1);
  EXPECT_EQ(map->routeProjections(), projections + 1);
  EXPECT_EQ(map->projectedRoute()[1], MissionariesMap::project(15, 21.31, -157.86));
}

// The drawn route drops only points that lie within a quarter pixel of the line drawn through the
// ones kept; it follows a new route at the same zoom and each zoom's projection.
TEST_F(MissionariesMapTest, TheDrawnRouteStaysOnTheProjectedOne) {
  // Distance from p to the segment from a to b. `length` is the squared length, and t is held
  // between 0 and 1 so that a point beyond an end is measured to that end. When a and b coincide,
  // t is 0 and the distance is to a.
  const auto distance = [](QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double length = QPointF::dotProduct(d, d);
    const double t = length > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length, 0.0, 1.0) : 0.0;
    const QPointF off = p - a - d * t;
    return std::sqrt(QPointF::dotProduct(off, off));
  };
  // Every projected point within a quarter pixel of the drawn line, the ends kept.
  const auto onLine = [&](MissionariesMap* map) {
    const QList<QPointF>& projected = map->projectedRoute();
    const QPolygonF drawn = map->drawnRoute();
    // Also guards the search below, which needs at least one segment.
    if (drawn.size() < 2 || drawn.front() != projected.front() || drawn.back() != projected.back()) return false;
    for (const QPointF& point : projected) {
      double nearest = 1e9;
      for (qsizetype i = 0; i + 1 < drawn.size(); ++i) nearest = std::min(nearest, distance(point, drawn[i], drawn[i + 1]));
      // The extra 1e-9 allows for rounding in the distance, so a point exactly a quarter pixel
      // away passes.
      if (nearest > 0.25 + 1e-9) return false;
    }
    return true;
  };
  struct Case {
    const char* what;
    std::function<OrvoMapCoordinate(double)> along;  // t from 0 to 1
  };
  const Case cases[] = {
      {"a winding line", [](double t) { return OrvoMapCoordinate{21.3 + 0.004 * t + 0.0005 * std::sin(t * 60), -157.86 + 0.006 * t}; }},
      // Out and part of the way back along one line: every point is on the line through the ends,
      // but the turn lies past the end.
      {"out and back", [](double t) { return OrvoMapCoordinate{21.3, -157.86 + (t < 0.5 ? 0.012 * t : 0.006 - 0.008 * (t - 0.5))}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MissionariesMapFields fields = at(21.3069, -157.8583);
    // Dividing by 3999 makes t run from exactly 0 to exactly 1. The second case goes 0.006 degrees
    // out and returns to 0.002, about 280 and 93 pixels at zoom 16, so dropping the turn would
    // leave it some 186 pixels from the drawn line.
    for (int i = 0; i < 4000; ++i) fields.route.append(c.along(i / 3999.0));
    MissionariesMap* map = open(fields);
    // Fewer than 1000 of the 4000 points may remain. Without this, a route drawn with all its
    // points would pass the other checks.
    EXPECT_LT(map->drawnRoute().size(), map->projectedRoute().size() / 4);
    EXPECT_TRUE(onLine(map));
    // Goes to zoom 14 and then back to 16, so a line kept from the other zoom would be caught each
    // time.
    map->zoomBy(-2);
    EXPECT_TRUE(onLine(map)) << "at the new zoom";
    map->zoomBy(2);
    EXPECT_TRUE(onLine(map)) << "back at the first zoom";
    // Another route at the same zoom is drawn, not the kept one.
    for (OrvoMapCoordinate& point : fields.route) point.longitude += 0.001;
    map->setFields(fields);
    EXPECT_TRUE(onLine(map)) << "a new route";
  }
}

}  // namespace

// The tile loads share one network for the application's life: it closes while the application
// still exists, so a run that ends with tiles loaded (and the server still there) ends quietly.
TEST(MapTileNetwork, ClosesWithTheApplication) {
  // The test starts its own program again with this variable set. The variable selects the child's
  // part, and the return at its end keeps the child from starting another.
  if (qEnvironmentVariableIsSet("ORVO_MAP_TILE_EXIT_CHILD")) {
    // The child: one tile loaded, the server and the configuration left to the end of the process.
    auto* tiles = new OrvoMapTileServer;
    OrvoMapTileConfig config;
    config.baseUrl = tiles->baseUrl().toString();
    config.ssl = tiles->clientSslConfiguration();
    config.environment = OrvoEnvironmentMap{};  // no home: the tile loads uncached
    orvoSetMapTileConfig(config);
    // A single cell without a map is enough to bring the shared network up.
    auto tile = std::make_unique<MissionariesMapTile>(3, 1, 2);
    ASSERT_TRUE(waitUntil([&] { return tile->state() == MissionariesMapTile::State::shown; }));
    return;
  }
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ORVO_MAP_TILE_EXIT_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  // The filter limits the child to this one test, so its exit code and its messages belong to the
  // tile load alone.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=MapTileNetwork.ClosesWithTheApplication")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QString errors = QString::fromUtf8(child.readAllStandardError());
  // A crash while the application shuts down shows here, a failed check in the child as an exit
  // code other than 0. A connect warning changes neither, so the error output is searched for it
  // as well.
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  EXPECT_FALSE(errors.contains(QLatin1String("QObject::connect"))) << errors.toStdString();
}
