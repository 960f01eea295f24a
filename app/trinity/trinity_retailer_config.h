// The retailer's official website host and its own seller name: build values (CMake cache
// ORVO_TRINITY_RETAILER_HOST and ORVO_TRINITY_RETAILER_SELLER, empty by default) shared by the item
// and cart checks, the stream's origin rule and the shop's hand-off addresses. With no host every
// retailer observation and origin is refused.
#pragma once

#include <QtCore/QString>

struct TrinityRetailerConfig {
  QString officialHost;  // one lower-case host name, no port
  QString sellerName;    // compared with an item's "seller" and shown after "Sold and shipped by "

  // The build's values.
  static TrinityRetailerConfig configured();
  // The values in force (the build's unless replaced).
  static const TrinityRetailerConfig& current();
  // Replaces the values in force for the rest of the run (tests aim the checks at their own host).
  static void replace(TrinityRetailerConfig config);

  // True when host is the official host or one of its subdomains.
  bool isRetailerHost(const QString& host) const;
};
