// The scene art: each family's sky, sun, stars and elements, probed pixel by pixel.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/games/living_bible/bible_scene_art.h"

namespace {

constexpr int kW = 400;
// The height the widget hints at as well, so the fixed rows probed below, such as 118 or 135, only
// hold at this value.
constexpr int kH = 156;

QImage paintKind(const QString& kind, int width = kW) {
  QImage image(width, kH, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  QPainter painter(&image);
  ScenePainter(kind).paint(painter, QSizeF(width, kH));
  return image;
}

// Compares each colour channel on its own and ignores alpha.
bool near(QColor a, QColor b, int tolerance = 14) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// `over` at `opacity` on `under`.
QColor blend(QRgb over, double opacity, QColor under) {
  // fromRgb drops the alpha byte, which lets the colours here be written as plain 0xRRGGBB.
  const QColor o = QColor::fromRgb(over);
  // int() truncates, so a channel can land one level low: 255 at 0.9 over 0 gives 229. The
  // callers' tolerances absorb that.
  return QColor(int(o.red() * opacity + under.red() * (1 - opacity)), int(o.green() * opacity + under.green() * (1 - opacity)),
                int(o.blue() * opacity + under.blue() * (1 - opacity)));
}

// Coordinates truncate to a pixel: star 0 at (75.2, 17.2) is read at (75, 17).
QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

}  // namespace

TEST(SceneArt, SkySunAndStarsFollowTheFamily) {
  struct Case {
    const char* kind;
    QRgb top;
    bool bigSun;
    bool brightStars;
  };
  // "Garden" expects the same sky as "desert", because kinds match case-sensitively and an
  // unmatched one gets the plain look.
  const Case cases[] = {
      {"garden", 0x173F3A, false, false}, {"storm", 0x14294B, false, false}, {"ark", 0x14294B, false, false},
      {"heaven", 0x141735, true, true},   {"creation", 0x141735, true, true}, {"palace", 0x243B59, false, false},
      {"Garden", 0x243B59, false, false}, {"desert", 0x243B59, false, false},
  };
  for (const Case& c : cases) {
    const QImage image = paintKind(QString::fromLatin1(c.kind));
    EXPECT_TRUE(near(at(image, 1, 0), QColor::fromRgb(c.top))) << c.kind << " sky " << at(image, 1, 0).name().toStdString();
    // The sun's edge: inside a radius-22 disc, outside a radius-18 one.
    const QColor besideSun = at(image, 0.72 * kW + 40, 0.30 * kH);
    // The expected colour is mixed over this image's own sky, sampled 40 pixels from the sun's
    // centre, so each family is judged against its own backdrop.
    const QColor sun = blend(0xFFDE9C, 0.9, besideSun);
    const QColor edge = at(image, 0.72 * kW + 20, 0.30 * kH);
    // Comparing with the flag tests both ways: a small sun that reached 20 pixels out would fail
    // too.
    EXPECT_EQ(near(edge, sun, 20), c.bigSun) << c.kind << " sun " << edge.name().toStdString();
    EXPECT_TRUE(near(at(image, 0.72 * kW, 0.30 * kH), sun, 20)) << c.kind;
    // Star 0 has radius 1.6 at (19/101 w, 0.11 h).
    const QColor star = at(image, 19.0 / 101 * kW, 0.11 * kH);
    // Six pixels along the same row clears the star's 1.6 radius while staying at the same sky
    // height.
    const QColor sky = at(image, 19.0 / 101 * kW + 6, 0.11 * kH);
    const int lift = star.lightness() - sky.lightness();
    EXPECT_EQ(lift > 90, c.brightStars) << c.kind << " star lift " << lift;
    // Dim stars must still show, so their lift has to fall between 11 and 90.
    EXPECT_GT(lift, 10) << c.kind;
  }
}

TEST(SceneArt, ElementsOfTheKinds) {
  const QImage garden = paintKind(QStringLiteral("garden"));
  EXPECT_TRUE(near(at(garden, 0.15 * kW, 135), QColor::fromRgb(0x705C38))) << "trunk";
  EXPECT_TRUE(near(at(garden, 0.36 * kW, 135), QColor::fromRgb(0x705C38))) << "second trunk";

  const QImage storm = paintKind(QStringLiteral("storm"));
  const QImage ark = paintKind(QStringLiteral("ark"));
  const QImage rainbow = paintKind(QStringLiteral("rainbow"));
  EXPECT_EQ(storm, ark);
  EXPECT_NE(rainbow, ark);
  EXPECT_TRUE(near(at(ark, 0.45 * kW, 118), QColor::fromRgb(0xB68B51))) << "hull";
  EXPECT_TRUE(near(at(ark, 0.43 * kW, 90), QColor::fromRgb(0xD1B789))) << "cabin";
  // The outermost arc (radius 70, orange) at its top; the ark has sky there.
  const QColor arcTop = at(rainbow, 0.70 * kW, 28);
  // The ark scene stands in for what lies under the translucent arcs. Both probes fit one centre
  // at row 98: 98 - 70 = 28 and 98 - 50 = 48.
  const QColor skyTop = at(ark, 0.70 * kW, 28);
  EXPECT_TRUE(near(arcTop, blend(0xFFAB40, 0.6, skyTop), 20)) << arcTop.name().toStdString();
  // The innermost (radius 50, purple).
  EXPECT_TRUE(near(at(rainbow, 0.70 * kW, 48), blend(0xE040FB, 0.6, at(ark, 0.70 * kW, 48)), 20));

  const QImage palace = paintKind(QStringLiteral("palace"));
  const QImage village = paintKind(QStringLiteral("village"));
  const QImage other = paintKind(QStringLiteral("desert"));
  const QColor sand = QColor::fromRgb(0xD9C095);
  const double pillar = 0.10 * kW + 9;
  EXPECT_TRUE(near(at(palace, pillar, 60), blend(0xD9C095, 0.65, at(other, pillar, 60)), 16)) << "palace pillar";
  // Exact equality works because the village paints nothing at this point; its pillar is only
  // found lower, at row 90.
  EXPECT_EQ(at(village, pillar, 60), at(other, pillar, 60)) << "the village stands lower";
  EXPECT_TRUE(near(at(village, pillar, 90), blend(0xD9C095, 0.65, at(other, pillar, 90)), 16)) << "village pillar";
  EXPECT_TRUE(near(at(palace, 0.30 * kW, 43), QColor::fromRgb(0xB89F73))) << "palace lintel";
  (void)sand;

  const QImage heaven = paintKind(QStringLiteral("heaven"));
  const QImage creation = paintKind(QStringLiteral("creation"));
  EXPECT_EQ(heaven, creation);
  // The opacity comes to 0.441. The backdrop is the desert's, not heaven's own, hence the wide
  // tolerance: the top sky colours differ by up to 36 a channel, and 0.559 of that is about 20.
  EXPECT_TRUE(near(at(heaven, 0.5 * kW, 60), blend(0xFFE0A0, 0.35 + 0.14 * 0.65, at(other, 0.5 * kW, 60)), 40))
      << at(heaven, 0.5 * kW, 60).name().toStdString();
  // Garden with a capital letter is the plain family: no trunk.
  const QImage capital = paintKind(QStringLiteral("Garden"));
  EXPECT_EQ(capital, other);
}

TEST(SceneArt, TheHillsKeepTheirWavelengthAtAnyWidth) {
  // Hills at x = 200 sit at the same height whatever the width; the sun moves with it.
  for (const int width : {240, 400, 1200}) {
    const QImage image = paintKind(QStringLiteral("desert"), width);
    // The width is absent from the formula: sin(200 / 52) is about -0.65, which puts the crest
    // near row 108 and the probe at 112. Column 200 must stay inside the narrowest image, 240.
    const double hill = (0.74 + 0.07 * std::sin(200.0 / 52)) * kH;
    EXPECT_TRUE(near(at(image, 200, hill + 4), blend(0x122C31, 0.85, QColor::fromRgb(0x9A8366)), 40)) << width;
  }
}

TEST(SceneArt, WidgetIsAnImageOfItsKind) {
  BibleSceneArt art(QStringLiteral("creation"));
  EXPECT_EQ(art.accessibleName(), QStringLiteral("Illustration of creation"));
  EXPECT_EQ(art.sizeHint().height(), 156);
  // Storm and ark paint identical pixels, yet a change between them still counts as a repaint.
  EXPECT_TRUE(ScenePainter(QStringLiteral("ark")).shouldRepaint(ScenePainter(QStringLiteral("storm"))));
  EXPECT_FALSE(ScenePainter(QStringLiteral("ark")).shouldRepaint(ScenePainter(QStringLiteral("ark"))));
}
