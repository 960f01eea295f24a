// The paint model: the stroke's JSON form, the freehand painter by pixel properties and by the
// drawing calls it makes, the PNG renderer, and the palette table.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/paint/orvo_freehand_canvas_painter.h"
#include "app/paint/orvo_paint_document.h"
#include "app/paint/painting_palette.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// The defaults, size 6 and opacity 1, feed the numbers expected further down, such as the tap's
// dot width, so changing them moves those results. isEraser and glossy keep the type's own
// defaults and are set by the tests that need them.
PaintStroke paintSegment(QPointF start, QPointF end, PaintStrokeFinish finish, double size = 6, double opacity = 1) {
  PaintStroke stroke;
  stroke.start = start;
  stroke.end = end;
  stroke.color = QColor::fromRgba(0xFFC0304A);
  stroke.size = size;
  stroke.opacity = opacity;
  stroke.finish = finish;
  return stroke;
}

// The image is cleared first because a new QImage holds uninitialised memory. It has one pixel per
// logical unit, so tests can use stroke coordinates as pixel coordinates.
QImage paintedImage(const QList<PaintStroke>& strokes, QRgb canvas, bool glossy, bool frame, QSize size = {40, 30}) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  OrvoFreehandCanvasPainter(std::make_shared<const QList<PaintStroke>>(strokes), QColor::fromRgba(canvas), glossy, frame)
      .paint(painter, QSizeF(size));
  // Painting has to finish before the image is handed back, since a QImage should not be copied or
  // moved while a painter is active on it.
  painter.end();
  return image;
}

// A paint device that only counts what is drawn on it.
class PaintCallCounter : public QPaintDevice {
 public:
  // Claiming AllFeatures keeps QPainter from emulating pens, opacity or transforms through other
  // primitives, so each line or ellipse arrives as the kind of call the painter made. begin must
  // return true, or QPainter stays inactive and nothing is counted.
  struct Engine : QPaintEngine {
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawEllipse(const QRectF& rect) override { ellipses.append(rect); }
    void drawLines(const QLineF* lines, int count) override {
      // The parameter hides the member of the same name, hence the explicit this.
      for (int i = 0; i < count; ++i) this->lines.append(lines[i]);
    }
    // This adds the number of rectangles in the batch, while paths goes up by one per call.
    void drawRects(const QRectF*, int count) override { rects += count; }
    void drawPath(const QPainterPath&) override { ++paths; }
    QList<QRectF> ellipses;
    QList<QLineF> lines;
    int rects = 0;
    int paths = 0;
  };

  QPaintEngine* paintEngine() const override { return &engine_; }
  Engine& engine() { return engine_; }

 protected:
  // QPainter asks the device for its size and resolution before drawing. The 400 by 400 extent
  // matches the size countCalls passes to paint.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight:
        return 400;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      // Qt divides this value by the same scale to get the fractional pixel ratio, so returning
      // the scale itself means a ratio of exactly 1. Falling through to 0 would give a ratio of 0.
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  // Mutable because paintEngine is const in QPaintDevice yet has to return a pointer through which
  // the engine can be changed.
  mutable Engine engine_;
};

// The result refers to the engine inside the device, so the device must outlive it. Nothing resets
// the counts, so a second stroke on the same device would add to the first; callers use a new
// device for each stroke.
PaintCallCounter::Engine& countCalls(PaintCallCounter& device, const PaintStroke& stroke, bool glossyBrush) {
  QPainter painter(&device);
  OrvoFreehandCanvasPainter(std::make_shared<const QList<PaintStroke>>(QList<PaintStroke>{stroke}),
                            QColor::fromRgba(0xFFFFFFFF), glossyBrush, false)
      .paint(painter, QSizeF(400, 400));
  painter.end();
  return device.engine();
}

