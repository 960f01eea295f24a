/*
 * Turns rules, flags and pointer input into the parts of a game board: painters built from the
 * current rules go to repaint layers, and gestures are reduced to one of four directions and
 * passed to callbacks. A garden view combines a one-shot departure with a looping ambient cycle; a
 * change of the departure renews the painters of both layers, while an ambient frame renews the
 * butterflies alone. The pad and the playfield each follow one pointer at a time and call whatever
 * callbacks were set last. The rules are borrowed through a raw pointer, so their owner has to
 * outlive the painters that read them.
 */
#include "app/games/pages/caterpillar_garden.h"

#include <QtCore/QLineF>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <cmath>

#include "app/games/pages/caterpillar_art.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_theme_data.h"
#include "app/toolkit/orvo_ticker.h"

namespace {

constexpr double kPanSlop = 8;  // a pointer that moved less was a tap, not a pan

// Multiplies the colour's own alpha instead of replacing it: an opaque accent at 0.16 ends at
// 0.16, one already half transparent at 0.08.
QColor faded(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

}  // namespace

// The departure.

CaterpillarFlightAnimation::CaterpillarFlightAnimation(QObject* parent) : QObject(parent), run_(new QVariantAnimation(this)) {
  // With the default linear easing the value is simply the share of time gone: 800 ms of 3200
  // gives 0.25.
  run_->setStartValue(0.0);
  run_->setEndValue(1.0);
  run_->setDuration(kMillis);
  connect(run_, &QVariantAnimation::valueChanged, this, &CaterpillarFlightAnimation::changed);
}

void CaterpillarFlightAnimation::setDeparting(bool departing, bool animate) {
  // Callers repeat the flag with every set of inputs; returning here keeps a departure under way
  // from starting over.
  if (departing == departing_) return;
  departing_ = departing;
  run_->stop();
  if (departing && animate) {
    run_->setCurrentTime(0);
    run_->start();
  } else if (departing) {
    // Without animation the run is placed at its end and not started, so progress() reads 1 at
    // once.
    run_->setCurrentTime(kMillis);
  }
  // Sent by hand because switching off moves no value in the run, yet progress() goes from a
  // number to none.
  Q_EMIT changed();
}

std::optional<double> CaterpillarFlightAnimation::progress() const {
  // None and 0 differ: none means no departure, 0 a departure that has just begun. The stopped run
  // may still hold an old value, which this check hides.
  if (!departing_) return std::nullopt;
  return run_->currentValue().toDouble();
}

// The garden views.

CaterpillarDominionGarden::CaterpillarDominionGarden(bool fullscreen, OrvoPlatformSettings* platform, QWidget* parent)
    : QWidget(parent), fullscreen_(fullscreen), platform_(platform) {
  setMinimumSize(1, 1);
  garden_ = new OrvoRepaintLayer(this);
  garden_->setObjectName(QStringLiteral("caterpillar-garden-paint"));
  garden_->setAttribute(Qt::WA_TransparentForMouseEvents);
  flight_ = new CaterpillarFlightAnimation(this);
  if (fullscreen_) {
    // Child widgets stack in creation order, so making this layer second puts the butterflies over
    // the garden.
    butterflies_ = new OrvoRepaintLayer(this);
    butterflies_->setObjectName(QStringLiteral("caterpillar-butterflies"));
    butterflies_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ambient_ = new QVariantAnimation(this);
    ambient_->setStartValue(0.0);
    ambient_->setEndValue(1.0);
    ambient_->setDuration(kAmbientMillis);
    ambient_->setLoopCount(-1);
    connect(ambient_, &QVariantAnimation::valueChanged, this, &CaterpillarDominionGarden::refreshButterflies);
    connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this] { sync(); });
    if (platform_) connect(platform_, &OrvoPlatformSettings::settingsChanged, this, [this] { sync(); });
  }
  connect(flight_, &CaterpillarFlightAnimation::changed, this, &CaterpillarDominionGarden::refresh);
  // No inputs have been set yet, so the painters made here carry a null rules pointer.
  refresh();
}

bool CaterpillarDominionGarden::still() const {
  return (platform_ && (platform_->reduceMotion() || platform_->disableAnimations())) ||
         OrvoMediaScope::disableAnimationsOf(this);
}

