// Pointer input for gestures, taken at the window. One router per top-level window sees every
// touch, stylus and mouse event the window system delivers, before any widget does, so a gesture
// works alike for a finger, a pen and a mouse, whether or not a widget below takes the touch.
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

// The ids the mouse and the stylus have as pointers; touch points keep their own ids.
inline constexpr int kOrvoMousePointerId = -1;
inline constexpr int kOrvoStylusPointerId = -2;

// What made a pointer: the eraser end of a pen is an inverted stylus.
enum class OrvoPointerDevice { mouse, touch, stylus, invertedStylus };

struct OrvoPointerEvent {
  enum class Phase { down, move, up, cancel, hover };
  Phase phase;
  int pointer;
  QPointF globalPosition;
  qint64 micros;  // the event's time stamp
  bool touch;
  OrvoPointerDevice device = touch ? OrvoPointerDevice::touch : OrvoPointerDevice::mouse;
  // The buttons held during the event: a touching finger or pen tip holds the left (primary) one.
  Qt::MouseButtons buttons = Qt::NoButton;
  // Pressure within its range; devices without pressure report the range's top.
  double pressure = 1;
  double pressureMin = 0;
  double pressureMax = 1;

  bool isStylus() const { return device == OrvoPointerDevice::stylus || device == OrvoPointerDevice::invertedStylus; }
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
  void down(const OrvoPointerEvent& event);
  void follow(const OrvoPointerEvent& event);
  void hover(const OrvoPointerEvent& event);
  bool tablet(QEvent* event);
  static void deliver(const QList<QPointer<OrvoPointerListener>>& listeners, const OrvoPointerEvent& event);

  QWindow* window_;
  QList<QPointer<OrvoPointerListener>> listeners_;
  // The listeners that heard each pointer go down.
  QHash<int, QList<QPointer<OrvoPointerListener>>> followers_;
  bool mouseDown_ = false;
  bool stylusDown_ = false;
};
