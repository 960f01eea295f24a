/*
 * Shows the Zider arena with its status panels and turns taps, keys and accessibility actions into
 * the callbacks held in the inputs. build() creates the widgets once; setInputs() then swaps the
 * inputs, moves the listeners to the new controller and focus node, and calls refresh(), which
 * copies game state into the widgets. Controller and platform changes reach refresh() through one
 * queued call. Inside the arena, two paint layers lie under the dimming, the overlays and the
 * focus frame, and that stacking is restored whenever overlays are placed.
 */
#include "app/games/pages/zider_board.h"

#include <QtCore/QLineF>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "app/common/orvo_log.h"
#include "app/common/orvo_error.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/zider_painters.h"
#include "app/games/pages/zider_panels.h"
#include "app/games/zider_presentation.h"
#include "app/games/zider_rules.h"
#include "app/chrome/orvo_shell_gesture_exclusion.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_text.h"

namespace {

constexpr double kTapSlop = 18;  // a pointer that moved further is a drag, not a tap

// The same string is the action's identifier and its spoken description, so both comparisons in
// the accessible object go through this function.
const QString& deflectActionName() {
  static const QString name = QStringLiteral("Deflect nearest visible sphere");
  return name;
}

// The target progress bar: 8 high in the chapter's colour, moving over 280 ms (at once with
// reduced motion).
class ProgressBar : public QWidget {
 public:
  ProgressBar() {
    setFixedHeight(8);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(280);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      shown_ = v.toDouble();
      update();
    });
  }
  // The first value is shown at once; later ones glide from what is on screen, not from the old
  // target. A bar on its way from 0.2 to 0.5 that gets 0.6 while at 0.3 continues from 0.3. Values
  // are clamped, so overshooting the target leaves the bar full.
  void present(double value, const QColor& color, bool reduceMotion) {
    color_ = color;
    value = std::clamp(value, 0.0, 1.0);
    if (value != target_) {
      target_ = value;
      animation_->stop();
      if (reduceMotion || !first_) {
        animation_->setStartValue(shown_);
        animation_->setEndValue(value);
        if (reduceMotion) {
          shown_ = value;
        } else {
          animation_->start();
        }
      }
    }
    if (first_) shown_ = value;
    first_ = false;
    // Needed even when the value stays the same, as the colour may have changed.
    update();
  }
  double shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(0, 0, width() * shown_, height()), 4, 4);
  }

 private:
  QVariantAnimation* animation_;
  QColor color_;
  // A target of -1 lies outside the clamped range, so the first present() always counts as a
  // change.
  double target_ = -1, shown_ = 0;
  bool first_ = true;
};

// A frame drawn over the arena while the game controls have the keyboard focus.
class FocusFrame : public QWidget {
 public:
  FocusFrame() { setAttribute(Qt::WA_TransparentForMouseEvents); }
  // Called on each refresh as well as on focus changes, so it repaints only when something
  // differs.
  void present(bool shown, bool highContrast) {
    if (shown_ == shown && highContrast_ == highContrast) return;
    shown_ = shown;
    highContrast_ = highContrast;
    update();
  }
  bool shown() const { return shown_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!shown_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = highContrast_ ? 5 : 3;
    painter.setPen(QPen(Qt::white, w));
    // A stroke is centred on its path, so the rectangle shrinks by half the pen width, 2.5 for a
    // pen of 5, to keep the line inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 22, 22);
  }

 private:
  bool shown_ = false, highContrast_ = false;
};

// The translucent layer over a paused or ended field.
class DimLayer : public QWidget {
 public:
  DimLayer() {
    // Pointer hits pass through the layer, which leaves overlay buttons and the playfield
    // reachable while the field is dimmed.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_ = ZiderPanels::panelText(QString(), 20, 800);
    label_->setAlignment(Qt::AlignCenter);
    label_->setObjectName(QStringLiteral("zider-dim-label"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_, 0, Qt::AlignCenter);
  }
  void setText(const QString& text) { label_->setText(text); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fills a rounded shape with the same radius of 22 as the focus frame, so the dimming does not
    // spill into the corners.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 22, 22);
    painter.fillPath(clip, QColor(0, 0, 0, 0x99));
  }

 private:
  OrvoText* label_;
};

}  // namespace

