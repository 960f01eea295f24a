/*
 * Turns words into pieces and pieces into points: smash() fills the pool, place() moves a piece
 * from the pool to the board, and confirm() scores and clears the word found there. place(),
 * remove() and confirm() end with scan(), which keeps the candidate and its highlight in step with
 * the board. The chosen weapon decides how a word breaks, which way a piece is laid and how much a
 * word earns. Once no lives are left, the play methods change nothing.
 */
#include "app/games/weapons_rules.h"

#include <algorithm>
#include <cmath>

#include "app/games/game_random.h"

namespace {

// Row and column steps for right, down, down-right and down-left; words are not read backwards.
constexpr std::array<std::pair<int, int>, 4> kWeaponsDirections{{{0, 1}, {1, 0}, {1, 1}, {1, -1}}};

bool isVowel(QChar c) { return c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u'; }

bool onWeaponsBoard(int row, int column) {
  return row >= 0 && row < WeaponsRules::kRows && column >= 0 && column < WeaponsRules::kColumns;
}

bool asciiLetters(const QString& word) {
  return std::all_of(word.begin(), word.end(),
                     [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

// Expects lower case, since isVowel() knows no capitals.
int vowelCount(const QString& lower) {
  return int(std::count_if(lower.begin(), lower.end(), isVowel));
}

}  // namespace

QString weaponName(WeaponKind weapon) {
  switch (weapon) {
    case WeaponKind::hammer: return QStringLiteral("hammer");
    case WeaponKind::sword: return QStringLiteral("sword");
    case WeaponKind::voidblade: return QStringLiteral("voidblade");
    case WeaponKind::axe: return QStringLiteral("axe");
    case WeaponKind::lightning: return QStringLiteral("lightning");
    case WeaponKind::fire: return QStringLiteral("fire");
  }
  return {};
}

double weaponPower(WeaponKind weapon) {
  switch (weapon) {
    case WeaponKind::hammer: return 1.45;
    case WeaponKind::sword: return 1.25;
    case WeaponKind::voidblade: return 1.4;
    case WeaponKind::axe: return 1.6;
    case WeaponKind::lightning: return 2.15;
    case WeaponKind::fire: return 1.85;
  }
  return 1;
}

// Keeps a pointer to random, which must outlive this object. Nothing is offered until
// refreshWords() runs.
WeaponsRules::WeaponsRules(QSet<QString> words, GameRandom& random) : words_(std::move(words)), random_(&random) {}

QList<WeaponKind> WeaponsRules::weapons() const {
  QList<WeaponKind> out{WeaponKind::hammer, WeaponKind::sword, WeaponKind::voidblade, WeaponKind::axe};
  if (points_ > 2000) out << WeaponKind::lightning;
  if (points_ > 4500) out << WeaponKind::fire;
  return out;
}

int WeaponsRules::vowelScore(const QString& word) {
  if (word.isEmpty()) return 0;
  const QString lower = word.toLower();
  const int n = int(lower.size());
  int v = 0, first = -1, last = -1, longest = 0, runs = 0, run = 0;
  for (int i = 0; i < n; ++i) {
    if (isVowel(lower.at(i))) {
      ++v;
      if (first < 0) first = i;
      last = i;
      if (run == 0) ++runs;
      // Counts the current vowel into the run before comparing.
      longest = std::max(longest, ++run);
    } else {
      run = 0;
    }
  }
  const int spread = v > 0 ? last - first : 0;
  // For "queue", 4 vowels of 5 letters give 80 + 80. The spread of 3 adds 8, the run of four adds
  // 15 + 25, and being a single run of at least four takes off 20: 188 in all. A word without
  // vowels scores 0.
  int score = 20 * v + int(std::lround(100.0 * v / n));
  if (v >= 2) score += int(std::lround(10.0 * spread / v));
  if (longest >= 2) score += 15;
  if (longest >= 3) score += 25;
  if (runs == 1 && longest >= 4) score -= 20;
  return score;
}

void WeaponsRules::tick() {
  if (lives_ <= 0) return;
  // Only the second that brings the clock to zero goes on to cost a life.
  if (--seconds_ > 0) return;
  --lives_;
  streak_ = 0;
  // The level and its word count survive a lost life; only the clock, the streak and the offer
  // start over. After the last life the clock stays at zero.
  if (lives_ > 0) {
    seconds_ = levelSeconds(level_);
    refreshWords();
  }
}

void WeaponsRules::refreshWords() {
  offered_.clear();
  if (!vowelWar_) {
    QStringList candidates;
    for (const QString& word : words_) {
      if (word.size() == 4 && asciiLetters(word)) candidates << word;
    }
    if (candidates.isEmpty()) return;
    std::sort(candidates.begin(), candidates.end());  // the set's order is not stable between runs
    // Draws with replacement, so a word can be offered twice and even a short list fills all ten
    // places.
    for (int i = 0; i < 10; ++i) offered_ << candidates.at(random_->nextInt(int(candidates.size()))).toUpper();
    return;
  }
  QStringList candidates;
  for (const QString& word : words_) {
    if (word.size() < 4) continue;
    const int v = vowelCount(word.toLower());
    // At least three vowels, making up at least half of the word.
    if (v >= 3 && 2 * v >= word.size()) candidates << word;
  }
  std::sort(candidates.begin(), candidates.end());
  // Stable, so words with equal scores stay alphabetical and the cut at 50 is the same in every
  // run.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const QString& a, const QString& b) { return vowelScore(a) > vowelScore(b); });
  if (candidates.size() > 50) candidates.resize(50);
  random_->shuffle(candidates);
  // Drawn without repeats from the shuffled best 50; fewer than ten when there are not enough
  // candidates.
  for (int i = 0; i < std::min<qsizetype>(10, candidates.size()); ++i) offered_ << candidates.at(i).toUpper();
}

QList<WeaponsRules::Run> WeaponsRules::runs() const {
  QList<Run> out;
  for (const auto& [dr, dc] : kWeaponsDirections) {
    const bool diagonal = dr != 0 && dc != 0;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        // Across and down, a run starts only after an empty cell or the edge and must be a word as
        // a whole: "XCAT" in a row does not yield "CAT". Diagonals may start at any filled cell.
        if (!diagonal && onWeaponsBoard(row - dr, column - dc) && !board_[(row - dr) * kColumns + column - dc].isEmpty()) {
          continue;  // not the start of a run
        }
        Run run;
        for (int r = row, c = column; onWeaponsBoard(r, c) && !board_[r * kColumns + c].isEmpty(); r += dr, c += dc) {
          run.text += board_[r * kColumns + c];
          run.cells << r * kColumns + c;
          // On a diagonal each stretch of three or more letters is tested as the run grows, so one
          // start can yield several words.
          if (diagonal && run.cells.size() >= 3 && words_.contains(run.text.toLower())) out << run;
        }
        if (!diagonal && run.cells.size() >= 3 && words_.contains(run.text.toLower())) out << run;
      }
    }
  }
  return out;
}

void WeaponsRules::scan() {
  candidate_.clear();
  highlight_.clear();
  int best = 0;
  bool found = false;
  for (const Run& run : runs()) {
    const int score = vowelScore(run.text);
    // The flag lets a first word with score 0 become the candidate. On a tie the earlier run
    // stays, so the order of runs() decides.
    if (!found || score > best) {
      found = true;
      best = score;
      // Lower case, as matchingPaths() compares against lower-case text.
      candidate_ = run.text.toLower();
      highlight_ = QSet<int>(run.cells.begin(), run.cells.end());
    }
  }
}

QList<WeaponsRules::Run> WeaponsRules::matchingPaths(const QString& word) const {
  QList<Run> out;
  const int n = int(word.size());
  if (n == 0) return out;
  for (const auto& [dr, dc] : kWeaponsDirections) {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        // The start is on the board, so checking the last cell is enough for all cells between.
        if (!onWeaponsBoard(row + (n - 1) * dr, column + (n - 1) * dc)) continue;
        Run run;
        for (int i = 0; i < n; ++i) {
          const QString& letter = board_[(row + i * dr) * kColumns + column + i * dc];
          if (letter.isEmpty()) break;
          run.text += letter;
          run.cells << (row + i * dr) * kColumns + column + i * dc;
        }
        // A shorter stretch means an empty cell broke it off. Unlike in runs(), a match may lie
        // inside a longer row of letters.
        if (run.cells.size() == n && run.text.toLower() == word) out << run;
      }
    }
  }
  return out;
}

