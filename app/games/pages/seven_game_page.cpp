/*
 * Hosts one game at a time on a page: it keeps the round's state, drives it with clock timers and
 * builds the widgets from it. A round goes from start() through rebuild() and schedule(), and a
 * fired timer advances the game and calls schedule() again. stop() cancels the timers and raises
 * generation_, so callbacks that captured an older number do nothing. Changes go into fields
 * first; rebuild() then queues one rebuildNow(), which replaces the widgets but carries over
 * boards, scroll position and focus. The coroutines hold a QPointer to the page and check it after
 * waiting, before they touch members.
 */
#include "app/games/pages/seven_game_page.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/games/game_random.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/zider_board.h"
#include "app/games/pages/zider_panels.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

namespace {

constexpr const char* kGamesLog = "games";
// The width from which a page with the branded palette takes its wide forms. The tests use >=, so
// 760 is wide and 759 is not.
constexpr int kWideWidth = 760;

// The briefing card of a wide branded screen before the first start.
QWidget* tabletBriefing(QWidget* content) {
  auto* surface = new OrvoTamberloSurface(content);
  surface->setBorderRadius(OrvoCornerRadii::all(24));
  auto* inset = new QWidget;
  auto* layout = new QVBoxLayout(inset);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(surface);
  return new OrvoTamberloBackdrop(inset);
}

}  // namespace

// Services the caller leaves out are replaced by the application's own, one by one. progress_,
// clock_ and platform_ read services_ in the initializer list, so services_ must stay declared
// before them in the class.
SevenGamePage::SevenGamePage(GameKind kind, SevenGamePageServices services, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      services_(std::move(services)),
      progress_(services_.progress ? services_.progress : &GameProgressStore::shared()),
      clock_(services_.clock ? services_.clock : &OrvoClock::system()),
      platform_(services_.platform ? services_.platform : &OrvoPlatformSettings::instance()) {
  // Must be filled in before loadWords() below calls it.
  if (!services_.words) services_.words = [](bool retry) { return originalDictionary(retry); };
  if (!services_.alphabetWorker) services_.alphabetWorker = &alphabetReply;
  // A generator handed in wins over a seed, and a seed over a generator made without one.
  random_ = services_.random ? services_.random
            : services_.seed  ? std::make_shared<GameRandom>(*services_.seed)
                              : std::make_shared<GameRandom>();
  ziderController_ = new ZiderBoardController(this);
  // Priority messages are spoken right at the change: a hit's is already a tick old at the next build.
  connect(ziderController_, &ZiderBoardController::changed, this, [this] {
    // Speaks at the change where the count stands at 2. Changes with another count stay silent
    // even while the message is still up, so it is not repeated.
    const ZiderPresentationState& state = ziderController_->state();
    if (state.priority && state.priorityFrames == 2 && state.message && platform_) platform_->announce(*state.message);
  });
  // The rules are handed *random_, so the generator has to exist by now. start() gives Words and
  // Weapons the same one.
  memory_ = std::make_unique<MemoryRules>(*random_);

  setObjectName(QStringLiteral("games-page-") + orvoValueName(kind_));
  // A widget of no size that holds the keyboard focus for a game, its keys reaching the page
  // through the event filter. It is a child of the page and not of the content, so it outlives
  // rebuilds, and rebuildNow() leaves it out when it remembers the focused control.
  keys_ = new QWidget(this);
  keys_->setObjectName(QStringLiteral("game controls"));
  keys_->setFocusPolicy(Qt::ClickFocus);  // taken on request by the games that read keys, never by Tab
  keys_->setFixedSize(0, 0);
  keys_->installEventFilter(this);

  scroll_ = new OrvoScrollView;
  scroll_->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, so texts and the button row wrap. A letter grid that
  // is too wide gets its own sideways scroller in placeGrid().
  scroll_->setWidgetResizable(true);
  // Lets the background drawn in paintEvent() show through.
  scroll_->viewport()->setAutoFillBackground(false);
  chrome_ = new OrvoTamberloResponsiveChrome(false, scroll_, &tabletBriefing);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(chrome_, 1);

  if (platform_) {
    connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this,
            [this](OrvoLifecycleState state) { guarded("lifecycle", [&] { lifecycleChanged(state); }); });
  }
  if (needsWords(kind_)) loadWords();
  mergeRecords();
  // Built directly, so the page has its bar and content when the constructor returns. The loads
  // above report through rebuild(), which is queued and therefore comes later.
  rebuildNow();
  // The page's texts and bar take their colours when built: a new look builds them again.
  orvoWatchTamberloLook(this, [this] { rebuild(); });
}

// Left to ~QWidget, child boards would be destroyed after the page's own members are gone, so they
// are deleted here by hand. This also covers a board that has no parent at the moment. stop()
// comes first so that no timer is left pending.
SevenGamePage::~SevenGamePage() {
  stop();
  delete ziderBoard_;  // before the rules and field it reads
  delete caterpillarBoard_;
}

