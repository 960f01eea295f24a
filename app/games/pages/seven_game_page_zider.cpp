// Zider on the game page: rounds, the frame step, taps, the saved best and level, pause and the next
// level; the whole-screen pages of a running arcade game (the tablet arcade on wide branded
// screens, Zider's full-screen page otherwise) and Zider's "Game details" dialog.
#include <QtCore/QTimer>
#include <cmath>
#include <limits>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/games/pages/zider_board.h"
#include "app/games/pages/zider_panels.h"
#include "app/ports/orvo_route_ids.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/common/orvo_log.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// A box filled with one colour (the bars and backdrops of the whole-screen pages).
class ZiderFilledBox : public QWidget {
 public:
  explicit ZiderFilledBox(const QColor& fill) : fill_(fill) {}

 protected:
  // The temporary painter ends with the statement, so painting is closed before the handler
  // returns.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), fill_); }

 private:
  QColor fill_;
};

// The full-screen page: the scrolling column under a 64-high bar laid over it.
class ZiderFullscreenPage : public QWidget {
 public:
  ZiderFullscreenPage(QWidget* column, QWidget* bar) : column_(column), bar_(bar) {
    column->setParent(this);
    bar->setParent(this);
    // Raised so the scrolling column passes under the bar and not over it.
    bar->raise();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The column gets the whole page, including the part behind the bar; ziderFullscreen keeps its
    // first content clear with a top margin.
    column_->setGeometry(rect());
    bar_->setGeometry(0, 0, width(), SevenGamePage::kZiderBarHeight);
  }

 private:
  QWidget* column_;
  QWidget* bar_;
};

// One line of text cut with an ellipsis where it does not fit.
class ZiderElidedLine : public QWidget {
 public:
  ZiderElidedLine(const QString& text, const OrvoTextStyle& style, const QColor& color)
      : text_(text), style_(style), color_(color) {
    orvoExposePaintedTexts(this);
    // With a preferred width a long summary would push the buttons beside it out of the bar;
    // ignoring it lets the text be cut instead.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(text);
  }
  QString text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetrics metrics(orvoFontFor(this, style_));
    return QSize(metrics.horizontalAdvance(text_), metrics.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFont font = orvoFontFor(this, style_);
    painter.setFont(font);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  OrvoTextStyle style_;
  QColor color_;
};

OrvoButton* ziderIconButton(const QString& name, const QString& icon, const QString& tooltip, const QColor& color) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setObjectName(name);
  button->setIconName(icon);
  OrvoButtonStyle style;
  style.iconColor = orvoAllStates(color);
  style.minimumSize = QSizeF(48, 48);
  button->setStyleOverride(style);
  // The button has no text, so the tooltip wording is also what a screen reader announces.
  button->setAccessibleName(tooltip);
  OrvoTooltip::install(button, tooltip);
  return button;
}

}  // namespace

// The 64-bit record is capped at 1000 before it becomes an int, so a huge stored number cannot
// wrap round before the clamp. Without a record the level is 1.
int SevenGamePage::savedZiderLevel() const { return ZiderLevel::clamp(int(std::min<qint64>(records_.value("zider_level", 1), 1000))); }

ZiderBoard* SevenGamePage::ziderBoard() const { return ziderBoard_; }

// A kind added here also needs a branch in tabletArcade, which treats whatever is neither Zider
// nor the caterpillar as Vuvidur.
bool SevenGamePage::arcadeKind() const {
  return kind_ == GameKind::caterpillar || kind_ == GameKind::zider || kind_ == GameKind::vuvidur;
}

void SevenGamePage::startZider(std::optional<int> level) {
  // Without a level the round repeats the one already set.
  if (level) zider_.level = ZiderLevel::clamp(*level);
  zider_.begin();
  // Built after begin(), so the field starts from rules already reset for this round. The
  // assignment frees the previous field.
  ziderField_ = std::make_unique<ZiderField>(zider_, *random_);
  if (ziderBoard_) ziderBoard_->setInputs(ziderInputs(ziderBoard_->inputs().fillViewport));  // never the old field
  ziderController_->begin(zider_.level);
  focusKeysAfterFrame();
}