// All four finishes appear, with varied sizes and opacities. The marker stroke is only 0.01 units
// long on each axis, which brings a near-tap into the rendering as well. The stroke points fit a
// 300 by 225 canvas.
OrvoPaintDocument paintDocument(QSizeF size, double ratio) {
  OrvoPaintDocument document;
  document.title = QStringLiteral("Study");
  document.paletteName = QStringLiteral("Golden Harvest");
  document.canvasColor = QColor::fromRgba(0xFFFDFBF5);
  document.canvasSize = size;
  document.pixelRatio = ratio;
  document.glossyBrush = true;
  document.canvasFrame = true;
  document.strokes = {paintSegment({10, 10}, {120, 80}, PaintStrokeFinish::pencil),
                      paintSegment({30, 150}, {250, 40}, PaintStrokeFinish::crayon, 9, 0.8),
                      paintSegment({60, 60}, {60.01, 60.01}, PaintStrokeFinish::marker, 12),
                      paintSegment({5, 200}, {290, 210}, PaintStrokeFinish::ink, 4, 0.5)};
  return document;
}

// QImageReader can take the size from the PNG header without decoding the pixels. The buffer is
// declared before the reader, so it is still alive when the reader is destroyed.
QSize pngSize(const QByteArray& png) {
  QBuffer buffer;
  buffer.setData(png);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  return reader.size();
}

}  // namespace

// Comparing text rather than parsed values pins the key order and the number format: whole doubles
// keep their ".0", and the colour 0xFFC0304A is written as the unsigned decimal 4290785354. Both
// flags are true because a missing flag reads as false, so a round trip that lost one would show.
TEST(PaintStrokeJson, WritesTheKeysInOrderAndReadsThemBack) {
  PaintStroke stroke = paintSegment({1.5, 2}, {3, 4.25}, PaintStrokeFinish::crayon, 9, 0.5);
  stroke.isEraser = true;
  stroke.glossy = true;
  EXPECT_EQ(orvoJsonEncode(stroke.toJson()),
            R"({"sx":1.5,"sy":2.0,"ex":3.0,"ey":4.25,"color":4290785354,"size":9.0,"opacity":0.5,)"
            R"("isEraser":true,"glossy":true,"finish":"crayon"})");
  EXPECT_EQ(PaintStroke::fromJson(stroke.toJson()), stroke);
}

