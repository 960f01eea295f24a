#include "app/toolkit/orvo_route.h"

#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_navigator.h"

OrvoRoute::OrvoRoute(QWidget* widget, QString name, OrvoRouteKind kind)
    : widget_(widget), name_(std::move(name)), kind_(kind) {
  promise_.start();
  future_ = promise_.future();
}

OrvoRoute::~OrvoRoute() {
  // Deleted by its owner while still stacked: the stack forgets it without telling observers.
  if (active_ && navigator_) navigator_->forget(this);
  complete();
  if (container_) {
    delete container_;
  } else if (widget_) {
    delete widget_.data();
  }
}

bool OrvoRoute::isCurrent() const { return active_ && navigator_ && navigator_->currentRoute() == this; }

void OrvoRoute::complete(const QVariant& value) {
  if (completed_) return;
  completed_ = true;
  promise_.addResult(value);
  promise_.finish();
  Q_EMIT completed(value);
}

OrvoPopGuard::~OrvoPopGuard() = default;

namespace {

void collectGuards(QWidget* widget, QList<QPointer<QWidget>>& out) {
  if (dynamic_cast<OrvoPopGuard*>(widget)) out.append(widget);
  // Pages of a nested navigator answer to their own routes.
  if (qobject_cast<OrvoNavigator*>(widget)) return;
  for (auto* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) collectGuards(child, out);
}

}  // namespace

bool OrvoRoute::willPop() const {
  bool pop = true;
  QList<QPointer<QWidget>> guards;
  if (widget_) collectGuards(widget_, guards);
  // A guard may close the page while it runs; the ones left are still asked.
  for (const auto& g : guards) {
    if (g && !dynamic_cast<OrvoPopGuard*>(g.data())->pageWillPop()) pop = false;
  }
  if (willPop_ && !willPop_()) pop = false;
  return pop;
}