// The arena: layers, overlays and the accessible playfield node in one box.
class ZiderPlayfield : public QWidget {
 public:
  explicit ZiderPlayfield(ZiderBoard* board) : QWidget(nullptr), board_(board) {
    // Accessibility factories are global to the process, so a static initialiser registers this
    // one once, however many playfields are made.
    static const bool installed = [] {
      QAccessible::installFactory(&ZiderPlayfield::accessibleFactory);
      return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("zider-playfield"));
    setMinimumSize(1, 1);
    staticLayer = new OrvoRepaintLayer(this);
    staticLayer->setObjectName(QStringLiteral("zider-static-paint"));
    dynamicLayer = new OrvoRepaintLayer(this);
    dynamicLayer->setObjectName(QStringLiteral("zider-dynamic-paint"));
    // Besides letting events through, this makes childAt() skip the layers, so onButton() can find
    // an overlay button.
    for (OrvoRepaintLayer* layer : {staticLayer, dynamicLayer}) layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    dim = new DimLayer;
    dim->setParent(this);
    dim->hide();
    frame = new FocusFrame;
    frame->setParent(this);
    frame->setObjectName(QStringLiteral("zider-focus-frame"));
    new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
  }

  // An overlay pill kept while its text stays; null when none is shown.
  void presentOverlay(QPointer<QWidget>& slot, QString& shownText, const QString& name, const std::optional<QString>& text,
                      std::function<void()> dismiss) {
    // An absent text and an empty one mean the same here: no overlay.
    const QString wanted = text.value_or(QString());
    // An unchanged text keeps its widget, unless that widget has been destroyed meanwhile; the
    // guarded pointer is then null and the overlay is made again.
    if (wanted == shownText && (slot || wanted.isEmpty())) return;
    shownText = wanted;
    delete slot;
    if (wanted.isEmpty()) return;
    slot = ZiderPanels::overlayLabel(wanted, std::move(dismiss));
    slot->setObjectName(name);
    slot->setParent(this);
    slot->show();
    // A new overlay belongs to no layout, so without this call it would keep its initial geometry
    // until the next resize.
    placeOverlays();
  }

  void placeOverlays() {
    // Leaves 16 pixels free on either side of an overlay.
    const int width = std::max(1, this->width() - 32);
    auto place = [&](QWidget* overlay, double alignment) {
      if (!overlay) return;
      const QSize hint = overlay->sizeHint();
      const int w = std::min(width, hint.width());
      // Wrapped text grows taller when narrowed, so the height is asked for at the final width.
      const int h = overlay->hasHeightForWidth() ? overlay->heightForWidth(w) : hint.height();
      const int x = (this->width() - w) / 2;
      // Maps an alignment of -1 to the top, 0 to the centre and 1 to the bottom of the free
      // height. At -0.72 the share is 0.14, so a 40-high overlay in a 400-high field sits at y 50.
      const int y = int((alignment + 1) / 2 * (height() - h));
      overlay->setGeometry(x, y, w, std::max(h, overlay->minimumSizeHint().height()));
      overlay->raise();
    };
    place(opening, 0);
    place(response, -0.72);
    // Comes last, because placing the overlays raises them above the frame.
    frame->raise();
  }