// An unknown or absent finish falls back to ink, and a flag counts only if it is a JSON boolean,
// so "true" and 1 both read as false. Colours keep their low 32 bits: 8589934591 is 0x1FFFFFFFF
// and becomes 0xFFFFFFFF, while -16711936 becomes 0xFF00FF00. A colour of 255 has zero alpha, yet
// its blue must survive.
TEST(PaintStrokeJson, ReadsLeniently) {
  struct Case {
    const char* json;
    PaintStrokeFinish finish;
    bool isEraser;
    bool glossy;
    QRgb color;
  };
  const std::string base = R"("sx":1,"sy":2,"ex":3,"ey":4,"size":5,"opacity":1)";
  const Case cases[] = {
      {R"("color":4294901760,"finish":"glitter")", PaintStrokeFinish::ink, false, false, 0xFFFF0000},
      {R"("color":4294901760)", PaintStrokeFinish::ink, false, false, 0xFFFF0000},
      {R"("color":255,"finish":"marker","isEraser":"true","glossy":1)", PaintStrokeFinish::marker, false, false, 0x000000FF},
      {R"("color":8589934591,"finish":"pencil","isEraser":true)", PaintStrokeFinish::pencil, true, false, 0xFFFFFFFF},
      {R"("color":-16711936,"glossy":true)", PaintStrokeFinish::ink, false, true, 0xFF00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const PaintStroke stroke = PaintStroke::fromJson(OrvoJson::parse("{" + base + "," + c.json + "}"));
    EXPECT_EQ(stroke.finish, c.finish);
    EXPECT_EQ(stroke.isEraser, c.isEraser);
    EXPECT_EQ(stroke.glossy, c.glossy);
    EXPECT_EQ(stroke.color.rgba(), c.color);
    EXPECT_EQ(stroke.start, QPointF(1, 2));
    EXPECT_EQ(stroke.size, 5.0);
  }
}

// Each text is well-formed JSON, so the refusal concerns its content: a missing key, a string or
// null in place of a number, a fractional colour, or a root that is not an object.
TEST(PaintStrokeJson, RefusesMissingOrWronglyTypedRequiredValues) {
  const char* cases[] = {
      R"({"sy":2,"ex":3,"ey":4,"size":5,"opacity":1,"color":1})",
      R"({"sx":"1","sy":2,"ex":3,"ey":4,"size":5,"opacity":1,"color":1})",
      R"({"sx":1,"sy":2,"ex":3,"ey":4,"size":5,"opacity":null,"color":1})",
      R"({"sx":1,"sy":2,"ex":3,"ey":4,"size":5,"opacity":1,"color":1.5})",
      R"({"sx":1,"sy":2,"ex":3,"ey":4,"size":5,"opacity":1})",
      R"([1,2,3])",
  };
  for (const char* json : cases) {
    SCOPED_TRACE(json);
    EXPECT_THROW(PaintStroke::fromJson(OrvoJson::parse(json)), OrvoFormatError);
  }
}

TEST(FreehandCanvasPainter, EmptyListPaintsOnlyTheCanvasAndTheFrame) {
  const QImage framed = paintedImage({}, 0xFF1C1814, true, true);
  for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29), QPoint(20, 0)}) {
    EXPECT_EQ(framed.pixel(corner), 0xFFF4C95Du) << corner.x() << "," << corner.y();
  }
  // On a 40 by 30 image this covers everything inside a two-pixel border. Exact equality also
  // shows that the frame does not bleed inwards through antialiasing.
  for (int y = 2; y < 28; ++y) {
    for (int x = 2; x < 38; ++x) ASSERT_EQ(framed.pixel(x, y), 0xFF1C1814u) << x << "," << y;
  }
  const QImage bare = paintedImage({}, 0xFF1C1814, true, false);
  EXPECT_EQ(bare.pixel(0, 0), 0xFF1C1814u);
  EXPECT_EQ(bare.pixel(39, 29), 0xFF1C1814u);
}

// The eraser carries a pencil finish, opacity 0.2 and gloss, and all three must be ignored, or
// traces of the crayon or a texture would remain. Its width of 14 covers the crayon's 12, and the
// checked area stays clear of the soft edges and the line ends.
TEST(FreehandCanvasPainter, EraserPaintsTheExactCanvasColourWithoutTexture) {
  PaintStroke paint = paintSegment({0, 15}, {40, 15}, PaintStrokeFinish::crayon, 12);
  PaintStroke eraser = paintSegment({0, 15}, {40, 15}, PaintStrokeFinish::pencil, 14, 0.2);
  eraser.isEraser = true;
  eraser.glossy = true;
  const QImage image = paintedImage({paint, eraser}, 0xFF336699, true, false);
  for (int x = 4; x < 36; ++x) {
    for (int y = 12; y <= 18; ++y) ASSERT_EQ(image.pixel(x, y), 0xFF336699u) << x << "," << y;
  }
  // The pixels cannot tell plain erasing from texture drawn in the canvas colour, so the calls are
  // counted too: one line and no dots, with both gloss flags on.
  PaintCallCounter device;
  const auto& calls = countCalls(device, eraser, true);
  EXPECT_EQ(calls.lines.size(), 1);
  EXPECT_TRUE(calls.ellipses.isEmpty());
}

