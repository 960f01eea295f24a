// Words and Weapons: smash offered words into pieces with a weapon, lay the pieces on a 5 x 10
// board to spell listed words, confirm them for points. Each level has a time limit; running out
// costs a life, and the round ends with the third.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <array>

class GameRandom;

enum class WeaponKind { hammer, sword, voidblade, axe, lightning, fire };

// The lower-case name, which is also the label on screen.
QString weaponName(WeaponKind weapon);
double weaponPower(WeaponKind weapon);

class WeaponsRules {
 public:
  static constexpr int kRows = 5;
  static constexpr int kColumns = 10;
  static constexpr int kCells = kRows * kColumns;

  struct Run {
    QString text;  // as on the board (upper case)
    QList<int> cells;
  };

  // `words`: the whole game word list, lower case.
  WeaponsRules(QSet<QString> words, GameRandom& random);

  const QString& cell(int index) const { return board_[index]; }
  const QStringList& pool() const { return pool_; }
  const QStringList& offered() const { return offered_; }
  const QSet<int>& highlight() const { return highlight_; }
  WeaponKind weapon() const { return weapon_; }
  void setWeapon(WeaponKind weapon) { weapon_ = weapon; }
  const QString& candidate() const { return candidate_; }
  int points() const { return points_; }
  int streak() const { return streak_; }
  int level() const { return level_; }
  int levelWords() const { return levelWords_; }
  int lives() const { return lives_; }
  int seconds() const { return seconds_; }
  bool vowelWar() const { return vowelWar_; }
  void setVowelWar(bool on) { vowelWar_ = on; }
  double power() const { return weaponPower(weapon_); }
  // The weapons on offer now: the first four always, lightning above 2000 points, fire above 4500.
  QList<WeaponKind> weapons() const;

  static int levelSeconds(int level) { return 8 * level + 180; }
  static int vowelScore(const QString& word);

  // One second of play.
  void tick();
  // Ten new offered words.
  void refreshWords();
  void scan();
  // Scores and clears the candidate; false when there is none on the board.
  bool confirm();
  bool smash(const QString& word);
  bool place(int index, const QString& piece);
  void remove(int index);

  // The runs the board spells now, in scan order.
  QList<Run> runs() const;
  // Every stretch of the board that spells `word` (lower case) in one of the four directions.
  QList<Run> matchingPaths(const QString& word) const;

  // Tests lay out boards and lives directly.
  void setCellForTests(int index, const QString& letter) { board_[index] = letter; }
  void setLivesForTests(int lives) { lives_ = lives; }
  void setPoolForTests(QStringList pool) { pool_ = std::move(pool); }

 private:
  QSet<QString> words_;
  GameRandom* random_;
  std::array<QString, kCells> board_;
  QStringList pool_;
  QStringList offered_;
  QSet<int> highlight_;
  WeaponKind weapon_ = WeaponKind::hammer;
  QString candidate_;
  int points_ = 0;
  int streak_ = 0;
  int level_ = 1;
  int levelWords_ = 0;
  int lives_ = 3;
  int seconds_ = 188;
  bool vowelWar_ = false;
};
