// Vuvidur on the game page: classic rounds on the 10 x 18 board, the arcade's timed-growth board
// sized at the playfield's first layout, the 50 ms growth timer, the windowed and arcade controls,
// keys, taps and swipes at the window, and the saved best.
#include <QtCore/QLineF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/games/pages/vuvidur_board.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_velocity_tracker.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// Turns keys, buttons, taps and swipes into moves, turns and drops on one rules object, then
// refreshes no more than needed: vuvidurUpdated repaints the canvas when just the piece changed
// and rebuilds the page when the text around it did. Drops and timed falls go through
// vuvidurScored, which saves the score before it ends a round on a full board. In full screen the
// first layout can replace the rules with a set sized to the space. The growth timer re-arms
// itself after a tick and carries the number of its round, so a tick left from an earlier round
// does nothing.
const QString kBoardFull = QStringLiteral("The letter board is full");
constexpr qint64 kGrowthTickMicros = 50'000;
// The furthest a pointer may travel between press and release and still count as a tap.
constexpr double kVuvidurTapSlop = 12;

// Milliseconds between falls: level 1 gives 720 and level 13 gives 144. Level 14 would give 96, so
// from there on the floor of 115 holds.
int vuvidurFallInterval(const VuvidurRules& rules) { return std::max(115, 768 - 48 * rules.level); }

QColor vuvidurFaded(QColor color, double opacity) {
  // Scales the alpha the colour already has: 0.5 faded by 0.25 becomes 0.125.
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

class VuvidurFill : public QWidget {
 public:
  VuvidurFill(const QColor& fill, double radius, std::optional<QColor> border = std::nullopt)
      : fill_(fill), radius_(radius), border_(border) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(border_ ? QPen(*border_, 1.5) : QPen(Qt::NoPen));
    painter.setBrush(fill_);
    // The inset is half the 1.5 pen width, which keeps the whole border inside the widget instead
    // of clipping its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius_, radius_);
  }

 private:
  QColor fill_;
  double radius_;
  std::optional<QColor> border_;
};

// The level bar: a share of the width in the accent colour on the soft one.
class VuvidurLevelBar : public QWidget {
 public:
  // The share is used as given, without clamping, so callers pass 0 to 1.
  VuvidurLevelBar(double share, const QColor& fill, const QColor& track) : share_(share), fill_(fill), track_(track) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_);
    painter.drawRoundedRect(QRectF(rect()), 2, 2);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(0, 0, width() * share_, height()), 2, 2);
  }

 private:
  double share_;
  QColor fill_, track_;
};

