#include "app/toolkit/orvo_navigator.h"

#include <QtCore/QAbstractAnimation>
#include <QtWidgets/QApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include <algorithm>

#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_unclaimed_keys.h"

namespace {

// The dimmed layer behind a dialog or sheet; a press outside the content may pop the route.
class ModalBarrier : public QWidget {
 public:
  ModalBarrier(OrvoNavigator* navigator, OrvoRoute* route) : QWidget(navigator), route_(route) {
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!route_) return;
    QPainter painter(this);
    painter.fillRect(rect(), route_->barrierColor());
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (!route_ || !route_->barrierDismissible() || !route_->isCurrent()) return;
    if (route_->widget() && route_->widget()->geometry().contains(event->position().toPoint())) return;
    route_->navigator()->maybePop();
  }
  // Escape that nothing inside took dismisses the route, as a press on the barrier does.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() != Qt::Key_Escape || !route_ || !route_->barrierDismissible() || !route_->isCurrent()) {
      QWidget::keyPressEvent(event);
      return;
    }
    event->accept();
    route_->navigator()->maybePop();
  }
  // Tab and Shift+Tab stay inside the open dialog or sheet: the page under the barrier takes no
  // keyboard focus while it is covered.
  bool focusNextPrevChild(bool next) override {
    if (!route_ || !route_->isCurrent()) return QWidget::focusNextPrevChild(next);
    QWidget* const focused = QApplication::focusWidget();
    QWidget* const from = focused && isAncestorOf(focused) ? focused : this;
    QWidget* w = from;
    for (int steps = 0; steps < 100000; ++steps) {
      w = next ? w->nextInFocusChain() : w->previousInFocusChain();
      if (!w || w == from) break;
      if (isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() &&
          !w->focusProxy()) {
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
      }
    }
    return true;  // nothing else inside takes the focus: it stays where it is
  }

 private:
  QPointer<OrvoRoute> route_;
};

constexpr char kFocusAtOnce[] = "orvoFocusAtOnce";

// The control of the route's widget marked to take the focus at once, else the widget.
QWidget* chosenIn(QWidget* widget) {
  for (QWidget* control : widget->findChildren<QWidget*>()) {
    if (control->property(kFocusAtOnce).toBool() && control->isVisible() && control->isEnabled()) return control;
  }
  return widget;
}

// Gives a pushed route's widget the focus once it is shown and enabled; gone after that, or once
// the route is no longer on top.
class FocusWhenShown : public QObject {
 public:
  FocusWhenShown(OrvoRoute* route, QWidget* widget) : QObject(widget), route_(route), widget_(widget) {
    widget->installEventFilter(this);
  }

  // Answers whether the widget has the focus now (or keeps it inside).
  static bool take(QWidget* widget) {
    if (!widget->isVisible() || !widget->isEnabled()) return false;
    // A control of the page that took the focus itself as it showed keeps it.
    const QWidget* focused = QApplication::focusWidget();
    if (!focused || (focused != widget && !widget->isAncestorOf(focused))) chosenIn(widget)->setFocus(Qt::OtherFocusReason);
    return true;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::EnabledChange)) {
      if (!route_ || !route_->isCurrent()) {
        deleteLater();
      } else if (take(widget_)) {
        widget_->removeEventFilter(this);
        deleteLater();
      }
    }
    return false;
  }

 private:
  QPointer<OrvoRoute> route_;
  QWidget* widget_;
};

}  // namespace

void orvoFocusAtOnce(QWidget* control) {
  if (control) control->setProperty(kFocusAtOnce, true);
}

OrvoNavigatorObserver::~OrvoNavigatorObserver() {
  if (navigator_) navigator_->removeObserver(this);
}

OrvoNavigator::OrvoNavigator(QWidget* parent) : QWidget(parent) {
  new OrvoUnclaimedKeys(this, [this](QKeyEvent* key) { return escapeBack(key); }, OrvoUnclaimedKeys::Tier::stack);
}

