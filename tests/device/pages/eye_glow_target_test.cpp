// The eye-glow frame is invisible: a tile inside it draws exactly as it does alone.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>

#include "app/device/orvo_eye_tracking.h"
#include "app/device/pages/orvo_eye_glow_target.h"

namespace {

// Renders a tile off-screen with and without the frame and requires the two images to be equal
// pixel for pixel. One test lets the tile fill the frame exactly, and the other places it on a
// larger canvas so that pixels outside its rectangle count too.
class Tile : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x2A, 0x4B, 0x7C));
    // Opposite corners differ in colour, so a shift, crop or rescale shows. At 120 by 64 the red
    // square starts at (114, 58).
    painter.fillRect(QRect(0, 0, 6, 6), Qt::yellow);
    painter.fillRect(QRect(width() - 6, height() - 6, 6, 6), Qt::red);
  }
};

TEST(EyeGlowTargetTest, TheFramedTileLooksLikeTheTileAlone) {
  auto* inner = new Tile;
  OrvoEyeGlowTarget target(OrvoEyeTrackingController::shared(), inner, 7);
  target.resize(120, 64);
  QImage framed(target.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, which would make the comparison meaningless.
  framed.fill(Qt::transparent);
  target.render(&framed);
  EXPECT_EQ(inner->geometry(), target.rect());
  Tile alone;
  alone.resize(120, 64);
  QImage bare(alone.size(), QImage::Format_ARGB32_Premultiplied);
  bare.fill(Qt::transparent);
  alone.render(&bare);
  EXPECT_EQ(framed, bare);
  EXPECT_EQ(orvoEyeTrackingPort(), orvoEyeTrackingPort());
}

// A tile that draws a shadow around itself keeps it whole inside the frame, which would cut it to
// the tile's own rectangle.
TEST(EyeGlowTargetTest, AFramedTileKeepsWhatItDrawsAroundItself) {
  const auto picture = [](bool framed) {
    // The canvas owns the tile or its frame and deletes it on return; only the image leaves.
    QWidget canvas;
    canvas.resize(200, 140);
    auto* tile = new Tile;
    auto* shadow = new QGraphicsDropShadowEffect(tile);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 8);
    shadow->setColor(Qt::black);
    tile->setGraphicsEffect(shadow);
    QWidget* shown = tile;
    if (framed) shown = new OrvoEyeGlowTarget(OrvoEyeTrackingController::shared(), tile, 3);
    shown->setParent(&canvas);
    shown->setGeometry(40, 30, 120, 64);
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Drawing children only leaves out the canvas's own background, so the white fill stays around
    // the shadow.
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  const QImage alone = picture(false);
  // The tile ends at y 94 and its shadow, moved down 8, at 102 before the blur, so y 110 lies in
  // the blurred edge.
  ASSERT_NE(alone.pixel(100, 110), qRgb(255, 255, 255)) << "no shadow below the tile: the case shows nothing";
  EXPECT_EQ(picture(true), alone);
}

}  // namespace