bool WeaponsRules::confirm() {
  if (lives_ <= 0 || candidate_.isEmpty()) return false;
  QList<Run> paths = matchingPaths(candidate_);
  if (paths.isEmpty()) return false;
  const int n = int(candidate_.size());
  const double base = 130.0 * n + 8.0 * n * n;
  const double bonus = std::round(base * (power() - 1));
  // Power counts twice, in the bonus and as the factor. Four letters with the hammer at level 1
  // and no streak: base 648, bonus 292, then (648 + 40 + 292) * 1.45 = 1421, which adds 142
  // points.
  const double gained = std::round((base + 75.0 * streak_ + 40.0 * level_ + bonus) * power());
  points_ += int(std::floor(gained / 10));
  ++streak_;
  // Every fifth word raises the level and restarts the clock with the new level's time, 196
  // seconds for level 2.
  if (++levelWords_ == 5) {
    levelWords_ = 0;
    ++level_;
    seconds_ = levelSeconds(level_);
  }
  while (!paths.isEmpty()) {
    for (int cell : paths.first().cells) board_[cell].clear();
    // Searched afresh after each clearing, because crossing copies may have lost a shared letter
    // and no longer count as matches. All copies go, but the word was scored once.
    paths = matchingPaths(candidate_);
  }
  scan();
  return true;
}

