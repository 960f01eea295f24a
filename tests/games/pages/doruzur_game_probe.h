// Reaches the steps of Doruzur's screen that its controls and its clock drive.
#pragma once

#include <optional>

#include "app/games/pages/doruzur_game.h"


// Forwards to the screen's own members and keeps no state, so a test can press, release, open the
// story or start a level with a chosen automatic budget without going through a control.
struct DoruzurGameProbe {
  static DoruzurEngine& engine(DoruzurGame& game) { return *game.engine_; }
  static void startLevel(DoruzurGame& game, int level, double automaticSeconds) {
    game.startLevelWithBudget(level, automaticSeconds);
  }
  static void pressSpit(DoruzurGame& game) { game.startSpitInput(DoruzurGame::SpitInput::pointer); }
  static void releaseSpit(DoruzurGame& game) { game.endSpitInput(DoruzurGame::SpitInput::pointer, false); }
  static void openInformation(DoruzurGame& game) { game.openInformation(); }
  static void closeInformation(DoruzurGame& game) { game.closeInformation(); }
  // Assigns the field and nothing more: no preference is written, and a paused game stays paused
  // until something such as resumeIfEligible() looks at the field again.
  static void setPendingReward(DoruzurGame& game, std::optional<int> level) { game.pendingRewardLevel_ = level; }
  static void resumeIfEligible(DoruzurGame& game) { game.resumeIfEligible(); }
  static bool canRun(const DoruzurGame& game) { return game.canRun(); }
  static int frames(const DoruzurGame& game) { return game.frames_; }
  static bool longPressPending(const DoruzurGame& game) { return game.longPress_.has_value(); }
};