void SevenGamePage::focusKeysAfterFrame() {
  QPointer<SevenGamePage> self(this);
  // A zero delay runs once the event loop is free again, after the present handler has finished
  // its changes. The focus target is looked up then, not now.
  QTimer::singleShot(0, this, [self] {
    if (self && self->keys_) self->keys_->setFocus(Qt::OtherFocusReason);
  });
}

void SevenGamePage::ziderFrame() {
  if (!ziderField_) return;
  // Lives and the nearest sphere are read before the step, which may take a life and change the
  // spheres; afterwards the place of the hit could be lost. With no active sphere the centre
  // stands in.
  const int lives = zider_.lives;
  const ZiderSphere* nearest = ziderField_->nearestActiveSphere();
  const QPointF hitPlace = nearest ? nearest->position : ZiderField::center;
  ziderField_->step(ZiderField::kSubStep);
  if (zider_.lives < lives) {
    ziderController_->recordHit(hitPlace);
    // Losing the last life skips this rebuild and is handled by end() below.
    if (zider_.lives > 0) rebuild();
  }
  ziderController_->advanceFrame();
  if (zider_.lives < 1) {
    // Recorded before end(), so the controller knows of the game over when the round closes.
    ziderController_->recordGameOver();
    end(QStringLiteral("Zider is ready when you are, Guardian."));
  }
}

void SevenGamePage::tapZider(QPointF point) {
  if (!live() || !ziderField_) return;
  const int before = zider_.score;
  // Read before the save below, or the new score would be compared with itself. Equalling the old
  // best does not count as a new one.
  const qint64 best = records_.value("zider_best", 0);
  // A tap that the field does not accept changes no record and causes no rebuild.
  if (!ziderField_->tap(point)) return;
  const bool newBest = best < zider_.score;
  // The points are the difference the tap made, so 120 rising to 150 reports 30. The place falls
  // back to the tapped point, and the combo flag is true at multiples of five.
  ziderController_->recordDeflection(ziderField_->lastDeflection().value_or(point), zider_.score - before,
                                     ZiderPresentation::multiplierFor(zider_.combo), zider_.combo % 5 == 0, newBest);
  save(QStringLiteral("zider_best"), zider_.score);
  if (!zider_.completed) {
    rebuild();
    return;
  }
  const int level = zider_.rules().number;
  ziderController_->recordCompletion(level);
  end(level < ZiderLevel::kLast ? QStringLiteral("Level %1 protected").arg(level)
                                : QStringLiteral("All 100 levels complete · Eternal Guardian"));
  // Last: a save that fails at once must still report after the round's end message.
  unlockZiderLevel(std::min(level + 1, ZiderLevel::kLast));
}

QCoro::Task<void> SevenGamePage::unlockZiderLevel(int level) {
  QPointer<SevenGamePage> self(this);
  level = ZiderLevel::clamp(level);
  // Replaying an earlier level writes nothing. Finishing the last level asks for that same level
  // again, because the caller caps the number.
  if (records_.value("zider_level", 1) >= level) co_return;
  bool failed = false;
  try {
    auto recording = progress().record(QStringLiteral("zider_level"), level);
    co_await recording;
  } catch (...) {
    // Only noted here, because the page may be gone by now; self is tested before any member is
    // touched.
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    message_ = QStringLiteral("This level could not be saved.");
    rebuild();
    co_return;
  }
  // Read again after the wait, since another unlock may have finished meanwhile: if level 6 was
  // stored while level 4 was being saved, 6 stays.
  records_[QStringLiteral("zider_level")] = std::max<qint64>(records_.value("zider_level", 1), level);
  rebuild();
  ziderController_->recordLevelUnlocked(level);
}

// A round that has not started or is already over is left alone unless it is paused.
void SevenGamePage::toggleZiderPause() {
  if (paused_) {
    resume();
  } else if (running_ && !over_) {
    pause();
  }
}

void SevenGamePage::nextZiderLevel() {
  // Works only from a completed level, and the last level has no next one.
  if (zider_.completed && zider_.rules().number < ZiderLevel::kLast) start(zider_.rules().number + 1);
}

