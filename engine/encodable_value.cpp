/*
 * Implements the map as a linear search over a vector of entries, which keeps insertion order at
 * the price of lookups that grow with the size, and widens the two integer kinds into one.
 */
#include "engine/encodable_value.h"

namespace orvo::engine {

// These members are defined here because the header declares the map while EncodableEntry is still
// incomplete.
EncodableMap::EncodableMap() = default;
EncodableMap::EncodableMap(std::initializer_list<EncodableEntry> init) : entries(init) {}
EncodableMap::EncodableMap(const EncodableMap&) = default;
EncodableMap::EncodableMap(EncodableMap&&) noexcept = default;
EncodableMap& EncodableMap::operator=(const EncodableMap&) = default;
EncodableMap& EncodableMap::operator=(EncodableMap&&) noexcept = default;
EncodableMap::~EncodableMap() = default;

const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
  for (const auto& entry : entries) {
    // Equality includes the stored type: an int32 1 and an int64 1 are different keys. With
    // duplicate keys, the first wins.
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

const EncodableValue* EncodableMap::find(const std::string& key) const { return find(EncodableValue(key)); }

void EncodableMap::set(EncodableValue key, EncodableValue value) {
  for (auto& entry : entries) {
    if (entry.key == key) {
      entry.value = std::move(value);
      return;
    }
  }
  // Appending may reallocate, which invalidates pointers that find() returned earlier.
  entries.push_back({std::move(key), std::move(value)});
}

std::size_t EncodableMap::size() const { return entries.size(); }

// Order counts: the same entries inserted in another order compare unequal.
bool EncodableMap::operator==(const EncodableMap& other) const { return entries == other.entries; }

// Bools and doubles are not converted; they give nullopt.
std::optional<int64_t> EncodableValue::asInt() const {
  if (const auto* v = std::get_if<int32_t>(this)) return *v;
  if (const auto* v = std::get_if<int64_t>(this)) return *v;
  return std::nullopt;
}

}  // namespace orvo::engine
