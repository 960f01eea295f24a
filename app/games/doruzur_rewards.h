// Doruzur's level rewards. The account id goes into a request, so only ids of the agreed shape
// may leave the device.
#pragma once

#include <QtCore/QString>

class DoruzurRewards {
 public:
  // 1 to 128 letters, digits, "_", "-" or ".", not starting with "."; the whole text, one line.
  static bool _safeUid(const QString& uid);
};
