// Pull-to-refresh around a scroll view: a pointer that goes down in the view while it shows its
// top and is dragged down pulls a spinner out under the top edge; lifted past the trigger distance
// it starts the refresh, and the spinner turns until the refresh says it is done. The pointer is
// taken at the window, so a finger and a mouse pull alike; a pull cancels the press of the row it
// started on, so lifting never also taps it.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

class QAbstractScrollArea;
class OrvoCircularProgress;
class OrvoPointerListener;
struct OrvoPointerEvent;

class OrvoRefreshIndicator : public QWidget {
  Q_OBJECT
 public:
  // Runs one refresh; it calls `done` once it has finished (at most once, from any later turn).
  using Refresh = std::function<void(std::function<void()> done)>;
  // How far the pointer must travel down, in logical pixels, for the lift to refresh.
  static constexpr double kTriggerDistance = 80;

  // Takes ownership of `view` and lays it over the whole indicator.
  OrvoRefreshIndicator(QAbstractScrollArea* view, Refresh refresh, QWidget* parent = nullptr);
  QAbstractScrollArea* view() const { return view_; }
  bool isRefreshing() const { return refreshing_; }
  // The travel of the pull in progress (0 without one).
  double pullDistance() const { return pulling_ ? distance_ : 0; }
  // Starts a refresh as a pull would; nothing while one runs or while disabled.
  void refresh();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void refreshFinished();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Bubble;
  void pointer(const OrvoPointerEvent& event);
  bool atTop() const;
  void cancelPressUnder(const QPointF& globalPosition);
  void finish(int generation);
  void place();

  QAbstractScrollArea* view_;
  Refresh refresh_;
  Bubble* bubble_;
  OrvoCircularProgress* spinner_;
  OrvoPointerListener* listener_;
  std::optional<int> pointer_;  // the pointer that may pull
  QPointF start_;
  double distance_ = 0;
  bool pulling_ = false;
  bool refreshing_ = false;
  int generation_ = 0;
};
