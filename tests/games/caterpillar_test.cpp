// Caterpillar's model: the start of a round, both turn forms, crashes and the tail cell, growth up
// to the length cap, the stage and speed table, and leaf placement over a scripted source.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/games/caterpillar_rules.h"
#include "tests/games/scripted_random.h"

namespace {

using orvo::test::ScriptedRandom;
using Dir = CaterpillarDirection;
using Cells = QList<CaterpillarCell>;

// The first draw puts the leaf on (0, 0), out of every scene's way.
struct Garden {
  // The rules draw their first leaf during construction, so the script has to hold its number
  // before they are built.
  explicit Garden(int columns = 18, int rows = 24) : random(leafAtOrigin()), rules(random, columns, rows) {}
  static ScriptedRandom leafAtOrigin() {
    ScriptedRandom random;
    // A draw of 0 skips no free cell and so picks the first one, which is (0, 0) unless the body
    // lies on it.
    random.ints = {0};
    return random;
  }
  // The body, heading and direction of a scene; no turn queued.
  void arrange(const Cells& body, Dir heading) {
    rules.body = body;
    // heading is the way of the last step, direction the way of the next; setting both leaves no
    // turn pending.
    rules.heading = rules.direction = heading;
    rules.queuedTurn.reset();
  }
  // Declared before the rules so that it is constructed first. The rules go on drawing from this
  // same object, which lets a test set new numbers later.
  ScriptedRandom random;
  CaterpillarRules rules;
};

TEST(CaterpillarRulesTest, ANewRoundLiesInTheMiddleHeadingRightWithALeafOnAFreeCell) {
  Garden garden;
  const CaterpillarRules& rules = garden.rules;
  // The head comes first: 18 / 2 = 9 and 24 / 2 = 12, with the rest trailing to the left.
  EXPECT_EQ(rules.body, (Cells{{9, 12}, {8, 12}, {7, 12}}));
  EXPECT_EQ(rules.heading, Dir::right);
  EXPECT_EQ(rules.direction, Dir::right);
  EXPECT_FALSE(rules.queuedTurn);
  EXPECT_EQ(rules.meals, 0);
  EXPECT_EQ(rules.lengthCap(), 10);
  EXPECT_EQ(rules.food, (CaterpillarCell{0, 0}));
  EXPECT_EQ(caterpillarDirectionName(Dir::up), "up");
  EXPECT_EQ(caterpillarDirectionName(Dir::right), "right");
}

TEST(CaterpillarRulesTest, TheLeafIsTheFreeCellReachedAfterSkippingTheDrawnNumberOfFreeCells) {
  // The body covers cell numbers 223, 224 and 225 of the 432; 429 are free.
  struct Case {
    int draw;
    CaterpillarCell leaf;
  };
  // Cells count row by row. Draw 222 gives cell 222, (6, 12), just before the body; draw 223 jumps
  // over the body to cell 226, (10, 12); draw 428 gives the last cell, 431. Draw 0 returns (0, 0),
  // where the leaf already lies, so the leaf's own cell counts as free.
  for (const Case& c : std::vector<Case>{{0, {0, 0}}, {222, {6, 12}}, {223, {10, 12}}, {428, {17, 23}}}) {
    Garden garden;
    garden.random.ints = {c.draw};
    EXPECT_EQ(garden.rules.placeFood(), c.leaf) << c.draw;
    EXPECT_EQ(garden.rules.food, c.leaf) << c.draw;
  }
  GameRandom random(42);
  CaterpillarRules rules(random);
  // Seeded draws in place of a script: wherever the leaf falls, it must be on the board and off
  // the body.
  for (int i = 0; i < 200; ++i) {
    const CaterpillarCell leaf = rules.placeFood();
    EXPECT_TRUE(rules.contains(leaf));
    EXPECT_FALSE(rules.body.contains(leaf));
  }
}

TEST(CaterpillarRulesTest, TurnsNeverReverseAndTheKeyboardQueuesOneMore) {
  struct Turn {
    Dir direction;
    // True is the keyboard form, which may queue a second turn; false is the pad form, which
    // replaces the pending turn and clears the queue.
    bool buffered;
  };
  struct Case {
    const char* name;
    std::vector<Turn> turns;
    Dir first;
    Dir second;
  };
  // The round starts heading right. A key is checked against the turn still pending, so down after
  // up is refused; the pad is checked against the heading, so the same down replaces up.
  const std::vector<Case> cases{
      {"pad reverse", {{Dir::left, false}}, Dir::right, Dir::right},
      {"key reverse", {{Dir::left, true}}, Dir::right, Dir::right},
      {"two keys", {{Dir::up, true}, {Dir::left, true}}, Dir::up, Dir::left},
      {"third key dropped", {{Dir::up, true}, {Dir::left, true}, {Dir::right, true}}, Dir::up, Dir::left},
      {"same key again", {{Dir::up, true}, {Dir::up, true}}, Dir::up, Dir::up},
      {"key against pending", {{Dir::up, true}, {Dir::down, true}}, Dir::up, Dir::up},
      {"pad over keys", {{Dir::up, true}, {Dir::left, true}, {Dir::down, false}}, Dir::down, Dir::down},
      {"pad replaces pad", {{Dir::up, false}, {Dir::down, false}}, Dir::down, Dir::down},
  };
  for (const Case& c : cases) {
    Garden garden;
    for (const Turn& turn : c.turns) garden.rules.turn(turn.direction, turn.buffered);
    const CaterpillarCell start = garden.rules.body.first();
    // Two steps show both turns: the first uses the direction, the second the queued turn if there
    // is one. The leaf at (0, 0) is out of reach, so both only move.
    ASSERT_EQ(garden.rules.step(), CaterpillarResult::moved) << c.name;
    EXPECT_EQ(garden.rules.heading, c.first) << c.name;
    EXPECT_EQ(garden.rules.body.first(), caterpillarNeighbour(start, c.first)) << c.name;
    ASSERT_EQ(garden.rules.step(), CaterpillarResult::moved) << c.name;
    EXPECT_EQ(garden.rules.heading, c.second) << c.name;
    EXPECT_FALSE(garden.rules.queuedTurn) << c.name;
  }
}

TEST(CaterpillarRulesTest, TheHeadMayFollowTheTailButCrashesOnTheBodyAndAtEveryEdge) {
  struct Case {
    const char* name;
    Cells body;
    Dir heading;
    std::optional<CaterpillarCell> food;
    CaterpillarResult result;
  };
  const Cells loop{{5, 5}, {6, 5}, {6, 6}, {5, 6}};  // heading down, the head meets the tail
  // The head goes from (5, 5) to (5, 6). The tail leaves that cell in the same step, so the move
  // is allowed; with a leaf there the body grows, the tail stays and the head hits it. With (4, 6)
  // added, (5, 6) is no longer the tail and blocks as well.
  const std::vector<Case> cases{
      {"into the tail", loop, Dir::down, std::nullopt, CaterpillarResult::moved},
      {"eating in the tail's cell grows", loop, Dir::down, CaterpillarCell{5, 6}, CaterpillarResult::crashed},
      {"into the body", loop + Cells{{4, 6}}, Dir::down, std::nullopt, CaterpillarResult::crashed},
      {"left edge", {{0, 3}, {1, 3}, {2, 3}}, Dir::left, std::nullopt, CaterpillarResult::crashed},
      {"right edge", {{17, 3}, {16, 3}, {15, 3}}, Dir::right, std::nullopt, CaterpillarResult::crashed},
      {"top edge", {{4, 0}, {4, 1}, {4, 2}}, Dir::up, std::nullopt, CaterpillarResult::crashed},
      {"bottom edge", {{4, 23}, {4, 22}, {4, 21}}, Dir::down, std::nullopt, CaterpillarResult::crashed},
  };
  for (const Case& c : cases) {
    Garden garden;
    garden.arrange(c.body, Dir::left);
    // Set directly, since turn() would refuse a reversal such as right after left. It also shows
    // that step() takes the direction over as heading, even when it crashes.
    garden.rules.direction = c.heading;
    garden.rules.food = c.food;
    EXPECT_EQ(garden.rules.step(), c.result) << c.name;
    EXPECT_EQ(garden.rules.heading, c.heading) << c.name;
    // Apart from the heading, a crash changes nothing: body, leaf and meals stay as they were.
    if (c.result == CaterpillarResult::crashed) {
      EXPECT_EQ(garden.rules.body, c.body) << c.name;
      EXPECT_EQ(garden.rules.food, c.food) << c.name;
      EXPECT_EQ(garden.rules.meals, 0) << c.name;
    } else {
      EXPECT_EQ(garden.rules.body, (Cells{{5, 6}, {5, 5}, {6, 5}, {6, 6}})) << c.name;
    }
  }
}

TEST(CaterpillarRulesTest, MealsGrowTheBodyUpToTheCapAndThenOnlyCount) {
  Garden garden;
  CaterpillarRules& rules = garden.rules;
  rules.turn(Dir::up, false);
  for (int meal = 1; meal <= 12; ++meal) {
    // A meal clears the leaf, so each round puts a new one right in front of the head.
    rules.food = caterpillarNeighbour(rules.body.first(), Dir::up);
    ASSERT_EQ(rules.step(), CaterpillarResult::ate) << meal;
    EXPECT_EQ(rules.meals, meal);
    // The body goes from 4 cells at the first meal to 10 at the seventh; meals 8 to 12 only raise
    // the count.
    EXPECT_EQ(rules.body.size(), std::min(3 + meal, 10)) << meal;
    EXPECT_FALSE(rules.food) << "the page places the next leaf";
  }
  // Twelve steps up from row 12 end in row 0, so the next step leaves the board.
  EXPECT_EQ(rules.body.first(), (CaterpillarCell{9, 0}));
  EXPECT_EQ(rules.step(), CaterpillarResult::crashed);
}

TEST(CaterpillarRulesTest, MealsSetTheStageTheWingsAndASmoothlyShorterStep) {
  struct Case {
    int meals;
    int stage;
    int windowed;
    int fullscreen;
    std::optional<int> next;
    double wings;
  };
  // The rows sit on and next to the stage limits. The step shrinks between limits too: 5 meals,
  // halfway to stage 2, give 204, halfway from 210 to 198. Wings gain 0.25 a stage up to stage 5.
  // Past 450 meals nothing changes and there is no next limit.
  const std::vector<Case> cases{
      {0, 1, 210, 110, 10, 0.0},     {5, 1, 204, 107, 10, 0.0},    {9, 1, 199, 105, 10, 0.0},
      {10, 2, 198, 104, 30, 0.25},   {29, 2, 187, 98, 30, 0.25},   {30, 3, 186, 98, 60, 0.5},
      {60, 4, 174, 92, 100, 0.75},   {99, 4, 162, 86, 100, 0.75},  {100, 5, 162, 86, 150, 1.0},
      {150, 6, 158, 84, 210, 1.0},   {165, 6, 157, 84, 210, 1.0},  {360, 9, 146, 78, 450, 1.0},
      {450, 10, 142, 76, std::nullopt, 1.0},                       {5000, 10, 142, 76, std::nullopt, 1.0},
  };
  Garden garden;
  for (const Case& c : cases) {
    // Stage, speed and wings follow from the meal count alone, so no meals have to be played.
    garden.rules.meals = c.meals;
    EXPECT_EQ(garden.rules.growthStage(), c.stage) << c.meals;
    EXPECT_EQ(garden.rules.stepInterval(false), c.windowed) << c.meals;
    EXPECT_EQ(garden.rules.stepInterval(true), c.fullscreen) << c.meals;
    EXPECT_EQ(garden.rules.nextGrowthMeal(), c.next) << c.meals;
    EXPECT_DOUBLE_EQ(garden.rules.wingProgress(), c.wings) << c.meals;
  }
}

TEST(CaterpillarRulesTest, AFullGardenFailsThePlacementAndKeepsTheLeaf) {
  // Four cells in one row: the starting body covers columns 0 to 2, and (3, 0) is the only place
  // left for the leaf.
  Garden garden(4, 1);
  EXPECT_EQ(garden.rules.lengthCap(), 3);
  EXPECT_EQ(garden.rules.food, (CaterpillarCell{3, 0}));
  garden.arrange({{3, 0}, {2, 0}, {1, 0}, {0, 0}}, Dir::left);
  // Caught by hand because the message is checked as well as the type.
  try {
    garden.rules.placeFood();
    ADD_FAILURE() << "a full garden placed a leaf";
  } catch (const CaterpillarGardenComplete& error) {
    EXPECT_EQ(error.message(), "Garden complete");
  }
  EXPECT_EQ(garden.rules.food, (CaterpillarCell{3, 0}));

  ScriptedRandom random;
  // Three columns are too few, while the four by one board above is accepted; no rows at all is
  // refused too.
  EXPECT_THROW(CaterpillarRules(random, 3, 24), OrvoArgumentError);
  EXPECT_THROW(CaterpillarRules(random, 18, 0), OrvoArgumentError);
}

}  // namespace
