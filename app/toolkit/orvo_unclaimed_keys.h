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
  // Pages hear a key before the stacks that hold them: what a page does with a key (a keypad's
  // Escape that clears) comes before the system back step a stack takes for any page.
  enum class Tier { page, stack };

  // Answers whether it took the key. Made a child of `page`.
  using Handler = std::function<bool(QKeyEvent* key)>;
  OrvoUnclaimedKeys(QWidget* page, Handler handler, Tier tier = Tier::page);
  ~OrvoUnclaimedKeys() override;

  // Shown, not muted, and the current route of every page stack above it (no dialog, sheet or
  // later page over it).
  static bool isOnTop(const QWidget* page);

 private:
  friend class OrvoUnclaimedKeysDispatch;
  QWidget* page_;
  Handler handler_;
  Tier tier_;
};