bool OrvoNavigator::escapeBack(QKeyEvent* key) {
  if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  OrvoRoute* top = currentRoute();
  if (!top) return false;
  const bool modal = !top->isPageRoute();
  // The first page is left by the stack around this one, if any.
  if (!modal && !canPop()) return false;
  // A held key leaves one screen, not every screen behind it; a dialog that only its own
  // buttons close keeps the page behind it too.
  if (key->isAutoRepeat() || (modal && !top->barrierDismissible())) return true;
  maybePop();
  return true;
}

void OrvoNavigator::focus(OrvoRoute* route) {
  QWidget* widget = route->widget();
  if (!widget || FocusWhenShown::take(widget)) return;
  new FocusWhenShown(route, widget);
}

OrvoNavigator::~OrvoNavigator() {
  for (auto* observer : observers_) observer->navigator_ = nullptr;
  observers_.clear();
  const auto routes = history_;
  history_.clear();
  for (auto* route : routes) route->active_ = false;
  qDeleteAll(routes);
}

OrvoNavigator* OrvoNavigator::maybeOf(const QWidget* widget) { return orvoFindAncestor<OrvoNavigator>(widget); }

OrvoNavigator* OrvoNavigator::of(const QWidget* widget) {
  auto* navigator = maybeOf(widget);
  Q_ASSERT_X(navigator, "OrvoNavigator::of", "no navigator above this widget");
  return navigator;
}

OrvoNavigator* OrvoNavigator::rootOf(const QWidget* widget) {
  OrvoNavigator* outer = nullptr;
  for (auto* n = maybeOf(widget); n; n = maybeOf(n->parentWidget())) outer = n;
  return outer;
}

void OrvoNavigator::addObserver(OrvoNavigatorObserver* observer) {
  if (!observer || observers_.contains(observer)) return;
  if (observer->navigator_) observer->navigator_->removeObserver(observer);
  observer->navigator_ = this;
  observers_.append(observer);
}

void OrvoNavigator::removeObserver(OrvoNavigatorObserver* observer) {
  if (observers_.removeOne(observer)) observer->navigator_ = nullptr;
}

void OrvoNavigator::registerRoute(const QString& name, RouteFactory factory) { named_.insert(name, std::move(factory)); }

QFuture<QVariant> OrvoNavigator::push(OrvoRoute* route) { return pushRoute(route); }

QFuture<QVariant> OrvoNavigator::pushNamed(const QString& name, const QVariant& arguments) {
  auto it = named_.constFind(name);
  if (it == named_.constEnd()) return QtFuture::makeReadyFuture(QVariant());
  OrvoRoute* route = (*it)(arguments);
  if (!route) return QtFuture::makeReadyFuture(QVariant());
  route->setArguments(arguments);
  return push(route);
}

bool OrvoNavigator::pop(const QVariant& result) { return popRoute(result); }

bool OrvoNavigator::maybePop(const QVariant& result) {
  auto* top = currentRoute();
  // The route is asked even when it is the last one: a page that handles back itself must hear it.
  if (!top || !top->willPop() || !canPop()) return false;
  return pop(result);
}

void OrvoNavigator::popUntil(const std::function<bool(OrvoRoute*)>& predicate) {
  while (auto* top = currentRoute()) {
    if (predicate(top) || !popRoute({})) break;
  }
}

void OrvoNavigator::removeRoute(OrvoRoute* route) { removeRouteFromStack(route); }

void OrvoNavigator::replace(OrvoRoute* oldRoute, OrvoRoute* newRoute) { replaceRoute(oldRoute, newRoute); }

QFuture<QVariant> OrvoNavigator::pushReplacement(OrvoRoute* route, const QVariant& result) {
  auto future = route->result();
  if (auto* top = currentRoute()) {
    top->complete(result);
    replace(top, route);
  } else {
    push(route);
  }
  return future;
}

QFuture<QVariant> OrvoNavigator::pushRoute(OrvoRoute* route) {
  auto future = route->result();
  OrvoRoute* previous = currentRoute();
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused->window() == window()) route->focusBefore_ = focused;
  install(route);
  history_.append(route);
  layoutRoute(route);
  updateVisibility();
  runTransition(route, true);
  if (focusOnPush_) focus(route);
  for (auto* observer : QList(observers_)) observer->didPush(route, previous);
  Q_EMIT routesChanged();
  return future;
}