void SevenGamePage::buildAppBar(const SevenGameColors& colors) {
  // Made again when the look changes, so the bar's fill follows the theme as its ink does.
  if (appBar_ && appBarBranded_ == colors.branded && appBarColor_ == colors.bar) return;
  // Deleting the old bar also takes it out of the layout, which leaves index 0 free for the new
  // one. On the first call the pointer is null and nothing happens.
  delete appBar_;
  appBarBranded_ = colors.branded;
  appBarColor_ = colors.bar;
  OrvoAppBarConfig bar;
  auto* back = new OrvoButton(OrvoButtonKind::icon, QString());
  back->setObjectName(QStringLiteral("games-back"));
  back->setIconName(QStringLiteral("arrow_back"));
  OrvoTooltip::install(back, QStringLiteral("Back"));
  // The navigator is looked up at the press, because the first bar is built in the constructor,
  // when the page may not be inside one yet. Without a navigator the press does nothing.
  connect(back, &QAbstractButton::clicked, this, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  bar.leading = back;
  bar.title = new OrvoElidedText(title(kind_));
  auto* info = new OrvoButton(OrvoButtonKind::icon, QString());
  info->setObjectName(QStringLiteral("games-information"));
  info->setIconName(QStringLiteral("info_outline"));
  OrvoButtonStyle infoStyle;
  infoStyle.iconSize = 36;
  if (!colors.branded) infoStyle.iconColor = orvoAllStates(QColor::fromRgba(kGameGold));
  info->setStyleOverride(infoStyle);
  OrvoTooltip::install(info, QStringLiteral("Information"));
  connect(info, &QAbstractButton::clicked, this, [this] { information(); });
  bar.actions = {info};
  bar.toolbarHeight = 96;
  bar.leadingWidth = 88;
  bar.backgroundColor = colors.bar;
  if (!colors.branded) bar.foregroundColor = QColor(Qt::white);  // with a palette the theme's bar colours apply

  appBar_ = new OrvoAppBar(std::move(bar));
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, appBar_);
  // Made again after the body, it still comes first for Tab.
  orvoPlaceFirstInFocusChain(appBar_);
  // The page may already be visible, and a child added then is not shown at once. rebuildNow()
  // hides the bar again while a game fills the screen.
  appBar_->show();
}

QString SevenGamePage::title(GameKind kind) {
  switch (kind) {
    case GameKind::memory: return QStringLiteral("Memory");
    case GameKind::alphabet: return QStringLiteral("Alphabet");
    case GameKind::weapons: return QStringLiteral("Words and Weapons");
    case GameKind::vuvidur: return QStringLiteral("Vuvidur");
    case GameKind::chess: return QStringLiteral("Royal Chess");
    case GameKind::caterpillar: return QStringLiteral("Caterpillar");
    case GameKind::zider: return QStringLiteral("Zider");
  }
  return {};
}

// The numbers in these texts are written out by hand, so a change to a game's rules has to be made
// here too.
QString SevenGamePage::help(GameKind kind) {
  switch (kind) {
    case GameKind::memory:
      return QStringLiteral("Watch the five lights, then repeat their order. Each completed round adds one light.");
    case GameKind::alphabet:
      return QStringLiteral(
          "You are Alpha. Each side uses each A–Z letter once. Place beside an existing letter; the first four-letter "
          "word wins.");
    case GameKind::weapons:
      return QStringLiteral(
          "Shatter words into pieces. Place them on the board to form dictionary words, then confirm. Hammer places "
          "across, Voidblade down, and Axe diagonally. Hold a letter to return it to your pool.");
    case GameKind::vuvidur:
      return QStringLiteral(
          "Guide falling letter blocks. Complete rows or form short words across or down. Up, W, R or X rotates; "
          "Space drops. On the full-screen field, new shapes double every 30 seconds of active play. One word earns a "
          "triple-size bonus shape; multiple words earn quadruple size, capped to fit the field.");
    case GameKind::chess:
      return QStringLiteral(
          "You are White, playing Black. Select a piece, then a highlighted legal square. Castling, en passant, and "
          "promotion use standard chess rules. Undo takes back your whole turn.");
    case GameKind::caterpillar:
      return QStringLiteral(
          "Guide your Caterpillar to the glowing leaf. Grow wider at 10, 30, 60, 100, 150, 210, 280, 360 and 450 "
          "meals, up to ten boxes. Glass wings develop into a butterfly by stage five, and each stage moves a little "
          "quicker. Length growth levels off to leave room to steer; meals still count. Steer by the gold head. "
          "Reaching an edge or your body turns you into a butterfly: your tail fades, glass wings flap and you fly "
          "free. Wings are decorative; you cannot reverse direction.");
    case GameKind::zider:
      return QStringLiteral(
          "Zider rests at the center while you, his Guardian, turn danger away. Protect him through 100 levels. Five "
          "consecutive deflections strengthen the Love shield.");
  }
  return {};
}

// The games that cannot start without the word list. The constructor's load, start(), the Start
// button and the status line in buildContent() go by this answer, so a new word game has to be
// added here.
bool SevenGamePage::needsWords(GameKind kind) {
  return kind == GameKind::alphabet || kind == GameKind::weapons || kind == GameKind::vuvidur;
}

