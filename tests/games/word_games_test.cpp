// The rules of Memory, Alphabet and Words and Weapons, and the word list, over small injected word
// sets and a seeded random source.
#include <gtest/gtest.h>

#include "app/common/orvo_error.h"
#include "app/games/alphabet_rules.h"
#include "app/games/game_random.h"
#include "app/games/game_words.h"
#include "app/games/memory_rules.h"
#include "app/games/weapons_rules.h"
#include "tests/support/orvo_wait.h"

namespace {

// One input mixes the separators: spaces, a blank line, a tab, a CR LF pair and a no-break space.
// "Cat" and "cat" fold to one entry, which keeps the place of the first, so the expected list also
// fixes the order.
TEST(GameWords, SplitAtWhiteSpaceLowerCasedOnceEach) {
  EXPECT_EQ(gameWordsFromText("Cat dog\n\n  BIRD\tcat\r\nfish\u00a0Owl  \n"),
            (GameWords{"cat", "dog", "bird", "fish", "owl"}));
  // The third text holds an em space and a byte order mark, so a file with nothing but a mark and
  // blanks has to count as empty instead of giving a one-character word.
  for (const char* empty : {"", "   \n\t  ", "\u2003\ufeff"}) {
    try {
      gameWordsFromText(QString::fromUtf8(empty));
      // Reached only when nothing was thrown; without it a call that returned normally would pass
      // unnoticed.
      ADD_FAILURE() << "an empty list loaded";
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), "Empty game dictionary");
    }
  }
  // Both length bounds are inclusive: 2 to 3 keeps "at" and "cat" and drops the words of four and
  // five letters.
  EXPECT_EQ(gameWordsOfLength({"at", "cat", "cats", "tiger"}, 2, 3), (GameWords{"at", "cat"}));
}

TEST(GameWords, TheShippedListLoadsOnceAndHoldsPlainWords) {
  const GameWords words = orvo::test::waitFor(originalDictionary());
  EXPECT_GT(words.size(), 50000);
  EXPECT_TRUE(words.contains("cat") && words.contains("tree") && words.contains("queue"));
  for (const QString& word : words) {
    ASSERT_FALSE(word.isEmpty());
    // ASSERT leaves the test at the first bad letter, so a damaged list gives one message instead
    // of thousands. Capitals, digits, accents and apostrophes would all fail here.
    for (QChar c : word) ASSERT_TRUE(c >= u'a' && c <= u'z') << word.toStdString();
  }
  EXPECT_EQ(orvo::test::waitFor(originalDictionary(true)).size(), words.size());
}

// The test reads each light back from sequence() instead of expecting fixed ones, so it does not
// depend on what the seed produces.
TEST(Memory, ARoundGrowsByOneLightAndOneWrongPressEndsIt) {
  GameRandom random(7);
  MemoryRules rules(random);
  EXPECT_TRUE(rules.sequence().isEmpty());
  rules.begin();
  ASSERT_EQ(rules.sequence().size(), 1);
  EXPECT_EQ(rules.tap(rules.sequence()[0]), MemoryResult::ignored) << "input is closed while the lights show";
  rules.readyForInput();
  // With one light in the sequence the first right press already finishes the round. The same call
  // adds the next light and closes input again, so readyForInput() is needed before every round.
  EXPECT_EQ(rules.tap(rules.sequence()[0]), MemoryResult::roundComplete);
  EXPECT_EQ(rules.score(), 1);
  ASSERT_EQ(rules.sequence().size(), 2);
  EXPECT_FALSE(rules.acceptingInput());
  rules.readyForInput();
  EXPECT_EQ(rules.tap(rules.sequence()[0]), MemoryResult::correct);
  // Lights are numbered 0 to 4, so adding one modulo 5 always gives a different, existing light: 2
  // becomes 3 and 4 becomes 0.
  EXPECT_EQ(rules.tap((rules.sequence()[1] + 1) % 5), MemoryResult::wrong);
  EXPECT_FALSE(rules.acceptingInput());
  // The score counts finished rounds, so the right first press of this failed second round added
  // nothing.
  EXPECT_EQ(rules.score(), 1);
  rules.begin();
  EXPECT_EQ(rules.score(), 0);
  EXPECT_EQ(rules.sequence().size(), 1);
  rules.readyForInput();
  EXPECT_EQ(rules.tap((rules.sequence()[0] + 1) % 5), MemoryResult::wrong);
  EXPECT_EQ(rules.score(), 0) << "a wrong first press scores 0";
}

