// Caterpillar on the game page: rounds and steps, the board in its windowed and full-screen forms
// (kept across rebuilds so the departure and the butterflies go on), the garden chosen at the
// playfield's first layout, turns from the pad, swipes and keys, and the saved best.
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/common/orvo_log.h"
#include "app/games/pages/caterpillar_art.h"
#include "app/games/pages/caterpillar_garden.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/toolkit/orvo_text.h"

namespace {

// Shared by both endings of a round: a crash and a garden with no room left for food.
const QString kFlyingFree = QStringLiteral("Your butterfly is flying free");

class CaterpillarBar : public QWidget {
 public:
  explicit CaterpillarBar(const QColor& fill) : fill_(fill) {}
  void setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill_); }

 private:
  QColor fill_;
};

// Arrows and W A S D give the same four directions. Other keys give nullopt, which lets
// handleCaterpillarKey() leave them unconsumed.
std::optional<CaterpillarDirection> caterpillarKeyDirection(int key) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_W: return CaterpillarDirection::up;
    case Qt::Key_Down:
    case Qt::Key_S: return CaterpillarDirection::down;
    case Qt::Key_Left:
    case Qt::Key_A: return CaterpillarDirection::left;
    case Qt::Key_Right:
    case Qt::Key_D: return CaterpillarDirection::right;
    default: return std::nullopt;
  }
}

}  // namespace

// The whole board of one form. The page hands it fresh inputs on every rebuild and after every
// step; its garden, pad and playfield follow them without being made again.
struct CaterpillarBoardInputs {
  // Borrowed from the page, which owns the rules. When the page swaps the object it must send new
  // inputs before the board reads them again.
  const CaterpillarRules* rules = nullptr;
  int rulesKey = 0;
  bool live = false;
  bool over = false;
  // The flag says whether the turn is buffered: the pad and swipes pass false, key presses pass
  // true.
  std::function<void(CaterpillarDirection, bool)> onTurn;
  std::function<void()> focusKeys;
  std::function<void(QSize)> onLayout;
};

class CaterpillarBoard : public QWidget {
 public:
  using Inputs = CaterpillarBoardInputs;

  // Builds one of two forms, fixed for the board's life. The windowed form stacks hint, garden and
  // pad; the full-screen form gives the garden the height left above a bar that holds the pad.
  // Only the windowed form uses the ratio.
  CaterpillarBoard(bool fullscreen, bool squareGarden, double ratio, const SevenGameColors& colors,
                   OrvoPlatformSettings* platform)
      : fullscreen_(fullscreen), squareGarden_(squareGarden) {
    setObjectName(QStringLiteral("caterpillar-keyboard-focus"));
    garden_ = new CaterpillarDominionGarden(squareGarden, platform);
    playfield_ = new CaterpillarPlayfield(garden_, {});
    auto* exclusion = new OrvoShellGestureExclusion;
    exclusion->setChild(playfield_);
    CaterpillarPadInputs pad;
    pad.surface = colors.panel;
    pad.accent = colors.action;
    pad_ = new CaterpillarDirectionPad(pad);
    // Kept as the base for refresh(), which builds the pad's inputs anew each time and would
    // otherwise lose the colours.
    padColors_ = pad;
    colors_ = colors;
    auto* padExclusion = new OrvoShellGestureExclusion;
    padExclusion->setChild(pad_);
    padExclusion->setFixedSize(pad_->size());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!fullscreen) {
      OrvoText* hint = sevenGameText(QStringLiteral("Swipe, drag the pad, or use arrow keys / W A S D"), 16, colors.muted);
      hint->setObjectName(QStringLiteral("caterpillar-hint"));
      OrvoTextStyle hintStyle;
      hintStyle.size = 16;
      hintStyle.weight = 400;
      // The style is stored along with the text, so setColors() can change the ink and keep size,
      // spacing and line height.
      muted_.append({hint, hintStyle});
      column->addWidget(hint);
      column->addSpacing(8);
      column->addWidget(new GameAspectBox(exclusion, ratio, 500), 0, Qt::AlignLeft);
      column->addSpacing(12);
      column->addWidget(padExclusion, 0, Qt::AlignHCenter);
      // The windowed form ends here and leaves bar_ null, which setColors() tests for.
      return;
    }
    column->addWidget(exclusion, 1);
    auto* bar = new CaterpillarBar(colors.panel);
    bar_ = bar;
    bar->setObjectName(QStringLiteral("caterpillar-bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    OrvoText* garden = sevenGameText(QStringLiteral("YOUR GARDEN"), 11, colors.muted);
    OrvoTextStyle spaced = garden->effectiveStyle();
    spaced.letterSpacing = 1.5;
    garden->setStyleOverride(spaced);
    garden->setAlignment(Qt::AlignCenter);
    muted_.append({garden, spaced});
    // The texts on both sides have the same stretch of 1, which shares the spare width evenly
    // around the pad.
    row->addWidget(garden, 1);
    row->addWidget(padExclusion, 0, Qt::AlignCenter);
    OrvoText* keys = sevenGameText(QStringLiteral("TAP OR DRAG\nARROWS / W A S D"), 11, colors.muted);
    OrvoTextStyle tall = keys->effectiveStyle();
    tall.height = 1.5;
    keys->setStyleOverride(tall);
    keys->setAlignment(Qt::AlignCenter);
    muted_.append({keys, tall});
    row->addWidget(keys, 1);
    column->addWidget(bar);
  }

  // Tells the page whether this board can be kept. Neither value can change after construction, so
  // a mismatch means making a new board.
  bool fits(bool fullscreen, bool squareGarden) const {
    return fullscreen == fullscreen_ && squareGarden == squareGarden_;
  }

  // The board outlives the page's rebuilds: a new look restyles it in place, so a departure
  // under way goes on.
  void setColors(const SevenGameColors& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    for (auto& [text, style] : muted_) {
      style.color = colors.muted;
      text->setStyleOverride(style);
    }
    if (bar_) bar_->setFill(colors.panel);
    padColors_.surface = colors.panel;
    padColors_.accent = colors.action;
    // The garden's pad learns its new colours only through refresh(), so the stored ones are
    // changed first.
    refresh();
  }

  // Stores the inputs before calling refresh(), which reads them from inputs_. The playfield gets
  // its callbacks here; garden, pad and label get theirs from refresh().
  void setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    CaterpillarPlayfieldInputs field;
    field.live = inputs_.live;
    field.onDown = inputs_.focusKeys;
    auto turn = inputs_.onTurn;
    field.onSwipe = [turn](CaterpillarDirection direction) {
      if (turn) turn(direction, false);
    };
    field.onLayout = inputs_.onLayout;
    playfield_->setInputs(std::move(field));
    refresh();
  }

