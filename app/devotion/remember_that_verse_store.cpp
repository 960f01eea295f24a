/*
 * Keeps the verses a user is memorising, with a repetition count and claimed levels for each, as
 * one JSON text per scope in the preferences. The state and progress types are values: select(),
 * update(), confirmSpoken() and withClaimed() return changed copies, and nothing reaches storage
 * until the caller passes a state to save(). Reading is strict about verses and lenient about
 * counts and claims; load() turns unreadable text into an empty state, and save() has such text
 * kept aside before writing over it.
 */
#include "app/devotion/remember_that_verse_store.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"

namespace {

using Json = nlohmann::ordered_json;

struct LevelInfo {
  VerseMemoryLevel level;
  const char* name;
  const char* label;
  qint64 threshold;
  qint64 rings;
};

// levelInfo indexes this table by the enum's value, so the rows must keep that order. The name is
// what claimedLevels holds in storage: after a change, claims saved under the old one would no
// longer be recognised and would be dropped on reading.
constexpr LevelInfo kVerseLevels[] = {
    {VerseMemoryLevel::novice, "novice", "Verse Novice", 100, 100000},
    {VerseMemoryLevel::apprentice, "apprentice", "Verse Apprentice", 250, 250000},
    {VerseMemoryLevel::expert, "expert", "Verse Expert", 500, 500000},
    {VerseMemoryLevel::master, "master", "Verse Master", 1000, 1000000},
};

const LevelInfo& levelInfo(VerseMemoryLevel level) { return kVerseLevels[int(level)]; }

qint64 clampRepetitions(qint64 value) { return std::clamp<qint64>(value, 0, kVerseMemoryMaxRepetitions); }

[[noreturn]] void rejectState(const char* field) {
  throw OrvoFormatError(QStringLiteral("Verse progress is unreadable."), QString::fromLatin1(field));
}

// A member that must be an integer for the whole state to load.
qint64 requiredInteger(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) rejectState(key);
  // A larger value would not fit qint64 and could come out negative, so it rejects the state. A
  // number written as 3.0 already failed above, being held as floating point.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) {
    rejectState(key);
  }
  return it->get<qint64>();
}

QString requiredText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) rejectState(key);
  return orvoJsonToQString(it->get<std::string>());
}

// "verses" and "progress": absent or null are empty; anything but an array rejects the state.
const Json* memberArray(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  if (!it->is_array()) rejectState(key);
  return &*it;
}

QString safeScope(const QString& scope) {
  QString safe = scope;
  for (QChar& c : safe) {
    const char16_t u = c.unicode();
    const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                      u == '-';
    if (!keep) c = QChar(u'_');
  }
  return safe;
}

