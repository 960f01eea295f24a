/*
 * Turns a downward drag on a scroll view into a refresh, with a round bubble and spinner that
 * follow the pull. Pointer events from the listener lead from a remembered press to a pull, and on
 * release to a refresh or a reset. A direct call to refresh() joins the same path, and finish()
 * ends the run when the callback is called. place() works out the bubble's visibility and position
 * from the shared pull and refresh flags, so those are changed before it is called.
 */
#include "app/toolkit/orvo_refresh_indicator.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>
#include <algorithm>

#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {
constexpr int kBubbleSide = 40;
constexpr double kSlop = 8;
// The spinner comes down slower than the pointer and stops a little below the trigger point.
constexpr double kFollow = 0.6;
constexpr double kRestTop = 16;
}  // namespace

// The round surface the spinner sits on.
class OrvoRefreshIndicator::Bubble : public QWidget {
 public:
  explicit Bubble(QWidget* parent) : QWidget(parent) {
    // Mouse events where the bubble floats go to what lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kBubbleSide, kBubbleSide);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTheme theme = OrvoThemeScope::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor shadow = theme->colorScheme.shadow;
    shadow.setAlpha(40);
    p.setBrush(shadow);
    // Reaches one pixel lower than the surface ellipse drawn over it, so only a thin lower rim of
    // shadow shows.
    p.drawEllipse(QRectF(rect()).adjusted(1, 2, -1, 0));
    p.setBrush(theme->colorScheme.surfaceContainerHighest);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
};

OrvoRefreshIndicator::OrvoRefreshIndicator(QAbstractScrollArea* view, Refresh refresh, QWidget* parent)
    : QWidget(parent), view_(view), refresh_(std::move(refresh)) {
  view_->setParent(this);
  bubble_ = new Bubble(this);
  bubble_->setObjectName(QStringLiteral("refresh-indicator"));
  spinner_ = new OrvoCircularProgress(bubble_);
  spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner_->setGeometry(8, 8, kBubbleSide - 16, kBubbleSide - 16);
  bubble_->hide();
  listener_ = new OrvoPointerListener(view_, [this](const OrvoPointerEvent& event) { pointer(event); });
}

void OrvoRefreshIndicator::refresh() {
  if (refreshing_ || !isEnabled() || !refresh_) return;
  refreshing_ = true;
  pulling_ = false;
  // Drops the fraction left by the pull; place() sets no value while refreshing.
  spinner_->setValue(std::nullopt);
  place();
  // Each run's callback carries its own number, set before refresh_ is called so that even an
  // immediate answer matches.
  const int generation = ++generation_;
  QPointer<OrvoRefreshIndicator> self(this);
  refresh_([self, generation] {
    if (self) self->finish(generation);
  });
}

void OrvoRefreshIndicator::finish(int generation) {
  // Ignores a repeated or outdated answer: if run 1 answers again while run 2 is going, 1 differs
  // from 2 and the spinner stays.
  if (generation != generation_ || !refreshing_) return;
  refreshing_ = false;
  place();
  // Emitted after the flag is cleared, so a slot may start another refresh at once.
  Q_EMIT refreshFinished();
}

bool OrvoRefreshIndicator::atTop() const {
  const QScrollBar* bar = view_->verticalScrollBar();
  return !bar || bar->value() <= bar->minimum();
}

void OrvoRefreshIndicator::pointer(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  if (event.phase == Phase::hover) return;
  if (event.phase == Phase::down) {
    if (pointer_ || refreshing_ || !isEnabled() || !atTop()) return;
    // Only a press that lands on the view itself, not on something laid over it.
    QWidget* top = window();
    QWidget* under = top ? top->childAt(top->mapFromGlobal(event.globalPosition.toPoint())) : nullptr;
    if (!under || !(under == view_ || view_->isAncestorOf(under))) return;
    pointer_ = event.pointer;
    start_ = event.globalPosition;
    distance_ = 0;
    pulling_ = false;
    return;
  }
  if (!pointer_ || event.pointer != *pointer_) return;
  if (event.phase == Phase::move) {
    const QPointF travel = event.globalPosition - start_;
    // The direction is decided once per press. Travel of (12, 5) gives the pointer up as sideways,
    // (12, 15) becomes a pull, and (6, 7) stays undecided until the next move. A pointer given up
    // is ignored until a new press.
    if (!pulling_) {
      // A sideways or upward drag, or one that starts once the list has scrolled, is not a pull.
      if (std::abs(travel.x()) > kSlop && std::abs(travel.x()) > travel.y()) pointer_.reset();
      if (travel.y() < -kSlop || !atTop()) pointer_.reset();
      if (!pointer_ || travel.y() <= kSlop) return;
      pulling_ = true;
      cancelPressUnder(start_);
    }
    // A pull dragged back above its start stays a pull at distance 0, with the bubble hidden, and
    // can come down again.
    distance_ = std::max(0.0, travel.y());
    place();
    return;
  }
  // Worked out before the state is cleared below; a pull that ends in a phase other than up never
  // refreshes.
  const bool pulled = pulling_ && event.phase == Phase::up && distance_ >= kTriggerDistance;
  pointer_.reset();
  pulling_ = false;
  distance_ = 0;
  if (pulled) refresh();
  else place();
}

void OrvoRefreshIndicator::cancelPressUnder(const QPointF& globalPosition) {
  QWidget* viewport = view_->viewport();
  QWidget* under = viewport->childAt(viewport->mapFromGlobal(globalPosition.toPoint()));
  // Climbs from the innermost widget to the viewport, since the pressed control may be a parent of
  // the one under the point.
  for (QWidget* w = under; w && w != viewport; w = w->parentWidget()) {
    if (auto* control = qobject_cast<OrvoControl*>(w)) control->cancelPress();
  }
}

void OrvoRefreshIndicator::place() {
  const bool shown = refreshing_ || (pulling_ && distance_ > 0);
  bubble_->setVisible(shown);
  if (!shown) return;
  double top = kRestTop;
  if (!refreshing_) {
    spinner_->setValue(std::min(1.0, distance_ / kTriggerDistance));
    // Starts hidden above the edge: 40 of travel gives top -16 and a half-full spinner, 80 gives
    // top 8 and a full one, and from about 93 it rests at 16.
    top = std::min(kRestTop, distance_ * kFollow - kBubbleSide);
  }
  bubble_->move((width() - kBubbleSide) / 2, int(top));
  bubble_->raise();
}

QSize OrvoRefreshIndicator::sizeHint() const { return view_->sizeHint(); }
QSize OrvoRefreshIndicator::minimumSizeHint() const { return view_->minimumSizeHint(); }

void OrvoRefreshIndicator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  view_->setGeometry(rect());
  place();
}