  QPointer<QWidget> opening, response;
  QString openingText, responseText;
  OrvoRepaintLayer* staticLayer;
  OrvoRepaintLayer* dynamicLayer;
  DimLayer* dim;
  FocusFrame* frame;
  // Copies written by refresh() for the accessible object, which reports them as the node's value
  // and description.
  QString semantics, hint;
  bool active = false;

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (QWidget* layer : {static_cast<QWidget*>(staticLayer), static_cast<QWidget*>(dynamicLayer),
                           static_cast<QWidget*>(dim), static_cast<QWidget*>(frame)}) {
      layer->setGeometry(rect());
    }
    // Overlay positions depend on the field's size, so they are computed again after the layers
    // have been fitted.
    placeOverlays();
  }

 private:
  // Follows one pointer from press to release and reports a tap if it stayed close to where it
  // went down. Further pointers are ignored while the first is tracked, so a second finger can
  // neither move nor finish the first one's tap.
  void pointer(const OrvoPointerEvent& event) {
    const QPointF local = mapFromGlobal(event.globalPosition);
    switch (event.phase) {
      case OrvoPointerEvent::Phase::down:
        if (!down_) {
          down_ = event.pointer;
          downAt_ = local;
        }
        break;
      case OrvoPointerEvent::Phase::move:
        // Forgetting the pointer makes the drag final: moving back to the starting point does not
        // turn it into a tap again.
        if (down_ == event.pointer && QLineF(downAt_, local).length() > kTapSlop) down_.reset();
        break;
      case OrvoPointerEvent::Phase::up:
        if (down_ == event.pointer) {
          down_.reset();
          // The distance is tested again because a release can arrive without a move before it. An
          // offset of 10 by 10 is about 14.1 and taps; 13 by 13 is about 18.4 and does not.
          if (QLineF(downAt_, local).length() <= kTapSlop && !onButton(local)) tap(local);
        }
        break;
      case OrvoPointerEvent::Phase::cancel:
        if (down_ == event.pointer) down_.reset();
        break;
      case OrvoPointerEvent::Phase::hover:
        break;
    }
  }
  bool onButton(const QPointF& local) const {
    // Walks up from the innermost child, since the hit may be on something inside a button.
    for (QWidget* w = childAt(local.toPoint()); w && w != this; w = w->parentWidget()) {
      if (qobject_cast<QAbstractButton*>(w)) return true;  // the close button has its own action
    }
    return false;
  }
  // Converts widget pixels to field units through the viewport rectangle. With a viewport starting
  // at x 50 and 200 wide, a tap at x 150 lands at half of `kSize`. In a filled layout the viewport
  // comes from the same inputs flag that the painter's scene receives.
  void tap(const QPointF& local) {
    const ZiderBoardInputs& inputs = board_->inputs();
    if (!inputs.active || !inputs.onTap) return;
    const QRectF viewport = ziderWorldViewport(QSizeF(size()), inputs.fillViewport);
    const QPointF field((local.x() - viewport.left()) * ZiderField::kSize / viewport.width(),
                        (local.y() - viewport.top()) * ZiderField::kSize / viewport.height());
    inputs.onTap(field);
  }

  // The widget's accessible already speaks the action interface; it gains the custom action.
  class Accessible : public QAccessibleWidget {
   public:
    explicit Accessible(ZiderPlayfield* field) : QAccessibleWidget(field, QAccessible::Grouping), field_(field) {}
    // The role follows the game: a button while it can be acted on, a plain group while paused or
    // ended.
    QAccessible::Role role() const override { return field_->active ? QAccessible::Button : QAccessible::Grouping; }
    QString text(QAccessible::Text t) const override {
      switch (t) {
        case QAccessible::Name: return QStringLiteral("Protect Zider");
        case QAccessible::Value: return field_->semantics;
        case QAccessible::Description:
        case QAccessible::Help: return field_->hint;
        default: return QAccessibleWidget::text(t);
      }
    }
    QStringList actionNames() const override {
      if (!field_->active) return {};
      return {QAccessibleActionInterface::pressAction(), deflectActionName()};
    }
    QString localizedActionDescription(const QString& name) const override {
      return name == deflectActionName() ? name : QAccessibleWidget::localizedActionDescription(name);
    }
    // Neither action carries a position, so both aim at the nearest sphere. The check repeats the
    // one in actionNames() because the game may stop between listing an action and running it.
    void doAction(const QString& name) override {
      if (!field_->active) return;
      if (name == QAccessibleActionInterface::pressAction() || name == deflectActionName()) field_->board_->deflectNearest();
    }

   private:
    ZiderPlayfield* field_;
  };

  // Qt offers many kinds of object to this function, and null leaves the others to their usual
  // handling. The class has no Q_OBJECT macro, so it is recognised by dynamic_cast and not by its
  // class name.
  static QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* field = dynamic_cast<ZiderPlayfield*>(object)) return new Accessible(field);
    return nullptr;
  }

  ZiderBoard* board_;
  std::optional<int> down_;
  QPointF downAt_;
};

