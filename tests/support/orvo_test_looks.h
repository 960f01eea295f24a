// The four looks a page is shown in (two styles, each by day and by night), named for test output.
#pragma once

#include <ostream>

#include "app/theme/tamberlo_presentation.h"

namespace orvo::test {

struct Look {
  const char* name;
  OrvoTamberloVisualStyle style;
  bool night;
};

inline void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

inline constexpr Look kLooks[] = {
    {"Blue Linen by day", OrvoTamberloVisualStyle::royalLinen, false},
    {"Blue Linen by night", OrvoTamberloVisualStyle::royalLinen, true},
    {"Royal Glass by day", OrvoTamberloVisualStyle::cloudWhite, false},
    {"Royal Glass by night", OrvoTamberloVisualStyle::cloudWhite, true},
};

}  // namespace orvo::test
