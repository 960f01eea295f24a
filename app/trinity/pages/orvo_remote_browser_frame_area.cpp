// The remote browser's input: gestures at the window, the wheel, keys, the scroll accumulator and
// the frame area's accessibility node.
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStackedLayout>
#include <cmath>

#include "app/toolkit/orvo_input_router.h"
#include "app/trinity/pages/orvo_remote_browser_frame_area.h"
#include "app/trinity/pages/orvo_remote_browser_page.h"
#include "app/trinity/pages/orvo_remote_frame_image.h"
#include "app/trinity/trinity_browser_controller.h"

namespace {

// The "Web page" node: its scroll actions exist only while input is open.
class RemoteBrowserSemanticsNode : public QAccessibleWidget {
 public:
  explicit RemoteBrowserSemanticsNode(QWidget* node) : QAccessibleWidget(node, QAccessible::Document) {}
  // Only the name is fixed here; other kinds of text come from QAccessibleWidget and so from the
  // widget's own properties.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral("Web page");
    return QAccessibleWidget::text(t);
  }
  // The list is built anew at each request, so it follows the page's state without any
  // notification. It replaces the base class's actions and is empty while the widget has no frame
  // area as its direct parent.
  QStringList actionNames() const override {
    OrvoRemoteBrowserFrameArea* area = this->area();
    return area ? area->scrollActions() : QStringList();
  }
  // An action asked for after input has closed does nothing: the check sits in the page's
  // semanticScroll(), not here.
  void doAction(const QString& name) override {
    if (OrvoRemoteBrowserFrameArea* area = this->area()) area->performScrollAction(name);
  }

 private:
  // Looked up at each use: the node may be asked for before it sits in its area.
  OrvoRemoteBrowserFrameArea* area() const { return qobject_cast<OrvoRemoteBrowserFrameArea*>(widget()->parentWidget()); }
};

// Qt asks an installed factory about objects of many kinds, so anything but the scroll node must
// get null, which leaves it to the other factories. The match is by object name: a rename in the
// constructor below must be made here too.
QAccessibleInterface* remoteBrowserAccessibleFactory(const QString&, QObject* object) {
  auto* node = qobject_cast<QWidget*>(object);
  if (!node || node->objectName() != QLatin1String("orvo-remote-scroll-semantics")) return nullptr;
  return new RemoteBrowserSemanticsNode(node);
}

// Halves away from zero.
double remoteBrowserRound(double value) { return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5); }

// Zero gives 0, which queueScroll() reads as "nothing gathered on this axis".
int remoteBrowserSign(double value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

// A key missing here yields an empty name, and pageKey() then tries the event's text instead.
// Backtab shares the name "Tab"; pageKey() puts "Shift+" before it.
const QHash<int, QString>& remoteBrowserKeys() {
  static const QHash<int, QString> keys{
      {Qt::Key_Return, QStringLiteral("Enter")},       {Qt::Key_Enter, QStringLiteral("Enter")},
      {Qt::Key_Backspace, QStringLiteral("Backspace")}, {Qt::Key_Delete, QStringLiteral("Delete")},
      {Qt::Key_Tab, QStringLiteral("Tab")},            {Qt::Key_Backtab, QStringLiteral("Tab")},
      {Qt::Key_Escape, QStringLiteral("Escape")},      {Qt::Key_Up, QStringLiteral("ArrowUp")},
      {Qt::Key_Down, QStringLiteral("ArrowDown")},     {Qt::Key_Left, QStringLiteral("ArrowLeft")},
      {Qt::Key_Right, QStringLiteral("ArrowRight")},   {Qt::Key_Home, QStringLiteral("Home")},
      {Qt::Key_End, QStringLiteral("End")},            {Qt::Key_PageUp, QStringLiteral("PageUp")},
      {Qt::Key_PageDown, QStringLiteral("PageDown")},  {Qt::Key_Space, QStringLiteral("Space")},
  };
  return keys;
}

// Names that take the "Shift+" prefix. Shift is dropped for the others, so Shift+Enter goes out as
// plain "Enter".
const QStringList& remoteBrowserShiftKeys() {
  static const QStringList keys{QStringLiteral("Tab"),       QStringLiteral("ArrowUp"),   QStringLiteral("ArrowDown"),
                                QStringLiteral("ArrowLeft"), QStringLiteral("ArrowRight"), QStringLiteral("Home"),
                                QStringLiteral("End")};
  return keys;
}

}  // namespace

