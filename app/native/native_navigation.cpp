/*
 * Each move looks up the nearest navigator from the widget it is given and does nothing without
 * one, except that a push then also deletes the page.
 */
#include "app/native/native_navigation.h"

#include <QtWidgets/QWidget>

#include "app/chrome/orvo_design.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"

bool nativePush(QWidget* from, QWidget* page, const QString& name, NativeTransition transition) {
  OrvoNavigator* navigator = from ? OrvoNavigator::maybeOf(from) : nullptr;
  if (!navigator) {
    delete page;
    return false;
  }
  OrvoRoute* route = transition == NativeTransition::spirit ? orvoSpiritRoute(page, {}, name) : new OrvoRoute(page, name);
  (void)navigator->push(route);
  return true;
}

void nativeBack(const QWidget* from) {
  OrvoNavigator* navigator = from ? OrvoNavigator::maybeOf(from) : nullptr;
  if (navigator && navigator->canPop()) navigator->pop();
}

void nativeHome(const QWidget* from) {
  OrvoNavigator* navigator = from ? OrvoNavigator::maybeOf(from) : nullptr;
  if (!navigator || navigator->routes().isEmpty()) return;
  OrvoRoute* first = navigator->routes().first();
  // Routes are compared by pointer, so the stack unwinds to that very route, whatever its name.
  navigator->popUntil([first](OrvoRoute* route) { return route == first; });
}

void nativeClose(QWidget* page) {
  // Starts above the page itself and climbs outward, so a page nested in an inner stack is also
  // found in an outer one.
  for (OrvoNavigator* navigator = page ? OrvoNavigator::maybeOf(page->parentWidget()) : nullptr; navigator;
       navigator = OrvoNavigator::maybeOf(navigator->parentWidget())) {
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* widget = route->widget();
      if (!widget || (widget != page && !widget->isAncestorOf(page))) continue;
      if (route->isCurrent()) {
        navigator->pop();
      } else {
        // A covered route is taken out on its own, leaving the pages above it open.
        navigator->removeRoute(route);
      }
      return;
    }
  }
}
