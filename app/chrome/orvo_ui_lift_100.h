// The one refinement laid over the application theme: hairline outlines, rounded corners, roomier
// padding and state colours blended from the theme's own surface, text and primary colours.
#pragma once

#include "app/toolkit/orvo_theme_data.h"

class OrvoUiLift100 {
 public:
  OrvoUiLift100() = delete;
  static constexpr const char kCacheName[] = "orvo-ui-lift-100";
  // The refined theme of `base`, built once per base theme object and kept as long as it lives.
  static OrvoTheme apply(const OrvoTheme& base);
};
