// Doruzur's screen: its frame step, and how it freezes and thaws when the application leaves the
// foreground, another page covers it, the story overlay opens, a reward is pending or the level ends.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "app/common/orvo_preferences.h"
#include "app/games/doruzur_progress.h"
#include "app/games/pages/doruzur_game.h"
#include "app/games/pages/doruzur_painters.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/games/doruzur_engine_probe.h"
#include "tests/games/pages/doruzur_game_probe.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_spoken_texts.h"


namespace orvo::test {
namespace {

using Probe = DoruzurGameProbe;
using EngineProbe = DoruzurEngineProbe;
constexpr int kFrameMs = 17;  // a little over one ticker frame

class DoruzurGameTest : public GamesPageTest {
 protected:
  void SetUp() override {
    windowSize = QSize(700, 900);
    GamesPageTest::SetUp();
    preferences = std::make_unique<OrvoPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    DoruzurGameServices services;
    services.clock = &clock;
    services.platform = &platform;
    services.preferences = preferences.get();
    game = new DoruzurGame(services);
    navigator->push(new OrvoRoute(game));
    arrive();
    ASSERT_TRUE(game->isVisible());
  }

  // Counts the engine's ticks from now on.
  void countTicks() { EngineProbe::countTicks(Probe::engine(*game), ticks); }
  void leave(OrvoLifecycleState state = OrvoLifecycleState::hidden) {
    platform.setLifecycleState(state);
    settle();
  }
  void comeBack() {
    platform.setLifecycleState(OrvoLifecycleState::resumed);
    settle();
  }
  // Advances by whole frames and answers how many ticks the engine ran meanwhile.
  int ticksOver(int ms) {
    const int before = ticks;
    advance(ms);
    return ticks - before;
  }
  // A few frames of play, so a later first frame would have a long gap to step over.
  void play() { advance(3 * kFrameMs); }
  bool frozen() {
    const int before = ticks;
    advance(200);
    return !game->tickerRunning() && ticks == before;
  }

  std::unique_ptr<OrvoPreferences> preferences;
  QPointer<DoruzurGame> game;
  int ticks = 0;
};

TEST_F(DoruzurGameTest, RunsFromTheStartAndTakesNoStepOnItsFirstFrame) {
  countTicks();
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_TRUE(Probe::canRun(*game));
  EXPECT_EQ(ticksOver(kFrameMs), 0) << "the first frame only notes its time";
  // Then 1/60 s per frame makes two engine ticks of 1/120 s.
  EXPECT_EQ(ticksOver(kFrameMs), 2);
  EXPECT_EQ(ticksOver(10 * kFrameMs), 20);
  EXPECT_FALSE(game->pausedOverlay()->isVisible());
}

TEST_F(DoruzurGameTest, LeavingWhileSpittingAndAutomaticStopsBothForGood) {
  Probe::startLevel(*game, 1, 6);
  Probe::pressSpit(*game);
  advance(DoruzurGame::kLongPressMicros / 1000 + kFrameMs);
  ASSERT_TRUE(game->state()->automaticFiring) << "a long press turns the automatic spray on";
  ASSERT_TRUE(game->state()->firing);

  leave();
  EXPECT_FALSE(game->state()->firing);
  EXPECT_FALSE(game->state()->automaticFiring);
  EXPECT_TRUE(game->paused());
  EXPECT_FALSE(game->tickerRunning());

  // The paused overlay, over everything.
  QWidget* overlay = game->pausedOverlay();
  ASSERT_TRUE(overlay->isVisible());
  EXPECT_EQ(overlay->accessibleName(), "Doruzur paused");
  QStringList texts;
  for (const OrvoText* text : overlay->findChildren<OrvoText*>()) texts << text->text();
  EXPECT_EQ(texts, QStringList({"PAUSED", "THE FIRE IS FROZEN"}));
  auto* resume = overlay->findChild<OrvoButton*>("doruzur-resume");
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->text(), "RESUME");

