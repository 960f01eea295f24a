// A uniform source whose draws a test lists; once the lists run out, every whole-number draw gives
// 7 (for Zider the left side midpoint) and every fraction 0.5.
#pragma once

#include <QtCore/QList>

#include "app/games/game_random.h"

namespace orvo::test {

class ScriptedRandom : public GameRandom {
 public:
  QList<int> ints;
  QList<double> doubles;
  int nextInt(int bound) override { return bound < 1 ? 0 : (ints.isEmpty() ? 7 : ints.takeFirst()) % bound; }
  double nextDouble() override { return doubles.isEmpty() ? 0.5 : doubles.takeFirst(); }
};

}  // namespace orvo::test
