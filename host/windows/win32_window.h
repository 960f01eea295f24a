// The reusable base of the host's top-level window: creation at a DPI-scaled place, content,
// message handling and the window's lifetime.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>

#include "host/windows/platform/native_window.h"

class QWidget;

namespace orvo::host {

class Win32Window : public platform::MessageHandler {
 public:
  Win32Window();
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Origin and size in logical (96-dpi) units.
  bool Create(const QString& title, const QPoint& origin, const QSize& size);
  bool Show();
  platform::NativeWindow* Handle() const { return window_; }
  QRect ClientArea() const;
  void SetContent(QWidget* content);
  void SetQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  void DestroyWindowHandle();

  static int liveWindowCount();
  static bool windowClassRegistered();

 protected:
  // Returns true when the message was taken.
  virtual bool HandleMessage(const platform::Message& message);
  virtual bool OnCreate() { return true; }
  virtual void OnDestroy() {}

 private:
  // The window procedure: every message of the window reaches the (overridden) HandleMessage.
  bool handleMessage(const platform::Message& message) final { return HandleMessage(message); }

  bool quitOnClose_ = false;
  QPointer<platform::NativeWindow> window_;
  QPointer<QWidget> content_;
};

// Dark or light title bar from the desktop's app theme; without a value the title bar is left alone.
void ApplyTitleBarTheme(QWidget* window);

}  // namespace orvo::host