// One line of text cut with an ellipsis where it does not fit.
class VuvidurElidedLine : public QWidget {
 public:
  VuvidurElidedLine(const QString& text, const OrvoTextStyle& style) : text_(text), style_(style) {
    orvoExposePaintedTexts(this);
    // An ignored width lets the layout make the line narrower than its text; otherwise a long hint
    // would widen the panel.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Keeps the full wording for screen readers even when the painted line is cut.
    setAccessibleName(text);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(orvoFontFor(this, style_));
    return {metrics.horizontalAdvance(text_), metrics.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = orvoFontFor(this, style_);
    painter.setFont(font);
    painter.setPen(style_.color.value_or(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter, QFontMetrics(font).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  OrvoTextStyle style_;
};

}  // namespace

// The playfield's area: taps and swipes over all of it, empty parts included, and its spoken label.
class VuvidurPlayfield : public QWidget {
 public:
  // Any of these may be empty, and the playfield tests them before calling. A windowed board
  // leaves onLayout empty and so keeps its grid.
  struct Actions {
    std::function<void()> rotate, drop;
    std::function<void(int, int)> move;
    std::function<void(QSize)> onLayout;
  };

  // Takes the content as a child. The live flag is fixed here, so a round that starts or stops
  // needs a new playfield to change how input is treated.
  VuvidurPlayfield(QWidget* content, bool live, Actions actions) : content_(content), live_(live), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("vuvidur-playfield"));
    content->setParent(this);
    new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
  }
  void setLabel(const QString& label) { sevenGameSetLiveLabel(this, label); }
  // The overlay laid over the content's top edge (the bonus announcement), or null.
  void setOverlay(QWidget* overlay) {
    overlay_ = overlay;
    if (overlay_) {
      overlay_->setParent(this);
      // Lets presses on the announcement reach the playfield under it.
      overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
      placeOverlay();
    }
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    content_->setGeometry(rect());
    placeOverlay();
    // An empty size is skipped because no grid can be fitted to it. The call stays last, since it
    // can lead to a rebuild of the page that holds this widget.
    if (actions_.onLayout && !size().isEmpty()) actions_.onLayout(size());
  }

 private:
  void placeOverlay() {
    if (!overlay_) return;
    // Leaves 24 on both sides, so a field 400 wide gives 352; the lower limit of 1 keeps the width
    // positive on a very narrow field.
    const int w = std::max(1, width() - 48);
    const int h = overlay_->hasHeightForWidth() ? overlay_->heightForWidth(w) : overlay_->sizeHint().height();
    overlay_->setGeometry(24, 24, w, h);
    overlay_->raise();
  }

  // Follows one pointer from press to release and ignores a second one meanwhile. The release is
  // read as a tap by its distance, or else as a swipe by its main axis and its speed.
  void pointer(const OrvoPointerEvent& event) {
    if (!live_) return;
    const QPointF local = mapFromGlobal(event.globalPosition);
    switch (event.phase) {
      case OrvoPointerEvent::Phase::down:
        if (down_) return;
        down_ = event.pointer;
        start_ = local;
        tracker_.clear();
        tracker_.add(event.micros, local);
        break;
      case OrvoPointerEvent::Phase::move:
        if (down_ == event.pointer) tracker_.add(event.micros, local);
        break;
      case OrvoPointerEvent::Phase::up: {
        if (down_ != event.pointer) return;
        // Released before an action runs, so the next press is accepted whatever the action does.
        down_.reset();
        const QPointF moved = local - start_;
        if (QLineF(start_, local).length() <= kVuvidurTapSlop) {
          if (actions_.rotate) actions_.rotate();
          return;
        }
        const QPointF v = tracker_.velocity();
        if (std::abs(moved.x()) > std::abs(moved.y())) {
          // Distance picks the axis but speed picks the direction: a drag 60 to the right that
          // ends in a flick at -200 moves the piece left. Below 120 nothing happens.
          if (std::abs(v.x()) >= 120 && actions_.move) actions_.move(0, v.x() >= 0 ? 1 : -1);
        } else if (v.y() > 900) {
          // The higher limit is tested first, or a fast flick would count as one step. A downward
          // speed of 1000 drops, 300 moves one row, and -300 rotates.
          if (actions_.drop) actions_.drop();
        } else if (v.y() > 120) {
          if (actions_.move) actions_.move(1, 0);
        } else if (v.y() < -120) {
          if (actions_.rotate) actions_.rotate();
        }
        break;
      }
      case OrvoPointerEvent::Phase::cancel:
        if (down_ == event.pointer) down_.reset();
        break;
      case OrvoPointerEvent::Phase::hover:
        break;
    }
  }

  QWidget* content_;
  QWidget* overlay_ = nullptr;
  bool live_;
  Actions actions_;
  // The pointer being followed; empty between gestures, when it equals no event's id.
  std::optional<int> down_;
  QPointF start_;
  OrvoVelocityTracker tracker_;
};

void SevenGamePage::startVuvidur() {
  // Lets the full-screen playfield size the grid once for this round; the windowed board sets the
  // flag itself and so keeps these rules.
  vuvidurFitted_ = false;
  vuvidurFallMs_ = 0;
  // Both words_ and random_ must be set before this call.
  vuvidur_ = std::make_unique<VuvidurRules>(gameWordsOfLength(*words_, 2, 3), *random_);
  vuvidur_->begin();
}

QString SevenGamePage::vuvidurLabel() const {
  const VuvidurPiece* piece = vuvidur_ && vuvidur_->piece ? &*vuvidur_->piece : nullptr;
  // Rows and columns are spoken from 1, which leaves 0 to mean that there is no active piece: row
  // 0, column 4 is read as row 1, column 5.
  return QStringLiteral("Vuvidur board, active piece at row %1, column %2")
      .arg(piece ? piece->row() + 1 : 0)
      .arg(piece ? piece->column() + 1 : 0);
}

// Joins the texts that the page shows around the board into one string, which vuvidurUpdated
// compares with the one stored at the last build. Text added around the board must be added here
// too, or it will stay stale until something else rebuilds the page.
QString SevenGamePage::vuvidurShown() const {
  if (!vuvidur_) return {};
  return summary() + QLatin1Char('|') + vuvidur_->lastWords + QLatin1Char('|') + vuvidur_->bonusAnnouncement() +
         QLatin1Char('|') + QString::number(vuvidur_->over);
}

void SevenGamePage::vuvidurUpdated() {
  // A move repaints the board; what the page shows around it needs a rebuild.
  if (vuvidurShown() != vuvidurShownBuilt_) {
    rebuild();
    return;
  }
  if (vuvidurCanvas_) vuvidurCanvas_->setRules(vuvidur_.get());
  // The cast relies on vuvidurSurface storing a VuvidurPlayfield here.
  if (auto* field = static_cast<VuvidurPlayfield*>(vuvidurPlayfield_.data())) field->setLabel(vuvidurLabel());
}

void SevenGamePage::vuvidurScored() {
  // Saved before the check for a full board, so the drop or fall that ends a round still counts
  // toward the best score.
  save(QStringLiteral("vuvidur_best"), vuvidur_->score);
  if (vuvidur_->over) {
    end(kBoardFull);
    return;
  }
  vuvidurUpdated();
}

// Rows count downward and columns to the right, so (1, 0) is one row down. A move goes straight to
// vuvidurUpdated and so neither saves the score nor ends the round.
void SevenGamePage::moveVuvidur(int rows, int columns) {
  if (!live() || !vuvidur_) return;
  vuvidur_->move(rows, columns);
  vuvidurUpdated();
}

void SevenGamePage::rotateVuvidur() {
  if (!live() || !vuvidur_) return;
  vuvidur_->rotate();
  vuvidurUpdated();
}

void SevenGamePage::dropVuvidur() {
  if (!live() || !vuvidur_) return;
  vuvidur_->drop();
  vuvidurScored();
}

// Has no guard of its own, unlike the three player actions: the caller must know that the rules
// exist.
void SevenGamePage::vuvidurTick() {
  vuvidur_->tick();
  vuvidurScored();
}

bool SevenGamePage::handleVuvidurKey(QKeyEvent* event) {
  std::function<void()> action;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_A: action = [this] { moveVuvidur(0, -1); }; break;
    case Qt::Key_Right:
    case Qt::Key_D: action = [this] { moveVuvidur(0, 1); }; break;
    case Qt::Key_Down:
    case Qt::Key_S: action = [this] { moveVuvidur(1, 0); }; break;
    case Qt::Key_Up:
    case Qt::Key_W:
    case Qt::Key_R:
    case Qt::Key_X: action = [this] { rotateVuvidur(); }; break;
    case Qt::Key_Space: action = [this] { dropVuvidur(); }; break;
    // Tells the caller that the key is not used here, so it can be handled elsewhere.
    default: return false;
  }
  if (event->type() == QEvent::KeyPress) action();  // key-down and repeats act; releases are consumed
  return true;
}