  // Follows the rules after a step or a turn.
  void refresh() {
    CaterpillarGardenInputs garden;
    garden.rules = inputs_.rules;
    garden.rulesKey = inputs_.rulesKey;
    garden.active = inputs_.live;
    // The end of the round is what sets the departure going in the garden.
    garden.departing = inputs_.over;
    garden_->setInputs(garden);
    CaterpillarPadInputs pad = padColors_;
    if (inputs_.rules) pad.direction = inputs_.rules->direction;
    pad.enabled = inputs_.live;
    auto turn = inputs_.onTurn;
    pad.onTurn = [turn](CaterpillarDirection direction) {
      if (turn) turn(direction, false);
    };
    pad_->setInputs(std::move(pad));
    if (inputs_.rules) playfield_->setLabel(caterpillarPlayfieldLabel(*inputs_.rules));
  }

 private:
  bool fullscreen_;
  bool squareGarden_;
  Inputs inputs_;
  CaterpillarPadInputs padColors_;
  SevenGameColors colors_;
  QList<std::pair<OrvoText*, OrvoTextStyle>> muted_;  // the hint texts and their styles, in the muted ink
  CaterpillarBar* bar_ = nullptr;
  CaterpillarDominionGarden* garden_;
  CaterpillarPlayfield* playfield_;
  CaterpillarDirectionPad* pad_;
};

// Makes a garden of default size at once, so there are rules to show before any layout. Clearing
// the laid-out flag lets the first layout of the round settle the form, which in full screen
// replaces this garden.
void SevenGamePage::startCaterpillar() {
  caterpillarLaidOut_ = false;
  caterpillarFullscreen_ = false;
  caterpillar_ = std::make_unique<CaterpillarRules>(*random_);
  ++caterpillarKey_;
}

void SevenGamePage::afterFirstFrame() {
  const int captured = generation_;
  QPointer<SevenGamePage> self(this);
  // Queued behind the rebuild that start() asked for, so the board is there first.
  QTimer::singleShot(0, this, [self, captured] {
    // By the time this runs the round may have been stopped, replaced or paused; then neither
    // focus nor timer is touched.
    if (!self || self->generation_ != captured || !self->live()) return;
    if (self->keys_) self->keys_->setFocus(Qt::OtherFocusReason);
    self->guarded("schedule", [&] { self->schedule(); });
  });
}

// Moves the round on by one step. A crash ends it, a meal is saved and new food placed, and a
// plain move only refreshes the board.
void SevenGamePage::stepCaterpillar() {
  if (!caterpillar_) return;
  const CaterpillarResult result = caterpillar_->step();
  if (result == CaterpillarResult::crashed) {
    end(kFlyingFree);
    return;
  }
  if (result == CaterpillarResult::ate) {
    // Saved before placing food, because placeFood() throws when the garden is complete and ends
    // the round. The meal that fills the garden is thus still counted.
    save(QStringLiteral("caterpillar_best"), caterpillar_->meals);
    try {
      caterpillar_->placeFood();
    } catch (const CaterpillarGardenComplete&) {
      end(kFlyingFree);
      return;
    }
    rebuild();  // the summary counts the meal
  }
  // Needed after a meal too: the rebuild comes only on a later turn of the event loop, while this
  // shows the step now.
  refreshCaterpillar();
}

