/*
 * Looks up the navigator from the given page and pops one route or all above the first; without a
 * navigator nothing happens.
 */
#include "app/jobs/pages/orvo_jobs_leave.h"

#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"

void orvoLeaveJobsPage(QWidget* page, bool home) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(page);
  if (!navigator) return;
  if (home) {
    const QList<OrvoRoute*> routes = navigator->routes();
    if (routes.isEmpty()) return;
    OrvoRoute* first = routes.first();
    navigator->popUntil([first](OrvoRoute* route) { return route == first; });
    return;
  }
  OrvoRoute* top = navigator->currentRoute();
  // isAncestorOf() is false for the widget itself, hence the equality test.
  if (top && top->widget() && (top->widget() == page || top->widget()->isAncestorOf(page))) navigator->pop();
}
