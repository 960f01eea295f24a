// The shop's daily twenty: a fixed catalogue of 1,000 lifestyle keywords, shuffled once per
// identity and 50-day block, of which each day of the block shows its own twenty.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QStringList>
#include <cstdint>

class OrvoTrinityShopKeywordCatalog {
 public:
  static constexpr int kSize = 1000;
  // 40 qualities × 25 themes with the first five replaced, all distinct; built once. A catalogue
  // that fails its own check is an OrvoStateError at every use.
  static const QStringList& all();
};

// A seeded generator that draws the same numbers on every run and device (SplitMix64).
class OrvoShopKeywordRandom {
 public:
  explicit OrvoShopKeywordRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform over 0 to bound - 1 (bound > 0), by rejection so no value is favoured.
  std::uint64_t below(std::uint64_t bound);

 private:
  std::uint64_t state_;
};

struct OrvoTrinityShopDailyKeywords {
  static constexpr int kPerDay = 20;
  static constexpr int kDaysPerBlock = 50;

  QStringList keywords;  // exactly 20

  // The twenty of `date` (its calendar day as given; the shop passes the local day) for an identity
  // of 1 to 256 UTF-16 units. Days before 2026-01-01 are refused.
  static OrvoTrinityShopDailyKeywords forDate(QDate date, const QString& identity);
  // The shuffle seed of one identity and block: SHA-256 of the seed text, its first 8 bytes
  // big-endian with the top bit cleared.
  static std::uint64_t seedFor(const QString& identity, qint64 block);
};
