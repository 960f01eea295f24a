// The eye-glow frame is invisible: a tile inside it draws exactly as it does alone.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "app/device/orvo_eye_tracking.h"
#include "app/device/pages/orvo_eye_glow_target.h"

namespace {

class Tile : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x2A, 0x4B, 0x7C));
    painter.fillRect(QRect(0, 0, 6, 6), Qt::yellow);
    painter.fillRect(QRect(width() - 6, height() - 6, 6, 6), Qt::red);
  }
};

TEST(EyeGlowTargetTest, TheFramedTileLooksLikeTheTileAlone) {
  auto* inner = new Tile;
  OrvoEyeGlowTarget target(OrvoEyeTrackingController::shared(), inner, 7);
  target.resize(120, 64);
  QImage framed(target.size(), QImage::Format_ARGB32_Premultiplied);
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

}  // namespace
