/*
 * Links regions and hosts through the widget tree: a pointer-down heard in a region walks up its
 * parents, and the callback of each host found decides what the pointer id means.
 */
#include "app/chrome/orvo_shell_gesture_exclusion.h"

#include "app/toolkit/orvo_input_router.h"

OrvoShellGestureHost::OrvoShellGestureHost(std::function<void(int)> onExcludedPointer, QWidget* parent)
    : OrvoScopeWidget(parent), onExcludedPointer_(std::move(onExcludedPointer)) {}

void OrvoShellGestureHost::reportExcludedPointer(int pointerId) const {
  // Calling an empty std::function throws, so a host without a callback ignores the report.
  if (onExcludedPointer_) onExcludedPointer_(pointerId);
}

OrvoShellGestureExclusion::OrvoShellGestureExclusion(QWidget* parent) : OrvoScopeWidget(parent) {
  new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) {
    if (event.phase == OrvoPointerEvent::Phase::down) report(event.pointer);
  });
}

void OrvoShellGestureExclusion::report(int pointerId) const {
  // Every host above hears it, innermost first.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* host = qobject_cast<OrvoShellGestureHost*>(w)) host->reportExcludedPointer(pointerId);
  }
}