// ---- The frame area ----

OrvoRemoteBrowserFrameArea::OrvoRemoteBrowserFrameArea(OrvoRemoteBrowserPage* page, OrvoClock& clock,
                                                       std::function<QFuture<QImage>(const QByteArray&)> decoder)
    : page_(page), clock_(clock) {
  // A function-local static is initialised once, so the factory is installed once per process
  // however many areas are made.
  static const bool installed = [] {
    QAccessible::installFactory(remoteBrowserAccessibleFactory);
    return true;
  }();
  Q_UNUSED(installed);
  setObjectName(QStringLiteral("orvo-remote-viewport"));
  setAccessibleName(QStringLiteral("Vovevi page"));
  // Taps give it the focus; focus traversal skips it.
  setFocusPolicy(Qt::NoFocus);
  // The nesting is area, semantics node, image, each filling the one above it. The accessibility
  // node finds its area through parentWidget(), so it must stay a direct child.
  auto* layout = new QStackedLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  semantics_ = new QWidget(this);
  semantics_->setObjectName(QStringLiteral("orvo-remote-scroll-semantics"));
  semantics_->setAccessibleName(QStringLiteral("Web page"));
  // Without this on both the node and the image, mouse and wheel events would land on them and not
  // on the area.
  semantics_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* inner = new QStackedLayout(semantics_);
  inner->setContentsMargins(0, 0, 0, 0);
  image_ = decoder ? new OrvoRemoteFrameImage(nullptr, std::move(decoder)) : new OrvoRemoteFrameImage;
  image_->setAttribute(Qt::WA_TransparentForMouseEvents);
  inner->addWidget(image_);
  layout->addWidget(semantics_);
  listener_ = new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
}

OrvoRemoteBrowserFrameArea::~OrvoRemoteBrowserFrameArea() { cancelLongPress(); }

// The page's destructor calls this because the area, a child widget, is destroyed after that body
// has run. From here on each handler finds a null page_ and leaves the page alone.
void OrvoRemoteBrowserFrameArea::detachPage() {
  cancelLongPress();
  page_ = nullptr;
}

QStringList OrvoRemoteBrowserFrameArea::scrollActions() const {
  if (!page_ || !page_->isInputOpen()) return {};
  return {QAccessibleActionInterface::scrollUpAction(), QAccessibleActionInterface::scrollDownAction(),
          QAccessibleActionInterface::scrollLeftAction(), QAccessibleActionInterface::scrollRightAction()};
}

// Directions follow the scroll delta: down and right are positive. An unknown name does nothing.
void OrvoRemoteBrowserFrameArea::performScrollAction(const QString& name) {
  if (!page_) return;
  if (name == QAccessibleActionInterface::scrollUpAction()) page_->semanticScroll(0, -1);
  else if (name == QAccessibleActionInterface::scrollDownAction()) page_->semanticScroll(0, 1);
  else if (name == QAccessibleActionInterface::scrollLeftAction()) page_->semanticScroll(-1, 0);
  else if (name == QAccessibleActionInterface::scrollRightAction()) page_->semanticScroll(1, 0);
}

// QWidget::event() uses Tab to move the focus before keyPressEvent() is called, so Tab has to be
// caught here. When the page declines the key, normal traversal goes on.
bool OrvoRemoteBrowserFrameArea::event(QEvent* event) {
  // Tab belongs to the remote page while the area has the focus, not to focus traversal.
  if (page_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      if (page_->pageKey(key)) {
        key->accept();
        return true;
      }
    }
  }
  return QWidget::event(event);
}

void OrvoRemoteBrowserFrameArea::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (page_) page_->resizeViewport(size());
}

