// Doruzur's game screen: one engine per level attempt, stepped once per frame of a ticker on the
// injected clock, drawn by the arena, pad and wall layers, and frozen whenever the player cannot be
// playing: the application left the foreground, another page covers the game, the story overlay is
// open, or a level reward is still unconfirmed. Frozen means no input, no refill and no ticker, so
// flame, vault and droplets stand still; the application's return thaws it by itself, and the paused
// overlay's "RESUME" serves when it stayed paused.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QPointF>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/common/orvo_clock.h"
#include "app/games/doruzur_engine.h"
#include "app/toolkit/orvo_platform_settings.h"

class GameRandom;
class OrvoButton;
class OrvoRepaintLayer;

// What the screen runs on; every empty slot takes the process's own.
struct DoruzurGameServices {
  OrvoClock* clock = nullptr;                // the system clock
  OrvoPlatformSettings* platform = nullptr;  // the platform's lifecycle and motion settings
  GameRandom* random = nullptr;              // each engine's misfire draws; the engine's own otherwise
};

class DoruzurGame : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kFrameMicros = 16667;  // the ticker's display frame
  static constexpr double kLongestFrame = 0.05;  // a longer gap counts as this much play
  static constexpr qint64 kLongPressMicros = 500000;

  explicit DoruzurGame(DoruzurGameServices services = {}, QWidget* parent = nullptr);
  ~DoruzurGame() override;

  // The current engine's snapshot.
  std::shared_ptr<const DoruzurSnapshot> state() const { return engine_->snapshot(); }
  const DoruzurEngine& engine() const { return *engine_; }
  bool paused() const { return paused_; }
  bool tickerRunning() const { return ticker_->isActive(); }

  OrvoRepaintLayer* vaultLayer() const { return vault_; }
  OrvoRepaintLayer* arenaLayer() const { return arena_; }
  OrvoRepaintLayer* trackpadLayer() const { return trackpad_; }
  QWidget* pausedOverlay() const { return overlay_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend struct DoruzurGameProbe;  // tests drive the controls the full screen lays out

  // Freezing and thawing.
  void didChangeAppLifecycleState(OrvoLifecycleState state);
  void suspendInteraction();
  void cancelSpitInputs();
  void resetAimGestureState();
  bool canResume() const;
  void resumeIfEligible();

  // Play.
  void frame();
  bool canRun() const;
  void startLevel(int level, double automaticSeconds);
  void openInformation();
  void closeInformation();
  // The spit control: spitting while pressed, automatic firing once held for half a second.
  void pressSpit();
  void releaseSpit();
  void longPressElapsed();
  // Completing a won level and the feedback of a lost one come with the full screen.
  void completeLevel() {}
  void levelLost() {}

  // The route that holds the screen, and whether nothing covers it.
  void followRoute();
  void routeChanged();
  bool routeIsCurrent() const;

  // Brings layers and overlay up to date with the state (a state update).
  void rebuild();
  void layoutLayers();
  bool stillMotion() const;
  void guarded(const char* where, const std::function<void()>& work);

  DoruzurGameServices services_;
  OrvoClock* clock_;
  QPointer<OrvoPlatformSettings> platform_;
  std::unique_ptr<DoruzurEngine> engine_;
  bool mounted_ = true;

  OrvoClockTimer* ticker_ = nullptr;
  qint64 lastFrameMicros_ = 0;  // 0: the next frame takes no step
  int level_ = 1;
  bool outcomeHandled_ = false;
  bool paused_ = false;
  bool infoOpen_ = false;
  std::optional<int> pendingRewardLevel_;
  bool routeCurrent_ = true;
  OrvoLifecycleState lifecycle_ = OrvoLifecycleState::resumed;

  // Input.
  std::optional<QPointF> mouseAim_;
  std::optional<double> lastPadAngle_;  // none until the pointer is 18 from the pad's centre
  double smoothedAimDelta_ = 0;
  std::optional<OrvoClock::TimerId> longPress_;
  bool keyPress_ = false;
  bool pointerPress_ = false;
  bool heldSpitting_ = false;
  bool automaticStarted_ = false;

  QList<QMetaObject::Connection> routeWatch_;
  OrvoRepaintLayer* vault_ = nullptr;
  OrvoRepaintLayer* arena_ = nullptr;
  OrvoRepaintLayer* trackpad_ = nullptr;
  QWidget* overlay_ = nullptr;
  OrvoButton* resume_ = nullptr;
  int frames_ = 0;
};
