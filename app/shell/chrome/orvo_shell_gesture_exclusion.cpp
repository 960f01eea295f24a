/*
 * Watches presses across the application and passes the id of each one that lands inside an
 * exclusion region to the gesture hosts above it. The exclusion's event filter picks out the
 * presses and report() walks up the parent chain, calling the function each host was built with.
 * Events are observed and not consumed, so the widgets inside the region still get them.
 */
#include "app/shell/chrome/orvo_shell_gesture_exclusion.h"

#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtWidgets/QApplication>

OrvoShellGestureHost::OrvoShellGestureHost(std::function<void(int)> onExcludedPointer, QWidget* parent)
    : OrvoScopeWidget(parent), onExcludedPointer_(std::move(onExcludedPointer)) {}

void OrvoShellGestureHost::reportExcludedPointer(int pointerId) const {
  if (onExcludedPointer_) onExcludedPointer_(pointerId);
}

OrvoShellGestureExclusion::OrvoShellGestureExclusion(QWidget* parent) : OrvoScopeWidget(parent) {
  // Presses land on the innermost widget under the pointer, so watch them application-wide.
  qApp->installEventFilter(this);
}

OrvoShellGestureExclusion::~OrvoShellGestureExclusion() { qApp->removeEventFilter(this); }

void OrvoShellGestureExclusion::report(int pointerId) const {
  // The walk does not stop at the first match, so nested hosts all learn of the pointer.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* host = qobject_cast<OrvoShellGestureHost*>(w)) host->reportExcludedPointer(pointerId);
  }
}

bool OrvoShellGestureExclusion::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // TouchUpdate is included because a further finger going down during a running touch arrives as
  // an update with a pressed point.
  if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin && type != QEvent::TouchUpdate) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || (widget != this && !isAncestorOf(widget))) return false;
  auto* pointer = static_cast<QPointerEvent*>(event);
  // A press that propagates to parents is seen again; report each event once.
  const qint64 stamp = static_cast<qint64>(pointer->timestamp()) * 16 + static_cast<int>(type);
  if (stamp == lastPressStamp_) return false;
  lastPressStamp_ = stamp;
  if (type == QEvent::MouseButtonPress) {
    if (pointer->pointingDevice() && pointer->pointingDevice()->type() != QInputDevice::DeviceType::Mouse) return false;
    report(pointer->points().isEmpty() ? 0 : pointer->point(0).id());
    return false;
  }
  for (const auto& point : pointer->points()) {
    if (point.state() == QEventPoint::Pressed) report(point.id());
  }
  return false;
}
