// Doruzur's game screen: one engine per level attempt, stepped once per frame of a ticker on the
// injected clock, drawn by the arena, pad and wall layers, with its header, gauges, status line,
// the well, the aiming dial and the spit control, the combo banner and four overlays. It is frozen
// whenever the player cannot be playing: the application left the foreground, another page covers
// the game, the story overlay is open, or a level reward is still unconfirmed. Frozen means no
// input, no refill and no ticker, so flame, vault and droplets stand still.
//
// Every won level is recorded per account in the preference store and its 10,000 Rings claimed
// once; a reward that is not confirmed holds a signed-in player until a retry settles it. Signed
// out no retry can settle it, so the win waits under its key for an account and play goes on.
//
// The back arrow stays above every overlay; it and Escape always leave the page, Escape only once
// a won level has been written.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QPointF>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/games/doruzur_engine.h"
#include "app/games/doruzur_rewards.h"
#include "app/toolkit/orvo_platform_settings.h"

class GameRandom;
class OrvoAuthController;
class OrvoButton;
class OrvoPreferences;
class OrvoRepaintLayer;
class OrvoText;
class QImage;

// What the screen runs on; every empty slot takes the process's own.
struct DoruzurGameServices {
  OrvoClock* clock = nullptr;                // the system clock
  OrvoPlatformSettings* platform = nullptr;  // the platform's lifecycle and motion settings
  GameRandom* random = nullptr;              // each engine's misfire draws; the engine's own otherwise
  OrvoPreferences* preferences = nullptr;    // the process's preference store
};

// The reward claim and who is signed in. Without a claim every reward answers signed out.
struct DoruzurGameInputs {
  using ClaimReward = std::function<QCoro::Task<DoruzurRewardDisposition>(std::optional<QString> userId, QString gameId,
                                                                          QString eventId, int rings)>;
  ClaimReward claimReward;
  std::function<std::optional<QString>()> currentUserId;
};

// Sizes of the arena and the controls for the space the screen has; all 0 when it is too small.
struct DoruzurResponsiveGeometry {
  double arenaSide = 0;
  double controlSize = 0;
  double trackpadSize = 0;
  double controlGap = 0;
  friend bool operator==(const DoruzurResponsiveGeometry&, const DoruzurResponsiveGeometry&) = default;
};
DoruzurResponsiveGeometry doruzurResponsiveGeometry(QSizeF size);

// One haptic step; this desktop has no haptic engine, so every kind does nothing and never fails.
enum class DoruzurHaptic { heavy, medium, selection };
void runDoruzurFeedback(DoruzurHaptic haptic);

namespace doruzur_texts {
inline const QString kBanking = QStringLiteral("BANKING 10,000 RINGS…");
inline const QString kSaved = QStringLiteral("+10,000 RINGS SAVED");
inline const QString kAlreadySaved = QStringLiteral("REWARD ALREADY SAVED");
inline const QString kSignIn = QStringLiteral("SIGN IN TO CLAIM 10,000 RINGS • TAP RETRY");
inline const QString kPending = QStringLiteral("10,000 RINGS PENDING • TAP RETRY");
}  // namespace doruzur_texts

class DoruzurGame : public QWidget {
  Q_OBJECT
 public:
  static constexpr qint64 kFrameMicros = 16667;  // the ticker's display frame
  static constexpr double kLongestFrame = 0.05;  // a longer gap counts as this much play
  static constexpr qint64 kLongPressMicros = 500000;
  static constexpr double kDialDeadZone = 18;

  explicit DoruzurGame(DoruzurGameServices services = {}, DoruzurGameInputs inputs = {}, QWidget* parent = nullptr);
  ~DoruzurGame() override;

  // The current engine's snapshot.
  std::shared_ptr<const DoruzurSnapshot> state() const { return engine_->snapshot(); }
  const DoruzurEngine& engine() const { return *engine_; }
  int level() const { return level_; }
  int highestLevel() const { return highestLevel_; }
  std::optional<int> pendingRewardLevel() const { return pendingRewardLevel_; }
  std::optional<QString> rewardStatus() const { return rewardStatus_; }
  bool rewardBusy() const { return rewardBusy_; }
  bool paused() const { return paused_; }
  bool tickerRunning() const { return ticker_->isActive(); }
  // The status line as shown and as spoken.
  QString statusText() const;
  QString spokenStatus() const;

  OrvoRepaintLayer* vaultLayer() const { return vault_; }
  OrvoRepaintLayer* arenaLayer() const { return arena_; }
  OrvoRepaintLayer* trackpadLayer() const { return trackpad_; }
  QWidget* pausedOverlay() const { return overlay_; }
  QWidget* infoOverlay() const { return info_; }
  QWidget* pendingOverlay() const { return pending_; }
  QWidget* resultOverlay() const { return result_; }
  // The result's second way on, shown while a signed-out win waits for an account.
  OrvoButton* resultPlayOn() const { return resultOther_; }
  QWidget* spitButton() const { return spit_; }
  QWidget* wellButton() const { return well_; }
  QWidget* dial() const { return dialInput_; }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  friend struct DoruzurGameProbe;  // tests reach the steps the controls and the clock drive
  enum class SpitInput { pointer, key };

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
  // A new attempt: 10 s of automatic spray after a win, else what the last attempt left.
  void startLevel(int level);
  void startLevelWithBudget(int level, double automaticSeconds);
  void openInformation();
  void closeInformation();
  void leave();
  // The system back (Escape): refused while a won level is being written, else a leave.
  void systemBack();
  // Return on an overlay presses its focused button, or its own one.
  bool pressOverlayButton();
  void writeBudget();

