// Writes the colour catalog's index files into the folder given as the only argument:
// "family-00.bin" … "family-12.bin" (each family's colours as unsigned 32-bit little-endian
// 0x00RRGGBB values, ascending) and "manifest.json" with the per-family counts. Every RGB value
// lands in exactly one file, the one of its own family. CMake runs it at build time.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/paint/colors/orvo_trinity_color_family.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  constexpr std::uint32_t kColors = 1u << 24;
  std::array<std::vector<unsigned char>, kOrvoTrinityColorFamilies> families;
  for (auto& bytes : families) bytes.reserve(4u * 1500000u);
  for (std::uint32_t rgb = 0; rgb < kColors; ++rgb) {
    auto& bytes = families[static_cast<std::size_t>(orvoTrinityColorFamily(rgb))];
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(rgb >> shift));
  }
  std::string manifest = "{\"version\":1,\"complete\":true,\"count\":16777216,\"families\":[";
  for (int family = 0; family < kOrvoTrinityColorFamilies; ++family) {
    char name[32];
    std::snprintf(name, sizeof name, "family-%02d.bin", family);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    const auto& bytes = families[static_cast<std::size_t>(family)];
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "could not write %s\n", name);
      return 1;
    }
    if (family > 0) manifest += ",";
    manifest += "{\"family\":" + std::to_string(family) + ",\"name\":\"" + orvoTrinityColorFamilyName(family) +
                "\",\"file\":\"" + name + "\",\"count\":" + std::to_string(bytes.size() / 4) + "}";
  }
  manifest += "]}\n";
  std::ofstream out(folder + "/manifest.json", std::ios::binary | std::ios::trunc);
  out << manifest;
  return out ? 0 : 1;
}
