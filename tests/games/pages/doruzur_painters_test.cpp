// Doruzur's arena, aiming pad and vault wall: what they draw in both looks, with and without the art,
// and when each layer is painted again.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>
#include <numbers>

#include "app/games/pages/doruzur_painters.h"
#include "app/games/pages/game_blur_sprites.h"
#include "app/toolkit/orvo_repaint_layer.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// One colour per pose, at the reference places of a sheet of `size`.
constexpr QRgb kPoseColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};

// Only the four frame rectangles are filled; the rest of the sheet stays transparent. A colour
// sampled from a rendered arena therefore tells which frame was cut out. The rectangles come from
// doruzurFrameSourceRect() itself, so this helper works for a sheet of another size too, while the
// numbers of those rectangles are checked in SheetFramesScaleWithTheSheetAndClamp.
std::shared_ptr<const QImage> spriteSheet(QSize size = QSize(2079, 756)) {
  auto sheet = std::make_shared<QImage>(size, QImage::Format_ARGB32_Premultiplied);
  sheet->fill(Qt::transparent);
  QPainter p(sheet.get());
  for (int frame = 0; frame < 4; ++frame) p.fillRect(doruzurFrameSourceRect(QSizeF(size), frame), QColor::fromRgba(kPoseColours[frame]));
  return sheet;
}

// Plain magenta, a colour that none of the four poses uses. Each call makes a new object, and
// tests that compare painters must keep one and pass it on, since the painter tells art apart by
// object.
std::shared_ptr<const QImage> vaultImage() {
  auto image = std::make_shared<QImage>(64, 64, QImage::Format_ARGB32_Premultiplied);
  image->fill(QColor::fromRgba(0xFFFF00FF));
  return image;
}

// A level under way: Doruzur at angle 0 (right of the fire) aiming right, the reserve at pi.
std::shared_ptr<DoruzurSnapshot> scene() {
  // Handed out as non-const so that a test can change single fields before it builds a painter.
  // Droplet positions count from the arena's centre: in a 340 x 340 image {60, -40} lands at pixel
  // (230, 130) and {-50, 70} at (120, 240).
  auto view = std::make_shared<DoruzurSnapshot>();
  view->elapsed = 2;
  view->doruzurAngle = 0;
  view->cashAngle = kPi;
  view->aimAngle = 0;
  view->flameRadius = 30;
  view->running = true;
  view->droplets = {{60, -40, 200, 0}, {-50, 70, 0, 200}};
  return view;
}

// The image starts transparent, so a pixel with alpha 0 was never painted. At the default 340 x
// 340 one arena unit is one pixel and the centre is (170, 170), which is what the sampled
// coordinates in the arena tests are built on.
QImage render(const OrvoRepaintPainter& painter, QSize size = QSize(340, 340)) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  painter.paint(p, QSizeF(size));
  return image;
}

// Without further arguments this gives an animated arena with no art at level 1. The level only
// reaches the painter through the rules made from it, so two levels with equal drawing rules give
// painters that compare as equal.
DoruzurArenaPainter arena(std::shared_ptr<const DoruzurSnapshot> view, bool still = false,
                          std::shared_ptr<const QImage> sprites = nullptr, std::shared_ptr<const QImage> cash = nullptr,
                          int level = 1) {
  return DoruzurArenaPainter(std::move(view), DoruzurLevelRules::forLevel(level), std::move(sprites), std::move(cash),
                             still);
}

// Looks at alpha alone: a single pixel that is not fully transparent, whatever its colour, makes
// the image count as painted.
bool blank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) != 0) return false;
    }
  }
  return true;
}

// The colour in the middle of a pixel block, for checks that must not hang on antialiasing.
QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Compares red, green and blue one by one, with the tolerance itself still accepted. Alpha is
// ignored, so a faint pixel of the right hue passes too; tests that care about opacity read
// qAlpha() separately.
bool near(const QColor& a, QRgb b, int tolerance = 12) {
  const QColor c = QColor::fromRgba(b);
  return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance &&
         std::abs(a.blue() - c.blue()) <= tolerance;
}