// Gloss adds two lines, whether it comes from the stroke or from the brush. Pencil grain is
// counted in dots and crayon grain in lines, five per step. The long strokes run about 551 units
// and check the caps: 65 dots for pencil and 48 steps for crayon, which keep the cost of one
// stroke bounded.
TEST(FreehandCanvasPainter, TexturesAreBoundedAndFollowTheFinish) {
  struct Case {
    const char* name;
    PaintStroke stroke;
    bool glossyBrush;
    qsizetype lines;
    qsizetype dots;
  };
  PaintStroke glossyInk = paintSegment({10, 10}, {50, 10}, PaintStrokeFinish::ink);
  glossyInk.glossy = true;
  const Case cases[] = {
      {"ink", paintSegment({10, 10}, {50, 10}, PaintStrokeFinish::ink), false, 1, 0},
      {"glossy ink", glossyInk, false, 3, 0},
      {"ink under a glossy brush", paintSegment({10, 10}, {50, 10}, PaintStrokeFinish::ink), true, 3, 0},
      {"tapped pencil", paintSegment({10, 10}, {10, 10}, PaintStrokeFinish::pencil), false, 1, 2},
      {"pencil", paintSegment({10, 10}, {30, 10}, PaintStrokeFinish::pencil), false, 1, 11},
      {"long pencil", paintSegment({0, 0}, {390, 390}, PaintStrokeFinish::pencil), false, 1, 65},
      {"crayon", paintSegment({10, 10}, {18, 10}, PaintStrokeFinish::crayon), false, 1 + 5 * 2, 0},
      {"long crayon", paintSegment({0, 0}, {390, 390}, PaintStrokeFinish::crayon), false, 1 + 5 * 48, 0},
      {"marker", paintSegment({10, 10}, {50, 10}, PaintStrokeFinish::marker), true, 2 + 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintCallCounter device;
    const auto& calls = countCalls(device, c.stroke, c.glossyBrush);
    EXPECT_EQ(calls.lines.size(), c.lines);
    EXPECT_EQ(calls.ellipses.size(), c.dots);
  }
  // A tap's grain dots sit on the normal (0, 1) through its point.
  PaintCallCounter device;
  const auto& calls = countCalls(device, paintSegment({10, 10}, {10, 10}, PaintStrokeFinish::pencil), false);
  ASSERT_EQ(calls.ellipses.size(), 2);
  for (const QRectF& dot : calls.ellipses) {
    EXPECT_DOUBLE_EQ(dot.center().x(), 10.0);
    // With size 6 the offset is sin(27) * 1.68, about 1.607, so both dots are centred near y =
    // 11.607. Each is 1.68 wide.
    EXPECT_NEAR(dot.center().y(), 10 + std::sin(10 * 1.7 + 10) * 6 * 0.28, 1e-9);
    EXPECT_NEAR(dot.width(), 2 * 6 * 0.14, 1e-9);
  }
}

// Both painters share one list, so the appended stroke is visible through the older painter too
// and the comparison finds no difference. The list is compared by identity: a copy with equal
// strokes does ask for a repaint. shouldRepaint therefore cannot report strokes appended in place.
TEST(FreehandCanvasPainter, RepaintsForANewListOrLookNotForGrowth) {
  auto strokes = std::make_shared<QList<PaintStroke>>();
  const OrvoFreehandCanvasPainter before(strokes, QColor::fromRgba(0xFFFFFFFF), true, true);
  strokes->append(paintSegment({1, 1}, {2, 2}, PaintStrokeFinish::ink));
  EXPECT_FALSE(OrvoFreehandCanvasPainter(strokes, QColor::fromRgba(0xFFFFFFFF), true, true).shouldRepaint(before));
  const auto copy = std::make_shared<QList<PaintStroke>>(*strokes);
  EXPECT_TRUE(OrvoFreehandCanvasPainter(copy, QColor::fromRgba(0xFFFFFFFF), true, true).shouldRepaint(before));
  EXPECT_TRUE(OrvoFreehandCanvasPainter(strokes, QColor::fromRgba(0xFFFDFBF5), true, true).shouldRepaint(before));
  EXPECT_TRUE(OrvoFreehandCanvasPainter(strokes, QColor::fromRgba(0xFFFFFFFF), false, true).shouldRepaint(before));
  EXPECT_TRUE(OrvoFreehandCanvasPainter(strokes, QColor::fromRgba(0xFFFFFFFF), true, false).shouldRepaint(before));
}

TEST(TrinityPaintPng, RendersTheSameBytesAtTheDocumentsPixelSize) {
  const OrvoPaintDocument document = paintDocument({300, 225}, 2.5);
  const QByteArray first = orvo::test::waitFor(orvoTrinityPaintPng(document));
  const QByteArray second = orvo::test::waitFor(orvoTrinityPaintPng(document));
  EXPECT_EQ(first, second);
  // The height is 225 * 2.5 = 562.5, which becomes 563 rather than being cut to 562.
  EXPECT_EQ(pngSize(first), QSize(750, 563));
  QImage image;
  ASSERT_TRUE(image.loadFromData(first, "png"));
  // Pixel (375, 400) is logical (150, 160), between the crayon stroke, near y = 90 there, and the
  // ink stroke, near y = 205.
  EXPECT_EQ(image.pixel(375, 400), 0xFFFDFBF5u);  // untouched canvas
  EXPECT_EQ(image.pixel(0, 0), 0xFFF4C95Du);      // the frame, two logical units wide
}

// A zero width, a zero ratio, a width too large for an image and a ratio that is not a number must
// all end in the same error. NaN needs its own case because it compares false with everything, so
// a plain "less than or equal to zero" test lets it through.
TEST(TrinityPaintPng, RefusesACanvasWithoutPixels) {
  for (const auto& [size, ratio] : {std::pair{QSizeF(0, 10), 1.0}, std::pair{QSizeF(10, 10), 0.0},
                                    std::pair{QSizeF(1e9, 10), 1.0}, std::pair{QSizeF(10, 10), std::nan("")}}) {
    // A try block is used instead of EXPECT_THROW so that the message can be checked. ADD_FAILURE
    // does not stop the loop, so the remaining cases still run.
    try {
      orvo::test::waitFor(orvoTrinityPaintPng(paintDocument(size, ratio)));
      ADD_FAILURE() << "rendered " << size.width() << " x " << size.height();
    } catch (const OrvoStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("PNG encoding failed"));
    }
  }
}

