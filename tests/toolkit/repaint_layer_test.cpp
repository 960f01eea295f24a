// The repaint layer draws its painter once per change of inputs, trigger or size, and blits its
// cache otherwise.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_repaint_layer.h"

namespace {

// Fills its box with one colour; draws differently only when the colour differs.
class FillPainter : public OrvoRepaintPainter {
 public:
  explicit FillPainter(QColor color) : color_(color) {}
  void paint(QPainter& painter, const QSizeF& size) const override {
    // Halving the size halves each side: a 40 by 20 box is filled to 20 by 10, so pixel (2, 2)
    // takes the colour and (30, 15) stays clear.
    painter.fillRect(QRectF(QPointF(0, 0), size / 2), color_);  // only the top-left quarter
  }
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    // The cast gives null for a painter of another class, which then counts as a change.
    const auto* before = dynamic_cast<const FillPainter*>(&previous);
    return !before || before->color_ != color_;
  }

 private:
  QColor color_;
};

// Each call makes a new object, so two equal fills differ in address and only the colour
// comparison in shouldRepaint can keep the cache.
std::shared_ptr<const OrvoRepaintPainter> fill(Qt::GlobalColor color) { return std::make_shared<FillPainter>(color); }

class RepaintLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer.resize(40, 20);
    layer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
  }
  // Paints the widget on screen as the window system would, then reports the paints so far.
  int shown() {
    // Unlike update(), repaint() paints before it returns, so the count read next already includes
    // this paint.
    layer.repaint();
    return layer.paintCount();
  }
  OrvoRepaintLayer layer;
};

TEST_F(RepaintLayerTest, DrawsOncePerChangeOfInputsAndBlitsOtherwise) {
  EXPECT_EQ(shown(), 0) << "nothing to draw without a painter";
  layer.setPainter(fill(Qt::red));
  EXPECT_TRUE(layer.needsPaint());
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(shown(), 1) << "a repaint of the widget blits the cache";

  struct Case {
    Qt::GlobalColor color;
    int paints;
  };
  // The counts go on from the red paint above: red stays at 1, blue makes 2, and going back to red
  // makes 3 because its earlier drawing was replaced.
  const Case cases[] = {{Qt::red, 1}, {Qt::red, 1}, {Qt::blue, 2}, {Qt::blue, 2}, {Qt::red, 3}};
  for (const Case& c : cases) {
    layer.setPainter(fill(c.color));
    EXPECT_EQ(shown(), c.paints) << c.color;
  }
  const QImage image = layer.snapshot();
  EXPECT_EQ(layer.paintCount(), 3) << "a snapshot of a current cache draws nothing";
  EXPECT_EQ(image.size(), QSize(40, 20) * layer.devicePixelRatioF());
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(30, 15).alpha(), 0) << "the rest of the box stays transparent";
}

TEST_F(RepaintLayerTest, TriggersAndResizesRedrawWithTheSamePainter) {
  layer.setPainter(fill(Qt::green));
  EXPECT_EQ(shown(), 1);
  QTimer ticker;
  layer.repaintOn(&ticker, &QTimer::timeout);
  // A repeating timer would stay active and the wait below would time out; a single shot turns
  // inactive once it fires.
  ticker.setSingleShot(true);
  ticker.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ticker.isActive(); }));
  EXPECT_EQ(shown(), 2);
  layer.markNeedsPaint();
  EXPECT_EQ(shown(), 3);
  layer.resize(60, 30);
  EXPECT_EQ(shown(), 4);
  // The fill now reaches 30 by 15. At the old size it ended at 20 by 10, which leaves (25, 12)
  // out.
  EXPECT_EQ(layer.snapshot().pixelColor(25, 12), QColor(Qt::green)) << "drawn at the new size";
  EXPECT_EQ(layer.paintCount(), 4);
}

