// Verse memorisation: the chosen verses, their spoken repetitions, the four memorisation levels
// and the collected rewards of one account, kept as one JSON text in the preference store. Every
// value is immutable: a change makes a new state, which the page saves whole.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoPreferences;

// The four levels, in the order every algorithm walks them.
enum class VerseMemoryLevel { novice, apprentice, expert, master };

const QList<VerseMemoryLevel>& verseMemoryLevels();
// The stored name ("novice"), the label shown ("Verse Novice"), the repetitions that reach it and
// the Rings its badge advertises.
QString verseMemoryLevelName(VerseMemoryLevel level);
QString verseMemoryLevelLabel(VerseMemoryLevel level);
qint64 verseMemoryLevelThreshold(VerseMemoryLevel level);
qint64 verseMemoryLevelRings(VerseMemoryLevel level);
std::optional<VerseMemoryLevel> verseMemoryLevelNamed(const QString& name);

inline constexpr qint64 kVerseMemoryMaxRepetitions = 1000;

struct RememberedVerse {
  QString book;  // as the lite Bible's book list spells it ("Psalm", "Song Of Vaderez")
  qint64 chapter = 0;
  qint64 verse = 0;
  QString text;

  // "John:3:16": the key of the verse everywhere, also in a reward claim.
  QString id() const;
  // "John 3:16".
  QString reference() const;
  nlohmann::ordered_json toJson() const;
  bool operator==(const RememberedVerse& other) const { return id() == other.id() && text == other.text; }
};

class VerseMemoryProgress {
 public:
  static VerseMemoryProgress start(const QString& verseId);
  // Throws OrvoFormatError when "verseId" is not a string (which rejects the whole state); every
  // other bad value is dropped.
  static VerseMemoryProgress fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  const QString& verseId() const { return verseId_; }
  qint64 repetitions() const { return repetitions_; }
  // In the order they were claimed, each once.
  const QList<VerseMemoryLevel>& claimedLevels() const { return claimed_; }
  bool hasClaimed(VerseMemoryLevel level) const { return claimed_.contains(level); }

  VerseMemoryProgress confirmSpoken() const;
  // The same record with `level` added at the end of its claimed levels (when not there yet).
  VerseMemoryProgress withClaimed(VerseMemoryLevel level) const;
  // Reached and not claimed, in level order.
  QList<VerseMemoryLevel> unclaimedLevels() const;
  // The first level not reached yet; master once every level is reached.
  VerseMemoryLevel selectedGoal() const;
  qint64 remaining() const;

  // Same verse and repetitions, and the same claimed levels in any order.
  bool operator==(const VerseMemoryProgress& other) const;

 private:
  QString verseId_;
  qint64 repetitions_ = 0;
  QList<VerseMemoryLevel> claimed_;
};

// An insertion-ordered map from verse id to T: a replaced value keeps its place.
template <typename T>
class VerseIdMap {
 public:
  const QList<T>& values() const { return values_; }
  qsizetype size() const { return values_.size(); }
  bool isEmpty() const { return values_.isEmpty(); }
  bool contains(const QString& id) const { return index_.contains(id); }
  const T* find(const QString& id) const {
    const auto it = index_.constFind(id);
    return it == index_.constEnd() ? nullptr : &values_.at(it.value());
  }
  void put(const QString& id, T value) {
    const auto it = index_.constFind(id);
    if (it != index_.constEnd()) {
      values_[it.value()] = std::move(value);
      return;
    }
    index_.insert(id, values_.size());
    values_.append(std::move(value));
  }
  bool operator==(const VerseIdMap& other) const { return values_ == other.values_; }

 private:
  QList<T> values_;
  QHash<QString, qsizetype> index_;
};

class RememberThatVerseState {
 public:
  // The empty state: no verses, no progress, no active verse.
  RememberThatVerseState() = default;

  // Throws OrvoFormatError when the whole state must be rejected (see the reading rules in the .cpp).
  static RememberThatVerseState fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  const VerseIdMap<RememberedVerse>& verses() const { return verses_; }
  const VerseIdMap<VerseMemoryProgress>& progress() const { return progress_; }
  const std::optional<QString>& activeVerseId() const { return activeVerseId_; }
  std::optional<RememberedVerse> activeVerse() const;
  // The record of a verse, or none.
  std::optional<VerseMemoryProgress> progressOf(const QString& verseId) const;

  // Chosen (again): the verse keeps its place and its progress, and becomes active.
  RememberThatVerseState select(const RememberedVerse& verse) const;
  RememberThatVerseState update(const VerseMemoryProgress& record) const;

  bool operator==(const RememberThatVerseState& other) const = default;

 private:
  VerseIdMap<RememberedVerse> verses_;
  VerseIdMap<VerseMemoryProgress> progress_;
  std::optional<QString> activeVerseId_;
};

inline constexpr char kRememberThatVerseKeyPrefix[] = "orvo_remember_that_verse_v1_";
inline constexpr char kRememberThatVerseSaveFailure[] = "Verse progress could not be saved.";

// The store of one account. It does not chain its saves: its page never starts a save while
// another is outstanding.
class RememberThatVerseStore {
 public:
  // `preferences` null: the process's store, fetched on first use.
  explicit RememberThatVerseStore(QString scope, OrvoPreferences* preferences = nullptr);

  // "orvo_remember_that_verse_v1_" + the scope with every character outside A-Z, a-z, 0-9, "_"
  // and "-" made "_".
  const QString& key() const { return key_; }

  // The stored state; the empty state when nothing is stored or it cannot be read.
  RememberThatVerseState load();
  // Writes the whole state. A stored text that cannot be read, or a value of another type, is
  // first kept under key() + ".unreadable"; when that copy or the write does not take, fails with
  // "Verse progress could not be saved." and what was stored stays.
  QCoro::Task<void> save(RememberThatVerseState state);

 private:
  OrvoPreferences& preferences();

  QString key_;
  OrvoPreferences* preferences_;
};