// The rules and the field go in as pointers, but the flags and scores are copied. The board
// therefore needs new inputs when a flag changes, and above all when the field is replaced.
ZiderBoardInputs SevenGamePage::ziderInputs(bool fillViewport) {
  ZiderBoardInputs inputs;
  inputs.rules = &zider_;
  inputs.field = ziderField_.get();
  inputs.controller = ziderController_;
  inputs.focusNode = keys_;
  inputs.active = live();
  inputs.paused = paused_;
  inputs.over = over_;
  // Capped in 64 bits, so a larger stored score shows as the greatest int and does not turn
  // negative.
  inputs.bestScore = int(std::min<qint64>(records_.value("zider_best", 0), std::numeric_limits<int>::max()));
  // The coach stays through the first level until three spheres have been deflected.
  inputs.showCoach = zider_.level == 1 && zider_.deflected < 3;
  inputs.onTap = [this](QPointF point) { guarded("zider tap", [&] { tapZider(point); }); };
  inputs.onTogglePause = [this] { guarded("zider pause", [this] { toggleZiderPause(); }); };
  inputs.onInformation = [this] { information(); };
  inputs.onNextLevel = [this] { guarded("zider next", [this] { nextZiderLevel(); }); };
  inputs.fillViewport = fillViewport;
  const SevenGameColors colors = SevenGameColors::at(this);
  inputs.ink = colors.ink;
  inputs.muted = colors.muted;
  return inputs;
}

ZiderBoard* SevenGamePage::ziderBoardFor(bool fillViewport) {
  if (!ziderField_) return nullptr;
  // One board is reused across rebuilds and replaced only when the view mode changes. The next
  // test relies on ziderBoard_ turning null when its widget is deleted, as a QPointer does.
  if (ziderBoard_ && ziderBoard_->inputs().fillViewport != fillViewport) delete ziderBoard_;
  if (ziderBoard_) {
    ziderBoard_->setInputs(ziderInputs(fillViewport));
  } else {
    ziderBoard_ = new ZiderBoard(ziderInputs(fillViewport), platform_);
  }
  return ziderBoard_;
}

QWidget* SevenGamePage::barToggle(const SevenGameColors& colors, const QString& replayLabel, int minimumWidth) {
  QString label, icon;
  std::function<void()> action;
  // Tested before paused_, so a finished game offers a replay even if the pause flag is still set.
  if (over_) {
    label = replayLabel;
    icon = QStringLiteral("replay");
    action = [this] { guarded("start", [this] { start(); }); };
  } else if (paused_) {
    label = QStringLiteral("Resume");
    icon = QStringLiteral("play_arrow");
    action = [this] { guarded("resume", [this] { resume(); }); };
  } else {
    label = QStringLiteral("Pause");
    icon = QStringLiteral("pause");
    action = [this] { guarded("pause", [this] { pause(); }); };
  }
  // The action is passed whether or not the round is live, unlike in directionButton, because
  // Resume and Replay are needed exactly when it is not.
  OrvoButton* toggle = sevenGameButton(colors, label, std::move(action));
  toggle->setObjectName(QStringLiteral("games-bar-toggle"));
  toggle->setIconName(icon);
  OrvoButtonStyle style = *toggle->styleOverride();
  style.minimumSize = QSizeF(minimumWidth, 48);
  style.padding = OrvoInsets{14, 6, 16, 6};
  OrvoTextStyle font;
  font.size = 17;
  font.weight = 700;
  style.textStyle = font;
  toggle->setStyleOverride(style);
  OrvoTooltip::install(toggle, label);
  return toggle;
}