void OrvoRemoteBrowserFrameArea::wheelEvent(QWheelEvent* event) {
  // The wheel scrolls only the remote page, never what lies around it.
  event->accept();
  if (!page_) return;
  // A scroll delta grows downwards, the wheel's the other way.
  const QPoint pixels = event->pixelDelta();
  // Pixel deltas from a touchpad are preferred. A plain wheel reports only angles, taken here as
  // if they were pixels: a usual notch towards the user is (0, -120) and reaches the page as a
  // scroll of (0, 120).
  const QPointF delta = pixels.isNull() ? QPointF(event->angleDelta()) : QPointF(pixels);
  page_->wheel(event->position(), -delta);
}

void OrvoRemoteBrowserFrameArea::keyPressEvent(QKeyEvent* event) {
  if (page_ && page_->pageKey(event)) {
    event->accept();
    return;
  }
  // An ignored key event goes on to the parent widget.
  event->ignore();
}

void OrvoRemoteBrowserFrameArea::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (page_) page_->pageFocusChanged(true);
}

void OrvoRemoteBrowserFrameArea::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (page_) page_->pageFocusChanged(false);
}

// Does nothing when no timer is pending. Clearing the id keeps a finished timer from being
// cancelled later.
void OrvoRemoteBrowserFrameArea::cancelLongPress() {
  if (longPress_) clock_.cancel(*longPress_);
  longPress_.reset();
}

// A gesture runs from down to up or cancel. While pointer_ is set it is either undecided,
// dragging_ or pressed_. The last two exclude each other: a drag cancels the long-press timer, and
// moves are dropped once pressed_ is set. Events of other pointers are ignored until the tracked
// one ends.
void OrvoRemoteBrowserFrameArea::pointer(const OrvoPointerEvent& event) {
  if (!page_ || event.phase == OrvoPointerEvent::Phase::hover) return;
  const QPointF at = mapFromGlobal(event.globalPosition);
  if (event.phase == OrvoPointerEvent::Phase::down) {
    if (pointer_) return;  // one pointer at a time
    pointer_ = event.pointer;
    downAt_ = lastAt_ = at;
    dragging_ = pressed_ = false;
    // Touching the page drops scrolling still waiting to be sent, before it is known what the
    // gesture will be.
    page_->pointerDown();
    const QPointer<OrvoRemoteBrowserFrameArea> self(this);
    longPress_ = clock_.schedule(OrvoRemoteBrowserPage::kLongPressMicros, [self] {
      if (!self) return;
      // The timer has fired, so its id is dropped first, even when the press itself is then
      // refused.
      self->longPress_.reset();
      if (!self->page_ || !self->pointer_ || self->dragging_) return;
      self->pressed_ = true;
      self->page_->pressStart(self->downAt_);
    });
    return;
  }
  if (!pointer_ || event.pointer != *pointer_) return;
  switch (event.phase) {
    case OrvoPointerEvent::Phase::move: {
      // Once the long press has begun the remote press stays where it started; moving the pointer
      // neither drags nor scrolls.
      if (pressed_) return;
      if (!dragging_) {
        // Both axes are added up. With a drag distance of 10, a move of (6, 5) counts 11 and
        // starts a drag, while (4, 5) counts 9 and may still end as a tap.
        if ((at - downAt_).manhattanLength() < QApplication::startDragDistance()) return;
        cancelLongPress();
        dragging_ = true;
        page_->dragStart(downAt_);
      }
      // lastAt_ did not change below the threshold, so the first update carries the whole way from
      // downAt_ and no movement is lost.
      const QPointF movement = at - lastAt_;
      lastAt_ = at;
      page_->dragUpdate(movement);
      return;
    }
    // The gesture ends in exactly one of three ways: release of the press, end of the drag, or a
    // tap. The timer is cancelled before the page is told, so a press cannot start after the tap.
    case OrvoPointerEvent::Phase::up: {
      pointer_.reset();
      cancelLongPress();
      if (pressed_) {
        pressed_ = false;
        page_->send(QStringLiteral("press_end"));
      } else if (dragging_) {
        dragging_ = false;
        page_->dragEnd(false);
      } else {
        page_->tap(at);
      }
      return;
    }
    // A cancelled gesture sends no tap and no gathered scroll, but it does release a remote press.
    case OrvoPointerEvent::Phase::cancel: {
      pointer_.reset();
      cancelLongPress();
      if (dragging_) page_->dragEnd(true);
      dragging_ = pressed_ = false;
      page_->cancelScroll();
      page_->send(QStringLiteral("press_end"));
      return;
    }
    default:
      return;
  }
}