void SevenGamePage::scheduleVuvidurGrowth() {
  // Dropping the old timer first keeps two chains of ticks from running side by side.
  if (timer_) clock_->cancel(*timer_);
  timer_.reset();
  growthStart_ = clock_->monotonicMicros();
  growthTicks_ = 0;
  armGrowthTick(generation_);
}

void SevenGamePage::armGrowthTick(int captured) {
  // Each tick is due on the 50 ms grid from the start, so a late one is made up at the next.
  const qint64 due = growthStart_ + (growthTicks_ + 1) * kGrowthTickMicros;
  QPointer<SevenGamePage> self(this);
  timer_ = clock_->schedule(due - clock_->monotonicMicros(), [self, captured] {
    if (self) self->guarded("growth", [&] { self->growthTick(captured); });
  });
}

void SevenGamePage::growthTick(int captured) {
  timer_.reset();
  if (generation_ != captured || !live() || !vuvidur_) return;
  // With 3 ticks counted and 260 ms gone since the start, this gives 5, so elapsed is 100 ms. A
  // timer that fires early still counts as one tick, so the count moves forward.
  const qint64 ticks = std::max(growthTicks_ + 1, (clock_->monotonicMicros() - growthStart_) / kGrowthTickMicros);
  const qint64 elapsed = (ticks - growthTicks_) * kGrowthTickMicros / 1000;
  growthTicks_ = ticks;
  // Scale and announcement are noted before time advances, to tell below whether either changed.
  const int scale = vuvidur_->pieceScale();
  const bool announced = !vuvidur_->bonusAnnouncement().isEmpty();
  vuvidur_->advanceActiveTime(double(elapsed) / 1000);
  vuvidurFallMs_ += int(elapsed);
  bool fell = false;
  // At level 1 a stored 750 ms pays for one fall of 720 and keeps 30. The interval is worked out
  // anew on each pass because a fall can change the level. Time is used up even without a piece,
  // so falls do not pile up for the next one.
  while (vuvidurFallMs_ >= vuvidurFallInterval(*vuvidur_) && !vuvidur_->over) {
    vuvidurFallMs_ -= vuvidurFallInterval(*vuvidur_);
    if (vuvidur_->piece) {
      vuvidur_->tick();
      fell = true;
    }
  }
  // The last test is true when the announcement has just appeared or gone: both sides are equal
  // exactly when its presence has flipped. A tick that changed none of these skips the save and
  // the refresh.
  if (fell || scale != vuvidur_->pieceScale() || announced == vuvidur_->bonusAnnouncement().isEmpty()) {
    vuvidurScored();
    // vuvidurScored may have ended the round, and then no further tick may be armed.
    if (!live()) return;
  }
  // Hands on its own number, not the current generation_, so a chain from an earlier round cannot
  // renew itself.
  armGrowthTick(captured);
}

