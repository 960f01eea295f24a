/*
 * Loads two JSON assets into word lists and family counts, checks that they are complete, then
 * turns a position in a family's index file into a name, and a name back into a position, by
 * arithmetic. A colour is found by binary search in that file, an exact name by inverting the
 * arithmetic, and other queries by a scan that works out the matching positions block by block.
 * File bytes come through a small cache. Lookups are coroutines that hold a shared pointer to the
 * catalog while suspended, and loads in progress are shared through completions.
 */
#include "app/paint/colors/orvo_trinity_color_catalog.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/common/orvo_worker.h"
#include "app/paint/colors/orvo_trinity_color_assets.h"
#include "app/paint/colors/orvo_trinity_color_family.h"

namespace {

const QString kColorIncomplete = QStringLiteral("Incomplete Zizerod color catalog");
const QString kColorNameSeparator = QStringLiteral(" \u00B7 ");

// A set of positions of one word list, as bits.
class ColorBits {
 public:
  ColorBits() = default;
  // Rounds up to whole 64-bit words: 70 positions take two. A filled set must be trimmed, or
  // forEach would visit positions 70 to 127 as well.
  explicit ColorBits(qsizetype size, bool filled = false)
      : size_(size), words_(static_cast<std::size_t>((size + 63) / 64), filled ? ~quint64(0) : 0) {
    if (filled) trim();
  }
  void set(qsizetype i) { words_[static_cast<std::size_t>(i / 64)] |= quint64(1) << (i % 64); }
  bool test(qsizetype i) const { return (words_[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1; }
  bool empty() const {
    return std::all_of(words_.begin(), words_.end(), [](quint64 word) { return word == 0; });
  }
  void unite(const ColorBits& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  }
  // Both sets must have the same size, because the loop runs over this set's words and indexes the
  // other's without a check.
  void intersect(const ColorBits& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] &= other.words_[i];
  }
  // Positions in ascending order.
  template <typename F>
  bool forEach(F&& visit) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      quint64 word = words_[w];
      // Takes the lowest set bit each time round. The loop condition also keeps zero away from
      // __builtin_ctzll, whose result is undefined for it.
      while (word) {
        const int bit = __builtin_ctzll(word);
        if (!visit(static_cast<qsizetype>(w * 64 + bit))) return false;
        // Clears the lowest set bit: 1100 becomes 1000 in binary.
        word &= word - 1;
      }
    }
    return true;
  }
  qsizetype size() const { return size_; }

 private:
  void trim() {
    // For size 70 the mask is 63, which keeps bits 0 to 5 of the last word. A multiple of 64 is
    // left alone, since its mask would come out as 0 and wipe a full word.
    if (size_ % 64 && !words_.empty()) words_.back() &= (quint64(1) << (size_ % 64)) - 1;
  }
  qsizetype size_ = 0;
  std::vector<quint64> words_;
};

// The token map is ordered so that all tokens with a common prefix lie side by side, which the
// prefix search relies on. The hash serves whole-entry lookups by exact().
struct ColorWordList {
  QStringList entries;
  QHash<QString, qsizetype> names;                 // normalized entry → position (the later wins)
  std::map<QString, std::vector<qsizetype>> words;  // token → positions holding it, ascending
};