// ---- The page's input ----

bool OrvoRemoteBrowserPage::isInputOpen() const {
  // isReady() comes first because it also proves session_ is set, which the later calls rely on.
  return isReady() && isFrameInputReady() && !session_->resizePending() && session_->navigationFrameReady();
}

// The point is turned from area coordinates into remote ones. When there is no remote point for
// it, the tap is dropped and the focus stays where it was. Otherwise the area takes the focus, so
// that typing goes to the page just tapped.
void OrvoRemoteBrowserPage::tap(QPointF at) {
  if (!session_ || !isFrameInputReady()) return;
  const auto point = TrinityBrowserController::mapPoint(session_->width(), session_->height(), at.x(), at.y(),
                                                        frameArea_->width(), frameArea_->height());
  if (!point) return;
  frameArea_->setFocus(Qt::MouseFocusReason);
  send(QStringLiteral("tap"), {{"x", (*point)[0]}, {"y", (*point)[1]}});
}

// The press stays down on the remote page until "press_end" is sent, which happens on release, on
// cancel, and when the area loses focus or the app leaves the foreground.
void OrvoRemoteBrowserPage::pressStart(QPointF at) {
  if (!session_ || !isFrameInputReady()) return;
  const auto point = TrinityBrowserController::mapPoint(session_->width(), session_->height(), at.x(), at.y(),
                                                        frameArea_->width(), frameArea_->height());
  if (!point) return;
  frameArea_->setFocus(Qt::MouseFocusReason);
  send(QStringLiteral("press_start"), {{"x", (*point)[0]}, {"y", (*point)[1]}});
}

void OrvoRemoteBrowserPage::pointerDown() {
  flushTimer_->stop();
  clearPendingScroll();
  if (session_) session_->cancelPendingScroll();
}

// The point where the drag began stays its anchor throughout, so queueScroll() sees no change of
// anchor and keeps the gathered fractions. Whether the drag counts is decided once, here: one that
// starts outside the drawn frame, or while input is closed, stays without effect to its end.
void OrvoRemoteBrowserPage::dragStart(QPointF at) {
  firstDragSent_ = false;
  dragAnchor_.reset();
  dragActive_ = false;
  if (!session_) return;
  dragAnchor_ = TrinityBrowserController::mapPoint(session_->width(), session_->height(), at.x(), at.y(),
                                                   frameArea_->width(), frameArea_->height());
  const auto transform = TrinityBrowserController::viewportTransform(session_->width(), session_->height(),
                                                                     frameArea_->width(), frameArea_->height());
  const QRectF drawn(QPointF(transform.left, transform.top), QPointF(transform.right, transform.bottom));
  dragActive_ = isInputOpen() && drawn.contains(at);
}

void OrvoRemoteBrowserPage::dragUpdate(QPointF movement) {
  if (!dragActive_ || !session_) return;
  const auto transform = TrinityBrowserController::viewportTransform(session_->width(), session_->height(),
                                                                     frameArea_->width(), frameArea_->height());
  // Written as a negation so that a NaN scale is refused along with zero and negative ones.
  if (!(transform.scale > 0)) return;
  // The content follows the pointer, hence the minus. At scale 0.5, a drag 30 up gives a movement
  // of -30 and a remote scroll of +60. The first part large enough to send goes out at once; later
  // ones are gathered by the timer.
  queueScroll(-movement.x() / transform.scale, -movement.y() / transform.scale, dragAnchor_, !firstDragSent_);
}

// A normal end sends what is still gathered without waiting for the timer; a cancelled one throws
// it away.
void OrvoRemoteBrowserPage::dragEnd(bool cancelled) {
  if (dragActive_ && !cancelled) flushScroll();
  else cancelScroll();
  dragActive_ = false;
}

