// The facts of the running platform, the rendering budgets and the keep-awake controller that
// start-up hands the root.
#pragma once

#include <QtCore/QString>

struct PinephonePlatformInfo {
  QString operatingSystem;
  bool nativeLinux = false;  // not inside the native Linux phone session
  QString shellMode;

  // Fixed for the run: the system the build runs on, not native, "Portable verification boundary".
  static const PinephonePlatformInfo& current();
};

struct PinephonePerformanceProfile {
  int targetFrameRate = 30;

  static const PinephonePerformanceProfile& efficiency();  // 30 frames per second
  static const PinephonePerformanceProfile& balanced();    // 60
  bool operator==(const PinephonePerformanceProfile&) const = default;
};

// Keep-awake is not available outside the native session; releasing it does nothing.
class OrvoUnavailableCaffeinateController {
 public:
  static constexpr const char kMessage[] = "Caffeinate is available only in the native Linux ORVO session.";
  static const OrvoUnavailableCaffeinateController& instance();
  QString message() const { return QString::fromUtf8(kMessage); }
  void release() const {}
};

inline constexpr int kPinephoneImageCacheImages = 56;
inline constexpr qint64 kPinephoneImageCacheBytes = 28LL * 1024 * 1024;

// Bounds the toolkit's image cache for the run: 56 images and 28 MiB.
void configurePinephoneImageCache();
