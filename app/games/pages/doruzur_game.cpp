#include "app/games/pages/doruzur_game.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/games/pages/doruzur_painters.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace {

// The veil over a frozen fire, with its title, line and button.
class DoruzurPausedVeil : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(0xB8030812));
  }
};

}  // namespace

DoruzurGame::DoruzurGame(DoruzurGameServices services, QWidget* parent)
    : QWidget(parent),
      services_(services),
      clock_(services.clock ? services.clock : &OrvoClock::system()),
      platform_(services.platform ? services.platform : &OrvoPlatformSettings::instance()),
      engine_(std::make_unique<DoruzurEngine>(1, 0, services.random)) {
  engine_->begin();
  lifecycle_ = platform_ ? platform_->lifecycleState() : OrvoLifecycleState::resumed;
  setFocusPolicy(Qt::StrongFocus);

  ticker_ = new OrvoClockTimer(*clock_, this);
  connect(ticker_, &OrvoClockTimer::timeout, this, [this] { guarded("frame", [this] { frame(); }); });

  vault_ = new OrvoRepaintLayer(this);
  arena_ = new OrvoRepaintLayer(this);
  trackpad_ = new OrvoRepaintLayer(this);
  for (OrvoRepaintLayer* layer : {vault_, arena_, trackpad_}) layer->setAttribute(Qt::WA_TransparentForMouseEvents);

  overlay_ = new DoruzurPausedVeil(this);
  overlay_->setAccessibleName(QStringLiteral("Doruzur paused"));
  auto* column = new QVBoxLayout(overlay_);
  column->setAlignment(Qt::AlignCenter);
  column->setSpacing(10);
  auto* title = new OrvoText(QStringLiteral("PAUSED"));
  title->setStyleOverride({.size = 34, .weight = 900, .letterSpacing = 4, .color = QColor(Qt::white)});
  auto* line = new OrvoText(QStringLiteral("THE FIRE IS FROZEN"));
  line->setStyleOverride({.size = 14, .weight = 700, .letterSpacing = 2, .color = QColor::fromRgba(0xFF9BE7FF)});
  resume_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("RESUME"));
  resume_->setObjectName(QStringLiteral("doruzur-resume"));
  connect(resume_, &QAbstractButton::clicked, this, [this] { guarded("resume", [this] { resumeIfEligible(); }); });
  for (QWidget* part : {static_cast<QWidget*>(title), static_cast<QWidget*>(line)}) {
    column->addWidget(part, 0, Qt::AlignHCenter);
  }
  column->addSpacing(8);
  column->addWidget(resume_, 0, Qt::AlignHCenter);
  overlay_->hide();

  if (platform_) {
    connect(platform_, &OrvoPlatformSettings::lifecycleStateChanged, this, [this](OrvoLifecycleState state) {
      guarded("lifecycle", [&] { didChangeAppLifecycleState(state); });
    });
    connect(platform_, &OrvoPlatformSettings::settingsChanged, this, [this] { guarded("settings", [this] { rebuild(); }); });
  }
  rebuild();
  resumeIfEligible();
}

DoruzurGame::~DoruzurGame() {
  mounted_ = false;
  suspendInteraction();
  for (const QMetaObject::Connection& watch : routeWatch_) disconnect(watch);
}

void DoruzurGame::guarded(const char* where, const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    orvoLog("games", QStringLiteral("doruzur %1 failed: %2").arg(QLatin1String(where), orvoFailureTypeName(std::current_exception())));
  }
}

// Freezing and thawing.

void DoruzurGame::didChangeAppLifecycleState(OrvoLifecycleState state) {
  lifecycle_ = state;
  if (state == OrvoLifecycleState::resumed) {
    resumeIfEligible();
    return;
  }
  // A level that has ended is neither frozen nor shown as paused.
  if (this->state()->outcome != DoruzurOutcome::playing) return;
  suspendInteraction();
  if (!mounted_) return;
  paused_ = true;
  rebuild();
}

void DoruzurGame::suspendInteraction() {
  cancelSpitInputs();
  mouseAim_.reset();
  engine_->setRefilling(false);
  resetAimGestureState();
  ticker_->stop();
}

void DoruzurGame::cancelSpitInputs() {
  // A press under way ends here, without the shot a short tap would fire.
  if (longPress_) clock_->cancel(*longPress_);
  longPress_.reset();
  keyPress_ = false;
  pointerPress_ = false;
  heldSpitting_ = false;
  automaticStarted_ = false;
  engine_->setSpitting(false);
  engine_->setAutomaticFiring(false);
}

void DoruzurGame::resetAimGestureState() {
  lastPadAngle_.reset();
  smoothedAimDelta_ = 0;
}

bool DoruzurGame::canResume() const {
  return mounted_ && routeCurrent_ && lifecycle_ == OrvoLifecycleState::resumed && !infoOpen_ &&
         !pendingRewardLevel_ && state()->outcome == DoruzurOutcome::playing;
}

void DoruzurGame::resumeIfEligible() {
  if (!canResume()) return;
  lastFrameMicros_ = 0;  // the first frame only notes its time: play counts from the second
  if (paused_) {
    paused_ = false;
    rebuild();
  }
  if (!ticker_->isActive()) ticker_->start(kFrameMicros);
}

// Play.