TEST(DoruzurDrawingTest, UnusableAreasDrawNothing) {
  // Zero, negative, infinite and NaN sides, also with only one side bad, because a check of the
  // width alone or a plain comparison with zero would let some of them through.
  const QSizeF sizes[] = {{0, 0}, {0, 200}, {200, -1}, {kInf, kInf}, {kInf, 200}, {kNaN, 200}};
  const DoruzurArenaPainter arenaPainter = arena(scene());
  const DoruzurTrackpadPainter pad(0.4, false, true);
  const DoruzurVaultPainter wall(true);
  for (const QSizeF& size : sizes) {
    // The casts give the list one element type; pointers to three different painter classes could
    // not be deduced as one list.
    for (const OrvoRepaintPainter* painter : {static_cast<const OrvoRepaintPainter*>(&arenaPainter),
                                              static_cast<const OrvoRepaintPainter*>(&pad),
                                              static_cast<const OrvoRepaintPainter*>(&wall)}) {
      // The target is a real 40 x 40 image although the size passed to paint() is unusable.
      // Anything a painter draws in spite of that size would leave a visible pixel here.
      QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      painter->paint(p, size);
      p.end();
      EXPECT_TRUE(blank(image)) << size.width() << " x " << size.height();
    }
    EXPECT_FALSE(DoruzurDrawing::usableSize(size));
  }
  // Usable means finite and above zero, not at least one whole pixel: a height of 0.5 is accepted.
  EXPECT_TRUE(DoruzurDrawing::usableSize({1, 0.5}));
}

TEST(DoruzurDrawingTest, SheetFramesScaleWithTheSheetAndClamp) {
  struct Case {
    QSizeF sheet;
    int frame;
    QRectF expected;
  };
  // Frame numbers outside 0 to 3 take the nearest end, so 7 gives the rectangle of 3 and -2 that
  // of 0. The 1039.5 x 378 sheet is exactly half the reference, so frame 1 at (261, 52) to (511,
  // 312) stands for (522, 104) to (1022, 624) on the full one. A sheet with an unusable side gives
  // an empty rectangle.
  const Case cases[] = {
      {{2079, 756}, 0, QRectF(QPointF(10, 84), QPointF(490, 624))},
      {{2079, 756}, 3, QRectF(QPointF(1538, 108), QPointF(2079, 648))},
      {{2079, 756}, 7, QRectF(QPointF(1538, 108), QPointF(2079, 648))},
      {{2079, 756}, -2, QRectF(QPointF(10, 84), QPointF(490, 624))},
      {{1039.5, 378}, 1, QRectF(QPointF(261, 52), QPointF(511, 312))},
      {{0, 756}, 1, QRectF()},
      {{kInf, 756}, 1, QRectF()},
  };
  for (const Case& c : cases) {
    const QRectF got = doruzurFrameSourceRect(c.sheet, c.frame);
    EXPECT_NEAR(got.left(), c.expected.left(), 1e-9) << c.frame;
    EXPECT_NEAR(got.top(), c.expected.top(), 1e-9) << c.frame;
    EXPECT_NEAR(got.width(), c.expected.width(), 1e-9) << c.frame;
    EXPECT_NEAR(got.height(), c.expected.height(), 1e-9) << c.frame;
  }
  // The height is given and the width follows from the frame's proportions: 500 / 250 * 64 = 128.
  // A frame without width, or a height that is zero, negative or not finite, gives 0 x 0 instead
  // of passing NaN or infinity on to the drawing.
  EXPECT_EQ(doruzurFrameRenderSize({500, 250}, 64), QSizeF(128, 64));
  for (const auto& [frame, height] : {std::pair{QSizeF(0, 10), 64.0}, {QSizeF(10, 10), 0.0}, {QSizeF(10, 10), kInf},
                                      {QSizeF(10, 10), kNaN}, {QSizeF(10, 10), -3.0}}) {
    EXPECT_EQ(doruzurFrameRenderSize(frame, height), QSizeF(0, 0)) << frame.width() << " " << height;
  }
}