TEST(PaintingPalettes, HoldTwentyOpaquePalettesInTableOrder) {
  const auto& palettes = PaintingPalette::all();
  // An ASSERT, because the fixed indices below reach 19 and would run past a shorter table.
  ASSERT_EQ(palettes.size(), 20u);
  EXPECT_EQ(palettes[0].title, QStringLiteral("Holy Table Earth"));
  EXPECT_EQ(palettes[0].colors[0], 0xFF2A1A12u);
  EXPECT_EQ(palettes[12].colors[19], 0xFFFAFAFAu);
  EXPECT_EQ(palettes[17].period, QStringLiteral("Ukiyo-e"));
  EXPECT_EQ(palettes[19].artist, QStringLiteral("Byzantine Icon"));
  EXPECT_EQ(palettes[19].colors[19], 0xFFFFF4D0u);
  // The loop variable must stay a reference: the expected index is its address minus the start of
  // the table, which a copy would break. Since each title has to find its own index, two palettes
  // with the same title would fail here.
  for (const PaintingPalette& palette : palettes) {
    SCOPED_TRACE(palette.title.toStdString());
    EXPECT_FALSE(palette.artist.isEmpty());
    for (const QRgb color : palette.colors) EXPECT_EQ(qAlpha(color), 255);
    EXPECT_EQ(PaintingPalette::indexOfTitle(palette.title), &palette - palettes.data());
  }
  // An unknown title gives -1, so callers must check the result before using it as an index.
  EXPECT_EQ(PaintingPalette::indexOfTitle(QStringLiteral("Zizerod RGB")), -1);
}