bool OrvoNavigator::popRoute(const QVariant& result) {
  if (history_.size() <= 1) return false;
  OrvoRoute* route = history_.takeLast();
  route->complete(result);
  OrvoRoute* previous = currentRoute();
  route->active_ = false;
  updateVisibility();
  for (auto* observer : QList(observers_)) observer->didPop(route, previous);
  leave(route);
  giveFocusBack(route);
  Q_EMIT routesChanged();
  return true;
}

namespace {

bool isRouteWidget(const QWidget* widget) {
  const OrvoNavigator* navigator = OrvoNavigator::maybeOf(widget->parentWidget());
  if (!navigator) return false;
  const auto routes = navigator->routes();
  return std::any_of(routes.begin(), routes.end(), [&](const OrvoRoute* r) { return r->widget() == widget; });
}

}  // namespace

// The control that had the focus when a route was pushed takes it back when that route leaves the
// top: otherwise Qt hands it to whatever follows the hidden route in the focus chain, such as the
// header's first link.
void OrvoNavigator::giveFocusBack(OrvoRoute* route) {
  QWidget* before = route->focusBefore_;
  OrvoRoute* top = currentRoute();
  QWidget* shown = top ? (top->container_ ? top->container_ : top->widget()) : nullptr;
  // A page holds the focus it was given when it was pushed, whatever its own policy.
  const bool usable = before && before->isVisible() && before->isEnabled() &&
                      (before->focusPolicy() != Qt::NoFocus || isRouteWidget(before));
  if (usable) {
    // Back on its own route only: a control of a route that is still covered waits.
    if (shown && shown != before && !shown->isAncestorOf(before) && isAncestorOf(before)) return;
    before->setFocus(Qt::OtherFocusReason);
    return;
  }
  // That control is gone (its page rebuilt) or hidden: the page on top takes the focus, which
  // the leaving route would otherwise keep through its exit, and nobody would hold after it.
  QWidget* const focused = QApplication::focusWidget();
  QWidget* const left = route->container_ ? route->container_ : route->widget();
  const bool stranded = !focused || (left && (focused == left || left->isAncestorOf(focused)));
  QWidget* const page = top ? top->widget() : nullptr;
  if (stranded && page && page->isVisible() && page->isEnabled()) page->setFocus(Qt::OtherFocusReason);
}

void OrvoNavigator::removeRouteFromStack(OrvoRoute* route) {
  const int index = history_.indexOf(route);
  if (index < 0) return;
  history_.removeAt(index);
  route->active_ = false;
  route->complete();
  OrvoRoute* previous = topBelow(index);
  const bool wasTop = index == history_.size();
  updateVisibility();
  for (auto* observer : QList(observers_)) observer->didRemove(route, previous);
  leave(route);
  if (wasTop) giveFocusBack(route);
  Q_EMIT routesChanged();
}

void OrvoNavigator::replaceRoute(OrvoRoute* oldRoute, OrvoRoute* newRoute) {
  const int index = history_.indexOf(oldRoute);
  if (index < 0 || !newRoute) return;
  install(newRoute);
  history_[index] = newRoute;
  oldRoute->active_ = false;
  oldRoute->complete();
  layoutRoute(newRoute);
  updateVisibility();
  for (auto* observer : QList(observers_)) observer->didReplace(newRoute, oldRoute);
  oldRoute->deleteLater();
  if (oldRoute->container_) oldRoute->container_->hide();
  else if (oldRoute->widget()) oldRoute->widget()->hide();
  Q_EMIT routesChanged();
}

void OrvoNavigator::forget(OrvoRoute* route) {
  route->active_ = false;
  if (history_.removeAll(route) > 0) {
    updateVisibility();
    Q_EMIT routesChanged();
  }
}

OrvoRoute* OrvoNavigator::topBelow(int index) const {
  return index > 0 && index <= history_.size() ? history_.at(index - 1) : nullptr;
}

void OrvoNavigator::install(OrvoRoute* route) {
  route->setParent(this);
  route->navigator_ = this;
  route->active_ = true;
  QWidget* widget = route->widget();
  if (!route->isPageRoute() && route->kind() != OrvoRouteKind::popup) {
    auto* barrier = new ModalBarrier(this, route);
    route->container_ = barrier;
    // The content's layout tells its parent, the barrier, when its size hint may have changed.
    barrier->installEventFilter(this);
    if (widget) widget->setParent(barrier);
  } else if (widget) {
    widget->setParent(this);
  }
}

