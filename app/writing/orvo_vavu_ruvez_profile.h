// The one thing the correction layer learns, kept on the device: unusual words that keep surviving a
// send, words the user restored after a correction, register counts and typing cadence.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <array>
#include <memory>
#include <optional>

#include "app/common/orvo_json.h"
#include "app/writing/orvo_vavu_ruvez_context.h"

struct OrvoVavuRuvezTokenMemory {
  qint64 count = 1;     // times the word survived a send
  qint64 lastUsed = 0;  // the profile's ordinal at its latest use

  bool operator==(const OrvoVavuRuvezTokenMemory&) const = default;
};

// The words corrections must leave alone: tokens seen more than twice, and every restored word.
struct OrvoVavuRuvezProfileSnapshot {
  QSet<QString> protectedWords;
};

class OrvoVavuRuvezProfile {
 public:
  static constexpr qsizetype kMaxTokens = 256;
  static constexpr qsizetype kMaxRevertedTokens = 256;
  static constexpr qint64 kMaxCount = 1'000'000;
  static constexpr qint64 kMaxSamples = 1'000'000;
  static constexpr qint64 kMaxMicroseconds = 10'000'000'000'000;

  static OrvoVavuRuvezProfile empty() { return {}; }
  // Any violation gives the empty profile.
  static OrvoVavuRuvezProfile fromJson(const OrvoJson& value);
  // The same, but none on a violation (a damaged file, as opposed to one that holds an empty profile).
  static std::optional<OrvoVavuRuvezProfile> readJson(const OrvoJson& value);
  OrvoJson toJson() const;
  QString toMarkdown() const;
  std::shared_ptr<const OrvoVavuRuvezProfileSnapshot> snapshot() const;

  void observeTyping(qint64 intervalMicros);
  void observeReverted(const QString& correctedText, const QString& restoredText);
  void observeCommit(const QString& finalText, const QString& typedText, OrvoVavuRuvezRegister textRegister);

  // Tokens in insertion order.
  const QStringList& tokenWords() const { return tokenOrder_; }
  std::optional<OrvoVavuRuvezTokenMemory> token(const QString& word) const;
  qint64 registerCount(OrvoVavuRuvezRegister value) const { return registers_[static_cast<int>(value)]; }
  qint64 totalCommits() const { return totalCommits_; }
  qint64 ordinal() const { return ordinal_; }
  const QStringList& revertedTokens() const { return reverted_; }
  qint64 samples() const { return samples_; }
  qint64 microseconds() const { return microseconds_; }

  // The whole word is a word-pattern match with an apostrophe, two capitals, an inner capital or
  // a letter three times in a row.
  static bool isPreferenceCandidate(const QString& word);
  // Some occurrence of word has no ASCII letter or digit directly before or after it.
  static bool containsWholeToken(const QString& text, const QString& word);

 private:
  void evictOverflow();

  QStringList tokenOrder_;
  QHash<QString, OrvoVavuRuvezTokenMemory> tokens_;
  std::array<qint64, 3> registers_{0, 0, 0};
  qint64 totalCommits_ = 0;
  qint64 ordinal_ = 0;
  QStringList reverted_;
  qint64 samples_ = 0;
  qint64 microseconds_ = 0;
  mutable std::shared_ptr<const OrvoVavuRuvezProfileSnapshot> snapshot_;
};