// Each event is anchored at the pointer's own position, so moving the pointer between two wheel
// events drops what was not yet sent for the old place.
void OrvoRemoteBrowserPage::wheel(QPointF at, QPointF delta) {
  if (!session_) return;
  const auto transform = TrinityBrowserController::viewportTransform(session_->width(), session_->height(),
                                                                     frameArea_->width(), frameArea_->height());
  const QRectF drawn(QPointF(transform.left, transform.top), QPointF(transform.right, transform.bottom));
  if (!(transform.scale > 0) || !drawn.contains(at) || !isInputOpen()) return;
  const auto anchor = TrinityBrowserController::mapPoint(session_->width(), session_->height(), at.x(), at.y(),
                                                         frameArea_->width(), frameArea_->height());
  queueScroll(delta.x() / transform.scale, delta.y() / transform.scale, anchor);
}

void OrvoRemoteBrowserPage::semanticScroll(int directionX, int directionY) {
  if (!isInputOpen()) return;
  cancelScroll();
  const int width = session_->width();
  const int height = session_->height();
  // One step is 80 % of the remote view, anchored at its middle. With a view of 1000 by 600,
  // "down" asks for a dy of 480 at (500, 300), within the pending limit.
  queueScroll(directionX * width * 0.8, directionY * height * 0.8, std::array<int, 2>{width / 2, height / 2}, true);
}

// pending holds movement not yet sent, remainder the fraction left by rounding what was sent. The
// timer is left to the caller.
void OrvoRemoteBrowserPage::clearPendingScroll() {
  pendingX_ = pendingY_ = 0;
  remainderX_ = remainderY_ = 0;
  anchor_.reset();
}

// This also ends a drag in progress: further updates are ignored until the next dragStart().
void OrvoRemoteBrowserPage::cancelScroll() {
  if (session_) session_->cancelPendingScroll();
  flushTimer_->stop();
  clearPendingScroll();
  dragAnchor_.reset();
  dragActive_ = false;
  firstDragSent_ = false;
}

// Gathers remote pixels until at least half a pixel is due on one axis, then sends them at once or
// lets the timer do it. Closed input, or a delta that is not finite, cancels all scrolling.
void OrvoRemoteBrowserPage::queueScroll(double dx, double dy, std::optional<std::array<int, 2>> anchor, bool immediate) {
  if (!isInputOpen() || !std::isfinite(dx) || !std::isfinite(dy)) {
    cancelScroll();
    return;
  }
  if (dx == 0 && dy == 0) return;
  // Without anchor support the anchor is always empty, so a moving pointer no longer counts as a
  // new place below.
  if (!session_->supportsScrollAnchor()) anchor.reset();
  if (anchor != anchor_) {
    pendingX_ = pendingY_ = 0;
    remainderX_ = remainderY_ = 0;
    anchor_ = anchor;
  }
  const auto add = [](double& pending, double component) {
    if (component == 0) return;
    // A reversed direction drops what was gathered the other way; its fraction stays.
    if (remoteBrowserSign(pending) != 0 && remoteBrowserSign(pending) != remoteBrowserSign(component)) pending = 0;
    pending = std::clamp(pending + component, -kMaxPendingScroll, kMaxPendingScroll);
  };
  add(pendingX_, dx);
  add(pendingY_, dy);
  // Example: 0.3 waits; another 0.3 makes 0.6, which is sent as 1 with -0.4 kept. A further 0.3
  // then gives -0.1 and waits again.
  if (std::abs(pendingX_ + remainderX_) < 0.5 && std::abs(pendingY_ + remainderY_) < 0.5) return;
  if (immediate) {
    // Set before the flush, because a flush that fails cancels the scroll and must be able to
    // reset it.
    firstDragSent_ = true;
    flushScroll();
    return;
  }
  // A running timer is not restarted, or a steady stream of events would put off the sending for
  // as long as it lasts.
  if (!flushTimer_->isActive()) flushTimer_->start(kScrollFlushMicros);
}