TEST_F(RepaintLayerTest, ANullPainterClearsTheLayer) {
  layer.setPainter(fill(Qt::green));
  // No shown() comes first, so the snapshot itself has to draw the pending painter; that is the
  // one paint counted below.
  ASSERT_EQ(layer.snapshot().pixelColor(2, 2), QColor(Qt::green));
  layer.setPainter(nullptr);
  EXPECT_EQ(layer.snapshot().pixelColor(2, 2).alpha(), 0);
  EXPECT_EQ(layer.paintCount(), 1);
  // The same green as before the null, so a comparison with that earlier painter would wrongly
  // skip the draw.
  layer.setPainter(fill(Qt::green));
  EXPECT_EQ(layer.snapshot().pixelColor(2, 2), QColor(Qt::green)) << "a painter after none always draws";
}

// Writes one word, moved and cut by a clip, into the layer's cache.
class WordPainter : public OrvoRepaintPainter {
 public:
  explicit WordPainter(QString word) : word_(std::move(word)) {}
  void paint(QPainter& painter, const QSizeF&) const override {
    QFont font;
    font.setPixelSize(14);
    painter.setFont(font);
    painter.translate(6, 4);
    // Set after the translation, the clip runs from x 6 to 36 and y 4 to 44 in the layer; set
    // before it, it would end at x 30.
    painter.setClipRect(QRectF(0, 0, 30, 40));
    painter.drawText(QPointF(2, 20), word_);
  }
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    const auto* before = dynamic_cast<const WordPainter*>(&previous);
    return !before || before->word_ != word_;
  }

 private:
  QString word_;
};

// Texts drawn into the cache are read where they show in the layer, while the cache is only blitted,
// and the cache's pixels are the same whether the layer exposes its texts or not.
TEST_F(RepaintLayerTest, ExposedTextsOfTheCacheHoldWhileItIsReused) {
  OrvoRepaintLayer plain;
  // Both layers need one size, as images of different sizes never compare equal.
  plain.resize(layer.size());
  plain.setPainter(std::make_shared<WordPainter>(QStringLiteral("Wide words")));
  layer.exposePaintedTexts();
  layer.setPainter(std::make_shared<WordPainter>(QStringLiteral("Wide words")));
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(layer.snapshot(), plain.snapshot());
  EXPECT_TRUE(orvoPaintedTexts(&plain).isEmpty()) << "a cache of a layer that does not expose is not read";

  const QFontMetricsF metrics = [] {
    QFont font;
    font.setPixelSize(14);
    return QFontMetricsF(font);
  }();
  // The second round follows a repaint that only blits, so the texts must outlast the paint that
  // recorded them.
  for (int repaint = 0; repaint < 2; ++repaint) {
    const QList<OrvoPaintedText> texts = orvoPaintedTexts(&layer);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts[0].text, QStringLiteral("Wide words"));
    // The translation's 6 plus the text's own 2; likewise the baseline is at 4 + 20 = 24, below
    // the layer's 20 pixel height.
    EXPECT_NEAR(texts[0].box.left(), 8, 0.5);
    EXPECT_NEAR(texts[0].box.top(), 24 - metrics.ascent(), 1);
    EXPECT_NEAR(texts[0].box.width(), metrics.horizontalAdvance(QStringLiteral("Wide words")), 1);
    EXPECT_NEAR(texts[0].visible.right(), 36, 0.5) << "the painter's clip cuts it";
    EXPECT_NEAR(texts[0].visible.bottom(), 20, 0.5) << "the layer's edge cuts it";
    EXPECT_EQ(shown(), 1) << "reading the texts draws no cache";
  }
  layer.setPainter(std::make_shared<WordPainter>(QStringLiteral("Other")));
  EXPECT_EQ(shown(), 2);
  const QList<OrvoPaintedText> texts = orvoPaintedTexts(&layer);
  // Still one entry: the new paint replaces the old word's record instead of adding to it.
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0].text, QStringLiteral("Other"));
}

}  // namespace
