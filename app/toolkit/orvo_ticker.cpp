/*
 * Mutes or unmutes animations for a subtree through a dynamic property on its root, which the
 * query looks for on the widget and each of its ancestors.
 */
#include "app/toolkit/orvo_ticker.h"

#include <QtWidgets/QWidget>

namespace {
constexpr const char kMuted[] = "orvoAnimationsMuted";
}

OrvoAnimationSwitch& OrvoAnimationSwitch::instance() {
  static auto* notifier = new OrvoAnimationSwitch;
  return *notifier;
}

void orvoSetAnimationsEnabled(QWidget* subtree, bool enabled) {
  // An unset property reads as false, so enabling a subtree that was never muted emits nothing.
  if (!subtree || subtree->property(kMuted).toBool() == !enabled) return;
  subtree->setProperty(kMuted, !enabled);
  Q_EMIT OrvoAnimationSwitch::instance().switched(subtree);
}

bool orvoAnimationsEnabledAt(const QWidget* widget) {
  if (!widget || !widget->isVisible()) return false;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property(kMuted).toBool()) return false;
  }
  return true;
}
