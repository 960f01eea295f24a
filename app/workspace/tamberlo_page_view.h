// An endless horizontal page view: pages 0, 1, 2, … without an upper end, each one viewport wide,
// made by a builder only while they are in view. A swipe follows the pointer and settles on the
// nearest page; the owner can animate or jump to any page.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class OrvoPointerListener;
struct OrvoPointerEvent;
class QVariantAnimation;

class OrvoEndlessPageView : public QWidget {
  Q_OBJECT
 public:
  // Makes the page as a child of `parent` (so it finds its scopes while it is built).
  using Builder = std::function<QWidget*(int page, QWidget* parent)>;

  explicit OrvoEndlessPageView(int initialPage, QWidget* parent = nullptr);
  ~OrvoEndlessPageView() override;

  // Pages are made anew from the builder (the old ones are deleted).
  void setBuilder(Builder builder);
  void rebuildPages();

  double position() const { return position_; }
  // The page the view rests on (or will settle on).
  int settledPage() const { return settled_; }
  bool isAnimating() const;

  void jumpTo(int page);
  // Shows the pages at a position between pages, as a swipe does, without settling.
  void setPosition(double position);
  void animateTo(int page, int durationMs);
  // A swipe moves the pages, and so does a wheel tilted or a touchpad swiped sideways: a page for
  // each notch or each kWheelStep pixels; off, pointer input passes through untouched.
  void setSwipeEnabled(bool enabled) { swipeEnabled_ = enabled; }
  bool swipeEnabled() const { return swipeEnabled_; }
  // Every page at the view's own place instead of side by side (they place themselves).
  void setStacked(bool stacked);
  bool isStacked() const { return stacked_; }

  // The pages now built (those in view), by number.
  QWidget* pageWidget(int page) const { return built_.value(page); }
  QList<int> builtPages() const;

  // Applied while swiping: the drag is cancelled for the widget under the pointer from this distance.
  static constexpr double kSlop = 8;
  static constexpr int kWheelStep = 120;

 Q_SIGNALS:
  void positionChanged(double position);
  void pageSettled(int page);
  void scrollStarted();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void layoutPages();
  void pointer(const OrvoPointerEvent& event);
  void settle(int page);

  Builder builder_;
  double position_;
  int settled_;
  bool swipeEnabled_ = true;
  bool stacked_ = false;
  QHash<int, QWidget*> built_;
  QVariantAnimation* animation_ = nullptr;
  OrvoPointerListener* listener_ = nullptr;
  // The swipe in progress.
  bool pressed_ = false;
  bool dragging_ = false;
  int pointerId_ = 0;
  double pressX_ = 0, pressPosition_ = 0;
  QPointer<QWidget> pressedWidget_;  // where the press landed
  int wheelTravel_ = 0;               // sideways wheel travel short of a page
};
