// Values that cross a method channel, as the standard message codec knows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvo::engine {

struct EncodableValue;
struct EncodableEntry;

using EncodableList = std::vector<EncodableValue>;

// A map keeps its entries in insertion order, so encoding is byte-for-byte repeatable.
struct EncodableMap {
  std::vector<EncodableEntry> entries;

  EncodableMap();
  EncodableMap(std::initializer_list<EncodableEntry> init);
  EncodableMap(const EncodableMap&);
  EncodableMap(EncodableMap&&) noexcept;
  EncodableMap& operator=(const EncodableMap&);
  EncodableMap& operator=(EncodableMap&&) noexcept;
  ~EncodableMap();

  // The value under a key, or nullptr.
  const EncodableValue* find(const EncodableValue& key) const;
  const EncodableValue* find(const std::string& key) const;
  // Replaces the value of an existing key or appends a new entry.
  void set(EncodableValue key, EncodableValue value);
  std::size_t size() const;
  bool operator==(const EncodableMap& other) const;
};

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                      std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                                      std::vector<double>, EncodableList, EncodableMap, std::vector<float>>;

struct EncodableValue : EncodableVariant {
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  EncodableValue() = default;
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
  EncodableValue(int value) : EncodableVariant(static_cast<int32_t>(value)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
  // An int32 or int64, whichever was sent.
  std::optional<int64_t> asInt() const;
  const std::string* asString() const { return std::get_if<std::string>(this); }
  const EncodableMap* asMap() const { return std::get_if<EncodableMap>(this); }
  const EncodableList* asList() const { return std::get_if<EncodableList>(this); }

  bool operator==(const EncodableValue& other) const {
    return static_cast<const EncodableVariant&>(*this) == static_cast<const EncodableVariant&>(other);
  }
};

struct EncodableEntry {
  EncodableValue key;
  EncodableValue value;
  bool operator==(const EncodableEntry& other) const { return key == other.key && value == other.value; }
};

}  // namespace orvo::engine