// The remainder in C++ takes the sign of the dividend, so -37 % 7 is -2; adding the divisor gives
// 5, a usable list position. The divisor must be positive, which holds because build() refuses
// empty lists.
qint64 colorModulo(qint64 value, qint64 divisor) {
  const qint64 rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

// The unsigned 32-bit little-endian value at index i of a family file.
quint32 colorValueAt(const QByteArray& bytes, qint64 i) {
  // Put together byte by byte, so neither the alignment of the data nor the byte order of the
  // machine matters. The caller keeps i inside the file.
  const auto* v = reinterpret_cast<const unsigned char*>(bytes.constData()) + 4 * i;
  return quint32(v[0]) | (quint32(v[1]) << 8) | (quint32(v[2]) << 16) | (quint32(v[3]) << 24);
}

QString colorAssetName(int family) {
  return QStringLiteral("family-%1.bin").arg(family, 2, 10, QLatin1Char('0'));
}

OrvoJson readColorJsonAsset(const std::shared_ptr<const OrvoTrinityColorAssetSource>& source, const QString& name) {
  const OrvoFileRead read = source->read(name, OrvoTrinityColorCatalog::kMaxJsonAssetBytes);
  switch (read.status) {
    case OrvoFileRead::Status::Ok:
      return orvoJsonParseObject(read.bytes, QStringLiteral("A Zizerod color asset is not valid."));
    case OrvoFileRead::Status::TooLarge:
      throw OrvoIoError(QStringLiteral("A Zizerod color asset is too large."), EFBIG);
    case OrvoFileRead::Status::Missing:
      throw OrvoIoError(QStringLiteral("A Zizerod color asset is missing."), ENOENT);
    case OrvoFileRead::Status::Unreadable:
      break;
  }
  throw OrvoIoError(QStringLiteral("A Zizerod color asset could not be read."), EIO);
}

// Every family word: the table first (green is 4, 5 and 6, not 5 alone), then the family names.
std::optional<quint32> colorFamilyWord(const QString& word) {
  // Bit f stands for family f, so a word can select several families at once; blue selects 8 and
  // 9.
  static const QHash<QString, quint32> table = {
      {QStringLiteral("blue"), (1u << 8) | (1u << 9)},  {QStringLiteral("purple"), (1u << 10) | (1u << 11)},
      {QStringLiteral("pink"), 1u << 12},               {QStringLiteral("gray"), 1u},
      {QStringLiteral("grey"), 1u},                     {QStringLiteral("black"), 1u},
      {QStringLiteral("white"), 1u},                    {QStringLiteral("green"), (1u << 4) | (1u << 5) | (1u << 6)},
  };
  const auto found = table.constFind(word);
  if (found != table.constEnd()) return *found;
  for (int f = 0; f < OrvoTrinityColorCatalog::kFamilies; ++f) {
    if (word == OrvoTrinityColorCatalog::familyName(f).toLower()) return 1u << f;
  }
  return std::nullopt;
}

}  // namespace

// Filled by build() and constant afterwards, so a suspended search can keep a reference to it for
// as long as it holds the catalog.
struct OrvoTrinityColorCatalog::Data {
  std::array<ColorWordList, 3> lists;  // holy, playful, gems
  QHash<char32_t, QString> normalization;
  std::array<qint64, kFamilies> counts{};

  QString norm(QStringView text) const {
    QString folded;
    folded.reserve(text.size());
    // Works on whole code points, so a character stored as a surrogate pair is looked up once and
    // not as two halves.
    const QList<uint> points = text.toUcs4();
    for (const uint point : points) {
      if (point <= 127) {
        folded.append(QChar(static_cast<char16_t>(point)));
      } else {
        const auto found = normalization.constFind(static_cast<char32_t>(point));
        // A character without a replacement vanishes without ending the word: an unmapped middle
        // dot between x and y gives "xy", while an ASCII hyphen there gives "x y".
        if (found != normalization.constEnd()) folded.append(*found);
      }
    }
    QString result;
    result.reserve(folded.size());
    bool inWord = false;
    for (const QChar c : folded) {
      const char16_t u = c.unicode();
      const char16_t lower = (u >= 'A' && u <= 'Z') ? static_cast<char16_t>(u - 'A' + 'a') : u;
      const bool wordChar = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
      if (wordChar) {
        // The blank is written only when a later word begins, so the result has none at either
        // end: " Sky--Blue 2 " becomes "sky blue 2".
        if (!inWord && !result.isEmpty()) result.append(QLatin1Char(' '));
        result.append(QChar(lower));
      }
      inWord = wordChar;
    }
    return result;
  }
};

// One search word that is not a family word: the positions of each list it begins a token of.
struct OrvoTrinityColorCatalog::WordSets {
  ColorBits holy;
  ColorBits playful;
  // A list and not bits, because search() turns each gem into holy positions of its own for every
  // block.
  std::vector<qsizetype> gems;
};

