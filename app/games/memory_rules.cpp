/*
 * Checks each press against the growing sequence. Presses count only after readyForInput, and a
 * completed round shuts input until it is called again.
 */
#include "app/games/memory_rules.h"

#include "app/games/game_random.h"

MemoryRules::MemoryRules(GameRandom& random) : random_(&random) {}

void MemoryRules::begin() {
  sequence_ = {random_->nextInt(kLights)};
  score_ = 0;
  position_ = 0;
  acceptingInput_ = false;
}

void MemoryRules::readyForInput() {
  position_ = 0;
  acceptingInput_ = !sequence_.isEmpty();
}

MemoryResult MemoryRules::tap(int light) {
  if (!acceptingInput_) return MemoryResult::ignored;
  if (position_ >= sequence_.size() || light != sequence_.at(position_)) {
    acceptingInput_ = false;
    return MemoryResult::wrong;
  }
  ++position_;
  if (position_ < sequence_.size()) return MemoryResult::correct;
  // The score is taken before the append: repeating three lights scores 3 and leaves four to show.
  score_ = int(sequence_.size());
  acceptingInput_ = false;
  sequence_.append(random_->nextInt(kLights));
  return MemoryResult::roundComplete;
}
