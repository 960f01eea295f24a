// A pen for widget tests: a stylus and its eraser end registered as real input devices, driven
// through the window system interface, so Qt delivers tablet events and makes its own mouse events
// of the ones nobody takes, as it does for a real tablet.
#pragma once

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

}  // namespace orvo::test
