// The whole-phone theme of the telephone's call screens: navy, ivory and gold with a sage accent.
#pragma once

#include "app/toolkit/orvo_theme_data.h"

class OrvoWholePhoneKiss {
 public:
  OrvoWholePhoneKiss() = delete;
  // A new theme over `base` (which is left unchanged) with the accent 0xFF8CB9A7.
  static OrvoTheme callCenterTheme(const OrvoTheme& base);
};
