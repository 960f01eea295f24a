#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QPromise>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include "app/trinity/pages/orvo_remote_frame_image.h"
#include "tests/support/orvo_wait.h"

using orvo::test::waitUntil;

namespace {

// A frame image encoded as a browser host would send it.
QByteArray encodedFrame(QColor color, QSize size = QSize(40, 70), const char* format = "PNG") {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

TrinityBrowserFrameIdentityRef identityOf(int width = 40, int height = 70) {
  TrinityBrowserFrameIdentity identity;
  identity.width = width;
  identity.height = height;
  return trinityMakeFrameIdentity(identity);
}

// Holds every decode until the test releases it, and counts them.
class HeldDecoder {
 public:
  OrvoRemoteFrameImage::Decoder decoder() {
    return [this](const QByteArray& bytes) {
      inputs.append(bytes);
      auto promise = std::make_shared<QPromise<QImage>>();
      promise->start();
      promises.append(promise);
      return promise->future();
    };
  }
  int decodes() const { return int(inputs.size()); }
  // Finishes decode i with the real picture of its bytes (null when they are not an image).
  void release(int i) {
    promises[i]->addResult(QImage::fromData(inputs[i]));
    promises[i]->finish();
  }

  QList<QByteArray> inputs;
  QList<std::shared_ptr<QPromise<QImage>>> promises;
};

class RemoteFrameImage : public ::testing::Test {
 protected:
  void make(OrvoRemoteFrameImage::Decoder decoder = OrvoRemoteFrameImage::workerDecoder()) {
    view = std::make_unique<OrvoRemoteFrameImage>(nullptr, std::move(decoder));
    view->resize(400, 700);
    view->show();
  }
  // Shows the frame; its onPresented records `label`.
  void frame(const QByteArray& bytes, const TrinityBrowserFrameIdentityRef& identity, int label, int width = 400,
             int height = 700) {
    view->setFrame(bytes, width, height, identity, [this, label] { presented.append(label); });
  }
  QImage rendered() {
    QImage shot(view->size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    view->render(&shot);
    return shot;
  }

  std::unique_ptr<OrvoRemoteFrameImage> view;
  QList<int> presented;
};

TEST_F(RemoteFrameImage, FramesArrivingDuringADecodeLeaveOnlyTheNewestToDecode) {
  HeldDecoder held;
  make(held.decoder());
  const QByteArray first = encodedFrame(Qt::red);
  frame(first, identityOf(), 0);
  ASSERT_EQ(held.decodes(), 1);
  QList<QByteArray> later;
  for (int i = 1; i <= 10; ++i) {
    later.append(encodedFrame(QColor(i * 20, 0, 255)));
    frame(later.last(), identityOf(), i);
  }
  EXPECT_EQ(held.decodes(), 1) << "one decode at a time";
  EXPECT_TRUE(view->hasQueuedFrame());

  held.release(0);
  ASSERT_TRUE(waitUntil([&] { return held.decodes() == 2; }));
  EXPECT_EQ(held.inputs[1].constData(), later.last().constData()) << "the tenth frame, without a copy";
  EXPECT_EQ(presented, QList<int>{0});
  held.release(1);
  ASSERT_TRUE(waitUntil([&] { return presented.size() == 2; }));
  EXPECT_EQ(presented, (QList<int>{0, 10}));
  QCoreApplication::processEvents();
  EXPECT_EQ(held.decodes(), 2) << "frames two to nine were never decoded";
  EXPECT_FALSE(view->isDecoding());
  EXPECT_EQ(view->picture().pixelColor(0, 0), QColor(200, 0, 255));
}

TEST_F(RemoteFrameImage, ABadFrameShowsTheErrorAndTheNextGoodFrameIsShownNormally) {
  make();
  frame(QByteArray("\x89PNG\r\n\x1a\n not really an image"), identityOf(), 1);
  ASSERT_TRUE(waitUntil([&] { return view->hasFailed(); }));
  EXPECT_TRUE(view->picture().isNull());
  QCoreApplication::processEvents();
  EXPECT_TRUE(presented.isEmpty()) << "a failed decode is never presented";
  // The error text is drawn where the picture would be.
  const QImage withError = rendered();
  bool drewText = false;
  for (int y = 330; y < 370 && !drewText; ++y) {
    for (int x = 0; x < withError.width() && !drewText; ++x) drewText = withError.pixel(x, y) != qRgb(0, 0, 0);
  }
  EXPECT_TRUE(drewText);

  frame(encodedFrame(Qt::green, QSize(40, 70), "JPEG"), identityOf(), 2);
  EXPECT_FALSE(view->hasFailed()) << "the next frame starts afresh";
  ASSERT_TRUE(waitUntil([&] { return presented == QList<int>{2}; }));
  EXPECT_FALSE(view->hasFailed());
  EXPECT_EQ(view->picture().size(), QSize(40, 70));

  // A bad frame after a shown one: the old picture goes with it, nothing maps onto it.
  frame(QByteArray("\x89PNG\r\n\x1a\n not really an image"), identityOf(), 3);
  ASSERT_TRUE(waitUntil([&] { return view->hasFailed(); }));
  EXPECT_TRUE(view->picture().isNull());
  EXPECT_TRUE(view->pictureRect().isEmpty());
}

TEST_F(RemoteFrameImage, OnPresentedFollowsThePaintThatDrewTheFrame) {
  HeldDecoder held;
  make(held.decoder());
  view->hide();
  frame(encodedFrame(Qt::red), identityOf(), 1);
  held.release(0);
  // Decoded, but a hidden view paints nothing, so nothing has been seen yet.
  ASSERT_TRUE(waitUntil([&] { return !view->picture().isNull(); }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(presented.isEmpty());
  EXPECT_TRUE(view->isDecoding());
  view->show();
  ASSERT_TRUE(waitUntil([&] { return presented == QList<int>{1}; }));
}

TEST_F(RemoteFrameImage, TheSameFrameChangesNothingAndTheSameBytesUnderANewIdentityNeedNoDecode) {
  HeldDecoder held;
  make(held.decoder());
  const QByteArray bytes = encodedFrame(Qt::blue);
  const TrinityBrowserFrameIdentityRef identity = identityOf();
  frame(bytes, identity, 1);
  held.release(0);
  ASSERT_TRUE(waitUntil([&] { return presented == QList<int>{1}; }));
  frame(bytes, identity, 2);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(presented, QList<int>{1});
  // Equal numbers, another frame: presented again, with no second decode.
  frame(bytes, identityOf(), 3);
  ASSERT_TRUE(waitUntil([&] { return presented == (QList<int>{1, 3}); }));
  EXPECT_EQ(held.decodes(), 1);
  // Equal bytes in another buffer are another image and are decoded.
  QByteArray copy(bytes.constData(), bytes.size());
  frame(copy, identityOf(), 4);
  EXPECT_EQ(held.decodes(), 2);
}

TEST_F(RemoteFrameImage, ThePictureIsFittedCentredAndNotSmoothed) {
  make();
  // A 2 × 1 picture of one red and one blue page pixel in an 800 × 700 box.
  QImage page(2, 1, QImage::Format_RGB32);
  page.setPixel(0, 0, qRgb(255, 0, 0));
  page.setPixel(1, 0, qRgb(0, 0, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  page.save(&buffer, "PNG");
  view->resize(800, 700);
  frame(bytes, identityOf(2, 1), 1, 800, 700);
  ASSERT_TRUE(waitUntil([&] { return presented == QList<int>{1}; }));
  EXPECT_EQ(view->pictureRect(), QRectF(0, 150, 800, 400));
  const QImage shot = rendered();
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
  EXPECT_EQ(shot.pixel(390, 350), red);
  EXPECT_EQ(shot.pixel(410, 350), blue);
  // Scaled 400 times without smoothing: every pixel at the seam is one page pixel or the other.
  for (int x = 390; x <= 410; ++x) {
    EXPECT_TRUE(shot.pixel(x, 350) == red || shot.pixel(x, 350) == blue) << "blended at " << x;
  }
  for (const QPoint& outside : {QPoint(400, 100), QPoint(400, 600)}) {
    EXPECT_NE(shot.pixel(outside), red) << "letterboxed";
    EXPECT_NE(shot.pixel(outside), blue) << "letterboxed";
  }

  // A 400 × 700 frame in an 800 × 700 box sits in the middle.
  frame(encodedFrame(Qt::red, QSize(400, 700)), identityOf(400, 700), 2, 800, 700);
  ASSERT_TRUE(waitUntil([&] { return presented.size() == 2; }));
  EXPECT_EQ(view->pictureRect(), QRectF(200, 0, 400, 700));
}

}  // namespace
