/*
 * Keeps one set of retailer values for the whole process, taken from the build on first use;
 * replace() overwrites it in place, so references from current() see the new values.
 */
#include "app/trinity/trinity_retailer_config.h"

#include "orvo_trinity_build_config.h"

namespace {

TrinityRetailerConfig& retailerConfigInForce() {
  static TrinityRetailerConfig config = TrinityRetailerConfig::configured();
  return config;
}

}  // namespace

TrinityRetailerConfig TrinityRetailerConfig::configured() {
  return {QString::fromUtf8(orvo::build::kTrinityRetailerHost).toLower(),
          QString::fromUtf8(orvo::build::kTrinityRetailerSeller)};
}

const TrinityRetailerConfig& TrinityRetailerConfig::current() { return retailerConfigInForce(); }

void TrinityRetailerConfig::replace(TrinityRetailerConfig config) {
  // isRetailerHost lowers only its argument, so the stored host must already be lower case.
  config.officialHost = config.officialHost.toLower();
  retailerConfigInForce() = std::move(config);
}

bool TrinityRetailerConfig::isRetailerHost(const QString& host) const {
  if (officialHost.isEmpty() || host.isEmpty()) return false;
  const QString lowered = host.toLower();
  // The added dot demands a whole label: for "b.c", "a.b.c" passes and "ab.c" does not.
  return lowered == officialHost || lowered.endsWith(QLatin1Char('.') + officialHost);
}
