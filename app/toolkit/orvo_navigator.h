// A page stack: pages and modal routes with push, pop, replace and remove, named routes and observers.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>
#include <functional>

#include "app/toolkit/orvo_route.h"

class QKeyEvent;

class OrvoNavigator;

// Marks the control that a page or dialog pushed on a navigator gives the focus to as it is shown
// (a field "focused at once"); without one the route's widget takes it. A control built with its
// page cannot take the focus itself: it has no window yet, and moving into the stack clears it.
void orvoFocusAtOnce(QWidget* control);

// Told about every change of the stacks it is attached to. Callbacks run after the change.
class OrvoNavigatorObserver {
 public:
  virtual ~OrvoNavigatorObserver();
  virtual void didPush(OrvoRoute* route, OrvoRoute* previousRoute) { (void)route, (void)previousRoute; }
  virtual void didPop(OrvoRoute* route, OrvoRoute* previousRoute) { (void)route, (void)previousRoute; }
  virtual void didRemove(OrvoRoute* route, OrvoRoute* previousRoute) { (void)route, (void)previousRoute; }
  virtual void didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) { (void)newRoute, (void)oldRoute; }
  // The navigator this observer is attached to, or null.
  OrvoNavigator* navigator() const { return navigator_; }

 private:
  friend class OrvoNavigator;
  OrvoNavigator* navigator_ = nullptr;
};

class OrvoNavigator : public QWidget {
  Q_OBJECT
 public:
  using RouteFactory = std::function<OrvoRoute*(const QVariant& arguments)>;

  explicit OrvoNavigator(QWidget* parent = nullptr);
  ~OrvoNavigator() override;

  // Nearest navigator above `widget` (itself included), or null; of() asserts there is one.
  static OrvoNavigator* maybeOf(const QWidget* widget);
  static OrvoNavigator* of(const QWidget* widget);
  // The outermost navigator above `widget`.
  static OrvoNavigator* rootOf(const QWidget* widget);

  // Observers are not owned; attach them before the first push to see it.
  void addObserver(OrvoNavigatorObserver* observer);
  void removeObserver(OrvoNavigatorObserver* observer);
  QList<OrvoNavigatorObserver*> observers() const { return observers_; }

  void registerRoute(const QString& name, RouteFactory factory);
  bool hasNamedRoute(const QString& name) const { return named_.contains(name); }

  // The navigator takes ownership of routes it is given. Every operation below may be
  // specialised (a tab's stack turns a push into a new tab).
  virtual QFuture<QVariant> push(OrvoRoute* route);
  // An unknown name answers an empty result at once.
  QFuture<QVariant> pushNamed(const QString& name, const QVariant& arguments = {});
  // Pops the topmost route with `result`; false when only one route (or none) is left.
  virtual bool pop(const QVariant& result = {});
  // A pop the topmost route may refuse (willPop, asked even when it is the only route); false when
  // nothing was popped.
  virtual bool maybePop(const QVariant& result = {});
  // Pops until `predicate` accepts the topmost route.
  virtual void popUntil(const std::function<bool(OrvoRoute*)>& predicate);
  virtual void removeRoute(OrvoRoute* route);
  virtual void replace(OrvoRoute* oldRoute, OrvoRoute* newRoute);
  // Replaces the topmost route; the old one completes with `result`.
  QFuture<QVariant> pushReplacement(OrvoRoute* route, const QVariant& result = {});

  bool canPop() const { return history_.size() > 1; }
  QList<OrvoRoute*> routes() const { return history_; }
  OrvoRoute* currentRoute() const { return history_.isEmpty() ? nullptr : history_.last(); }

  // Used when a route brings no transition of its own.
  void setDefaultTransition(OrvoRouteTransition transition) { defaultTransition_ = std::move(transition); }
  // Focus moves to a pushed route's widget (default on), as soon as the widget can take it: a
  // stack that is hidden or disabled while it pushes (a tab still opening) focuses the route once
  // it shows, if the route is still on top then.
  void setFocusOnPush(bool focus) { focusOnPush_ = focus; }

 Q_SIGNALS:
  void routesChanged();

 protected:
  // The plain stack operations, for subclasses that specialise the public ones.
  QFuture<QVariant> pushRoute(OrvoRoute* route);
  bool popRoute(const QVariant& result);
  void removeRouteFromStack(OrvoRoute* route);
  void replaceRoute(OrvoRoute* oldRoute, OrvoRoute* newRoute);

  void resizeEvent(QResizeEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  // A dialog or sheet whose content asks for a new size is placed again.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class OrvoRoute;
  // An Escape that nothing in the window took: the system back step of the top route of the
  // innermost stack that has one to take (a modal route, or a page above the first).
  bool escapeBack(QKeyEvent* key);
  void focus(OrvoRoute* route);
  void forget(OrvoRoute* route);
  void install(OrvoRoute* route);
  void leave(OrvoRoute* route);
  void giveFocusBack(OrvoRoute* route);
  void layoutRoute(OrvoRoute* route);
  void updateVisibility();
  QAbstractAnimation* runTransition(OrvoRoute* route, bool entering);
  OrvoRoute* topBelow(int index) const;

  QList<OrvoRoute*> history_;
  QList<OrvoNavigatorObserver*> observers_;
  QHash<QString, RouteFactory> named_;
  OrvoRouteTransition defaultTransition_;
  bool focusOnPush_ = true;
};