// Held by shared pointer, so a load still running can finish after its Loader is gone.
struct OrvoTrinityColorCatalog::Loader::State {
  std::shared_ptr<const OrvoTrinityColorAssetSource> source;
  // Set while a load runs and after it succeeds; empty before the first load and after a failed
  // one.
  std::optional<OrvoCompletion<std::shared_ptr<OrvoTrinityColorCatalog>>> memo;
};

OrvoTrinityColorCatalog::Loader::Loader(std::shared_ptr<const OrvoTrinityColorAssetSource> source)
    : state_(std::make_shared<State>()) {
  state_->source = std::move(source);
}

QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> OrvoTrinityColorCatalog::Loader::load() {
  const std::shared_ptr<State> state = state_;
  // Waited on through this copy: a load that fails at once has already cleared the memo.
  OrvoCompletion<std::shared_ptr<OrvoTrinityColorCatalog>> loading;
  if (state->memo) {
    loading = *state->memo;
  } else {
    // Must be stored before the load starts. The coroutine below runs at once up to its first
    // suspension, and if it failed there, a memo stored afterwards would keep the failure for
    // good.
    state->memo = loading;
    // State and completion are parameters, not captures: a coroutine copies its parameters into
    // its frame, while captures would die with the temporary lambda at the end of this statement.
    [](std::shared_ptr<State> owner, OrvoCompletion<std::shared_ptr<OrvoTrinityColorCatalog>> done) -> QCoro::Task<void> {
      try {
        auto building = build(owner->source);
        std::shared_ptr<OrvoTrinityColorCatalog> catalog = co_await std::move(building);
        done.complete(std::move(catalog));
      } catch (...) {
        // Forgotten first, so a caller that retries on the error starts a new load.
        if (owner->memo && owner->memo->isSameAs(done)) owner->memo.reset();
        done.fail(std::current_exception());
      }
    }(state, loading);
  }
  auto waiting = loading.wait();
  std::shared_ptr<OrvoTrinityColorCatalog> catalog = co_await std::move(waiting);
  co_return catalog;
}

QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> OrvoTrinityColorCatalog::load() {
  static Loader loader(orvoTrinityColorResourceAssets());
  auto loading = loader.load();
  std::shared_ptr<OrvoTrinityColorCatalog> catalog = co_await std::move(loading);
  co_return catalog;
}

