// Conditions a widget test waits on before it acts: the page stacks have finished moving, and a
// widget is where a click at its middle reaches it.
#pragma once

#include <QtCore/QAbstractAnimation>
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {

// No route under `root` is still coming in or going out: every route is in its stack, and none runs
// its transition.
inline bool routesSettled(const QObject* root) {
  if (!root) return true;
  for (const OrvoRoute* route : root->findChildren<OrvoRoute*>()) {
    if (!route->isActive()) return false;
    for (const QAbstractAnimation* animation : route->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly)) {
      if (animation->state() == QAbstractAnimation::Running) return false;
    }
  }
  return true;
}

// The widget is shown, laid out, and is what its window finds under its middle, with the page
// stacks at rest.
inline bool clickable(const QWidget* target) {
  if (!target || !target->isVisible() || target->rect().isEmpty()) return false;
  const QWidget* window = target->window();
  if (!routesSettled(window)) return false;
  const QWidget* hit = window->childAt(target->mapTo(window, target->rect().center()));
  return hit == target || (hit && target->isAncestorOf(hit));
}

// waitUntil that also lets objects given to deleteLater go, as QTest::qWait does (a nested
// processEvents keeps them): routes popped a moment ago leave only so.
inline bool waitUntilSettled(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
  return waitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
      },
      timeoutMs);
}

// Waits until the widget's place in its window has stayed the same for `turns` turns of the loop
// (a sheet sliding in, an area a late line moves), so a press and a release land where it stands.
inline bool waitStill(const QWidget* target, int turns = 3, int timeoutMs = kWaitMs) {
  const QPointer<const QWidget> guarded(target);
  QPoint last(-1, -1);
  int still = 0;
  return waitUntil(
      [&] {
        if (!guarded) return false;
        const QPoint at = guarded->mapTo(guarded->window(), QPoint());
        still = at == last ? still + 1 : 0;
        last = at;
        return still >= turns;
      },
      timeoutMs);
}

// Scrolls every scroll area above the widget to it at each turn until a click at its middle has
// reached it for `turns` turns running: a list still laying out, or a message scrolled into view
// over a few frames, moves it away again after a single scroll.
inline bool scrollUntilClickable(QWidget* target, int turns = 1, int xMargin = 50, int yMargin = 50,
                                 int timeoutMs = kWaitMs) {
  const QPointer<QWidget> guarded(target);
  int reachable = 0;
  return waitUntilSettled(
      [&] {
        if (!guarded) return false;
        for (QWidget* up = guarded->parentWidget(); up; up = up->parentWidget()) {
          if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(guarded, xMargin, yMargin);
        }
        reachable = clickable(guarded) ? reachable + 1 : 0;
        return reachable >= turns;
      },
      timeoutMs);
}

// Waits until the widget is clickable; answers whether it became so.
inline bool waitClickable(const QWidget* target, int timeoutMs = kWaitMs) {
  const QPointer<const QWidget> guarded(target);
  return waitUntilSettled([&] { return guarded && clickable(guarded); }, timeoutMs);
}

// Waits until a widget of that name under `root` is clickable and answers it, or null. Looked up
// again at every turn: a page that renders again replaces its widgets, and shows new ones a turn
// later.
template <typename T = QWidget>
T* waitClickableNamed(const QWidget* root, const QString& name, int timeoutMs = kWaitMs) {
  T* found = nullptr;
  waitUntilSettled(
      [&] {
        found = nullptr;
        for (T* widget : root->findChildren<T*>(name)) {
          if (clickable(widget)) {
            found = widget;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

}  // namespace orvo::test