TEST(DoruzurDrawingTest, SpitFlashPicksTheSpritePose) {
  struct Case {
    double flash;
    bool firing;
    int frame;
  };
  // The flash decides first: 0.5 and 0.68 give pose 2, and from 0.7 on it is pose 3, even while
  // firing. Firing only chooses between poses 0 and 1 when the flash is low, as at 0 and 0.08. A
  // NaN flash counts as none.
  const Case cases[] = {{0, false, 0}, {0, true, 1}, {0.08, true, 1}, {0.5, false, 2},
                        {0.68, false, 2}, {0.7, false, 3}, {1, true, 3}, {kNaN, false, 0}};
  const auto sheet = spriteSheet();
  for (const Case& c : cases) {
    auto view = scene();
    view->spitFlash = c.flash;
    view->firing = c.firing;
    const DoruzurArenaPainter painter = arena(view, false, sheet);
    EXPECT_EQ(painter.spriteFrame(), c.frame) << c.flash;

    // The pose's colour is what shows where Doruzur stands (at 145 right of the centre).
    const QImage image = render(painter);
    // Checks the drawn result besides spriteFrame(), so a painter that reports the right pose but
    // cuts out another one fails here.
    EXPECT_TRUE(near(at(image, 170 + 145, 170), kPoseColours[c.frame], 40))
        << c.flash << ": " << at(image, 315, 170).name().toStdString();
  }

  auto full = scene();
  // A flash of 0.7 selects frame 3, which is 541 wide and 540 high on the reference sheet. Drawn
  // 66 high it is 66 * 541 / 540, about 66.12, wide. Its left edge is fixed at -32, so it reaches
  // a little further to the right than to the left, while top -33 keeps it centred vertically.
  full->spitFlash = 0.7;
  const QRectF reach = arena(full, false, sheet).spriteRect();
  EXPECT_DOUBLE_EQ(reach.left(), -32);
  EXPECT_DOUBLE_EQ(reach.height(), 66);
  EXPECT_DOUBLE_EQ(reach.top(), -33);
  EXPECT_NEAR(reach.width(), 66.0 * 541 / 540, 1e-9);
  auto half = scene();
  // Frame 2 is drawn 64 high and centred on Doruzur's place, unlike frame 3 with its fixed left
  // edge.
  half->spitFlash = 0.5;
  const QRectF centred = arena(half, false, sheet).spriteRect();
  EXPECT_DOUBLE_EQ(centred.height(), 64);
  EXPECT_DOUBLE_EQ(centred.center().x(), 0);
  EXPECT_TRUE(arena(half).spriteRect().isEmpty()) << "no sheet, no sprite";
}

TEST(DoruzurDrawingTest, BothLooksWithAndWithoutTheArt) {
  auto night = scene();
  auto frost = scene();
  frost->frostSeconds = 4;
  // About half the reference size, so the poses only land in the right place if the source
  // rectangles are scaled to the sheet.
  const auto sheet = spriteSheet(QSize(1040, 378));
  const auto cash = vaultImage();
  for (bool art : {false, true}) {
    // Motion is reduced in both renders. That keeps snowflakes and the flame's movement out of the
    // sampled pixels, and the differences between the two images come from the frost alone.
    const QImage normal = render(arena(night, true, art ? sheet : nullptr, art ? cash : nullptr));
    const QImage cold = render(arena(frost, true, art ? sheet : nullptr, art ? cash : nullptr));
    // The flame's hot centre in the level's first tier.
    EXPECT_TRUE(near(at(normal, 170, 170), 0xFFFFF176, 30)) << at(normal, 170, 170).name().toStdString();
    // The reserve at angle pi, 84 left of the centre: the vault image or the green bills.
    const QColor reserve = at(normal, 170 - 84, 170);
    if (art) {
      EXPECT_TRUE(near(reserve, 0xFFFF00FF, 40)) << reserve.name().toStdString();
      EXPECT_TRUE(near(at(normal, 315, 170), kPoseColours[0], 40));
    } else {
      // Without the vault image the sample is taken 8 pixels left of the reserve's middle, on the
      // green of the bills.
      EXPECT_TRUE(near(at(normal, 170 - 84 - 8, 170), 0xFF57D77D, 40)) << reserve.name().toStdString();
      EXPECT_FALSE(near(at(normal, 315, 170), kPoseColours[0], 40));
    }
    // Frost: a blue-white frame near the edge where the night has none, and a colder sky.
    const QColor edgeNight = at(normal, 170, 6), edgeFrost = at(cold, 170, 6);
    EXPECT_GT(edgeFrost.blue(), edgeNight.blue() + 40) << edgeNight.name().toStdString() << " " << edgeFrost.name().toStdString();
    EXPECT_GT(at(cold, 120, 40).blue(), at(normal, 120, 40).blue());
  }

  // Water drops in the night; ice shards, turned along their flight, in the frost.
  const QImage normal = render(arena(night, true));
  const QImage cold = render(arena(frost, true));
  // Renders the same scene with no droplets as a baseline, so a pixel that differs from it can
  // only have been changed by a droplet. The snapshot is copied first because the caller still
  // uses its own one with the droplets in place.
  auto dry = [](std::shared_ptr<DoruzurSnapshot> view) {
    auto without = std::make_shared<DoruzurSnapshot>(*view);
    without->droplets.clear();
    return render(arena(without, true));
  };
  const QImage normalDry = dry(night), coldDry = dry(frost);
  // The first droplet's centre, 170 + 60 and 170 - 40. The next checks step 5 pixels down or to
  // the right from it: down lies inside a round drop but beside a shard flying right, and right
  // lies on that shard.
  EXPECT_TRUE(near(at(normal, 230, 130), 0xFFFFFFFF, 60)) << at(normal, 230, 130).name().toStdString();
  EXPECT_NE(at(normal, 230, 135), at(normalDry, 230, 135)) << "a round drop 6 wide";
  EXPECT_NE(at(cold, 235, 130), at(coldDry, 235, 130)) << "the shard points along its flight (+x)";
  EXPECT_EQ(at(cold, 230, 135), at(coldDry, 230, 135)) << "no round drop";
  // The second droplet flies down (+y): its shard reaches 5 units below it, not 5 to the right.
  EXPECT_NE(at(cold, 120, 245), at(coldDry, 120, 245));
  EXPECT_EQ(at(cold, 125, 240 - 1), at(coldDry, 125, 240 - 1));
}