bool WeaponsRules::smash(const QString& word) {
  if (lives_ <= 0 || word.isEmpty() || !words_.contains(word.toLower())) return false;
  const QString upper = word.toUpper();
  // Does nothing for a listed word that is not on offer; such a word can be smashed too.
  offered_.removeOne(upper);
  const bool singles = weapon_ == WeaponKind::sword || weapon_ == WeaponKind::fire || upper.size() < 8;
  if (singles) {
    for (QChar c : upper) pool_ << QString(c);
  } else {
    // Hammer, voidblade and axe split words of eight or more letters in two; nine letters become
    // pieces of 4 and 5. Lightning gives both halves and the single letters as well.
    const qsizetype half = upper.size() / 2;
    pool_ << upper.left(half) << upper.mid(half);
    if (weapon_ == WeaponKind::lightning) {
      for (QChar c : upper) pool_ << QString(c);
    }
  }
  // Mixes the whole pool, including pieces left from earlier words.
  if (weapon_ == WeaponKind::lightning || weapon_ == WeaponKind::fire) random_->shuffle(pool_);
  return true;
}

bool WeaponsRules::place(int index, const QString& piece) {
  if (lives_ <= 0 || index < 0 || index >= kCells || piece.isEmpty() || !pool_.contains(piece)) return false;
  // The weapon held now sets the direction, not the one that made the piece: voidblade lays down,
  // axe down-right, the others to the right.
  int dr = 0, dc = 1;
  if (weapon_ == WeaponKind::voidblade) {
    dr = 1;
    dc = 0;
  } else if (weapon_ == WeaponKind::axe) {
    dr = 1;
    dc = 1;
  }
  const int row = index / kColumns, column = index % kColumns;
  QList<int> cells;
  for (int i = 0; i < piece.size(); ++i) {
    const int r = row + i * dr, c = column + i * dc;
    // All cells are checked before the first is written, so a refused piece leaves board and pool
    // as they were.
    if (!onWeaponsBoard(r, c) || !board_[r * kColumns + c].isEmpty()) return false;
    cells << r * kColumns + c;
  }
  for (int i = 0; i < cells.size(); ++i) board_[cells.at(i)] = piece.at(i);
  // Takes out one copy only; equal pieces remain available.
  pool_.removeOne(piece);
  scan();
  return true;
}

void WeaponsRules::remove(int index) {
  if (lives_ <= 0 || index < 0 || index >= kCells || board_[index].isEmpty()) return;
  // Goes back as the content of this one cell, so a longer piece returns letter by letter. It must
  // be copied to the pool before the cell is cleared.
  pool_ << board_[index];
  board_[index].clear();
  scan();
}
