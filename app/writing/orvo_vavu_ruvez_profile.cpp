/*
 * Learns which words a writer uses on purpose and derives from them the set that corrections must
 * leave alone. Observations of typing, restored words and commits update counters and word lists
 * in memory. snapshot() builds the protected set on demand and caches it until an observation that
 * may alter it clears the cache. readJson and toJson carry the remaining state from and to a file;
 * reading takes a file as a whole or not at all.
 */
#include "app/writing/orvo_vavu_ruvez_profile.h"

#include <QtCore/QRegularExpression>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/writing/orvo_vavu_ruvez_protected_text.h"

namespace {

constexpr OrvoVavuRuvezRegister kRegisters[] = {OrvoVavuRuvezRegister::neutral, OrvoVavuRuvezRegister::formal,
                                                OrvoVavuRuvezRegister::conversational};

QRegularExpression wordExpression() { return orvoPattern(OrvoVavuRuvezProtectedText::wordPattern()); }

// The word-pattern matches of a text, in order.
QStringList wordsOf(const QString& text) {
  QStringList words;
  auto matches = wordExpression().globalMatch(orvoPatternSubject(text));
  while (matches.hasNext()) {
    const auto match = matches.next();
    words.append(text.mid(match.capturedStart(), match.capturedLength()));
  }
  return words;
}

// The first match has to cover the whole text. The pattern takes 2 to 64 characters, so "don't"
// passes, while "a" finds no match and a word of 70 letters fails because its match ends after 64.
bool isWholeWord(const QString& word) {
  const auto match = wordExpression().match(orvoPatternSubject(word));
  return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == word.size();
}

bool isAsciiLetterOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool isNonNegativeInteger(const OrvoJson& value, qint64 max = std::numeric_limits<qint64>::max()) {
  // Unsigned values are compared before any narrowing, so a number beyond the signed 64-bit range
  // is refused instead of wrapping to a negative one. The checks below then see only signed
  // values.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max);
  if (!value.is_number_integer()) return false;
  const qint64 number = value.get<std::int64_t>();
  return number >= 0 && number <= max;
}

const OrvoJson* member(const OrvoJson& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A violation while reading a profile file.
struct Invalid {};

qint64 requireCount(const OrvoJson& object, const char* key, qint64 min, qint64 max) {
  const OrvoJson* value = member(object, key);
  // The range check has to precede the signed read below, which relies on the value fitting. The
  // exception ends in readJson, which turns it into none.
  if (!value || !isNonNegativeInteger(*value, max)) throw Invalid{};
  const qint64 number = value->get<std::int64_t>();
  if (number < min) throw Invalid{};
  return number;
}

}  // namespace

bool OrvoVavuRuvezProfile::isPreferenceCandidate(const QString& word) {
  if (!isWholeWord(word)) return false;
  if (word.contains(u'\'')) return true;
  // "NASA" passes through its two capitals and "iPhone" through a small letter followed by a
  // capital; "Hello" has neither.
  if (orvoPattern(QStringLiteral("[A-Z].*[A-Z]|[a-z][A-Z]")).match(word).hasMatch()) return true;
  return orvoPattern(QStringLiteral("([A-Za-z])\\1\\1"), false).match(word).hasMatch();
}

bool OrvoVavuRuvezProfile::containsWholeToken(const QString& text, const QString& word) {
  if (word.isEmpty()) return false;
  // Every occurrence gets its chance, since an early one may sit inside a longer word. For "cat"
  // in "concat cat", the hit at 3 fails because of the "n" before it, and the one at 7 succeeds. A
  // non-ASCII letter next to the word counts as a boundary.
  for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    const qsizetype after = at + word.size();
    const bool clearBefore = at == 0 || !isAsciiLetterOrDigit(text[at - 1]);
    const bool clearAfter = after == text.size() || !isAsciiLetterOrDigit(text[after]);
    if (clearBefore && clearAfter) return true;
  }
  return false;
}

OrvoVavuRuvezProfile OrvoVavuRuvezProfile::fromJson(const OrvoJson& value) {
  return readJson(value).value_or(empty());
}