TEST(DoruzurDrawingTest, TheFlameTakesItsTierColours) {
  struct Case {
    int level;
    QRgb inner;
  };
  // Levels 50 and 99 expect the same white centre, so the colours do not change again between
  // them. That levels 1 and 20 share a tier and 21 starts another is checked in
  // ArenaRepaintsOnlyWhenWhatItDrawsChanged.
  for (const Case& c : {Case{1, 0xFFFFF176}, Case{30, 0xFFFFD18A}, Case{50, 0xFFFFFFFF}, Case{99, 0xFFFFFFFF}}) {
    const QImage image = render(arena(scene(), true, nullptr, nullptr, c.level));
    EXPECT_TRUE(near(at(image, 170, 170), c.inner, 30)) << c.level << " " << at(image, 170, 170).name().toStdString();
  }
  // Halfway out of the body the middle colour shows: red for level 30, cyan for level 50.
  const QColor red = at(render(arena(scene(), true, nullptr, nullptr, 30)), 170 + 19, 170);
  EXPECT_TRUE(red.red() > 200 && red.green() < 120) << red.name().toStdString();
  const QColor cyan = at(render(arena(scene(), true, nullptr, nullptr, 50)), 170 + 19, 170);
  EXPECT_TRUE(cyan.blue() > 200 && cyan.red() < 120) << cyan.name().toStdString();
}

TEST(DoruzurDrawingTest, ReducedMotionStillsTheFlameAndDropsTheSnow) {
  auto early = scene();
  // Firing is switched on so that Doruzur's pulse takes part. The later copy differs in elapsed
  // time only, which makes time the sole cause of any difference below.
  early->firing = true;
  auto late = std::make_shared<DoruzurSnapshot>(*early);
  late->elapsed = 7.3;
  // Animations on: time moves the flame's edge and Doruzur's pulse.
  EXPECT_NE(render(arena(early)), render(arena(late)));
  EXPECT_TRUE(arena(late).shouldRepaint(arena(early)));
  // Reduced: nothing moves and time alone paints nothing.
  EXPECT_EQ(render(arena(early, true)), render(arena(late, true)));
  // The new painter is asked about the old one. With reduced motion it has to leave elapsed out of
  // the comparison, or a still picture would be painted again on each tick.
  EXPECT_FALSE(arena(late, true).shouldRepaint(arena(early, true)));

  // Snow falls only while animations run: at t = 0 the frames differ by the snowflakes alone.
  auto frost = scene();
  frost->frostSeconds = 3;
  frost->elapsed = 0;
  const QImage snowing = render(arena(frost, false));
  const QImage still = render(arena(frost, true));
  EXPECT_NE(snowing, still);
  // Changing the shared snapshot here is fine because both earlier images are already finished; a
  // painter keeps a pointer to the snapshot and would see the change in a later paint.
  frost->frostSeconds = 0;
  EXPECT_EQ(render(arena(frost, false)), render(arena(frost, true))) << "no snow without frost";
}

