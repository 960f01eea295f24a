/*
 * Validates a report of 130 formulas, four ratings and an explanation as a whole, then keeps it as
 * a shared read-only copy. Both fromMap() functions run Rules::boundedCopy() before
 * validateReport(), so the detailed check and its recursion work on a value of limited size and
 * depth. Rules carries the side, which selects the error sentence and a few extra checks; a
 * violation throws through its invalid(). The functions at the end put keys into one fixed order,
 * which is how evidence is compared, and decide which source links are accepted.
 */
#include "app/finance/orvo_tavrenta_formulas.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

// Together these cap the work one report can cause. Visits and compact bytes are totals over the
// whole value; the others limit the nesting or a single object, array, text or key.
constexpr int kMaxVisits = 50000;
constexpr int kMaxDepth = 12;
constexpr std::size_t kMaxEntries = 1024;
constexpr std::size_t kMaxItems = 2048;
constexpr qsizetype kMaxTextUnits = 20000;
constexpr qsizetype kMaxKeyUnits = 200;
constexpr std::size_t kMaxCompactBytes = 524288;
constexpr int kFormulaCount = 130;

// The order is part of the format: rating i has to name entry i.
constexpr const char* kHorizons[] = {"long_term", "mid_term", "swing", "day"};
constexpr const char* kDataStates[] = {"available", "missing", "stale", "invalid"};
constexpr const char* kFormulaStates[] = {"calculated", "missing_inputs", "invalid_inputs", "not_applicable",
                                          "assumptions_required"};
constexpr const char* kVerdicts[] = {"thumbs_up", "thumbs_down", "insufficient_evidence", "not_applicable"};
// The statement ratios of the basic scope: on the page side a calculated one is a single number.
constexpr qint64 kBasicIds[] = {41, 42, 43, 50, 51};

