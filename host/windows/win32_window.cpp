/*
 * Wraps one native window per object and routes its messages to the content widget, the title bar
 * theme and the quit request. Creating first tears down an earlier window, then scales the logical
 * place to device pixels and ends with the OnCreate hook. The window can go away through
 * DestroyWindowHandle or through a Destroy message, and both paths clear the pointer and call
 * OnDestroy. The shared icon and registration flag are global state without a lock, released when
 * the count of live objects reaches zero.
 */
#include "host/windows/win32_window.h"

#include "engine/engine.h"
#include "host/windows/platform/desktop_theme.h"
#include "host/windows/platform/process.h"

namespace orvo::host {
namespace {

constexpr int kIconResource = 101;

// Counts Win32Window objects, whether or not they have a native window.
int gLiveWindows = 0;
bool gClassRegistered = false;
QIcon* gClassIcon = nullptr;

void registerWindowClass() {
  // Qt has no window class; the flag keeps the register/unregister lifetime of the window objects,
  // and the class's icon is set on every window made while it is registered.
  gClassRegistered = true;
  if (!gClassIcon) gClassIcon = new QIcon(platform::loadIconGroup(kIconResource));
}

void unregisterWindowClass() {
  gClassRegistered = false;
  delete gClassIcon;
  gClassIcon = nullptr;
}

// The cast cuts off the fraction: 10 at scale 1.25 is 12.5 and gives 12.
int scaled(int value, double scale) { return static_cast<int>(value * scale); }

}  // namespace

Win32Window::Win32Window() { ++gLiveWindows; }

Win32Window::~Win32Window() {
  // Lowered first, so the last object sees zero in DestroyWindowHandle and releases the icon. From
  // a destructor the base OnDestroy runs, not an override.
  --gLiveWindows;
  DestroyWindowHandle();
}

int Win32Window::liveWindowCount() { return gLiveWindows; }
bool Win32Window::windowClassRegistered() { return gClassRegistered; }

bool Win32Window::Create(const QString& title, const QPoint& origin, const QSize& size) {
  DestroyWindowHandle();
  if (!gClassRegistered) registerWindowClass();

  // 120 dpi gives 1.25, so a logical size of 1280x720 becomes 1600x900.
  double scale = orvo::engine::dpiForMonitorNear(origin) / 96.0;
  QRect device(scaled(origin.x(), scale), scaled(origin.y(), scale), scaled(size.width(), scale),
               scaled(size.height(), scale));
  window_ = platform::createTopLevelWindow(this, title, device, scale);
  if (!window_) return false;
  if (gClassIcon) window_->setWindowIcon(*gClassIcon);

  ApplyTitleBarTheme(window_);
  return OnCreate();
}

bool Win32Window::Show() {
  if (!window_) return false;
  window_->showNormal();
  return true;
}

QRect Win32Window::ClientArea() const {
  if (!window_) return {};
  return window_->rect();
}

void Win32Window::SetContent(QWidget* content) {
  content_ = content;
  // Without a window the content is just remembered, and Create does not attach it later, so set
  // content after Create.
  if (!window_ || !content) return;
  content->setParent(window_);
  content->setGeometry(ClientArea());
  content->show();
  content->setFocus();
}

void Win32Window::DestroyWindowHandle() {
  // Runs even when there is no window, as at the start of Create, so an override must cope with
  // being called early and more than once.
  OnDestroy();
  if (window_) {
    platform::NativeWindow* window = window_;
    // The pointer is cleared and the handler detached before the delete, so that the deletion does
    // not come back through HandleMessage.
    window_ = nullptr;
    window->detachHandler();
    delete window;
  }
  if (gLiveWindows == 0) unregisterWindowClass();
}

bool Win32Window::HandleMessage(const platform::Message& message) {
  switch (message.type) {
    case platform::MessageType::Destroy:
      // The native window is already going away here, so it is let go of and not deleted.
      window_ = nullptr;
      OnDestroy();
      if (gLiveWindows == 0) unregisterWindowClass();
      if (quitOnClose_) platform::UiThread::postQuit(0);
      return true;
    case platform::MessageType::DpiChanged:
      if (window_ && message.suggested.isValid()) window_->setGeometry(message.suggested);
      return true;
    case platform::MessageType::Size:
      if (content_ && window_) {
        content_->setGeometry(ClientArea());
        content_->update();
      }
      // The window's own resize handling still runs.
      return false;
    case platform::MessageType::Activate:
      if (content_) content_->setFocus();
      return false;
    case platform::MessageType::ThemeChanged:
      ApplyTitleBarTheme(window_);
      return false;
    default:
      return false;
  }
}

void ApplyTitleBarTheme(QWidget* window) {
  if (!window) return;
  std::optional<std::uint32_t> light = platform::readAppsUseLightTheme();
  if (!light) return;
  // Zero means dark; any other value means light.
  platform::setImmersiveDarkMode(window, *light == 0);
}

}  // namespace orvo::host
