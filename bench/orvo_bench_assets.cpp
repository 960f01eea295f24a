// Every benchmark reads the build tree's asset bundles, as the app reads those beside it; a static
// object, since the benchmarks have mains of their own.
#include "app/common/orvo_asset_bundles.h"

namespace {
const bool kOrvoBenchAssetsRegistered = (orvoRegisterAssetBundles(QStringLiteral(ORVO_ASSET_BUNDLE_DIR)), true);
}  // namespace
