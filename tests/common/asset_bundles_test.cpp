// The asset bundles beside the program: what is registered, what is reported, what is ignored.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_asset_bundles.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(AssetBundles, ADamagedBundleIsReportedAndOtherFilesAreIgnored) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  writeFile(dir.filePath("broken.rcc"), "not a resource bundle");
  writeFile(dir.filePath("notes.txt"), "qres");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.rcc"));
  EXPECT_EQ(orvoRegisterAssetBundles(dir.path()), QStringList{"broken.rcc"});
  // Never registered, so a second attempt reports it again.
  EXPECT_EQ(orvoRegisterAssetBundles(dir.path()), QStringList{"broken.rcc"});
}

TEST(AssetBundles, AMissingOrUnnamedFolderRegistersNothing) {
  EXPECT_TRUE(orvoRegisterAssetBundles(QString()).isEmpty());
  EXPECT_TRUE(orvoRegisterAssetBundles(QStringLiteral("/nonexistent/orvo/assets")).isEmpty());
}

TEST(AssetBundles, TheBuildTreesBundlesAreReadInPlace) {
  // The test main registered the build tree's bundles: a big asset reads without being inflated.
  const QResource edition(QStringLiteral(":/assets/bible/orx_complete.json"));
  ASSERT_TRUE(edition.isValid());
  EXPECT_GT(edition.size(), 1000000);
  EXPECT_EQ(edition.compressionAlgorithm(), QResource::NoCompression);
}

}  // namespace
