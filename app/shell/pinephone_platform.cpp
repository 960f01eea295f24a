/*
 * Supplies the fixed platform facts, frame-rate profiles and keep-awake controller as
 * function-local statics, each built on its first call and shared by reference afterwards, and
 * sets the image cache limits.
 */
#include "app/shell/pinephone_platform.h"

#include <QtCore/QSysInfo>

#include "app/toolkit/orvo_image_cache.h"

const PinephonePlatformInfo& PinephonePlatformInfo::current() {
  static const PinephonePlatformInfo info{QSysInfo::kernelType(), false, QStringLiteral("Portable verification boundary")};
  return info;
}

const PinephonePerformanceProfile& PinephonePerformanceProfile::efficiency() {
  static const PinephonePerformanceProfile profile{30};
  return profile;
}

const PinephonePerformanceProfile& PinephonePerformanceProfile::balanced() {
  static const PinephonePerformanceProfile profile{60};
  return profile;
}

const OrvoUnavailableCaffeinateController& OrvoUnavailableCaffeinateController::instance() {
  static const OrvoUnavailableCaffeinateController controller;
  return controller;
}

void configurePinephoneImageCache() {
  // Both limits go to the one shared instance; the byte limit works out as 28 × 1,048,576 =
  // 29,360,128.
  auto& cache = OrvoImageCache::instance();
  cache.setMaximumSize(kPinephoneImageCacheImages);
  cache.setMaximumSizeBytes(kPinephoneImageCacheBytes);
}
