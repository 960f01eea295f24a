#include "app/toolkit/orvo_input_router.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <exception>

namespace {

int depthOf(const QWidget* widget) {
  int depth = 0;
  for (const QWidget* w = widget; w; w = w->parentWidget()) ++depth;
  return depth;
}

qint64 microsOf(const QInputEvent* event) { return static_cast<qint64>(event->timestamp()) * 1000; }

}  // namespace

OrvoPointerListener::OrvoPointerListener(QWidget* area, Handler handler)
    : QObject(area), area_(area), handler_(std::move(handler)) {
  // Only the area's own events: its window may not exist yet, or change when it is re-parented.
  area->installEventFilter(this);
  attach();
}

OrvoPointerListener::~OrvoPointerListener() {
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
  if (auto* router = window->findChild<OrvoInputRouter*>(QString(), Qt::FindDirectChildrenOnly)) return router;
  return new OrvoInputRouter(window);
}

void OrvoInputRouter::add(OrvoPointerListener* listener) {
  if (!listeners_.contains(listener)) listeners_.append(listener);
}

void OrvoInputRouter::remove(OrvoPointerListener* listener) {
  listeners_.removeAll(listener);
  for (auto& followers : followers_) followers.removeAll(listener);
}

QList<QPointer<OrvoPointerListener>> OrvoInputRouter::hit(const QPointF& globalPosition) const {
  QList<QPointer<OrvoPointerListener>> found;
  for (const auto& listener : listeners_) {
    QWidget* area = listener ? listener->area() : nullptr;
    if (!area || !area->isVisible() || area->window()->windowHandle() != window_) continue;
    if (area->rect().contains(area->mapFromGlobal(globalPosition).toPoint())) found.append(listener);
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return depthOf(a->area()) > depthOf(b->area());
  });
  return found;
}

void OrvoInputRouter::deliver(const QList<QPointer<OrvoPointerListener>>& listeners, const OrvoPointerEvent& event) {
  for (const auto& listener : listeners) {
    if (!listener || !listener->handler_) continue;
    // Nothing thrown by a gesture may cross the window system's event delivery.
    try {
      listener->handler_(event);
    } catch (const std::exception&) {
      qWarning("[ORVO Toolkit] a pointer handler failed");
    }
  }
}

void OrvoInputRouter::down(int pointer, const QPointF& at, qint64 micros, bool touch) {
  const auto listeners = hit(at);
  followers_.insert(pointer, listeners);
  deliver(listeners, {OrvoPointerEvent::Phase::down, pointer, at, micros, touch});
}

void OrvoInputRouter::follow(OrvoPointerEvent::Phase phase, int pointer, const QPointF& at, qint64 micros,
                             bool touch) {
  const auto it = followers_.constFind(pointer);
  if (it == followers_.constEnd()) return;
  const auto listeners = *it;
  if (phase == OrvoPointerEvent::Phase::up || phase == OrvoPointerEvent::Phase::cancel) followers_.remove(pointer);
  deliver(listeners, {phase, pointer, at, micros, touch});
}

void OrvoInputRouter::hover(const QPointF& at, qint64 micros) {
  deliver(hit(at), {OrvoPointerEvent::Phase::hover, kOrvoMousePointerId, at, micros, false});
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
      for (const QEventPoint& point : touch->points()) {
        const QPointF at = point.globalPosition();
        switch (point.state()) {
          case QEventPoint::Pressed: down(point.id(), at, micros, true); break;
          case QEventPoint::Updated: follow(Phase::move, point.id(), at, micros, true); break;
          case QEventPoint::Released: follow(Phase::up, point.id(), at, micros, true); break;
          default: break;
        }
      }
      break;
    }
    case QEvent::TouchCancel: {
      const qint64 micros = microsOf(static_cast<QTouchEvent*>(event));
      for (int pointer : followers_.keys()) {
        if (pointer != kOrvoMousePointerId) follow(Phase::cancel, pointer, {}, micros, true);
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Mouse events Qt makes from touches were already heard as touches.
      const QPointingDevice* device = mouse->pointingDevice();
      if (mouse->source() != Qt::MouseEventNotSynthesized ||
          (device && device->type() == QInputDevice::DeviceType::TouchScreen)) {
        break;
      }
      const QPointF at = mouse->globalPosition();
      const qint64 micros = microsOf(mouse);
      if (event->type() == QEvent::MouseButtonPress) {
        // Further buttons of a held mouse are no new pointer.
        if (!mouseDown_) {
          mouseDown_ = true;
          down(kOrvoMousePointerId, at, micros, false);
        }
      } else if (event->type() == QEvent::MouseButtonRelease) {
        if (mouseDown_ && mouse->buttons() == Qt::NoButton) {
          mouseDown_ = false;
          follow(Phase::up, kOrvoMousePointerId, at, micros, false);
        }
      } else if (mouseDown_) {
        follow(Phase::move, kOrvoMousePointerId, at, micros, false);
      } else {
        hover(at, micros);
      }
      break;
    }
    default:
      break;
  }
  return false;
}