QCoro::Task<std::shared_ptr<OrvoTrinityColorCatalog>> OrvoTrinityColorCatalog::build(
    std::shared_ptr<const OrvoTrinityColorAssetSource> source) {
  // Both files at once, each read and parsed on a worker.
  auto dictionaryReading = orvoInBackground([source] { return readColorJsonAsset(source, QStringLiteral("dictionary.json")); });
  auto manifestReading = orvoInBackground([source] { return readColorJsonAsset(source, QStringLiteral("manifest.json")); });
  const OrvoJson dictionary = co_await std::move(dictionaryReading);
  const OrvoJson manifest = co_await std::move(manifestReading);

  const auto incomplete = [] { return OrvoFormatError(kColorIncomplete); };
  const auto version = dictionary.find("version");
  if (version == dictionary.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1) throw incomplete();
  const auto complete = manifest.find("complete");
  if (complete == manifest.end() || !complete->is_boolean() || !complete->get<bool>()) throw incomplete();
  const auto total = manifest.find("count");
  if (total == manifest.end() || !total->is_number_integer() || total->get<std::int64_t>() != kColorCount) throw incomplete();

  auto data = std::make_shared<Data>();
  const auto families = manifest.find("families");
  if (families == manifest.end() || !families->is_array() || families->size() != kFamilies) throw incomplete();
  qint64 sum = 0;
  qint64 largest = 0;
  for (int f = 0; f < kFamilies; ++f) {
    const OrvoJson& entry = (*families)[static_cast<std::size_t>(f)];
    const auto count = entry.is_object() ? entry.find("count") : entry.end();
    if (!entry.is_object() || count == entry.end() || !count->is_number_integer()) throw incomplete();
    // The JSON parser stores non-negative integers as unsigned, so they are compared unsigned; the
    // other branch refuses negatives. With each count at most 16,777,216, the sum of thirteen
    // cannot overflow.
    if (count->is_number_unsigned() ? count->get<std::uint64_t>() > std::uint64_t(kColorCount)
                                    : (count->get<std::int64_t>() < 0 || count->get<std::int64_t>() > kColorCount)) {
      throw incomplete();
    }
    data->counts[static_cast<std::size_t>(f)] = count->get<std::int64_t>();
    sum += data->counts[static_cast<std::size_t>(f)];
    largest = std::max(largest, data->counts[static_cast<std::size_t>(f)]);
  }
  // Each colour belongs to one family, so the family counts must add up to the whole RGB range.
  if (sum != kColorCount) throw incomplete();

  const OrvoJsonFields fields(dictionary);
  const auto* normalization = fields.optionalObject("normalization");
  if (!normalization) fields.fail("normalization");
  // The replacements must be complete before the lists are read, because the entries below are
  // normalized with them.
  for (auto it = normalization->begin(); it != normalization->end(); ++it) {
    if (!it.value().is_string()) fields.fail("normalization");
    const QList<uint> points = QString::fromStdString(it.key()).toUcs4();
    // Only single characters outside ASCII are looked up; anything else could never match.
    if (points.size() != 1 || points.front() <= 127) continue;
    data->normalization.insert(static_cast<char32_t>(points.front()), QString::fromStdString(it.value().get<std::string>()));
  }
  const std::array<const char*, 3> listKeys{"holy", "playful", "gems"};
  qint64 names = 1;
  for (std::size_t l = 0; l < listKeys.size(); ++l) {
    ColorWordList& list = data->lists[l];
    list.entries = fields.textList(listKeys[l]);
    // Every name takes one word of each list; and beyond H × P × G names a family would repeat them.
    if (list.entries.isEmpty()) throw incomplete();
    // The product cannot overflow: an entry takes at least three bytes of JSON, and the dictionary
    // is read only up to 4 MiB.
    names *= list.entries.size();
    for (qsizetype i = 0; i < list.entries.size(); ++i) {
      const QString normalized = data->norm(list.entries[i]);
      list.names.insert(normalized, i);
      const QStringList tokens = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      for (const QString& token : tokens) {
        std::vector<qsizetype>& positions = list.words[token];
        // Entries are visited in ascending order, so looking at the last position is enough to
        // record an entry once when it repeats a token.
        if (positions.empty() || positions.back() != i) positions.push_back(i);
      }
    }
  }
  if (names < largest) throw incomplete();
  // The constructor is private, out of reach of std::make_shared, so the object is made with new.
  // It has to be owned by a shared pointer for shared_from_this() to work later.
  co_return std::shared_ptr<OrvoTrinityColorCatalog>(new OrvoTrinityColorCatalog(std::move(source), std::move(data)));
}

OrvoTrinityColorCatalog::OrvoTrinityColorCatalog(std::shared_ptr<const OrvoTrinityColorAssetSource> source,
                                                 std::shared_ptr<const Data> data)
    : source_(std::move(source)), data_(std::move(data)) {}

OrvoTrinityColorCatalog::~OrvoTrinityColorCatalog() = default;

const QStringList& OrvoTrinityColorCatalog::holy() const { return data_->lists[0].entries; }
const QStringList& OrvoTrinityColorCatalog::playful() const { return data_->lists[1].entries; }
const QStringList& OrvoTrinityColorCatalog::gems() const { return data_->lists[2].entries; }

// Bits above the low 24 are dropped, so 0xFFFF0000 is classed like 0xFF0000.
int OrvoTrinityColorCatalog::family(qint64 rgb) { return orvoTrinityColorFamily(static_cast<std::uint32_t>(rgb & 0xFFFFFF)); }