std::optional<OrvoVavuRuvezProfile> OrvoVavuRuvezProfile::readJson(const OrvoJson& value) {
  // The profile is filled locally and returned only at the end, so a violation halfway through
  // leaves no partly read state behind. The catch below also covers exceptions from the JSON
  // library.
  try {
    if (!value.is_object()) return std::nullopt;
    OrvoVavuRuvezProfile profile;
    const OrvoJson* version = member(value, "version");
    if (!version || !version->is_number_integer() || version->get<std::int64_t>() != 1) return std::nullopt;
    profile.totalCommits_ = requireCount(value, "totalCommits", 0, std::numeric_limits<qint64>::max());
    profile.ordinal_ = requireCount(value, "ordinal", 0, std::numeric_limits<qint64>::max());

    const OrvoJson* registers = member(value, "registers");
    const OrvoJson* tokens = member(value, "tokens");
    if (!registers || !registers->is_object() || !tokens || !tokens->is_object()) return std::nullopt;
    if (static_cast<qsizetype>(tokens->size()) > kMaxTokens) return std::nullopt;
    for (OrvoVavuRuvezRegister each : kRegisters) {
      const std::string name = orvoVavuRuvezRegisterName(each).toStdString();
      profile.registers_[static_cast<int>(each)] =
          requireCount(*registers, name.c_str(), 0, std::numeric_limits<qint64>::max());
    }
    for (const auto& [key, memory] : tokens->items()) {
      const QString word = orvoJsonToQString(key);
      if (!isPreferenceCandidate(word) || !memory.is_object()) return std::nullopt;
      const OrvoVavuRuvezTokenMemory entry{requireCount(memory, "count", 1, kMaxCount),
                                           requireCount(memory, "lastUsed", 0, std::numeric_limits<qint64>::max())};
      // tokenOrder_ must list each key of tokens_ exactly once, because saving and eviction walk
      // the list and look the words up in the hash.
      if (!profile.tokens_.contains(word)) profile.tokenOrder_.append(word);
      profile.tokens_.insert(word, entry);
    }

    const OrvoJson* reverted = member(value, "revertedTokens");
    // Unlike registers and tokens, this list and the cadence may be absent or null; the profile
    // then keeps its empty defaults.
    if (reverted && !reverted->is_null()) {
      if (!reverted->is_array() || static_cast<qsizetype>(reverted->size()) > kMaxRevertedTokens) return std::nullopt;
      for (const OrvoJson& item : *reverted) {
        if (!item.is_string()) return std::nullopt;
        const QString word = orvoJsonToQString(item.get<std::string>());
        if (!isWholeWord(word)) return std::nullopt;
        if (!profile.reverted_.contains(word)) profile.reverted_.append(word);
      }
    }

    const OrvoJson* cadence = member(value, "cadence");
    if (cadence && !cadence->is_null()) {
      if (!cadence->is_object()) return std::nullopt;
      profile.samples_ = requireCount(*cadence, "samples", 0, kMaxSamples);
      profile.microseconds_ = requireCount(*cadence, "microseconds", 0, kMaxMicroseconds);
    }
    return profile;
  } catch (...) {
    return std::nullopt;
  }
}

OrvoJson OrvoVavuRuvezProfile::toJson() const {
  OrvoJson object = OrvoJson::object();
  object["version"] = 1;
  OrvoJson reverted = OrvoJson::array();
  for (const QString& word : reverted_) reverted.push_back(orvoJsonText(word));
  object["revertedTokens"] = std::move(reverted);
  object["cadence"] = OrvoJson{{"samples", samples_}, {"microseconds", microseconds_}};
  object["totalCommits"] = totalCommits_;
  object["ordinal"] = ordinal_;
  OrvoJson registers = OrvoJson::object();
  for (OrvoVavuRuvezRegister each : kRegisters) {
    registers[orvoVavuRuvezRegisterName(each).toStdString()] = registers_[static_cast<int>(each)];
  }
  object["registers"] = std::move(registers);
  QStringList words = tokenOrder_;
  // Sorting makes the output independent of the order in which words were learned. That order is
  // therefore lost across a save and load, which eviction tolerates because it goes by lastUsed.
  std::sort(words.begin(), words.end());
  OrvoJson tokens = OrvoJson::object();
  for (const QString& word : words) {
    const OrvoVavuRuvezTokenMemory memory = tokens_.value(word);
    tokens[word.toStdString()] = OrvoJson{{"count", memory.count}, {"lastUsed", memory.lastUsed}};
  }
  object["tokens"] = std::move(tokens);
  return object;
}

QString OrvoVavuRuvezProfile::toMarkdown() const {
  // Microseconds per sample, then divided by 1000: 4 samples totalling 1,000,000 give 250.0 ms.
  // Without samples the mean is 0 and no division takes place.
  const double mean = samples_ == 0 ? 0.0 : static_cast<double>(microseconds_) / static_cast<double>(samples_) / 1000.0;
  // The two calls must return the same object, as the iterators have to belong to one set; the
  // cache in snapshot() ensures that.
  QStringList words(snapshot()->protectedWords.cbegin(), snapshot()->protectedWords.cend());
  std::sort(words.begin(), words.end());
  return QStringLiteral("# Vavu Ruvez\n\nLocal writing preferences; no message history or model weights.\n\n"
                        "Committed observations: %1\n\nTyping samples: %2\n\nMean interval: %3 ms\n\n"
                        "Protected words: %4\n")
      .arg(totalCommits_)
      .arg(samples_)
      .arg(QString::number(mean, 'f', 1), words.join(QStringLiteral(", ")));
}