void CaterpillarDominionGarden::setInputs(const CaterpillarGardenInputs& inputs) {
  // Compared before inputs_ is overwritten. Switching the flight off first makes the call below
  // count as a change, so a new round that is already departing starts its flight from 0 instead
  // of keeping the old one.
  if (inputs.rulesKey != inputs_.rulesKey) {
    flight_->setDeparting(false, false);  // a new round starts from a fresh departure
    if (ambient_) ambient_->setCurrentTime(0);
  }
  // Stored before the flight is told, since its signal runs refresh(), which reads inputs_.
  inputs_ = inputs;
  flight_->setDeparting(inputs.departing, !still());
  sync();
  // Unconditional, because a step can change the rules behind the same pointer while every flag
  // stays as it was.
  refresh();
}

void CaterpillarDominionGarden::refresh() {
  // A painter holds the progress it was built with, so each frame of the departure needs a new
  // one.
  const std::optional<double> progress = flight_->progress();
  if (fullscreen_) {
    garden_->setPainter(std::make_shared<CaterpillarDominionPainter>(inputs_.rules, progress));
  } else {
    garden_->setPainter(std::make_shared<CaterpillarGardenPainter>(inputs_.rules, progress));
  }
  garden_->update();
  refreshButterflies();
}

void CaterpillarDominionGarden::refreshButterflies() {
  if (!butterflies_) return;
  butterflies_->setPainter(std::make_shared<CaterpillarButterflyPainter>(inputs_.rules, ambient_->currentValue().toDouble(),
                                                                         flight_->progress()));
  butterflies_->update();
}

// Safe to call at any time, as it compares the wanted state with the actual one and acts on a
// difference. Visibility is part of the condition, which is why the show and hide events call it
// too.
void CaterpillarDominionGarden::sync() {
  if (!ambient_) return;
  const bool run = inputs_.active && !still() && isVisible() && orvoAnimationsEnabledAt(this);
  if (run && ambient_->state() != QAbstractAnimation::Running) {
    if (ambient_->state() == QAbstractAnimation::Paused) {
      ambient_->resume();
    } else {
      ambient_->start();
    }
  } else if (!run && ambient_->state() == QAbstractAnimation::Running) {
    ambient_->pause();  // stands still where it is
  }
}

void CaterpillarDominionGarden::resizeEvent(QResizeEvent*) {
  garden_->setGeometry(rect());
  if (butterflies_) butterflies_->setGeometry(rect());
}

void CaterpillarDominionGarden::showEvent(QShowEvent*) { sync(); }
void CaterpillarDominionGarden::hideEvent(QHideEvent*) { sync(); }

// The direction pad.

namespace {

struct PadButton {
  CaterpillarDirection direction;
  const char* icon;
  QPoint at;
};
// Top-left corners of 44-pixel buttons in the 112-pixel square: 34 is (112 - 44) / 2 and centres a
// button on one axis, 68 is 112 - 44 and sets it against the far edge.
constexpr PadButton kPadButtons[] = {
    {CaterpillarDirection::up, "arrow_upward", {34, 0}},
    {CaterpillarDirection::down, "arrow_downward", {34, 68}},
    {CaterpillarDirection::left, "arrow_back", {0, 34}},
    {CaterpillarDirection::right, "arrow_forward", {68, 34}},
};

}  // namespace

CaterpillarDirectionPad::CaterpillarDirectionPad(CaterpillarPadInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("caterpillar-dpad"));
  setFixedSize(kSide, kSide);
  for (const PadButton& spec : kPadButtons) {
    auto* button = new OrvoButton(OrvoButtonKind::icon, QString(), this);
    const QString name = caterpillarDirectionName(spec.direction);
    button->setObjectName(QStringLiteral("caterpillar-move-") + name);
    button->setIconName(QString::fromLatin1(spec.icon));
    button->setGeometry(QRect(spec.at, QSize(44, 44)));
    button->setAccessibleName(QStringLiteral("Move ") + name);
    OrvoTooltip::install(button, QStringLiteral("Move ") + name);
    const CaterpillarDirection direction = spec.direction;
    // Reads inputs_ at the time of the click, so a callback replaced by setInputs() is the one
    // called. Unlike aim(), a click on the highlighted direction is passed on as well.
    connect(button, &QAbstractButton::clicked, this, [this, direction] {
      if (inputs_.enabled && inputs_.onTurn) inputs_.onTurn(direction);
    });
    buttons_[int(spec.direction)] = button;
  }
  new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
  present();
}