TEST(DoruzurDrawingTest, ArenaRepaintsOnlyWhenWhatItDrawsChanged) {
  const auto base = scene();
  // One sheet and one vault image serve the whole table. A fresh object would cause a repaint by
  // itself, even with equal pixels, and hide what the changed field does.
  const auto sheet = spriteSheet();
  const auto cash = vaultImage();
  const DoruzurArenaPainter previous = arena(base, false, sheet, cash);
  struct Case {
    const char* name;
    std::function<void(DoruzurSnapshot&)> change;
    bool repaint;
  };
  const Case cases[] = {
      {"nothing", [](DoruzurSnapshot&) {}, false},
      {"flame radius", [](DoruzurSnapshot& v) { v.flameRadius += 0.5; }, true},
      {"cash angle", [](DoruzurSnapshot& v) { v.cashAngle += 0.01; }, true},
      {"doruzur angle", [](DoruzurSnapshot& v) { v.doruzurAngle += 0.01; }, true},
      {"aim angle", [](DoruzurSnapshot& v) { v.aimAngle = 1; }, true},
      {"spit flash", [](DoruzurSnapshot& v) { v.spitFlash = 0.3; }, true},
      {"firing", [](DoruzurSnapshot& v) { v.firing = true; }, true},
      {"elapsed", [](DoruzurSnapshot& v) { v.elapsed += 1.0 / 120; }, true},
      {"frost begins", [](DoruzurSnapshot& v) { v.frostSeconds = 10; }, true},
      {"droplet moved", [](DoruzurSnapshot& v) { v.droplets[0].x += 1; }, true},
      {"droplet turned", [](DoruzurSnapshot& v) { v.droplets[1].vy = -200; }, true},
      {"droplet gone", [](DoruzurSnapshot& v) { v.droplets.removeLast(); }, true},
      {"equal droplets in a new list", [](DoruzurSnapshot& v) { v.droplets = QList(v.droplets.begin(), v.droplets.end()); }, false},
      {"water, not drawn here", [](DoruzurSnapshot& v) { v.water = 3; }, false},
      {"combo, not drawn here", [](DoruzurSnapshot& v) { v.combo = 4; }, false},
  };
  for (const Case& c : cases) {
    // A new snapshot object for each case, so the "nothing" case also proves that values are
    // compared and not addresses. The copy shares its droplet storage with the base until it is
    // changed; the case with a new list breaks that sharing and forces a comparison droplet by
    // droplet.
    auto next = std::make_shared<DoruzurSnapshot>(*base);
    c.change(*next);
    EXPECT_EQ(arena(next, false, sheet, cash).shouldRepaint(previous), c.repaint) << c.name;
  }
  // The identical snapshot and droplet list never repaint.
  EXPECT_FALSE(arena(base, false, sheet, cash).shouldRepaint(previous));
  EXPECT_TRUE(DoruzurDrawing::sameDroplets(base->droplets, base->droplets));

  // Frost that goes on counting down is still frost.
  auto frosty = std::make_shared<DoruzurSnapshot>(*base);
  frosty->frostSeconds = 5;
  auto later = std::make_shared<DoruzurSnapshot>(*frosty);
  // Half a second less frost but the same answer to whether there is any. Comparing the seconds
  // themselves would repaint the arena throughout the frost for a picture that does not change.
  later->frostSeconds = 4.5;
  EXPECT_FALSE(arena(later, false, sheet, cash).shouldRepaint(arena(frosty, false, sheet, cash)));

  // Values that are not numbers draw as 0, so they compare as 0.
  auto odd = std::make_shared<DoruzurSnapshot>(*base);
  // Both replaced values are 0 in the base scene, so NaN and infinity must come out equal to it. A
  // plain comparison would never find NaN equal to anything, not even itself, and would ask for a
  // repaint without end. Writing to the droplet detaches the copied list, so the base keeps its
  // own values.
  odd->doruzurAngle = kNaN;
  odd->droplets[0].vy = kInf;
  EXPECT_FALSE(arena(odd, false, sheet, cash).shouldRepaint(previous));

  // The art, the level's tier and the motion setting.
  EXPECT_TRUE(arena(base, false, spriteSheet(), cash).shouldRepaint(previous)) << "another sheet object";
  EXPECT_TRUE(arena(base, false, sheet, nullptr).shouldRepaint(previous));
  EXPECT_TRUE(arena(base, true, sheet, cash).shouldRepaint(previous));
  EXPECT_TRUE(arena(base, false, sheet, cash, 21).shouldRepaint(previous));
  EXPECT_FALSE(arena(base, false, sheet, cash, 20).shouldRepaint(previous)) << "same tier";
  // A painter of another class has nothing to compare with, so the answer has to be a repaint.
  EXPECT_TRUE(arena(base).shouldRepaint(DoruzurVaultPainter(false)));
}