  // The one press model of the spit button and the Space key.
  void startSpitInput(SpitInput input);
  void endSpitInput(SpitInput input, bool cancelled);
  void longPressElapsed(SpitInput input);
  void startAutomatic();
  void toggleAutomatic();
  void fireOnce();
  void pressWell();
  void releaseWell();
  void toggleWell();
  bool isHeld(SpitInput input) const { return input == SpitInput::pointer ? pointerHeld_ : keyHeld_; }

  // Aiming.
  void updateMouseAim(double seconds);
  void handleDialPosition(QPointF position);
  void turnAimBy(double delta);

  // Progress and rewards.
  QCoro::Task<void> loadProgress();
  QCoro::Task<void> completeLevel();
  QCoro::Task<void> attemptReward(int level, std::optional<QString> uid);
  QCoro::Task<void> retryPendingReward();
  void levelLost();
  std::optional<QString> currentUserId() const;
  void accent(const char* wireName);

  // The route that holds the screen, and whether nothing covers it.
  void followRoute();
  void routeChanged();
  bool routeIsCurrent() const;

  // Brings layers, texts and overlays up to date with the state (a state update).
  void rebuild();
  void layoutLayers();
  bool stillMotion() const;
  void guarded(const char* where, const std::function<void()>& work);
  void buildControls();
  QWidget* makeVeil(const QString& name, QList<OrvoText*>* lines, OrvoButton** button, OrvoText** title,
                    OrvoButton** second = nullptr);
  // A veil's heading in `color`, smaller than its own size where its longest word would be wider
  // than the veil's column: a word of it is never cut.
  void fitHeading(OrvoText* heading, QColor color);
  // The level the result's way on starts: the next after a win below the highest, else this one.
  int levelAfterResult() const;

  DoruzurGameServices services_;
  DoruzurGameInputs inputs_;
  OrvoClock* clock_;
  QPointer<OrvoPlatformSettings> platform_;
  OrvoPreferences* preferences_;
  std::unique_ptr<DoruzurEngine> engine_;
  bool mounted_ = true;

  OrvoClockTimer* ticker_ = nullptr;
  qint64 lastFrameMicros_ = 0;  // 0: the next frame takes no step
  int level_ = 1;
  bool outcomeHandled_ = false;
  bool paused_ = false;
  bool infoOpen_ = false;
  bool routeCurrent_ = true;
  OrvoLifecycleState lifecycle_ = OrvoLifecycleState::resumed;

  // Progress.
  std::optional<QString> loadedUserId_;
  int highestLevel_ = 1;
  std::optional<int> pendingRewardLevel_;
  std::optional<QString> rewardStatus_;
  bool rewardBusy_ = false;
  bool recordingCompletion_ = false;

  // Input.
  std::optional<QPointF> mouseAim_;  // global position
  std::optional<double> lastPadAngle_;
  double smoothedAimDelta_ = 0;
  std::optional<OrvoClock::TimerId> longPress_;
  bool keyHeld_ = false;
  bool pointerHeld_ = false;
  bool heldSpitting_ = false;  // a hold is active
  bool automaticStarted_ = false;
  double holdWater_ = 0;

  std::shared_ptr<const QImage> sprites_;
  std::shared_ptr<const QImage> reserve_;

  QList<QMetaObject::Connection> routeWatch_;
  OrvoRepaintLayer* vault_ = nullptr;
  OrvoRepaintLayer* arena_ = nullptr;
  OrvoRepaintLayer* trackpad_ = nullptr;
  QWidget* header_ = nullptr;
  OrvoButton* back_ = nullptr;
  OrvoText* title_ = nullptr;
  QString titleFamily_;  // the score face once it is loaded; the theme's until then
  OrvoButton* infoButton_ = nullptr;
  OrvoText* levelChip_ = nullptr;
  OrvoText* safeChip_ = nullptr;
  OrvoText* waterLabel_ = nullptr;
  OrvoText* billionsLabel_ = nullptr;
  OrvoText* percentLabel_ = nullptr;
  QWidget* waterBar_ = nullptr;
  QWidget* reserveBar_ = nullptr;
  OrvoText* status_ = nullptr;
  QWidget* well_ = nullptr;
  QWidget* spit_ = nullptr;
  QWidget* dialInput_ = nullptr;
  OrvoText* combo_ = nullptr;
  QWidget* overlay_ = nullptr;
  OrvoButton* resume_ = nullptr;
  QWidget* info_ = nullptr;
  QWidget* pending_ = nullptr;
  OrvoText* pendingText_ = nullptr;
  OrvoButton* retry_ = nullptr;
  QWidget* result_ = nullptr;
  OrvoText* resultTitle_ = nullptr;
  QList<OrvoText*> veilHeadings_;
  OrvoText* resultText_ = nullptr;
  OrvoButton* resultButton_ = nullptr;
  OrvoButton* resultOther_ = nullptr;
  int frames_ = 0;
};

// The full-screen page the games menu opens: the game with the rewards client of the given
// account controller, made when the page is set up and closed when it goes.
class DoruzurShellPage : public QWidget {
  Q_OBJECT
 public:
  explicit DoruzurShellPage(OrvoAuthController* auth, DoruzurGameServices services = {},
                            std::optional<DoruzurRewardsBackend> backend = std::nullopt, QWidget* parent = nullptr);
  ~DoruzurShellPage() override;

  DoruzurGame* game() const { return game_; }
  DoruzurRewards* rewards() const { return rewards_.get(); }

 private:
  std::unique_ptr<DoruzurRewards> rewards_;
  QPointer<OrvoAuthController> auth_;
  DoruzurGame* game_ = nullptr;
};