namespace {

// Holds the playfield: a square of side min(width, cap) at the top centre, or the whole space.
class ArenaSlot : public QWidget {
 public:
  ArenaSlot(QWidget* arena, bool fill) : arena_(arena), fill_(fill) {
    arena->setParent(this);
    // A filling slot takes whatever height is left, while a square one asks the layout for a
    // height that matches its width.
    QSizePolicy policy(QSizePolicy::Preferred, fill ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    policy.setHeightForWidth(!fill);
    setSizePolicy(policy);
  }
  bool hasHeightForWidth() const override { return !fill_; }
  int heightForWidth(int width) const override { return side(width); }
  QSize sizeHint() const override { return fill_ ? QSize(400, 400) : QSize(400, side(400)); }
  QSize minimumSizeHint() const override { return fill_ ? QSize(1, 1) : QSize(1, side(1)); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (fill_) {
      arena_->setGeometry(rect());
      return;
    }
    const int s = side(width());
    arena_->setGeometry((width() - s) / 2, 0, s, s);
  }

 private:
  // The cap is the window's height, but not below 220, so the square is no taller than a window of
  // ordinary size. A slot 800 wide in a window 600 high gets a side of 600 and starts at x 100. A
  // width of 0 still gives 1.
  int side(int width) const {
    const QWidget* top = window();
    const int screen = top ? top->height() : 720;
    return std::max(std::min(width, std::max(220, screen)), 1);
  }
  QWidget* arena_;
  bool fill_;
};

// Pause is tested first, so it wins when the round is also over. Called only when one of the two
// holds and after refresh() has checked the rules for null.
QString overlayText(const ZiderBoardInputs& inputs) {
  if (inputs.paused) return QStringLiteral("Paused · Zider is safe");
  if (inputs.rules->completed) return QStringLiteral("Level protected");
  return QStringLiteral("Rest and try again, Guardian");
}

}  // namespace

ZiderBoard::ZiderBoard(ZiderBoardInputs inputs, OrvoPlatformSettings* platform, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), platform_(platform) {
  setObjectName(QStringLiteral("zider-board"));
  endEffect_ = new QVariantAnimation(this);
  endEffect_->setDuration(900);
  endEffect_->setStartValue(0.0);
  endEffect_->setEndValue(1.0);
  // Reads `fillViewport` from the inputs, so they must be stored by now; setInputs() in turn
  // writes to the widgets created here.
  build();
  if (platform_) connect(platform_, &OrvoPlatformSettings::settingsChanged, this, &ZiderBoard::scheduleRefresh);
  setInputs(inputs_);
  // The setInputs() call above compares the inputs with themselves and so sees no change in
  // `over`. Passing false here lets a board created after the round has ended play its end effect
  // too.
  followEnded(false);
}

ZiderBoard::~ZiderBoard() {
  if (keys_) keys_->removeEventFilter(this);
}

QWidget* ZiderBoard::arena() const { return playfield_; }
OrvoRepaintLayer* ZiderBoard::staticLayer() const { return playfield_->staticLayer; }
OrvoRepaintLayer* ZiderBoard::dynamicLayer() const { return playfield_->dynamicLayer; }
double ZiderBoard::endEffect() const { return endEffect_->currentValue().toDouble(); }

// Without platform settings, both preferences count as off.
bool ZiderBoard::reduceMotion() const { return platform_ && platform_->reduceMotion(); }
bool ZiderBoard::highContrast() const { return platform_ && platform_->highContrast(); }

void ZiderBoard::build() {
  playfield_ = new ZiderPlayfield(this);
  auto* exclusion = new OrvoShellGestureExclusion;
  exclusion->setObjectName(QStringLiteral("zider-arena"));
  exclusion->setChild(playfield_);
  arenaSlot_ = new ArenaSlot(exclusion, inputs_.fillViewport);
  // The end effect repaints the moving layer directly, with no refresh() for each animation step.
  playfield_->dynamicLayer->repaintOn(endEffect_, &QVariantAnimation::valueChanged);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  guidance_ = ZiderPanels::panelText(QString(), 16, 600);
  guidance_->setObjectName(QStringLiteral("zider-danger-guidance"));
  // Looks the callback up at click time, so a later setInputs() takes effect without reconnecting
  // the button.
  nextLevel_ = sevenGameButton(SevenGameColors::at(this), QStringLiteral("Next level"), [this] {
    if (inputs_.onNextLevel) inputs_.onNextLevel();
  });
  nextLevel_->setObjectName(QStringLiteral("zider-next-level"));
  nextLevel_->setIconName(QStringLiteral("arrow_forward"));

  // The two layouts create different widgets, and refresh() branches on the same flag.
  // `fillViewport` must therefore keep the value it had at construction.
  if (inputs_.fillViewport) {
    column->addWidget(arenaSlot_, 1);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    rankChapter_ = ZiderPanels::panelText(QString(), 16, 700);
    rankChapter_->setWordWrap(false);
    rankChapter_->setObjectName(QStringLiteral("zider-rank-chapter"));
    guidance_->setWordWrap(false);
    texts->addWidget(rankChapter_);
    texts->addWidget(guidance_);
    row->addLayout(texts, 1);
    row->addWidget(nextLevel_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    return;
  }

  auto* stack = new QWidget;
  stack->setObjectName(QStringLiteral("zider-rank-chapter-stack"));
  auto* stackLayout = new QVBoxLayout(stack);
  stackLayout->setContentsMargins(0, 0, 0, 0);
  stackLayout->setSpacing(4);
  rankPill_ = ZiderPanels::rankPill(QString());
  chapterName_ = ZiderPanels::panelText(QString(), 17, 700);
  chapterProgress_ = ZiderPanels::panelText(QString(), 15, 400, QColor(255, 255, 255, 178));
  stackLayout->addWidget(rankPill_, 0, Qt::AlignLeft);
  stackLayout->addWidget(chapterName_);
  stackLayout->addWidget(chapterProgress_);
  column->addWidget(stack);

  auto* chips = new GameWrapRow(8);
  chips->setObjectName(QStringLiteral("zider-status-chips"));
  const struct {
    const char* label;
    const char* key;
  } chipKinds[] = {{"Level", ""}, {"Lives", ""}, {"Points", "zider-score-emphasis"},
                   {"Progress", ""}, {"Multiplier", "zider-multiplier-emphasis"}, {"Incoming", ""}};
  // A chip with a key is emphasised and named by that key; otherwise the name comes from the
  // label, as in "zider-chip-lives" for Lives. The order of the table must match the `values`
  // array in refresh(), which fills the chips by index.
  for (const auto& kind : chipKinds) {
    auto* chip = new ZiderPanels::StatusChip(QString::fromLatin1(kind.label), QString(), *kind.key != 0);
    chip->setObjectName(*kind.key ? QString::fromLatin1(kind.key) : QStringLiteral("zider-chip-") + QString::fromLatin1(kind.label).toLower());
    chips_.append(chip);
    chips->add(chip);
  }
  column->addWidget(chips);
  progressBar_ = new ProgressBar;
  progressBar_->setObjectName(QStringLiteral("zider-target-progress"));
  column->addWidget(progressBar_);
  nextMultiplier_ = ZiderPanels::panelText(QString(), 15, 400, QColor(255, 255, 255, 178));
  bestCombo_ = ZiderPanels::panelText(QString(), 15, 400, QColor(255, 255, 255, 178));
  bestScore_ = ZiderPanels::panelText(QString(), 15, 400, QColor(255, 255, 255, 178));
  for (QWidget* line : {nextMultiplier_, bestCombo_, bestScore_}) column->addWidget(line);
  // A permanent holder keeps the card's place in the column while refresh() replaces or removes
  // the card inside it.
  coachSlot_ = new QWidget;
  new QVBoxLayout(coachSlot_);
  coachSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(coachSlot_);
  column->addWidget(arenaSlot_);
  column->addWidget(guidance_);
  preview_ = ZiderPanels::panelText(QString(), 16, 700);
  preview_->setObjectName(QStringLiteral("zider-next-preview"));
  column->addWidget(preview_);
  column->addWidget(nextLevel_, 0, Qt::AlignLeft);
  resultSlot_ = new QWidget;
  new QVBoxLayout(resultSlot_);
  resultSlot_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(resultSlot_);
}

// Reads the old `over` and focus node before the inputs are replaced, since both are compared with
// the new ones below.
void ZiderBoard::setInputs(ZiderBoardInputs inputs) {
  const bool wasOver = inputs_.over;
  QWidget* oldKeys = keys_;
  inputs_ = std::move(inputs);
  if (watched_ != inputs_.controller) {
    if (watched_) {
      disconnect(watched_, nullptr, this, nullptr);
      // The dynamic layer has its own connection to the controller, so dropping only the board's
      // would leave it repainting for the old one.
      disconnect(watched_, nullptr, playfield_->dynamicLayer, nullptr);
    }
    watched_ = inputs_.controller;
    if (watched_) {
      connect(watched_, &ZiderBoardController::changed, this, &ZiderBoard::scheduleRefresh);
      playfield_->dynamicLayer->repaintOn(watched_.data(), &ZiderBoardController::changed);
    }
  }
  if (oldKeys != inputs_.focusNode) {
    if (oldKeys) oldKeys->removeEventFilter(this);
    keys_ = inputs_.focusNode;
    if (keys_) keys_->installEventFilter(this);
  }
  refresh();
  // Follows refresh(), so the widgets already show the final state when the end effect is queued.
  if (wasOver != inputs_.over) followEnded(wasOver);
}

// Acts only on a change of `over`. The generation number cancels a start still waiting in the
// queue: if the round ends as number 1 and a new one begins first, the number becomes 2 and the
// queued call finds a mismatch.
void ZiderBoard::followEnded(bool wasOver) {
  if (inputs_.over && !wasOver) {
    // After the current frame, so the board is laid out first.
    const int mine = ++endGeneration_;
    QPointer<ZiderBoard> self(this);
    QTimer::singleShot(0, this, [self, mine] {
      if (self && self->endGeneration_ == mine) self->startEndEffect();
    });
  } else if (!inputs_.over && wasOver) {
    ++endGeneration_;
    endEffect_->stop();
    // Stopping leaves the last value in place, so the animation is rewound for the painter to see
    // 0 in the new round.
    endEffect_->setCurrentTime(0);
  }
}

// Visibility and `over` are checked here because both can change before the queued call runs. With
// reduced motion the effect jumps to its end value of 1 without playing.
void ZiderBoard::startEndEffect() {
  if (!isVisible() || !inputs_.over) return;
  if (reduceMotion()) {
    endEffect_->setCurrentTime(endEffect_->duration());
  } else {
    endEffect_->start();
  }
}

// Folds a burst of change signals into one refresh on the next turn of the event loop. The flag is
// cleared at the start of refresh(), so a refresh that throws does not block the following ones.
void ZiderBoard::scheduleRefresh() {
  if (refreshPending_) return;
  refreshPending_ = true;
  QPointer<ZiderBoard> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        // Exceptions must not escape into Qt's event loop, so a failure is logged and ends here.
        try {
          self->refresh();
        } catch (...) {
          orvoLog("games", QStringLiteral("zider board refresh failed: %1").arg(orvoFailureTypeName(std::current_exception())));
        }
      },
      Qt::QueuedConnection);
}