TEST(DoruzurDrawingTest, PadAndWallRepaintOnlyForTheirOwnValues) {
  const DoruzurTrackpadPainter pad(0.5, false, false);
  EXPECT_FALSE(DoruzurTrackpadPainter(0.5, false, false).shouldRepaint(pad));
  EXPECT_TRUE(DoruzurTrackpadPainter(0.6, false, false).shouldRepaint(pad));
  EXPECT_TRUE(DoruzurTrackpadPainter(0.5, true, false).shouldRepaint(pad));
  EXPECT_TRUE(DoruzurTrackpadPainter(0.5, false, true).shouldRepaint(pad));
  // The same rule as in the arena: an aim that is not a number counts as 0, so it equals a pad
  // aimed at 0.
  EXPECT_FALSE(DoruzurTrackpadPainter(kNaN, false, false).shouldRepaint(DoruzurTrackpadPainter(0, false, false)));
  EXPECT_FALSE(DoruzurVaultPainter(true).shouldRepaint(DoruzurVaultPainter(true)));
  EXPECT_TRUE(DoruzurVaultPainter(false).shouldRepaint(DoruzurVaultPainter(true)));
  EXPECT_TRUE(DoruzurVaultPainter(false).shouldRepaint(pad));
}

// Frost ending, as the screen passes it on: the layers count their paints.
TEST(DoruzurDrawingTest, FrostEndingRepaintsWallAndPad) {
  OrvoRepaintLayer wall, padLayer, arenaLayer;
  wall.resize(300, 300);
  padLayer.resize(120, 120);
  arenaLayer.resize(200, 200);
  auto frosty = scene();
  // Just above zero, which still has to count as frost in full.
  frosty->frostSeconds = 0.01;
  // Builds three new painters for each snapshot, so a layer can only skip a paint through
  // shouldRepaint(). Taking the layers' snapshots brings a pending paint about, and the counts are
  // read after that. Motion is reduced in the arena, so its count depends on frost and aim and not
  // on time.
  auto follow = [&](const std::shared_ptr<const DoruzurSnapshot>& view) {
    const bool frost = view->frostSeconds > 0;
    wall.setPainter(std::make_shared<DoruzurVaultPainter>(frost));
    padLayer.setPainter(std::make_shared<DoruzurTrackpadPainter>(view->aimAngle, view->refilling, frost));
    arenaLayer.setPainter(std::make_shared<DoruzurArenaPainter>(view, DoruzurLevelRules::forLevel(1), nullptr, nullptr, true));
    wall.snapshot();
    padLayer.snapshot();
    arenaLayer.snapshot();
  };
  follow(frosty);
  const QImage frostWall = wall.snapshot(), frostPad = padLayer.snapshot();
  // The wall's snapshot has been taken twice by now. A count of 1 shows that a layer whose painter
  // has not changed hands back its kept image.
  ASSERT_EQ(wall.paintCount(), 1);
  // Equal values in a new snapshot object: the painters are new, yet none of the three layers
  // paints again.
  follow(std::make_shared<DoruzurSnapshot>(*frosty));
  EXPECT_EQ(wall.paintCount(), 1);
  EXPECT_EQ(padLayer.paintCount(), 1);
  EXPECT_EQ(arenaLayer.paintCount(), 1);

  auto thawed = std::make_shared<DoruzurSnapshot>(*frosty);
  thawed->frostSeconds = 0;
  follow(thawed);
  EXPECT_EQ(wall.paintCount(), 2);
  EXPECT_EQ(padLayer.paintCount(), 2);
  EXPECT_EQ(arenaLayer.paintCount(), 2);
  EXPECT_NE(wall.snapshot(), frostWall);
  EXPECT_NE(padLayer.snapshot(), frostPad);

  // A turn of the aim repaints the pad and the arena, never the wall.
  auto turned = std::make_shared<DoruzurSnapshot>(*thawed);
  turned->aimAngle = 2;
  follow(turned);
  EXPECT_EQ(wall.paintCount(), 2);
  EXPECT_EQ(padLayer.paintCount(), 3);
  EXPECT_EQ(arenaLayer.paintCount(), 3);
}

