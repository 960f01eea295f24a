#include "tests/support/orvo_test_tablet.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPointingDevice>
#include <QtGui/QWindow>
#include <QtGui/qpa/qwindowsysteminterface.h>

namespace orvo::test {

namespace {

QPointingDevice* registered(bool eraser) {
  // One device per end for the whole program: Qt keeps registered devices until it exits.
  static QPointingDevice* ends[2] = {nullptr, nullptr};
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
  stamp_ += 8;
  QWindowSystemInterface::handleTabletEvent(window, stamp_, device_, at, global, down ? Qt::LeftButton : Qt::NoButton,
                                            down ? pressure : 0, 0, 0, 0, 0, 0, Qt::NoModifier);
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}

void TestPen::press(QWindow* window, QPointF at, double pressure) { send(window, at, true, pressure); }
void TestPen::move(QWindow* window, QPointF at, double pressure) { send(window, at, true, pressure); }
void TestPen::release(QWindow* window, QPointF at) { send(window, at, false, 0); }
void TestPen::hover(QWindow* window, QPointF at) { send(window, at, false, 0); }

}  // namespace orvo::test