// UTF-16 units of valid UTF-8, counted without converting: every lead byte is one unit, a
// four-byte sequence two.
qsizetype utf16Units(const std::string& text) {
  qsizetype units = 0;
  for (const unsigned char c : text) {
    // Continuation bytes (10xxxxxx) are skipped. "é" (C3 A9) and "€" (E2 82 AC) count one unit
    // each, an emoji starting with F0 counts two for its surrogate pair, the same as QString
    // would.
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// One side of the check: the two differ in a few rules and in their one sentence.
enum class Side { page, saved };

// The checks validateReport() is built from. A check accepts its value or throws through
// invalid(), so callers test no result. map(), list() and at() hand back a reference into their
// argument, which lets a call stand inside a loop or another check.
class Rules {
 public:
  explicit Rules(Side side) : side_(side) {}

  [[noreturn]] void invalid() const {
    throw OrvoFormatError(side_ == Side::page ? QStringLiteral("Invalid formula assessment.")
                                              : QStringLiteral("Invalid saved formula assessment."));
  }
  bool pageSide() const { return side_ == Side::page; }

  // The read-only copy: every value is one visit, limits as the header says. nlohmann values
  // hold no shared children, so no cycle can occur; the walk only checks, the copy is the value's own.
  OrvoJson boundedCopy(const OrvoJson& value) const {
    // The walk comes first, so a value that is too large or too deep is refused before the copy
    // and the encoding, which would go through all of it.
    int visits = 0;
    visit(value, 0, visits);
    OrvoJson copy = value;
    std::string compact;
    try {
      compact = orvoJsonEncode(copy);
    } catch (...) {
      invalid();
    }
    // The limits on single values do not bound the total: 27 texts of 20,000 ASCII characters each
    // pass alone but make over 540,000 bytes.
    if (compact.size() > kMaxCompactBytes) invalid();
    return copy;
  }

  void keys(const OrvoJson& map, std::initializer_list<const char*> names) const {
    // Equal size with every name present leaves no room for an unknown key. The subscripts in
    // validateReport() depend on this check, since operator[] on a const value requires the key to
    // exist.
    if (!map.is_object() || map.size() != names.size()) invalid();
    for (const char* name : names) {
      if (!map.contains(name)) invalid();
    }
  }
  const OrvoJson& at(const OrvoJson& map, const char* key) const {
    // For maps that may hold further keys, where keys() has not established that the name is
    // there.
    const auto found = map.find(key);
    if (found == map.end()) invalid();
    return *found;
  }
  const OrvoJson& list(const OrvoJson& value, std::size_t max) const {
    if (!value.is_array() || value.size() > max) invalid();
    return value;
  }
  const OrvoJson& map(const OrvoJson& value) const {
    if (!value.is_object()) invalid();
    return value;
  }
  QString text(const OrvoJson& value, bool empty = false, qsizetype limit = 12000) const {
    if (!value.is_string()) invalid();
    const std::string& utf8 = value.get_ref<const std::string&>();
    if (utf16Units(utf8) > limit) invalid();
    const QString text = QString::fromStdString(utf8);
    // `empty` also admits a text of spaces only; without it both are refused.
    if (!empty && orvoIsBlank(text)) invalid();
    return text;
  }
  qint64 integer(const OrvoJson& value, qint64 min, qint64 max) const {
    // Judged by type, not by value: 1.0 is refused although it is whole.
    if (!value.is_number_integer()) invalid();
    if (value.is_number_unsigned()) {
      const auto n = value.get<std::uint64_t>();
      // Compared as unsigned before the cast, because a value above qint64's maximum would turn
      // negative in it. `max` must not be negative for the same reason.
      if (n > std::uint64_t(max) || qint64(n) < min) invalid();
      return qint64(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < min || n > max) invalid();
    return n;
  }
  void oneOf(const OrvoJson& value, std::initializer_list<const char*> choices) const {
    if (!value.is_string()) invalid();
    for (const char* choice : choices) {
      if (value.get_ref<const std::string&>() == choice) return;
    }
    invalid();
  }
  template <std::size_t N>
  void oneOf(const OrvoJson& value, const char* const (&choices)[N]) const {
    if (!value.is_string()) invalid();
    for (const char* choice : choices) {
      if (value.get_ref<const std::string&>() == choice) return;
    }
    invalid();
  }
  // A day that exists, then a bare date (with `input`) or a whole timestamp; UTC only unless `input`.
  void date(const OrvoJson& value, bool empty = false, bool input = false) const {
    const QString text = this->text(value, true, 80);
    if (text.isEmpty()) {
      if (empty) return;
      invalid();
    }
    if (!empty && orvoIsBlank(text)) invalid();
    // Anchored only at the start, so it checks the day part of both forms; the rest is left to the
    // checks below.
    static const QRegularExpression day(QStringLiteral("\\A([0-9]{4})-([0-9]{2})-([0-9]{2})"));
    const auto match = day.match(text);
    if (!match.hasMatch()) invalid();
    // The pattern alone would let 2023-02-30 through.
    if (!dayExists(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt())) invalid();
    // Ten characters are exactly the date just matched, so nothing can follow it.
    if (input && text.size() == 10) return;
    static const QRegularExpression stamp(QStringLiteral(
        "\\A[0-9]{4}-[0-9]{2}-[0-9]{2}T(?:[01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9](?:\\.[0-9]{1,9})?"
        "(?:Z|[+-](?:[01][0-9]|2[0-3]):[0-5][0-9])\\z"));
    if (!stamp.match(text).hasMatch() || !orvoParseIso8601(text)) invalid();
    // "Z" and "+00:00" are the two spellings of UTC accepted here; "+02:00" and even "-00:00" are
    // refused.
    if (!input && !text.endsWith(QLatin1Char('Z')) && !text.endsWith(QStringLiteral("+00:00"))) invalid();
  }
  // Null, numbers, and lists or maps of results.
  void numeric(const OrvoJson& value) const {
    if (value.is_null() || value.is_number()) return;
    if (value.is_array() || value.is_object()) {
      // A text or boolean at any level is refused, while an empty list or map passes. The
      // recursion relies on boundedCopy() having limited the depth.
      for (const OrvoJson& item : value) numeric(item);
      return;
    }
    invalid();
  }
  void source(const OrvoJson& value) const {
    if (!tavrenta::_sourceUri(value)) invalid();
    if (!pageSide() && orvoIsBlank(text(value, true, 4096))) invalid();
  }

 private:
  static bool dayExists(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    // 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  }

  void visit(const OrvoJson& value, int depth, int& visits) const {
    // `visits` runs through the whole walk while `depth` belongs to one branch. Both are tested
    // before going deeper, so an excessive value stops the walk early; with the root at depth 0,
    // twelve levels below it are allowed.
    if (++visits > kMaxVisits || depth > kMaxDepth) invalid();
    switch (value.type()) {
      case OrvoJson::value_t::null:
      case OrvoJson::value_t::boolean:
      case OrvoJson::value_t::number_integer:
      case OrvoJson::value_t::number_unsigned:
        return;
      case OrvoJson::value_t::number_float:
        if (!std::isfinite(value.get<double>())) invalid();
        return;
      case OrvoJson::value_t::string:
        if (utf16Units(value.get_ref<const std::string&>()) > kMaxTextUnits) invalid();
        return;
      case OrvoJson::value_t::object:
        if (value.size() > kMaxEntries) invalid();
        for (const auto& [key, item] : value.items()) {
          if (utf16Units(key) > kMaxKeyUnits) invalid();
          visit(item, depth + 1, visits);
        }
        return;
      case OrvoJson::value_t::array:
        if (value.size() > kMaxItems) invalid();
        for (const OrvoJson& item : value) visit(item, depth + 1, visits);
        return;
      // Only nlohmann's binary and discarded types are left, and neither is a JSON value.
      default:
        invalid();
    }
  }

  Side side_;
};

// The full check of a copied report map. `evidence` is the page side's target (already copied).
void validateReport(const OrvoJson& report, const Rules& r, const OrvoJson* evidence) {
  // 1. Top-level keys: the nine, plus an optional scope that can only be "basic".
  if (!report.is_object()) r.invalid();
  const bool scoped = report.contains("scope");
  if (scoped) {
    r.keys(report, {"schema", "kind", "evidence", "generatedAt", "methodology", "data", "formulas", "ratings", "explanation",
                    "scope"});
    r.oneOf(report["scope"], {"basic"});
  } else {
    r.keys(report, {"schema", "kind", "evidence", "generatedAt", "methodology", "data", "formulas", "ratings", "explanation"});
  }
  // 2.
  r.integer(report["schema"], 1, 1);
  r.oneOf(report["kind"], {"formulas"});
  // 3. Evidence.
  const OrvoJson& reportEvidence = report["evidence"];
  if (evidence) {
    // Compared by content, so a different key order is still a match. A saved report has no
    // target, and there only the two identifying texts are required.
    if (!tavrenta::_same(reportEvidence, *evidence)) r.invalid();
  } else {
    r.map(reportEvidence);
    r.text(r.at(reportEvidence, "assetId"));
    r.text(r.at(reportEvidence, "source"));
  }
  // 4.
  r.date(report["generatedAt"]);
  r.text(report["methodology"]);
  // 5. Provenance.
  const OrvoJson& data = report["data"];
  r.keys(data, {"status", "asOf", "period", "units", "sources", "reason"});
  r.oneOf(data["status"], kDataStates);
  // May be empty, a bare date or a timestamp with any offset, unlike generatedAt, which must be a
  // whole UTC timestamp.
  r.date(data["asOf"], true, true);
  r.text(data["period"], true);
  r.text(data["units"], true);
  r.text(data["reason"], true);
  for (const OrvoJson& source : r.list(data["sources"], 512)) {
    r.keys(source, {"title", "url"});
    r.text(source["title"], false, 2000);
    r.source(source["url"]);
  }
  const bool available = data["status"] == "available";
  // 6. Formulas, 1 to 130 in order.
  const OrvoJson& formulas = r.list(report["formulas"], kFormulaCount);
  // list() only sets the upper bound; this makes the count exact, which the indexing below needs.
  if (formulas.size() != kFormulaCount) r.invalid();
  for (int i = 0; i < kFormulaCount; ++i) {
    const OrvoJson& formula = formulas[i];
    r.keys(formula, {"id", "name", "category", "expression", "status", "value", "unit", "inputs", "missing", "reason"});
    // The formula at index i must have the id i + 1, so ids run from 1 to 130 without a gap or
    // repeat.
    const qint64 id = r.integer(formula["id"], i + 1, i + 1);
    r.oneOf(formula["status"], kFormulaStates);
    r.text(formula["name"], false, 6000);
    r.text(formula["category"], false, 6000);
    r.text(formula["expression"], false, 6000);
    r.text(formula["unit"], true, 1000);
    r.text(formula["reason"], true, 6000);
    r.map(formula["inputs"]);
    const OrvoJson& value = formula["value"];
    r.numeric(value);
    const bool calculated = formula["status"] == "calculated";
    // Refuses both mismatches at once: a calculated formula with a null value, and any other
    // status that still has a value.
    if (calculated == value.is_null()) r.invalid();
    for (const OrvoJson& name : r.list(formula["missing"], 256)) r.text(name, false, 200);
    // Formula 41 with a list as its value passes in a saved report but not on the page side.
    if (r.pageSide() && calculated && std::find(std::begin(kBasicIds), std::end(kBasicIds), id) != std::end(kBasicIds) &&
        !value.is_number()) {
      r.invalid();
    }
  }
  // 7. Ratings, one per horizon in order.
  const OrvoJson& ratings = r.list(report["ratings"], 4);
  if (ratings.size() != 4) r.invalid();
  for (int i = 0; i < 4; ++i) {
    const OrvoJson& rating = ratings[i];
    r.keys(rating, {"horizon", "verdict", "label", "reason", "formulaIds", "criteria"});
    r.oneOf(rating["horizon"], {kHorizons[i]});
    r.oneOf(rating["verdict"], kVerdicts);
    // A thumbs up needs data that is available; the other verdicts do not depend on it.
    if (rating["verdict"] == "thumbs_up" && !available) r.invalid();
    r.text(rating["label"], false, 1000);
    r.text(rating["reason"], false, 6000);
    std::set<qint64> seen;
    for (const OrvoJson& id : r.list(rating["formulaIds"], kFormulaCount)) {
      // insert() reports false for an id already seen, so repeats are refused; the order is free.
      if (!seen.insert(r.integer(id, 1, kFormulaCount)).second) r.invalid();
    }
    for (const OrvoJson& criterion : r.list(rating["criteria"], kFormulaCount)) {
      r.keys(criterion, {"label", "passed", "detail"});
      r.text(criterion["label"], false, 1000);
      // Three states are allowed: true, false, and null for neither.
      if (!criterion["passed"].is_null() && !criterion["passed"].is_boolean()) r.invalid();
      r.text(criterion["detail"], true, 6000);
    }
  }
  // 8. Explanation.
  const OrvoJson& explanation = report["explanation"];
  r.keys(explanation, {"summary", "formulaNotes", "ratingNotes", "limitations"});
  r.text(explanation["summary"]);
  std::set<qint64> noted;
  // Notes may cover some formulas or none, but no formula twice.
  for (const OrvoJson& note : r.list(explanation["formulaNotes"], kFormulaCount)) {
    r.keys(note, {"formulaId", "explanation"});
    if (!noted.insert(r.integer(note["formulaId"], 1, kFormulaCount)).second) r.invalid();
    r.text(note["explanation"], false, 6000);
  }
  std::set<std::string> horizons;
  // Unlike the ratings, these may come in any order and may be fewer than four; only a repeated
  // horizon is refused.
  for (const OrvoJson& note : r.list(explanation["ratingNotes"], 4)) {
    r.keys(note, {"horizon", "explanation"});
    r.oneOf(note["horizon"], kHorizons);
    if (!horizons.insert(note["horizon"].get<std::string>()).second) r.invalid();
    r.text(note["explanation"], false, 6000);
  }
  for (const OrvoJson& limitation : r.list(explanation["limitations"], 64)) r.text(limitation, false, 6000);
}

}  // namespace

TavrentaFormulaReport TavrentaFormulaReport::fromMap(const OrvoJson& map, const OrvoJson& evidence) {
  const Rules rules(Side::page);
  OrvoJson copy = rules.boundedCopy(map);
  // The evidence is bounded as well, because comparing it sorts and encodes it recursively.
  const OrvoJson target = rules.boundedCopy(evidence);
  validateReport(copy, rules, &target);
  TavrentaFormulaReport report;
  report.data_ = std::make_shared<const OrvoJson>(std::move(copy));
  return report;
}

bool TavrentaFormulaReport::basic() const {
  const auto found = data_->find("scope");
  return found != data_->end() && *found == "basic";
}

TavrentaSavedFormula TavrentaSavedFormula::fromMap(const OrvoJson& map) {
  const Rules rules(Side::saved);
  rules.keys(map, {"savedAt", "data"});
  rules.date(map["savedAt"]);
  rules.map(map["data"]);
  // Only the report needs bounding: keys() has fixed the envelope to two fields, and date() holds
  // savedAt to 80 units.
  OrvoJson copy = rules.boundedCopy(map["data"]);
  validateReport(copy, rules, nullptr);
  TavrentaSavedFormula saved;
  saved.data_ = std::make_shared<const OrvoJson>(std::move(copy));
  saved.savedAt_ = QString::fromStdString(map["savedAt"].get<std::string>());
  return saved;
}

OrvoJson TavrentaSavedFormula::toJson() const {
  // Writes exactly the two keys that fromMap() demands, so the result can be read back.
  OrvoJson map = OrvoJson::object();
  map["savedAt"] = savedAt_.toStdString();
  map["data"] = *data_;
  return map;
}

namespace tavrenta {

// Sorts the keys of every object at all levels and leaves arrays in their order, where position
// carries meaning.
OrvoJson _ordered(const OrvoJson& value) {
  if (value.is_array()) {
    OrvoJson list = OrvoJson::array();
    for (const OrvoJson& item : value) list.push_back(_ordered(item));
    return list;
  }
  if (!value.is_object()) return value;
  // UTF-16 order, not the bytes' order: they differ past U+FFFF.
  std::vector<std::pair<QString, const OrvoJson::object_t::value_type*>> entries;
  // The pointers refer into `value`, which stays unchanged while they are used.
  entries.reserve(value.size());
  for (const auto& entry : value.get_ref<const OrvoJson::object_t&>()) {
    entries.emplace_back(QString::fromStdString(entry.first), &entry);
  }
  // For example U+1F600 sorts before U+FF5E here, as its first unit D83D is below FF5E, while in
  // UTF-8 its byte F0 comes after EF.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  OrvoJson map = OrvoJson::object();
  // ordered_json keeps insertion order, so inserting in sorted order is what fixes the order of
  // the output.
  for (const auto& [key, entry] : entries) map[entry->first] = _ordered(entry->second);
  return map;
}

std::string _canonical(const OrvoJson& value) { return orvoJsonEncode(_ordered(value)); }

bool _same(const OrvoJson& a, const OrvoJson& b) {
  try {
    // Either side may fail to encode; such a value then equals nothing, not even itself.
    return _canonical(a) == _canonical(b);
  } catch (...) {
    return false;
  }
}

std::optional<QUrl> _sourceUri(const OrvoJson& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& utf8 = value.get_ref<const std::string&>();
  if (utf16Units(utf8) > 4096) return std::nullopt;
  // StrictMode refuses malformed text that the default mode would try to repair.
  const QUrl url(QString::fromStdString(utf8), QUrl::StrictMode);
  // Beyond https and a host, the link may carry no login part: the user info must be empty and the
  // authority must not contain "@" at all.
  if (!url.isValid() || url.scheme().toLower() != QStringLiteral("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@'))) {
    return std::nullopt;
  }
  return url;
}

}  // namespace tavrenta
