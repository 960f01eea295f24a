// The retailer the observation and origin checks are aimed at in these tests.
#pragma once

#include "app/trinity/trinity_retailer_config.h"

namespace orvo::test {

inline const QString kTestRetailerHost = QStringLiteral("www.retailer.test");
inline const QString kTestRetailerSeller = QStringLiteral("Retailer.test");

inline void useTestRetailer() { TrinityRetailerConfig::replace({kTestRetailerHost, kTestRetailerSeller}); }

}  // namespace orvo::test