QString OrvoTrinityColorCatalog::familyName(int family) { return QString::fromLatin1(orvoTrinityColorFamilyName(family)); }

qint64 OrvoTrinityColorCatalog::count(int family) const {
  return family >= 0 && family < kFamilies ? data_->counts[static_cast<std::size_t>(family)] : 0;
}

QString OrvoTrinityColorCatalog::norm(QStringView text) const { return data_->norm(text); }

QList<int> OrvoTrinityColorCatalog::cachedFamilies() const {
  QList<int> families;
  for (const auto& [f, bytes] : cache_) families.append(f);
  return families;
}

// Reads i as mixed-radix digits: holy changes fastest, then playful, then gem, with shifts that
// depend on the family. With 10 holy, 7 playful and 5 gem words, f = 1 and i = 123 give holy 3, q
// = 12, playful (12 + 37) % 7 = 0, q2 = 1 and gem (3 + 1 + 11) % 5 = 0. exact() and search()
// repeat this arithmetic, so a change here must be made in all three.
QString OrvoTrinityColorCatalog::named(int f, qint64 i) const {
  const qint64 h = data_->lists[0].entries.size();
  const qint64 p = data_->lists[1].entries.size();
  const qint64 g = data_->lists[2].entries.size();
  const qint64 holyAt = i % h;
  const qint64 q = i / h;
  const qint64 playfulAt = (q + 37 * f) % p;
  const qint64 q2 = q / p;
  const qint64 gemAt = (holyAt + q2 + 11 * f) % g;
  return data_->lists[0].entries[holyAt] + kColorNameSeparator + data_->lists[1].entries[playfulAt] +
         QLatin1Char(' ') + familyName(f) + kColorNameSeparator + data_->lists[2].entries[gemAt];
}

std::optional<std::pair<int, qint64>> OrvoTrinityColorCatalog::exact(QStringView query) const {
  const QString trimmed = orvoTrim(query);
  const QStringList parts = trimmed.split(kColorNameSeparator);
  if (parts.size() != 3) return std::nullopt;
  // The last blank splits off the family word, so the playful part may itself hold several words.
  const qsizetype blank = parts[1].lastIndexOf(QLatin1Char(' '));
  if (blank < 0) return std::nullopt;
  const QString familyWord = data_->norm(QStringView(parts[1]).mid(blank + 1));
  int f = -1;
  for (int candidate = 0; candidate < kFamilies && f < 0; ++candidate) {
    if (data_->norm(familyName(candidate)) == familyWord) f = candidate;
  }
  const auto position = [&](std::size_t list, QStringView text) -> std::optional<qint64> {
    const auto found = data_->lists[list].names.constFind(data_->norm(text));
    if (found == data_->lists[list].names.constEnd()) return std::nullopt;
    return *found;
  };
  const std::optional<qint64> h = position(0, parts[0]);
  const std::optional<qint64> p = position(1, QStringView(parts[1]).left(blank));
  const std::optional<qint64> g = position(2, parts[2]);
  if (f < 0 || !h || !p || !g) return std::nullopt;
  const qint64 holyCount = data_->lists[0].entries.size();
  const qint64 playfulCount = data_->lists[1].entries.size();
  const qint64 gemCount = data_->lists[2].entries.size();
  // Undoes the shifts of named(). In its example, playful 0 gives r = -37 modulo 7 = 5, gem 0
  // gives s = -14 modulo 5 = 1, and i = 3 + (5 + 7 * 1) * 10 = 123.
  const qint64 r = colorModulo(*p - 37 * f, playfulCount);
  const qint64 s = colorModulo(*g - *h - 11 * f, gemCount);
  const qint64 i = *h + (r + playfulCount * s) * holyCount;
  // The words may combine into a position the family is too small to reach; no colour bears that
  // name.
  if (i >= count(f)) return std::nullopt;
  return std::make_pair(f, i);
}