// A built snapshot is never altered. Observers only drop the cached pointer, so whoever still
// holds an older snapshot keeps a consistent set.
std::shared_ptr<const OrvoVavuRuvezProfileSnapshot> OrvoVavuRuvezProfile::snapshot() const {
  if (!snapshot_) {
    auto built = std::make_shared<OrvoVavuRuvezProfileSnapshot>();
    for (auto it = tokens_.cbegin(); it != tokens_.cend(); ++it) {
      // A word becomes protected when its count reaches 3.
      if (it->count > 2) built->protectedWords.insert(it.key());
    }
    for (const QString& word : reverted_) built->protectedWords.insert(word);
    snapshot_ = std::move(built);
  }
  return snapshot_;
}

std::optional<OrvoVavuRuvezTokenMemory> OrvoVavuRuvezProfile::token(const QString& word) const {
  auto found = tokens_.constFind(word);
  if (found == tokens_.cend()) return std::nullopt;
  return *found;
}

void OrvoVavuRuvezProfile::observeTyping(qint64 intervalMicros) {
  // Integer division keeps intervals from 10,000 up to 9,999,999 microseconds. 9,999 / 1000 gives
  // 9 and is dropped, as are zero and negative values.
  if (intervalMicros / 1000 <= 9 || intervalMicros / 1'000'000 >= 10) return;
  // The cap also bounds the sum: in a profile grown from empty, 1,000,000 samples of less than
  // 10,000,000 microseconds stay below kMaxMicroseconds, which reading enforces. The snapshot
  // stays valid because cadence plays no part in it.
  if (samples_ >= kMaxSamples) return;
  ++samples_;
  microseconds_ += intervalMicros;
}

// Words of the restored text that the corrected text lacks are the ones the correction had taken
// away. With "going to go" restored to "gonna go", "gonna" is recorded and "go" is skipped because
// it stands in both.
void OrvoVavuRuvezProfile::observeReverted(const QString& correctedText, const QString& restoredText) {
  bool changed = false;
  QSet<QString> seen;
  for (const QString& word : wordsOf(restoredText)) {
    if (seen.contains(word)) continue;
    seen.insert(word);
    if (containsWholeToken(correctedText, word) || reverted_.contains(word)) continue;
    // New words go to the end and the trimming below takes from the front, so the words recorded
    // first leave first. Restoring a known word again does not move it.
    reverted_.append(word);
    changed = true;
  }
  while (reverted_.size() > kMaxRevertedTokens) reverted_.removeFirst();
  if (changed) snapshot_.reset();
}

void OrvoVavuRuvezProfile::observeCommit(const QString& finalText, const QString& typedText,
                                         OrvoVavuRuvezRegister textRegister) {
  snapshot_.reset();
  ++totalCommits_;
  // Raised before the words are visited, so all words of this commit carry the same, newest
  // ordinal and are the last candidates for eviction.
  ++ordinal_;
  ++registers_[static_cast<int>(textRegister)];
  // Remembers only the verdict for each distinct word, sparing repeated searches of the final
  // text. The count still rises per typed occurrence: a new word typed twice in one commit ends at
  // 2.
  QHash<QString, bool> passes;
  for (const QString& word : wordsOf(typedText)) {
    auto known = passes.constFind(word);
    if (known == passes.cend()) {
      known = passes.insert(word, isPreferenceCandidate(word) && containsWholeToken(finalText, word));
    }
    if (!*known) continue;
    auto found = tokens_.find(word);
    if (found == tokens_.end()) {
      tokenOrder_.append(word);
      tokens_.insert(word, {1, ordinal_});
    } else {
      // A count stops at the stored limit, so a busy word never makes the file unloadable.
      *found = {std::min(found->count + 1, kMaxCount), ordinal_};
    }
  }
  evictOverflow();
}

// Drops the least recently used words until kMaxTokens remain. Equal ordinals are settled
// alphabetically, so the choice does not depend on hash or insertion order.
void OrvoVavuRuvezProfile::evictOverflow() {
  if (tokenOrder_.size() <= kMaxTokens) return;
  QStringList byAge = tokenOrder_;
  std::sort(byAge.begin(), byAge.end(), [this](const QString& a, const QString& b) {
    const qint64 left = tokens_.value(a).lastUsed;
    const qint64 right = tokens_.value(b).lastUsed;
    return left != right ? left < right : a < b;
  });
  // With 259 words the first 3 of the sorted list go. They have to leave both tokens_ and
  // tokenOrder_, or the two would no longer agree.
  const QSet<QString> evicted(byAge.cbegin(), byAge.cbegin() + (byAge.size() - kMaxTokens));
  for (const QString& word : evicted) tokens_.remove(word);
  tokenOrder_.removeIf([&evicted](const QString& word) { return evicted.contains(word); });
}
