/*
 * Measures what the branded backdrop, surfaces, textures, shadows and edges paint, in linen and
 * glass, by day and by night. Most cases build a Stage, put surfaces on its page and grab the
 * whole scope into an image, which lays out and paints everything without showing a window. The
 * pixels are then held against a colour worked out from the palette, or against a reference
 * picture drawn here in a plainer way. Other cases read counters of blurs and painted layers,
 * which depend on caches that outlive a single Stage, so sizes and the order of shots matter
 * there. The last case compares nothing and writes pictures to disk.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "app/toolkit/orvo_blur.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_look_preparation.h"
#include "app/theme/tamberlo_material.h"
#include "tests/support/orvo_wait.h"

namespace {

using Style = OrvoTamberloVisualStyle;

// The largest difference in one colour channel, not a sum, so a tolerance bounds red, green and
// blue separately: (10, 20, 30) against (12, 20, 25) gives 5. Alpha is ignored.
int distance(QRgb a, const QColor& b) {
  return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

std::string describe(QRgb a, const QColor& b) {
  return QColor(a).name().toStdString() + " vs " + b.name().toStdString();
}

// A presentation scope over a backdrop, as the root lays them out.
struct Stage {
  // Nested from the outside in: the scope holds the backdrop and the backdrop holds the page. A
  // surface parented to the page is therefore painted over the backdrop and finds its look in the
  // scope.
  OrvoTamberloPresentation scope;
  OrvoTamberloBackdrop* backdrop;
  QWidget* page;
  Stage(Style style, bool night, QSize size) : scope({.visualStyle = style, .night = night}) {
    page = new QWidget;
    backdrop = new OrvoTamberloBackdrop(page);
    scope.setChild(backdrop);
    scope.resize(size);
  }
  // RGB32 drops alpha, so comparing two shots compares colours only. The cases use widget
  // coordinates as pixel coordinates, which holds at a device pixel ratio of 1.
  QImage shot() { return scope.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST(Backdrop, GradientEndsInTheAccentTintAndOnlyLinenIsWoven) {
  struct Row { Style style; bool night; double tint; };
  const Row rows[] = {{Style::cloudWhite, false, 0.10}, {Style::cloudWhite, true, 0.14},
                      {Style::royalLinen, false, 0.10}, {Style::royalLinen, true, 0.14}};
  for (const auto& row : rows) {
    // Wide and low, so the bottom-right corner lies outside every ambient glow and the stroke.
    Stage stage(row.style, row.night, QSize(1280, 200));
    const QImage image = stage.shot();
    const auto& P = OrvoTamberloPalette::of(row.style, row.night);
    // The gradient's last colour is the background moved towards the accent by the row's tint: a
    // channel at 240 with an accent of 40 and a tint of 0.10 ends at 220. The tolerance of 4 below
    // leaves room for the texture drawn on top.
    const QColor end = orvoLerpColor(P.background, P.accent, row.tint);
    EXPECT_LE(distance(image.pixel(1279, 199), end), 4) << describe(image.pixel(1279, 199), end);
    // The weave makes neighbouring rows differ; glass is smooth there.
    int rowsDiffering = 0;
    // Compares 29 pairs of neighbouring rows in one column and counts those at least 2 levels
    // apart. The gradient alone changes too slowly over one row to be counted, so a high count
    // means horizontal threads.
    for (int y = 170; y < 199; ++y) rowsDiffering += distance(image.pixel(1200, y), QColor(image.pixel(1200, y + 1))) >= 2;
    if (row.style == Style::royalLinen) {
      EXPECT_GT(rowsDiffering, 5);
    } else {
      EXPECT_LT(rowsDiffering, 5);
    }
  }
}

// Painted into a picture of either format, whole or in part, and under a faded painter, a backdrop
// shows its layer as drawing the layer there shows it, in every look.
TEST(Backdrop, ShowsItsLayerAsDrawingItDoesInEveryTarget) {
  struct Row {
    const char* what;
    QImage::Format format;
    QRect part;
    double opacity;
  };
  const QSize size(640, 360);
  const Row rows[] = {
      {"whole, premultiplied", QImage::Format_ARGB32_Premultiplied, QRect(QPoint(0, 0), size), 1.0},
      {"whole, opaque format", QImage::Format_RGB32, QRect(QPoint(0, 0), size), 1.0},
      {"part, premultiplied", QImage::Format_ARGB32_Premultiplied, QRect(37, 21, 301, 203), 1.0},
      {"part, opaque format", QImage::Format_RGB32, QRect(37, 21, 301, 203), 1.0},
      {"faded, premultiplied", QImage::Format_ARGB32_Premultiplied, QRect(37, 21, 301, 203), 0.5},
      {"faded, opaque format", QImage::Format_RGB32, QRect(QPoint(0, 0), size), 0.5},
      {"other format", QImage::Format_ARGB32, QRect(37, 21, 301, 203), 1.0},
  };
  for (const auto& [style, night] : {std::pair{Style::royalLinen, false}, std::pair{Style::royalLinen, true},
                                     std::pair{Style::cloudWhite, false}, std::pair{Style::cloudWhite, true}}) {
    Stage stage(style, night, size);
    // Laid out at its size, as the first painting does.
    stage.shot();
    // The comparison below goes pixel by pixel over the whole size, so it means something only if
    // the backdrop fills the scope exactly.
    ASSERT_EQ(stage.backdrop->size(), size);
    const QImage layer = stage.backdrop->layer();
    // The backdrop is copied rather than blended because its layer is opaque as painted.
    int clear = 0;
    for (int y = 0; y < layer.height(); ++y) {
      // Reading a row as QRgb requires a layer with 32 bits per pixel; the alpha is the same byte
      // whether or not the colours are premultiplied.
      const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
      for (int x = 0; x < layer.width(); ++x) clear += qAlpha(line[x]) != 255;
    }
    EXPECT_EQ(clear, 0);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (style == Style::royalLinen ? " linen" : " glass") + (night ? " night" : " day"));
      QImage shown(size, row.format);
      // Magenta marks what was not painted. Outside the part it must survive in both pictures, and
      // at half opacity it has to shine through equally, so painting too much, too little or at
      // full strength all show up as differing pixels.
      shown.fill(QColor(255, 0, 255));
      QImage expected = shown;
      {
        QPainter painter(&shown);
        painter.setOpacity(row.opacity);
        // render() puts the top left of the region at the given offset. Passing the part's own
        // corner keeps it in place, so the pixel at (37, 21) lands at (37, 21), just where the
        // clipped drawing below puts it. DrawChildren alone leaves out the scope's window
        // background, which would cover the magenta.
        stage.scope.render(&painter, row.part.topLeft(), QRegion(row.part), QWidget::DrawChildren);
      }
      {
        QPainter painter(&expected);
        painter.setOpacity(row.opacity);
        painter.setClipRect(row.part);
        painter.drawImage(QPoint(0, 0), layer);
      }
      int differing = 0;
      for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) differing += shown.pixel(x, y) != expected.pixel(x, y);
      }
      // No tolerance here: copying the layer and drawing it must agree in every pixel, also where
      // the painter is faded and copying alone would be wrong.
      EXPECT_EQ(differing, 0);
    }
  }
}

TEST(Backdrop, WithoutScopeOrExtensionItUsesLinenByDayAndFollowsAThemeExtension) {
  OrvoTamberloBackdrop bare(new QWidget);
  EXPECT_EQ(orvoTamberloLookAt(&bare), (OrvoTamberloLook{Style::royalLinen, false}));
  // There is no presentation scope around this backdrop either, so the night glass look can only
  // come from the theme.
  OrvoThemeScope themed(OrvoTamberloPresentation::themeFor(Style::cloudWhite, true));
  auto* inner = new OrvoTamberloBackdrop(new QWidget);
  themed.setChild(inner);
  EXPECT_EQ(orvoTamberloLookAt(inner), (OrvoTamberloLook{Style::cloudWhite, true}));
}

TEST(Surface, LinenCardIsNearlyOpaqueWithASoftAccentGradient) {
  Stage stage(Style::royalLinen, false, QSize(400, 300));
  auto* surface = new OrvoTamberloSurface(nullptr, stage.page);
  surface->setGeometry(100, 80, 200, 120);
  const QImage image = stage.shot();
  const auto& P = OrvoTamberloPalette::of(Style::royalLinen, false);
  // The card's fill runs from the surface colour to the same colour with 14% soft accent. (200,
  // 140) is the centre of the card, 100 + 200 / 2 and 80 + 120 / 2, where the gradient is halfway
  // and the accent share is 7%.
  const QColor mid = orvoLerpColor(P.surface, orvoLerpColor(P.surface, P.softAccent, 0.14), 0.5);
  EXPECT_LE(distance(image.pixel(200, 140), mid), 6) << describe(image.pixel(200, 140), mid);
}

TEST(Surface, GlassIsTranslucentOverItsShadowAndUsesTheGivenColour) {
  const Style style = Style::cloudWhite;
  Stage plain(style, true, QSize(400, 300));
  // A first stage without a surface tells which colour lies behind the card's centre, as the glass
  // lets part of it through.
  const QRgb behind = plain.shot().pixel(200, 140);
  Stage stage(style, true, QSize(400, 300));
  auto* surface = new OrvoTamberloSurface(nullptr, stage.page);
  surface->setColor(QColor(255, 255, 255));
  surface->setGeometry(100, 80, 200, 120);
  const auto& P = OrvoTamberloPalette::of(style, true);
  // Layers are mixed in painting order: the ink shadow, the primary shadow, then the fill at 48%.
  // Even with the ink shadow moved down by 12, the centre lies 48 pixels inside its nearest edge,
  // so both shadows count at nearly full strength there. A channel at 20 under the white fill ends
  // near 133.
  QColor under = orvoLerpColor(QColor(behind), P.ink, 0.13);
  under = orvoLerpColor(under, P.primary, 0.10);
  const QColor expected = orvoLerpColor(under, QColor(255, 255, 255), 0.48);
  const QRgb got = stage.shot().pixel(200, 140);
  EXPECT_LE(distance(got, expected), 6) << describe(got, expected);
}

TEST(Surface, FrostBlursOnlyInGlassAndOnlyWhenTheBackdropChanged) {
  Stage glass(Style::cloudWhite, false, QSize(400, 300));
  auto* frosted = new OrvoTamberloSurface(nullptr, glass.page);
  frosted->setFrost(true);
  frosted->setGeometry(50, 50, 200, 100);
  glass.shot();
  EXPECT_EQ(frosted->blurCount(), 1);
  glass.shot();
  // update() forces a repaint of the surface itself, while the backdrop behind it stays as it was,
  // so the blurred picture must be reused.
  frosted->update();
  glass.shot();
  EXPECT_EQ(frosted->blurCount(), 1) << "a repaint with nothing changed behind costs no blur";
  // The wider scope resizes the backdrop, which changes the picture behind the surface although
  // the surface has not moved. Exactly one more blur is due.
  glass.scope.resize(420, 300);
  glass.shot();
  EXPECT_EQ(frosted->blurCount(), 2);

  // The same request for frost in linen is accepted but never blurs.
  Stage linen(Style::royalLinen, false, QSize(400, 300));
  auto* isolated = new OrvoTamberloSurface(nullptr, linen.page);
  isolated->setFrost(true);
  isolated->setGeometry(50, 50, 200, 100);
  linen.shot();
  EXPECT_EQ(isolated->blurCount(), 0);
}

// Once the other looks are painted ahead, switching to each paints no layer on this thread: no
// backdrop, surface, shadow or frost.
TEST(Surface, LooksPaintedAheadSwitchWithoutPaintingHere) {
  // A size no other case paints, so nothing of it is cached before.
  Stage stage(Style::royalLinen, false, QSize(641, 401));
  // The three surfaces differ in size, corners and colour, so the layers prepared for one cannot
  // stand in for those of another and each has to be painted ahead.
  auto* frosted = new OrvoTamberloSurface(nullptr, stage.page);
  frosted->setFrost(true);
  frosted->setGeometry(40, 40, 221, 141);
  auto* tinted = new OrvoTamberloSurface(nullptr, stage.page);
  tinted->setColor(QColor(200, 220, 255));
  tinted->setBorderRadius(OrvoCornerRadii::all(12));
  tinted->setGeometry(300, 60, 261, 201);
  // A frame of its size that draws a surface's shadow for it, as a frame around a card does so as
  // not to cut the shadow off.
  auto* frame = new QWidget(stage.page);
  auto* framed = new OrvoTamberloSurface;
  framed->setBorderRadius(OrvoCornerRadii::all(9));
  auto* inFrame = new QVBoxLayout(frame);
  inFrame->setContentsMargins(0, 0, 0, 0);
  inFrame->addWidget(framed);
  // A Qt graphics effect belongs to one widget at a time, so this moves the shadow from the
  // surface to its frame. Preparation has to find the surface's shadow there as well.
  frame->setGraphicsEffect(framed->graphicsEffect());
  frame->setGeometry(60, 230, 187, 133);
  // This shot gives the surfaces their final sizes before the other looks are prepared for them.
  // It also paints linen by day, the look the last row returns to.
  QImage before = stage.shot();
  orvoTamberloPrepareOtherLooks(&stage.scope);
  ASSERT_TRUE(orvo::test::waitUntil([] { return !orvoTamberloLooksBeingPrepared(); }));
  // Both counters are read after the wait, so what the first shot painted is already in them and
  // any later increase comes from a switch.
  const int painted = orvoTamberloLayersPaintedHereForTests();
  const int blurs = frosted->blurCount();
  struct Row { Style style; bool night; };
  // The order visits the three other looks and ends at the starting one. Each shot is compared
  // with the one before it, so a switch that leaves the old look standing is caught as well.
  const Row rows[] = {{Style::royalLinen, true}, {Style::cloudWhite, true}, {Style::cloudWhite, false},
                      {Style::royalLinen, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.style == Style::cloudWhite ? "glass" : "linen") + (row.night ? " by night" : " by day"));
    stage.scope.setValues({.visualStyle = row.style, .night = row.night});
    const QImage switched = stage.shot();
    EXPECT_EQ(orvoTamberloLayersPaintedHereForTests(), painted);
    EXPECT_EQ(frosted->blurCount(), blurs);
    EXPECT_FALSE(switched == before) << "the switch shows the new look";
    before = switched;
  }
}

// The textures as first drawn, stroked and filled through QPainter with antialiasing: the blended
// textures must give the same picture.
void strokedLinen(QImage& layer, double w, double h, const QColor& thread, bool night) {
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  // Weft threads, 2.2 apart, each nudged by its index modulo 3 and tinted by its index modulo 5.
  // By day the thread with i = 4 starts at 8.8 + 0.18 = 8.98 with an opacity of 0.028 + 0.008 =
  // 0.036. Each sinks by 0.45 over the full width, so its coverage shifts between two pixel rows
  // along the way.
  for (int i = 0; 2.2 * i < h; ++i) {
    const double y = 2.2 * i + (i % 3) * 0.18;
    p.setPen(QPen(orvoWithOpacity(thread, (night ? 0.024 : 0.028) + (i % 5) * 0.002), 0.4));
    p.drawLine(QPointF(0, y), QPointF(w, y + 0.45));
  }
  const QPen warp(orvoWithOpacity(thread, night ? 0.020 : 0.024), 0.4);
  const QPen highlight(orvoWithOpacity(QColor(255, 255, 255), night ? 0.022 : 0.13), 0.35);
  // Warp threads, 2.8 apart. Every third one has a white highlight beside it: for i = 3 the thread
  // starts at 8.4 + 0.39 = 8.79 and the highlight at 9.44. The highlight is drawn before the next
  // thread, and since both are translucent, keep that order where they share a pixel.
  for (int i = 0; 2.8 * i < w; ++i) {
    const double x = 2.8 * i + (i % 4) * 0.13;
    p.setPen(warp);
    p.drawLine(QPointF(x, 0), QPointF(x + 0.35, h));
    if (i % 3 == 0) {
      p.setPen(highlight);
      p.drawLine(QPointF(x + 0.65, 0), QPointF(x + 1.0, h));
    }
  }
}

void filledGrain(QImage& layer, double w, double h, const QColor& grain, bool night) {
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = orvoWithOpacity(grain, night ? 0.035 : 0.026);
  // One grain for each cell of 7 by 6, shifted by a pattern that repeats and involves no chance.
  // Row 1, column 2 gives x = 14 + 27 % 5 = 16 and y = 6 + 25 % 4 = 7. The shifts reach 4 and 3 at
  // most, so a grain of 0.6 stays within its cell and none overlap.
  for (int r = 0; 6 * r < h; ++r)
    for (int c = 0; 7 * c < w; ++c)
      p.fillRect(QRectF(7 * c + ((13 * r + 7 * c) % 5), 6 * r + ((3 * r + 11 * c) % 4), 0.6, 0.6), fill);
}

TEST(Texture, BlendedThreadsAndGrainsMatchTheStrokedOnes) {
  struct Row { Style style; bool night; qreal dpr; };
  const Row rows[] = {{Style::royalLinen, false, 1}, {Style::royalLinen, true, 1}, {Style::royalLinen, false, 2},
                      {Style::cloudWhite, false, 1}, {Style::cloudWhite, true, 1.5}};
  for (const auto& row : rows) {
    const auto& P = OrvoTamberloPalette::of(row.style, row.night);
    const double w = 173, h = 91;
    // Rounded up so the last partial pixel exists: at a ratio of 1.5, 173 by 91 becomes 260 by 137
    // pixels. The textures are still drawn in logical units, which is why the ratio is set on the
    // image before it is copied.
    QImage base(QSize(int(std::ceil(w * row.dpr)), int(std::ceil(h * row.dpr))), QImage::Format_ARGB32_Premultiplied);
    base.setDevicePixelRatio(row.dpr);
    base.fill(P.surface);
    QImage blended = base.copy(), reference = base.copy();
    const bool linen = row.style == Style::royalLinen;
    if (linen) {
      orvoTamberloLinenWeave(blended, w, h, P.ink, row.night);
      strokedLinen(reference, w, h, P.ink, row.night);
    } else {
      orvoTamberloGlassGrain(blended, w, h, P.ink, row.night);
      filledGrain(reference, w, h, P.ink, row.night);
    }
    int worst = 0;
    qint64 changed = 0, total = 0;
    for (int y = 0; y < base.height(); ++y) {
      for (int x = 0; x < base.width(); ++x) {
        const int d = distance(blended.pixel(x, y), QColor(reference.pixel(x, y)));
        worst = std::max(worst, d);
        total += d;
        // Counted against the untouched base, not the reference. The textures are so faint that a
        // missing one could pass the tolerances below.
        changed += blended.pixel(x, y) != base.pixel(x, y);
      }
    }
    const std::string what = (linen ? "linen" : "grain") + std::string(row.night ? " night" : " day");
    // The raster engine's coverage steps differ from exact areas by a level here and there.
    EXPECT_LE(worst, 3) << what;
    EXPECT_LE(double(total) / (base.width() * base.height()), 1.0) << what;
    // At a ratio of 1 the image has 15743 pixels, so linen must change more than 7871 of them and
    // grain more than 157. Grain gets the low bar because there is only about one small grain per
    // 42 square units.
    EXPECT_GT(changed, base.width() * base.height() / (linen ? 2 : 100)) << what << ": the texture is drawn";
  }
}

// The woven linen's pixels, as a digest: the weave is blended by hand, several pixels at a time,
// and must keep giving exactly the picture users have seen (the stroked reference above allows the
// raster engine's rounding and would not tell).
QByteArray wovenDigest(int width, int height, qreal dpr, bool night) {
  const auto& P = OrvoTamberloPalette::of(Style::royalLinen, night);
  QImage layer(QSize(int(std::ceil(width * dpr)), int(std::ceil(height * dpr))), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  // A surface's fill, and clear pixels, which the threads blend onto as well.
  layer.fill(Qt::transparent);
  // The painter is a temporary that ends with this statement, so it no longer holds the image when
  // the weave writes into it. Only the left half is filled; the right half stays clear.
  QPainter(&layer).fillRect(QRectF(0, 0, width / 2.0, height), P.surface);
  orvoTamberloLinenWeave(layer, width, height, P.ink, night);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // The digest covers the pixels as they lie in memory, premultiplied, row by row, so a change of
  // one level in one channel changes it. The first 16 hex digits are kept, which is 8 bytes of the
  // hash.
  for (int y = 0; y < layer.height(); ++y) hash.addData(QByteArrayView(layer.constScanLine(y), layer.width() * 4));
  return hash.result().toHex().left(16);
}

TEST(Texture, WovenLinenKeepsItsPixels) {
  struct Row {
    int width, height;
    qreal dpr;
    bool night;
    const char* digest;
  };
  // The digests depend on the palette's linen surface and ink colours as well as on the weave, so
  // an intended change to either needs new values here. The 3 by 5 row is an edge case for
  // blending several pixels at a time: it is narrower than two thread spacings and holds warp
  // threads at 0 and 2.93 only.
  const Row rows[] = {{173, 91, 1, false, "7d50610bdd8b2312"}, {173, 91, 1, true, "0e31b03d6148fb29"},
                      {66, 37, 2, false, "075a03920fb33e47"}, {3, 5, 1, false, "9a85db2ba0d6def8"},
                      {1280, 64, 1, false, "c655ee6b3b37b2ca"}};
  for (const Row& row : rows) {
    EXPECT_EQ(wovenDigest(row.width, row.height, row.dpr, row.night).toStdString(), row.digest)
        << row.width << "x" << row.height << " at " << row.dpr << (row.night ? " by night" : " by day");
  }
}

// A surface's shadows as first drawn: both shapes filled at the surface's full size inside the
// margin and blurred whole. The shadows drawn from a shared tile must give the same picture.
QImage blurredWhole(const OrvoTamberloLook& look, const QSize& size, const OrvoCornerRadii& radii) {
  const auto& P = look.palette();
  auto shape = [&](const QColor& color, QPointF offset, double blur) {
    // The extra 128 leave a margin of 64 on each side for the blur to run out in. The shape is
    // filled from (64, 64) plus its offset, so the surface's own corner is at (64, 64) in the
    // result.
    QImage image(size + QSize(128, 128), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.fillPath(radii.path(QRectF(QPointF(64, 64) + offset, QSizeF(size))), color);
    }
    // The shadow's blur is converted before use: 30 becomes about 17.8 and 3 about 2.2.
    return orvoBlurred(image, blur * 0.57735 + 0.5);
  };
  QImage out(size + QSize(128, 128), QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter p(&out);
  // The wide ink shadow goes down first and the tight primary one over it. Both are translucent,
  // so swapping them would give different pixels.
  p.drawImage(0, 0, shape(orvoWithOpacity(P.ink, look.night ? 0.13 : 0.08), QPointF(0, 12), 30));
  p.drawImage(0, 0, shape(orvoWithOpacity(P.primary, look.night ? 0.10 : 0.04), QPointF(0, 1), 3));
  return out;
}

TEST(Surface, ShadowsFromASharedTileMatchTheWholeBlur) {
  struct Row { QSize size; OrvoCornerRadii radii; OrvoTamberloLook look; };
  const Row rows[] = {
      {QSize(40, 30), OrvoCornerRadii::all(12), {Style::royalLinen, false}},    // smaller than a tile
      {QSize(900, 48), OrvoCornerRadii::all(24), {Style::royalLinen, true}},    // grows along one side
      {QSize(56, 520), OrvoCornerRadii::all(24), {Style::cloudWhite, false}},   // and along the other
      {QSize(612, 388), OrvoCornerRadii::all(24), {Style::cloudWhite, true}},   // both, sharing a tile
      {QSize(701, 455), OrvoCornerRadii::all(24), {Style::cloudWhite, true}},   // with the one above
      {QSize(333, 275), OrvoCornerRadii{30, 8, 16, 2.5}, {Style::royalLinen, false}},
      {QSize(480, 260), OrvoCornerRadii::top(18), {Style::royalLinen, true}},
      {QSize(420, 210), OrvoCornerRadii{}, {Style::cloudWhite, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.size.width()) + "x" + std::to_string(row.size.height()));
    const QImage tiled = orvoTamberloSurfaceShadows(row.look, row.size, row.radii);
    const QImage whole = blurredWhole(row.look, row.size, row.radii);
    // The rows below are read from both images with the size of the second, so a smaller first
    // image would be read past its end.
    ASSERT_EQ(tiled.size(), whole.size());
    int worst = 0, differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
      const auto* a = reinterpret_cast<const QRgb*>(tiled.constScanLine(y));
      const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
      for (int x = 0; x < whole.width(); ++x) {
        // Unlike distance(), this includes alpha, since a shadow on a clear image is mostly alpha.
        // The premultiplied values are compared as stored.
        const int d = std::max({std::abs(qAlpha(a[x]) - qAlpha(b[x])), std::abs(qRed(a[x]) - qRed(b[x])),
                                std::abs(qGreen(a[x]) - qGreen(b[x])), std::abs(qBlue(a[x]) - qBlue(b[x]))});
        worst = std::max(worst, d);
        differing += d > 0;
      }
    }
    EXPECT_EQ(worst, 0) << differing << " pixels differ";
    // Equal images could both be empty. This looks 8 pixels below the middle of the bottom edge,
    // which is (84, 102) for the 40 by 30 surface, where the downward shadow must show.
    EXPECT_GT(qAlpha(whole.pixel(64 + row.size.width() / 2, 64 + row.size.height() + 8)), 0) << "a shadow is drawn";
  }
}

// A surface blits only some parts of its edge layer: every inked pixel of the layer must lie in
// one of them, and no pixel in two, for any corners and at either whole pixel ratio.
TEST(Surface, EdgePartsHoldTheWholeStrokeOnce) {
  struct Row { QSize size; OrvoCornerRadii radii; qreal dpr; bool night; };
  const Row rows[] = {
      {QSize(287, 254), OrvoCornerRadii::all(20), 1, false}, {QSize(1280, 64), OrvoCornerRadii{}, 1, true},
      {QSize(615, 546), OrvoCornerRadii::all(24), 2, false}, {QSize(333, 275), OrvoCornerRadii{30, 8, 16, 2.5}, 1, true},
      {QSize(480, 260), OrvoCornerRadii::top(18), 2, true},  {QSize(40, 30), OrvoCornerRadii::all(12), 1, false},
      {QSize(420, 56), OrvoCornerRadii::all(40), 1, false},  // corners larger than half the height
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.size.width()) + "x" + std::to_string(row.size.height()) + " at " +
                 std::to_string(row.dpr));
    const QImage layer = orvoTamberloSurfaceEdgeLayer({Style::royalLinen, row.night}, row.size, row.dpr, row.radii);
    QImage covered(layer.size(), QImage::Format_Grayscale8);
    covered.fill(0);
    for (const QRect& part : orvoTamberloSurfaceEdgeParts(row.size, row.radii)) {
      // The parts are in logical units and the layer in device pixels: at a ratio of 2 a part at
      // (10, 4) of 5 by 3 covers (20, 8) and 10 by 6. Whole ratios keep this exact, with no
      // rounding that could open a gap or an overlap between neighbours.
      const QRect device(part.topLeft() * row.dpr, part.size() * row.dpr);
      // The loops include bottom() and right(), which for a QRect are the last row and column
      // inside it.
      for (int y = device.top(); y <= device.bottom(); ++y) {
        for (int x = device.left(); x <= device.right(); ++x) covered.scanLine(y)[x] += 1;
      }
    }
    int outside = 0, twice = 0, inked = 0;
    for (int y = 0; y < layer.height(); ++y) {
      for (int x = 0; x < layer.width(); ++x) {
        // An untouched pixel is 0 in all four channels, so even the faintest antialiased fringe of
        // the stroke counts as ink.
        const bool ink = reinterpret_cast<const QRgb*>(layer.constScanLine(y))[x] != 0;
        inked += ink;
        // Ink in no part would be missing from the painted surface. A pixel in two parts would be
        // blended twice and come out too strong, which is why overlaps count even where the layer
        // is clear.
        outside += ink && covered.constScanLine(y)[x] == 0;
        twice += covered.constScanLine(y)[x] > 1;
      }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(twice, 0);
    // Without this an empty layer would pass both checks above. More inked pixels than the surface
    // is wide means more than a scrap of the outline is there.
    EXPECT_GT(inked, row.size.width()) << "the stroke is drawn";
  }
}

// Surfaces of one size share their stroked edge; one that differs in its corners or its look must
// still draw its own, whichever was painted first.
TEST(Surface, EdgesSharedBySizeStillFollowCornersAndLook) {
  struct Variant { OrvoCornerRadii radii; bool night; };
  const Variant base{OrvoCornerRadii::all(20), false};
  // Each variant differs from the base in one respect only, so a failure tells whether the corners
  // or the look was left out when edges were shared.
  const Variant others[] = {{OrvoCornerRadii::all(6), false}, {OrvoCornerRadii::all(20), true}};
  const auto shot = [](const Variant& v, QSize size) {
    Stage stage(Style::royalLinen, v.night, QSize(300, 220));
    auto* surface = new OrvoTamberloSurface(nullptr, stage.page);
    surface->setBorderRadius(v.radii);
    surface->setGeometry(30, 30, size.width(), size.height());
    return stage.shot();
  };
  const QSize size(211, 151);
  for (const Variant& other : others) {
    SCOPED_TRACE(other.night ? "night" : "corners");
    // Forgetting the edges first makes this shot paint its own, giving a picture no earlier
    // surface can have influenced.
    orvoTamberloForgetEdgesForTests();
    const QImage alone = shot(other, size);
    // Forgotten again so that the base is now the first to paint an edge of this size. If the
    // variant then picked up that edge, its picture would differ from the one painted alone.
    orvoTamberloForgetEdgesForTests();
    shot(base, size);  // a surface of the same size painted first, in the other shape or look
    EXPECT_TRUE(shot(other, size) == alone);
  }
}

// No height and no width are tried separately, as either leaves an empty area to fill, shade and
// stroke. The case asks only that painting runs to its end and yields a picture.
TEST(Surface, ZeroSizedAreasPaintNothingAndDoNotFail) {
  Stage stage(Style::cloudWhite, false, QSize(100, 100));
  auto* flat = new OrvoTamberloSurface(nullptr, stage.page);
  flat->setGeometry(10, 10, 80, 0);
  auto* thin = new OrvoTamberloSurface(nullptr, stage.page);
  thin->setGeometry(10, 10, 0, 80);
  EXPECT_FALSE(stage.shot().isNull());
}

// Renders the branded surfaces and backdrops of both styles by day and night for a person to look at.
TEST(Gallery, WritesOneImagePerLook) {
  // Loaded before any label is made, so that the display family named below can be found.
  orvoLoadFonts();
  // The temporary directory is used only when the variable is not set. File names are fixed, so
  // each run replaces the pictures of the last.
  const QString folder = qEnvironmentVariable("ORVO_TEST_OUTPUT_DIR", QDir::tempPath()) + "/tamberlo-gallery";
  ASSERT_TRUE(QDir().mkpath(folder));
  struct Row { Style style; bool night; const char* file; };
  const Row rows[] = {{Style::royalLinen, false, "royal-linen-day.png"}, {Style::royalLinen, true, "royal-linen-night.png"},
                      {Style::cloudWhite, false, "cloud-white-day.png"}, {Style::cloudWhite, true, "cloud-white-night.png"}};
  for (const auto& row : rows) {
    Stage stage(row.style, row.night, QSize(640, 400));
    const auto& P = OrvoTamberloPalette::of(row.style, row.night);
    auto card = [&](const QString& text, bool frost, QRect where) {
      auto* label = new QLabel(text);
      label->setFont(QFont(kOrvoDisplayFamily, 20));
      QPalette pal = label->palette();
      // The ink is set on the label's own palette because the stage has no theme scope to give it
      // a text colour for the look.
      pal.setColor(QPalette::WindowText, P.ink);
      label->setPalette(pal);
      label->setAlignment(Qt::AlignCenter);
      auto* surface = new OrvoTamberloSurface(label, stage.page);
      surface->setFrost(frost);
      surface->setPadding(OrvoInsets::all(16));
      surface->setGeometry(where);
    };
    card(orvoTamberloVisualStyleLabel(row.style) + (row.night ? " · night" : " · day"), false, QRect(40, 40, 260, 140));
    card("Frosted", true, QRect(340, 40, 260, 140));
    auto* scripture = new OrvoTamberloSurface(nullptr, stage.page);
    scripture->setColor(P.scriptureSurface);
    scripture->setGeometry(40, 220, 560, 140);
    const QImage image = stage.scope.grab().toImage();
    // Nothing judges the picture here; the case fails only when the folder or a file cannot be
    // written.
    ASSERT_TRUE(image.save(folder + "/" + row.file)) << row.file;
  }
}

}  // namespace