void SevenGamePage::fitVuvidur(QSize space) {
  if (vuvidurFitted_ || !words_) return;
  // Set before the work, because the rebuild below can cause another layout that would start a
  // second fit.
  vuvidurFitted_ = true;
  const VuvidurGridDimensions grid = VuvidurGridDimensions::forViewport(QSizeF(space));
  auto fresh = std::make_unique<VuvidurRules>(gameWordsOfLength(*words_, 2, 3), *random_, grid.columns, grid.rows, true);
  fresh->begin();
  // From here fresh holds the old rules until the method returns, so they outlive both the canvas
  // switch and the rebuild.
  std::swap(vuvidur_, fresh);
  vuvidurFallMs_ = 0;
  if (vuvidurCanvas_) vuvidurCanvas_->setRules(vuvidur_.get());  // before the old rules go
  if (timer_) {  // the classic tick gives way to the growth timer
    clock_->cancel(*timer_);
    timer_.reset();
    // Reached only when a timer was pending, so fitting the board does not start time in a game
    // that had none.
    schedule();
  }
  rebuild();
}

OrvoButton* SevenGamePage::directionButton(const SevenGameColors& colors, const QString& icon, const QString& label,
                                           std::function<void()> action) {
  OrvoButton* button = sevenGameButton(colors, QString(), live() ? std::move(action) : std::function<void()>());
  button->setIconName(icon);
  // Relies on sevenGameButton having given the button a style override.
  OrvoButtonStyle style = *button->styleOverride();
  style.iconSize = 32;
  style.iconColor = style.foregroundColor;
  button->setStyleOverride(style);
  button->setAccessibleName(label);
  // Clears the plain Qt tooltip so that it does not appear beside the installed one.
  button->setToolTip(QString());
  OrvoTooltip::install(button, label);
  return button;
}