// The rule objects of most games are made in start(), so a game without one gives an empty line.
// Records that are not there count as 0.
QString SevenGamePage::summary() const {
  switch (kind_) {
    case GameKind::memory:
      // The length of the sequence serves as the round number: three lights read as Round 3.
      return QStringLiteral("Round %1 · Best %2").arg(memory_->sequence().size()).arg(records_.value("memory_best", 0));
    case GameKind::alphabet:
      if (thinking_) return QStringLiteral("Bet is thinking");
      // Turn 1 is Bet; another value, or no game yet, reads as Alpha.
      return alphabet_ && alphabet_->turn() == 1 ? QStringLiteral("Bet to play") : QStringLiteral("Alpha to play");
    case GameKind::weapons:
      if (!weapons_) return {};
      return QStringLiteral("Points %1 · Level %2 · Lives %3 · %4s")
          .arg(weapons_->points())
          .arg(weapons_->level())
          .arg(weapons_->lives())
          .arg(weapons_->seconds());
    case GameKind::chess:
      if (!chess_) return {};
      // Asked before check(), since a mated king stands in check too and the line would then say
      // only that.
      if (chess_->checkmate()) return QStringLiteral("Checkmate");
      return chess_->check() ? QStringLiteral("Check") : QStringLiteral("White plays Black");
    case GameKind::vuvidur:
      if (!vuvidur_) return {};
      return QStringLiteral("Points %1 · Lines %2 · Words %3 · Level %4")
          .arg(vuvidur_->score)
          .arg(vuvidur_->lines)
          .arg(vuvidur_->wordsFound)
          .arg(vuvidur_->level);
    case GameKind::caterpillar:
      if (!caterpillar_) return {};
      return QStringLiteral("Stage %1/%2 · Meals %3 · Best %4")
          .arg(caterpillar_->growthStage())
          .arg(CaterpillarRules::kStages)
          .arg(caterpillar_->meals)
          .arg(records_.value("caterpillar_best", 0));
    case GameKind::zider:
      return QStringLiteral("Level %1 · Lives %2 · Points %3 · %4/%5")
          .arg(zider_.rules().number)
          .arg(zider_.lives)
          .arg(zider_.score)
          .arg(zider_.deflected)
          .arg(zider_.rules().target);
    default:
      return {};
  }
}

// Runs `work` and logs an exception by its type name instead of letting it out into Qt's event
// loop, which does not support that. State changed before the throw stays changed, and the caller
// is not told of the failure.
void SevenGamePage::guarded(const char* where, const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    orvoLog(kGamesLog, QStringLiteral("%1 failed: %2").arg(QLatin1String(where), orvoFailureTypeName(std::current_exception())));
  }
}

// Lifecycle and timing.

void SevenGamePage::start(std::optional<int> ziderLevel) {
  // The word games dereference *words_ further down, so without the list the call changes nothing.
  if (needsWords(kind_) && !words_) return;
  // First, so that a timer or reply of the previous round cannot act on the state set below.
  stop();
  running_ = true;
  thinking_ = false;
  over_ = false;
  paused_ = false;
  lit_ = -1;
  message_.clear();
  letter_ = QStringLiteral("A");
  piece_.clear();
  // Asks the next build that shows the board to scroll it into view once; revealOnce() clears it
  // again.
  revealBoard_ = true;
  switch (kind_) {
    case GameKind::chess:
      // The default game goes in first, so a given position that fromFen() cannot read leaves a
      // playable one in place.
      chess_.emplace();
      if (services_.chessPosition) {
        if (std::optional<ChessGame> game = ChessGame::fromFen(*services_.chessPosition)) chess_.emplace(std::move(*game));
      }
      square_.reset();
      chessReplyDue_ = false;
      break;
    case GameKind::weapons:
      weapons_.emplace(*words_, *random_);
      // Set before refreshWords(), so the mode picked ahead of the start is already known when the
      // first words are made.
      weapons_->setVowelWar(vowelWar_);
      weapons_->refreshWords();
      break;
    case GameKind::alphabet:
      // Shortest and longest length are both 4, so the game gets words of exactly four letters.
      alphabet_.emplace(gameWordsOfLength(*words_, 4, 4));
      alphabet_->setTurn(alphabetOpener_);
      // Swaps the opener for the next start: 1 - 0 gives 1 and 1 - 1 gives 0. When turn 1 opens,
      // Bet moves first.
      alphabetOpener_ = 1 - alphabetOpener_;
      break;
    case GameKind::memory:
      memory_->begin();
      break;
    case GameKind::zider:
      startZider(ziderLevel);
      break;
    case GameKind::caterpillar:
      startCaterpillar();
      break;
    case GameKind::vuvidur:
      startVuvidur();
      break;
    default:
      break;
  }
  rebuild();
  // rebuild() only queues the new board, so calling schedule() here would start the clock of these
  // two before their field is on the page.
  if (kind_ == GameKind::caterpillar || kind_ == GameKind::vuvidur) {
    afterFirstFrame();
  } else {
    schedule();
  }
}