QCoro::Task<QByteArray> OrvoTrinityColorCatalog::index(int f) {
  for (qsizetype at = 0; at < cache_.size(); ++at) {
    if (cache_[at].first == f) {
      // A hit moves to the front, which keeps the least recently used family at the end, where
      // eviction takes place.
      if (at > 0) cache_.move(at, 0);
      QByteArray bytes = cache_.front().second;
      co_return bytes;
    }
  }
  // Keeps the catalog alive while the read is awaited. The worker gets its own copies of what it
  // needs and never touches the catalog or its cache.
  const std::shared_ptr<OrvoTrinityColorCatalog> self = shared_from_this();
  const std::shared_ptr<const OrvoTrinityColorAssetSource> source = source_;
  // Four bytes a colour. The same number is the read limit and the required length, so a longer
  // file comes back as TooLarge and a shorter one fails the size test; both end in the format
  // error.
  const qint64 expected = 4 * count(f);
  auto reading = orvoInBackground([source, f, expected] {
    OrvoFileRead read = source->read(colorAssetName(f), expected);
    switch (read.status) {
      case OrvoFileRead::Status::Ok:
        if (read.bytes.size() != expected) break;
        return std::move(read.bytes);
      case OrvoFileRead::Status::TooLarge:
        break;
      case OrvoFileRead::Status::Missing:
        throw OrvoIoError(QStringLiteral("A Zizerod color index is missing."), ENOENT);
      case OrvoFileRead::Status::Unreadable:
        throw OrvoIoError(QStringLiteral("A Zizerod color index could not be read."), EIO);
    }
    throw OrvoFormatError(QStringLiteral("Truncated Zizerod color index"));
  });
  QByteArray bytes = co_await std::move(reading);
  // Another lookup may have cached the same family meanwhile: the later copy replaces it.
  for (qsizetype at = 0; at < self->cache_.size(); ++at) {
    if (self->cache_[at].first == f) {
      self->cache_.removeAt(at);
      break;
    }
  }
  // Callers keep their own QByteArray, so dropping a family from the cache does not disturb a
  // lookup that is still using its bytes.
  self->cache_.prepend({f, bytes});
  while (self->cache_.size() > 2) self->cache_.removeLast();
  co_return bytes;
}

// The index must be below count(f); index() has checked that the bytes hold that many values.
OrvoTrinityColor OrvoTrinityColorCatalog::colorAt(const QByteArray& bytes, int f, qint64 i) const {
  return OrvoTrinityColor{static_cast<int>(colorValueAt(bytes, i) & 0xFFFFFF), named(f, i)};
}

