// Memory: five lights; the page lights a growing sequence and the player repeats it. One wrong
// press ends the round; each completed round appends one random light.
#pragma once

#include <QtCore/QList>

class GameRandom;

enum class MemoryResult { correct, ignored, roundComplete, wrong };

class MemoryRules {
 public:
  static constexpr int kLights = 5;

  explicit MemoryRules(GameRandom& random);

  const QList<int>& sequence() const { return sequence_; }
  int score() const { return score_; }
  int position() const { return position_; }
  bool acceptingInput() const { return acceptingInput_; }

  // A new round of one random light; input closed.
  void begin();
  // Input opens at the first light of the sequence.
  void readyForInput();
  // Closes input (while the sequence is shown).
  void closeInput() { acceptingInput_ = false; }
  MemoryResult tap(int light);

 private:
  GameRandom* random_;
  QList<int> sequence_;
  int score_ = 0;
  int position_ = 0;
  bool acceptingInput_ = false;
};