// Halts the timing but leaves running_, paused_ and over_ to the callers: pause() and end() set
// theirs after it, start() resets all three.
void SevenGamePage::stop() {
  if (timer_) clock_->cancel(*timer_);
  if (replyTimer_) clock_->cancel(*replyTimer_);
  timer_.reset();
  replyTimer_.reset();
  // Outdates work that captured the old number. A callback armed under generation 7 finds 8 in
  // timerFired() and returns.
  ++generation_;
  thinking_ = false;
}

void SevenGamePage::pause() {
  stop();
  paused_ = true;
  // -1 stands for no light, so one lit at the moment of the pause does not stay on.
  lit_ = -1;
  rebuild();
}

void SevenGamePage::resume() {
  // Cleared before schedule(), which does nothing unless the round is live. The interrupted
  // interval is not remembered: a Words and Weapons second paused after 900 ms runs its full 1000
  // ms again.
  paused_ = false;
  rebuild();
  schedule();
  if (arcadeKind()) focusKeysAfterFrame();
}

// Closes the round but keeps running_ set, so the final board stays on the page with `text` as its
// message. over_ takes the Pause button away in controlRow(), and Restart remains.
void SevenGamePage::end(const QString& text) {
  stop();
  chessReplyDue_ = false;
  over_ = true;
  message_ = text;
  lit_ = -1;
  rebuild();
}

void SevenGamePage::schedule() {
  // Picks what happens next in the current game. The clocked games arm one timer here, so whatever
  // handles it must call schedule() again or the game stands still.
  if (!live()) return;
  switch (kind_) {
    case GameKind::memory:
      watchMemory();
      break;
    case GameKind::alphabet:
      reply();
      break;
    case GameKind::chess:
      scheduleChessReply();
      break;
    case GameKind::weapons:
      // One tick a second, in step with the seconds shown in summary().
      armTimer(1000);
      break;
    case GameKind::zider:
      // About 30 frames a second.
      armTimer(33);
      break;
    case GameKind::caterpillar:
      // The interval is asked for anew before each step, so a change of speed takes effect with
      // the next move.
      if (caterpillar_) armTimer(caterpillar_->stepInterval(caterpillarFullscreen_));
      break;
    case GameKind::vuvidur:
      if (!vuvidur_) break;
      if (vuvidur_->timedGrowth()) {
        scheduleVuvidurGrowth();
      } else {
        // Each level takes 48 ms off the fall, down to a floor: level 1 waits 720 ms and level 13
        // waits 144, while level 14 would come to 96 and gets 115, as do the levels above it.
        armTimer(std::max(115, 768 - 48 * vuvidur_->level));
      }
      break;
    default:
      break;
  }
}

// Call this with no timer pending: timer_ is overwritten, and stop() could no longer cancel the
// earlier one. The callback holds a QPointer because the page may be gone when it fires.
void SevenGamePage::armTimer(int delayMs) {
  const int captured = generation_;
  QPointer<SevenGamePage> self(this);
  // The clock takes microseconds, so 33 ms become 33000. Widening to qint64 before multiplying
  // keeps long delays from overflowing an int.
  timer_ = clock_->schedule(qint64(delayMs) * 1000, [self, captured] {
    if (self) self->guarded("timer", [&] { self->timerFired(captured); });
  });
}

void SevenGamePage::timerFired(int captured) {
  // The handle is spent once the timer has fired, and stop() must not try to cancel it later.
  timer_.reset();
  // Checked before the game moves, since the round may have been stopped or replaced after the
  // timer was armed.
  if (generation_ != captured || !live()) return;
  if (kind_ == GameKind::zider) {
    ziderFrame();  // the board repaints through its controller; the page rebuilds only on a lost life
    schedule();
    return;
  }
  if (kind_ == GameKind::caterpillar) {
    stepCaterpillar();  // a move repaints only the board
    schedule();
    return;
  }
  if (kind_ == GameKind::vuvidur) {
    if (vuvidur_) vuvidurTick();
    schedule();
    return;
  }
  if (kind_ == GameKind::weapons && weapons_) {
    weapons_->tick();
    // end() has already queued a build, and the rebuild() below joins it.
    if (weapons_->lives() < 1) end(QStringLiteral("Round complete"));
  }
  rebuild();
  schedule();
}

void SevenGamePage::save(const QString& name, qint64 value) {
  // Only a new best goes further: with 12 on record, 12 is dropped and 13 is kept. A value of 0 is
  // never written, as a missing record already counts as 0.
  if (records_.value(name, 0) >= value) return;
  // Changed before the store answers, so the summary shows the new best even if saving fails.
  records_[name] = value;
  saveRecord(name, value);
}

QCoro::Task<void> SevenGamePage::saveRecord(QString name, qint64 value) {
  // save() does not wait for this task. The name is therefore passed by value, as a reference
  // could dangle after the first suspension.
  QPointer<SevenGamePage> self(this);
  try {
    auto recording = progress().record(name, value);
    co_await recording;
  } catch (...) {
    if (!self) co_return;
    self->message_ = QStringLiteral("This score could not be saved.");
    self->rebuild();
  }
}

