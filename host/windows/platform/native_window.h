// The host's top-level window over Qt: what arrives at the window reaches its handler as a message.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>
#include <cmath>
#include <memory>

namespace orvo::host::platform {

enum class MessageType {
  Destroy,       // the window is going away (closed by the user)
  DpiChanged,    // the window moved to a screen with another scale
  Size,          // the client area changed size
  Activate,      // the window became the active one
  ThemeChanged,  // the desktop's light/dark setting or palette changed
  FontChange,    // the system fonts changed
  Timer,         // a timer started on the window fired
  Posted,        // a record posted to the window with postMessage
  Other,
};

struct Message {
  MessageType type = MessageType::Other;
  QEvent* event = nullptr;         // the Qt event behind the message, when there is one
  int timerId = 0;                 // Timer
  int postedCode = 0;              // Posted
  std::shared_ptr<void> payload;   // Posted
  QRect suggested;                 // DpiChanged: where the window should go, in logical units
};

class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  // True when the message was taken; otherwise the window's default processing runs.
  virtual bool handleMessage(const Message& message) = 0;
};

class NativeWindow : public QWidget {
  Q_OBJECT
 public:
  explicit NativeWindow(MessageHandler* handler);
  ~NativeWindow() override;

  // Stops delivering messages (the owner is about to destroy the window itself).
  void detachHandler() { handler_ = nullptr; }

 protected:
  bool event(QEvent* event) override;

 private:
  bool dispatch(Message message);
  void watchScreen();

  MessageHandler* handler_;
  bool screenWatched_ = false;
};

// Creates a hidden top-level window at a rectangle in device pixels of a monitor with the given scale,
// kept within the free area of the screen it opens on (see fitWithin).
NativeWindow* createTopLevelWindow(MessageHandler* handler, const QString& title, const QRect& devicePixels,
                                   double scale);

// The program's icon group with this resource number, every size it holds; empty when there is none.
QIcon loadIconGroup(int resourceId);

// Posts a record to the window; it arrives later as a Posted message. False when the window is gone.
bool postMessage(NativeWindow* window, int code, std::shared_ptr<void> payload);

// The DPI a widget is shown at.
int dpiOf(const QWidget* widget);

// The window rectangle moved into the area, and made smaller only where it is larger than the area:
// a window wider or taller than a small screen would open cut off, its controls out of reach,
// where no window manager brings it in.
inline QRect fitWithin(const QRect& window, const QRect& area) {
  if (!area.isValid()) return window;
  QRect fitted(window.topLeft(), window.size().boundedTo(area.size()));
  if (fitted.right() > area.right()) fitted.moveRight(area.right());
  if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
  if (fitted.left() < area.left()) fitted.moveLeft(area.left());
  if (fitted.top() < area.top()) fitted.moveTop(area.top());
  return fitted;
}

// Converts a rectangle in device pixels to the logical units Qt widgets are placed in.
inline QRect deviceToLogical(const QRect& devicePixels, double devicePixelRatio) {
  if (!(devicePixelRatio > 0)) devicePixelRatio = 1.0;
  auto logical = [devicePixelRatio](int value) { return static_cast<int>(std::lround(value / devicePixelRatio)); };
  return QRect(logical(devicePixels.x()), logical(devicePixels.y()), logical(devicePixels.width()),
               logical(devicePixels.height()));
}

}  // namespace orvo::host::platform
