/*
 * Shows an endless row of pages sideways, driven by one fractional position: swipes, wheel travel,
 * jumps and animations all end in setPosition, which lays the pages out and announces the change.
 * Pages come from the builder as they enter view and are deleted when they leave, so nothing held
 * in a page widget survives scrolling away. A separate settled page number is the base for wheel
 * steps. It takes the target as soon as an animation starts, while pageSettled is emitted only on
 * arrival.
 */
#include "app/workspace/tamberlo_page_view.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <cmath>
#include <cstdlib>

#include "app/toolkit/orvo_input_router.h"

OrvoEndlessPageView::OrvoEndlessPageView(int initialPage, QWidget* parent)
    : QWidget(parent), position_(initialPage), settled_(initialPage) {
  listener_ = new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
}

OrvoEndlessPageView::~OrvoEndlessPageView() {
  // The animation is a child object that outlives this destructor's body, so it is stopped while
  // the members its callbacks use still exist.
  if (animation_) animation_->stop();
}

void OrvoEndlessPageView::setBuilder(Builder builder) {
  builder_ = std::move(builder);
  rebuildPages();
}

void OrvoEndlessPageView::rebuildPages() {
  // The table is emptied before the deletions, so it never holds a pointer to a deleted page.
  const QHash<int, QWidget*> old = std::exchange(built_, {});
  for (QWidget* page : old) delete page;
  layoutPages();
}

QList<int> OrvoEndlessPageView::builtPages() const {
  QList<int> pages = built_.keys();
  std::sort(pages.begin(), pages.end());
  return pages;
}

bool OrvoEndlessPageView::isAnimating() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

void OrvoEndlessPageView::setStacked(bool stacked) {
  if (stacked_ == stacked) return;
  stacked_ = stacked;
  layoutPages();
}

void OrvoEndlessPageView::jumpTo(int page) {
  // Stopping first keeps a running animation from moving the position away again. pageSettled is
  // emitted even when the view already stands on that page.
  if (animation_) animation_->stop();
  setPosition(page);
  settle(page);
}

void OrvoEndlessPageView::animateTo(int page, int durationMs) {
  if (!animation_) {
    animation_ = new QVariantAnimation(this);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setPosition(value.toDouble()); });
  }
  animation_->stop();
  // Set before arrival so that a wheel step during the animation counts from its target: heading
  // for 3, another step forward goes to 4.
  settled_ = page;
  animation_->setStartValue(position_);
  animation_->setEndValue(double(page));
  animation_->setDuration(std::max(1, durationMs));
  animation_->setEasingCurve(QEasingCurve::OutCubic);
  // Only the animation that reached its end settles; one replaced by a newer one does not.
  disconnect(animation_, &QVariantAnimation::finished, this, nullptr);
  connect(animation_, &QVariantAnimation::finished, this, [this, page] { settle(page); });
  animation_->start();
}

void OrvoEndlessPageView::settle(int page) {
  settled_ = page;
  Q_EMIT pageSettled(page);
}

void OrvoEndlessPageView::setPosition(double position) {
  if (position == position_) return;
  position_ = position;
  layoutPages();
  Q_EMIT positionChanged(position_);
}

void OrvoEndlessPageView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutPages();
}

void OrvoEndlessPageView::wheelEvent(QWheelEvent* event) {
  // Only what the pages inside left unused arrives here; up and down stay theirs.
  const QPoint delta = !event->pixelDelta().isNull() ? event->pixelDelta() : event->angleDelta();
  // A tie between the axes counts as vertical, and the wheel is left alone while a pointer is
  // down.
  if (!swipeEnabled_ || pressed_ || std::abs(delta.x()) <= std::abs(delta.y())) {
    event->ignore();
    return;
  }
  event->accept();
  if ((wheelTravel_ > 0) != (delta.x() > 0)) wheelTravel_ = 0;  // turned back
  wheelTravel_ += delta.x();
  if (std::abs(wheelTravel_) < kWheelStep) return;
  // Towards the left (a positive delta) is the page before, as a swipe to the right.
  const int step = wheelTravel_ > 0 ? -1 : 1;
  wheelTravel_ = 0;
  Q_EMIT scrollStarted();
  animateTo(settled_ + step, 280);
}

void OrvoEndlessPageView::layoutPages() {
  if (!builder_) return;
  const int first = int(std::floor(position_));
  // At a whole position first and last are equal and one page is kept; at 2.3 they are 2 and 3.
  const int last = int(std::ceil(position_));
  // Pages out of view go; the ones in view are made on first need.
  for (auto it = built_.begin(); it != built_.end();) {
    if (it.key() < first || it.key() > last) {
      delete it.value();
      it = built_.erase(it);
    } else {
      ++it;
    }
  }
  const int w = width();
  for (int page = first; page <= last; ++page) {
    QWidget* widget = built_.value(page);
    if (!widget) {
      widget = builder_(page, this);
      // A page the builder declines is not recorded, so the builder is asked again at the next
      // layout.
      if (!widget) continue;
      if (widget->parentWidget() != this) widget->setParent(this);
      built_.insert(page, widget);
      widget->show();
    }
    // With a width of 1000 and position 2.3, page 2 stands at -300 and page 3 at 700. Stacked
    // pages all lie at 0.
    const int x = stacked_ ? 0 : int(std::lround((page - position_) * w));
    widget->setGeometry(x, 0, w, height());
  }
}

void OrvoEndlessPageView::pointer(const OrvoPointerEvent& event) {
  using Phase = OrvoPointerEvent::Phase;
  if (!swipeEnabled_ || event.phase == Phase::hover) return;
  const double x = mapFromGlobal(event.globalPosition).x();
  switch (event.phase) {
    case Phase::down:
      // The first pointer owns the gesture until its up or cancel; further ones are ignored.
      if (pressed_) return;
      pressed_ = true;
      dragging_ = false;
      pointerId_ = event.pointer;
      pressX_ = x;
      pressedWidget_ = QApplication::widgetAt(event.globalPosition.toPoint());
      if (animation_) animation_->stop();
      // Read after the animation stops, so a drag continues from where the pages were caught.
      pressPosition_ = position_;
      return;
    case Phase::move: {
      if (!pressed_ || event.pointer != pointerId_ || width() <= 0) return;
      if (!dragging_ && std::abs(x - pressX_) < kSlop) return;
      if (!dragging_) {
        dragging_ = true;
        // The control under the pointer loses its press: a swipe is not a tap.
        if (pressedWidget_ && isAncestorOf(pressedWidget_)) {
          // The release lies far outside the control, so a button drops its pressed look without
          // clicking.
          QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-1e6, -1e6), QPointF(-1e6, -1e6), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
          QApplication::sendEvent(pressedWidget_, &cancel);
        }
        Q_EMIT scrollStarted();
      }
      setPosition(pressPosition_ - (x - pressX_) / width());
      return;
    }
    case Phase::up:
    case Phase::cancel: {
      if (!pressed_ || event.pointer != pointerId_) return;
      pressed_ = false;
      if (!dragging_) return;
      dragging_ = false;
      // The nearest page wins: dragging from 4 to 4.25 returns to 4, to 4.6 goes on to 5. A
      // cancelled drag ends the same way.
      animateTo(int(std::lround(position_)), 280);
      return;
    }
    case Phase::hover: return;
  }
}
