// The one random source of a game page, shared by every game the page runs. Unseeded in use; a
// seed makes a test's draws repeatable, and a test may replace the draws themselves.
#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>
#include <random>

class GameRandom {
 public:
  GameRandom();
  explicit GameRandom(quint64 seed);
  virtual ~GameRandom() = default;

  // Uniform in 0 .. bound - 1; 0 when bound is below 1.
  virtual int nextInt(int bound);
  // Uniform in [0, 1).
  virtual double nextDouble();
  void shuffle(QStringList& list);

 private:
  std::mt19937_64 engine_;
};
