// The repaint layer draws its painter once per change of inputs, trigger or size, and blits its
// cache otherwise.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include "app/toolkit/orvo_repaint_layer.h"

namespace {

// Fills its box with one colour; draws differently only when the colour differs.
class FillPainter : public OrvoRepaintPainter {
 public:
  explicit FillPainter(QColor color) : color_(color) {}
  void paint(QPainter& painter, const QSizeF& size) const override {
    painter.fillRect(QRectF(QPointF(0, 0), size / 2), color_);  // only the top-left quarter
  }
  bool shouldRepaint(const OrvoRepaintPainter& previous) const override {
    const auto* before = dynamic_cast<const FillPainter*>(&previous);
    return !before || before->color_ != color_;
  }

 private:
  QColor color_;
};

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
  ticker.setSingleShot(true);
  ticker.start(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ticker.isActive(); }));
  EXPECT_EQ(shown(), 2);
  layer.markNeedsPaint();
  EXPECT_EQ(shown(), 3);
  layer.resize(60, 30);
  EXPECT_EQ(shown(), 4);
  EXPECT_EQ(layer.snapshot().pixelColor(25, 12), QColor(Qt::green)) << "drawn at the new size";
  EXPECT_EQ(layer.paintCount(), 4);
}

TEST_F(RepaintLayerTest, ANullPainterClearsTheLayer) {
  layer.setPainter(fill(Qt::green));
  ASSERT_EQ(layer.snapshot().pixelColor(2, 2), QColor(Qt::green));
  layer.setPainter(nullptr);
  EXPECT_EQ(layer.snapshot().pixelColor(2, 2).alpha(), 0);
  EXPECT_EQ(layer.paintCount(), 1);
  layer.setPainter(fill(Qt::green));
  EXPECT_EQ(layer.snapshot().pixelColor(2, 2), QColor(Qt::green)) << "a painter after none always draws";
}

}  // namespace
