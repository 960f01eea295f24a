#include "app/toolkit/orvo_unclaimed_keys.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QWidget>
#include <algorithm>

#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_ticker.h"

// One filter at the application for every listener, so the order in which they hear a key is
// ours (pages, newest first, then stacks, innermost first), not the order the filters went in.
class OrvoUnclaimedKeysDispatch : public QObject {
 public:
  // Every listener alive, newest first; never freed, so a page destroyed late at exit still finds it.
  static QList<OrvoUnclaimedKeys*>& listeners() {
    static auto* all = new QList<OrvoUnclaimedKeys*>;
    return *all;
  }

  // The one filter of the running application.
  static void install() {
    static QPointer<QCoreApplication> app;
    if (app == QCoreApplication::instance()) return;
    app = QCoreApplication::instance();
    app->installEventFilter(new OrvoUnclaimedKeysDispatch(app));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key reaches the window itself only once nothing below it took the key, whatever holds the
    // focus (or when nothing does).
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
      return false;
    QList<QPointer<OrvoUnclaimedKeys>> pages, stacks;
    for (OrvoUnclaimedKeys* keys : std::as_const(listeners())) {
      if (keys->page_->window() != watched) continue;
      (keys->tier_ == OrvoUnclaimedKeys::Tier::page ? pages : stacks).append(keys);
    }
    std::stable_sort(stacks.begin(), stacks.end(),
                     [](const auto& a, const auto& b) { return depth(a->page_) > depth(b->page_); });
    auto* key = static_cast<QKeyEvent*>(event);
    for (const auto& keys : pages + stacks) {
      // A handler may close pages, and their listeners with them.
      if (!keys || !OrvoUnclaimedKeys::isOnTop(keys->page_)) continue;
      if (!keys->handler_(key)) continue;
      key->accept();
      return true;
    }
    return false;
  }

 private:
  using QObject::QObject;

  static int depth(const QWidget* widget) {
    int n = 0;
    for (; widget; widget = widget->parentWidget()) ++n;
    return n;
  }
};

OrvoUnclaimedKeys::OrvoUnclaimedKeys(QWidget* page, Handler handler, Tier tier)
    : QObject(page), page_(page), handler_(std::move(handler)), tier_(tier) {
  // Seen at the application, so the page's window is the one it is in at the time of the key,
  // however often the page or the frames around it move.
  OrvoUnclaimedKeysDispatch::install();
  OrvoUnclaimedKeysDispatch::listeners().prepend(this);
}

OrvoUnclaimedKeys::~OrvoUnclaimedKeys() { OrvoUnclaimedKeysDispatch::listeners().removeAll(this); }

bool OrvoUnclaimedKeys::isOnTop(const QWidget* page) {
  if (!page->isVisible() || !orvoAnimationsEnabledAt(page)) return false;
  for (OrvoNavigator* n = OrvoNavigator::maybeOf(page); n; n = OrvoNavigator::maybeOf(n->parentWidget())) {
    // A stack is on top where the stacks around it show it; its own top is its own business.
    if (n == page) continue;
    const OrvoRoute* top = n->currentRoute();
    const QWidget* shown = top ? top->widget() : nullptr;
    if (!shown || (shown != page && !shown->isAncestorOf(page))) return false;
  }
  return true;
}