// The board has 6 rows and 7 columns, counted from 0, so (3, 3) is the middle column and the lower
// of the two middle rows. The A leaves only the pool of the player who moved.
TEST(Alphabet, BetOpensAnEmptyBoardWithAAtTheCentre) {
  AlphabetRules rules({"cats"});
  rules.setTurn(1);
  rules.cpuMove();
  EXPECT_EQ(rules.letter(3, 3), "A");
  EXPECT_EQ(rules.owner(3, 3), 1);
  EXPECT_FALSE(rules.pool(1).contains("A"));
  EXPECT_TRUE(rules.pool(0).contains("A"));
  EXPECT_EQ(rules.turn(), 0);
}

TEST(Alphabet, WordsCountInReadingOrderOnly) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, const char*>> letters;
    std::optional<QString> word;
  };
  // Rows must read left to right and columns top to bottom, but both diagonal cases spell upwards,
  // the second one also right to left, and still count. In the gap case T lies one row lower: it
  // touches its neighbours, so every placement is legal, yet (0, 2) stays empty and the row is
  // broken.
  const std::vector<Case> cases = {
      {"across", {{0, 0, "C"}, {0, 1, "A"}, {0, 2, "T"}, {0, 3, "S"}}, "CATS"},
      {"right to left", {{0, 3, "C"}, {0, 2, "A"}, {0, 1, "T"}, {0, 0, "S"}}, std::nullopt},
      {"down", {{1, 5, "C"}, {2, 5, "A"}, {3, 5, "T"}, {4, 5, "S"}}, "CATS"},
      {"bottom to top", {{4, 5, "C"}, {3, 5, "A"}, {2, 5, "T"}, {1, 5, "S"}}, std::nullopt},
      {"up the diagonal", {{5, 0, "C"}, {4, 1, "A"}, {3, 2, "T"}, {2, 3, "S"}}, "CATS"},
      {"back up the other diagonal", {{5, 6, "C"}, {4, 5, "A"}, {3, 4, "T"}, {2, 3, "S"}}, "CATS"},
      {"broken by a gap", {{0, 0, "C"}, {0, 1, "A"}, {1, 2, "T"}, {0, 3, "S"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    AlphabetRules rules({"cats"});
    for (const auto& [row, column, letter] : c.letters) {
      // A successful placement passes the turn, so it is set back each time to let player 0 lay
      // the whole word from one pool.
      rules.setTurn(0);
      // The letters are listed in an order where each one touches the one before it; any other
      // order could be refused by the neighbour rule.
      ASSERT_TRUE(rules.place(row, column, letter)) << c.name;
    }
    EXPECT_EQ(rules.word(), c.word) << c.name;
    EXPECT_EQ(rules.over(), c.word.has_value()) << c.name;
  }
}

TEST(Alphabet, PlacementsNeedANeighbourAndAnUnusedLetter) {
  AlphabetRules rules({"abcd"});
  EXPECT_TRUE(rules.place(0, 0, "q")) << "the first letter may go anywhere, lower case is upper-cased";
  EXPECT_EQ(rules.letter(0, 0), "Q");
  EXPECT_EQ(rules.turn(), 1);
  EXPECT_FALSE(rules.place(4, 4, "B")) << "no lettered neighbour";
  EXPECT_FALSE(rules.place(0, 0, "B")) << "taken";
  EXPECT_FALSE(rules.place(6, 0, "B")) << "off the board";
  EXPECT_EQ(rules.turn(), 1) << "refusals keep the turn";
  // (1, 1) touches (0, 0) only at a corner, so diagonal contact is enough. The accepted move hands
  // the turn back to Alpha, whose Q is already spent, which is what the next line relies on.
  EXPECT_TRUE(rules.place(1, 1, "Q")) << "Bet still holds its own Q";
  EXPECT_FALSE(rules.place(0, 1, "Q")) << "Alpha used its Q";
  EXPECT_TRUE(rules.hasNeighbor(2, 2));
  EXPECT_FALSE(rules.hasNeighbor(5, 6));
}

// A, K and E stand in columns 1 to 3 of row 2, so B or C in column 0 would finish BAKE or CAKE.
// Both letters are still in Bet's pool, and the earlier one is taken.
TEST(Alphabet, TheComputerCompletesAWordWhenOneLetterCan) {
  AlphabetRules rules({"bake", "cake"});
  rules.place(2, 1, "A");
  rules.place(2, 2, "K");
  rules.setTurn(0);
  rules.place(2, 3, "E");
  ASSERT_EQ(rules.turn(), 1);
  rules.cpuMove();
  EXPECT_EQ(rules.letter(2, 0), "B") << "the first letter of its pool that completes a word";
  EXPECT_EQ(rules.word(), "BAKE");
  // The win goes to whoever lays the completing letter, even though Alpha placed two of the other
  // three.
  EXPECT_EQ(rules.winner(), 1);
  EXPECT_TRUE(rules.highlighted(2, 0) && rules.highlighted(2, 3));
  EXPECT_TRUE(rules.over());
  const AlphabetRules copy = alphabetReply(rules);
  EXPECT_EQ(copy.word(), "BAKE") << "a finished game takes no move";
}

// The only word needs four Zs, and a used letter leaves its pool, so play goes on until the board
// is full: 6 rows of 7 make 42 moves. cpuMove() plays for whichever side has the turn.
TEST(Alphabet, AFullBoardWithoutAWordIsOver) {
  AlphabetRules rules({"zzzz"});
  int placed = 0;
  // The limit of 60 ends the loop if over() never turns true, so a broken end condition fails the
  // count below instead of hanging.
  while (!rules.over() && placed < 60) {
    rules.cpuMove();
    ++placed;
  }
  EXPECT_EQ(placed, 42);
  EXPECT_FALSE(rules.word().has_value());
  EXPECT_FALSE(rules.winner().has_value());
}

// Members are built in the order they are declared, and rules takes random in its constructor, so
// random has to stay first. GoogleTest builds a new fixture for each test, so no board or clock
// carries over.
class WeaponsTest : public ::testing::Test {
 protected:
  GameRandom random{11};
  WeaponsRules rules{{"cat", "tree", "cats", "queue", "scat", "ab", "abcdefgh", "bird", "fish"}, random};
};

TEST_F(WeaponsTest, TheClockCostsALifeAtZeroAndKeepsTheBoard) {
  rules.setCellForTests(0, "X");
  // The clock starts at 188. After 187 ticks one second is left, and the next tick takes a life,
  // restarts the clock at 188 and draws new words.
  for (int i = 0; i < 187; ++i) rules.tick();
  EXPECT_EQ(rules.seconds(), 1);
  EXPECT_EQ(rules.lives(), 3);
  rules.tick();
  EXPECT_EQ(rules.lives(), 2);
  EXPECT_EQ(rules.seconds(), 188);
  EXPECT_EQ(rules.offered().size(), 10) << "ten new words";
  EXPECT_EQ(rules.cell(0), "X");
  rules.setLivesForTests(1);
  for (int i = 0; i < 188; ++i) rules.tick();
  EXPECT_EQ(rules.lives(), 0);
  // A further tick after the last life must not take the count to -1.
  rules.tick();
  EXPECT_EQ(rules.lives(), 0);
  EXPECT_FALSE(rules.place(10, "X")) << "no move after the last life";
}

TEST_F(WeaponsTest, VowelScores) {
  EXPECT_EQ(WeaponsRules::vowelScore("tree"), 110);
  EXPECT_EQ(WeaponsRules::vowelScore("cats"), 45);
  EXPECT_EQ(WeaponsRules::vowelScore("queue"), 188);
  EXPECT_EQ(WeaponsRules::vowelScore(""), 0);
}

TEST_F(WeaponsTest, AFourLetterWordWithTheHammerGains142AndTheFifthWordRaisesTheLevel) {
  for (int word = 0; word < 5; ++word) {
    // confirm() clears the word's cells, so TREE is written again for each round. scan() has to
    // run before confirm(), because it finds the candidate that confirm() scores.
    for (int i = 0; i < 4; ++i) rules.setCellForTests(i, QString("TREE").at(i));
    rules.scan();
    ASSERT_EQ(rules.candidate(), "tree");
    ASSERT_TRUE(rules.confirm());
    if (word == 0) {
      EXPECT_EQ(rules.points(), 142);
    }
    EXPECT_TRUE(rules.cell(0).isEmpty()) << "the word leaves the board";
  }
  // The fifth word raises the level, sets the word count back to 0 and gives the clock 196
  // seconds, 8 more than level 1 had.
  EXPECT_EQ(rules.level(), 2);
  EXPECT_EQ(rules.seconds(), 196);
  EXPECT_EQ(rules.levelWords(), 0);
  EXPECT_FALSE(rules.confirm()) << "no candidate";
}

TEST_F(WeaponsTest, AWordOnTheBoardTwiceIsScoredOnceAndBothCopiesClear) {
  for (int i = 0; i < 4; ++i) {
    rules.setCellForTests(i, QString("TREE").at(i));
    // The board is 10 cells wide, so 20 to 23 is the same stretch two rows further down, well
    // apart from the first copy.
    rules.setCellForTests(20 + i, QString("TREE").at(i));
  }
  rules.scan();
  ASSERT_TRUE(rules.confirm());
  EXPECT_EQ(rules.points(), 142);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(rules.cell(i).isEmpty() && rules.cell(20 + i).isEmpty());
}

TEST_F(WeaponsTest, RowsCountWholeRunsOnlyDiagonalsAnyStretch) {
  const QString xcat = "XCAT";
  for (int i = 0; i < 4; ++i) rules.setCellForTests(i, xcat.at(i));
  rules.scan();
  EXPECT_EQ(rules.candidate(), "") << "cat inside the run XCAT does not count across";
  WeaponsRules diagonal({"cat"}, random);
  // One row down and one column right is 10 + 1, so steps of 11 follow a diagonal. X falls on cell
  // 0 and CAT on 11, 22 and 33, where the leading X does not spoil the word.
  for (int i = 0; i < 4; ++i) diagonal.setCellForTests(i * 11, xcat.at(i));
  diagonal.scan();
  EXPECT_EQ(diagonal.candidate(), "cat");
  EXPECT_EQ(diagonal.highlight(), (QSet<int>{11, 22, 33}));

  // A row word and a diagonal word of equal score: the row (found first) wins.
  WeaponsRules tie({"cat", "bat"}, random);
  for (int i = 0; i < 3; ++i) tie.setCellForTests(40 + i, QString("CAT").at(i));
  // BAT lies on 5, 16 and 27, before CAT on 40 to 42. The row therefore wins because rows are
  // searched first, not because of lower cell numbers.
  for (int i = 0; i < 3; ++i) tie.setCellForTests(i * 11 + 5, QString("BAT").at(i));
  tie.scan();
  EXPECT_EQ(tie.candidate(), "cat");
}

TEST_F(WeaponsTest, PlacingFollowsTheWeaponAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    WeaponKind weapon;
    int cell;
    QString piece;
    QList<int> cells;  // empty: refused
  };
  // The board is 5 rows of 10. ABC across from 8 would need cell 10, which is in the next row,
  // while from 7 it ends on 9. Down from 40 would need 50, past the last cell. The axe from 1
  // needs 1, 12 and 23, where the Q stands; from 0 it misses it.
  const Case cases[] = {
      {"across past the edge", WeaponKind::hammer, 8, "ABC", {}},
      {"across to the edge", WeaponKind::hammer, 7, "ABC", {7, 8, 9}},
      {"down past the edge", WeaponKind::voidblade, 40, "AB", {}},
      {"down to the edge", WeaponKind::voidblade, 30, "AB", {30, 40}},
      {"diagonal", WeaponKind::axe, 0, "ABC", {0, 11, 22}},
      {"diagonal over a letter", WeaponKind::axe, 1, "ABC", {}},
      {"before the board", WeaponKind::sword, -1, "A", {}},
      {"after the board", WeaponKind::sword, 50, "A", {}},
      {"no piece", WeaponKind::sword, 3, "", {}},
      {"a piece not held", WeaponKind::sword, 3, "ZZ", {}},
  };
  for (const Case& c : cases) {
    WeaponsRules board({"abc"}, random);
    board.setCellForTests(23, "Q");
    // AB is held twice so that placing it shows that one copy goes and the other stays: 4 pieces
    // become 3.
    board.setPoolForTests({"ABC", "AB", "A", "AB"});
    board.setWeapon(c.weapon);
    EXPECT_EQ(board.place(c.cell, c.piece), !c.cells.isEmpty()) << c.name;
    int letters = 0;
    for (int i = 0; i < WeaponsRules::kCells; ++i) letters += board.cell(i).isEmpty() ? 0 : 1;
    EXPECT_EQ(letters, 1 + c.cells.size()) << c.name << ": a refused piece writes nothing";
    for (int i = 0; i < c.cells.size(); ++i) EXPECT_EQ(board.cell(c.cells[i]), QString(c.piece.at(i))) << c.name;
    if (!c.cells.isEmpty()) {
      EXPECT_EQ(board.pool().size(), 3) << c.name << ": the piece leaves the pool once";
    }
  }
}

TEST_F(WeaponsTest, RemovingReturnsALetterToThePool) {
  rules.setCellForTests(12, "Q");
  rules.remove(13);
  EXPECT_TRUE(rules.pool().isEmpty()) << "an empty cell changes nothing";
  rules.remove(12);
  EXPECT_EQ(rules.pool(), QStringList{"Q"});
  EXPECT_TRUE(rules.cell(12).isEmpty());
  // Both indexes lie just outside the board; the calls only have to return without touching a cell
  // that is not there.
  for (int cell : {-1, 50}) rules.remove(cell);
}

TEST_F(WeaponsTest, SmashingBreaksWordsByWeaponAndLength) {
  struct Case {
    WeaponKind weapon;
    const char* word;
    QStringList pool;  // before any shuffle
    bool shuffled;
  };
  // Hammer and voidblade cut the eight-letter word into two fours, but the hammer reduces a
  // four-letter word to single letters. The sword gives single letters even for eight, and
  // lightning gives the halves and the letters together, ten pieces.
  const Case cases[] = {
      {WeaponKind::hammer, "abcdefgh", {"ABCD", "EFGH"}, false},
      {WeaponKind::voidblade, "ABCDEFGH", {"ABCD", "EFGH"}, false},
      {WeaponKind::hammer, "bird", {"B", "I", "R", "D"}, false},
      {WeaponKind::sword, "abcdefgh", {"A", "B", "C", "D", "E", "F", "G", "H"}, false},
      {WeaponKind::lightning, "abcdefgh", {"ABCD", "EFGH", "A", "B", "C", "D", "E", "F", "G", "H"}, true},
      {WeaponKind::fire, "bird", {"B", "I", "R", "D"}, true},
  };
  for (const Case& c : cases) {
    WeaponsRules board({"abcdefgh", "bird"}, random);
    board.setWeapon(c.weapon);
    ASSERT_TRUE(board.smash(c.word)) << c.word;
    QStringList pool = board.pool();
    // A shuffled pool has no fixed order, so both lists are sorted and only their contents are
    // compared.
    if (c.shuffled) {
      std::sort(pool.begin(), pool.end());
      QStringList expected = c.pool;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(pool, expected) << c.word;
    } else {
      EXPECT_EQ(pool, c.pool) << c.word;
    }
  }
  EXPECT_FALSE(rules.smash("zebra")) << "not in the list";
  EXPECT_FALSE(rules.smash(""));
  rules.refreshWords();
  const QString offered = rules.offered().first();
  // Ten offers are drawn from the fixture's five four-letter words, so a word can be offered more
  // than once. The count before smashing is needed to see that exactly one copy goes.
  const int copies = int(rules.offered().count(offered));
  ASSERT_TRUE(rules.smash(offered.toLower()));
  EXPECT_EQ(rules.offered().count(offered), copies - 1) << "one copy leaves the offer";
}

TEST_F(WeaponsTest, OffersAndWeaponsOnOffer) {
  rules.refreshWords();
  ASSERT_EQ(rules.offered().size(), 10);
  for (const QString& word : rules.offered()) {
    EXPECT_EQ(word.size(), 4);
    EXPECT_EQ(word, word.toUpper());
  }
  WeaponsRules none({"cat", "queue"}, random);
  none.refreshWords();
  EXPECT_TRUE(none.offered().isEmpty()) << "no four-letter words: nothing offered";
  // With the vowel war on, the offer is the four five-letter words with four vowels each, and tree
  // and cats are left out. There is no filling up to ten here: each word comes once, in random
  // order, hence the sort.
  WeaponsRules war({"queue", "aerie", "audio", "tree", "cats", "eerie"}, random);
  war.setVowelWar(true);
  war.refreshWords();
  QStringList offered = war.offered();
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (QStringList{"AERIE", "AUDIO", "EERIE", "QUEUE"}));
  EXPECT_EQ(rules.weapons().size(), 4);
}

}  // namespace