QCoro::Task<void> SevenGamePage::win() {
  QPointer<SevenGamePage> self(this);
  // Held apart from the page, so counting goes on if the page closes meanwhile; the store has to
  // outlive it.
  GameProgressStore& store = progress();
  bool failed = false;
  try {
    auto reading = store.read();
    const GameRecords stored = co_await reading;
    // Adds to the number just read from the store and not to the page's copy, which may be behind:
    // 4 stored wins become 5.
    auto recording = store.record(QStringLiteral("alphabet_wins"), stored.value("alphabet_wins", 0) + 1);
    co_await recording;
    auto again = store.read();
    GameRecords fresh = co_await again;
    if (!self) co_return;
    // The second reading replaces the page's records as a whole.
    records_ = std::move(fresh);
    rebuild();
  } catch (...) {
    failed = true;
  }
  if (failed && self) {
    message_ = QStringLiteral("This result could not be saved.");
    rebuild();
  }
}

QCoro::Task<void> SevenGamePage::information() {
  QPointer<SevenGamePage> self(this);
  const bool wasLive = live();
  if (wasLive) pause();
  // Noted after pause(), which raises generation_ itself. A number taken earlier would never match
  // below, and the round would stay paused.
  const int noted = generation_;
  const SevenGameColors colors = SevenGameColors::at(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  QWidget* body;
  if (kind_ == GameKind::zider) {
    body = ZiderPanels::informationContent();
  } else {
    auto* helpText = new OrvoText(help(kind_));
    helpText->setWordWrap(true);
    body = helpText;
  }
  auto* scroller = new OrvoScrollView(body);
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFitsContent(360);
  column->addWidget(scroller);
  OrvoButton* done = sevenGameButton(colors, QStringLiteral("Done"), [content] { orvoCloseModal(content); });
  done->setObjectName(QStringLiteral("games-information-done"));
  column->addWidget(done, 0, Qt::AlignRight);
  auto* box = new OrvoDialogBox(kind_ == GameKind::zider ? QStringLiteral("About Zider") : title(kind_), content, {});
  box->setObjectName(QStringLiteral("games-information-dialog"));
  OrvoModalOptions options;
  options.name = QStringLiteral("games-information");
  QFuture<QVariant> closed = orvoShowDialog(this, box, options);
  co_await closed;
  if (!self) co_return;
  // Resumes only a round that this dialog paused and that nothing has touched since. A start() or
  // end() meanwhile raises generation_ through stop(): with 8 noted and 9 found, the round is left
  // alone.
  if (wasLive && !over_ && paused_ && generation_ == noted) resume();
}

void SevenGamePage::lifecycleChanged(OrvoLifecycleState state) {
  resumeAfterDetails_ = false;  // a round paused by leaving the application stays paused
  // Coming back to the foreground does not resume the round; that takes a press on Resume. The
  // other states pause it.
  if (state == OrvoLifecycleState::resumed) return;
  if (live()) pause();
}

QCoro::Task<void> SevenGamePage::loadWords(bool retry) {
  QPointer<SevenGamePage> self(this);
  // A failure leaves words_ as it was and sets wordsError_, which buildContent() shows with a
  // Retry button that calls this with `retry` true. The error stays on the page until a load
  // succeeds.
  bool failed = false;
  try {
    auto loading = services_.words(retry);
    GameWords loaded = co_await loading;
    if (!self) co_return;
    words_ = std::move(loaded);
    wordsError_.reset();
    rebuild();
  } catch (...) {
    failed = true;
  }
  if (failed && self) {
    wordsError_ = QStringLiteral("Game words could not be loaded.");
    rebuild();
  }
}

QCoro::Task<void> SevenGamePage::mergeRecords() {
  QPointer<SevenGamePage> self(this);
  bool failed = false;
  try {
    auto reading = progress().read();
    const GameRecords stored = co_await reading;
    if (!self) co_return;
    // Takes the larger of the two, so a best reached while the reading was under way is not lost:
    // 7 on the page against 5 stored stays 7. Names that only the page has are left alone.
    for (auto it = stored.begin(); it != stored.end(); ++it) records_[it.key()] = std::max(records_.value(it.key(), 0), it.value());
    rebuild();
  } catch (...) {
    failed = true;
  }
  if (failed && self) {
    message_ = QStringLiteral("Saved scores could not be read.");
    rebuild();
  }
}

// The screen.

void SevenGamePage::rebuild() {
  // Further calls before the queued build runs are folded into it. Queuing also matters for
  // presses: the build deletes the buttons, and a button must not be destroyed inside its own
  // click handler.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QMetaObject::invokeMethod(this, [this] { guarded("rebuild", [this] { rebuildNow(); }); }, Qt::QueuedConnection);
}

void SevenGamePage::rebuildNow() {
  // Cleared first, so a change made during the build queues another one, and a build that throws
  // does not block those after it.
  rebuildPending_ = false;
  ++rebuilds_;
  const SevenGameColors colors = SevenGameColors::at(this);
  buildAppBar(colors);
  // Kept across rebuilds: their animations go on.
  if (ziderBoard_) ziderBoard_->setParent(nullptr);
  // Without a parent, the boards survive the deletion of the old page. One that still has no
  // parent after the new page is built was not used and is deleted then.
  if (caterpillarBoard_) caterpillarBoard_->setParent(nullptr);
  QWidget* whole = nullptr;
  // A wide branded window gives arcade games their own full screen. Zider also fills the screen in
  // the other windows, and the remaining cases go into the scrolled page below.
  if (running_ && colors.branded && width() >= kWideWidth && arcadeKind()) {
    whole = tabletArcade(colors);
  } else if (running_ && kind_ == GameKind::zider) {
    whole = ziderFullscreen(colors);
  }
  // Also entered when the last build filled the screen and this one does not: the old screen is
  // then removed, and the bar and chrome come back before the normal page is built.
  if (whole || screen_) {
    QWidget* focused = QApplication::focusWidget();
    // The widgets are made anew, so the focus is remembered by object name and given to the new
    // control of that name if it is enabled. Renaming a control between builds loses the focus.
    const QString focusName = focused && isAncestorOf(focused) && focused != keys_ ? focused->objectName() : QString();
    const auto ziderScroll = [](QWidget* page) {
      return page ? page->findChild<QScrollArea*>(QStringLiteral("zider-fullscreen-scroll")) : nullptr;
    };
    QScrollArea* scrolledBefore = ziderScroll(screen_);
    // Read before the old screen is deleted.
    const int scrolled = scrolledBefore ? scrolledBefore->verticalScrollBar()->value() : 0;
    delete screen_;
    screen_ = whole;
    if (ziderBoard_ && !ziderBoard_->parent()) delete ziderBoard_;
    if (caterpillarBoard_ && !caterpillarBoard_->parent()) delete caterpillarBoard_;
    appBar_->setVisible(!whole);
    chrome_->setVisible(!whole);
    if (whole) {
      static_cast<QVBoxLayout*>(layout())->addWidget(whole, 1);
      whole->show();
      if (!focusName.isEmpty()) {
        if (auto* again = whole->findChild<QWidget*>(focusName); again && again->isEnabled()) again->setFocus();
      }
      // The Zider page is rebuilt at every change of its status; the arena stays where the player
      // scrolled it.
      if (QScrollArea* scroller = ziderScroll(whole)) {
        // The layout has to run first: until then the scroll bar's range is not up to date, and
        // setValue() would cut the old position down to it.
        layout()->activate();
        scroller->verticalScrollBar()->setValue(scrolled);
        shownBoard_ = ziderBoard_.data();
        revealOnce(scroller, kZiderBarHeight);
      }
      revealBoard_ = false;  // an arcade board fills the screen
      return;
    }
  }
  // The briefing form belongs to the time before the first start. resizeEvent() tests the same
  // condition, and the two must agree.
  chrome_->setTablet(!running_ && colors.branded && width() >= kWideWidth);
  QWidget* focused = QApplication::focusWidget();
  const QString focusName = focused && isAncestorOf(focused) && focused != keys_ ? focused->objectName() : QString();
  const int scrolled = scroll_->verticalScrollBar()->value();
  if (grid_) grid_->setParent(nullptr);  // kept across the rebuild so its cells can animate
  QWidget* fresh = buildContent(colors);
  if (grid_ && !grid_->parent()) delete grid_;
  if (ziderBoard_ && !ziderBoard_->parent()) delete ziderBoard_;
  if (caterpillarBoard_ && !caterpillarBoard_->parent()) delete caterpillarBoard_;
  // The grid and the boards to keep must be in `fresh` or deleted by now, since anything still in
  // the old content goes with it.
  scroll_->setWidget(fresh);  // deletes the old content
  fresh->setAutoFillBackground(false);  // the page paints its own background
  content_ = fresh;
  // Gives the content its size now, so that the scroll bar's range covers the old position when it
  // is set.
  fresh->adjustSize();
  scroll_->verticalScrollBar()->setValue(scrolled);
  if (!focusName.isEmpty()) {
    if (auto* again = fresh->findChild<QWidget*>(focusName); again && again->isEnabled()) again->setFocus();
  }
  revealOnce(scroll_, 0);
}

// At once, within the build: a press that follows the start finds the page where it will stay.
void SevenGamePage::revealOnce(QScrollArea* area, int inset) {
  // While the round or its board is missing, the request stays open for a later build.
  if (!revealBoard_ || !running_ || !shownBoard_) return;
  // Cleared before the attempt, so a failing one is not repeated and later builds leave the
  // player's scrolling alone.
  revealBoard_ = false;
  guarded("reveal", [&] { revealBoard(area, inset); });
}

// In a short window the board of a round just started lies below the help text, and a game that
// moves at once would be lost there unseen. Its playfield comes wholly into view below the bar of
// `inset` over the view (its middle when it is taller), with as much of the board below it as fits.
void SevenGamePage::revealBoard(QScrollArea* area, int inset) {
  QWidget* content = area->widget();
  // Coordinates can be mapped only between a widget and its ancestor, so a board outside this area
  // is left alone.
  if (!shownBoard_ || !content || !content->isAncestorOf(shownBoard_)) return;
  // Delivers the waiting layout requests, so the positions measured below are the final ones.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const auto rectOf = [content](QWidget* widget) { return QRect(widget->mapTo(content, QPoint()), widget->size()); };
  QRect field;
  // Caterpillar's hint says how to steer; it stays with the garden.
  for (const QString& name : {QStringLiteral("caterpillar-hint"), QStringLiteral("caterpillar-playfield"),
                              QStringLiteral("vuvidur-playfield"), QStringLiteral("zider-arena")}) {
    // Joins the parts that are present into one rectangle; missing names add nothing.
    if (auto* part = shownBoard_->findChild<QWidget*>(name)) field |= rectOf(part);
  }
  const QRect board = rectOf(shownBoard_);
  // A game without a named playfield counts as a whole.
  if (field.isEmpty()) field = board;
  constexpr int kMargin = 16;
  // The height left below the bar that covers the top of the view.
  const int view = area->viewport()->height() - inset;
  QScrollBar* bar = area->verticalScrollBar();
  const int top = field.top() - inset;
  int value = bar->value();
  // Too tall to fit with its margins, so the middle is shown. With no inset, a view of 400 and a
  // field of 500 starting at 300, the value is 300 + 50 = 350, which cuts 50 off at either end.
  if (field.height() + 2 * kMargin > view) {
    value = top + (field.height() - view) / 2;
  } else {
    // The furthest the page may scroll with the field's top and its margin still below the bar.
    const int highest = top - kMargin;
    // The least it must scroll to show the field's bottom and margin. QRect::bottom() is the last
    // row inside, hence the + 1. As the field fits here, this is never above `highest`.
    const int lowest = field.bottom() + 1 + kMargin - view - inset;
    if (value > highest || value < lowest) {
      // Scrolls on towards the end of the board, but not past the field's top. With no inset, a
      // view of 600, a field from 300 to 699 and a board ending at 799, the limits are 116 and
      // 284, the board asks for 216, and 216 is taken.
      value = std::min(highest, std::max(lowest, board.bottom() + 1 + kMargin - view - inset));
    }
  }
  bar->setValue(value);
}

void SevenGamePage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), SevenGameColors::at(this).background);
}

void SevenGamePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool tablet = !running_ && SevenGameColors::at(this).branded && width() >= kWideWidth;
  // The chrome changes form at once, while the rest follows in the queued build.
  if (tablet != chrome_->tablet()) chrome_->setTablet(tablet);
  rebuild();  // board sizes follow the width
}

bool SevenGamePage::wideLayout() const { return orvoCommunityPalette(this) && width() >= kWideWidth; }

// The 32 are the 16 pixel margins on either side in buildContent(), and must change with them: a
// viewport of 360 leaves 328. A viewport narrower than the margins gives 0, which placeGrid()
// takes as no width known.
int SevenGamePage::boardWidth() const { return std::max(0, scroll_->viewport()->width() - 32); }

OrvoText* SevenGamePage::text(const QString& content, double size, const QColor& color, int weight) {
  return sevenGameText(content, size, color, weight);
}

QWidget* SevenGamePage::buildContent(const SevenGameColors& colors) {
  // Builds the scrolled page anew from the fields. Nothing is updated in place, so what is not
  // kept in a field, a carried-over board or the grid is lost with the old content.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("games-content"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  column->addWidget(controlRow(colors));
  column->addSpacing(16);
  column->addWidget(text(help(kind_), 18, colors.muted));
  if (needsWords(kind_) && !words_) {
    column->addSpacing(16);
    OrvoText* status = text(wordsError_.value_or(QStringLiteral("Loading original game words…")), 18, colors.muted);
    status->setObjectName(QStringLiteral("games-words-status"));
    column->addWidget(status);
    if (wordsError_) {
      column->addSpacing(8);
      OrvoButton* retry = sevenGameButton(colors, QStringLiteral("Retry"), [this] { loadWords(true); });
      retry->setObjectName(QStringLiteral("games-words-retry"));
      column->addWidget(retry, 0, Qt::AlignLeft);
    }
  }
  if (running_) {
    column->addSpacing(16);
    if (kind_ != GameKind::zider) {
      OrvoText* line = text(summary(), 20, colors.action, 700);
      line->setObjectName(QStringLiteral("games-summary"));
      column->addWidget(line);
    }
    if (paused_) {
      column->addSpacing(8);
      OrvoText* pausedLine = text(QStringLiteral("Paused"), 18, colors.muted);
      pausedLine->setObjectName(QStringLiteral("games-paused"));
      column->addWidget(pausedLine);
    }
    if (!message_.isEmpty()) {
      column->addSpacing(8);
      OrvoText* line = text(message_, 20, colors.ink);
      line->setObjectName(QStringLiteral("games-message"));
      column->addWidget(line);
    }
    column->addSpacing(16);
    // Remembered for revealOnce(). A game without a board here gives null, and nothing is
    // scrolled.
    shownBoard_ = board(colors);
    if (shownBoard_) column->addWidget(shownBoard_);
  } else if (!message_.isEmpty()) {
    // A record read that failed is reported before the first start too.
    column->addSpacing(16);
    OrvoText* line = text(message_, 20, colors.ink);
    line->setObjectName(QStringLiteral("games-message"));
    column->addWidget(line);
  }
  // Takes up spare height, so the parts stay together at the top of a tall window.
  column->addStretch(1);
  return content;
}