bool DoruzurGame::canRun() const {
  return mounted_ && routeCurrent_ && lifecycle_ == OrvoLifecycleState::resumed && !paused_ && !infoOpen_ &&
         !pendingRewardLevel_ && state()->outcome == DoruzurOutcome::playing;
}

void DoruzurGame::frame() {
  ++frames_;
  const qint64 now = std::max<qint64>(1, clock_->monotonicMicros());
  const double seconds = lastFrameMicros_ == 0 ? 0 : std::clamp((now - lastFrameMicros_) / 1e6, 0.0, kLongestFrame);
  lastFrameMicros_ = now;
  if (canRun() && seconds > 0) engine_->step(seconds);
  const DoruzurOutcome outcome = state()->outcome;
  if (outcome != DoruzurOutcome::playing && !outcomeHandled_) {
    outcomeHandled_ = true;
    suspendInteraction();
    if (outcome == DoruzurOutcome::won) {
      completeLevel();
    } else {
      levelLost();
    }
  }
  rebuild();
}

void DoruzurGame::startLevel(int level, double automaticSeconds) {
  cancelSpitInputs();
  level_ = std::clamp(level, 1, DoruzurLevelRules::kLast);
  lastFrameMicros_ = 0;
  mouseAim_.reset();
  resetAimGestureState();
  paused_ = false;
  outcomeHandled_ = false;
  pendingRewardLevel_.reset();
  infoOpen_ = false;
  engine_ = std::make_unique<DoruzurEngine>(level_, automaticSeconds, services_.random);
  engine_->begin();
  rebuild();
  resumeIfEligible();
}

void DoruzurGame::openInformation() {
  infoOpen_ = true;
  suspendInteraction();
  rebuild();
}

void DoruzurGame::closeInformation() {
  infoOpen_ = false;
  lastFrameMicros_ = 0;
  resumeIfEligible();
  setFocus(Qt::OtherFocusReason);
}

void DoruzurGame::pressSpit() {
  if (!canRun() || pointerPress_) return;
  pointerPress_ = true;
  heldSpitting_ = true;
  engine_->setSpitting(true);
  if (longPress_) clock_->cancel(*longPress_);
  longPress_ = clock_->schedule(kLongPressMicros, [self = QPointer<DoruzurGame>(this)] {
    if (self) self->guarded("long press", [&] { self->longPressElapsed(); });
  });
}

void DoruzurGame::longPressElapsed() {
  longPress_.reset();
  if (!pointerPress_ || !canRun()) return;
  engine_->setAutomaticFiring(true);
  automaticStarted_ = state()->automaticFiring;
}

void DoruzurGame::releaseSpit() {
  if (!pointerPress_) return;
  cancelSpitInputs();
}

// The route.

bool DoruzurGame::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    guarded("route", [this] { followRoute(); });
  }
  return handled;
}

void DoruzurGame::followRoute() {
  for (const QMetaObject::Connection& watch : routeWatch_) disconnect(watch);
  routeWatch_.clear();
  for (OrvoNavigator* navigator = parentWidget() ? OrvoNavigator::maybeOf(parentWidget()) : nullptr; navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    routeWatch_ << connect(navigator, &OrvoNavigator::routesChanged, this,
                           [this] { guarded("route", [this] { routeChanged(); }); });
  }
  routeChanged();
}

bool DoruzurGame::routeIsCurrent() const {
  // Covered in any navigator it sits in, however deep, is covered.
  for (OrvoNavigator* navigator = parentWidget() ? OrvoNavigator::maybeOf(parentWidget()) : nullptr; navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (page && (page == this || page->isAncestorOf(this)) && !route->isCurrent()) return false;
    }
  }
  return true;
}

void DoruzurGame::routeChanged() {
  const bool current = routeIsCurrent();
  if (current == routeCurrent_) return;
  routeCurrent_ = current;
  if (current) {
    resumeIfEligible();
  } else {
    suspendInteraction();
  }
}

// The screen.

bool DoruzurGame::stillMotion() const {
  return platform_ && (platform_->reduceMotion() || platform_->disableAnimations());
}

void DoruzurGame::rebuild() {
  const std::shared_ptr<const DoruzurSnapshot> view = state();
  const bool frost = view->frostSeconds > 0;
  vault_->setPainter(std::make_shared<DoruzurVaultPainter>(frost));
  // The art ships with the full screen; until then the vector figures stand in.
  arena_->setPainter(std::make_shared<DoruzurArenaPainter>(view, engine_->rules(), nullptr, nullptr, stillMotion()));
  trackpad_->setPainter(std::make_shared<DoruzurTrackpadPainter>(view->aimAngle, view->refilling, frost));
  overlay_->setVisible(paused_);
  if (paused_) overlay_->raise();
}

void DoruzurGame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLayers();
}

void DoruzurGame::layoutLayers() {
  // The arena as large as fits above the aiming pad; the full screen brings its own geometry.
  const QRect area = rect();
  const int pad = std::clamp(std::min(area.width(), area.height()) / 5, 96, 170);
  const int side = std::max(0, std::min(area.width(), area.height() - pad - 16));
  vault_->setGeometry(area);
  arena_->setGeometry((area.width() - side) / 2, 0, side, side);
  trackpad_->setGeometry((area.width() - pad) / 2, side + 8, pad, pad);
  overlay_->setGeometry(area);
}
