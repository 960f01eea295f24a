/*
 * Computes the HSV hue of an RGB value and cuts it into twelve equal steps; a table in the same
 * order turns the step number into a label.
 */
#include "app/paint/colors/orvo_trinity_color_family.h"

#include <algorithm>
#include <cmath>

int orvoTrinityColorFamily(std::uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF);
  const int g = static_cast<int>((rgb >> 8) & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  if (mx == mn) return 0;
  const double d = mx - mn;
  double h;
  if (r == mx) {
    h = std::fmod((g - b) / d, 6.0);
    if (h < 0) h += 6.0;
  } else if (g == mx) {
    h = (b - r) / d + 2;
  } else {
    h = (r - g) / d + 4;
  }
  // h lies in [0, 6), so doubling it gives 30-degree steps: 0xFF8000 has h = 128 / 255 = 0.502, 2h
  // = 1.004, floor 1, so family 2.
  return static_cast<int>(std::floor(2 * h)) % 12 + 1;
}

const char* orvoTrinityColorFamilyName(int family) {
  static constexpr const char* kNames[kOrvoTrinityColorFamilies] = {
      "Gray", "Red", "Orange", "Yellow", "Lime", "Green", "Teal", "Cyan", "Azure", "Blue", "Violet", "Purple", "Rose"};
  return family >= 0 && family < kOrvoTrinityColorFamilies ? kNames[family] : "";
}