void CaterpillarDirectionPad::setInputs(CaterpillarPadInputs inputs) {
  // Every step hands new inputs; the buttons are restyled only when their look changes.
  const bool same = inputs.direction == inputs_.direction && inputs.enabled == inputs_.enabled &&
                    inputs.surface == inputs_.surface && inputs.accent == inputs_.accent;
  inputs_ = std::move(inputs);
  // A finger still down is forgotten too: its moves no longer match, and steering again takes a
  // new press.
  if (!inputs_.enabled) tracked_.reset();  // the next touch starts afresh
  if (!same || !presented_) present();
}

OrvoButton* CaterpillarDirectionPad::button(CaterpillarDirection direction) const { return buttons_[int(direction)]; }

void CaterpillarDirectionPad::present() {
  for (const PadButton& spec : kPadButtons) {
    OrvoButton* button = buttons_[int(spec.direction)];
    OrvoButtonStyle style;
    const QColor background = spec.direction == inputs_.direction ? faded(inputs_.accent, 0.16) : inputs_.surface;
    style.backgroundColor = orvoAllStates(background);
    style.iconColor = orvoAllStates(inputs_.accent);
    style.iconSize = 25;
    style.minimumSize = QSizeF(44, 44);
    style.padding = OrvoInsets{0, 0, 0, 0};
    OrvoShape round;
    // Half of the 44-pixel side, which makes the button a full circle.
    round.radii = OrvoCornerRadii::all(22);
    style.shape = orvoAllStates(round);
    button->setStyleOverride(style);
    button->setEnabled(inputs_.enabled);
  }
  presented_ = true;
  update();
}

void CaterpillarDirectionPad::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(faded(inputs_.accent, 0.06));
  painter.setPen(QPen(faded(inputs_.accent, 0.18), 1));
  // Inset by half the one-pixel pen, so the outline stays inside the widget.
  painter.drawEllipse(QRectF(0.5, 0.5, kSide - 1, kSide - 1));
}

void CaterpillarDirectionPad::pointer(const OrvoPointerEvent& event) {
  const QPointF local = mapFromGlobal(event.globalPosition);
  switch (event.phase) {
    case OrvoPointerEvent::Phase::down:
      if (tracked_ || !inputs_.enabled) return;
      // Tracked even when aim() ignores the point, so a drag begun in the dead zone steers once it
      // leaves it. Other pointers are ignored until this one goes up or is cancelled.
      tracked_ = event.pointer;
      aim(local);
      break;
    case OrvoPointerEvent::Phase::move:
      if (tracked_ == event.pointer) aim(local);
      break;
    case OrvoPointerEvent::Phase::up:
    case OrvoPointerEvent::Phase::cancel:
      if (tracked_ == event.pointer) tracked_.reset();
      break;
    case OrvoPointerEvent::Phase::hover:
      break;
  }
}

void CaterpillarDirectionPad::aim(const QPointF& point) {
  if (!inputs_.enabled || !inputs_.onTurn) return;
  if (point.x() < 0 || point.y() < 0 || point.x() > kSide || point.y() > kSide) return;
  // Works from the centre at (56, 56). A point at (90, 70) is off by (34, 14), length 36.8, so it
  // means right; (60, 50) is off by (4, -6), length 7.2, inside the dead zone.
  const QPointF off = point - QPointF(kSide / 2.0, kSide / 2.0);
  if (std::hypot(off.x(), off.y()) < kDeadZone) return;
  const CaterpillarDirection direction = std::abs(off.x()) > std::abs(off.y())
                                             ? (off.x() >= 0 ? CaterpillarDirection::right : CaterpillarDirection::left)
                                             : (off.y() >= 0 ? CaterpillarDirection::down : CaterpillarDirection::up);
  // A drag sends many moves; those that agree with the highlighted direction are dropped.
  if (direction != inputs_.direction) inputs_.onTurn(direction);
}