TEST(DoruzurDrawingTest, PadShowsAimLockAndFrost) {
  const QImage aimRight = render(DoruzurTrackpadPainter(0, false, false), QSize(160, 160));
  // A quarter turn points down, since y grows downwards in the image; the knob then sits below the
  // centre where it was to the right before.
  const QImage aimDown = render(DoruzurTrackpadPainter(kPi / 2, false, false), QSize(160, 160));
  const QImage locked = render(DoruzurTrackpadPainter(0, true, false), QSize(160, 160));
  const QImage frost = render(DoruzurTrackpadPainter(0, false, true), QSize(160, 160));
  // r = 73; the knob sits 0.72 r from the centre along the aim.
  const int knob = 80 + int(0.72 * 73);
  EXPECT_TRUE(near(at(aimRight, knob, 80), 0xFFFFEBA2, 20)) << at(aimRight, knob, 80).name().toStdString();
  EXPECT_TRUE(near(at(aimDown, 80, knob), 0xFFFFEBA2, 20));
  EXPECT_FALSE(near(at(aimDown, knob, 80), 0xFFFFEBA2, 20));
  EXPECT_TRUE(near(at(frost, knob, 80), 0xFFFFFFFF, 20));
  EXPECT_LT(qAlpha(locked.pixel(knob, 80)), 200) << "a faint knob on a dimmed pad while refilling";
  EXPECT_EQ(qAlpha(aimRight.pixel(knob, 80)), 255);
  // The ring: cyan, white-blue in frost, faint while refilling.
  EXPECT_TRUE(near(at(aimRight, 80, 7), 0xFF4DE5FF, 40)) << at(aimRight, 80, 7).name().toStdString();
  EXPECT_TRUE(near(at(frost, 80, 7), 0xFFE5FDFF, 40));
  EXPECT_LT(qAlpha(locked.pixel(80, 7)), 200);
}

TEST(DoruzurDrawingTest, WallInBothLooks) {
  const QImage night = render(DoruzurVaultPainter(false), QSize(400, 300));
  const QImage frost = render(DoruzurVaultPainter(true), QSize(400, 300));
  // Samples one pixel inside opposite corners, where the shading from top left to bottom right is
  // close to its two end colours.
  EXPECT_TRUE(near(at(night, 1, 1), 0xFF15263A, 6)) << at(night, 1, 1).name().toStdString();
  EXPECT_TRUE(near(at(frost, 1, 1), 0xFF12344A, 6));
  EXPECT_TRUE(near(at(night, 398, 298), 0xFF213249, 8));
  EXPECT_TRUE(near(at(frost, 398, 298), 0xFF163C52, 8));
  // A grid line at x = 160 lifts the wall's colour a little.
  EXPECT_GT(at(night, 160, 60).green(), at(night, 150, 60).green());
}

TEST(DoruzurDrawingTest, GlowsAreBlurredOnceAndReused) {
  auto frost = scene();
  frost->frostSeconds = 6;
  const auto sheet = spriteSheet();
  const auto cash = vaultImage();
  render(arena(frost, false, sheet, cash), QSize(400, 400));
  // The first render has made the sprites it needs. The counter belongs to the process and may
  // already include those of other tests, so only its growth from here on is judged.
  const int made = gameBlurSpritesMade();
  for (int i = 0; i < 5; ++i) {
    // Time, reserve and aim move while the image size stays the same. If one of these values took
    // part in how a sprite is looked up, each round would blur a new one and raise the count.
    auto next = std::make_shared<DoruzurSnapshot>(*frost);
    next->elapsed += i * 0.1;
    next->cashAngle += i * 0.2;
    next->aimAngle += i * 0.3;
    render(arena(next, false, sheet, cash), QSize(400, 400));
  }
  EXPECT_EQ(gameBlurSpritesMade(), made) << "every frame reuses the sprites";
}

