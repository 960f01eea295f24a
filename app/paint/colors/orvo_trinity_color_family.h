// The hue family of a 24-bit colour: 0 for the grey axis, else 1 + the 30-degree hue step.
// Plain C++ on purpose: the catalog and the generator of its index files (tools/assets) compile
// this one function, so the files always agree with the lookups.
#pragma once

#include <cstdint>

inline constexpr int kOrvoTrinityColorFamilies = 13;

// rgb is 0x00RRGGBB (higher bits are ignored).
int orvoTrinityColorFamily(std::uint32_t rgb);
// "Gray", "Red", "Orange", … "Rose" for 0 … 12; "" outside.
const char* orvoTrinityColorFamilyName(int family);
