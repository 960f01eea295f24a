/*
 * Turns Qt events of a top-level window into messages for one handler and falls back to Qt's own
 * processing when the handler declines. Screen changes and posted records take the same dispatch
 * path. Closing is the last message: the handler is dropped after it and the window deletes
 * itself. The helpers create the window in logical units, load its icons and report its DPI.
 */
#include "host/windows/platform/native_window.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>
#include <QtCore/QEvent>
#include <QtCore/QTimerEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <cmath>

namespace orvo::host::platform {
namespace {

// Registered at run time so it cannot clash with another user event type; not being a constant, it
// cannot be a case label in event().
const QEvent::Type kPostedEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt owns the event once posted and deletes it even if the window dies first, which releases the
// payload too.
class PostedEvent : public QEvent {
 public:
  PostedEvent(int code, std::shared_ptr<void> payload)
      : QEvent(kPostedEventType), code(code), payload(std::move(payload)) {}
  int code;
  std::shared_ptr<void> payload;
};

}  // namespace

NativeWindow::NativeWindow(MessageHandler* handler) : QWidget(nullptr), handler_(handler) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

NativeWindow::~NativeWindow() = default;

bool NativeWindow::dispatch(Message message) { return handler_ && handler_->handleMessage(message); }

void NativeWindow::watchScreen() {
  // The QWindow exists only once the native window is created, so event() calls this on several
  // occasions and the flag keeps the connection single.
  if (screenWatched_ || !windowHandle()) return;
  screenWatched_ = true;
  connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen*) {
    Message message;
    message.type = MessageType::DpiChanged;
    // Qt keeps the geometry in logical units across screens; that is the rectangle to keep.
    message.suggested = geometry();
    dispatch(message);
  });
}

bool NativeWindow::event(QEvent* event) {
  Message message;
  message.event = event;
  switch (event->type()) {
    case QEvent::Close: {
      // Closing destroys the window, as the default close processing does on the desktop.
      event->accept();
      message.type = MessageType::Destroy;
      dispatch(message);
      // Hiding and the deferred deletion still cause events; with the handler cleared, none of
      // them reach it after Destroy.
      handler_ = nullptr;
      hide();
      deleteLater();
      return true;
    }
    case QEvent::Resize:
      message.type = MessageType::Size;
      break;
    case QEvent::WindowActivate:
      message.type = MessageType::Activate;
      break;
    case QEvent::ThemeChange:
    case QEvent::ApplicationPaletteChange:
      message.type = MessageType::ThemeChanged;
      break;
    case QEvent::ApplicationFontChange:
      message.type = MessageType::FontChange;
      break;
    case QEvent::Timer:
      message.type = MessageType::Timer;
      message.timerId = static_cast<QTimerEvent*>(event)->timerId();
      break;
    case QEvent::WinIdChange:
    case QEvent::Show:
      watchScreen();
      break;
    default:
      if (event->type() == kPostedEventType) {
        auto* posted = static_cast<PostedEvent*>(event);
        message.type = MessageType::Posted;
        message.postedCode = posted->code;
        message.payload = std::move(posted->payload);
        dispatch(message);
        // Posted records end here whether or not the handler took them, as QWidget has no use for
        // them.
        return true;
      }
      break;
  }
  // Types left at Other, such as Show, skip the handler and go straight to Qt.
  if (message.type != MessageType::Other && dispatch(message)) return true;
  return QWidget::event(event);
}

NativeWindow* createTopLevelWindow(MessageHandler* handler, const QString& title, const QRect& devicePixels,
                                   double scale) {
  auto* window = new NativeWindow(handler);
  window->setWindowTitle(title);
  // Qt places widgets in device-independent pixels: undo the monitor's scale.
  const QRect wanted = deviceToLogical(devicePixels, scale);
  QScreen* screen = QGuiApplication::screenAt(wanted.topLeft());
  // A top-left corner that lies on no screen, say after a monitor was unplugged, falls back to the
  // primary one.
  if (!screen) screen = QGuiApplication::primaryScreen();
  window->setGeometry(screen ? fitWithin(wanted, screen->availableGeometry()) : wanted);
  return window;
}

QIcon loadIconGroup(int resourceId) {
  QIcon icon;
  const QDir group(QStringLiteral(":/icons/%1").arg(resourceId));
  for (const QString& name : group.entryList({QStringLiteral("*.png")}, QDir::Files)) {
    // Read as PNG only: a reader left to tell the format loads every image plug-in there is first.
    QImageReader reader(group.filePath(name), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    // An unreadable picture is skipped, so the icon still gets the remaining sizes.
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

bool postMessage(NativeWindow* window, int code, std::shared_ptr<void> payload) {
  if (!window) return false;
  // The event must be on the heap because the queue takes ownership. True means queued, not yet
  // handled.
  QCoreApplication::postEvent(window, new PostedEvent(code, std::move(payload)));
  return true;
}

int dpiOf(const QWidget* widget) {
  if (!widget) return 96;
  // Adding 0.5 before the cast rounds to the nearest integer: a ratio of 1.1 gives 105.6, reported
  // as 106.
  return static_cast<int>(widget->devicePixelRatioF() * 96.0 + 0.5);
}

}  // namespace orvo::host::platform
