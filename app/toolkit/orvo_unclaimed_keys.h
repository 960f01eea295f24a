// Key presses that reach a page's window with nothing on the way taking them: the focus was left
// on the window, on a frame around the page, or on a control that ignores the key. A page that
// answers a hardware key whatever holds the focus hears them here, while it is the page on top.
#pragma once

#include <QtCore/QObject>
#include <functional>

class QKeyEvent;
class QWidget;

class OrvoUnclaimedKeys : public QObject {
  Q_OBJECT
 public:
  // Answers whether it took the key. Made a child of `page`.
  using Handler = std::function<bool(QKeyEvent* key)>;
  OrvoUnclaimedKeys(QWidget* page, Handler handler);
  ~OrvoUnclaimedKeys() override;

  // Shown, not muted, and the current route of every page stack above it (no dialog, sheet or
  // later page over it).
  static bool isOnTop(const QWidget* page);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* page_;
  Handler handler_;
};