GameWrapRow* SevenGamePage::controlRow(const SevenGameColors& colors) {
  auto* row = new GameWrapRow(12);
  row->setObjectName(QStringLiteral("games-controls"));
  // Without the word list the Start button gets an empty action, which leaves it disabled.
  const bool startable = !(needsWords(kind_) && !words_);
  // A saved level of 0 or 1 is no different from a new start, so the plain Start button is used.
  // With 7 saved, the player chooses between level 7 and level 1.
  if (kind_ == GameKind::zider && !running_ && savedZiderLevel() >= 2) {
    const int saved = savedZiderLevel();
    // Captures the number on the label, so the press starts the level the player has read.
    OrvoButton* resumeAt = sevenGameButton(colors, QStringLiteral("Continue at level %1").arg(saved), [this, saved] {
      guarded("start", [&] { start(saved); });
    });
    resumeAt->setObjectName(QStringLiteral("games-continue"));
    row->add(resumeAt);
    OrvoButton* fromOne = sevenGameButton(colors, QStringLiteral("Start from level 1"), [this] {
      guarded("start", [&] { start(1); });
    });
    // The same name as the plain Start button, so focus restored by name lands on whichever of the
    // two is there.
    fromOne->setObjectName(QStringLiteral("games-start"));
    row->add(fromOne);
  } else {
    const QString label = !running_                  ? QStringLiteral("Start")
                          : kind_ == GameKind::zider ? QStringLiteral("Replay level")
                                                     : QStringLiteral("Restart");
    OrvoButton* first = sevenGameButton(colors, label,
                                        startable ? std::function<void()>([this] { guarded("start", [this] { start(); }); })
                                                  : std::function<void()>());
    first->setObjectName(QStringLiteral("games-start"));
    row->add(first);
  }
  if (running_ && !over_) {
    // Both forms share one object name, so the keyboard focus stays on the button when it flips
    // between Pause and Resume.
    OrvoButton* toggle =
        paused_ ? sevenGameButton(colors, QStringLiteral("Resume"), [this] { guarded("resume", [this] { resume(); }); })
                : sevenGameButton(colors, QStringLiteral("Pause"), [this] { guarded("pause", [this] { pause(); }); });
    toggle->setObjectName(QStringLiteral("games-pause"));
    row->add(toggle);
  }
  // Offered before the first start only, because start() hands vowelWar_ to the rules once.
  if (kind_ == GameKind::weapons && !running_) {
    OrvoButton* mode = sevenGameButton(colors, vowelWar_ ? QStringLiteral("Vowel War") : QStringLiteral("Normal"), [this] {
      vowelWar_ = !vowelWar_;
      rebuild();
    });
    mode->setObjectName(QStringLiteral("games-mode"));
    row->add(mode);
  }
  return row;
}