void OrvoNavigator::leave(OrvoRoute* route) {
  QWidget* shown = route->container_ ? route->container_ : route->widget();
  if (shown && shown->isVisible()) {
    shown->raise();
    if (auto* animation = runTransition(route, false)) {
      connect(animation, &QAbstractAnimation::finished, route, &QObject::deleteLater);
      return;
    }
  }
  if (shown) shown->hide();
  route->deleteLater();
}

QAbstractAnimation* OrvoNavigator::runTransition(OrvoRoute* route, bool entering) {
  // A route that leaves while it still enters: the entering transition stops where it is, so two
  // transitions never move the same widget at once.
  if (route->runningTransition_) route->runningTransition_->stop();
  const auto& transition = route->transition() ? route->transition() : defaultTransition_;
  if (!transition || !route->widget()) return nullptr;
  QAbstractAnimation* animation = transition({route, route->widget(), this, entering});
  if (!animation) return nullptr;
  animation->setParent(route);
  route->runningTransition_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return animation;
}

void OrvoNavigator::layoutRoute(OrvoRoute* route) {
  QWidget* widget = route->widget();
  if (!widget) return;
  switch (route->kind()) {
    case OrvoRouteKind::page:
      widget->setGeometry(rect());
      break;
    case OrvoRouteKind::popup:
      widget->resize(widget->sizeHint().boundedTo(size()));
      break;
    case OrvoRouteKind::dialog:
    case OrvoRouteKind::sheet: {
      route->container_->setGeometry(rect());
      const int maxWidth = route->maximumContentWidth() > 0 ? route->maximumContentWidth() : width();
      QSize hint = widget->sizeHint();
      if (route->kind() == OrvoRouteKind::dialog) {
        const QRect area = rect().marginsRemoved(route->contentInsets());
        const int w = std::max(0, std::min({std::max(hint.width(), 280), maxWidth, area.width()}));
        const int h = std::max(
            0, std::min(widget->hasHeightForWidth() ? widget->heightForWidth(w) : hint.height(), area.height()));
        widget->setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
      } else {
        const int w = std::min(maxWidth, width());
        const int h = std::min(widget->hasHeightForWidth() ? widget->heightForWidth(w) : hint.height(), height());
        widget->setGeometry((width() - w) / 2, height() - h, w, h);
      }
      break;
    }
  }
}

void OrvoNavigator::updateVisibility() {
  // Only the topmost page and the modal routes above it are shown.
  int topPage = -1;
  for (int i = history_.size() - 1; i >= 0; --i) {
    if (history_.at(i)->isPageRoute()) {
      topPage = i;
      break;
    }
  }
  for (int i = 0; i < history_.size(); ++i) {
    OrvoRoute* route = history_.at(i);
    QWidget* shown = route->container_ ? route->container_ : route->widget();
    if (!shown) continue;
    const bool visible = i >= topPage;
    if (visible) {
      shown->show();
      shown->raise();
    } else {
      shown->hide();
    }
  }
}

// A control hidden or disabled while it has the focus (its page rebuilt its content, a refresh
// started, its route left) hands the focus to the route on top, not to the next control in the
// window's chain: that is often the header's first link or the page's back button, which would
// show a ring the user never moved there, and a Space meant for the page would follow it away.
bool OrvoNavigator::focusNextPrevChild(bool next) {
  QWidget* const focused = QApplication::focusWidget();
  if (focused && (!focused->isVisible() || !focused->isEnabled()) && isAncestorOf(focused)) {
    OrvoRoute* top = currentRoute();
    QWidget* page = top ? top->widget() : nullptr;
    if (page && page->isVisible() && page->isEnabled()) {
      page->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void OrvoNavigator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (auto* route : history_) layoutRoute(route);
}

bool OrvoNavigator::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    for (auto* route : std::as_const(history_)) {
      if (route->container_ == watched) {
        layoutRoute(route);
        break;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}
