// A pen for widget tests: a stylus and its eraser end registered as real input devices, driven
// through the window system interface, so Qt delivers tablet events and makes its own mouse events
// of the ones nobody takes, as it does for a real tablet.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QPointF>

class QPointingDevice;
class QWindow;

namespace orvo::test {

class TestPen {
 public:
  // The pen's tip; eraser: its other end.
  explicit TestPen(bool eraser = false);
  const QPointingDevice* device() const { return device_; }

  // At a point in the window's coordinates, with the pressure 0 to 1; each call is delivered before
  // it returns.
  void press(QWindow* window, QPointF at, double pressure = 1);
  void move(QWindow* window, QPointF at, double pressure = 1);
  void release(QWindow* window, QPointF at);
  // Over the window without touching it.
  void hover(QWindow* window, QPointF at);

 private:
  void send(QWindow* window, QPointF at, bool down, double pressure);
  QPointingDevice* device_;
  unsigned long stamp_ = 1000;
};

// Fingers on a touch screen with time stamps of the test's choosing (QTest's touches carry the
// real time), for rules that count milliseconds between events.
class TestTouchScreen {
 public:
  TestTouchScreen();
  // Each call sends one event with every finger down; the named finger pressed, moved or lifted.
  void press(QWindow* window, int finger, QPointF at, unsigned long millis);
  void move(QWindow* window, int finger, QPointF at, unsigned long millis);
  void release(QWindow* window, int finger, unsigned long millis);
  // The window system cancels every touch.
  void cancel(QWindow* window, unsigned long millis);

 private:
  enum class Change { pressed, moved, released };
  void send(QWindow* window, int finger, Change change, unsigned long millis);
  QPointingDevice* device_;
  QMap<int, QPointF> down_;
};

}  // namespace orvo::test