QWidget* SevenGamePage::vuvidurBoard(const SevenGameColors& colors, bool fullscreen) {
  if (!vuvidur_) return nullptr;
  const OrvoTamberloPalette* palette = orvoCommunityPalette(this);
  const QColor accent = palette ? palette->accent : QColor::fromRgba(kGameGold);
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("vuvidur-keyboard-focus"));
  auto* column = new QVBoxLayout(board);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto button = [&](const char* icon, const char* label, std::function<void()> action) {
    OrvoButton* made = directionButton(colors, QString::fromLatin1(icon), QString::fromLatin1(label), std::move(action));
    // The name comes from the label, "Move left" giving "vuvidur-move-left", so a reworded label
    // also renames the button.
    made->setObjectName(QStringLiteral("vuvidur-") + QString::fromLatin1(label).toLower().replace(QLatin1Char(' '), QLatin1Char('-')));
    return made;
  };
  auto rotate = [this] { guarded("vuvidur", [this] { rotateVuvidur(); }); };
  auto left = [this] { guarded("vuvidur", [this] { moveVuvidur(0, -1); }); };
  auto down = [this] { guarded("vuvidur", [this] { moveVuvidur(1, 0); }); };
  auto right = [this] { guarded("vuvidur", [this] { moveVuvidur(0, 1); }); };
  auto drop = [this] { guarded("vuvidur", [this] { dropVuvidur(); }); };

  if (!fullscreen) {
    vuvidurFitted_ = true;  // a later switch to the arcade keeps these rules
    OrvoText* hint = text(QStringLiteral("Swipe or use arrow keys · Up rotates · Space drops"), 16, colors.muted);
    hint->setObjectName(QStringLiteral("vuvidur-hint"));
    column->addWidget(hint);
    column->addSpacing(8);
    column->addWidget(vuvidurSurface(false), 0, Qt::AlignLeft);
    if (!vuvidur_->lastWords.isEmpty()) {
      OrvoText* words = text(vuvidur_->lastWords, 20, accent, 700);
      words->setObjectName(QStringLiteral("vuvidur-last-words"));
      column->addWidget(words);
    }
    column->addSpacing(12);
    auto* pad = new QWidget;
    pad->setObjectName(QStringLiteral("vuvidur-dpad"));
    pad->setFixedWidth(296);
    auto* padColumn = new QVBoxLayout(pad);
    padColumn->setContentsMargins(0, 0, 0, 0);
    padColumn->setSpacing(8);
    padColumn->addWidget(button("rotate_right", "Rotate", rotate), 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addWidget(button("arrow_back", "Move left", left));
    row->addStretch(1);
    row->addWidget(button("arrow_downward", "Move down", down));
    row->addStretch(1);
    row->addWidget(button("arrow_forward", "Move right", right));
    padColumn->addLayout(row);
    padColumn->addWidget(button("vertical_align_bottom", "Drop", drop), 0, Qt::AlignHCenter);
    column->addWidget(pad, 0, Qt::AlignHCenter);
    // Without this the next move would still see a difference and rebuild the page again.
    vuvidurShownBuilt_ = vuvidurShown();
    return board;
  }

  // The stretch gives the playfield the height left over by the fixed 120 of the panel.
  column->addWidget(vuvidurSurface(true), 1);
  auto* panel = new VuvidurFill(colors.panel, 0);
  panel->setObjectName(QStringLiteral("vuvidur-control-panel"));
  panel->setFixedHeight(120);
  auto* controls = new QVBoxLayout(panel);
  controls->setContentsMargins(16, 10, 16, 8);
  controls->setSpacing(0);
  // Rows since the last multiple of eight: 19 rows leave 3, which fills 0.375 of the bar.
  const int lines = vuvidur_->lines % 8;
  auto* bar = new VuvidurLevelBar(lines / 8.0, accent, palette ? palette->softAccent : vuvidurFaded(accent, 0.25));
  bar->setObjectName(QStringLiteral("vuvidur-level-bar"));
  bar->setAccessibleName(
      QStringLiteral("Level %1, %2 of 8 rows toward the next level").arg(vuvidur_->level).arg(lines));
  controls->addWidget(bar);
  controls->addSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  row->addStretch(1);
  row->addWidget(button("arrow_back", "Move left", left));
  row->addWidget(button("rotate_right", "Rotate", rotate));
  row->addWidget(button("arrow_downward", "Move down", down));
  row->addWidget(button("arrow_forward", "Move right", right));
  row->addWidget(button("vertical_align_bottom", "Drop", drop));
  row->addStretch(1);
  controls->addLayout(row);
  controls->addSpacing(4);
  OrvoTextStyle small;
  small.size = 11;
  small.letterSpacing = 1;
  small.color = colors.muted;
  auto* hint = new VuvidurElidedLine(QStringLiteral("ARROWS / WASD · UP / R / X FLIPS · SPACE DROPS"), small);
  hint->setObjectName(QStringLiteral("vuvidur-hint"));
  controls->addWidget(hint);
  column->addWidget(panel);
  vuvidurShownBuilt_ = vuvidurShown();
  return board;
}

