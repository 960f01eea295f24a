// The main of every test program: a QApplication on the offscreen platform, then GoogleTest.
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include "app/common/orvo_asset_bundles.h"

#include <cstdio>

int main(int argc, char** argv) {
  // Line by line, so a crash's log still names the test that was running.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The build tree's asset bundles, as the app registers those beside it.
  orvoRegisterAssetBundles(QStringLiteral(ORVO_ASSET_BUNDLE_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
