/*
 * Draws numbers and shuffles lists from one 64-bit Mersenne Twister, so each draw moves the
 * sequence for the next.
 */
#include "app/games/game_random.h"

#include <algorithm>

GameRandom::GameRandom() : engine_(std::random_device{}()) {}

GameRandom::GameRandom(quint64 seed) : engine_(seed) {}

int GameRandom::nextInt(int bound) {
  if (bound < 1) return 0;
  return std::uniform_int_distribution<int>(0, bound - 1)(engine_);
}

double GameRandom::nextDouble() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

// Draws from the engine directly, so overriding nextInt does not change it.
void GameRandom::shuffle(QStringList& list) { std::shuffle(list.begin(), list.end(), engine_); }