// The playfield.

std::optional<CaterpillarDirection> caterpillarSwipeDirection(const QPointF& velocity) {
  const double vx = velocity.x(), vy = velocity.y();
  // Tests the combined speed: (-80, 80) is about 113 and asks for nothing, (300, -200) is about
  // 361 and means right, (-100, 100) is a tie at 141 and means down.
  if (std::hypot(vx, vy) < 120) return std::nullopt;
  if (std::abs(vx) > std::abs(vy)) return vx >= 0 ? CaterpillarDirection::right : CaterpillarDirection::left;
  return vy >= 0 ? CaterpillarDirection::down : CaterpillarDirection::up;
}

QString caterpillarPlayfieldLabel(const CaterpillarRules& rules) {
  const int stage = rules.growthStage();
  // Cells count from 0 and the spoken text from 1, so row 0, column 4 is read as row 1, column 5.
  const QString leaf = rules.food ? QStringLiteral("food at row %1, column %2").arg(rules.food->row + 1).arg(rules.food->column + 1)
                                  : QStringLiteral("garden complete");
  const CaterpillarCell head = rules.body.isEmpty() ? CaterpillarCell{} : rules.body.first();
  // Each arg() fills every copy of the lowest marker left, so the stage goes into both places of
  // %1 and the later values must keep this order.
  return QStringLiteral("Caterpillar stage %1 of %2, %1 boxes thick, %3, garden %4 columns by %5 rows, moving %6, "
                        "head at row %7, column %8")
      .arg(stage)
      .arg(CaterpillarRules::kStages)
      .arg(leaf)
      .arg(rules.columns())
      .arg(rules.rows())
      .arg(caterpillarDirectionName(rules.direction))
      .arg(head.row + 1)
      .arg(head.column + 1);
}

CaterpillarPlayfield::CaterpillarPlayfield(QWidget* content, CaterpillarPlayfieldInputs inputs, QWidget* parent)
    : QWidget(parent), content_(content), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("caterpillar-playfield"));
  // Reparenting hands the content over: it is destroyed with the playfield.
  content_->setParent(this);
  new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
}

void CaterpillarPlayfield::setInputs(CaterpillarPlayfieldInputs inputs) {
  inputs_ = std::move(inputs);
  // Dropping the pan here keeps a stroke begun in one round from swiping when it is released in
  // the next.
  if (!inputs_.live) panning_.reset();
}

void CaterpillarPlayfield::setLabel(const QString& label) { sevenGameSetLiveLabel(this, label); }

void CaterpillarPlayfield::resizeEvent(QResizeEvent*) {
  content_->setGeometry(rect());
  if (inputs_.onLayout && !size().isEmpty()) inputs_.onLayout(size());
}

void CaterpillarPlayfield::pointer(const OrvoPointerEvent& event) {
  const QPointF local = mapFromGlobal(event.globalPosition);
  switch (event.phase) {
    case OrvoPointerEvent::Phase::down:
      // Called before the checks, so a second finger or a press while play is off still reports.
      if (inputs_.onDown) inputs_.onDown();
      if (panning_ || !inputs_.live) return;
      panning_ = event.pointer;
      start_ = local;
      tracker_.clear();
      tracker_.add(event.micros, local);
      break;
    case OrvoPointerEvent::Phase::move:
      if (panning_ == event.pointer) tracker_.add(event.micros, local);
      break;
    case OrvoPointerEvent::Phase::up:
      if (panning_ != event.pointer) return;
      panning_.reset();
      // Measures start to end, not the path: a stroke that ends at (6, 5) from its start is 7.8
      // long and counts as a tap, as does a long one that comes back.
      if (!inputs_.live || QLineF(start_, local).length() < kPanSlop || !inputs_.onSwipe) return;
      if (const std::optional<CaterpillarDirection> direction = caterpillarSwipeDirection(tracker_.velocity())) {
        inputs_.onSwipe(*direction);
      }
      break;
    case OrvoPointerEvent::Phase::cancel:
      if (panning_ == event.pointer) panning_.reset();
      break;
    case OrvoPointerEvent::Phase::hover:
      break;
  }
}
