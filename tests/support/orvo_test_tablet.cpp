/*
 * Feeds made-up pen and finger events into Qt's window system interface, the entry platform
 * plugins use. The public calls go through a private send or straight to the interface, then flush
 * the queue and process events, so handlers have run by the time they return. The registered
 * devices are function-local statics shared by all instances. Between calls a pen keeps its last
 * time stamp, and a touch screen keeps the positions of the fingers still down.
 */
#include "tests/support/orvo_test_tablet.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <algorithm>

namespace orvo::test {

namespace {

QPointingDevice* registered(bool eraser) {
  // One device per end for the whole program: Qt keeps registered devices until it exits.
  static QPointingDevice* ends[2] = {nullptr, nullptr};
  // A reference into the array, so the assignment below fills the slot and later calls find the
  // same device.
  QPointingDevice*& end = ends[eraser ? 1 : 0];
  if (!end) {
    end = new QPointingDevice(
        eraser ? QStringLiteral("test pen eraser") : QStringLiteral("test pen"), 4242 + (eraser ? 1 : 0),
        QInputDevice::DeviceType::Stylus,
        eraser ? QPointingDevice::PointerType::Eraser : QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure | QInputDevice::Capability::Hover,
        1, 2, QString(), QPointingDeviceUniqueId::fromNumericId(eraser ? 78 : 77), qApp);
    QWindowSystemInterface::registerInputDevice(end);
  }
  return end;
}

}  // namespace

TestPen::TestPen(bool eraser) : device_(registered(eraser)) {}

void TestPen::send(QWindow* window, QPointF at, bool down, double pressure) {
  const QPointF global = window->mapToGlobal(at);
  // Stamps rise by 8 per event without a clock: the first event carries 1008, the second 1016.
  stamp_ += 8;
  // No press or release is named here: Qt derives it by comparing the button with the pen's
  // previous state.
  QWindowSystemInterface::handleTabletEvent(window, stamp_, device_, at, global, down ? Qt::LeftButton : Qt::NoButton,
                                            down ? pressure : 0, 0, 0, 0, 0, 0, Qt::NoModifier);
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}

// Sends the same event as move; it counts as a press only when the pen was up before.
void TestPen::press(QWindow* window, QPointF at, double pressure) { send(window, at, true, pressure); }
void TestPen::move(QWindow* window, QPointF at, double pressure) { send(window, at, true, pressure); }
void TestPen::release(QWindow* window, QPointF at) { send(window, at, false, 0); }
void TestPen::hover(QWindow* window, QPointF at) { send(window, at, false, 0); }

TestTouchScreen::TestTouchScreen() {
  static QPointingDevice* screen = [] {
    auto* device = new QPointingDevice(QStringLiteral("stamped touch screen"), 4300, QInputDevice::DeviceType::TouchScreen,
                                       QPointingDevice::PointerType::Finger,
                                       QInputDevice::Capability::Position | QInputDevice::Capability::Area, 10, 0,
                                       QString(), QPointingDeviceUniqueId(), qApp);
    QWindowSystemInterface::registerInputDevice(device);
    return device;
  }();
  device_ = screen;
}

void TestTouchScreen::send(QWindow* window, int finger, Change change, unsigned long millis) {
  QList<QWindowSystemInterface::TouchPoint> points;
  // A touch event lists every finger on the screen, so the ones that did not change go along as
  // stationary.
  for (auto it = down_.constBegin(); it != down_.constEnd(); ++it) {
    QWindowSystemInterface::TouchPoint point;
    point.id = it.key();
    const QPointF global = window->mapToGlobal(it.value());
    // A 4 by 4 box centred on the finger: a touch at (100, 50) covers 98 to 102 and 48 to 52.
    point.area = QRectF(global - QPointF(2, 2), QSizeF(4, 4));
    // max keeps a window of zero size from causing a division by zero.
    point.normalPosition = QPointF(global.x() / std::max(1, window->width()), global.y() / std::max(1, window->height()));
    point.pressure = 1;
    if (it.key() != finger) {
      point.state = QEventPoint::Stationary;
    } else {
      point.state = change == Change::pressed  ? QEventPoint::Pressed
                    : change == Change::moved ? QEventPoint::Updated
                                               : QEventPoint::Released;
    }
    points.append(point);
  }
  QWindowSystemInterface::handleTouchEvent(window, millis, device_, points);
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}

void TestTouchScreen::press(QWindow* window, int finger, QPointF at, unsigned long millis) {
  // Stored before sending, because send builds its points from down_ alone.
  down_.insert(finger, at);
  send(window, finger, Change::pressed, millis);
}

void TestTouchScreen::move(QWindow* window, int finger, QPointF at, unsigned long millis) {
  down_.insert(finger, at);
  send(window, finger, Change::moved, millis);
}

void TestTouchScreen::release(QWindow* window, int finger, unsigned long millis) {
  // Sent before the removal, so the lifted finger is still listed, at its last position.
  send(window, finger, Change::released, millis);
  down_.remove(finger);
}

void TestTouchScreen::cancel(QWindow* window, unsigned long millis) {
  QWindowSystemInterface::handleTouchCancelEvent(window, millis, device_);
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
  // The cancel ends all touches at once, so no finger may linger into the next press.
  down_.clear();
}

}  // namespace orvo::test
