/*
 * Window events are turned into pointer events and handed to the listeners whose areas they
 * concern. A press is hit-tested once by down(), which stores the listeners found in followers_;
 * follow() sends later moves and the end of that press to the same listeners, while hover() tests
 * afresh for each position. Touch points, the mouse and the stylus share this path under separate
 * ids, with mouseDown_ and stylusDown_ telling a drag from a hover. Listeners join through
 * attach() once their area has a window, and the filters return false, so widgets still receive
 * the events.
 */
#include "app/toolkit/orvo_input_router.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QTabletEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <exception>

namespace {

// Counts the widget itself and its ancestors, so a top-level widget has depth 1 and its child 2.
int depthOf(const QWidget* widget) {
  int depth = 0;
  for (const QWidget* w = widget; w; w = w->parentWidget()) ++depth;
  return depth;
}

// Qt stamps input events in milliseconds: 25 becomes 25000.
qint64 microsOf(const QInputEvent* event) { return static_cast<qint64>(event->timestamp()) * 1000; }

OrvoPointerEvent pointerEvent(OrvoPointerEvent::Phase phase, int pointer, const QPointF& at, qint64 micros,
                              OrvoPointerDevice device, Qt::MouseButtons buttons, double pressure = 1) {
  // The fifth value sets `touch`, from which `device` takes its default of touch or mouse; the
  // next line replaces that, as a pen would otherwise count as a mouse.
  OrvoPointerEvent event{phase, pointer, at, micros, device == OrvoPointerDevice::touch};
  event.device = device;
  event.buttons = buttons;
  event.pressure = pressure;
  return event;
}

// Pens, airbrushes and pucks drive the pointer as a stylus; their mouse events are its echo.
bool isTabletDevice(const QPointingDevice* device) {
  if (!device) return false;
  const auto type = device->type();
  return type == QInputDevice::DeviceType::Stylus || type == QInputDevice::DeviceType::Airbrush ||
         type == QInputDevice::DeviceType::Puck;
}

}  // namespace

OrvoPointerListener::OrvoPointerListener(QWidget* area, Handler handler)
    : QObject(area), area_(area), handler_(std::move(handler)) {
  // Only the area's own events: its window may not exist yet, or change when it is re-parented.
  area->installEventFilter(this);
  // Covers an area whose window already exists; otherwise the filter calls attach() again on Show
  // or ParentChange.
  attach();
}

OrvoPointerListener::~OrvoPointerListener() {
  // The router is null here if its window was destroyed first.
  if (router_) router_->remove(this);
}

bool OrvoPointerListener::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) attach();
  return false;
}

void OrvoPointerListener::attach() {
  QWidget* top = area_ ? area_->window() : nullptr;
  QWindow* window = top ? top->windowHandle() : nullptr;
  OrvoInputRouter* router = window ? OrvoInputRouter::of(window) : nullptr;
  // Repeated shows in the same window end here, which keeps the listener's place in the list and
  // any press it is following.
  if (router == router_) return;
  if (router_) router_->remove(this);
  router_ = router;
  if (router_) router_->add(this);
}

OrvoInputRouter::OrvoInputRouter(QWindow* window) : QObject(window), window_(window) {
  window->installEventFilter(this);
}

OrvoInputRouter* OrvoInputRouter::of(QWindow* window) {
  if (!window) return nullptr;
  // The window's own children serve as the registry, so there is no separate map to clean up when
  // a window closes.
  if (auto* router = window->findChild<OrvoInputRouter*>(QString(), Qt::FindDirectChildrenOnly)) return router;
  return new OrvoInputRouter(window);
}

void OrvoInputRouter::add(OrvoPointerListener* listener) {
  if (!listeners_.contains(listener)) listeners_.append(listener);
}

void OrvoInputRouter::remove(OrvoPointerListener* listener) {
  listeners_.removeAll(listener);
  // Leaving also ends the presses being followed: a listener that changes window in mid-drag hears
  // no up or cancel for it.
  for (auto& followers : followers_) followers.removeAll(listener);
}

QList<QPointer<OrvoPointerListener>> OrvoInputRouter::hit(const QPointF& globalPosition) const {
  QList<QPointer<OrvoPointerListener>> found;
  for (const auto& listener : listeners_) {
    QWidget* area = listener ? listener->area() : nullptr;
    if (!area || !area->isVisible() || area->window()->windowHandle() != window_) continue;
    // The position is rounded to a whole pixel first: in an area 100 wide, x = 99.4 becomes 99 and
    // hits, while 99.6 becomes 100 and misses.
    if (area->rect().contains(area->mapFromGlobal(globalPosition).toPoint())) found.append(listener);
  }
  // Deeper widgets come first; the stable sort keeps areas of equal depth in the order they
  // joined.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return depthOf(a->area()) > depthOf(b->area());
  });
  return found;
}

void OrvoInputRouter::deliver(const QList<QPointer<OrvoPointerListener>>& listeners, const OrvoPointerEvent& event) {
  for (const auto& listener : listeners) {
    // Checked at each turn, because an earlier handler may have destroyed a later listener, which
    // leaves its QPointer null.
    if (!listener || !listener->handler_) continue;
    // Nothing thrown by a gesture may cross the window system's event delivery.
    try {
      listener->handler_(event);
    } catch (const std::exception&) {
      qWarning("[ORVO Toolkit] a pointer handler failed");
    }
  }
}

void OrvoInputRouter::down(const OrvoPointerEvent& event) {
  const auto listeners = hit(event.globalPosition);
  // Stored before delivery, so a listener that leaves during its own down event is taken out of
  // the followers too. A set left over under the same id is replaced.
  followers_.insert(event.pointer, listeners);
  deliver(listeners, event);
}