void SevenGamePage::turnCaterpillar(CaterpillarDirection direction, bool buffered) {
  if (!live() || !caterpillar_) return;
  if (keys_) keys_->setFocus(Qt::OtherFocusReason);  // keys work after the pad or a swipe
  caterpillar_->turn(direction, buffered);
  refreshCaterpillar();
}

bool SevenGamePage::handleCaterpillarKey(QKeyEvent* event) {
  const std::optional<CaterpillarDirection> direction = caterpillarKeyDirection(event->key());
  // An unconsumed key goes on to the focused widget as usual.
  if (!direction) return false;
  // Holding a key queues nothing: repeats and releases are consumed without effect.
  if (event->type() == QEvent::KeyPress && !event->isAutoRepeat()) turnCaterpillar(*direction, true);
  return true;
}

// Settles the garden once per round; later layouts return at the first line, so resizing does not
// restart play. A round first shown windowed therefore keeps its default garden when it goes to
// full screen.
void SevenGamePage::layOutCaterpillar(bool fullscreen, QSize space) {
  if (caterpillarLaidOut_) return;
  caterpillarLaidOut_ = true;
  caterpillarFullscreen_ = fullscreen;
  if (!fullscreen) return;
  const CaterpillarGridDimensions grid = CaterpillarGridDimensions::forViewport(QSizeF(space));
  caterpillar_ = std::make_unique<CaterpillarRules>(*random_, grid.columns, grid.rows);
  ++caterpillarKey_;
  // The board still points at the rules just replaced, so it gets the new pointer straight away.
  refreshCaterpillar();
  // A step already armed for the default garden waits the full-screen interval instead.
  if (timer_) {
    clock_->cancel(*timer_);
    timer_.reset();
    schedule();
  }
}

CaterpillarBoardInputs SevenGamePage::caterpillarInputs(bool fullscreen) {
  CaterpillarBoardInputs inputs;
  inputs.rules = caterpillar_.get();
  inputs.rulesKey = caterpillarKey_;
  inputs.live = live();
  inputs.over = over_;
  inputs.onTurn = [this](CaterpillarDirection direction, bool buffered) {
    guarded("caterpillar turn", [&] { turnCaterpillar(direction, buffered); });
  };
  inputs.focusKeys = [this] {
    if (keys_) keys_->setFocus(Qt::OtherFocusReason);
  };
  // Only the full-screen garden depends on the playfield's size; the windowed form is settled in
  // caterpillarBoard() without one.
  if (fullscreen) {
    inputs.onLayout = [this](QSize space) { guarded("caterpillar layout", [&] { layOutCaterpillar(true, space); }); };
  }
  return inputs;
}

void SevenGamePage::refreshCaterpillar() {
  // A static cast serves because caterpillarBoard_ is only ever given a CaterpillarBoard, a class
  // without Q_OBJECT that qobject_cast could not find. With no board on the page this does
  // nothing.
  if (auto* shown = static_cast<CaterpillarBoard*>(caterpillarBoard_.data())) {
    shown->setInputs(caterpillarInputs(caterpillarBoardFullscreen_));
  }
}

// Returns the board for the form asked for, reusing the shown one where it fits, or null before
// the first round. Colours and inputs are sent either way, so a kept board catches up with the
// page.
QWidget* SevenGamePage::caterpillarBoard(const SevenGameColors& colors, bool fullscreen) {
  if (!caterpillar_) return nullptr;
  if (!fullscreen) layOutCaterpillar(false, {});
  // A garden made for full screen stays square when shown windowed, so leaving full screen does
  // not alter the round.
  const bool square = fullscreen || caterpillarFullscreen_;
  auto* shown = static_cast<CaterpillarBoard*>(caterpillarBoard_.data());
  if (shown && !shown->fits(fullscreen, square)) {
    delete shown;
    shown = nullptr;
  }
  if (!shown) {
    // The cast keeps the fraction: a garden of 20 columns and 30 rows gives about 0.67, where
    // integer division would give 0. The default garden uses 0.75.
    const double ratio = caterpillarFullscreen_ ? double(caterpillar_->columns()) / caterpillar_->rows() : 0.75;
    shown = new CaterpillarBoard(fullscreen, square, ratio, colors, platform_);
    caterpillarBoard_ = shown;
  }
  shown->setColors(colors);
  // Remembered for refreshCaterpillar(), which has to send inputs for the same form between
  // rebuilds.
  caterpillarBoardFullscreen_ = fullscreen;
  shown->setInputs(caterpillarInputs(fullscreen));
  return shown;
}

// Handles key presses and releases on keys_ only, and passes the rest to QWidget. Returning true
// stops the event there.
bool SevenGamePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != keys_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
    return QWidget::eventFilter(watched, event);
  }
  // Stays false if a handler throws, since guarded() logs the failure and returns; the key is then
  // delivered normally.
  bool handled = false;
  guarded("keys", [&] {
    if (kind_ == GameKind::caterpillar) handled = handleCaterpillarKey(static_cast<QKeyEvent*>(event));
    if (kind_ == GameKind::vuvidur) handled = handleVuvidurKey(static_cast<QKeyEvent*>(event));
  });
  return handled;
}
