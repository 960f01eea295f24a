// One entry of a page stack: a full-screen page, or a dialog, sheet or pop-up shown over the pages.
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QMargins>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <functional>

class QAbstractAnimation;
class QWidget;
class OrvoNavigator;
class OrvoRoute;

enum class OrvoRouteKind { page, dialog, sheet, popup };

// What a transition is given: the route's widget, whether it enters or leaves, and the navigator.
struct OrvoTransitionContext {
  OrvoRoute* route = nullptr;
  QWidget* widget = nullptr;
  QWidget* host = nullptr;
  bool entering = true;
};

// Returns an animation the navigator starts (and owns), or null for an instant change.
using OrvoRouteTransition = std::function<QAbstractAnimation*(const OrvoTransitionContext&)>;

// Mixed into a widget inside a page that handles back requests itself.
class OrvoPopGuard {
 public:
  virtual ~OrvoPopGuard();
  // Asked by a polite pop of the page that holds this widget; false keeps the page.
  virtual bool pageWillPop() = 0;
};

class OrvoRoute : public QObject {
  Q_OBJECT
 public:
  // The route takes ownership of `widget`.
  explicit OrvoRoute(QWidget* widget, QString name = {}, OrvoRouteKind kind = OrvoRouteKind::page);
  ~OrvoRoute() override;

  QWidget* widget() const { return widget_; }
  const QString& name() const { return name_; }
  OrvoRouteKind kind() const { return kind_; }
  bool isPageRoute() const { return kind_ == OrvoRouteKind::page; }

  QVariant arguments() const { return arguments_; }
  void setArguments(const QVariant& arguments) { arguments_ = arguments; }

  OrvoNavigator* navigator() const { return navigator_; }
  // In its navigator's history (pushed and not yet popped, removed or replaced).
  bool isActive() const { return active_; }
  bool isCurrent() const;

  // The value the route was popped with; an empty QVariant when it left without one.
  QFuture<QVariant> result() const { return future_; }
  bool isCompleted() const { return completed_; }
  void complete(const QVariant& value = {});

  // Asked by a polite pop (OrvoNavigator::maybePop); false keeps the route.
  void setWillPop(std::function<bool()> willPop) { willPop_ = std::move(willPop); }
  // Also asks every OrvoPopGuard widget of the page (not those of pages in navigators nested in it),
  // each even after one refused, so every one of them hears the back request.
  bool willPop() const;

  void setTransition(OrvoRouteTransition transition) { transition_ = std::move(transition); }
  const OrvoRouteTransition& transition() const { return transition_; }

  // Modal routes: the barrier behind them and whether a tap on it pops the route.
  void setBarrierColor(const QColor& color) { barrierColor_ = color; }
  QColor barrierColor() const { return barrierColor_; }
  void setBarrierDismissible(bool dismissible) { barrierDismissible_ = dismissible; }
  bool barrierDismissible() const { return barrierDismissible_; }
  // Dialogs and sheets are at most this wide (0: no limit).
  void setMaximumContentWidth(int width) { maxContentWidth_ = width; }
  int maximumContentWidth() const { return maxContentWidth_; }
  // Dialogs keep this much of the navigator clear around them.
  void setContentInsets(const QMargins& insets) { contentInsets_ = insets; }
  QMargins contentInsets() const { return contentInsets_; }

 Q_SIGNALS:
  void completed(const QVariant& value);

 private:
  friend class OrvoNavigator;
  QPointer<QWidget> widget_;
  QWidget* container_ = nullptr;  // the barrier around a modal route, owned by the navigator
  QString name_;
  OrvoRouteKind kind_;
  QVariant arguments_;
  OrvoNavigator* navigator_ = nullptr;
  bool active_ = false;
  bool completed_ = false;
  QPromise<QVariant> promise_;
  QFuture<QVariant> future_;
  std::function<bool()> willPop_;
  OrvoRouteTransition transition_;
  QPointer<QAbstractAnimation> runningTransition_;
  QPointer<QWidget> focusBefore_;  // what had the focus when the route was pushed
  QColor barrierColor_ = QColor(0, 0, 0, 138);
  bool barrierDismissible_ = true;
  int maxContentWidth_ = 0;
  QMargins contentInsets_;
};
