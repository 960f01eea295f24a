/*
 * Checks that the shared image cache stays within both a count bound and a byte bound by dropping
 * the least recently used images. The fixture empties the one instance before and after each test
 * and sets small bounds, 3 images and 400 bytes, so a few inserts reach them.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>

#include "app/toolkit/orvo_image_cache.h"

namespace {

QImage imageOfBytes(int width) { return QImage(width, 1, QImage::Format_ARGB32); }  // 4 bytes a pixel

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache.clear();
    cache.setMaximumSize(3);
    cache.setMaximumSizeBytes(400);
  }
  void TearDown() override { cache.clear(); }
  OrvoImageCache& cache = OrvoImageCache::instance();
};

TEST_F(ImageCacheTest, TheLeastRecentlyUsedImageLeavesFirstWhenTheCountIsFull) {
  cache.insert("a", imageOfBytes(10));
  cache.insert("b", imageOfBytes(10));
  cache.insert("c", imageOfBytes(10));
  EXPECT_FALSE(cache.find("a").isNull());  // a is now the most recent
  cache.insert("d", imageOfBytes(10));
  EXPECT_EQ(cache.size(), 3);
  EXPECT_TRUE(cache.find("b").isNull());
  EXPECT_FALSE(cache.find("a").isNull());
  EXPECT_FALSE(cache.find("d").isNull());
}

TEST_F(ImageCacheTest, TheByteBoundEvictsAndRefusesImagesLargerThanItself) {
  cache.insert("a", imageOfBytes(50));  // 200 bytes
  cache.insert("b", imageOfBytes(50));
  EXPECT_EQ(cache.currentSizeBytes(), 400);
  // 400 bytes held plus 100 would make 500, so a (200) goes, leaving b and c at 300.
  cache.insert("c", imageOfBytes(25));
  EXPECT_TRUE(cache.find("a").isNull());
  EXPECT_EQ(cache.currentSizeBytes(), 300);
  // 101 pixels take 404 bytes, more than the whole bound, so b and c must survive.
  cache.insert("huge", imageOfBytes(101));
  EXPECT_TRUE(cache.find("huge").isNull());
  EXPECT_EQ(cache.size(), 2);
}

TEST_F(ImageCacheTest, LoweringABoundEvictsAtOnceAndReplacingAKeyKeepsOneEntry) {
  cache.insert("a", imageOfBytes(10));
  cache.insert("a", imageOfBytes(20));
  EXPECT_EQ(cache.size(), 1);
  EXPECT_EQ(cache.currentSizeBytes(), 80);
  cache.insert("b", imageOfBytes(10));
  // b was inserted last, so a is the one evicted.
  cache.setMaximumSize(1);
  EXPECT_EQ(cache.size(), 1);
  EXPECT_FALSE(cache.find("b").isNull());
}

}  // namespace