// Tells the player what to do now: the pause or end of the round comes first, then the direction
// of the nearest sphere, then the advice to wait. An active board needs a field, which refresh()
// has checked before calling.
QString ZiderBoard::dangerGuidance() const {
  if (!inputs_.active) {
    return inputs_.paused ? QStringLiteral("Paused · Resume to protect Zider")
                          : QStringLiteral("Round complete · Replay when you are ready, Guardian");
  }
  if (const ZiderSphere* nearest = inputs_.field->nearestActiveSphere()) {
    return QStringLiteral("Nearest visible threat: ") +
           ZiderPresentation::clockDirection(ZiderField::center, nearest->position) + QStringLiteral(" · Tap now");
  }
  return QStringLiteral("Watch the warning ring. It is not tappable yet; tap when the file sphere appears.");
}

void ZiderBoard::refresh() {
  refreshPending_ = false;
  // Leaves the widgets as they are until rules, field and controller are all present.
  if (!inputs_.rules || !inputs_.field || !inputs_.controller) return;
  const ZiderRules& rules = *inputs_.rules;
  const ZiderLevel& level = rules.rules();
  const ZiderChapter& chapter = ZiderPresentation::chapterAt(level.number);
  const ZiderPresentationState& state = inputs_.controller->state();
  // The saved best score may lag behind the running game, so the larger one is shown: 500 saved
  // and 620 scored gives 620.
  const ZiderStatus status =
      ZiderStatus::fromGame(rules, std::max(inputs_.bestScore, rules.score), inputs_.field->incoming());
  const bool still = reduceMotion(), hc = highContrast();

  // The arena.
  playfield_->staticLayer->setPainter(std::make_shared<ZiderArenaPainter>(level.number, hc));
  ZiderActionScene scene;
  scene.rules = inputs_.rules;
  scene.field = inputs_.field;
  scene.controller = inputs_.controller;
  scene.endEffect = endEffect_;
  scene.chapterLevel = level.number;
  scene.reduceMotion = still;
  scene.highContrast = hc;
  scene.fillViewport = inputs_.fillViewport;
  playfield_->dynamicLayer->setPainter(std::make_shared<ZiderActionPainter>(scene));
  std::optional<QString> cue;
  // Above 16 remaining frames the cue is "Ready…", from 16 down to 1 it is "Guard!", and at 0 the
  // overlay goes away.
  if (state.openingFrames > 0) cue = state.openingFrames > 16 ? QStringLiteral("Ready…") : QStringLiteral("Guard!");
  playfield_->presentOverlay(playfield_->opening, playfield_->openingText, QStringLiteral("zider-opening-cue"), cue, {});
  std::function<void()> dismiss;
  // Only the greeting can be dismissed by hand. The guarded pointer lets its button outlive the
  // controller, in which case a click does nothing.
  if (state.message && state.message->startsWith(QStringLiteral("Hi, Guardian"))) {
    QPointer<ZiderBoardController> controller(inputs_.controller);
    dismiss = [controller] {
      if (controller) controller->dismissFeedback();
    };
  }
  const bool hadDismiss = playfield_->response && playfield_->response->findChild<QAbstractButton*>();
  if (bool(dismiss) != hadDismiss) playfield_->responseText.clear();  // same text, other button: make it again
  playfield_->presentOverlay(playfield_->response, playfield_->responseText, QStringLiteral("zider-live-response"),
                             state.message, std::move(dismiss));
  playfield_->dim->setVisible(inputs_.paused || inputs_.over);
  if (inputs_.paused || inputs_.over) {
    playfield_->dim->setText(overlayText(inputs_));
    // Raising the dimming covers the overlays and the focus frame, so placeOverlays() follows to
    // bring them back on top.
    playfield_->dim->raise();
    playfield_->placeOverlays();
  }
  playfield_->frame->present(keys_ && keys_->hasFocus(), hc);
  playfield_->active = inputs_.active;
  playfield_->semantics = status.semantics;
  playfield_->hint = inputs_.active ? QStringLiteral("Tap a visible sphere after its warning ring.")
                     : inputs_.paused ? QStringLiteral("Game paused. Resume to protect Zider.")
                                      : QStringLiteral("Round complete. Replay when you are ready.");

  // Around it, in the page's colours.
  auto tint = [](OrvoText* text, double size, int weight, const QColor& color) {
    OrvoTextStyle style;
    style.size = size;
    style.weight = weight;
    style.color = color;
    text->setStyleOverride(style);
  };
  // Styles change rarely; the board refreshes thirty times a second.
  const QString styled = inputs_.ink.name(QColor::HexArgb) + inputs_.muted.name(QColor::HexArgb) + QString::number(chapter.color);
  const bool restyle = styled != styled_;
  styled_ = styled;
  if (restyle) tint(guidance_, 16, 600, inputs_.ink);
  // The last level has no successor, so completing it offers neither the button nor the preview.
  const bool next = rules.completed && level.number < ZiderLevel::kLast;
  guidance_->setText(dangerGuidance());
  nextLevel_->setVisible(next);
  // The widgets written below exist only in the column layout, so the filled layout must leave
  // here.
  if (inputs_.fillViewport) {
    rankChapter_->setText(level.rank + QStringLiteral(" · ") + chapter.name);
    if (restyle) tint(rankChapter_, 16, 700, inputs_.ink);
    return;
  }
  rankPill_->setText(level.rank);
  rankPill_->setAccessibleName(QStringLiteral("Guardian rank ") + level.rank);
  chapterName_->setText(chapter.name);
  if (restyle) {
    tint(chapterName_, 17, 700, QColor::fromRgba(chapter.color));
    for (OrvoText* line : {chapterProgress_, nextMultiplier_, bestCombo_, bestScore_}) tint(line, 15, 400, inputs_.muted);
    tint(preview_, 16, 700, inputs_.ink);
  }
  chapterProgress_->setText(ZiderPresentation::chapterProgress(level.number));
  const QString values[] = {status.level, status.lives, status.score, status.progress, status.multiplier, status.incoming};
  for (int i = 0; i < chips_.size(); ++i) chips_[i]->setValue(values[i], still);
  // The cast avoids integer division and the minimum of 1 avoids dividing by zero. With 3 of 12
  // deflected the bar shows 0.25.
  static_cast<ProgressBar*>(progressBar_)
      ->present(double(rules.deflected) / std::max(level.target, 1), QColor::fromRgba(chapter.color), still);
  nextMultiplier_->setText(status.nextMultiplier);
  bestCombo_->setText(status.bestCombo);
  bestScore_->setText(status.bestScore);
  // A chapter's first level stands for its card and 0 for no card, so moving between levels of one
  // chapter keeps the card that is there.
  const int coachFor = inputs_.showCoach ? chapter.firstLevel : 0;
  if (coachFor != coachChapter_) {
    coachChapter_ = coachFor;
    // Deletes the old card before adding the new one; the layout drops a deleted widget by itself.
    qDeleteAll(coachSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (coachFor) coachSlot_->layout()->addWidget(ZiderPanels::coachCard(chapter));
  }
  coachSlot_->setVisible(coachFor != 0);
  const std::optional<QString> preview = next ? ZiderPresentation::nextLevelPreview(level.number) : std::nullopt;
  preview_->setVisible(bool(preview));
  if (preview) preview_->setText(*preview);
  const bool result = inputs_.over || rules.completed;
  // Joins the values that mark a result as new, so the card is rebuilt only when one of them
  // changes. The control character stands for a missing message and keeps that case apart from an
  // empty one.
  const QString resultKey = result ? QStringLiteral("%1|%2|%3|%4")
                                         .arg(state.message.value_or(QStringLiteral("\x01")))
                                         .arg(rules.score)
                                         .arg(rules.deflected)
                                         .arg(rules.bestCombo)
                                   : QString();
  if (resultKey != resultShown_) {
    resultShown_ = resultKey;
    qDeleteAll(resultSlot_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    if (result) resultSlot_->layout()->addWidget(ZiderPanels::resultCard(rules, state.message));
  }
  resultSlot_->setVisible(result);
}

// Keyboard and accessibility actions share the tap callback with the pointer. The sphere's
// position is already in field units, so no conversion is needed; without an active sphere nothing
// happens.
void ZiderBoard::deflectNearest() {
  if (!inputs_.active || !inputs_.field || !inputs_.onTap) return;
  if (const ZiderSphere* nearest = inputs_.field->nearestActiveSphere()) inputs_.onTap(nearest->position);
}

// Pause and information depend only on their callbacks, so they also work while the board is
// inactive, which is how P can resume a paused game.
void ZiderBoard::handleKey(int key) {
  switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      deflectNearest();
      break;
    case Qt::Key_P:
      if (inputs_.onTogglePause) inputs_.onTogglePause();
      break;
    case Qt::Key_F1:
      if (inputs_.onInformation) inputs_.onInformation();
      break;
    default:
      break;
  }
}

// Listens on the focus node, which receives the keys in place of the board. Focus changes update
// the frame at once, without waiting for the next refresh, and exceptions are stopped here because
// Qt calls this from event delivery.
bool ZiderBoard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == keys_) {
    try {
      if (event->type() == QEvent::KeyPress) {
        handleKey(static_cast<QKeyEvent*>(event)->key());  // repeats too
      } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        playfield_->frame->present(keys_->hasFocus(), highContrast());
      }
    } catch (...) {
      orvoLog("games", QStringLiteral("zider key failed: %1").arg(orvoFailureTypeName(std::current_exception())));
    }
  }
  return false;  // heard, never taken
}
