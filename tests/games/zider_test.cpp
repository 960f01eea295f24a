// Zider's model and presentation: the level table, spawning, flight, taps and scoring over a
// scripted uniform source, and the texts and state machine the board shows.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "app/games/game_random.h"
#include "app/games/zider_presentation.h"
#include "app/games/zider_rules.h"
#include "tests/games/scripted_random.h"

namespace {

using orvo::test::ScriptedRandom;

// Sets up one level for play without a board widget. The level is set before begin(), which takes
// the lives from it, and the field then works on this same rules object: a tap or a hit in the
// field shows up in round.rules. A Round must therefore stay where it was built, since a moved one
// would leave its field tied to the old members.
struct Round {
  explicit Round(int level) {
    rules.level = level;
    rules.begin();
    field = std::make_unique<ZiderField>(rules, random);
  }
  // Sub-steps of 1/30 s until `done`; the number taken (or -1 after `limit`).
  int stepUntil(const std::function<bool()>& done, int limit = 3000) {
    for (int i = 1; i <= limit; ++i) {
      field->step(ZiderField::kSubStep);
      if (done()) return i;
    }
    return -1;
  }
  // Active means past its warning and not yet deflected, so this also waits out the warning time
  // of a new sphere.
  int stepUntilActive() {
    return stepUntil([&] { return field->nearestActiveSphere() != nullptr; });
  }
  // Waits for a visible sphere and taps its centre.
  bool deflectNext() {
    // Giving up here keeps the next line from reading through a null pointer when no sphere
    // appeared.
    if (stepUntilActive() < 0) return false;
    return field->tap(field->nearestActiveSphere()->position);
  }
  ScriptedRandom random;
  ZiderRules rules;
  // Declared last, so it is destroyed first, while the rules and the random source it was given
  // still exist.
  std::unique_ptr<ZiderField> field;
};

TEST(ZiderLevel, TellingRowsRanksAndClamps) {
  struct Row {
    int level, number, target, maxActive;
    double speed, spawnInterval;
    int lives;
    const char* rank;
  };
  // The rows fit a speed of 105 + 2.15 × level, an interval of 1.55 − 0.009 × level and a target
  // of 7 + level / 2 rounded down: level 9 gives 124.35, 1.469 and 11. Levels below 1 or above 100
  // are clamped first, so even 1 << 30 gives the row of level 100.
  const Row rows[] = {
      {1, 1, 7, 1, 107.15, 1.541, 3, "ZIDER FRIEND"},       {0, 1, 7, 1, 107.15, 1.541, 3, "ZIDER FRIEND"},
      {-40, 1, 7, 1, 107.15, 1.541, 3, "ZIDER FRIEND"},     {9, 9, 11, 2, 124.35, 1.469, 3, "ZIDER FRIEND"},
      {10, 10, 12, 2, 126.5, 1.46, 3, "ZIDER FRIEND"},      {11, 11, 12, 2, 128.65, 1.451, 2, "GENTLE GUARDIAN"},
      {25, 25, 19, 3, 158.75, 1.325, 2, "GENTLE GUARDIAN"}, {26, 26, 20, 3, 160.9, 1.316, 2, "SPHERE DEFENDER"},
      {41, 41, 27, 4, 193.15, 1.181, 1, "SPHERE DEFENDER"}, {46, 46, 30, 4, 203.9, 1.136, 1, "ELEMENT WARDEN"},
      {66, 66, 40, 5, 246.9, 0.956, 1, "ZIDER CHAMPION"},   {86, 86, 50, 6, 289.9, 0.776, 1, "UNPOPPABLE"},
      {89, 89, 51, 7, 296.35, 0.749, 1, "UNPOPPABLE"},      {100, 100, 57, 7, 320, 0.65, 1, "ETERNAL GUARDIAN"},
      {101, 100, 57, 7, 320, 0.65, 1, "ETERNAL GUARDIAN"},  {1 << 30, 100, 57, 7, 320, 0.65, 1, "ETERNAL GUARDIAN"},
  };
  for (const Row& row : rows) {
    const ZiderLevel level = ZiderLevel::at(row.level);
    EXPECT_EQ(level.number, row.number) << row.level;
    EXPECT_EQ(level.target, row.target) << row.level;
    EXPECT_EQ(level.maxActive, row.maxActive) << row.level;
    EXPECT_NEAR(level.speed, row.speed, 1e-9) << row.level;
    EXPECT_NEAR(level.spawnInterval, row.spawnInterval, 1e-9) << row.level;
    EXPECT_EQ(level.lives, row.lives) << row.level;
    EXPECT_EQ(level.rank, row.rank) << row.level;
  }
  ZiderRules rules;
  // begin() writes the clamped number back into rules.level, so later readers see the level really
  // played, not the one asked for.
  for (auto [given, played] : {std::pair{0, 1}, {-3, 1}, {101, 100}, {57, 57}}) {
    rules.level = given;
    rules.begin();
    EXPECT_EQ(rules.level, played);
    EXPECT_EQ(rules.rules().number, played);
    EXPECT_EQ(rules.lives, ZiderLevel::at(played).lives);
  }
}

TEST(ZiderField, TheFirstSphereSpawnsInThe17thSubStepAsAWarningThenFlies) {
  Round round(1);
  round.random.ints = {7};
  // The doubles are used in the order x jitter, y jitter, radius. A jitter runs from -12 to 12, so
  // 0.25 gives -6 and a value just under 1 gives almost 12, which is why y has the looser
  // tolerance.
  round.random.doubles = {0.25, 1.0 - 1e-12, 0.5};
  // The timer starts at 65% of the interval, about 1.0017 s. The missing 0.539 s is 16.2 sub-steps
  // of 1/30 s, so the first spawn falls in the 17th.
  EXPECT_NEAR(round.field->spawnTimer(), 0.65 * 1.541, 1e-12);
  EXPECT_EQ(round.stepUntil([&] { return !round.field->spheres().isEmpty(); }), 17);
  // This is a copy taken at the spawn. It does not follow the flight, so the checks further down
  // read the sphere from the field again.
  const ZiderSphere sphere = round.field->spheres().first();
  EXPECT_EQ(sphere.position, QPointF(-22, 200));
  EXPECT_NEAR(sphere.velocity.x(), 107.15 - 6, 1e-9) << "u1 jitters x first";
  EXPECT_NEAR(sphere.velocity.y(), 12, 1e-6) << "then u2 jitters y";
  EXPECT_DOUBLE_EQ(sphere.radius, 18) << "u3 sets the radius last";
  EXPECT_DOUBLE_EQ(sphere.warningDelay, 0.697);
  EXPECT_TRUE(sphere.inWarning());
  EXPECT_FALSE(round.field->tap(sphere.position)) << "a sphere in warning cannot be tapped";
  EXPECT_FALSE(round.field->lastDeflection());
  EXPECT_EQ(round.field->incoming(), 1) << "spheres in warning count as incoming";

  // 0.697 s is 20.91 sub-steps: the 21st makes it visible and moves it.
  for (int i = 0; i < 20; ++i) round.field->step(ZiderField::kSubStep);
  EXPECT_EQ(round.field->spheres().first().position, QPointF(-22, 200));
  EXPECT_FALSE(round.field->nearestActiveSphere());
  round.field->step(ZiderField::kSubStep);
  ASSERT_TRUE(round.field->nearestActiveSphere());
  EXPECT_GT(round.field->spheres().first().position.x(), -22);

  Round last(100);
  ASSERT_GT(last.stepUntil([&] { return !last.field->spheres().isEmpty(); }), 0);
  // The warning gets shorter as levels rise, from 0.697 s at level 1 to 0.4 s here.
  EXPECT_DOUBLE_EQ(last.field->spheres().first().warningDelay, 0.4);
}

TEST(ZiderField, TapsReachWithinRadiusPlus24AndTheOlderWinsATie) {
  // Two spheres never fly this close by themselves; the scene is arranged.
  Round round(100);
  auto visible = [](QPointF at) {
    ZiderSphere sphere;
    sphere.position = at;
    sphere.radius = 18;
    // An age of 1 s is beyond the 0.4 s warning, so these spheres can be tapped at once.
    sphere.warningDelay = 0.4;
    sphere.age = 1;
    return sphere;
  };
  // The centre is (200, 200). The first and third spheres are both 141.4 away from it and the
  // second 145.6, so the tie for nearest is between the first and the third.
  round.field->mutableSpheres() = {visible({100, 100}), visible({160, 60}), visible({300, 100})};
  EXPECT_EQ(round.field->nearestActiveSphere(), &round.field->spheres()[0]) << "the older wins the nearest-to-centre tie";
  // The reach is 18 + 24 = 42 from the sphere's centre, and this tap is 42.001 above it.
  EXPECT_FALSE(round.field->tap({100, 100 - 42.001})) << "just out of reach";
  EXPECT_EQ(round.rules.deflected, 0);
  // The tap is 30 across and 20 up or down from both spheres, 36.1 away and within reach of each,
  // so only their age decides.
  ASSERT_TRUE(round.field->tap({130, 80})) << "as near the first as the second";
  EXPECT_TRUE(round.field->spheres()[0].deflected) << "the older one is deflected";
  EXPECT_FALSE(round.field->spheres()[1].deflected);
  EXPECT_EQ(*round.field->lastDeflection(), QPointF(100, 100));
  // The new velocity is the sum of two parts: 490 along the line from the centre through the
  // sphere, about -346.5 on each axis, and five times the offset from finger to sphere, (-150,
  // 100). Together that is about (-496.5, -246.5).
  const QPointF outward = QPointF(-100, -100) / std::hypot(100.0, 100.0) * (310 + 180);
  const QPointF push = (QPointF(100, 100) - QPointF(130, 80)) * 5;
  EXPECT_NEAR(round.field->spheres()[0].velocity.x(), outward.x() + push.x(), 1e-9) << "away from the finger too";
  EXPECT_NEAR(round.field->spheres()[0].velocity.y(), outward.y() + push.y(), 1e-9);
  EXPECT_EQ(round.field->incoming(), 2);
  EXPECT_EQ(round.field->nearestActiveSphere(), &round.field->spheres()[2]) << "deflected spheres are not active";
  EXPECT_TRUE(round.field->tap({300, 142})) << "the limit itself counts";
  EXPECT_EQ(round.rules.deflected, 2);
}

TEST(ZiderRules, RunsOfFiveRaiseTheMultiplierAndAHitRestartsIt) {
  ZiderRules rules;
  rules.level = 100;
  rules.begin();
  int before = 0;
  QList<int> gains;
  // Level 100 has a target of 57, long enough to reach the highest multiplier. The loop runs three
  // calls past it to show that a finished level adds nothing.
  for (int i = 0; i < 60; ++i) {
    rules.deflect();
    gains << rules.score - before;
    before = rules.score;
  }
  EXPECT_EQ(gains.mid(0, 4), QList<int>(4, 100));
  EXPECT_EQ(gains[4], 200) << "the fifth deflection adds 200";
  EXPECT_EQ(gains[9], 300);
  // Each save adds 100 × (1 + combo / 5), rounded down and counting the save itself: the 54th
  // gives 1 + 10 = 11, the 55th gives 12, the highest multiplier.
  EXPECT_EQ(gains[53], 1100);
  EXPECT_EQ(gains[54], 1200);
  EXPECT_EQ(gains[59], 0) << "the 57th completed the level; later calls do nothing";
  EXPECT_TRUE(rules.completed);
  EXPECT_EQ(rules.deflected, 57);

  Round round(1);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(round.deflectNext());
  ASSERT_EQ(round.rules.score, 400);
  ASSERT_GT(round.stepUntil([&] { return round.rules.lives < 3; }), 0) << "a sphere left alone hits Zider";
  EXPECT_EQ(round.rules.combo, 0);
  EXPECT_EQ(round.rules.score, 400) << "a hit keeps the score";
  EXPECT_EQ(round.rules.bestCombo, 4);
  ASSERT_TRUE(round.deflectNext());
  // Without the reset this save would have been the fifth in a row, worth 200, and the score would
  // be 600.
  EXPECT_EQ(round.rules.score, 500) << "the multiplier starts again at ×1";
}

TEST(ZiderField, MaxActiveBlocksSpawningUntilADeflectedSphereLeaves) {
  Round round(1);
  ASSERT_GT(round.stepUntilActive(), 0);
  // The timer restarts at a spawn and keeps running while the field is full. When it reaches 1.541
  // s the sphere has been flying for only about 0.84 s and is still short of Zider, so it can be
  // tapped next.
  ASSERT_GT(round.stepUntil([&] { return round.field->spawnTimer() >= 1.541; }), 0) << "due, but the field is full";
  ASSERT_EQ(round.field->spheres().size(), 1);
  ASSERT_TRUE(round.field->tap(round.field->nearestActiveSphere()->position));
  EXPECT_LT(round.field->spheres().first().velocity.x(), 0) << "turned back to the left";
  int steps = 0;
  for (;; ++steps) {
    ASSERT_LT(steps, 400);
    ASSERT_EQ(round.field->spheres().size(), 1) << "no second sphere while the first flies out";
    round.field->step(ZiderField::kSubStep);
    // The old sphere may be removed and the new one added within the same step, so the count can
    // stay at 1 throughout. The deflected flag is what tells the two apart.
    if (round.field->spheres().isEmpty() || !round.field->spheres().first().deflected) break;
  }
  EXPECT_GT(steps, 5);
  ASSERT_EQ(round.field->spheres().size(), 1) << "a new sphere spawns in the sub-step the old one leaves";
  EXPECT_FALSE(round.field->spheres().first().deflected);
  // The overdue time is dropped at the spawn, not carried over, so the next sphere again waits a
  // full interval.
  EXPECT_EQ(round.field->spawnTimer(), 0);
  EXPECT_EQ(round.rules.lives, 3) << "a deflected sphere never costs a life";
}

TEST(ZiderField, LongStepsAreFourSubStepsAndNegativeOnesAreEmpty) {
  Round round(1);
  ASSERT_GT(round.stepUntil([&] { return !round.field->spheres().isEmpty(); }), 0);
  const double age = round.field->spheres().first().age, timer = round.field->spawnTimer();
  round.field->step(-1);
  EXPECT_DOUBLE_EQ(round.field->spheres().first().age, age);
  EXPECT_DOUBLE_EQ(round.field->spawnTimer(), timer);
  // NaN compares false with everything, so it can slip through a plain range check; it must count
  // as no time at all.
  round.field->step(std::numeric_limits<double>::quiet_NaN());
  EXPECT_DOUBLE_EQ(round.field->spheres().first().age, age);
  round.field->step(0.5);
  // Four sub-steps of 1/30 s make 2/15 s, about 0.133. The rest of the half second is dropped, so
  // a long pause between frames cannot make spheres jump.
  EXPECT_NEAR(round.field->spheres().first().age, age + 2.0 / 15, 1e-12);
  EXPECT_NEAR(round.field->spawnTimer(), timer + 2.0 / 15, 1e-12);
}

TEST(ZiderField, TheLastDeflectionAndTheLastLifeClearTheFieldForGood) {
  Round protectedRound(1);
  // Level 1 needs seven saves. The last one empties the field at once, so the sphere it turned
  // back does not fly out.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(protectedRound.deflectNext()) << i;
  EXPECT_TRUE(protectedRound.rules.completed);
  EXPECT_TRUE(protectedRound.field->spheres().isEmpty());
  protectedRound.field->step(1);
  EXPECT_TRUE(protectedRound.field->spheres().isEmpty()) << "an ended round no longer steps";
  EXPECT_FALSE(protectedRound.field->tap(ZiderField::center));

  Round lost(41);  // one life, four at once
  // Waiting for a second sphere shows that losing the last life also removes spheres that had not
  // reached Zider.
  ASSERT_GT(lost.stepUntil([&] { return lost.field->spheres().size() >= 2; }), 0);
  ASSERT_GT(lost.stepUntil([&] { return lost.rules.lives == 0; }), 0);
  EXPECT_TRUE(lost.field->spheres().isEmpty());
  EXPECT_EQ(lost.rules.lives, 0);
  lost.field->step(1);
  EXPECT_TRUE(lost.field->spheres().isEmpty());
}

TEST(ZiderPresentation, ChaptersRanksMultipliersPreviewsAndClock) {
  // A chapter is 20 levels, so 20 closes the first and 21 opens the second. Levels 0 and 300 are
  // read as 1 and 100.
  for (auto [level, chapter, progress] :
       {std::tuple{1, "Virus Drift", "Chapter 1 of 20"}, {20, "Virus Drift", "Chapter 20 of 20"},
        {21, "Malware Swarm", "Chapter 1 of 20"}, {40, "Malware Swarm", "Chapter 20 of 20"},
        {61, "Violent Audio Storm", "Chapter 1 of 20"}, {100, "Corrupt File Eclipse", "Chapter 20 of 20"},
        {0, "Virus Drift", "Chapter 1 of 20"}, {300, "Corrupt File Eclipse", "Chapter 20 of 20"}}) {
    EXPECT_EQ(ZiderPresentation::chapterAt(level).name, chapter) << level;
    EXPECT_EQ(ZiderPresentation::chapterProgress(level), progress) << level;
  }
  // A rank is announced only on the level where it starts; level 1 gives none although it has a
  // rank. Unlike the chapters, 101 is not clamped to 100 here, or it would announce that rank
  // again. An empty text in this table stands for no value.
  for (auto [level, rank] : {std::pair{1, ""}, {10, ""}, {11, "GENTLE GUARDIAN unlocked"}, {26, "SPHERE DEFENDER unlocked"},
                             {86, "UNPOPPABLE unlocked"}, {100, "ETERNAL GUARDIAN unlocked"}, {101, ""}}) {
    EXPECT_EQ(ZiderPresentation::newRankAt(level).value_or(QString()), rank) << level;
  }
  // The multiplier is 1 + combo / 5, rounded down and held between 1 and 12: 54 gives 11, and one
  // more save makes 55 and 12. A negative combo counts as 0.
  for (auto [combo, multiplier, next] :
       {std::tuple{0, 1, "5 more saves to ×2"}, {4, 1, "1 more save to ×2"}, {5, 2, "5 more saves to ×3"},
        {54, 11, "1 more save to ×12"}, {55, 12, "Maximum love shield"}, {-7, 1, "5 more saves to ×2"},
        {1 << 30, 12, "Maximum love shield"}}) {
    EXPECT_EQ(ZiderPresentation::multiplierFor(combo), multiplier) << combo;
    EXPECT_EQ(ZiderPresentation::nextMultiplierFor(combo), next) << combo;
  }
  EXPECT_EQ(ZiderPresentation::nextLevelPreview(1).value_or(""), "Next: Level 2 · Deflect 8 · 3 lives");
  EXPECT_EQ(ZiderPresentation::nextLevelPreview(10).value_or(""), "Next: Level 11 · Deflect 12 · 2 lives");
  EXPECT_EQ(ZiderPresentation::nextLevelPreview(99).value_or(""), "Next: Level 100 · Deflect 57 · 1 life");
  EXPECT_FALSE(ZiderPresentation::nextLevelPreview(100));
  const QPointF c(200, 200);
  // y grows downwards, so (100, 300) is below left, 225° clockwise from the top. At 30° an hour
  // that is 7.5 and reads 8, while (100, 100) is 10.5 and reads 10: both halves go to the even
  // hour. Just right of the top rounds to 0, which is written as 12.
  for (auto [point, clock] : {std::pair{QPointF(100, 300), "8 o'clock"}, {QPointF(100, 100), "10 o'clock"},
                              {QPointF(200, 380), "6 o'clock"}, {QPointF(190, 0), "12 o'clock"},
                              {QPointF(400, 200), "3 o'clock"}, {QPointF(0, 200), "9 o'clock"},
                              {QPointF(210, 0), "12 o'clock"}}) {
    EXPECT_EQ(ZiderPresentation::clockDirection(c, point), clock) << point.x() << "," << point.y();
  }
}

TEST(ZiderStatus, TextsOfARound) {
  ZiderRules rules;
  rules.level = 12;
  rules.begin();
  // Four saves at 100 and two at 200 make the 800 below. The combo of 6 stands at ×2 and needs 4
  // more to reach 10.
  for (int i = 0; i < 6; ++i) rules.deflect();
  const ZiderStatus status = ZiderStatus::fromGame(rules, 4000, 2);
  EXPECT_EQ(status.level, "Level 12");
  EXPECT_EQ(status.lives, "Lives 2");
  EXPECT_EQ(status.score, "Level score 800");
  EXPECT_EQ(status.progress, "Deflected 6 of 13");
  EXPECT_EQ(status.multiplier, "Love shield ×2");
  EXPECT_EQ(status.nextMultiplier, "4 more saves to ×3");
  EXPECT_EQ(status.bestCombo, "Best combo 6");
  EXPECT_EQ(status.bestScore, "Best level score 4000");
  // The second number is the level's limit of spheres at once, not its target.
  EXPECT_EQ(status.incoming, "Incoming 2 of 2");
  EXPECT_EQ(status.semantics, "Level 12, 2 lives, level score 800, 6 of 13 deflected, multiplier 2, 2 incoming");
}

TEST(ZiderPresentationState, BeginMessagesAndTheirPriority) {
  struct Case {
    int level;
    const char* message;
    bool priority;
  };
  const Case cases[] = {
      {1, "Hi, Guardian! I’m Zider. Thank you for protecting me.", false},
      {11, "GENTLE GUARDIAN unlocked", true},
      {21, "The malware swarm has arrived. Stay close, Guardian.", false},
      {22, "", false},
      {100, "ETERNAL GUARDIAN unlocked", true},
  };
  for (const Case& c : cases) {
    ZiderPresentationState state;
    // The hit leaves a mood and a hit point behind, so the checks below show that begin() clears
    // them. It is also the first of the two counted revisions.
    state.recordHit({1, 1});
    state.begin(c.level);
    EXPECT_EQ(state.message.value_or(QString()), c.message) << c.level;
    EXPECT_EQ(state.priority, c.priority) << c.level;
    // A level without a greeting gets no feedback time; the test is on the first character of the
    // text, which is zero for "".
    EXPECT_EQ(state.feedbackFrames, *c.message ? 36 : 0) << c.level;
    EXPECT_EQ(state.openingFrames, 32);
    EXPECT_EQ(state.mood, ZiderMood::focused);
    EXPECT_FALSE(state.hitPoint);
    EXPECT_EQ(state.revision, 2);
  }
}

TEST(ZiderPresentationState, FeedbackLivesFor36TicksAndPriorityForOneMore) {
  ZiderPresentationState state;
  state.begin(5);
  // The first flag says that the multiplier has just gone up, which puts the love shield text in
  // place of "Nice save"; the second marks a new best score.
  state.recordDeflection({10, 20}, 200, 2, true, false);
  EXPECT_EQ(state.message.value_or(""), "Love shield ×2");
  EXPECT_EQ(state.pointsText.value_or(""), "+200");
  EXPECT_EQ(state.mood, ZiderMood::delighted);
  state.advance();
  EXPECT_TRUE(state.priority) << "flagged for one further tick";
  state.advance();
  EXPECT_FALSE(state.priority);
  // Two ticks have gone by and this loop adds 33, so the message is still there after 35 and goes
  // with the next one. The 32 opening frames ran out on the way and stop at 0.
  for (int i = 2; i < 35; ++i) state.advance();
  EXPECT_TRUE(state.message);
  state.advance();
  EXPECT_FALSE(state.message);
  EXPECT_FALSE(state.deflectionPoint);
  EXPECT_EQ(state.mood, ZiderMood::focused);
  EXPECT_EQ(state.openingFrames, 0);

  state.recordGameOver();
  for (int i = 0; i < 40; ++i) state.advance();
  EXPECT_EQ(state.mood, ZiderMood::resting) << "resting survives the clearing";
}

TEST(ZiderPresentationState, AnnouncementsOfDeflectionsCompletionsAndUnlocks) {
  ZiderPresentationState state;
  state.begin(10);
  state.recordDeflection({1, 2}, 100, 1, false, false);
  // Completion puts its text in front of the save message, and the unlock adds its own at the end,
  // so the order of these calls decides how the line reads.
  state.recordCompletion(10);
  state.recordLevelUnlocked(11);
  EXPECT_EQ(state.message.value_or(""), "Level 10 protected · Nice save · Level 11 unlocked");
  EXPECT_EQ(state.deflectionPoint, QPointF(1, 2)) << "the completing deflection's place stays";
  EXPECT_EQ(state.pointsText.value_or(""), "+100");
  EXPECT_TRUE(state.priority);

  state.begin(3);
  state.recordDeflection({1, 2}, 100, 1, false, true);
  EXPECT_EQ(state.message.value_or(""), "Nice save · New best!");
  state.recordHit({5, 5});
  EXPECT_EQ(state.message.value_or(""), "Combo reset");
  EXPECT_EQ(state.mood, ZiderMood::worried);
  state.recordCompletion(3);
  // The hit had replaced the save message, so there is nothing to join on. Completion also removes
  // the hit point, so the marker does not stay on a won board.
  EXPECT_EQ(state.message.value_or(""), "Level 3 protected") << "after a hit only the level text";
  EXPECT_FALSE(state.pointsText);
  EXPECT_FALSE(state.hitPoint);
  state.recordCompletion(100);
  EXPECT_EQ(state.message.value_or(""), "All 100 levels complete · Eternal Guardian");
  state.dismissFeedback();
  EXPECT_EQ(state.mood, ZiderMood::victorious) << "dismissing keeps the mood";
  EXPECT_FALSE(state.message);
  // The number is clamped to 100 for the text. The message was dismissed just before, so the
  // unlock text stands alone without a separator.
  state.recordLevelUnlocked(400);
  EXPECT_EQ(state.message.value_or(""), "Level 100 unlocked") << "no message to extend";
}

TEST(ZiderBoardController, EveryOperationNotifiesOnce) {
  ZiderBoardController controller;
  int notified = 0;
  QObject::connect(&controller, &ZiderBoardController::changed, [&] { ++notified; });
  EXPECT_EQ(controller.state().mood, ZiderMood::focused);
  EXPECT_EQ(controller.state().revision, 0);
  controller.begin(1);
  controller.advanceFrame();
  controller.recordHit({});
  controller.recordDeflection({}, 1, 1, false, false);
  controller.recordCompletion(1);
  controller.recordLevelUnlocked(2);
  controller.recordGameOver();
  controller.dismissFeedback();
  // Eight calls, eight signals: each operation emits changed once and raises the revision by one,
  // so a view can redraw on every signal without missing or doubling a change.
  EXPECT_EQ(notified, 8);
  EXPECT_EQ(controller.state().revision, 8);
}

}  // namespace
