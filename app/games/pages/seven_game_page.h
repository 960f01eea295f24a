// The seven-game page: one page that runs one game, fixed by its GameKind. It owns everything that
// happens in time: starting and restarting a round, the one timer that drives the running game, the
// computer's turns, pausing (on request, around the information dialog, when the application leaves
// the foreground), ending a round with a message, and saving best records. The games' rules are
// plain objects without timers (app/games).
//
// Every delayed step (timer, wait, worker result, dialog) checks on its return that the page still
// exists, that the generation it captured is still current (every stop raises it) and that the
// round is live, and does nothing otherwise. Each game's share of the page lives in a file of its
// own (seven_game_page_<game>.cpp).
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/games/alphabet_rules.h"
#include "app/games/caterpillar_rules.h"
#include "app/games/game_progress_store.h"
#include "app/games/game_words.h"
#include "app/games/memory_rules.h"
#include "app/games/royal_chess_rules.h"
#include "app/games/vuvidur_rules.h"
#include "app/games/weapons_rules.h"
#include "app/games/zider_presentation.h"
#include "app/games/zider_rules.h"
#include "app/ports/orvo_route_ids.h"
#include "app/toolkit/orvo_platform_settings.h"

struct CaterpillarBoardInputs;
class GameLetterGrid;
class GameRandom;
class GameWrapRow;
class OrvoAppBar;
class OrvoButton;
class OrvoScrollView;
class OrvoTamberloResponsiveChrome;
class OrvoText;
class QKeyEvent;
class QScrollArea;
class QVBoxLayout;
class VuvidurBoard;
class ZiderBoard;
struct ZiderBoardInputs;
struct GameGridModel;
struct SevenGameColors;

// What the page runs on; every empty slot takes the process's own.
struct SevenGamePageServices {
  GameProgressStore* progress = nullptr;                    // the process's store
  std::function<QCoro::Task<GameWords>(bool retry)> words;  // originalDictionary
  OrvoClock* clock = nullptr;                               // the system clock
  OrvoPlatformSettings* platform = nullptr;                 // the platform's lifecycle and settings
  std::optional<quint64> seed;                              // an unseeded random source
  std::shared_ptr<GameRandom> random;                       // replaces the page's own source
  std::function<AlphabetRules(AlphabetRules)> alphabetWorker;  // alphabetReply, run on a worker thread
  std::optional<QString> chessPosition;  // FEN of a test's chess rounds; the standard start otherwise
};