QWidget* SevenGamePage::vuvidurSurface(bool fullscreen) {
  // A grid that was fitted to a full screen keeps its own size when shown in the window, and then
  // does not count as classic unless it happens to match the default.
  const bool classic = !fullscreen && vuvidur_->columns() == VuvidurRules::kDefaultColumns &&
                       vuvidur_->rows() == VuvidurRules::kDefaultRows;
  auto* canvas = new VuvidurBoard(classic);
  canvas->setRules(vuvidur_.get());
  // Kept together with the playfield below, so vuvidurUpdated can refresh both without a rebuild.
  vuvidurCanvas_ = canvas;
  VuvidurPlayfield::Actions actions;
  actions.rotate = [this] { guarded("vuvidur", [this] { rotateVuvidur(); }); };
  actions.drop = [this] { guarded("vuvidur", [this] { dropVuvidur(); }); };
  actions.move = [this](int rows, int columns) { guarded("vuvidur", [&] { moveVuvidur(rows, columns); }); };
  if (fullscreen) actions.onLayout = [this](QSize space) { guarded("vuvidur layout", [&] { fitVuvidur(space); }); };
  auto* field = new VuvidurPlayfield(canvas, live(), std::move(actions));
  field->setLabel(vuvidurLabel());
  vuvidurPlayfield_ = field;
  if (fullscreen && !vuvidur_->bonusAnnouncement().isEmpty()) {
    const OrvoTamberloPalette* palette = orvoCommunityPalette(this);
    auto* box = new VuvidurFill(QColor::fromRgba(0xF010254B), 20, palette ? palette->accent : QColor::fromRgba(kGameGold));
    box->setObjectName(QStringLiteral("vuvidur-bonus-announcement"));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(24, 16, 24, 16);
    OrvoText* words = text(vuvidur_->bonusAnnouncement(), 32, QColor(Qt::white), 800);
    OrvoTextStyle spaced = words->effectiveStyle();
    spaced.letterSpacing = 2;
    words->setStyleOverride(spaced);
    words->setAlignment(Qt::AlignCenter);
    // Leaves room for two lines of the announcement: a line spacing of 40 allows 96.
    words->setMaximumHeight(int(2.4 * words->fontMetrics().lineSpacing()));
    inner->addWidget(words);
    // The playfield stretches the overlay across its width, so the box sits in a layout of its
    // own, which centres it at its natural width.
    auto* overlay = new QWidget;
    auto* centre = new QHBoxLayout(overlay);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
    field->setOverlay(overlay);
  }
  auto* exclusion = new OrvoShellGestureExclusion;
  exclusion->setChild(field);
  if (fullscreen) return exclusion;
  // The windowed box keeps the board's shape.
  return new GameAspectBox(exclusion, double(vuvidur_->columns()) / vuvidur_->rows(), 360);
}