  comeBack();
  EXPECT_FALSE(game->paused()) << "the application's return thaws the game by itself";
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(game->tickerRunning());
  advance(600);
  EXPECT_FALSE(game->state()->firing) << "neither input comes back on";
  EXPECT_FALSE(game->state()->automaticFiring);
}

TEST_F(DoruzurGameTest, EveryWayOfLeavingPausesAndFreezes) {
  for (OrvoLifecycleState state : {OrvoLifecycleState::inactive, OrvoLifecycleState::hidden,
                                   OrvoLifecycleState::paused, OrvoLifecycleState::detached}) {
    countTicks();
    leave(state);
    EXPECT_TRUE(game->paused()) << int(state);
    EXPECT_TRUE(frozen()) << int(state);
    comeBack();
    EXPECT_FALSE(game->paused());
    EXPECT_TRUE(game->tickerRunning());
  }
}

TEST_F(DoruzurGameTest, LeavingStopsARefillAndKeepsTheWater) {
  DoruzurEngine& engine = Probe::engine(*game);
  engine.setRefilling(true);
  const double water = game->state()->water;
  ASSERT_TRUE(game->state()->refilling);
  leave(OrvoLifecycleState::inactive);
  EXPECT_FALSE(game->state()->refilling);
  EXPECT_EQ(game->state()->water, water);
  comeBack();
  EXPECT_FALSE(game->state()->refilling);
}

TEST_F(DoruzurGameTest, APendingRewardKeepsItPausedUntilAnAttemptEnds) {
  Probe::setPendingReward(*game, 7);
  countTicks();
  play();
  leave();
  comeBack();
  EXPECT_TRUE(game->paused()) << "a stored reward is still unconfirmed";
  EXPECT_TRUE(game->pausedOverlay()->isVisible());
  EXPECT_TRUE(frozen());
  // The pending overlay lies over RESUME, and resuming cannot thaw it either.
  EXPECT_TRUE(game->pendingOverlay()->isVisible());
  Probe::resumeIfEligible(*game);
  EXPECT_TRUE(game->paused());

  // The reward attempt ends (not signed out): the pending level is gone and the game resumes.
  Probe::setPendingReward(*game, std::nullopt);
  Probe::resumeIfEligible(*game);
  EXPECT_FALSE(game->paused());
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_EQ(ticksOver(kFrameMs), 0);
  EXPECT_EQ(ticksOver(kFrameMs), 2);
}

TEST_F(DoruzurGameTest, TheStoryOverlayKeepsItFrozenUntilClosed) {
  countTicks();
  play();
  Probe::openInformation(*game);
  EXPECT_TRUE(frozen());
  leave();
  comeBack();
  EXPECT_TRUE(frozen()) << "the application's return does not thaw an open story";
  EXPECT_TRUE(game->paused()) << "it left the foreground during play";

  Probe::closeInformation(*game);
  EXPECT_FALSE(game->paused());
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_EQ(ticksOver(kFrameMs), 0) << "the first frame after closing takes no step";
  EXPECT_EQ(ticksOver(kFrameMs), 2);
}

TEST_F(DoruzurGameTest, AnEndedLevelIsNeitherPausedNorResumed) {
  for (DoruzurOutcome outcome : {DoruzurOutcome::won, DoruzurOutcome::lost}) {
    Probe::startLevel(*game, 3, 4);
    advance(kFrameMs);
    EngineProbe::finishOnTick(Probe::engine(*game), 1, outcome);
    Probe::pressSpit(*game);
    advance(kFrameMs);
    // The frame that ends the level suspends once: no ticker, no input, no long press left.
    EXPECT_EQ(game->state()->outcome, outcome);
    EXPECT_FALSE(game->tickerRunning());
    EXPECT_FALSE(Probe::longPressPending(*game));
    const int frames = Probe::frames(*game);
    advance(1000);
    EXPECT_EQ(Probe::frames(*game), frames);

    leave();
    EXPECT_FALSE(game->paused()) << "no pause over an ended level";
    EXPECT_FALSE(game->pausedOverlay()->isVisible());
    comeBack();
    EXPECT_FALSE(game->tickerRunning()) << "an ended level never resumes";
    Probe::resumeIfEligible(*game);
    EXPECT_FALSE(game->tickerRunning());
  }
  // A new level runs again.
  Probe::startLevel(*game, 4, 0);
  EXPECT_TRUE(game->tickerRunning());
}

TEST_F(DoruzurGameTest, TwoResumesStartOneTicker) {
  leave();
  comeBack();
  advance(10);
  Probe::resumeIfEligible(*game);  // a second resume 10 ms into the frame
  const int frames = Probe::frames(*game);
  advance(7);
  EXPECT_EQ(Probe::frames(*game), frames + 1) << "the running ticker was neither restarted nor doubled";
  advance(kFrameMs);
  EXPECT_EQ(Probe::frames(*game), frames + 2);
}

TEST_F(DoruzurGameTest, ResumeButtonThawsOnlyOnceNothingHoldsTheGame) {
  countTicks();
  play();
  leave();
  OrvoButton* resume = game->pausedOverlay()->findChild<OrvoButton*>("doruzur-resume");
  platform.setLifecycleState(OrvoLifecycleState::inactive);
  settle();
  click(resume);
  EXPECT_TRUE(game->paused()) << "not while the application is inactive";

  // Back in the foreground with a reward still unconfirmed: still paused, and RESUME cannot help.
  Probe::setPendingReward(*game, 2);
  comeBack();
  click(resume);
  EXPECT_TRUE(game->paused());
  EXPECT_TRUE(frozen());

  // The reward settles without resuming the game (a signed-out attempt): RESUME does it.
  Probe::setPendingReward(*game, std::nullopt);
  EXPECT_TRUE(game->paused());
  click(resume);
  EXPECT_FALSE(game->paused());
  EXPECT_FALSE(game->pausedOverlay()->isVisible());
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_EQ(ticksOver(kFrameMs), 0);
  EXPECT_EQ(ticksOver(kFrameMs), 2);
}

TEST_F(DoruzurGameTest, ACancelledLongPressNeverFires) {
  Probe::startLevel(*game, 1, 5);
  Probe::pressSpit(*game);
  advance(300);
  ASSERT_TRUE(Probe::longPressPending(*game)) << "with a budget a press waits to tell a tap from a hold";
  leave();
  comeBack();
  advance(1000);
  EXPECT_FALSE(game->state()->automaticFiring);
  EXPECT_FALSE(game->state()->firing);
  EXPECT_TRUE(game->state()->droplets.isEmpty()) << "nor the shot of a tap";

  // A press released before half a second ends both inputs; its timer does nothing later.
  Probe::pressSpit(*game);
  advance(200);
  Probe::releaseSpit(*game);
  EXPECT_FALSE(Probe::longPressPending(*game));
  advance(1000);
  EXPECT_FALSE(game->state()->automaticFiring);
  EXPECT_FALSE(game->state()->firing);
}

TEST_F(DoruzurGameTest, ACoveringPageFreezesWithoutPausing) {
  countTicks();
  play();
  Probe::pressSpit(*game);
  navigator->push(new OrvoRoute(new QWidget, QStringLiteral("cover")));
  arrive();
  EXPECT_FALSE(game->state()->firing);
  EXPECT_FALSE(game->paused()) << "no paused overlay for a covered game";
  EXPECT_TRUE(frozen());
  comeBack();  // the application's state alone does not uncover it
  EXPECT_TRUE(frozen());

  navigator->pop();
  arrive();
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_EQ(ticksOver(kFrameMs), 0);
  EXPECT_EQ(ticksOver(kFrameMs), 2);
}

TEST_F(DoruzurGameTest, LayersRepaintOnlyWhenWhatTheyDrawChanged) {
  // Frames run and the rings move, so the arena repaints; the pad and the wall have not changed.
  for (OrvoRepaintLayer* layer : {game->vaultLayer(), game->arenaLayer(), game->trackpadLayer()}) layer->snapshot();
  const int vault = game->vaultLayer()->paintCount(), arena = game->arenaLayer()->paintCount(),
            pad = game->trackpadLayer()->paintCount();
  const auto before = game->state();
  advance(10 * kFrameMs);
  ASSERT_NE(game->state(), before);
  for (OrvoRepaintLayer* layer : {game->vaultLayer(), game->arenaLayer(), game->trackpadLayer()}) layer->snapshot();
  EXPECT_EQ(game->vaultLayer()->paintCount(), vault);
  EXPECT_EQ(game->arenaLayer()->paintCount(), arena + 1);
  EXPECT_EQ(game->trackpadLayer()->paintCount(), pad);

  // Turning the aim changes the pad.
  Probe::engine(*game).rotateAim(0.5);
  advance(kFrameMs);
  for (OrvoRepaintLayer* layer : {game->vaultLayer(), game->arenaLayer(), game->trackpadLayer()}) layer->snapshot();
  EXPECT_EQ(game->vaultLayer()->paintCount(), vault);
  EXPECT_EQ(game->trackpadLayer()->paintCount(), pad + 1);
}

// The pad's label, drawn into its layer's cache, reaches a screen reader where it shows, and moves
// with it when the aim sends it to the other half of the pad.
TEST_F(DoruzurGameTest, ThePadsLabelIsSpokenWhereItShows) {
  OrvoRepaintLayer* pad = game->trackpadLayer();
  const auto spokenAt = [&]() -> std::optional<QPointF> {
    const QList<QPair<QString, QRect>> heard = spokenPaintedTexts(pad);
    if (heard.size() != 1 || heard[0].first != QStringLiteral("AIM")) return std::nullopt;
    return QRectF(heard[0].second).center();
  };
  const auto drawnAt = [&] { return DoruzurTrackpadPainter::labelRect(QSizeF(pad->size()), game->state()->aimAngle).center(); };
  pad->repaint();
  const QPointF first = drawnAt();
  ASSERT_FALSE(first.isNull());
  ASSERT_TRUE(spokenAt());
  EXPECT_NEAR(spokenAt()->x(), first.x(), 1.5);
  EXPECT_NEAR(spokenAt()->y(), first.y(), 1.5);

  Probe::engine(*game).rotateAim(M_PI);
  advance(kFrameMs);
  pad->repaint();
  const QPointF turned = drawnAt();
  ASSERT_GT(std::abs(turned.y() - first.y()), 10) << "the label went to the other half";
  ASSERT_TRUE(spokenAt());
  EXPECT_NEAR(spokenAt()->x(), turned.x(), 1.5);
  EXPECT_NEAR(spokenAt()->y(), turned.y(), 1.5);
}

// Before automatic fire has any time, the spit control's second line is dimmed, yet still reads
// on the control's face.
TEST_F(DoruzurGameTest, TheDimmedAutomaticLineStillReads) {
  auto* spit = game->findChild<QWidget*>(QStringLiteral("doruzur-spit"));
  ASSERT_TRUE(spit);
  ASSERT_LE(game->state()->automaticSeconds, 0);
  spit->repaint();
  const QList<QPair<QString, QRect>> heard = spokenPaintedTexts(spit);
  const auto line = std::find_if(heard.cbegin(), heard.cend(), [](const auto& h) { return h.first.startsWith("AUTO"); });
  ASSERT_NE(line, heard.cend());
  const InkReading reading = readInkOf(game->window(), spit, line->second);
  EXPECT_GE(reading.ratio, 3.0) << line->first.toStdString();
}

}  // namespace
}  // namespace orvo::test