class SevenGamePage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kZiderBarHeight = 64;  // the Zider page's bar, laid over its column
  explicit SevenGamePage(GameKind kind, SevenGamePageServices services = {}, QWidget* parent = nullptr);
  ~SevenGamePage() override;

  GameKind kind() const { return kind_; }
  static QString title(GameKind kind);
  static QString help(GameKind kind);
  // True for the kinds that need the game words (Alphabet, Words and Weapons, Vuvidur).
  static bool needsWords(GameKind kind);

  // The round's state, as the screen shows it.
  bool running() const { return running_; }
  bool paused() const { return paused_; }
  bool over() const { return over_; }
  bool live() const { return running_ && !paused_ && !over_; }
  bool thinking() const { return thinking_; }
  int generation() const { return generation_; }
  const QString& message() const { return message_; }
  const GameRecords& records() const { return records_; }
  const std::optional<GameWords>& words() const { return words_; }
  int lit() const { return lit_; }
  QString summary() const;
  const MemoryRules& memory() const { return *memory_; }
  const std::optional<AlphabetRules>& alphabet() const { return alphabet_; }
  const std::optional<WeaponsRules>& weapons() const { return weapons_; }
  const std::optional<RoyalChessRules>& chess() const { return chess_; }
  const QString& letter() const { return letter_; }
  const QString& piece() const { return piece_; }
  const std::optional<QString>& square() const { return square_; }
  bool chessReplyDue() const { return chessReplyDue_; }
  const ZiderRules& zider() const { return zider_; }
  const ZiderField* ziderField() const { return ziderField_.get(); }
  ZiderBoardController& ziderController() const { return *ziderController_; }
  // The Zider board of the running round, or null.
  ZiderBoard* ziderBoard() const;
  // The saved Zider level, 1..100.
  int savedZiderLevel() const;
  bool detailsOpen() const { return detailsOpen_; }
  // The Caterpillar round's rules (none before the first start), and whether its garden was made
  // for the full-screen form.
  const CaterpillarRules* caterpillar() const { return caterpillar_.get(); }
  bool caterpillarFullscreen() const { return caterpillarFullscreen_; }
  // The Vuvidur round's rules (none before the first start); fitted once they are settled for the
  // layout in use.
  const VuvidurRules* vuvidur() const { return vuvidur_.get(); }
  bool vuvidurFitted() const { return vuvidurFitted_; }
  // How many times the screen has been built.
  int rebuilds() const { return rebuilds_; }
  // The board widget of the running game (its grid), or null.
  GameLetterGrid* grid() const { return grid_; }
  // Builds the screen now instead of on the next turn of the event loop.
  void rebuildNow();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The game keys, heard on the game controls' focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Lifecycle and timing.
  void start(std::optional<int> ziderLevel = std::nullopt);
  void stop();
  void pause();
  void resume();
  void end(const QString& text);
  void schedule();
  void armTimer(int delayMs);
  void timerFired(int captured);
  void save(const QString& name, qint64 value);
  QCoro::Task<void> saveRecord(QString name, qint64 value);
  QCoro::Task<void> win();
  QCoro::Task<void> information();
  void lifecycleChanged(OrvoLifecycleState state);
  QCoro::Task<void> loadWords(bool retry = false);
  QCoro::Task<void> mergeRecords();
  GameProgressStore& progress() const { return *progress_; }
  // Asks for a rebuild on the next turn of the event loop (several changes make one rebuild).
  void rebuild();
  // Runs `work`, logging a failure instead of letting it leave a timer or signal.
  void guarded(const char* where, const std::function<void()>& work);

  // The screen.
  // The bar is made again when the page moves under or out of a branded look.
  void buildAppBar(const SevenGameColors& colors);
  QWidget* buildContent(const SevenGameColors& colors);
  GameWrapRow* controlRow(const SevenGameColors& colors);
  QWidget* board(const SevenGameColors& colors);
  void revealOnce(QScrollArea* area, int inset);
  void revealBoard(QScrollArea* area, int inset);
  bool wideLayout() const;
  int boardWidth() const;
  GameLetterGrid* gridFor(GameGridModel model);
  // The grid centred, scrolling sideways when the page is narrower.
  QWidget* placeGrid(GameLetterGrid* grid);
  OrvoText* text(const QString& content, double size, const QColor& color, int weight = 400);

  // Memory.
  QCoro::Task<void> watchMemory(bool nextRound = false);
  void memoryTap(int light);
  QWidget* memoryBoard(const SevenGameColors& colors);
  // Alphabet.
  QCoro::Task<void> reply();
  void alphabetOutcome();
  QWidget* alphabetBoard(const SevenGameColors& colors);
  // Words and Weapons.
  QWidget* weaponsBoard(const SevenGameColors& colors);
  // Zider.
  void startZider(std::optional<int> level);
  void ziderFrame();
  void tapZider(QPointF point);
  void toggleZiderPause();
  void nextZiderLevel();
  QCoro::Task<void> unlockZiderLevel(int level);
  QCoro::Task<void> ziderDetails();
  ZiderBoardInputs ziderInputs(bool fillViewport);
  ZiderBoard* ziderBoardFor(bool fillViewport);
  void focusKeysAfterFrame();
  // Keys focus, then schedule, after the first frame of a round (Caterpillar and Vuvidur).
  void afterFirstFrame();
  // Caterpillar.
  void startCaterpillar();
  void stepCaterpillar();
  void turnCaterpillar(CaterpillarDirection direction, bool buffered);
  bool handleCaterpillarKey(QKeyEvent* event);
  // The round's garden is settled at the playfield's first layout: sized to it in full screen.
  void layOutCaterpillar(bool fullscreen, QSize space);
  CaterpillarBoardInputs caterpillarInputs(bool fullscreen);
  void refreshCaterpillar();
  QWidget* caterpillarBoard(const SevenGameColors& colors, bool fullscreen);
  // Vuvidur.
  void startVuvidur();
  void vuvidurTick();
  void moveVuvidur(int rows, int columns);
  void rotateVuvidur();
  void dropVuvidur();
  // Saves the best and ends a full board; otherwise shows the change.
  void vuvidurScored();
  // Repaints the board, or rebuilds when what the page shows around it changed.
  void vuvidurUpdated();
  QString vuvidurShown() const;
  QString vuvidurLabel() const;
  bool handleVuvidurKey(QKeyEvent* event);
  void scheduleVuvidurGrowth();
  void armGrowthTick(int captured);
  void growthTick(int captured);
  // The arcade's timed board, sized at the playfield's first layout.
  void fitVuvidur(QSize space);
  OrvoButton* directionButton(const SevenGameColors& colors, const QString& icon, const QString& label,
                              std::function<void()> action);
  QWidget* vuvidurBoard(const SevenGameColors& colors, bool fullscreen);
  QWidget* vuvidurSurface(bool fullscreen);
  // The whole-screen pages of a running arcade game.
  QWidget* tabletArcade(const SevenGameColors& colors);
  QWidget* ziderFullscreen(const SevenGameColors& colors);
  bool arcadeKind() const;
  // The control that starts, resumes or pauses from the top bars: its label and icon.
  QWidget* barToggle(const SevenGameColors& colors, const QString& replayLabel, int minimumWidth);
  // Royal Chess.
  void scheduleChessReply();
  void chessReplyFired(int captured);
  QWidget* chessBoard(const SevenGameColors& colors);

  GameKind kind_;
  SevenGamePageServices services_;
  GameProgressStore* progress_;
  OrvoClock* clock_;
  QPointer<OrvoPlatformSettings> platform_;

  bool running_ = false;
  bool paused_ = false;
  bool over_ = false;
  bool thinking_ = false;
  int generation_ = 0;
  QString message_;
  GameRecords records_;
  std::optional<GameWords> words_;
  std::optional<QString> wordsError_;
  std::optional<OrvoClock::TimerId> timer_;
  std::optional<OrvoClock::TimerId> replyTimer_;
  QWidget* keys_ = nullptr;  // keyboard focus of the game controls ("game controls")
  int lit_ = -1;
  int alphabetOpener_ = 0;
  bool vowelWar_ = false;
  bool chessReplyDue_ = false;
  QString letter_ = QStringLiteral("A");
  QString piece_;
  std::optional<QString> square_;
  std::shared_ptr<GameRandom> random_;
  std::unique_ptr<MemoryRules> memory_;
  std::optional<AlphabetRules> alphabet_;
  std::optional<WeaponsRules> weapons_;
  std::optional<RoyalChessRules> chess_;
  ZiderRules zider_;
  ZiderBoardController* ziderController_ = nullptr;
  std::unique_ptr<ZiderField> ziderField_;
  bool detailsOpen_ = false;
  bool resumeAfterDetails_ = false;
  std::unique_ptr<CaterpillarRules> caterpillar_;
  int caterpillarKey_ = 0;  // a new rules object: the garden starts afresh
  bool caterpillarLaidOut_ = false;
  bool caterpillarFullscreen_ = false;
  std::unique_ptr<VuvidurRules> vuvidur_;
  bool vuvidurFitted_ = false;
  int vuvidurFallMs_ = 0;
  qint64 growthStart_ = 0;  // monotonic micros of the growth timer's start
  qint64 growthTicks_ = 0;  // growth ticks counted so far
  QString vuvidurShownBuilt_;  // what the last build showed around the board

  // Widgets.
  OrvoAppBar* appBar_ = nullptr;
  bool appBarBranded_ = false;
  QColor appBarColor_;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QPointer<QWidget> shownBoard_;  // the board on the page, while a round runs
  bool revealBoard_ = false;      // a round just started: its board is brought into view once laid out
  QPointer<GameLetterGrid> grid_;
  QPointer<ZiderBoard> ziderBoard_;
  QPointer<QWidget> caterpillarBoard_;  // a CaterpillarBoard
  bool caterpillarBoardFullscreen_ = false;
  QPointer<VuvidurBoard> vuvidurCanvas_;
  QPointer<QWidget> vuvidurPlayfield_;
  QWidget* screen_ = nullptr;  // the whole-screen page of a running arcade game
  bool rebuildPending_ = false;
  int rebuilds_ = 0;
};
