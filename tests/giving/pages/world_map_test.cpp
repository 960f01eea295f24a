/*
 * Checks a world map widget from its hit test up to the outlines it draws, mostly against a few
 * invented countries. Plain tests call the hit test and the painter directly; the fixture shows
 * the widget in a window, sends mouse, wheel and touch events to that window and reads back
 * pixels, transforms and counters. at() turns degrees into unzoomed map pixels, and the widget's
 * view transform turns those into screen pixels. The last test loads the shipped outlines instead
 * and checks their geometry in degrees.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPointingDevice>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/giving/pages/soravel_map.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;

// A 720 x 360 map: one degree is two pixels either way.
const QSizeF kSize(720, 360);

// Longitude -180 and latitude 90 land on (0, 0), and y grows southwards: (5, 5) gives (185 * 2, 85
// * 2) = (370, 170). The result is for zoom 1; a zoomed view still has to be applied to it.
QPointF at(double longitude, double latitude) { return {(longitude + 180) * 2, (90 - latitude) * 2}; }

SoravelCountry country(const char* code, double longitude, double latitude) {
  SoravelCountry made;
  made.code = QString::fromLatin1(code);
  made.name = made.code;
  made.longitude = longitude;
  made.latitude = latitude;
  return made;
}

// The first corner is not repeated at the end. AA's outer ring and its hole come out in the same
// direction, so the input gives no winding by which to tell a hole.
Json ring(double west, double south, double east, double north) {
  return Json::array({Json::array({west, south}), Json::array({east, south}), Json::array({east, north}), Json::array({west, north})});
}

// AA has a hole; ZZ is land nobody lists; CC, DD and EE have no outline, CC's marker lies on AA,
// DD and EE are two pixels either side of (-149, 50).
SoravelShapes fixtureShapes() {
  QList<SoravelShape> shapes;
  shapes << SoravelShape::fromJson(Json{{"code", "AA"}, {"polygons", Json::array({Json::array({ring(0, 0, 40, 40), ring(10, 10, 30, 30)})})}})
         << SoravelShape::fromJson(Json{{"code", "BB"}, {"polygons", Json::array({Json::array({ring(-100, -20, -60, 20)})})}})
         << SoravelShape::fromJson(Json{{"code", "ZZ"}, {"polygons", Json::array({Json::array({ring(100, 0, 140, 40)})})}});
  return std::make_shared<const QList<SoravelShape>>(shapes);
}

// The order matters: DD and EE sit at indexes 3 and 4, which the hit test swaps, and AA comes
// first, which the repaint test drops with mid(1).
SoravelCountries fixtureCountries() {
  return std::make_shared<const QList<SoravelCountry>>(QList<SoravelCountry>{
      country("AA", 20, 35), country("BB", -80, 0), country("CC", 5, 5), country("DD", -150, 50), country("EE", -148, 50)});
}

TEST(WorldMapHitTest, MarkersFirstThenListedOutlines) {
  const SoravelShapes shapes = fixtureShapes();
  const SoravelCountries countries = fixtureCountries();
  QList<SoravelCountry> swapped = *countries;
  swapped.swapItemsAt(3, 4);
  struct Case {
    const char* what;
    QPointF point;
    double zoom;
    QSizeF size;
    const char* expected;  // "" for none
    const QList<SoravelCountry>* list = nullptr;
  };
  // A marker reaches less than 4 screen pixels, so in map pixels it shrinks with the zoom: at zoom
  // 6, 0.6 map px is 3.6 screen px and hits CC, while 1 map px is 6 and falls through to AA. Half
  // a pixel right of the midpoint, EE is 1.5 px away and DD 2.5. An empty size or unusable zoom
  // must give no country.
  const Case cases[] = {
      {"a marker inside an outline wins", at(5, 5), 1, kSize, "CC"},
      {"3.9 px from a marker", at(5, 5) + QPointF(3.9, 0), 1, kSize, "CC"},
      {"4 px from a marker is the outline", at(5, 5) + QPointF(4, 0), 1, kSize, "AA"},
      {"equal distances: the earlier", at(-149, 50), 1, kSize, "DD"},
      {"equal distances: the earlier, in list order", at(-149, 50), 1, kSize, "EE", &swapped},
      {"the nearer of two", at(-149, 50) + QPointF(0.5, 0), 1, kSize, "EE"},
      {"listed outline", at(35, 35), 1, kSize, "AA"},
      {"another listed outline", at(-80, 10), 1, kSize, "BB"},
      {"sea", at(-30, -60), 1, kSize, ""},
      {"unlisted land", at(120, 20), 1, kSize, ""},
      {"a hole", at(20, 20), 1, kSize, ""},
      {"zoom 6: 4 screen px is 2/3 of a map px", at(5, 5) + QPointF(0.6, 0), 6, kSize, "CC"},
      {"zoom 6: 1 map px is 6 screen px", at(5, 5) + QPointF(1, 0), 6, kSize, "AA"},
      {"width 0", at(35, 35), 1, QSizeF(0, 360), ""},
      {"height 0", at(35, 35), 1, QSizeF(720, 0), ""},
      {"zoom 0", at(35, 35), 0, kSize, ""},
      {"zoom not a number", at(35, 35), std::nan(""), kSize, ""},
      {"zoom infinite", at(35, 35), INFINITY, kSize, ""},
  };
  for (const Case& c : cases) {
    const std::optional<SoravelCountry> found = soravelCountryAt(c.list ? *c.list : *countries, c.point, *shapes, c.size, c.zoom);
    EXPECT_EQ(found ? found->code : QString(), QString::fromLatin1(c.expected)) << c.what;
  }
}

QRgb rgb(QRgb colour) { return colour | 0xFF000000; }

// The map alone at its window, where gestures arrive.
class WorldMap : public ::testing::Test {
 public:
  std::unique_ptr<QWidget> window;
  SoravelMap* map = nullptr;
  // configure() hands over these pointers as they are, so a test that wants the widget to see new
  // data replaces the pointer, even when the contents are equal.
  SoravelCountries countries = fixtureCountries();
  SoravelShapes shapes = fixtureShapes();
  QStringList selected;
  int paints = 0;

  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(720, 360);
    map = new SoravelMap(window.get());
    map->setGeometry(0, 0, 720, 360);
    configure(std::nullopt);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Installed once the window is exposed, so earlier paints are not counted. Later ones can
    // still be on the way, so a test that counts settles first and sets paints to 0.
    map->installEventFilter(&counter);
    counter.paints = &paints;
  }
  void TearDown() override { window.reset(); }

  void configure(std::optional<QString> code) {
    map->configure(countries, shapes, std::move(code), [this](const SoravelCountry& c) { selected << c.code; });
  }
  QImage image() { return map->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Finds a point from at() under the current pan and zoom. floor() picks the pixel that contains
  // it; the point has to be in view and the image to have one pixel per widget pixel.
  QRgb pixel(const QImage& image, QPointF mapPoint) {
    const QPointF screen = map->viewTransform().map(mapPoint);
    return image.pixel(int(std::floor(screen.x())), int(std::floor(screen.y())));
  }
  QWindow* handle() { return window->windowHandle(); }
  // Sent to the window rather than the map, so the event goes through Qt's own dispatch. 120 is
  // Qt's angle delta for one notch; the map starts at the window's (0, 0), so one position serves
  // for both.
  void wheel(QPointF where, int notches) {
    QWheelEvent event(where, map->mapToGlobal(where), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(handle(), &event);
  }
  // Lets queued repaints happen.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  struct Counter : QObject {
    int* paints = nullptr;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint && paints) ++*paints;
      return false;
    }
  } counter;
};

TEST_F(WorldMap, FillsAreTheLegendAndMarkersStayFourPixels) {
  configure(QStringLiteral("AA"));
  QImage shot = image();
  EXPECT_EQ(pixel(shot, at(35, 35)), rgb(0xFFF1CA80)) << "selected";
  EXPECT_EQ(pixel(shot, at(-80, 10)), rgb(0xFF375B8A)) << "listed";
  EXPECT_EQ(pixel(shot, at(130, 30)), rgb(0xFF263448)) << "unlisted";
  EXPECT_NE(pixel(shot, at(20, 20)), rgb(0xFFF1CA80)) << "the hole shows the sea";
  EXPECT_EQ(pixel(shot, at(20, 35)), rgb(0xFFFFDB93)) << "the selected outline carries a selected marker";

  configure(QStringLiteral("CC"));
  shot = image();
  EXPECT_EQ(pixel(shot, at(35, 35)), rgb(0xFF375B8A)) << "AA only listed now";
  EXPECT_EQ(pixel(shot, at(5, 5)), rgb(0xFFFFDB93)) << "the selected outline-less marker";

  // CC's ring and inner disc measured on screen, at zoom 1 and zoom 6.
  configure(std::nullopt);
  for (const int notches : {0, 40}) {
    wheel(at(5, 5), notches);  // about the marker, which stays under the pointer
    settle();
    shot = image();
    const QPointF centre = map->viewTransform().map(at(5, 5));
    const auto screenPixel = [&](double dx) { return shot.pixel(int(std::floor(centre.x() + dx)), int(std::floor(centre.y()))); };
    // The marker's centre lies on a pixel corner: each pixel is told by the nearest colour.
    const auto seen = [&](double dx) {
      const QRgb colour = screenPixel(dx);
      const QRgb candidates[] = {rgb(0xFF94D7D0), rgb(0xFF101C32), rgb(0xFF375B8A)};
      const auto distance = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(colour)) + std::abs(qGreen(c) - qGreen(colour)) + std::abs(qBlue(c) - qBlue(colour));
      };
      return *std::min_element(std::begin(candidates), std::end(candidates),
                               [&](QRgb a, QRgb b) { return distance(a) < distance(b); });
    };
    const double zoom = map->zoom();
    // The marker's centre is at x = 370, so at zoom 1 the three offsets read pixels 368, 366 and
    // 365: the disc, the last pixel within 4 px and the first beyond it. The same offsets hold at
    // zoom 6 only if the marker keeps its size on screen.
    EXPECT_EQ(seen(-1.5), rgb(0xFF94D7D0)) << "inner disc at zoom " << zoom;
    EXPECT_EQ(seen(-3.5), rgb(0xFF101C32)) << "ring at zoom " << zoom;
    EXPECT_EQ(seen(-4.6), rgb(0xFF375B8A)) << "AA beyond 4 px at zoom " << zoom;
  }
  EXPECT_EQ(map->zoom(), 6);
}

TEST_F(WorldMap, RepaintsOnlyForNewDataOrZoom) {
  settle();
  paints = 0;
  // These are shared pointers, so the comparisons below ask for the same set object, not for equal
  // codes. Holding copies here keeps the old sets alive, so that a new set cannot turn up at the
  // same address.
  const SoravelCodes codes = map->worldPainter().countryCodes;
  const SoravelCodes outlineCodes = map->worldPainter().shapeCodes;
  configure(std::nullopt);
  settle();
  EXPECT_EQ(paints, 0) << "the same lists paint nothing";

  countries = std::make_shared<const QList<SoravelCountry>>(*countries);
  shapes = std::make_shared<const QList<SoravelShape>>(*shapes);
  configure(std::nullopt);
  settle();
  EXPECT_GT(paints, 0) << "new equal lists repaint";
  EXPECT_EQ(map->worldPainter().countryCodes, codes) << "equal codes keep their set";
  EXPECT_EQ(map->worldPainter().shapeCodes, outlineCodes);
  countries = std::make_shared<const QList<SoravelCountry>>(countries->mid(1));
  configure(std::nullopt);
  EXPECT_NE(map->worldPainter().countryCodes, codes) << "other codes make a new set";
  EXPECT_EQ(map->worldPainter().shapeCodes, outlineCodes);

  // Zoomed in, a drag pans without a new drawing.
  wheel(QPointF(360, 180), 3);
  // At 1.5 about the centre, the map overhangs the window by 180 px at the sides and 90 px above
  // and below, more than the 60 and 30 px dragged. An edge limit therefore cannot shorten the drag
  // and spoil the exact offsets below.
  ASSERT_GT(map->zoom(), 1.5);
  const int rebuilds = map->rebuilds();
  const QTransform before = map->viewTransform();
  QTest::mousePress(handle(), Qt::LeftButton, {}, QPoint(300, 150));
  // Five moves of (12, 6) end on the release point. The whole (60, 30) is expected, so the stretch
  // before the drag is recognised must count as well.
  for (int step = 1; step <= 5; ++step) QTest::mouseMove(handle(), QPoint(300 + 12 * step, 150 + 6 * step));
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, QPoint(360, 180));
  EXPECT_EQ(map->viewTransform().dx(), before.dx() + 60);
  EXPECT_EQ(map->viewTransform().dy(), before.dy() + 30);
  EXPECT_EQ(map->rebuilds(), rebuilds) << "panning does not rebuild";
  EXPECT_TRUE(selected.isEmpty()) << "a drag is no tap";

  // A pinch does, and stays within 1..6.
  static QPointingDevice* device = QTest::createTouchDevice();
  // A touch sequence is sent when its temporary dies at the end of the statement, so these are
  // separate events. The fingers go from 40 to 320 px apart, a factor of 8 that the limit cuts to
  // 6; at 2 px apart the zoom falls back to 1.
  QTest::touchEvent(handle(), device).press(0, QPoint(340, 180)).press(1, QPoint(380, 180));
  QTest::touchEvent(handle(), device).move(0, QPoint(200, 180)).move(1, QPoint(520, 180));
  EXPECT_GT(map->rebuilds(), rebuilds) << "pinching rebuilds";
  EXPECT_EQ(map->zoom(), 6);
  QTest::touchEvent(handle(), device).move(0, QPoint(359, 180)).move(1, QPoint(361, 180));
  EXPECT_EQ(map->zoom(), 1);
  EXPECT_EQ(map->viewTransform(), QTransform()) << "the whole world, no margin";
  QTest::touchEvent(handle(), device).release(0, QPoint(359, 180)).release(1, QPoint(361, 180));
  EXPECT_TRUE(selected.isEmpty()) << "a pinch is no tap";

  wheel(QPointF(100, 100), 100);
  EXPECT_EQ(map->zoom(), 6);
  wheel(QPointF(100, 100), -100);
  EXPECT_EQ(map->zoom(), 1);
}

TEST_F(WorldMap, TapsSelectThroughTheHitTestAtTheCurrentZoom) {
  QTest::mouseClick(handle(), Qt::LeftButton, {}, at(-30, -60).toPoint());
  EXPECT_TRUE(selected.isEmpty()) << "the sea";
  QTest::mouseClick(handle(), Qt::LeftButton, {}, at(35, 35).toPoint());
  EXPECT_EQ(selected, QStringList{QStringLiteral("AA")});
  static QPointingDevice* device = QTest::createTouchDevice();
  QTest::touchEvent(handle(), device).press(0, at(-80, 10).toPoint());
  QTest::touchEvent(handle(), device).release(0, at(-80, 10).toPoint());
  EXPECT_EQ(selected.last(), QStringLiteral("BB")) << "a finger taps alike";

  // Zoomed in about CC's marker, a tap 3 screen px from it still hits it, 6 px misses it.
  wheel(at(5, 5), 40);
  ASSERT_EQ(map->zoom(), 6);
  const QPointF marker = map->viewTransform().map(at(5, 5));
  // 3 and 6 screen px are 0.5 and 1 map px at this zoom. toPoint() can shift a tap by up to half a
  // pixel, which keeps both clear of the 4 px limit.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, (marker + QPointF(3, 0)).toPoint());
  EXPECT_EQ(selected.last(), QStringLiteral("CC"));
  QTest::mouseClick(handle(), Qt::LeftButton, {}, (marker + QPointF(6, 0)).toPoint());
  EXPECT_EQ(selected.last(), QStringLiteral("AA"));
}

// The outlines the application ships.
// Zoomed in, the shapes off the canvas are left out; what shows is what a canvas large enough to
// hold them all shows in the same place.
TEST(WorldMapPaint, ZoomedInShowsWhatTheWholeWorldShows) {
  const SoravelShapes shapes = fixtureShapes();
  const SoravelCountries countries = fixtureCountries();
  QSet<QString> listed, outlined;
  for (const SoravelCountry& c : *countries) listed.insert(c.code);
  for (const SoravelShape& shape : *shapes) outlined.insert(shape.code);
  // The painter gets the zoom as a value of its own, apart from the transform set on the QPainter,
  // so this 6 has to match the scale in view.
  const SoravelWorldPainter world{countries, shapes, QStringLiteral("AA"), 6,
                                  std::make_shared<SoravelMapPaintResources>(),
                                  std::make_shared<const QSet<QString>>(listed),
                                  std::make_shared<const QSet<QString>>(outlined)};
  // At zoom 6 the canvas spans 60 degrees: BB shows in part; in the second view AA's west edge
  // lies 0.05 degrees (0.6 pixels) past the canvas's right edge, its outline reaching in.
  const struct {
    const char* what;
    QPointF about;
  } views[] = {{"BB's east edge", at(-60, 0)}, {"just off AA's west edge", at(-30.05, 20)}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.what);
    // QTransform products apply from left to right: the chosen point moves to the origin, the map
    // is scaled by 6, then the point moves to the middle of the 720 x 360 view.
    const QTransform view = QTransform::fromTranslate(-v.about.x(), -v.about.y()) * QTransform::fromScale(6, 6) *
                            QTransform::fromTranslate(kSize.width() / 2, kSize.height() / 2);
    // Uses the same transform and map size whatever the canvas, and crops the top left 720 x 360,
    // so two shots differ only if the canvas size changed what was drawn.
    const auto shot = [&](QSize canvas) {
      QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::black);
      QPainter painter(&image);
      painter.setTransform(view);
      world.paint(painter, kSize);
      painter.end();
      return image.copy(QRect(QPoint(0, 0), kSize.toSize()));
    };
    const QImage shown = shot(kSize.toSize());
    // In the second view AA's fill is outside the small canvas but its line is not, so leaving
    // shapes out by their bare bounds would show here as a difference.
    EXPECT_TRUE(shown == shot(kSize.toSize() * 8));
  }
}

TEST(WorldOutlines, TheShippedFileLoadsWhole) {
  soravelSetAssetReaderForTests({});
  // Earlier tests in the process may have loaded outlines; forgetting them makes load() start
  // over, and the call at the end does the same for tests that follow.
  soravelForgetLoadsForTests();
  const SoravelShapes shapes = orvo::test::waitFor(SoravelShape::load());
  ASSERT_EQ(shapes->size(), 177);
  int uncoded = 0;
  QSet<QString> codes;
  for (const SoravelShape& shape : *shapes) {
    EXPECT_FALSE(shape.path.isEmpty()) << shape.code.toStdString();
    // Shapes without a code share the empty one, so they are counted instead of being held against
    // the duplicate check.
    if (shape.code.isEmpty()) ++uncoded;
    else EXPECT_FALSE(codes.contains(shape.code)) << "twice: " << shape.code.toStdString();
    codes.insert(shape.code);
    const QRectF bounds = shape.path.boundingRect();
    EXPECT_TRUE(QRectF(-180, -90, 360, 180).contains(bounds)) << shape.code.toStdString();
    QPointF start, previous;
    for (int i = 0; i < shape.path.elementCount(); ++i) {
      const QPainterPath::Element element = shape.path.elementAt(i);
      const QPointF point(element.x, element.y);
      if (element.isMoveTo()) {
        start = point;
      } else {
        // A longer edge would mean a ring running the wrong way round the world: from 179 to -179
        // is 358 here, drawn as a line across the map. A move to a new ring is exempt, as it draws
        // nothing.
        EXPECT_LE(std::abs(point.x() - previous.x()), 180) << shape.code.toStdString() << " element " << i;
      }
      previous = point;
    }
    EXPECT_LE(std::abs(start.x() - previous.x()), 180) << shape.code.toStdString();
  }
  EXPECT_EQ(uncoded, 3) << "N. Cyprus, Somaliland and Kosovo have no number";
  for (const char* code : {"RU", "FJ", "AQ", "US", "BR", "KE"}) EXPECT_TRUE(codes.contains(QString::fromLatin1(code))) << code;
  // The pieces cut at the antimeridian fill both ends of Russia; Antarctica reaches the pole.
  const auto shape = [&](const char* code) {
    return *std::find_if(shapes->begin(), shapes->end(), [&](const SoravelShape& s) { return s.code == QLatin1String(code); });
  };
  EXPECT_TRUE(shape("RU").path.contains(QPointF(179.5, 68)));
  EXPECT_TRUE(shape("RU").path.contains(QPointF(-179.5, 68)));
  EXPECT_TRUE(shape("RU").path.contains(QPointF(100, 65)));
  EXPECT_FALSE(shape("RU").path.contains(QPointF(0, 65)));
  EXPECT_TRUE(shape("AQ").path.contains(QPointF(0, -89)));
  EXPECT_TRUE(shape("AQ").path.contains(QPointF(179, -85)));
  EXPECT_FALSE(shape("AQ").path.contains(QPointF(0, -60)));
  soravelForgetLoadsForTests();
}

}  // namespace
