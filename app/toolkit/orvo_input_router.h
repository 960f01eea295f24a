// Pointer input for gestures, taken at the window. One router per top-level window sees every
// touch and mouse event the window system delivers, before any widget does, so a gesture works
// alike for a finger and a mouse, whether or not a widget below takes the touch.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <functional>

class QWidget;
class QWindow;
class OrvoInputRouter;

// The id the mouse has as a pointer; touch points keep their own ids.
inline constexpr int kOrvoMousePointerId = -1;

struct OrvoPointerEvent {
  enum class Phase { down, move, up, cancel, hover };
  Phase phase;
  int pointer;
  QPointF globalPosition;
  qint64 micros;  // the event's time stamp
  bool touch;
};

// Reports the pointers of `area`: every pointer that goes down inside it, from that moment until
// it lifts or is cancelled (wherever it moves), and mouse positions over it while no button is
// held. Listeners whose areas overlap all hear a pointer, the innermost area first. The listener
// belongs to `area` and never takes or changes an event.
class OrvoPointerListener : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const OrvoPointerEvent&)>;
  OrvoPointerListener(QWidget* area, Handler handler);
  ~OrvoPointerListener() override;

  QWidget* area() const { return area_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class OrvoInputRouter;
  // Joins the router of the area's window (the area's window exists once it is shown).
  void attach();
  QPointer<QWidget> area_;
  Handler handler_;
  QPointer<OrvoInputRouter> router_;
};

class OrvoInputRouter : public QObject {
  Q_OBJECT
 public:
  // The window's router, made on first use; it lives as long as the window.
  static OrvoInputRouter* of(QWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class OrvoPointerListener;
  explicit OrvoInputRouter(QWindow* window);
  void add(OrvoPointerListener* listener);
  void remove(OrvoPointerListener* listener);
  // The listeners whose visible area holds the point, innermost first.
  QList<QPointer<OrvoPointerListener>> hit(const QPointF& globalPosition) const;
  void down(int pointer, const QPointF& at, qint64 micros, bool touch);
  void follow(OrvoPointerEvent::Phase phase, int pointer, const QPointF& at, qint64 micros, bool touch);
  void hover(const QPointF& at, qint64 micros);
  static void deliver(const QList<QPointer<OrvoPointerListener>>& listeners, const OrvoPointerEvent& event);

  QWindow* window_;
  QList<QPointer<OrvoPointerListener>> listeners_;
  // The listeners that heard each pointer go down.
  QHash<int, QList<QPointer<OrvoPointerListener>>> followers_;
  bool mouseDown_ = false;
};