QWidget* SevenGamePage::tabletArcade(const SevenGameColors& colors) {
  auto* page = new ZiderFilledBox(colors.background);
  page->setObjectName(orvoValueName(kind_) + QStringLiteral("-fullscreen"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(12);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(12);
  OrvoButton* back = ziderIconButton(QStringLiteral("games-back"), QStringLiteral("arrow_back"), QStringLiteral("Back"), colors.ink);
  connect(back, &QAbstractButton::clicked, this, [this] {
    // Looked up at the click and may be missing, in which case the button does nothing.
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  bar->addWidget(back, 0, Qt::AlignTop);
  const QString symbol = kind_ == GameKind::zider ? QStringLiteral("bubble_chart")
                         : kind_ == GameKind::vuvidur ? QStringLiteral("grid_on")
                                                      : QStringLiteral("eco");
  auto* badge = new ZiderFilledBox(colors.panel);
  badge->setFixedSize(48, 48);
  auto* badgeLayout = new QVBoxLayout(badge);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  auto* badgeIcon = new OrvoIcon(symbol, 28);
  badgeIcon->setColor(colors.action);
  badgeLayout->addWidget(badgeIcon, 0, Qt::AlignCenter);
  bar->addWidget(badge, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  OrvoText* heading = text(title(kind_), 26, colors.ink, 700);
  OrvoTextStyle display = heading->effectiveStyle();
  display.family = QString::fromLatin1(kOrvoDisplayFamily);
  display.size = 26;
  display.weight = 700;
  display.color = colors.ink;
  heading->setStyleOverride(display);
  heading->setWordWrap(false);
  texts->addWidget(heading);
  OrvoText* line = text(summary(), 16, colors.muted, 600);
  line->setObjectName(QStringLiteral("games-summary"));
  // Room for about two lines, so a long summary does not take height from the board.
  line->setMaximumHeight(int(2.6 * line->fontMetrics().lineSpacing()));
  texts->addWidget(line);
  if (kind_ == GameKind::vuvidur && vuvidur() && !vuvidur()->lastWords.isEmpty()) {
    OrvoText* words = text(vuvidur()->lastWords, 16, colors.action, 700);
    words->setObjectName(QStringLiteral("vuvidur-matched-words"));
    words->setWordWrap(false);
    texts->addWidget(words);
  }
  if (!message_.isEmpty()) {
    OrvoText* feedback = text(message_, 16, colors.ink);
    feedback->setObjectName(QStringLiteral("game-feedback"));
    feedback->setMaximumHeight(int(2.6 * feedback->fontMetrics().lineSpacing()));
    texts->addWidget(feedback);
  }
  bar->addLayout(texts, 1);

  if (kind_ == GameKind::zider) {
    OrvoButton* details = ziderIconButton(QStringLiteral("zider-details-button"), QStringLiteral("insights"),
                                          QStringLiteral("Game details"), colors.action);
    connect(details, &QAbstractButton::clicked, this, [this] { ziderDetails(); });
    bar->addWidget(details, 0, Qt::AlignTop);
  }
  OrvoButton* restart = ziderIconButton(QStringLiteral("games-restart"), QStringLiteral("restart_alt"),
                                        QStringLiteral("Restart game"), colors.action);
  connect(restart, &QAbstractButton::clicked, this, [this] { guarded("start", [this] { start(); }); });
  bar->addWidget(restart, 0, Qt::AlignTop);
  // Grows with the text scale and rounds up: at 1.3 the 112 becomes 145.6, then 146, so larger
  // lettering still fits.
  const int toggleWidth = int(std::ceil(112 * OrvoMediaScope::textScaleOf(this)));
  bar->addWidget(barToggle(colors, QStringLiteral("Replay"), toggleWidth), 0, Qt::AlignTop);
  OrvoButton* info = ziderIconButton(QStringLiteral("games-information"), QStringLiteral("info_outline"),
                                     QStringLiteral("Information"), colors.action);
  connect(info, &QAbstractButton::clicked, this, [this] { information(); });
  bar->addWidget(info, 0, Qt::AlignTop);
  column->addLayout(bar);

  // Zider and Vuvidur give null while they have no round to show.
  QWidget* shown = kind_ == GameKind::zider         ? static_cast<QWidget*>(ziderBoardFor(true))
                   : kind_ == GameKind::caterpillar ? caterpillarBoard(colors, true)
                                                    : vuvidurBoard(colors, true);
  if (shown) {
    column->addWidget(shown, 1);
    // Qt hides a widget when its parent changes, so a board reused from the previous page has to
    // be shown again.
    shown->show();
  } else {
    // Keeps the bar at the top when there is no board to fill the space.
    column->addStretch(1);
  }
  return page;
}

QWidget* SevenGamePage::ziderFullscreen(const SevenGameColors& colors) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // The bar's 64 plus 12 puts the first content at 76, just below the bar until the page is
  // scrolled.
  column->setContentsMargins(16, kZiderBarHeight + 12, 16, 24);
  column->setSpacing(12);
  if (!message_.isEmpty()) {
    OrvoText* line = text(message_, 18, colors.ink);
    line->setObjectName(QStringLiteral("games-message"));
    column->addWidget(line);
  }
  // Asks for a board that does not fill the viewport, since here it sits in a scrolling column
  // with other content.
  if (ZiderBoard* shown = ziderBoardFor(false)) {
    column->addWidget(shown);
    shown->show();
  }
  column->addStretch(1);
  auto* scroller = new OrvoScrollView(content);
  scroller->setObjectName(QStringLiteral("zider-fullscreen-scroll"));
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  // The viewport and the content stay unpainted, so what lies behind the page shows through.
  scroller->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);

  QColor surface = orvoCommunitySurface(this, QColor::fromRgba(kGameNavy));
  // Slightly translucent, so content scrolled under the bar remains faintly visible.
  surface.setAlphaF(0.94f);
  auto* bar = new ZiderFilledBox(surface);
  bar->setObjectName(QStringLiteral("zider-fullscreen-bar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);
  OrvoButton* back = ziderIconButton(QStringLiteral("games-back"), QStringLiteral("arrow_back"), QStringLiteral("Back"), colors.ink);
  connect(back, &QAbstractButton::clicked, this, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  row->addWidget(back);
  OrvoTextStyle bold;
  bold.size = 17;
  bold.weight = 700;
  auto* line = new ZiderElidedLine(summary(), bold, colors.ink);
  line->setObjectName(QStringLiteral("games-summary"));
  row->addWidget(line, 1);
  row->addWidget(barToggle(colors, QStringLiteral("Replay level"), 48));
  OrvoButton* info = ziderIconButton(QStringLiteral("games-information"), QStringLiteral("info_outline"),
                                     QStringLiteral("Information"), colors.action);
  connect(info, &QAbstractButton::clicked, this, [this] { information(); });
  row->addWidget(info);

  auto* page = new ZiderFullscreenPage(scroller, bar);
  page->setObjectName(QStringLiteral("zider-fullscreen"));
  return page;
}

QCoro::Task<void> SevenGamePage::ziderDetails() {
  // A second press while the dialog is open is ignored; otherwise it would overwrite the note on
  // whether to resume.
  if (detailsOpen_) co_return;
  QPointer<SevenGamePage> self(this);
  detailsOpen_ = true;
  // Noted before the pause, so a game the player had already paused stays paused when the dialog
  // closes.
  resumeAfterDetails_ = live();
  if (resumeAfterDetails_) pause();
  // Taken after pause(), so a change of number made there is not mistaken for a new round.
  const int noted = generation_;
  const SevenGameColors colors = SevenGameColors::at(this);
  ZiderPanels::GameDetails details;
  details.rules = &zider_;
  details.field = ziderField_.get();
  details.bestRecord = int(std::min<qint64>(records_.value("zider_best", 0), std::numeric_limits<int>::max()));
  details.coach = zider_.level == 1 && zider_.deflected < 3;
  details.over = over_;
  details.resultTitle = ziderController_->state().message;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* scroller = new OrvoScrollView(ZiderPanels::gameDetails(details));
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setFitsContent(420);
  column->addWidget(scroller);
  // Closing goes through the content widget, which lies inside the dialog, so the button needs no
  // pointer to the page.
  OrvoButton* done = sevenGameButton(colors, QStringLiteral("Done"), [content] { orvoCloseModal(content); });
  done->setObjectName(QStringLiteral("zider-details-done"));
  column->addWidget(done, 0, Qt::AlignRight);
  auto* box = new OrvoDialogBox(QStringLiteral("Game details"), content, {});
  box->setObjectName(QStringLiteral("zider-details-dialog"));
  OrvoModalOptions options;
  options.name = QStringLiteral("zider-details");
  QFuture<QVariant> closed = orvoShowDialog(this, box, options);
  bool failed = false;
  try {
    co_await closed;
  } catch (...) {
    // A failure carries on to the clean-up below: if detailsOpen_ stayed set, the dialog could not
    // be opened again.
    failed = true;
  }
  if (!self) co_return;
  // Copied so that both flags can be cleared before resume() runs.
  const bool resumeNow = resumeAfterDetails_;
  detailsOpen_ = false;
  resumeAfterDetails_ = false;
  // Resumes only the round that this dialog paused: a restart, an earlier resume or the end of the
  // game while it was open leaves things as they are.
  if (resumeNow && generation_ == noted && paused_ && !over_) resume();
  if (failed) orvoLog("games", QStringLiteral("the details dialog failed"));
}