QWidget* SevenGamePage::board(const SevenGameColors& colors) {
  switch (kind_) {
    case GameKind::memory: return memoryBoard(colors);
    case GameKind::alphabet: return alphabetBoard(colors);
    case GameKind::weapons: return weaponsBoard(colors);
    case GameKind::chess: return chessBoard(colors);
    case GameKind::caterpillar: return caterpillarBoard(colors, false);
    case GameKind::vuvidur: return vuvidurBoard(colors, false);
    // Zider comes here too: its running board is built by the full-screen pages in rebuildNow().
    default: return nullptr;
  }
}

GameLetterGrid* SevenGamePage::gridFor(GameGridModel model) {
  // Read before the model is moved away below.
  const int columns = model.columns;
  // At text scale 2 a cell is at least 24 x 2 + 16 = 64; in the wide layout, eight columns over
  // 640 pixels allow up to 80.
  const int size = GameLetterGrid::cellSizeFor(OrvoMediaScope::textScaleOf(this), wideLayout(), boardWidth(), columns);
  // The grid of the last build is used again when there is one, so its cells can fade from their
  // old fills to the new.
  if (!grid_) {
    grid_ = new GameLetterGrid;
    grid_->setObjectName(QStringLiteral("games-grid"));
  }
  grid_->setModel(std::move(model), size);
  return grid_;
}

QWidget* SevenGamePage::placeGrid(GameLetterGrid* grid) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  // A board width of 0 means the page has no usable size yet, so it gives no reason for a sideways
  // scroller.
  if (grid->width() <= boardWidth() || boardWidth() == 0) {
    layout->addWidget(grid, 0, Qt::AlignHCenter);
    // rebuildNow() took the grid from its parent, which hides a widget in Qt, so it has to be
    // shown again.
    grid->show();
    return row;
  }
  auto* sideways = new OrvoScrollView;
  sideways->setFrameShape(QFrame::NoFrame);
  // Keeps the grid at its full size, so the part that does not fit is scrolled to and not
  // squeezed.
  sideways->setWidgetResizable(false);
  sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sideways->setWidget(grid);
  grid->show();
  // The height includes the horizontal bar, which would otherwise cover part of the last row.
  // Vertical scrolling is left to the page.
  sideways->setFixedHeight(grid->height() + sideways->horizontalScrollBar()->sizeHint().height());
  layout->addWidget(sideways);
  return row;
}