QCoro::Task<OrvoTrinityColor> OrvoTrinityColorCatalog::color(qint64 rgb) {
  if (rgb < 0 || rgb > 0xFFFFFF) {
    throw OrvoArgumentError(QStringLiteral("rgb"),
                            QStringLiteral("RGB value %1 is outside the valid range 0 to 16777215.").arg(rgb));
  }
  const std::shared_ptr<OrvoTrinityColorCatalog> self = shared_from_this();
  const int f = family(rgb);
  auto reading = self->index(f);
  const QByteArray bytes = co_await std::move(reading);
  qint64 lo = 0;
  qint64 hi = self->count(f);
  // Finds the first value not below rgb, which needs the file in ascending order. For 5, 9, 12 and
  // rgb 9, mid 1 sets hi to 1, mid 0 sets lo to 1, and the search ends at 1. That position is also
  // what the name is computed from.
  while (lo < hi) {
    const qint64 mid = (lo + hi) / 2;
    if (colorValueAt(bytes, mid) < quint32(rgb)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // The bound is tested first, because lo equals the count when all values are smaller and reading
  // there would pass the end.
  if (lo >= self->count(f) || colorValueAt(bytes, lo) != quint32(rgb)) throw OrvoFormatError(QStringLiteral("RGB missing from index"));
  co_return self->colorAt(bytes, f, lo);
}

QCoro::Task<QList<OrvoTrinityColor>> OrvoTrinityColorCatalog::featured() {
  const std::shared_ptr<OrvoTrinityColorCatalog> self = shared_from_this();
  OrvoCompletion<QList<OrvoTrinityColor>> listing;
  if (self->featured_) {
    listing = *self->featured_;
  } else {
    // Stored before the lookups start, for the same reason as in Loader::load(): a failure at once
    // must find the memo to clear it.
    self->featured_ = listing;
    [](std::shared_ptr<OrvoTrinityColorCatalog> catalog, OrvoCompletion<QList<OrvoTrinityColor>> done) -> QCoro::Task<void> {
      static constexpr std::array<int, 8> kFeatured{0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00,
                                                    0x00FFFF, 0x0000FF, 0x800080, 0xFF69B4};
      try {
        QList<OrvoTrinityColor> colors;
        // Looked up one after another, so the result keeps the order of the table.
        for (const int rgb : kFeatured) {
          auto looking = catalog->color(rgb);
          colors.append(co_await std::move(looking));
        }
        done.complete(std::move(colors));
      } catch (...) {
        // Clears the memo only if it still belongs to this run, and before the waiters hear of the
        // failure, so that a retry starts afresh.
        if (catalog->featured_ && catalog->featured_->isSameAs(done)) catalog->featured_.reset();
        done.fail(std::current_exception());
      }
    }(self, listing);
  }
  auto waiting = listing.wait();
  QList<OrvoTrinityColor> colors = co_await std::move(waiting);
  co_return colors;
}

QCoro::Task<OrvoTrinityColorPage> OrvoTrinityColorCatalog::search(QString query, std::optional<QString> cursor) {
  const std::shared_ptr<OrvoTrinityColorCatalog> self = shared_from_this();
  const QString q = orvoTrim(query);
  if (q.size() > kMaxQueryLength) throw OrvoArgumentError(QStringLiteral("query"), QStringLiteral("Invalid search bounds"));

  static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("#?[0-9a-fA-F]{6}")));
  // Tried before any name, so six letters that happen to be hex digits count as a colour: "decade"
  // finds 0xDECADE.
  if (hex.match(q).hasMatch()) {
    auto looking = self->color(q.right(6).toInt(nullptr, 16));
    OrvoTrinityColorPage page;
    page.colors.append(co_await std::move(looking));
    co_return page;
  }
  if (const auto exactName = self->exact(q)) {
    auto reading = self->index(exactName->first);
    const QByteArray bytes = co_await std::move(reading);
    OrvoTrinityColorPage page;
    page.colors.append(self->colorAt(bytes, exactName->first, exactName->second));
    co_return page;
  }

  // A query with no letters or digits left gives no words, and then every colour matches, from
  // family 0 onwards.
  const QStringList words = self->norm(q).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.size() > kMaxSearchWords) throw OrvoArgumentError(QStringLiteral("query"), QStringLiteral("Too many search words"));
  const Data& data = *self->data_;
  const qint64 holyCount = data.lists[0].entries.size();
  const qint64 playfulCount = data.lists[1].entries.size();
  const qint64 gemCount = data.lists[2].entries.size();
  std::optional<quint32> familyFilter;
  std::vector<WordSets> nameWords;
  for (const QString& word : words) {
    if (const std::optional<quint32> families = colorFamilyWord(word)) {
      // Several family words must all hold. "green blue" leaves a mask of 0, which is still a
      // filter, so every family is skipped and the page is empty.
      familyFilter = familyFilter ? (*familyFilter & *families) : *families;
      continue;
    }
    std::array<ColorBits, 3> sets;
    for (std::size_t l = 0; l < 3; ++l) {
      sets[l] = ColorBits(data.lists[l].entries.size());
      const auto& tokens = data.lists[l].words;
      // Starts at the first token not below the word and stops at the first without the prefix:
      // "ru" takes "ruby" and "rust" and stops at "sun".
      for (auto it = tokens.lower_bound(word); it != tokens.end() && it->first.startsWith(word); ++it) {
        for (const qsizetype position : it->second) sets[l].set(position);
      }
    }
    // Every word has to match, so one that begins no token in any list settles the search.
    if (sets[0].empty() && sets[1].empty() && sets[2].empty()) co_return OrvoTrinityColorPage{};
    WordSets nameWord;
    nameWord.holy = std::move(sets[0]);
    nameWord.playful = std::move(sets[1]);
    sets[2].forEach([&](qsizetype m) {
      nameWord.gems.push_back(m);
      return true;
    });
    nameWords.push_back(std::move(nameWord));
  }

  int startFamily = 0;
  qint64 startIndex = 0;
  if (cursor) {
    const OrvoFormatError invalid(QStringLiteral("Invalid search cursor"));
    const QStringList parts = cursor->split(QLatin1Char(':'));
    if (parts.size() != 2) throw invalid;
    bool familyOk = false;
    bool indexOk = false;
    const qint64 f = parts[0].toLongLong(&familyOk, 10);
    const qint64 i = parts[1].toLongLong(&indexOk, 10);
    // An index equal to the count is accepted: it adds nothing from that family, and the scan goes
    // on with the next.
    if (!familyOk || !indexOk || f < 0 || f >= kFamilies || i < 0 || i > self->count(static_cast<int>(f))) throw invalid;
    startFamily = static_cast<int>(f);
    startIndex = i;
  }

  OrvoTrinityColorPage page;
  ColorBits candidates(holyCount);
  ColorBits allowed(holyCount);
  for (int f = startFamily; f < kFamilies; ++f) {
    if (familyFilter && !(*familyFilter & (1u << f))) continue;
    const qint64 b = f == startFamily ? startIndex : 0;
    const qint64 n = self->count(f);
    // A block is a run of holyCount positions, one for each holy word, and the last may be
    // partial: 25 colours with 10 holy words make 3 blocks.
    const qint64 blocks = (n + holyCount - 1) / holyCount;
    QByteArray bytes;
    bool loaded = false;
    for (qint64 k = b / holyCount; k < blocks; ++k) {
      // All positions of a block share this playful word and q2, as named() computes them, so the
      // query words are tested once a block and not once a colour.
      const qint64 p = (k + 37 * f) % playfulCount;
      const qint64 q2 = k / playfulCount;
      candidates = ColorBits(holyCount, true);
      for (const WordSets& word : nameWords) {
        // The playful word is common to the block, so a match there accepts all of it and this
        // query word removes nothing.
        if (word.playful.test(p)) continue;
        allowed = word.holy;
        for (const qsizetype m : word.gems) {
          // Solves the gem formula of named() for the holy position. With 5 gems, m = 0, q2 = 1
          // and f = 1, the first x is -12 modulo 5 = 3, and with 10 holy words 3 and 8 are
          // allowed.
          for (qint64 x = colorModulo(m - q2 - 11 * f, gemCount); x < holyCount; x += gemCount) allowed.set(x);
        }
        candidates.intersect(allowed);
        if (candidates.empty()) break;
      }
      if (candidates.empty()) continue;
      std::vector<qint64> indexes;
      // Positions are collected first, since the plain lambda cannot await the index file. They
      // ascend, so the visit can stop at the end of the family; those before the cursor are left
      // out.
      candidates.forEach([&](qsizetype x) {
        const qint64 i = k * holyCount + x;
        if (i >= n) return false;
        if (i >= b) indexes.push_back(i);
        return true;
      });
      for (const qint64 i : indexes) {
        // Tested when a further match turns up, so the cursor points at a real result, and exactly
        // sixteen matches leave no cursor.
        if (page.colors.size() == kPageSize) {
          page.nextCursor = QString::number(f) + QLatin1Char(':') + QString::number(i);
          co_return page;
        }
        // The file is read only at the family's first match that goes on the page, and its bytes
        // are then kept for the rest of the family.
        if (!loaded) {
          auto reading = self->index(f);
          bytes = co_await std::move(reading);
          loaded = true;
        }
        page.colors.append(self->colorAt(bytes, f, i));
      }
    }
  }
  co_return page;
}