TEST(DoruzurDrawingTest, GlowsOfManyWindowSizesStayBounded) {
  auto frost = scene();
  frost->frostSeconds = 6;
  // A window dragged through 30 sizes during frost: each size has its own frost frame sprite.
  for (int side = 400; side < 1000; side += 20) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    arena(frost, true).paint(p, QSizeF(side, side));
    // The limit is 48 MiB, or 50,331,648 bytes. Thirty full-size 32-bit images with sides from 400
    // to 980 would add up to 60,728,000 bytes, so keeping one of that size for each step would
    // break it. The check runs inside the loop because the limit holds at each step, not only at
    // the end.
    ASSERT_LE(gameBlurSpriteBytes(), 48ll << 20) << side;
  }
}

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
  // Reads the rows as 32-bit pixels, so both images need a 32-bit format, and the second must be
  // at least as large as the first. The values are compared as stored, with colour already
  // multiplied by alpha.
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* x = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* z = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int i = 0; i < a.width(); ++i) {
      largest = std::max({largest, std::abs(qRed(x[i]) - qRed(z[i])), std::abs(qGreen(x[i]) - qGreen(z[i])),
                          std::abs(qBlue(x[i]) - qBlue(z[i])), std::abs(qAlpha(x[i]) - qAlpha(z[i]))});
    }
  }
  return largest;
}

// The wall, the arena's sky and rings are kept between frames and the shards filled in bands: every
// look, size and pixel ratio looks as when each part is drawn straight, whichever was painted before.
TEST(DoruzurDrawingTest, KeptAndBandedPartsLookAsDrawnStraight) {
  struct Case {
    const char* name;
    bool frost;
    QSize size;
    double ratio;
  };
  const Case cases[] = {{"night", false, {340, 340}, 1}, {"frost", true, {340, 340}, 1},
                        {"frost, wide", true, {520, 311}, 1}, {"night, ratio 2", false, {333, 300}, 2},
                        {"frost, ratio 2", true, {333, 300}, 2}, {"frost, ratio 1.5", true, {300, 300}, 1.5}};
  const auto sheet = spriteSheet();
  // Paints wall and arena on one transparent image, in the order they lie on the screen. Time
  // stays at the scene's 2 seconds, so with animations on two calls for one case still have to
  // give the same picture.
  const auto frame = [&](const Case& c) {
    auto view = scene();
    view->frostSeconds = c.frost ? 6 : 0;
    // Shards and drops all over, one just past the right edge pointing in, one far past it.
    view->droplets.clear();
    // Positions run from (-150, -120) to (149, 110), while the horizontal speed goes from 200 to
    // -191 and the vertical one from -300 to 620. The shards thus point in many directions and
    // spread over much of the arena.
    for (int i = 0; i < 24; ++i) view->droplets.append({-150.0 + 13 * i, -120.0 + 10 * i, 200.0 - 17 * i, 40.0 * i - 300});
    view->droplets.append({176, 0, -200, 0});
    view->droplets.append({900, 900, 0, 200});
    // The image is made in device pixels, the painting done in logical units: 333 x 300 at ratio 2
    // becomes 666 x 600. Parts kept at the wrong ratio would show up as a difference.
    QImage image((QSizeF(c.size) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DoruzurVaultPainter(c.frost).paint(p, QSizeF(c.size));
    arena(view, false, sheet).paint(p, QSizeF(c.size));
    p.end();
    return image;
  };
  std::vector<QImage> straight, first;
  // The reference images come from plain drawing, with neither kept parts nor bands, and are made
  // before anything else in this test.
  doruzurPaintPlainlyForTests(true);
  for (const Case& c : cases) straight.push_back(frame(c));
  for (const Case& c : cases) {
    // The call also throws away what was kept, so it stands inside the loop: each first image has
    // to build its parts anew. It leaves plain drawing switched off for the tests that follow.
    doruzurPaintPlainlyForTests(false);  // nothing kept yet
    first.push_back(frame(c));
  }
  // Again, now after every other case has been kept.
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Nothing is thrown away in this loop, so kept parts pass from one case to the next although
    // look, size and ratio change. Against plain drawing one step per channel is allowed for
    // rounding; against the first image with kept parts there must be no difference at all.
    const QImage again = frame(cases[i]);
    EXPECT_LE(largestDifference(straight[i], first[i]), 1) << cases[i].name;
    EXPECT_EQ(again, first[i]) << cases[i].name;
  }
}

}  // namespace