void OrvoRemoteBrowserPage::flushScroll() {
  flushTimer_->stop();
  // Checked again since the state may have changed while the timer ran.
  if (!isReady() || !isFrameInputReady() || session_->resizePending()) {
    cancelScroll();
    return;
  }
  const auto whole = [](double& pending, double& remainder) {
    const double sum = std::clamp(pending + remainder, -kMaxPendingScroll, kMaxPendingScroll);
    const double rounded = remoteBrowserRound(sum);
    // Carrying the rounding error over keeps slow scrolling from drifting; it stays within half a
    // pixel either way.
    remainder = sum - rounded;
    pending = 0;
    return qint64(rounded);
  };
  const qint64 dx = whole(pendingX_, remainderX_);
  const qint64 dy = whole(pendingY_, remainderY_);
  if (dx == 0 && dy == 0) return;
  OrvoJson payload{{"dx", dx}, {"dy", dy}};
  if (anchor_) {
    payload["x"] = (*anchor_)[0];
    payload["y"] = (*anchor_)[1];
  }
  send(QStringLiteral("scroll"), std::move(payload));
}

// True means the key is used up, even when nothing was sent; false lets Qt go on with it. The
// keypad flag is masked out so that keypad keys count like their twins.
bool OrvoRemoteBrowserPage::pageKey(QKeyEvent* event) {
  if (!isReady() || session_->resizePending()) return false;
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const bool extended = session_->supportsExtendedKeyboard();
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    if (event->key() != Qt::Key_A || (modifiers & Qt::AltModifier)) return false;
    // Select-all never reaches the system, whether or not the host can select all.
    if (extended) send(QStringLiteral("key"), {{"key", "Control+A"}});
    return true;
  }
  if (modifiers & Qt::AltModifier) return false;
  QString name = remoteBrowserKeys().value(event->key());
  if (name.isEmpty()) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
      // A single control character declines the whole event.
      if (c.unicode() < 32 || c.unicode() == 127) return false;
    }
    send(QStringLiteral("text"), {{"text", orvoJsonText(text)}});
    return true;
  }
  if (name == QLatin1String("Space") && !extended) {
    send(QStringLiteral("text"), {{"text", " "}});
    return true;
  }
  if ((modifiers & Qt::ShiftModifier || event->key() == Qt::Key_Backtab) && remoteBrowserShiftKeys().contains(name)) {
    name = QStringLiteral("Shift+") + name;
  }
  if (!extended && (name.startsWith(QLatin1String("Shift+")) || name == QLatin1String("PageUp") ||
                    name == QLatin1String("PageDown"))) {
    // Swallowed rather than declined: a declined Shift+Tab would move the focus away from the
    // page.
    return true;
  }
  send(QStringLiteral("key"), {{"key", orvoJsonText(name)}});
  return true;
}

// Losing the focus ends what the user was holding: the gathered scroll and a remote press.
void OrvoRemoteBrowserPage::pageFocusChanged(bool focused) {
  if (focused) return;
  cancelScroll();
  if (isReady()) send(QStringLiteral("press_end"));
}

void OrvoRemoteBrowserPage::resizeViewport(QSize size) {
  // Kept even when no session is ready, since open() takes the first viewport from it.
  areaSize_ = size;
  if (!isReady() || session_->resizePending()) return;
  const QSize wanted = clampedViewport(size.width(), size.height());
  if (lastRequested_ == wanted) return;
  // Recorded before the queued call, which compares it again. Of two different sizes arriving in
  // one turn of the event loop, the call for the first finds the second here and sends nothing.
  lastRequested_ = wanted;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, wanted] {
        if (!self || self->closing_ || !self->isReady() || self->lastRequested_ != wanted) return;
        self->cancelScroll();
        self->send(QStringLiteral("resize"), {{"width", wanted.width()}, {"height", wanted.height()}});
      },
      Qt::QueuedConnection);
}

// Called once the image has put a frame on screen. The identity is what isFrameInputReady() tests,
// so pointer input waits for this. A late call for a replaced session is dropped.
void OrvoRemoteBrowserPage::framePresented(QPointer<TrinityBrowserController> session,
                                           TrinityBrowserFrameIdentityRef identity) {
  if (closing_ || !session || session != session_ || !identity) return;
  const bool before = isFrameInputReady();
  presented_ = std::move(identity);
  // Refreshing hands the image its frame again with this same callback, so it is done only when
  // the answer has changed.
  if (before != isFrameInputReady()) refresh();
}