void OrvoInputRouter::follow(const OrvoPointerEvent& event) {
  const auto it = followers_.constFind(event.pointer);
  // A pointer whose press was not recorded here is ignored.
  if (it == followers_.constEnd()) return;
  // A copy, since the entry may be removed below and handlers may change followers_ while the list
  // is being walked.
  const auto listeners = *it;
  if (event.phase == OrvoPointerEvent::Phase::up || event.phase == OrvoPointerEvent::Phase::cancel) {
    followers_.remove(event.pointer);
  }
  deliver(listeners, event);
}

void OrvoInputRouter::hover(const OrvoPointerEvent& event) { deliver(hit(event.globalPosition), event); }

bool OrvoInputRouter::tablet(QEvent* event) {
  using Phase = OrvoPointerEvent::Phase;
  auto* pen = static_cast<QTabletEvent*>(event);
  const QPointingDevice* device = pen->pointingDevice();
  const bool inverted = device && device->pointerType() == QPointingDevice::PointerType::Eraser;
  const OrvoPointerDevice kind = inverted ? OrvoPointerDevice::invertedStylus : OrvoPointerDevice::stylus;
  const QPointF at = pen->globalPosition();
  const qint64 micros = microsOf(pen);
  // Pens report pressure 0 to 1; a touching tip holds the primary button even where the driver
  // leaves the buttons empty.
  Qt::MouseButtons buttons = pen->buttons();
  // Captures `buttons` by reference, so the primary button added in a case below reaches the event
  // made after it.
  const auto make = [&](Phase phase) {
    return pointerEvent(phase, kOrvoStylusPointerId, at, micros, kind, buttons, pen->pressure());
  };
  switch (event->type()) {
    case QEvent::TabletPress:
      // A further pen button pressed during contact starts no second pointer.
      if (!stylusDown_) {
        stylusDown_ = true;
        buttons |= Qt::LeftButton;
        down(make(Phase::down));
      }
      break;
    case QEvent::TabletMove:
      if (stylusDown_) {
        buttons |= Qt::LeftButton;
        follow(make(Phase::move));
      } else {
        hover(make(Phase::hover));
      }
      break;
    case QEvent::TabletRelease:
      // With tip and side button held, releasing the side button leaves the tip's button set and
      // the press goes on; it ends once no button remains.
      if (stylusDown_ && pen->buttons() == Qt::NoButton) {
        stylusDown_ = false;
        follow(make(Phase::up));
      }
      break;
    default:
      break;
  }
  return false;
}

bool OrvoInputRouter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  using Phase = OrvoPointerEvent::Phase;
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* touch = static_cast<QTouchEvent*>(event);
      const qint64 micros = microsOf(touch);
      // One touch event carries several points, each with its own state: finger 0 may move while
      // finger 1 lands, giving a move and a down. Points that are stationary fall to the default
      // and send nothing.
      for (const QEventPoint& point : touch->points()) {
        const QPointF at = point.globalPosition();
        switch (point.state()) {
          case QEventPoint::Pressed:
            down(pointerEvent(Phase::down, point.id(), at, micros, OrvoPointerDevice::touch, Qt::LeftButton));
            break;
          case QEventPoint::Updated:
            follow(pointerEvent(Phase::move, point.id(), at, micros, OrvoPointerDevice::touch, Qt::LeftButton));
            break;
          case QEventPoint::Released:
            follow(pointerEvent(Phase::up, point.id(), at, micros, OrvoPointerDevice::touch, Qt::NoButton));
            break;
          default: break;
        }
      }
      break;
    }
    case QEvent::TouchCancel: {
      const qint64 micros = microsOf(static_cast<QTouchEvent*>(event));
      // keys() returns a copy, which matters because follow() removes each cancelled pointer from
      // followers_. Ids below zero are the mouse and the stylus, whose presses outlast a touch
      // cancel. The cancel carries no real position, only (0, 0).
      for (int pointer : followers_.keys()) {
        if (pointer >= 0) follow(pointerEvent(Phase::cancel, pointer, {}, micros, OrvoPointerDevice::touch, {}));
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Mouse events Qt makes from touches and pens were already heard as touches and a stylus;
      // so was a pen's echo on the system pointer while it is down.
      const QPointingDevice* device = mouse->pointingDevice();
      if (mouse->source() != Qt::MouseEventNotSynthesized ||
          (device && device->type() == QInputDevice::DeviceType::TouchScreen) || isTabletDevice(device) ||
          stylusDown_) {
        break;
      }
      const QPointF at = mouse->globalPosition();
      const qint64 micros = microsOf(mouse);
      if (event->type() == QEvent::MouseButtonPress) {
        // Further buttons of a held mouse are no new pointer.
        if (!mouseDown_) {
          mouseDown_ = true;
          down(pointerEvent(Phase::down, kOrvoMousePointerId, at, micros, OrvoPointerDevice::mouse, mouse->buttons()));
        }
      } else if (event->type() == QEvent::MouseButtonRelease) {
        // With left and right held, releasing left still leaves right in buttons(), so the pointer
        // stays down; releasing right then sends the up.
        if (mouseDown_ && mouse->buttons() == Qt::NoButton) {
          mouseDown_ = false;
          follow(pointerEvent(Phase::up, kOrvoMousePointerId, at, micros, OrvoPointerDevice::mouse, Qt::NoButton));
        }
      } else if (mouseDown_) {
        follow(pointerEvent(Phase::move, kOrvoMousePointerId, at, micros, OrvoPointerDevice::mouse, mouse->buttons()));
      } else {
        hover(pointerEvent(Phase::hover, kOrvoMousePointerId, at, micros, OrvoPointerDevice::mouse, Qt::NoButton));
      }
      break;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return tablet(event);
    default:
      break;
  }
  return false;
}
