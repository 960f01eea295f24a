/*
 * Picks an identity's twenty keywords for a day without storing anything: the day number gives a
 * block and a slot, identity and block give a seed, the seed shuffles a copy of the catalogue, and
 * the slot cuts out its twenty. The result depends on the order of the lists, the seed text and
 * the generator, so a change to one of them gives other words for days already shown.
 */
#include "app/trinity/orvo_trinity_shop_keywords.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QSet>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/trinity/trinity_shop_plan.h"

namespace {

// These 40 by the 25 themes make the 1,000 entries, in this order; buildCatalog() refuses lists
// that give another count or a repeated entry.
const char* const kQualities[] = {
    "luxurious", "refined",   "timeless",  "elegant",     "durable",   "artisan",    "graceful",   "serene",
    "vibrant",   "minimal",   "classic",   "modern",      "natural",   "sustainable", "heirloom",  "resilient",
    "comfortable", "joyful",  "warm",      "cool",        "radiant",   "dignified",  "practical",  "beautiful",
    "thoughtful", "generous", "peaceful",  "adventurous", "creative",  "tailored",   "polished",   "wholesome",
    "restorative", "efficient", "versatile", "intentional", "balanced", "premium",  "understated", "expressive",
};

const char* const kThemes[] = {
    "style",  "summer",      "fall",        "winter", "spring",     "swim",   "home",    "kitchen", "garden",
    "travel", "work",        "worship",     "hospitality", "wellness", "fitness", "celebration", "family",
    "study",  "organization", "outdoor",    "technology", "care",   "gifting", "mobility", "everyday",
};

const char* const kOpening[] = {"luxury", "style", "summer", "fall", "swim"};

const QDate kAnchor(2026, 1, 1);

// The catalogue, or the sentence its check failed with.
struct BuiltCatalog {
  QStringList entries;
  std::optional<QString> failure;
};

BuiltCatalog buildCatalog() {
  QStringList entries;
  entries.reserve(OrvoTrinityShopKeywordCatalog::kSize);
  for (const char* quality : kQualities) {
    for (const char* theme : kThemes) entries << QLatin1String(quality) + QLatin1Char(' ') + QLatin1String(theme);
  }
  // Overwrites the entries from "luxurious style" to "luxurious spring". A single word cannot
  // equal a two-word entry, and the count stays 1,000.
  for (int i = 0; i < int(std::size(kOpening)); ++i) entries[i] = QLatin1String(kOpening[i]);
  const bool valid = entries.size() == OrvoTrinityShopKeywordCatalog::kSize &&
                     QSet<QString>(entries.begin(), entries.end()).size() == entries.size();
  if (!valid) return {{}, QStringLiteral("The Zizerod Shop keyword catalog is invalid.")};
  return {entries, std::nullopt};
}

}  // namespace

const QStringList& OrvoTrinityShopKeywordCatalog::all() {
  // A failure is stored here and thrown below; thrown inside the initializer, it would make each
  // call build the catalogue again.
  static const BuiltCatalog catalog = buildCatalog();
  if (catalog.failure) throw OrvoStateError(*catalog.failure);
  return catalog.entries;
}

std::uint64_t OrvoShopKeywordRandom::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t OrvoShopKeywordRandom::below(std::uint64_t bound) {
  // 2^64 mod bound: draws under it would make the low values one more likely than the rest.
  const std::uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    const std::uint64_t x = next();
    // For a bound of 1,000 the threshold is 616: draws 0 to 615 are thrown away, and the number of
    // draws left is a multiple of 1,000.
    if (x >= threshold) return x % bound;
  }
}

std::uint64_t OrvoTrinityShopDailyKeywords::seedFor(const QString& identity, qint64 block) {
  // The zero characters keep the parts apart; without them identity a1 with block 2 and identity a
  // with block 12 would give the same text.
  const QString seedText = QStringLiteral("shop-keywords-v1") + QChar(0) + identity + QChar(0) + QString::number(block);
  const QByteArray digest = QCryptographicHash::hash(seedText.toUtf8(), QCryptographicHash::Sha256);
  std::uint64_t seed = 0;
  for (int i = 0; i < 8; ++i) seed = (seed << 8) | std::uint8_t(digest.at(i));
  return seed & 0x7FFFFFFFFFFFFFFFULL;
}

OrvoTrinityShopDailyKeywords OrvoTrinityShopDailyKeywords::forDate(QDate date, const QString& identity) {
  if (identity.isEmpty() || identity.size() > 256) {
    throw TrinityShopArgumentError(QStringLiteral("identity"), identity,
                                   QStringLiteral("Invalid Zizerod Shop keyword identity."));
  }
  // Whole calendar days, so no clock change can move a day into another slot.
  const qint64 dayIndex = date.isValid() ? date.toJulianDay() - kAnchor.toJulianDay() : -1;
  if (dayIndex < 0) {
    throw TrinityShopArgumentError(QStringLiteral("date"), date, QStringLiteral("Zizerod Shop keyword dates begin in 2026."));
  }
  // Day 49 is block 0, slot 49; day 50 is block 1, slot 0, and starts a new shuffle.
  const qint64 block = dayIndex / kDaysPerBlock;
  const qint64 slot = dayIndex % kDaysPerBlock;
  QStringList shuffled = OrvoTrinityShopKeywordCatalog::all();
  OrvoShopKeywordRandom random(seedFor(identity, block));
  // A Fisher-Yates shuffle from the end: place i takes one of the places 0 to i, itself included,
  // hence the bound i + 1.
  for (qsizetype i = shuffled.size() - 1; i >= 1; --i) {
    const auto j = qsizetype(random.below(std::uint64_t(i) + 1));
    shuffled.swapItemsAt(i, j);
  }
  // Slot 49 takes entries 980 to 999, so a full block shows each keyword once.
  return {shuffled.mid(slot * kPerDay, kPerDay)};
}