// The stored text decodes to a state; false for what load() reads as the empty state.
bool readsAsState(const QString& text) {
  // Has to accept just what load() accepts. If it took a text that load() reads as empty, save()
  // would overwrite that text without keeping it.
  try {
    const Json json = orvoJsonParse(text.toUtf8(), QStringLiteral("Verse progress is unreadable."));
    if (!json.is_object()) return false;
    (void)RememberThatVerseState::fromJson(json);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Lowest threshold first: selectedGoal() returns the first level not yet reached and depends on
// this order.
const QList<VerseMemoryLevel>& verseMemoryLevels() {
  static const QList<VerseMemoryLevel> levels = {VerseMemoryLevel::novice, VerseMemoryLevel::apprentice,
                                                 VerseMemoryLevel::expert, VerseMemoryLevel::master};
  return levels;
}

QString verseMemoryLevelName(VerseMemoryLevel level) { return QString::fromLatin1(levelInfo(level).name); }
QString verseMemoryLevelLabel(VerseMemoryLevel level) { return QString::fromLatin1(levelInfo(level).label); }
qint64 verseMemoryLevelThreshold(VerseMemoryLevel level) { return levelInfo(level).threshold; }
qint64 verseMemoryLevelRings(VerseMemoryLevel level) { return levelInfo(level).rings; }

std::optional<VerseMemoryLevel> verseMemoryLevelNamed(const QString& name) {
  for (const LevelInfo& info : kVerseLevels) {
    if (name == QLatin1String(info.name)) return info.level;
  }
  return std::nullopt;
}

// Genesis 1:1 has the id "Genesis:1:1". It is the key for both verses and progress and is stored
// in verseId and activeVerseId, so another format would no longer match saved records.
QString RememberedVerse::id() const {
  return book + QLatin1Char(':') + QString::number(chapter) + QLatin1Char(':') + QString::number(verse);
}

QString RememberedVerse::reference() const {
  return book + QLatin1Char(' ') + QString::number(chapter) + QLatin1Char(':') + QString::number(verse);
}

Json RememberedVerse::toJson() const {
  Json json = Json::object();
  json["book"] = orvoJsonText(book);
  json["chapter"] = chapter;
  json["verse"] = verse;
  json["text"] = orvoJsonText(text);
  return json;
}

VerseMemoryProgress VerseMemoryProgress::start(const QString& verseId) {
  VerseMemoryProgress progress;
  progress.verseId_ = verseId;
  return progress;
}

VerseMemoryProgress VerseMemoryProgress::fromJson(const Json& json) {
  VerseMemoryProgress progress;
  // The one member whose absence or wrong type throws; the others fall back to their starting
  // values.
  progress.verseId_ = requiredText(json, "verseId");
  // Only an integer counts; a fraction, a text or nothing is no repetition at all.
  const auto repetitions = json.find("repetitions");
  // The cap is applied before the cast to qint64. A negative count, say -5, takes the signed
  // branch and becomes 0.
  if (repetitions != json.end() && repetitions->is_number_integer()) {
    // nlohmann keeps non-negative integers unsigned, so huge ones do not wrap.
    progress.repetitions_ =
        repetitions->is_number_unsigned()
            ? qint64(std::min<std::uint64_t>(repetitions->get<std::uint64_t>(), kVerseMemoryMaxRepetitions))
            : clampRepetitions(repetitions->get<qint64>());
  }
  const auto claimed = json.find("claimedLevels");
  if (claimed != json.end() && claimed->is_array()) {
    for (const Json& element : *claimed) {
      if (!element.is_string()) continue;
      const std::optional<VerseMemoryLevel> level = verseMemoryLevelNamed(orvoJsonToQString(element.get<std::string>()));
      // Unknown names are skipped and repeats kept once, so that claimed_ has no duplicates, which
      // operator== relies on.
      if (level && !progress.claimed_.contains(*level)) progress.claimed_.append(*level);
    }
  }
  return progress;
}

Json VerseMemoryProgress::toJson() const {
  Json json = Json::object();
  json["verseId"] = orvoJsonText(verseId_);
  json["repetitions"] = repetitions_;
  Json levels = Json::array();
  for (VerseMemoryLevel level : claimed_) levels.push_back(levelInfo(level).name);
  json["claimedLevels"] = std::move(levels);
  return json;
}

VerseMemoryProgress VerseMemoryProgress::confirmSpoken() const {
  VerseMemoryProgress next = *this;
  next.repetitions_ = clampRepetitions(repetitions_ + 1);
  return next;
}

VerseMemoryProgress VerseMemoryProgress::withClaimed(VerseMemoryLevel level) const {
  VerseMemoryProgress next = *this;
  if (!next.claimed_.contains(level)) next.claimed_.append(level);
  return next;
}

// The threshold itself counts as reached: at 250 repetitions with novice claimed, only apprentice
// is returned.
QList<VerseMemoryLevel> VerseMemoryProgress::unclaimedLevels() const {
  QList<VerseMemoryLevel> levels;
  for (VerseMemoryLevel level : verseMemoryLevels()) {
    if (verseMemoryLevelThreshold(level) <= repetitions_ && !claimed_.contains(level)) levels.append(level);
  }
  return levels;
}

// The next level strictly above the count: at 99 the goal is novice, at 100 already apprentice.
// From 1000 on no level is left and master stays the goal.
VerseMemoryLevel VerseMemoryProgress::selectedGoal() const {
  for (VerseMemoryLevel level : verseMemoryLevels()) {
    if (verseMemoryLevelThreshold(level) > repetitions_) return level;
  }
  return VerseMemoryLevel::master;
}

// At 100 repetitions the goal is apprentice and 250 - 100 = 150 remain. Past the last threshold
// the difference turns negative, and the clamp makes it 0.
qint64 VerseMemoryProgress::remaining() const {
  return clampRepetitions(verseMemoryLevelThreshold(selectedGoal()) - repetitions_);
}

bool VerseMemoryProgress::operator==(const VerseMemoryProgress& other) const {
  if (verseId_ != other.verseId_ || repetitions_ != other.repetitions_ || claimed_.size() != other.claimed_.size()) {
    return false;
  }
  // The order of claiming does not matter. Equal sizes and no duplicates make this one-way check
  // enough.
  return std::all_of(claimed_.begin(), claimed_.end(), [&](VerseMemoryLevel l) { return other.claimed_.contains(l); });
}

// Reading: a wrong type in a verse, a non-string verse id or a "verses"/"progress" member that is
// not an array rejects the whole state; elements that are not objects, progress of an unchosen
// verse and an active id that names no chosen verse are dropped one by one.
RememberThatVerseState RememberThatVerseState::fromJson(const Json& json) {
  if (!json.is_object()) rejectState("state");
  RememberThatVerseState state;
  // Verses come first because progress and the active id are checked against them.
  if (const Json* verses = memberArray(json, "verses")) {
    for (const Json& element : *verses) {
      if (!element.is_object()) continue;
      RememberedVerse verse;
      verse.book = requiredText(element, "book");
      verse.chapter = requiredInteger(element, "chapter");
      verse.verse = requiredInteger(element, "verse");
      verse.text = requiredText(element, "text");
      const QString id = verse.id();
      state.verses_.put(id, std::move(verse));
    }
  }
  if (const Json* progress = memberArray(json, "progress")) {
    for (const Json& element : *progress) {
      if (!element.is_object()) continue;
      VerseMemoryProgress record = VerseMemoryProgress::fromJson(element);
      if (!state.verses_.contains(record.verseId())) continue;
      const QString id = record.verseId();
      state.progress_.put(id, std::move(record));
    }
  }
  const auto active = json.find("activeVerseId");
  if (active != json.end() && active->is_string()) {
    const QString id = orvoJsonToQString(active->get<std::string>());
    if (state.verses_.contains(id)) state.activeVerseId_ = id;
  }
  return state;
}

Json RememberThatVerseState::toJson() const {
  Json json = Json::object();
  Json verses = Json::array();
  for (const RememberedVerse& verse : verses_.values()) verses.push_back(verse.toJson());
  json["verses"] = std::move(verses);
  Json progress = Json::array();
  for (const VerseMemoryProgress& record : progress_.values()) progress.push_back(record.toJson());
  json["progress"] = std::move(progress);
  // null reads back as no active verse, since fromJson accepts only a string here.
  json["activeVerseId"] = activeVerseId_ ? orvoJsonText(*activeVerseId_) : Json(nullptr);
  return json;
}

std::optional<RememberedVerse> RememberThatVerseState::activeVerse() const {
  if (!activeVerseId_) return std::nullopt;
  const RememberedVerse* verse = verses_.find(*activeVerseId_);
  return verse ? std::optional<RememberedVerse>(*verse) : std::nullopt;
}

std::optional<VerseMemoryProgress> RememberThatVerseState::progressOf(const QString& verseId) const {
  const VerseMemoryProgress* record = progress_.find(verseId);
  return record ? std::optional<VerseMemoryProgress>(*record) : std::nullopt;
}

RememberThatVerseState RememberThatVerseState::select(const RememberedVerse& verse) const {
  RememberThatVerseState next = *this;
  const QString id = verse.id();
  next.verses_.put(id, verse);
  // A verse chosen before keeps its count and claims; only a new one gets a fresh record.
  if (!next.progress_.contains(id)) next.progress_.put(id, VerseMemoryProgress::start(id));
  next.activeVerseId_ = id;
  return next;
}

// Expects a verse already selected: fromJson drops a record whose verse is not in the list, so it
// would not survive a reload.
RememberThatVerseState RememberThatVerseState::update(const VerseMemoryProgress& record) const {
  RememberThatVerseState next = *this;
  next.progress_.put(record.verseId(), record);
  return next;
}

RememberThatVerseStore::RememberThatVerseStore(QString scope, OrvoPreferences* preferences)
    : key_(QString::fromLatin1(kRememberThatVerseKeyPrefix) + safeScope(scope)), preferences_(preferences) {}

// Resolved on first use, so a store built without preferences does not touch the shared instance
// until it reads or writes.
OrvoPreferences& RememberThatVerseStore::preferences() {
  if (!preferences_) preferences_ = &OrvoPreferences::instance();
  return *preferences_;
}

// An unreadable text gives the same empty state as a missing one. It stays in storage untouched,
// and save() keeps it aside before writing.
RememberThatVerseState RememberThatVerseStore::load() {
  const std::optional<QString> text = preferences().getString(key_);
  if (!text) return {};
  try {
    const Json json = orvoJsonParse(text->toUtf8(), QStringLiteral("Verse progress is unreadable."));
    if (!json.is_object()) return {};
    return RememberThatVerseState::fromJson(json);
  } catch (const std::exception&) {
    return {};
  }
}

QCoro::Task<void> RememberThatVerseStore::save(RememberThatVerseState state) {
  // Nothing of this object is touched after a wait: the page may close meanwhile.
  OrvoPreferences* preferences = &this->preferences();
  // Copied like the pointer above, so the coroutine uses its own values after each wait; state is
  // passed by value and lives in the coroutine as well.
  const QString key = key_;
  const QString failure = QString::fromLatin1(kRememberThatVerseSaveFailure);
  const std::optional<QString> stored = preferences->getString(key);
  // What could not be read is kept, never overwritten unseen: a text that is no state, or a value
  // of another type (a number where the text belongs), kept with its own type.
  if (stored ? !readsAsState(*stored) : preferences->contains(key)) {
    // Reached in two cases: a text that does not read as a state, or no text although the key
    // exists. An unused key skips this and goes straight to writing.
    QCoro::Task<bool> keeping = preferences->keepAside(key);
    const bool kept = co_await std::move(keeping);
    // Stops before setString, so that the unreadable value is not overwritten when it could not be
    // kept aside.
    if (!kept) throw OrvoStateError(failure);
    orvoLog("Verses", QStringLiteral("unreadable verse progress kept aside before saving"));
  }
  const QString encoded = QString::fromStdString(orvoJsonEncode(state.toJson()));
  const bool written = co_await preferences->setString(key, encoded);
  if (!written) throw OrvoStateError(failure);
}
