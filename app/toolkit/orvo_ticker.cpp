#include "app/toolkit/orvo_ticker.h"

#include <QtWidgets/QWidget>

namespace {
constexpr const char kMuted[] = "orvoAnimationsMuted";
}

void orvoSetAnimationsEnabled(QWidget* subtree, bool enabled) {
  if (subtree) subtree->setProperty(kMuted, !enabled);
}

bool orvoAnimationsEnabledAt(const QWidget* widget) {
  if (!widget || !widget->isVisible()) return false;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (w->property(kMuted).toBool()) return false;
  }
  return true;
}
